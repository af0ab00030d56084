/*
 * Registers a new member or edits a stored one on a two-page stack: page 0 shows a progress ring
 * (or why the member could not be read), and page 1 holds the form with a summary panel beside it.
 * In edit mode, load() reads the member and dependants in a coroutine, fills every field and then
 * records m_startValues, which hasUnsavedChanges compares against. A tier change trims dependant
 * rows beyond the new tier's limit and keeps them in m_removed for one Undo, until any other edit
 * ends that chance. The refresh functions keep the dependants title, the cover note and the
 * summary in step with the fields. save() validates, then runs an update or a registration in a
 * coroutine, notifies and goes back to the member list.
 */
#include "ui/members/member_form_screen.h"

#include "core/app_error.h"
#include "core/app_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_list.h"
#include "core/members/member_notifier.h"
#include "core/members/member_validation.h"
#include "core/members/member_vocabulary.h"
#include "core/members/members_state.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/date_field.h"
#include "ui/components/form_field.h"
#include "ui/components/info_bar.h"
#include "ui/components/layout_find.h"
#include "ui/components/progress_ring.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {

// First entry of the group box; its item data is an empty QString, so detailsToSave sets no group
// id and refreshSummary hides the group row.
const QString kNoGroup = QStringLiteral("None \u2014 no group");
// Used both as the waiting label's fixed width and as the width its height is measured at in
// refreshSummary; the two must stay equal or the wrapped lines are clipped or padded.
constexpr int kWaitingTextWidth = 262;  // the summary panel's inner width

// Builds a styled label owned by `parent`; callers that need markup switch the format afterwards,
// as the cover note does.
QLabel* text(const QString& s, const QString& style, QWidget* parent)
{
    auto* l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);  // names and errors are shown as typed, never as markup
    l->setStyleSheet(style);
    return l;
}

// Each item's text is also its data, so comboValue returns exactly what the list shows.
QComboBox* comboOf(const QStringList& items, QWidget* parent)
{
    auto* box = new AppComboBox(parent);
    for (const QString& item : items)
        box->addItem(item, item);
    box->setMinimumHeight(34);
    return box;
}

// Reads the item data, not the shown text: for the tier box that is the tier code, while the text
// is its label.
QString comboValue(const QComboBox* box)
{
    return box->currentData().toString();
}

// A value the box does not hold selects the first item; for the group box that is kNoGroup, whose
// data is empty.
void selectValue(QComboBox* box, const QString& value)
{
    const int i = box->findData(value);
    box->setCurrentIndex(i < 0 ? 0 : i);
}

// For a stored value: one the list does not offer is kept as an entry of its
// own, so saving an unchanged form writes back what was read.
void selectStored(QComboBox* box, const QString& value)
{
    if (box->findData(value) < 0)
        box->addItem(value, value);
    selectValue(box, value);
}

}  // namespace

// An empty memberRowId means register mode. Rows added later connect their own edit signals in
// addDependantRow, because the loops below only reach the widgets that exist once buildForm has
// run.
MemberFormScreen::MemberFormScreen(AppState& state, std::optional<qint64> memberRowId,
                                   std::function<void(const QString&)> go, Notify notify,
                                   QWidget* parent)
    : QWidget(parent), m_state(state), m_rowId(memberRowId), m_go(std::move(go)),
      m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    // The default answer is No, so pressing Enter in the question keeps the user on the form with
    // the changes.
    m_confirmLeave = [this](const QString& question) {
        return QMessageBox::question(this, QStringLiteral("Unsaved changes"), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Page 0: loading (edit mode), or the message when the member is gone.
    auto* loading = new QWidget(m_pages);
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addStretch(1);
    m_loadRing = new ProgressRing(loading, 32, AppTheme::darkTheme().accent);
    loadingCol->addWidget(m_loadRing, 0, Qt::AlignCenter);
    // Hidden until load() fails or finds nothing; it then takes the place of the ring.
    m_loadMessage = text(QString(), QStringLiteral("color: #EF5350; font-size: 15px;"), loading);
    m_loadMessage->setObjectName(QStringLiteral("loadMessage"));
    m_loadMessage->setAlignment(Qt::AlignCenter);
    m_loadMessage->hide();
    loadingCol->addWidget(m_loadMessage);
    loadingCol->addStretch(2);
    m_pages->addWidget(loading);
    // Page 1: the form itself, shown at once when registering and after loading when editing.
    m_pages->addWidget(buildForm());
    updateTabOrder();
    // Any other change of the form ends the chance to undo a tier's removals.
    for (QLineEdit* box : m_pages->findChildren<QLineEdit*>())
        connect(box, &QLineEdit::textEdited, this, &MemberFormScreen::forgetRemovedDependants);
    // The tier box is left out: its change runs onTierChanged, which gathers the removed rows
    // itself, and clearing them on activation as well would take back the Undo that change had
    // just offered.
    for (QComboBox* box : m_pages->findChildren<QComboBox*>()) {
        if (box != m_tier)
            connect(box, &QComboBox::activated, this, &MemberFormScreen::forgetRemovedDependants);
    }

    // Groups can be switched on or off, or renamed, in the scheme settings, so the group list and
    // the summary are rebuilt whenever that state changes.
    connect(&m_state.schemeConfigProvider().state(), &ObservableBase::changed, this, [this] {
        refreshGroups();
        refreshSummary();
    });
    // Initial pass: with no rows yet, onTierChanged trims nothing and only records the first tier
    // in m_tierBefore.
    refreshGroups();
    onTierChanged();
    refreshCoverNote();
    refreshSummary();
    // Editing waits on page 0 for the read. Registering takes its snapshot now, so a blank form
    // that has not been touched counts as unchanged.
    if (isEditMode()) {
        m_pages->setCurrentIndex(0);
        load();
    } else {
        m_pages->setCurrentIndex(1);
        m_startValues = currentValues();
    }
}

QWidget* MemberFormScreen::buildForm()
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* page = new QWidget(m_pages);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_save = new BusyButton(QStringLiteral("Save Member"));
    m_save->setObjectName(QStringLiteral("saveMember"));
    m_save->setMinimumWidth(130);
    connect(m_save, &QPushButton::clicked, this, &MemberFormScreen::save);
    // Title and subtitle depend on the mode; the Save button is the header's only action.
    m_header = new AppPageHeader(isEditMode() ? QStringLiteral("Edit Member")
                                              : QStringLiteral("Register New Member"),
                                 isEditMode() ? QStringLiteral("Update member details")
                                              : QStringLiteral("Fill in the form below"),
                                 {m_save}, page);
    col->addWidget(m_header);

    m_errorBand = new InfoBar(page);  // hidden until a message is set
    m_errorBand->setObjectName(QStringLiteral("errorBand"));
    auto* errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(metrics::kPagePadding, 12, metrics::kPagePadding, 0);
    errorRow->addWidget(m_errorBand);
    col->addLayout(errorRow);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 16);
    body->setSpacing(20);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a tab stop of its own: Tab goes from field to field, and the area
    // scrolls to whichever field takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* sections = new QWidget;
    auto* sectionCol = new QVBoxLayout(sections);
    sectionCol->setContentsMargins(0, 0, 8, 0);
    sectionCol->setSpacing(16);

    // Added top to bottom in this order, which is also the order updateTabOrder follows.
    buildPersonalSection(sectionCol);
    buildCoverSection(sectionCol);
    buildDependantsSection(sectionCol);
    buildBeneficiarySection(sectionCol);
    sectionCol->addStretch(1);
    scroll->setWidget(sections);
    body->addWidget(scroll, 1);
    // In a column of its own with a stretch below, so the panel gets the height
    // its wrapped lines need (a top-aligned widget only gets its size hint).
    auto* side = new QVBoxLayout;
    side->addWidget(buildSummary());
    side->addStretch(1);
    body->addLayout(side);
    col->addLayout(body, 1);
    return page;
}

