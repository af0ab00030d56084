/*
 * Builds the four pages of the scheme configuration screen (schemes, conditions, groups, notes)
 * from a SchemeConfig and turns each of their buttons into a signal that carries a scheme id,
 * condition text, group id or note text. SchemeConfigTab holds a fixed top (a notice box and a
 * count line with its add button) and a list widget that is thrown away and rebuilt on every
 * setConfig call. Each subclass supplies updateTop to refresh the count and add button, and
 * buildList to fill the new list. Focus keys stored as widget properties let keyboard focus land
 * on the matching control of the rebuilt list. SchemeCard is one scheme's card with a collapsible
 * condition panel, and SchemesTab keeps which cards are open across rebuilds.
 */
#include "ui/scheme_config/scheme_config_tabs.h"

#include "core/format/formats.h"
#include "ui/components/flow_layout.h"
#include "ui/scheme_config/scheme_config_widgets.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavu {

using namespace scheme_ui;

namespace {
// Name of the dynamic property that marks a control by its place in the list (for example
// "row:2/edit") rather than by pointer, so after a rebuild the new control with the same key can
// be found and given focus.
const char* const kFocusKey = "focusKey";

// A row of a list on alternating backgrounds.
QFrame* listRow(const QString& name, int index, QWidget* parent)
{
    // The object name drives the "QFrame#name" selector, so the background and rounding apply to
    // this frame and not to its children; the rows() methods also look rows up by this name. Index
    // 0 gets kRowEven, 1 gets kRowOdd, 2 kRowEven again.
    auto* row = new QFrame(parent);
    row->setObjectName(name);
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }")
                           .arg(name, (index % 2 == 0 ? kRowEven : kRowOdd).name()));
    // Callers static_cast row->layout() to QHBoxLayout, so this must stay the frame's layout.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    layout->setSpacing(12);
    return row;
}

// The 1-based position of a row, in its colour.
QLabel* positionBadge(int position, const QColor& colour, bool round, QWidget* parent)
{
    auto* l = new QLabel(QString::number(position), parent);
    l->setObjectName(QStringLiteral("position"));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(TextStyle{12, 700, {}}.font());
    // At least 26 wide so a one-digit number sits in a 26x26 circle (radius 13 is half of 26);
    // longer numbers grow to the text's advance plus 12 px of padding and the circle becomes a
    // pill.
    const int width = std::max(26, l->fontMetrics().horizontalAdvance(l->text()) + 12);
    l->setFixedSize(width, 26);
    l->setStyleSheet(
        round ? QStringLiteral("color: %1; background: %2; border-radius: 13px;")
                    .arg(colour.name(), withAlpha(colour, 0.16).name(QColor::HexArgb))
              : QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return l;
}

// Returns a widget with a zero-margin vertical layout and hands that layout back through the
// out-parameter, which must point at a valid pointer.
QWidget* column(QWidget* parent, QVBoxLayout** layout)
{
    auto* w = new QWidget(parent);
    *layout = new QVBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(4);
    return w;
}
}  // namespace

// ---- SchemeConfigTab --------------------------------------------------------------------

SchemeConfigTab::SchemeConfigTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    // The column holds the top block at index 0 and a stretch at the end; setConfig inserts each
    // new list at index 1, between them, so the stretch keeps the content at the top of the page.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(metrics::kPagePadding, 20, metrics::kPagePadding, 24);
    m_column->setSpacing(14);
    m_top = new QVBoxLayout;
    m_top->setSpacing(14);
    m_column->addLayout(m_top);
    m_column->addStretch(1);
}

void SchemeConfigTab::setFocusKey(QWidget* w, const QString& key)
{
    // Only the property is set; setConfig reads it back both from the old list and from the
    // rebuilt one.
    w->setProperty(kFocusKey, key);
}

