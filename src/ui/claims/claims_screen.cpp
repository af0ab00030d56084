/*
 * Builds the claims list page: a header with a submit button, a status button row and a type
 * drop-down, and a body stack that switches between loading, error, table and empty pages. The two
 * filters live in the shared claims state. The controls only write to those providers, and
 * applyFilters reads them back into the controls and the model, so any other writer of the
 * providers is reflected here too. The body is recomputed whenever the claims list changes state
 * or the filtered model gains, loses or resets rows. Row buttons are painted by ClaimsDelegate and
 * share its rectangles, so clicks and drawing agree.
 */
#include "ui/claims/claims_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/claims/claim_list.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claims_state.h"
#include "ui/claims/claim_decision_dialogs.h"
#include "ui/claims/claims_delegate.h"
#include "ui/claims/claims_table_model.h"
#include "ui/claims/submit_claim_dialog.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/empty_state.h"
#include "ui/components/list_table_view.h"
#include "ui/components/status_badge.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
const QColor kGreen(0x4CAF50);
}  // namespace

ClaimsScreen::ClaimsScreen(AppState& state, Navigator go, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_go(std::move(go)), m_notify(std::move(notify))
{
    ClaimsState& claims = m_state.claims();
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* submit =
        AppPageHeader::addButton(QStringLiteral("Submit Claim"), QStringLiteral("submitClaim"));
    connect(submit, &QPushButton::clicked, this, [this] { openSubmitDialog(); });
    m_header =
        new AppPageHeader(QStringLiteral("Claims"), QStringLiteral("Loading..."), {submit}, this);
    col->addWidget(m_header);

    // The filter bar: a button per status, a drop-down of types.
    auto* filters = new QWidget(this);
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(metrics::kPagePadding, 14, metrics::kPagePadding, 10);
    row->setSpacing(6);
    auto* statusLabel = new QLabel(QStringLiteral("Status:"), filters);
    row->addWidget(statusLabel);
    // One checkable button per filter value. A click only sets the provider; the checked look is
    // applied later by updateStatusButtons once the provider reports the change.
    for (const QString& status : claimStatusFilterValues()) {
        auto* b = new QPushButton(status, filters);
        b->setObjectName(QStringLiteral("status:") + status);
        b->setAccessibleName(QStringLiteral("Status: ") + status);
        b->setCheckable(true);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, status] { m_state.claims().claimStatusFilterProvider.set(status); });
        m_statusButtons << b;
        row->addWidget(b);
    }
    row->addSpacing(18);
    auto* typeLabel = new QLabel(QStringLiteral("Type:"), filters);
    m_typeFilter = new AppComboBox(filters);
    m_typeFilter->setObjectName(QStringLiteral("typeFilter"));
    m_typeFilter->setAccessibleName(QStringLiteral("Type:"));
    m_typeFilter->addItems(claimTypeFilterValues());
    m_typeFilter->setCurrentText(claims.claimTypeFilterProvider.get());
    m_typeFilter->setMinimumWidth(150);
    typeLabel->setBuddy(m_typeFilter);
    // Clearing the combo's text is stored as "ALL", so the provider never holds an empty type.
    connect(m_typeFilter, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        m_state.claims().claimTypeFilterProvider.set(text.isEmpty() ? QStringLiteral("ALL") : text);
    });
    row->addWidget(typeLabel);
    row->addWidget(m_typeFilter);
    row->addStretch(1);
    col->addWidget(filters);

    m_body = new BodyStack(QStringLiteral("claimsError"), this);

    m_model = new ClaimsTableModel(ClaimsTableModel::Kind::Claims, m_state.databaseProvider(),
                                   m_state.clock(), this);
    auto* table = new ListTableView(m_body);
    m_table = table;
    m_table->setObjectName(QStringLiteral("claimsTable"));
    m_table->setAccessibleName(QStringLiteral("Claims"));
    m_table->setModel(m_model);
    {
        QFont plain = font();
        plain.setPixelSize(13);
        QFont bold = plain;
        bold.setWeight(QFont::DemiBold);
        const QFontMetrics f(plain), b(bold);
        // Each minimum width is the measured text of a widest expected value plus twice the cell
        // padding and 2 pixels. Bold metrics are used where the delegate paints bold: the
        // reference and the approved amount. The action column's minimum is OK's right edge plus
        // 8; for an empty cell that is 62 + 36 - 1 + 8 = 105 pixels.
        constexpr int pad = 2 * metrics::kCellPadding + 2;
        // Identifiers and amounts whole (up to UGX 99,999,999); the other
        // cells elide what does not fit and show it whole in a tooltip.
        table->setColumnLayout({2, 2, 1, 2, 2, 2, 2, 2, 2},
                               {b.horizontalAdvance(QStringLiteral("CLM-0000-000000")) + pad,
                                f.horizontalAdvance(QStringLiteral("KAVU-0000-00000")) + pad,
                                f.horizontalAdvance(QStringLiteral("BEREAVEMENT")) + pad, 48,
                                f.horizontalAdvance(QStringLiteral("UGX 99,999,999")) + pad,
                                b.horizontalAdvance(QStringLiteral("UGX 99,999,999")) + pad,
                                f.horizontalAdvance(QStringLiteral("30 Sep 2026")) + pad,
                                PillLook().size(QStringLiteral("APPROVED")).width() + pad,
                                claimOkButtonRect(QRect()).right() + 8});
    }
    auto* delegate = new ClaimsDelegate(table, QStringLiteral("claimMenu"));
    // Shared with the OK button so it is clickable only on rows where the delegate paints it.
    const auto decides = [](const QModelIndex& i) {
        return i.data(ClaimsTableModel::DecisionRole).toBool();
    };
    // View has no enabling test, so every row offers it. It navigates by the claim's row id rather
    // than by the visible row, so filtering cannot send the user to the wrong claim.
    delegate->addButton({ClaimsTableModel::ActionsCol,
                         &claimViewButtonRect,
                         [](const QModelIndex&) { return QStringLiteral("View"); },
                         {},
                         [this](const QModelIndex& i) {
                             m_go(QStringLiteral("/claims/detail/%1")
                                      .arg(i.data(ClaimsTableModel::RowIdRole).toLongLong()));
                         }});
    // OK passes the visible row. openApproveDialog maps it through the filter and re-checks that a
    // decision is offered.
    delegate->addButton({ClaimsTableModel::ActionsCol, &claimOkButtonRect,
                         [](const QModelIndex&) { return QStringLiteral("OK"); }, decides,
                         [this](const QModelIndex& i) { openApproveDialog(i.row()); }});
    m_table->setItemDelegate(delegate);
    // Rows can vanish between the signal and its handling, so the row is range-checked before
    // claimAt.
    connect(table, &ListTableView::rowOpened, this, [this](int row) {
        if (row >= 0 && row < m_model->rowCount())
            m_go(QStringLiteral("/claims/detail/%1").arg(m_model->claimAt(row).id));
    });
    auto* tableHolder = new QWidget(m_body);
    auto* tableCol = new QVBoxLayout(tableHolder);
    tableCol->setContentsMargins(metrics::kPagePadding, 4, metrics::kPagePadding, 24);
    tableCol->addWidget(m_table);
    m_body->addPage(QStringLiteral("table"), tableHolder);

    m_body->addPage(
        QStringLiteral("empty"),
        new EmptyState(icons::glyph(U'\u271A', EmptyState::iconColour(), EmptyState::kIconSize),
                       QStringLiteral("No claims found."), m_body));
    col->addWidget(m_body, 1);

    connect(&claims.claimStatusFilterProvider, &ObservableBase::changed, this,
            &ClaimsScreen::applyFilters);
    connect(&claims.claimTypeFilterProvider, &ObservableBase::changed, this,
            &ClaimsScreen::applyFilters);
    // A role change resets the model's admin flag, which changes what DecisionRole reports and so
    // which OK buttons appear.
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this, [this] {
        m_model->setAdmin(m_state.currentUserRoleProvider.get() == UserRole::Admin);
    });
    // Sets the admin flag once for the current role, since the connection above only fires on
    // later changes.
    m_model->setAdmin(m_state.currentUserRoleProvider.get() == UserRole::Admin);
    ClaimList& list = claims.claimsProvider();
    // The list is followed before its signals are connected, and applyFilters runs last, so the
    // first updateBody sees the filter already applied.
    m_model->setSource(&list);
    connect(&list, &RowListBase::stateChanged, this, &ClaimsScreen::updateBody);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ClaimsScreen::updateBody);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ClaimsScreen::updateBody);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ClaimsScreen::updateBody);
    applyFilters();

    // The tab order runs: submit, each status button in order, the type drop-down, then the table.
    QWidget* previous = submit;
    for (QWidget* w : std::as_const(m_statusButtons)) {
        QWidget::setTabOrder(previous, w);
        previous = w;
    }
    QWidget::setTabOrder(previous, m_typeFilter);
    QWidget::setTabOrder(m_typeFilter, m_table);
}