void MemberFormScreen::buildPersonalSection(QVBoxLayout* sectionCol)
{
    // Personal information.
    auto* personal = new QWidget;
    auto* grid = new QGridLayout(personal);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // The callback keeps the summary in step with the name as it is typed.
    m_fullName = new AppTextBox(QStringLiteral("Enter full name"), false,
                                [this](const QString&) { refreshSummary(); });
    m_fullName->setObjectName(QStringLiteral("fullName"));
    m_phone = new AppTextBox(QStringLiteral("07XX XXX XXX"));
    m_phone->setObjectName(QStringLiteral("phone"));
    m_nationalId = new AppTextBox(QStringLiteral("CM..."));
    m_nationalId->setObjectName(QStringLiteral("nationalId"));
    m_district = comboOf(districts(), personal);
    m_district->setObjectName(QStringLiteral("district"));
    m_village = new AppTextBox(QStringLiteral("Enter village or sub-county"));
    m_village->setObjectName(QStringLiteral("village"));
    m_group = new AppComboBox(personal);
    m_group->setObjectName(QStringLiteral("group"));
    m_group->setPlaceholderText(QStringLiteral("Select a group (optional)"));
    m_group->setMinimumHeight(34);
    m_tier = new AppComboBox(personal);
    m_tier->setObjectName(QStringLiteral("tier"));
    m_tier->setMinimumHeight(34);
    // The shown text is the tier's label and the data is its code, which comboValue,
    // tierDependantLimit and the saved details use.
    for (const Tier& t : tiers())
        m_tier->addItem(t.label, t.code);
    grid->addWidget(formField(QStringLiteral("Full Name *"), m_fullName, personal), 0, 0, 1, 2);
    grid->addWidget(formField(QStringLiteral("Phone Number"), m_phone, personal), 1, 0);
    grid->addWidget(formField(QStringLiteral("National ID (NIN)"), m_nationalId, personal), 1, 1);
    grid->addWidget(formField(QStringLiteral("District *"), m_district, personal), 2, 0);
    grid->addWidget(formField(QStringLiteral("Village / Sub-county"), m_village, personal), 2, 1);
    grid->addWidget(formField(QStringLiteral("Group / SACCO (Optional)"), m_group, personal), 3, 0);
    grid->addWidget(formField(QStringLiteral("Cover Tier *"), m_tier, personal), 3, 1);
    // After the specified fields: a member this may already be. A hint only;
    // Save works as it always does.
    m_duplicate = new QWidget(personal);
    m_duplicate->setObjectName(QStringLiteral("possibleDuplicate"));
    auto* hintRow = new QHBoxLayout(m_duplicate);
    hintRow->setContentsMargins(0, 0, 0, 0);
    m_duplicateText = new QLabel(m_duplicate);
    m_duplicateText->setObjectName(QStringLiteral("possibleDuplicateText"));
    m_duplicateText->setTextFormat(Qt::PlainText);
    m_duplicateText->setWordWrap(true);
    m_duplicateText->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColours::Warning.name()));
    m_openDuplicate = new QPushButton(QStringLiteral("Open"), m_duplicate);
    m_openDuplicate->setObjectName(QStringLiteral("openDuplicate"));
    m_openDuplicate->setAutoDefault(false);
    // A row id of 0 means no candidate is held (see checkDuplicates). With unsaved changes, the
    // user is asked first, and a No keeps the form open.
    connect(m_openDuplicate, &QPushButton::clicked, this, [this] {
        if (m_duplicateRowId == 0)
            return;
        if (hasUnsavedChanges() && m_confirmLeave &&
            !m_confirmLeave(QStringLiteral("Discard changes?")))
            return;
        m_go(QStringLiteral("/members/detail/%1").arg(m_duplicateRowId));
    });
    hintRow->addWidget(m_duplicateText, 1);
    hintRow->addWidget(m_openDuplicate);
    m_duplicate->hide();
    grid->addWidget(m_duplicate, 4, 0, 1, 2);
    // textChanged rather than textEdited, so the values load() fills in are checked too; m_rowId
    // is passed so the search knows which member is being edited.
    for (AppTextBox* box : {m_fullName, m_phone, m_nationalId})
        connect(box, &QLineEdit::textChanged, this, &MemberFormScreen::checkDuplicates);
    // Members that arrive later (the list still loading, another desktop's
    // sync) are checked too.
    RowListBase& members = m_state.members().membersProvider();
    // Both signals share the slot's signature, so one loop connects them.
    for (auto signal : {&RowListBase::stateChanged, &RowListBase::wasReset})
        connect(&members, signal, this, &MemberFormScreen::checkDuplicates);
    connect(&members, &RowListBase::rowsInserted, this, &MemberFormScreen::checkDuplicates);
    connect(&members, &RowListBase::rowChanged, this, &MemberFormScreen::checkDuplicates);
    sectionCol->addWidget(section(QStringLiteral("Personal Information"), U'\u263A', personal));
    // currentIndexChanged also fires on programmatic selection; where that must not trim
    // dependants, load() and undoRemovedDependants block the tier box's signals.
    connect(m_district, &QComboBox::currentIndexChanged, this, [this] { refreshSummary(); });
    connect(m_group, &QComboBox::currentIndexChanged, this, [this] { refreshSummary(); });
    connect(m_tier, &QComboBox::currentIndexChanged, this, [this] { onTierChanged(); });
}