QLabel* SchemeConfigTab::addCountLine(QPushButton* add)
{
    // The count label starts empty and is filled by the subclass's updateTop; subclasses add their
    // notice box before calling this, so the count line sits under the notice.
    auto* line = new QHBoxLayout;
    auto* count = textLabel(QString(), AppTheme::darkTheme().mutedText, 14, 600, this);
    count->setObjectName(QStringLiteral("countLine"));
    line->addWidget(count, 1);
    line->addWidget(add);
    m_top->addLayout(line);
    return count;
}

void SchemeConfigTab::setConfig(const SchemeConfig& config, bool editable)
{
    // Stored first because updateTop and buildList both read editable() to decide which buttons
    // exist.
    m_editable = editable;
    // The window's focus, even while a dialog has the keyboard: the control
    // that opened the dialog gets it back when the dialog closes.
    QString focusKey;
    // window()->focusWidget() still names the window's focus widget while a dialog holds the
    // keyboard. Only focus inside the old list is remembered, because the top block is never
    // rebuilt and keeps its own focus.
    if (QWidget* focus = window()->focusWidget(); focus && m_list && m_list->isAncestorOf(focus))
        focusKey = focus->property(kFocusKey).toString();

    // The count line and add button are refreshed before the new list is built.
    updateTop(config);
    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("list"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    // The subclass parents its rows to list->parentWidget(), which is this new list widget, so
    // they die with it on the next rebuild.
    buildList(col, config);
    // Index 1 puts the new list right after the top block; the old list, still in the layout, is
    // pushed to index 2 until it is removed.
    m_column->insertWidget(1, list);
    list->show();  // now, not when the layout gets round to it
    if (!focusKey.isEmpty()) {
        // The first enabled match wins; disabled controls such as chips on a read-only card are
        // skipped. Keys are mostly row positions, so after removing the note at "row:2/remove" the
        // note that moves up into position 2 gets its remove button focused; if no control has the
        // key, focus is left alone.
        for (QWidget* w : list->findChildren<QWidget*>()) {
            if (w->property(kFocusKey).toString() == focusKey && w->isEnabled()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    if (m_list) {
        // Later, not now: the change may have come from a button of this list
        // that is still inside its click.
        m_list->hide();
        m_list->deleteLater();
    }
    // m_list is what the next call searches for the focus key and what list() hands to the
    // subclasses' lookups.
    m_list = list;
}

// ---- SchemeCard -------------------------------------------------------------------------

SchemeCard::SchemeCard(const Scheme& scheme, const QStringList& allConditions, bool open,
                       bool editable, QWidget* parent)
    : QFrame(parent), m_id(scheme.id), m_name(scheme.name)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("schemeCard"));
    setAccessibleName(scheme.name);
    // An inactive scheme gets a red border at 45% opacity instead of the normal card border.
    setStyleSheet(QStringLiteral("QFrame#schemeCard { background: %1; border: 1px solid %2;"
                                 " border-radius: 10px; }")
                      .arg(theme.cardBackground.name(),
                           scheme.isActive ? theme.cardBorder.name()
                                           : withAlpha(kRed, 0.45).name(QColor::HexArgb)));
    // Green tile for an active scheme, grey for an inactive one.
    const QColor state = scheme.isActive ? kGreen : kGrey;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);

    // The tile, the name with its state, and at the right the switch.
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconTile(shieldIcon(state, 22), state, 40, this));
    auto* name = new ElidedLabel(scheme.name, this);
    name->setObjectName(QStringLiteral("schemeName"));
    name->setFont(TextStyle{16, 700, {}}.font());
    name->setStyleSheet(QStringLiteral("color: %1;")
                            .arg((scheme.isActive ? theme.lightText : theme.mutedText).name()));
    head->addWidget(name, 0);
    auto* pill = new Pill(scheme.isActive ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE"),
                          scheme.isActive ? kGreen : kRed, this);
    pill->setObjectName(QStringLiteral("statePill"));
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // the name gives way
    head->addWidget(pill, 0, Qt::AlignVCenter);
    head->addStretch(1);
    // Keys here use the scheme id, not its position, so focus follows a scheme's controls even if
    // the scheme list is reordered, e.g. "scheme:<id>/toggle".
    const QString key = QStringLiteral("scheme:") + scheme.id + QLatin1Char('/');
    // Read-only views get no toggle at all rather than a disabled one.
    if (editable) {
        auto* toggle = scheme.isActive ? textButton(QStringLiteral("Deactivate"), kRed, this)
                                       : textButton(QStringLiteral("Activate"), kGreen, this);
        toggle->setObjectName(QStringLiteral("toggleScheme"));
        // The card's signals carry no id; SchemesTab adds the scheme id when it forwards them.
        connect(toggle, &QPushButton::clicked, this, &SchemeCard::toggleActiveRequested);
        toggle->setProperty(kFocusKey, key + QStringLiteral("toggle"));
        head->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    col->addLayout(head);

    // The limits, wrapping under each other when the card is narrow.
    auto* limits = new QWidget(this);
    auto* flow = new FlowLayout(limits, 8);
    flow->addWidget(
        new LimitChip(QStringLiteral("Per Person"), formatUGX(scheme.perPersonLimit), limits));
    flow->addWidget(new LimitChip(QStringLiteral("Family"), formatUGX(scheme.familyLimit), limits));
    // Counts the scheme's coveredConditions, which is not necessarily the number of checked chips
    // in the panel below.
    flow->addWidget(new LimitChip(QStringLiteral("Conditions"),
                                  QString::number(scheme.coveredConditions.size()), limits));
    col->addWidget(limits);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Shown even when not editable: it only opens and closes the panel, whose chips are then
    // disabled.
    m_conditionsButton = tintedButton(QStringLiteral("Edit Conditions"), kGreen, this);
    m_conditionsButton->setObjectName(QStringLiteral("editConditions"));
    m_conditionsButton->setProperty(kFocusKey, key + QStringLiteral("conditions"));
    // Goes through setOpen so the button text and the openChanged signal stay in step with the
    // panel.
    connect(m_conditionsButton, &QPushButton::clicked, this, [this] { setOpen(!isOpen()); });
    buttons->addWidget(m_conditionsButton);
    if (editable) {
        auto* edit = tintedButton(QStringLiteral("Edit Limits"), kBlue, this);
        edit->setObjectName(QStringLiteral("editLimits"));
        edit->setProperty(kFocusKey, key + QStringLiteral("limits"));
        connect(edit, &QPushButton::clicked, this, &SchemeCard::editLimitsRequested);
        buttons->addWidget(edit);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);

    // The panel: every condition of the master list, in its order.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("conditionPanel"));
    auto* panelCol = new QVBoxLayout(m_panel);
    panelCol->setContentsMargins(0, 4, 0, 0);
    panelCol->setSpacing(10);
    auto* divider = new QFrame(m_panel);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.cardBorder.name()));
    panelCol->addWidget(divider);
    auto* heading = new WrapLabel(QStringLiteral("Conditions for ") + scheme.name +
                                      QStringLiteral(" \u2014 tap to include or exclude"),
                                  m_panel);
    heading->setObjectName(QStringLiteral("panelHeading"));
    heading->setFont(TextStyle{13, 600, {}}.font());
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
    panelCol->addWidget(heading);
    auto* chips = new QWidget(m_panel);
    auto* chipFlow = new FlowLayout(chips, 8);
    // One chip per entry of the master list, in that order, checked when the scheme's
    // coveredConditions contains it; covered names missing from the master list get no chip.
    for (qsizetype i = 0; i < allConditions.size(); ++i) {
        const QString& condition = allConditions.at(i);
        auto* chip =
            new ConditionChip(condition, scheme.coveredConditions.contains(condition), chips);
        // Read-only users still see which conditions are covered but cannot click them.
        chip->setEnabled(editable);
        // The chip key uses the condition's index in the master list, e.g. "scheme:<id>/chip:3".
        chip->setProperty(kFocusKey, key + QStringLiteral("chip:") + QString::number(i));
        // The condition text is captured by value so the lambda does not depend on allConditions
        // outliving the card.
        connect(chip, &QAbstractButton::clicked, this,
                [this, condition] { Q_EMIT conditionClicked(condition); });
        chipFlow->addWidget(chip);
    }
    panelCol->addWidget(chips);
    col->addWidget(m_panel);
    // Called last because setOpen needs both m_panel and m_conditionsButton; any openChanged
    // emitted here fires before SchemesTab has connected to the card.
    setOpen(open);
}