void ClaimsScreen::applyFilters()
{
    const ClaimsState& claims = m_state.claims();
    const QString type = claims.claimTypeFilterProvider.get();
    // The setter runs only when the text differs. The blocker stops currentTextChanged from
    // writing the same value back to the provider and re-entering this method.
    if (m_typeFilter->currentText() != type) {
        const QSignalBlocker quiet(m_typeFilter);
        m_typeFilter->setCurrentText(type);
    }
    updateStatusButtons();
    m_model->setFilter(claims.claimStatusFilterProvider.get(), type);
    updateBody();
}

void ClaimsScreen::updateStatusButtons()
{
    const AppTheme theme = AppTheme::darkTheme();
    const QString current = m_state.claims().claimStatusFilterProvider.get();
    for (QPushButton* b : std::as_const(m_statusButtons)) {
        // A button is checked only when its text equals the stored filter. If the stored value
        // matches no button, none is checked.
        const bool on = b->text() == current;
        b->setChecked(on);
        b->setStyleSheet(
            on ? QStringLiteral("QPushButton { color: %1; background: rgba(76, 175, 80, 0.18); "
                                "border: 1px solid rgba(76, 175, 80, 0.5); border-radius: 6px; "
                                "padding: 5px 12px; font-weight: 600; }")
                     .arg(kGreen.name())
               : QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px "
                                "solid %2; border-radius: 6px; padding: 5px 12px; }")
                     .arg(theme.mutedText.name(), theme.cardBorder.name()));
    }
}