void MemberFormScreen::buildCoverSection(QVBoxLayout* sectionCol)
{
    // Cover period.
    auto* cover = new QWidget;
    auto* coverCol = new QVBoxLayout(cover);
    coverCol->setContentsMargins(0, 0, 0, 0);
    m_dateField = new DateField(QStringLiteral("Click to select cover start date"),
                                QStringLiteral("Cover Start Date"), cover);
    m_dateField->setObjectName(QStringLiteral("coverStartDate"));
    // Today by the app's clock, as the date the field falls back on; m_coverStart stays empty
    // until a date is picked or loaded.
    m_dateField->setFallbackDate(m_state.clock()->now().date());
    connect(m_dateField, &DateField::datePicked, this, &MemberFormScreen::setCoverStartDate);
    coverCol->addWidget(formField(QStringLiteral("Cover Start Date *"), m_dateField, cover));
    m_coverNote = text(
        QString(),
        QStringLiteral("color: #81C784; background: rgba(76, 175, 80, 0.10); border-radius: 6px;"
                       " padding: 10px;"),
        cover);
    m_coverNote->setObjectName(QStringLiteral("coverNote"));
    // Rich text because refreshCoverNote writes <b> and <br>; this overrides the plain format that
    // text() set.
    m_coverNote->setTextFormat(Qt::RichText);
    coverCol->addWidget(m_coverNote);
    sectionCol->addWidget(section(QStringLiteral("Cover Period"), U'\u25F7', cover));
}

void MemberFormScreen::buildDependantsSection(QVBoxLayout* sectionCol)
{
    // Dependants.
    auto* dependants = new QWidget;
    auto* depCol = new QVBoxLayout(dependants);
    depCol->setContentsMargins(0, 0, 0, 0);
    m_dependantsNote = text(QString(), QStringLiteral("color: #90A4AE;"), dependants);
    m_dependantsNote->setObjectName(QStringLiteral("dependantsNote"));
    m_dependantsNote->setWordWrap(true);
    depCol->addWidget(m_dependantsNote);
    // Dependant rows are added to and removed from this layout; m_rows keeps them in the same
    // order.
    m_dependantsList = new QVBoxLayout;
    m_dependantsList->setSpacing(8);
    depCol->addLayout(m_dependantsList);
    m_addDependant = new QPushButton(QStringLiteral("Add Dependant"));
    m_addDependant->setObjectName(QStringLiteral("addDependant"));
    m_addDependant->setProperty("primary", true);
    m_addDependant->setAccessibleName(m_addDependant->text());
    // Adding a row is a change of its own, so any pending Undo of a tier's removals ends first.
    connect(m_addDependant, &QPushButton::clicked, this, [this] {
        forgetRemovedDependants();
        addDependantRow();
    });
    // The title label is handed back through m_dependantsTitle so refreshDependants can rewrite
    // its count.
    sectionCol->addWidget(section(QStringLiteral("Dependants"), U'\u2665', dependants,
                                  m_addDependant, &m_dependantsTitle));
    // Beside the title, after a tier change took typed dependants away.
    m_undoBar = new QWidget;
    auto* undoRow = new QHBoxLayout(m_undoBar);
    undoRow->setContentsMargins(0, 0, 0, 0);
    undoRow->setSpacing(6);
    m_undoText = text(QString(), QStringLiteral("color: #FFB74D;"), m_undoBar);
    m_undoText->setObjectName(QStringLiteral("removedDependants"));
    undoRow->addWidget(m_undoText);
    auto* undo = new QPushButton(QStringLiteral("Undo"), m_undoBar);
    undo->setObjectName(QStringLiteral("undoRemovedDependants"));
    undo->setAccessibleName(QStringLiteral("Undo removing dependants"));
    undo->setStyleSheet(QStringLiteral("QPushButton { color: #4CAF50; font-weight: 700; border: "
                                       "none; background: transparent; padding: 2px 6px; } "
                                       "QPushButton:focus { border: 2px solid #4CAF50; "
                                       "border-radius: 4px; }"));
    connect(undo, &QPushButton::clicked, this, &MemberFormScreen::undoRemovedDependants);
    undoRow->addWidget(undo);
    insertAfter(m_dependantsTitle, m_undoBar);
    m_undoBar->hide();
}