bool SchemeCard::isOpen() const
{
    // isHidden reports the card's own open or closed choice even while the card or its tab is not
    // on screen, where isVisible would be false.
    return !m_panel->isHidden();
}

void SchemeCard::setOpen(bool open)
{
    // The text is refreshed on every call, but openChanged fires only on a real change, so
    // SchemesTab's open set is not touched needlessly.
    const bool changed = open != isOpen();
    m_panel->setVisible(open);
    m_conditionsButton->setText(open ? QStringLiteral("Hide Conditions")
                                     : QStringLiteral("Edit Conditions"));
    m_conditionsButton->setAccessibleName(m_conditionsButton->text());
    if (changed)
        Q_EMIT openChanged(open);
}

QList<LimitChip*> SchemeCard::limitChips() const
{
    // Recursive search, so it finds the chips inside the limits row as well.
    return findChildren<LimitChip*>();
}

QList<ConditionChip*> SchemeCard::chips() const
{
    return m_panel->findChildren<ConditionChip*>();
}

ConditionChip* SchemeCard::chip(const QString& condition) const
{
    // Linear search over the panel's chips; the first chip with that text wins and nullptr means
    // the condition has no chip.
    for (ConditionChip* c : chips()) {
        if (c->condition() == condition)
            return c;
    }
    return nullptr;
}