void ClaimsScreen::updateBody()
{
    const ClaimList& list = m_state.claims().claimsProvider();
    using State = RowListBase::State;
    // The checks run in a fixed order: loading, then error, then the count and rows. The subtitle
    // is set only once the list is neither loading nor in error.
    if (list.state() == State::Loading) {
        m_header->setSubtitle(QStringLiteral("Loading..."));
        m_body->showLoading();
        return;
    }
    if (list.state() == State::Error) {
        m_header->setSubtitle(QString());
        m_body->showError(QStringLiteral("Error: ") + list.error());
        return;
    }
    // All claims, whatever the filters; one claim reads "1 claims" too.
    m_header->setSubtitle(QStringLiteral("%1 claims").arg(list.totalCount()));
    // The rows here are the filtered ones, whereas the subtitle counts the whole list. A filter
    // that hides every claim therefore shows the empty page under a non-zero count.
    if (m_model->rowCount() > 0) {
        m_body->showPage(QStringLiteral("table"));
        return;
    }
    // With no visible rows but a list still being read, later rows may still pass the filter, so
    // loading is shown until the list is complete.
    if (!list.isComplete()) {
        m_body->showLoading();  // no "No claims found." over a list still being read
        return;
    }
    m_body->showPage(QStringLiteral("empty"));
}

QString ClaimsScreen::subtitle() const
{
    return m_header->subtitle();
}

QString ClaimsScreen::bodyState() const
{
    return m_body->state();
}

QString ClaimsScreen::errorMessage() const
{
    return m_body->errorText();
}

QPushButton* ClaimsScreen::statusButton(const QString& status) const
{
    // Matches on the button's visible text. It returns nullptr for a status that has no button.
    for (QPushButton* b : m_statusButtons) {
        if (b->text() == status)
            return b;
    }
    return nullptr;
}

QRect ClaimsScreen::viewButtonAt(int row) const
{
    // The rectangle is derived from the action cell's visual rect, so it is empty or off-screen
    // for a row that is not laid out.
    return claimViewButtonRect(
        m_table->visualRect(m_model->index(row, ClaimsTableModel::ActionsCol)));
}

QRect ClaimsScreen::approveButtonAt(int row) const
{
    return claimOkButtonRect(
        m_table->visualRect(m_model->index(row, ClaimsTableModel::ActionsCol)));
}

SubmitClaimDialog* ClaimsScreen::openSubmitDialog()
{
    // The callback receives the new claim's reference, member and type and turns them into a
    // success notice.
    auto* dialog = new SubmitClaimDialog(
        m_state,
        [this](const QString& ref, const Member& member, const QString& type) {
            Notice notice;
            notice.title = QStringLiteral("Claim submitted: ") + ref;
            notice.message = member.fullName + QStringLiteral(" \u2014 ") + type +
                             QStringLiteral(" \u00B7 Pending admin approval");
            notice.severity = InfoBar::Severity::Success;
            // The notifier is optional (the constructor defaults it to empty), so the notice is
            // dropped when none was given.
            if (m_notify)
                m_notify(notice);
        },
        this);
    // The dialog deletes itself when closed. open() shows it window-modal and returns at once, so
    // the pointer returned is valid only until the dialog closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

ApproveClaimDialog* ClaimsScreen::openApproveDialog(int row)
{
    // Out-of-range rows and rows offering no decision both yield nullptr and no dialog.
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const ClaimListRow& c = m_model->claimAt(row);
    if (!m_model->offersDecision(c))
        return nullptr;
    // The target is copied from the row now, so the dialog keeps its claim even if the list
    // changes while it is open.
    auto* dialog = new ApproveClaimDialog(
        m_state, DecisionTarget{c.id, c.claimRef, c.claimType, c.amountClaimed},
        ApproveClaimDialog::Form::List, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace kavu