void MemberFormScreen::buildBeneficiarySection(QVBoxLayout* sectionCol)
{
    // Beneficiary.
    auto* beneficiary = new QWidget;
    auto* benGrid = new QGridLayout(beneficiary);
    benGrid->setContentsMargins(0, 0, 0, 0);
    benGrid->setHorizontalSpacing(16);
    benGrid->setVerticalSpacing(
        12);  // as in the personal section: labels keep clear of the row above
    m_beneficiaryName = new AppTextBox(QStringLiteral("e.g. Grace"));
    m_beneficiaryName->setObjectName(QStringLiteral("beneficiaryName"));
    m_beneficiaryPhone = new AppTextBox(QStringLiteral("07XX XXX XXX"));
    m_beneficiaryPhone->setObjectName(QStringLiteral("beneficiaryPhone"));
    // Same one-text-per-item list as the district; load() may add a stored relationship the list
    // lacks.
    m_beneficiaryRelation = comboOf(beneficiaryRelationships(), beneficiary);
    m_beneficiaryRelation->setObjectName(QStringLiteral("beneficiaryRelation"));
    benGrid->addWidget(
        formField(QStringLiteral("Beneficiary Full Name *"), m_beneficiaryName, beneficiary), 0, 0);
    benGrid->addWidget(
        formField(QStringLiteral("Beneficiary Phone *"), m_beneficiaryPhone, beneficiary), 0, 1);
    benGrid->addWidget(
        formField(QStringLiteral("Relationship to Member"), m_beneficiaryRelation, beneficiary), 1,
        0);
    sectionCol->addWidget(
        section(QStringLiteral("Beneficiary (Bereavement Payout)"), U'\u2661', beneficiary));
}

// Wraps `content` in a titled card; `action` goes to the right of the title and `titleLabel`, when
// given, receives the title label. Only the dependants section passes either.
QWidget* MemberFormScreen::section(const QString& title, char32_t icon, QWidget* content,
                                   QPushButton* action, QLabel** titleLabel)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("formSection"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral(
            "#formSection { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(theme.cardBackground.name(), theme.cardBorder.name()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 14, 18, 18);
    col->setSpacing(12);
    auto* heading = new QHBoxLayout;
    auto* iconLabel = new QLabel(card);
    iconLabel->setPixmap(icons::glyph(icon, theme.accent, 18).pixmap(18, 18));
    heading->addWidget(iconLabel);
    auto* t = text(
        title,
        QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(theme.lightText.name()),
        card);
    heading->addWidget(t, 1);
    if (titleLabel)
        *titleLabel = t;
    if (action)
        heading->addWidget(action);
    col->addLayout(heading);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.cardBorder.name()));
    col->addWidget(divider);
    col->addWidget(content);
    return card;
}

QWidget* MemberFormScreen::buildSummary()
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* panel = new QWidget;
    // Kept so refreshSummary can give the panel the height its contents need.
    m_summaryPanel = panel;
    panel->setObjectName(QStringLiteral("summaryPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setFixedWidth(320);
    panel->setStyleSheet(
        QStringLiteral(
            "#summaryPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(theme.cardBackground.name(), theme.cardBorder.name()));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(10);
    col->addWidget(text(
        QStringLiteral("Contribution Summary"),
        QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(theme.lightText.name()),
        panel));
    // Label and value rows, made once; refreshing only changes their texts.
    auto row = [&](const QString& label, const QString& valueStyle) {
        auto* line = new QWidget(panel);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            text(label, QStringLiteral("color: %1;").arg(theme.mutedText.name()), line), 0,
            Qt::AlignTop);
        auto* value = text(QString(), valueStyle, line);
        // The label's text is stored on the value label, so summaryText can prefix each line
        // without a separate table.
        value->setProperty("summaryLabel", label);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setWordWrap(true);  // long tier labels wrap instead of being cut
        layout->addWidget(value, 1);
        col->addWidget(line);
        return value;
    };
    const QString plain =
        QStringLiteral("color: %1; font-weight: 600;").arg(theme.lightText.name());
    m_summaryTier = row(QStringLiteral("Cover Tier"), plain);
    m_summaryDependants = row(QStringLiteral("Dependants"), plain);
    m_summaryDistrict = row(QStringLiteral("District"), plain);
    m_summaryGroup = row(QStringLiteral("Group"), plain);
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.cardBorder.name()));
    col->addWidget(divider);
    m_summaryContribution =
        row(QStringLiteral("Annual Contribution"),
            QStringLiteral("color: #4CAF50; font-weight: 700; font-size: 15px;"));
    // Shown only once a cover start date is set; refreshSummary toggles it.
    m_waitingBox = new QWidget(panel);
    m_waitingBox->setObjectName(QStringLiteral("waitingBox"));
    m_waitingBox->setAttribute(Qt::WA_StyledBackground);
    m_waitingBox->setStyleSheet(QStringLiteral(
        "#waitingBox { background: rgba(255, 183, 77, 0.10); border-radius: 6px; }"));
    auto* waitCol = new QVBoxLayout(m_waitingBox);
    waitCol->addWidget(text(QStringLiteral("Waiting Periods"),
                            QStringLiteral("color: #FFB74D; font-weight: 700;"), m_waitingBox));
    m_waitingText =
        text(QString(), QStringLiteral("color: %1; font-size: 12px;").arg(theme.lightText.name()),
             m_waitingBox);
    m_waitingText->setWordWrap(true);
    m_waitingText->setFixedWidth(kWaitingTextWidth);
    waitCol->addWidget(m_waitingText);
    col->addWidget(m_waitingBox);
    return panel;
}