// ---- SchemesTab -------------------------------------------------------------------------

SchemesTab::SchemesTab(QWidget* parent) : SchemeConfigTab(parent)
{
    setObjectName(QStringLiteral("schemesTab"));
    top()->addWidget(new TintedBox(
        QStringLiteral("Inactive schemes are hidden from officers. Conditions assigned to a scheme "
                       "control what diagnoses appear when submitting that claim type."),
        kBlue, this));
    m_add = scheme_ui::addButton(QStringLiteral("Add New Scheme"), this);
    m_add->setObjectName(QStringLiteral("addScheme"));
    connect(m_add, &QPushButton::clicked, this, &SchemesTab::addRequested);
    m_count = addCountLine(m_add);
}

// Runs on every setConfig after the editable flag is stored, so the add button hides as soon as
// editing is no longer allowed.
void SchemesTab::updateTop(const SchemeConfig& config)
{
    m_count->setText(QString::number(config.schemes.size()) + QStringLiteral(" schemes total"));
    m_add->setVisible(editable());
}

QString SchemesTab::countText() const
{
    return m_count->text();
}

void SchemesTab::buildList(QVBoxLayout* list, const SchemeConfig& config)
{
    // Overrides the spacing of 4 that setConfig gave the list, for more room between cards.
    list->setSpacing(12);
    for (const Scheme& scheme : config.schemes) {
        // Which cards are open comes from m_open, held by the tab, because the cards themselves
        // are recreated on every rebuild.
        auto* card = new SchemeCard(scheme, config.allConditions, m_open.contains(scheme.id),
                                    editable(), list->parentWidget());
        // The id is copied so the lambdas below do not hold a reference into the config, which
        // need not outlive this call.
        const QString id = scheme.id;
        connect(card, &SchemeCard::openChanged, this, [this, id](bool open) {
            if (open)
                m_open.insert(id);
            else
                m_open.remove(id);
        });
        connect(card, &SchemeCard::editLimitsRequested, this,
                [this, id] { Q_EMIT editLimitsRequested(id); });
        connect(card, &SchemeCard::toggleActiveRequested, this,
                [this, id] { Q_EMIT toggleActiveRequested(id); });
        // Turns the card's condition click into a (scheme id, condition) pair for the screen.
        connect(card, &SchemeCard::conditionClicked, this,
                [this, id](const QString& condition) { Q_EMIT conditionToggled(id, condition); });
        list->addWidget(card);
    }
}