// With `select` given, that group id is chosen; otherwise the current selection is kept across the
// rebuild.
void MemberFormScreen::refreshGroups(std::optional<QString> select)
{
    const QString current = select.value_or(m_group->currentData().toString());
    const SchemeConfig& config = m_state.schemeConfigProvider().state().get();
    // Without the blocker, clearing and refilling would fire currentIndexChanged and
    // refreshSummary on a half-built list; every caller refreshes the summary itself afterwards.
    const QSignalBlocker block(m_group);
    m_group->clear();
    m_group->addItem(kNoGroup, QString());
    for (const MemberGroup& g : config.activeGroups())
        m_group->addItem(g.name, g.id);
    // A member already in a group that was switched off keeps it unless changed here.
    if (!current.isEmpty() && m_group->findData(current) < 0) {
        const MemberGroup* g = config.groupById(current);
        // Example: a member whose group is no longer active is given an entry of its own, labelled
        // with the group's name if the config still knows it, or else with the raw id.
        m_group->addItem(g ? g->name : current, current);
    }
    selectValue(m_group, current);
}

// `id` is empty for a row typed in this session and holds the stored dependant's id for one that
// was loaded or restored; detailsToSave passes it on.
void MemberFormScreen::addDependantRow(std::optional<qint64> id, const QString& name,
                                       const QString& relationship)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* number =
        text(QString(),
             QStringLiteral("background: %1; color: white; border-radius: 12px; font-weight: 700;")
                 .arg(theme.accentShades.at(1).name()),
             row);
    number->setFixedSize(24, 24);
    number->setAlignment(Qt::AlignCenter);
    line->addWidget(number);
    auto* nameBox = new AppTextBox(QStringLiteral("Full name"));
    nameBox->setText(name);
    nameBox->setObjectName(QStringLiteral("dependantName"));
    line->addWidget(nameBox, 1);
    auto* relation = comboOf(dependantRelationships(), row);
    relation->setObjectName(QStringLiteral("dependantRelationship"));
    // An empty relationship gets the default; a stored one the list does not offer is kept as it
    // is.
    selectStored(relation, relationship.isEmpty() ? kDefaultDependantRelationship : relationship);
    line->addWidget(relation);
    auto* remove = new QPushButton(icons::glyph(U'\u2716', QColor(0xEF5350), 16), QString(), row);
    remove->setObjectName(QStringLiteral("removeDependant"));
    remove->setFlat(true);
    // The row is found again by its widget pointer, since its position changes as earlier rows go.
    connect(remove, &QPushButton::clicked, this, [this, row] {
        forgetRemovedDependants();
        removeDependantRow(row);
    });
    // These rows are made after the constructor's loops, so they connect their own edits to end a
    // pending Undo.
    connect(nameBox, &QLineEdit::textEdited, this, &MemberFormScreen::forgetRemovedDependants);
    connect(relation, &QComboBox::activated, this, &MemberFormScreen::forgetRemovedDependants);
    line->addWidget(remove);
    m_dependantsList->addWidget(row);
    row->show();  // added to a form that may already be on screen
    // The row's number is its new position in m_rows, counted from 1.
    m_rows.push_back({row, number, nameBox, relation, remove, id});
    numberDependantRow(m_rows.back(), int(m_rows.size()));
    updateTabOrder();
    refreshDependants();
}

// The badge shows the row's number; screen readers hear it with each control,
// since every row has the same placeholder and the same choices.
void MemberFormScreen::numberDependantRow(const DependantRow& row, int number)
{
    row.number->setText(QString::number(number));
    row.name->setLabel(QStringLiteral("Dependant %1 full name").arg(number));
    row.relationship->setAccessibleName(QStringLiteral("Dependant %1 relationship").arg(number));
    row.remove->setAccessibleName(QStringLiteral("Remove dependant %1").arg(number));
}