QList<SchemeCard*> SchemesTab::cards() const
{
    // Direct children only, so nested widgets are never taken for cards; empty before the first
    // setConfig, when there is no list yet.
    return list() ? list()->findChildren<SchemeCard*>(Qt::FindDirectChildrenOnly)
                  : QList<SchemeCard*>();
}

SchemeCard* SchemesTab::card(const QString& schemeId) const
{
    // Linear search by scheme id; nullptr when no card has that id.
    for (SchemeCard* c : cards()) {
        if (c->schemeId() == schemeId)
            return c;
    }
    return nullptr;
}

// ---- ConditionsTab ----------------------------------------------------------------------

ConditionsTab::ConditionsTab(QWidget* parent) : SchemeConfigTab(parent)
{
    setObjectName(QStringLiteral("conditionsTab"));
    top()->addWidget(new TintedBox(
        QStringLiteral("This is the master list of all conditions. Use the Schemes tab to assign "
                       "which conditions apply to which scheme."),
        kBlue, this));
    m_add = scheme_ui::addButton(QStringLiteral("Add Condition"), this);
    m_add->setObjectName(QStringLiteral("addCondition"));
    connect(m_add, &QPushButton::clicked, this, &ConditionsTab::addRequested);
    m_count = addCountLine(m_add);
}

void ConditionsTab::updateTop(const SchemeConfig& config)
{
    m_count->setText(QString::number(config.allConditions.size()) +
                     QStringLiteral(" conditions in master list"));
    m_add->setVisible(editable());
}

QString ConditionsTab::countText() const
{
    return m_count->text();
}

void ConditionsTab::buildList(QVBoxLayout* list, const SchemeConfig& config)
{
    const AppTheme theme = AppTheme::darkTheme();
    // Only the schemes config.activeSchemes() returns are shown as covering a condition.
    const QList<Scheme> active = config.activeSchemes();
    QWidget* parent = list->parentWidget();
    for (qsizetype i = 0; i < config.allConditions.size(); ++i) {
        const QString condition = config.allConditions.at(i);
        // The "condition" property lets a row be matched to its condition text without reading its
        // labels.
        QFrame* row = listRow(QStringLiteral("conditionRow"), int(i), parent);
        row->setProperty("condition", condition);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        // The badge shows the 1-based position, so the first condition reads 1.
        layout->addWidget(positionBadge(int(i) + 1, kGreen, true, row), 0, Qt::AlignTop);

        QVBoxLayout* middle = nullptr;
        QWidget* texts = column(row, &middle);
        auto* name = new WrapLabel(condition, texts);
        name->setObjectName(QStringLiteral("conditionName"));
        name->setFont(TextStyle{14, 600, {}}.font());
        name->setStyleSheet(QStringLiteral("color: %1;").arg(theme.lightText.name()));
        middle->addWidget(name);
        QStringList coveringSchemes;
        for (const Scheme& s : active) {
            if (s.coveredConditions.contains(condition))
                coveringSchemes << s.name;
        }
        // A condition covered by no listed scheme gets a grey note instead of an empty pill row.
        if (coveringSchemes.isEmpty()) {
            auto* none =
                textLabel(QStringLiteral("Not assigned to any scheme"), kGrey, 12, 400, texts);
            none->setObjectName(QStringLiteral("notAssigned"));
            middle->addWidget(none);
        } else {
            auto* chips = new QWidget(texts);
            chips->setObjectName(QStringLiteral("schemeChips"));
            auto* flow = new FlowLayout(chips, 6);
            for (const QString& scheme : coveringSchemes)
                flow->addWidget(new Pill(scheme, kGreen, chips, 240));
            middle->addWidget(chips);
        }
        layout->addWidget(texts, 1);

        if (editable()) {
            // Keys by row index, e.g. "row:0/edit", so after a rebuild focus goes to whatever
            // condition now sits in that row.
            const QString key = QStringLiteral("row:") + QString::number(i) + QLatin1Char('/');
            auto* edit = iconButton(pencilIcon(kGreen), QStringLiteral("Edit condition"), row);
            edit->setObjectName(QStringLiteral("editCondition"));
            edit->setAccessibleDescription(condition);
            setFocusKey(edit, key + QStringLiteral("edit"));
            connect(edit, &QToolButton::clicked, this,
                    [this, condition] { Q_EMIT editRequested(condition); });
            auto* remove = iconButton(trashIcon(kRed), QStringLiteral("Remove condition"), row);
            remove->setObjectName(QStringLiteral("removeCondition"));
            remove->setAccessibleDescription(condition);
            setFocusKey(remove, key + QStringLiteral("remove"));
            connect(remove, &QToolButton::clicked, this,
                    [this, condition] { Q_EMIT removeRequested(condition); });
            layout->addWidget(edit, 0, Qt::AlignTop);
            layout->addWidget(remove, 0, Qt::AlignTop);
        }
        list->addWidget(row);
    }
}

QList<QWidget*> ConditionsTab::rows() const
{
    QList<QWidget*> out;
    if (list()) {
        // Only the direct conditionRow frames of the list, in layout order.
        for (QFrame* f : list()->findChildren<QFrame*>(QStringLiteral("conditionRow"),
                                                       Qt::FindDirectChildrenOnly))
            out << f;
    }
    return out;
}

// ---- GroupsTab --------------------------------------------------------------------------

GroupsTab::GroupsTab(QWidget* parent) : SchemeConfigTab(parent)
{
    setObjectName(QStringLiteral("groupsTab"));
    top()->addWidget(new TintedBox(
        QStringLiteral("Groups and SACCOs are optional categories for members. When registering a "
                       "member, the officer selects which group they belong to. One member belongs "
                       "to one group."),
        kBlue, this));
    m_add = scheme_ui::addButton(QStringLiteral("Add Group"), this);
    m_add->setObjectName(QStringLiteral("addGroup"));
    connect(m_add, &QPushButton::clicked, this, &GroupsTab::addRequested);
    m_count = addCountLine(m_add);
}

void GroupsTab::updateTop(const SchemeConfig& config)
{
    // Singular for exactly one: 1 gives "1 group configured", 0 or 2 give "groups".
    const qsizetype n = config.groups.size();
    m_count->setText(QString::number(n) + QStringLiteral(" group") +
                     (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" configured"));
    m_add->setVisible(editable());
}

QString GroupsTab::countText() const
{
    return m_count->text();
}