// Tab follows the screen: the header's action, then each section top to
// bottom and left to right, the dependant rows in their order. Qt's own
// order is the order the widgets were made in, which is not the layout's.
void MemberFormScreen::updateTabOrder()
{
    // The fixed part of the order; the dependant rows are spliced in between Add Dependant and the
    // beneficiary fields.
    QList<QWidget*> order{m_save,    m_fullName, m_phone, m_nationalId, m_district,
                          m_village, m_group,    m_tier,  m_dateField,  m_addDependant};
    for (const DependantRow& row : m_rows)
        order << row.name << row.relationship << row.remove;
    order << m_beneficiaryName << m_beneficiaryPhone << m_beneficiaryRelation;
    // Chaining each widget to the one before it sets the whole order; a single widget would set
    // none.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

// Taken out of m_rows first, so the renumbering below sees only the rows that remain.
void MemberFormScreen::removeDependantRow(QWidget* row)
{
    std::erase_if(m_rows, [row](const DependantRow& r) { return r.widget == row; });
    row->hide();
    // Deleted later because this can run inside the clicked handler of the row's own remove
    // button; hide() takes it off screen at once.
    row->deleteLater();
    // Renumber what is left.
    for (size_t i = 0; i < m_rows.size(); ++i)
        numberDependantRow(m_rows[i], int(i + 1));
    refreshDependants();
}

// Example: at a tier allowing 4 with four named rows, choosing one that allows 2 removes rows 4
// and 3, and `now` reads [3, 4]. Then choosing one that allows 0 removes 2 and 1, which are put in
// front: [1, 2, 3, 4], still under the first tier. Undo restores that tier and all four rows in
// order.
void MemberFormScreen::onTierChanged()
{
    // The rows beyond the new tier's limit go, as before; what was typed in
    // them is kept until the next change, so that arrowing through the tiers
    // loses nothing for good.
    // Arrowing through the tiers is one change: the rows each step removes
    // join those of the steps before, and Undo goes back to where it began.
    const int limit = tierDependantLimit(comboValue(m_tier));
    // Pending means an earlier step's removals have not yet been forgotten, so this step adds to
    // them.
    const bool pending = m_removed.has_value();
    RemovedDependants removed = pending ? *m_removed : RemovedDependants{m_tierBefore, {}};
    // Starts true while pending, so a step that removes only blank rows still carries the earlier
    // removals forward. With nothing pending, removing only blank rows offers no Undo.
    bool typed = pending;
    std::vector<RemovedDependants::Row> now;
    while (int(m_rows.size()) > limit) {
        const DependantRow& last = m_rows.back();
        now.insert(now.begin(), {last.id, last.name->text(), comboValue(last.relationship)});
        typed = typed || !last.name->text().trimmed().isEmpty();
        removeDependantRow(last.widget);
    }
    removed.rows.insert(removed.rows.begin(), now.begin(), now.end());
    // Clears the old record and hides the bar; the merged copy in `removed` survives and is stored
    // again just below when there is something to undo.
    forgetRemovedDependants();
    if (typed) {
        const int n = int(removed.rows.size());
        m_removed = std::move(removed);
        m_undoText->setText(n == 1 ? QStringLiteral("1 dependant removed \u2014")
                                   : QStringLiteral("%1 dependants removed \u2014").arg(n));
        m_undoBar->show();
    }
    // Updated after every change, so a fresh run of removals records the tier that was left.
    m_tierBefore = comboValue(m_tier);
    refreshDependants();
}

void MemberFormScreen::forgetRemovedDependants()
{
    m_removed.reset();
    // The check lets this run before buildDependantsSection has made the bar.
    if (m_undoBar)
        m_undoBar->hide();
}

void MemberFormScreen::undoRemovedDependants()
{
    if (!m_removed)
        return;
    // Copied before forgetRemovedDependants resets m_removed.
    const RemovedDependants removed = *m_removed;
    forgetRemovedDependants();
    {
        // Putting the tier back is not a new choice: nothing is trimmed.
        const QSignalBlocker quiet(m_tier);
        selectStored(m_tier, removed.tier);
    }
    // Without this, the next tier change would record the tier from before the Undo as the one to
    // return to.
    m_tierBefore = removed.tier;
    // The trimmed rows were the last ones, so appending them puts every row back in its old place,
    // each with its stored id.
    for (const RemovedDependants::Row& r : removed.rows)
        addDependantRow(r.id, r.name, r.relationship);
    refreshDependants();
    refreshCoverNote();
    if (!m_rows.empty())
        m_rows.back().name->setFocus();
}

QString MemberFormScreen::removedDependantsText() const
{
    // Empty while nothing is pending, even though the label still holds the last count.
    return m_removed ? m_undoText->text() : QString();
}

QPushButton* MemberFormScreen::undoRemovalButton() const
{
    return m_undoBar->findChild<QPushButton*>(QStringLiteral("undoRemovedDependants"));
}

// Example: at a tier allowing 3 with 3 rows, the title reads "Dependants (3/3)" and both the Add
// button and the note are hidden.
void MemberFormScreen::refreshDependants()
{
    const QString tier = comboValue(m_tier);
    const int limit = tierDependantLimit(tier);
    m_dependantsTitle->setText(QStringLiteral("Dependants (%1/%2)").arg(m_rows.size()).arg(limit));
    m_addDependant->setVisible(tier != kDefaultTier && int(m_rows.size()) < limit);
    if (tier == kDefaultTier)
        m_dependantsNote->setText(QStringLiteral("Member Only tier does not include dependants. "
                                                 "Change the cover tier to add family members."));
    else if (m_rows.empty())
        m_dependantsNote->setText(QStringLiteral(
            "No dependants added. Click \"Add Dependant\" to include family members."));
    // Shown in exactly the two cases whose text is set above; in every other case it is hidden,
    // whatever text it last held.
    m_dependantsNote->setVisible(tier == kDefaultTier || m_rows.empty());
    refreshSummary();
}

// Also used by load(), so the field shows a stored date without a pick.
void MemberFormScreen::setCoverStartDate(const QDate& date)
{
    m_coverStart = date;
    m_dateField->setDate(date);
    refreshCoverNote();
    refreshSummary();
}

void MemberFormScreen::refreshCoverNote()
{
    m_coverNote->setVisible(m_coverStart.has_value());
    if (!m_coverStart)
        return;
    // Midnight local time on the chosen day is the instant the dates are worked out from.
    const CoverDates d = coverDatesFor(QDateTime(*m_coverStart, QTime(0, 0)));
    m_coverNote->setText(
        QStringLiteral("Cover ends: <b>%1</b><br>Illness claims active from: %2<br>"
                       "Bereavement cover active from: %3")
            .arg(formatDate(d.coverEnd), formatDate(d.illnessClaimsFrom),
                 formatDate(d.bereavementCoverFrom)));
}

void MemberFormScreen::refreshSummary()
{
    // The sections are built before the summary panel, so changes made while they are constructed
    // reach here before the labels exist.
    if (!m_summaryTier)
        return;
    const QString tier = comboValue(m_tier);
    m_summaryTier->setText(tierLabel(tier));
    m_summaryDependants->setText(QString::number(m_rows.size()));
    m_summaryDistrict->setText(m_district->currentText());
    const QString groupId = m_group->currentData().toString();
    const MemberGroup* group =
        groupId.isEmpty() ? nullptr
                          : m_state.schemeConfigProvider().state().get().groupById(groupId);
    m_summaryGroup->setText(group ? group->name : QString());
    // With no group, the whole row is hidden, and summaryText leaves it out.
    m_summaryGroup->parentWidget()->setVisible(group != nullptr);
    // Taken from the tier code alone; the number of dependants does not enter it.
    m_summaryContribution->setText(formatUGX(tierAnnualContribution(tier)));

    m_waitingBox->setVisible(m_coverStart.has_value());
    if (m_coverStart) {
        const CoverDates d = coverDatesFor(QDateTime(*m_coverStart, QTime(0, 0)));
        m_waitingText->setText(
            QStringLiteral("- Illness claims active from: %1\n- Bereavement cover active 6 months "
                           "after cover start.")
                .arg(formatDate(d.illnessClaimsFrom)));
        // A wrapped label inside a fixed-width panel does not ask for the height
        // its lines need; give it that height outright.
        m_waitingText->ensurePolished();  // its style sheet sets the font the lines are measured in
        m_waitingText->setFixedHeight(m_waitingText->heightForWidth(kWaitingTextWidth));
    }
    // The panel is as tall as its contents need at its fixed width, whatever
    // else changes height around it (the error band, for one).
    m_summaryPanel->layout()->activate();
    m_summaryPanel->setMinimumHeight(m_summaryPanel->layout()->totalSizeHint().height());
}

// Lines such as "Cover Tier: <label>", one for each visible row, then the waiting text when shown.
// isVisibleTo measures against the screen, so this works while the screen itself is not on
// display; it takes a non-const pointer, hence the cast.
QString MemberFormScreen::summaryText() const
{
    QStringList lines;
    auto* self = const_cast<MemberFormScreen*>(this);
    for (QLabel* value : {m_summaryTier, m_summaryDependants, m_summaryDistrict, m_summaryGroup,
                          m_summaryContribution}) {
        if (value->parentWidget()->isVisibleTo(self))
            lines << value->property("summaryLabel").toString() + QStringLiteral(": ") +
                         value->text();
    }
    if (m_waitingBox->isVisibleTo(self))
        lines << m_waitingText->text();
    return lines.join(QLatin1Char('\n'));
}

QString MemberFormScreen::coverNoteText() const
{
    // Empty while no cover start date is set.
    return m_coverNote->isVisibleTo(const_cast<MemberFormScreen*>(this)) ? m_coverNote->text()
                                                                         : QString();
}

QString MemberFormScreen::dependantsTitle() const
{
    return m_dependantsTitle->text();
}

QString MemberFormScreen::errorMessage() const
{
    // Empty while the band is hidden, whatever message it last held.
    return m_errorBand->isVisibleTo(const_cast<MemberFormScreen*>(this)) ? m_errorBand->message()
                                                                         : QString();
}

void MemberFormScreen::setError(const QString& message)
{
    // An empty message hides the band; save() uses that to clear an earlier error.
    if (message.isEmpty())
        m_errorBand->hide();
    else
        m_errorBand->show(QString(), message, InfoBar::Severity::Error);
}

void MemberFormScreen::setSaving(bool saving)
{
    // m_saving makes a second Save press return at once while a save is running.
    m_saving = saving;
    m_save->setBusy(saving);
}

void MemberFormScreen::load()
{
    // Everything the coroutine needs is passed as parameters, which live in its frame; captures
    // would belong to the temporary lambda, which is gone once this statement ends.
    auto task = [](QPointer<MemberFormScreen> self, MemberNotifier& members,
                   qint64 id) -> QCoro::Task<> {
        std::optional<std::pair<Member, std::vector<Dependant>>> loaded;
        QString failure;
        try {
            auto loading = members.loadMember(id);
            loaded = co_await loading;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // The screen may have been closed during the read; then nothing is touched.
        if (!self)
            co_return;
        if (!loaded) {
            // Rather than an endless ring: say why there is nothing to edit.
            self->m_loadMessage->setText(failure.isEmpty() ? QStringLiteral("Member not found.")
                                                           : failure);
            self->m_loadMessage->show();
            self->m_loadRing->hide();
            co_return;
        }
        const auto& [m, deps] = *loaded;
        self->m_fullName->setText(m.fullName);
        self->m_phone->setText(m.phone.value_or(QString()));
        self->m_nationalId->setText(m.nationalId.value_or(QString()));
        self->m_village->setText(m.village.value_or(QString()));
        self->m_beneficiaryName->setText(m.beneficiaryName.value_or(QString()));
        self->m_beneficiaryPhone->setText(m.beneficiaryPhone.value_or(QString()));
        selectStored(self->m_beneficiaryRelation,
                     m.beneficiaryRelation.value_or(kDefaultBeneficiaryRelationship));
        selectStored(self->m_district, m.district);
        {
            // Filling the form is not choosing a tier: no dependant is trimmed here.
            const QSignalBlocker quiet(self->m_tier);
            selectStored(self->m_tier, m.tier);
            self->m_tierBefore = m.tier;
        }
        // An empty group id selects kNoGroup; an inactive group is kept as an entry of its own.
        self->refreshGroups(m.groupId.value_or(QString()));
        self->setCoverStartDate(m.coverStartDate.toLocalTime().date());
        // Set after setCoverStartDate so detailsToSave can give back the stored instant when the
        // date is unchanged.
        self->m_storedCoverStart = m.coverStartDate;
        // Any rows already present are cleared, so only the stored dependants remain, each
        // carrying its id.
        while (!self->m_rows.empty())
            self->removeDependantRow(self->m_rows.back().widget);
        for (const Dependant& d : deps)
            self->addDependantRow(d.id, d.fullName, d.relationship);
        self->refreshDependants();
        // Taken only after every field is filled, so a form that has just loaded has no unsaved
        // changes.
        self->m_startValues = self->currentValues();
        self->m_pages->setCurrentIndex(1);
    }(QPointer<MemberFormScreen>(this), m_state.members().memberNotifier(), *m_rowId);
    // A failure to load is shown on the form; detach keeps whatever else goes wrong out of silence.
    detach(std::move(task), "Loading the member");
}

// Raw field texts, not trimmed: a change of spaces alone counts as a change for hasUnsavedChanges.
MemberFormScreen::FormValues MemberFormScreen::currentValues() const
{
    FormValues v;
    v.fullName = m_fullName->text();
    v.phone = m_phone->text();
    v.nationalId = m_nationalId->text();
    v.district = comboValue(m_district);
    v.village = m_village->text();
    v.groupId = m_group->currentData().toString();
    v.tier = comboValue(m_tier);
    v.beneficiaryName = m_beneficiaryName->text();
    v.beneficiaryPhone = m_beneficiaryPhone->text();
    v.beneficiaryRelation = comboValue(m_beneficiaryRelation);
    v.coverStart = m_coverStart;
    for (const DependantRow& row : m_rows)
        v.dependants.append({row.name->text(), comboValue(row.relationship)});
    return v;
}

bool MemberFormScreen::hasUnsavedChanges() const
{
    // False until a snapshot exists, so a form that is still loading never asks before leaving.
    return m_startValues && currentValues() != *m_startValues;
}

MemberDetails MemberFormScreen::detailsToSave() const
{
    // Free text is trimmed here, while the combo values go through unchanged.
    const FormValues v = currentValues();
    MemberDetails d;
    d.fullName = v.fullName.trimmed();
    d.phone = v.phone.trimmed();
    d.nationalId = v.nationalId.trimmed();
    d.village = v.village.trimmed();
    d.beneficiaryName = v.beneficiaryName.trimmed();
    d.beneficiaryPhone = v.beneficiaryPhone.trimmed();
    d.district = v.district;
    d.tier = v.tier;
    d.beneficiaryRelation = v.beneficiaryRelation;
    // An unchanged date keeps the stored instant; a newly picked one starts at
    // midnight; none chosen stays invalid, which the member rules refuse.
    if (v.coverStart) {
        d.coverStartDate =
            m_storedCoverStart && m_storedCoverStart->toLocalTime().date() == *v.coverStart
                ? *m_storedCoverStart
                : QDateTime(*v.coverStart, QTime(0, 0));
    }
    if (!v.groupId.isEmpty())
        d.groupId = v.groupId;
    // Each row says which stored dependant it edits, so a removed one and a
    // new one in its place stay two people, whatever their names.
    for (qsizetype i = 0; i < v.dependants.size(); ++i) {
        const auto& [name, relationship] = v.dependants[i];
        d.dependants.append({name.trimmed(), relationship,
                             i < qsizetype(m_rows.size()) ? m_rows[size_t(i)].id : std::nullopt});
    }
    return d;
}

void MemberFormScreen::save()
{
    if (m_saving)
        return;
    // Validation runs on the trimmed details, so a name of spaces alone counts as empty.
    const MemberDetails d = detailsToSave();
    try {
        validateMemberDetails(d);
    } catch (const ValidationError& e) {
        // A rule that is broken is shown in the error band; nothing is sent and the button never
        // turns busy.
        return setError(e.message());
    }
    setError(QString());
    setSaving(true);

    // Parameters instead of captures, for the same reason as in load(); the details are copied
    // into the frame.
    auto task = [](QPointer<MemberFormScreen> self, MemberNotifier& members,
                   std::optional<qint64> rowId, MemberDetails details) -> QCoro::Task<> {
        QString title, message, failure;
        bool failed = false;
        int ms = 0;
        try {
            // A row id means an update and no row id a registration; the registration's notice
            // stays longer (10 s against 6 s) and points to the welcome card.
            if (rowId) {
                auto saving = members.updateMember(*rowId, details);
                const Member updated = co_await saving;
                title = QStringLiteral("Member updated: ") + updated.memberId;
                message = QStringLiteral("Changes saved successfully.");
                ms = 6000;
            } else {
                auto registering = members.registerMember(details);
                const QString memberId = co_await registering;
                title = QStringLiteral("Member registered: ") + memberId;
                message = QStringLiteral("Registration successful. Print welcome card if needed.");
                ms = 10000;
            }
        } catch (...) {
            // Whatever was thrown: the form must leave its busy state and say why.
            failed = true;
            failure = errorText(std::current_exception());
        }
        // Closed while saving: the result is not shown anywhere.
        if (!self)
            co_return;
        if (failed) {
            // The busy state must end here, or m_saving would keep every later Save press from
            // doing anything.
            self->setSaving(false);
            self->setError(QStringLiteral("Failed to save: ") + failure);
            co_return;
        }
        self->m_startValues = self->currentValues();  // stored now: leaving loses nothing
        if (self->m_notify)
            self->m_notify(title, message, ms);
        // Leaving after a save asks nothing, because the snapshot now matches the form.
        self->m_go(QStringLiteral("/members"));
    }(QPointer<MemberFormScreen>(this), m_state.members().memberNotifier(), m_rowId, d);
    // A failure to save is shown on the form; detach keeps whatever else goes wrong out of silence.
    detach(std::move(task), "Saving the member");
}

void MemberFormScreen::checkDuplicates()
{
    // m_rowId is passed along, so the search knows which member is being edited.
    const std::vector<DuplicateCandidate> found =
        possibleDuplicates(m_state.members().membersProvider(), m_fullName->text(), m_phone->text(),
                           m_nationalId->text(), m_rowId);
    // No match clears the held row id, so the Open button does nothing until a new match appears.
    if (found.empty()) {
        m_duplicateRowId = 0;
        m_duplicate->hide();
        return;
    }
    const DuplicateCandidate& first = found.front();
    m_duplicateRowId = first.rowId;
    QString text = QStringLiteral("Possible duplicate: %1 \u00B7 %2 \u00B7 %3")
                       .arg(first.memberId, first.fullName, first.status);
    // Only the first match is named; example: three matches read "... (and 2 more)".
    if (found.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(found.size() - 1);
    m_duplicateText->setText(text);
    m_openDuplicate->setAccessibleName(QStringLiteral("Open ") + first.memberId);
    m_duplicate->show();
}

QString MemberFormScreen::duplicateHint() const
{
    // isHidden rather than isVisibleTo, because the hint is hidden explicitly and its container
    // may not be showing.
    return m_duplicate->isHidden() ? QString() : m_duplicateText->text();
}

}  // namespace kavu