void GroupsTab::buildList(QVBoxLayout* list, const SchemeConfig& config)
{
    const AppTheme theme = AppTheme::darkTheme();
    QWidget* parent = list->parentWidget();
    // With no groups the list holds a single empty-state frame and no rows, so rows() returns
    // nothing and emptyState() finds this frame.
    if (config.groups.isEmpty()) {
        auto* empty = new QFrame(parent);
        empty->setObjectName(QStringLiteral("groupsEmpty"));
        empty->setStyleSheet(QStringLiteral("QFrame#groupsEmpty { background: %1; border: 1px "
                                            "solid %2; border-radius: 10px; }")
                                 .arg(theme.cardBackground.name(), theme.cardBorder.name()));
        auto* col = new QVBoxLayout(empty);
        col->setContentsMargins(metrics::kPagePadding, 32, metrics::kPagePadding, 32);
        col->setSpacing(8);
        auto* icon = new QLabel(empty);
        icon->setPixmap(icons::people(kGrey, 40).pixmap(40, 40));
        icon->setAlignment(Qt::AlignCenter);
        col->addWidget(icon);
        auto* text =
            textLabel(QStringLiteral("No groups added yet."), theme.mutedText, 15, 600, empty);
        text->setObjectName(QStringLiteral("emptyText"));
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto* hint = new WrapLabel(
            QStringLiteral(
                "Add groups like \"Tamsali Carpenters SACCO\" or \"Women Weavers Group\"."),
            empty);
        hint->setObjectName(QStringLiteral("emptyHint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setFont(TextStyle{13, 400, {}}.font());
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey.lighter(140).name()));
        col->addWidget(hint, 0, Qt::AlignHCenter);
        list->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < config.groups.size(); ++i) {
        const MemberGroup& group = config.groups.at(i);
        const QString id = group.id;
        const QColor state = group.isActive ? kGreen : kGrey;
        QFrame* row = listRow(QStringLiteral("groupRow"), int(i), parent);
        // The "groupId" property lets a row be matched to its group without reading its labels.
        row->setProperty("groupId", id);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        layout->addWidget(new IconTile(icons::people(state, 20), state, 36, row), 0, Qt::AlignTop);

        QVBoxLayout* middle = nullptr;
        QWidget* texts = column(row, &middle);
        auto* head = new QHBoxLayout;
        head->setSpacing(10);
        auto* name = new ElidedLabel(group.name, texts);
        name->setObjectName(QStringLiteral("groupName"));
        name->setFont(TextStyle{14, 700, {}}.font());
        name->setStyleSheet(QStringLiteral("color: %1;")
                                .arg((group.isActive ? theme.lightText : theme.mutedText).name()));
        head->addWidget(name);
        auto* pill =
            new Pill(group.isActive ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE"),
                     group.isActive ? kGreen : kRed, texts);
        pill->setObjectName(QStringLiteral("statePill"));
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // the name gives way
        head->addWidget(pill, 0, Qt::AlignVCenter);
        head->addStretch(1);
        middle->addLayout(head);
        // An absent description and an empty one both mean no description label.
        if (group.description && !group.description->isEmpty()) {
            auto* description = new WrapLabel(*group.description, texts);
            description->setObjectName(QStringLiteral("groupDescription"));
            description->setFont(TextStyle{13, 400, {}}.font());
            description->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
            middle->addWidget(description);
        }
        layout->addWidget(texts, 1);

        if (editable()) {
            const QString key = QStringLiteral("row:") + QString::number(i) + QLatin1Char('/');
            auto* edit = tintedButton(QStringLiteral("Edit"), kGreen, row);
            edit->setObjectName(QStringLiteral("editGroup"));
            edit->setAccessibleDescription(group.name);
            setFocusKey(edit, key + QStringLiteral("edit"));
            // Group signals carry the group id, unlike conditions and notes, which carry their
            // text.
            connect(edit, &QPushButton::clicked, this, [this, id] { Q_EMIT editRequested(id); });
            auto* toggle = group.isActive ? textButton(QStringLiteral("Deactivate"), kRed, row)
                                          : textButton(QStringLiteral("Activate"), kGreen, row);
            toggle->setObjectName(QStringLiteral("toggleGroup"));
            toggle->setAccessibleDescription(group.name);
            setFocusKey(toggle, key + QStringLiteral("toggle"));
            connect(toggle, &QPushButton::clicked, this,
                    [this, id] { Q_EMIT toggleRequested(id); });
            auto* remove = iconButton(trashIcon(kRed), QStringLiteral("Delete group"), row);
            remove->setObjectName(QStringLiteral("deleteGroup"));
            remove->setAccessibleDescription(group.name);
            setFocusKey(remove, key + QStringLiteral("delete"));
            connect(remove, &QToolButton::clicked, this,
                    [this, id] { Q_EMIT deleteRequested(id); });
            layout->addWidget(edit, 0, Qt::AlignTop);
            layout->addWidget(toggle, 0, Qt::AlignTop);
            layout->addWidget(remove, 0, Qt::AlignTop);
        }
        list->addWidget(row);
    }
}

QList<QWidget*> GroupsTab::rows() const
{
    QList<QWidget*> out;
    if (list()) {
        for (QFrame* f :
             list()->findChildren<QFrame*>(QStringLiteral("groupRow"), Qt::FindDirectChildrenOnly))
            out << f;
    }
    return out;
}

QWidget* GroupsTab::emptyState() const
{
    // Recursive search for the empty-state frame; nullptr when groups exist or before the first
    // setConfig.
    return list() ? list()->findChild<QFrame*>(QStringLiteral("groupsEmpty")) : nullptr;
}

// ---- NotesTab ---------------------------------------------------------------------------

NotesTab::NotesTab(QWidget* parent) : SchemeConfigTab(parent)
{
    setObjectName(QStringLiteral("notesTab"));
    top()->addWidget(new TintedBox(
        QStringLiteral("These notes print at the bottom of every Member Welcome Card."), kAmber,
        this));
    m_add = scheme_ui::addButton(QStringLiteral("Add Note"), this);
    m_add->setObjectName(QStringLiteral("addNote"));
    connect(m_add, &QPushButton::clicked, this, &NotesTab::addRequested);
    m_count = addCountLine(m_add);
}

void NotesTab::updateTop(const SchemeConfig& config)
{
    m_count->setText(QString::number(config.importantNotes.size()) + QStringLiteral(" notes"));
    m_add->setVisible(editable());
}

QString NotesTab::countText() const
{
    return m_count->text();
}

void NotesTab::buildList(QVBoxLayout* list, const SchemeConfig& config)
{
    const AppTheme theme = AppTheme::darkTheme();
    QWidget* parent = list->parentWidget();
    for (qsizetype i = 0; i < config.importantNotes.size(); ++i) {
        // Each note's text is what its buttons emit, so the receiver identifies the note by its
        // text.
        const QString note = config.importantNotes.at(i);
        QFrame* row = listRow(QStringLiteral("noteRow"), int(i), parent);
        row->setProperty("note", note);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        // The number and the first line of the text level with the buttons'
        // middle, however many lines the note takes.
        QLabel* position = positionBadge(int(i) + 1, kAmber, false, row);
        // Made as tall as an icon button and aligned to the top so the number's middle lines up
        // with the buttons' middle.
        position->setFixedHeight(kIconButtonSize);
        layout->addWidget(position, 0, Qt::AlignTop);
        auto* text = new WrapLabel(note, row);
        text->setObjectName(QStringLiteral("noteText"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.lightText.name()));
        const int line = text->fontMetrics().height();
        // The top margin is half the gap between button height and one text line, rounded down,
        // which centres the first line on the buttons; it is 0 when a line is taller than a
        // button.
        text->setContentsMargins(0, std::max(0, (kIconButtonSize - line) / 2), 0, 0);
        layout->addWidget(text, 1, Qt::AlignTop);
        if (editable()) {
            // Keys by row index, as in the other lists, so focus stays at the same row position
            // after a note is removed.
            const QString key = QStringLiteral("row:") + QString::number(i) + QLatin1Char('/');
            auto* edit = iconButton(pencilIcon(kGreen), QStringLiteral("Edit note"), row);
            edit->setObjectName(QStringLiteral("editNote"));
            edit->setAccessibleDescription(note);
            setFocusKey(edit, key + QStringLiteral("edit"));
            connect(edit, &QToolButton::clicked, this,
                    [this, note] { Q_EMIT editRequested(note); });
            auto* remove = iconButton(trashIcon(kRed), QStringLiteral("Remove note"), row);
            remove->setObjectName(QStringLiteral("removeNote"));
            remove->setAccessibleDescription(note);
            setFocusKey(remove, key + QStringLiteral("remove"));
            connect(remove, &QToolButton::clicked, this,
                    [this, note] { Q_EMIT removeRequested(note); });
            layout->addWidget(edit, 0, Qt::AlignTop);
            layout->addWidget(remove, 0, Qt::AlignTop);
        }
        list->addWidget(row);
    }
}

QList<QWidget*> NotesTab::rows() const
{
    QList<QWidget*> out;
    // Only the direct noteRow frames of the list, in layout order; empty before the first
    // setConfig.
    if (list()) {
        for (QFrame* f :
             list()->findChildren<QFrame*>(QStringLiteral("noteRow"), Qt::FindDirectChildrenOnly))
            out << f;
    }
    return out;
}

}  // namespace kavu
