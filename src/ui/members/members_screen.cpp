/*
 * Builds the members list page: a header with the member count and the register and duplicates
 * buttons, a row of search and filter controls, and a table over MembersTableModel inside a
 * BodyStack that switches between loading, error, table and empty pages. The controls never filter
 * the table directly: they write into the shared members state, and every change of those
 * observables calls applyFilters, which pushes all four values into the model and refreshes the
 * body. Because the values live in AppState, a return visit rebuilds the controls from them. The
 * build steps must run before followState, which connects to the widgets and model they create.
 * Navigation leaves the screen only through the m_go callback, with route strings.
 */
#include "ui/members/members_screen.h"
#include "ui/shell/shortcuts.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_list.h"
#include "core/members/member_vocabulary.h"
#include "core/members/members_state.h"
#include "ui/components/app_combo_box.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/body_stack.h"
#include "ui/components/empty_state.h"
#include "ui/components/flow_layout.h"
#include "ui/components/list_row_delegate.h"
#include "ui/components/list_table_view.h"
#include "ui/components/status_badge.h"
#include "ui/members/members_table_model.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace kavu {

namespace {

// Room kept at the end of the cover date cell for the warning glyph; buildTable adds the same
// amount to that column's width so that a date with its mark fits without eliding.
constexpr int kWarningWidth = 20;  // the expiring mark after a date
const QColor kAmber(0xFFB74D);
const QColor kGreen(0x4CAF50);

// Painting and the click targets registered in buildTable both call these two functions, so each
// button reacts exactly where it is drawn; both are 26 pixels high, centred on the cell's middle.
QRect viewButtonRect(const QRect& cell)
{
    // Starts 8 pixels in and is 58 wide, so it ends at cell.left() + 66.
    return QRect(cell.left() + 8, cell.center().y() - 13, 58, 26);
}

QRect editButtonRect(const QRect& cell)
{
    // Begins 8 pixels after the View button's end (66 + 8 = 74); its right edge, 74 + 26 - 1 = 99
    // for a cell at x 0, sizes the actions column in buildTable.
    return QRect(cell.left() + 74, cell.center().y() - 13, 26, 26);
}

// Draws the cells that are more than text: the coloured identifier, the payment
// progress, the expiring cover date, the status pill and the row's buttons.
class MembersDelegate : public ListRowDelegate {
public:
    using ListRowDelegate::ListRowDelegate;

protected:
    // Picks the drawing by column. Text cells use c.inner, the padded area, while the action
    // buttons are placed from c.option.rect, the whole cell, which is the rect the button rect
    // functions expect.
    void paintCell(const Cell& c) const override
    {
        const AppTheme theme = AppTheme::darkTheme();
        QPainter* p = c.p;
        const QRect& r = c.inner;
        switch (c.index.column()) {
        case MembersTableModel::MemberIdCol:
            drawText(p, r, c.text, kGreen, bold(c.font));
            break;
        case MembersTableModel::ContributionCol: {
            // The due amount only chooses the colour: amber while anything is owed, green when
            // nothing is.
            const double due = c.index.data(MembersTableModel::BalanceDueRole).toDouble();
            const double progress = c.index.data(MembersTableModel::ProgressRole).toDouble();
            const QRect line(r.left(), r.top() + 10, r.width(), 20);
            const bool owing = due > 0;
            const QString right = c.index.data(MembersTableModel::BalanceTextRole).toString();
            const QFontMetrics fm(c.font);
            // The balance text is measured first and capped at the line width, so it is never cut.
            // The paid amount gets what is left after an 8-pixel gap, clamped at 0 so a very
            // narrow cell elides it to nothing instead of asking for a negative width.
            const int rightWidth = std::min(fm.horizontalAdvance(right), line.width());
            p->setPen(owing ? kAmber : kGreen);
            p->drawText(line, Qt::AlignVCenter | Qt::AlignRight,
                        fm.elidedText(right, Qt::ElideRight, rightWidth));
            p->setPen(theme.lightText);
            p->drawText(
                line.adjusted(0, 0, -rightWidth - 8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                fm.elidedText(c.text, Qt::ElideRight, std::max(0, line.width() - rightWidth - 8)));
            const QRectF bar(r.left(), r.top() + 36, r.width(), 5);
            p->setPen(Qt::NoPen);
            // The track is white at about one tenth opacity, drawn full width before the coloured
            // fill.
            p->setBrush(QColor(255, 255, 255, 25));
            p->drawRoundedRect(bar, 2.5, 2.5);
            p->setBrush(owing ? kAmber : kGreen);
            // The fill is the bar width times the progress, which the model clamps to 0..1; for
            // example, 0.25 over a 200-pixel bar fills 50 pixels.
            p->drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * progress, bar.height()),
                               2.5, 2.5);
            break;
        }
        case MembersTableModel::CoverEndsCol: {
            const bool expiring = c.index.data(MembersTableModel::ExpiringRole).toBool();
            p->setPen(expiring ? kAmber : theme.lightText);
            // An expiring date is elided into the width minus kWarningWidth. The glyph is then
            // placed 6 pixels past the right edge of the text actually drawn, taken from bounds,
            // so it follows a short date instead of sitting at the cell's end.
            const int room = expiring ? std::max(0, r.width() - kWarningWidth) : r.width();
            QRect bounds;
            p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(c.font).elidedText(c.text, Qt::ElideRight, room), &bounds);
            if (expiring)
                icons::glyph(U'\u26A0', kAmber, 14)
                    .paint(p, QRect(bounds.right() + 6, r.center().y() - 7, 14, 14));
            break;
        }
        case MembersTableModel::StatusCol:
            // The pill's colour comes from the status text itself, through memberStatusColour.
            paintStatusPill(*p, r, c.text, memberStatusColour(c.text), PillLook::memberStatus());
            break;
        case MembersTableModel::ActionsCol:
            // Drawn from the whole cell rect, the same rect the button entries in buildTable pass
            // to viewButtonRect and editButtonRect.
            drawButton(p, viewButtonRect(c.option.rect), QStringLiteral("View"), kGreen, c.font,
                       false);
            // The pencil is inset 4 pixels inside the 26-pixel edit square, which leaves 18
            // pixels, the glyph size asked for.
            icons::glyph(U'\u270E', theme.mutedText, 18)
                .paint(p, editButtonRect(c.option.rect).adjusted(4, 4, -4, -4));
            break;
        default:
            // Every other column (name, district, tier) is plain light text.
            drawText(p, r, c.text, theme.lightText, c.font);
        }
    }
};

// Shared by the status and district filters. The box starts on the value stored in the members
// state, and the 140-pixel minimum keeps each box from shrinking when the flow layout wraps it.
QComboBox* filterBox(const QStringList& items, const QString& current, QWidget* parent)
{
    auto* box = new AppComboBox(parent);  // named by its label for screen readers
    box->addItems(items);
    box->setCurrentText(current);
    box->setMinimumWidth(140);
    return box;
}

// The placeholder follows the chosen search field. NameOrId breaks out to the final return, which
// also serves any value outside the enum.
QString searchPlaceholder(MemberSearchField field)
{
    switch (field) {
    case MemberSearchField::Phone:
        return QStringLiteral("Search by phone number...");
    case MemberSearchField::NationalId:
        return QStringLiteral("Search by national ID...");
    case MemberSearchField::NameOrId:
        break;
    }
    return QStringLiteral("Search by name or member ID...");
}

}  // namespace

MembersScreen::MembersScreen(AppState& state, std::function<void(const QString&)> go,
                             QWidget* parent)
    : QWidget(parent), m_state(state), m_go(std::move(go))
{
    // The "page" object name ties this widget to the page styling.
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The three build steps must run before followState, which connects to m_search, the three
    // combo boxes and m_model that they create.
    buildHeader(col);
    buildFilters(col);
    buildTable(col);
    followState();
    // Seeds the model with the stored filters; the observables call applyFilters only on later
    // changes.
    applyFilters();
}

void MembersScreen::buildHeader(QVBoxLayout* col)
{
    // The title, the member count and "Register Member".
    auto* add = AppPageHeader::addButton(QStringLiteral("Register Member"),
                                         QStringLiteral("registerMember"));
    add->setToolTip(withShortcut(add->text(), kRegisterShortcut));
    // Registering a member goes to the form route; the screen itself creates nothing.
    connect(add, &QPushButton::clicked, this, [this] { m_go(QStringLiteral("/members/new")); });
    // After the specified action, for administrators only.
    auto* duplicates = new QPushButton(QStringLiteral("Possible Duplicates"));
    duplicates->setObjectName(QStringLiteral("possibleDuplicates"));
    duplicates->setAccessibleName(duplicates->text());
    duplicates->setToolTip(
        QStringLiteral("Members that may be one person registered more than once"));
    connect(duplicates, &QPushButton::clicked, this,
            [this] { m_go(QStringLiteral("/members/duplicates")); });
    // Checks the current role again on each change of the role provider, so the button shows or
    // hides without rebuilding the screen.
    const auto showForAdmins = [this, duplicates] {
        duplicates->setVisible(m_state.currentUserRoleProvider.get() == UserRole::Admin);
    };
    showForAdmins();
    // The button is the context object, so this connection ends when the button is destroyed.
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, duplicates, showForAdmins);
    // The subtitle reads "Loading..." until updateBody replaces it with the count or "Error".
    m_header = new AppPageHeader(QStringLiteral("Members"), QStringLiteral("Loading..."),
                                 {add, duplicates}, this);
    col->addWidget(m_header);
}

void MembersScreen::buildFilters(QVBoxLayout* col)
{
    // The search box and the two drop-downs, which keep their values across visits.
    const AppTheme theme = AppTheme::darkTheme();
    auto* filters = new QWidget(this);
    auto* row = new QHBoxLayout(filters);
    row->setContentsMargins(metrics::kPagePadding, 14, metrics::kPagePadding, 10);
    row->setSpacing(10);
    // The placeholder, the text and the search-field choice are all read back from the members
    // state, so a return visit shows the last search as it was left.
    m_search = new AppTextBox(searchPlaceholder(m_state.members().memberSearchField.get()), false,
                              {}, filters);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setToolTip(withShortcut(QStringLiteral("Search"), kFindShortcut));
    m_search->setLeadingIcon(icons::search(theme.fieldBorder));
    // setText does not emit textEdited, so restoring the query here writes nothing back to the
    // state.
    m_search->setText(m_state.members().memberSearchQuery.get());
    m_search->setFixedWidth(320);  // the whole placeholder
    row->addWidget(m_search, 0, Qt::AlignTop);
    // The filters wrap onto a second line in a narrow window rather than
    // widen it; each keeps its label beside it.
    auto* choices = new QWidget(filters);
    // FlowLayout with a spacing of 10 wraps the pairs onto more lines when the row is narrow.
    auto* flow = new FlowLayout(choices, 10);
    flow->setContentsMargins(10, 0, 0, 0);
    // Moves a label and its box into one widget and adds that to the flow, so a wrap never
    // separates a label from its box; the 10-pixel right margin spaces the pairs.
    const auto group = [choices, flow](QLabel* label, QComboBox* box) {
        auto* pair = new QWidget(choices);
        auto* line = new QHBoxLayout(pair);
        line->setContentsMargins(0, 0, 10, 0);
        line->setSpacing(10);
        label->setParent(pair);
        box->setParent(pair);
        line->addWidget(label);
        line->addWidget(box);
        flow->addWidget(pair);
    };
    auto* statusLabel = new QLabel(QStringLiteral("Status:"), filters);
    // "ALL" is the no-filter value: the model compares the status against this exact string, and
    // followState stores "ALL" whenever a box reports empty text.
    m_statusFilter = filterBox({QStringLiteral("ALL"), MemberStatus::Active, MemberStatus::Pending,
                                MemberStatus::Grace, MemberStatus::Lapsed, MemberStatus::Suspended},
                               m_state.members().memberStatusFilter.get(), filters);
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    m_statusFilter->setAccessibleName(QStringLiteral("Status:"));
    statusLabel->setBuddy(m_statusFilter);
    auto* districtLabel = new QLabel(QStringLiteral("District:"), filters);
    // The district choices are listed here, while buildTable sizes the district column from
    // districts().
    m_districtFilter =
        filterBox({QStringLiteral("ALL"), QStringLiteral("Kabarole"), QStringLiteral("Kasese"),
                   QStringLiteral("Bundibugyo"), QStringLiteral("Bunyangabo")},
                  m_state.members().memberDistrictFilter.get(), filters);
    m_districtFilter->setObjectName(QStringLiteral("districtFilter"));
    m_districtFilter->setAccessibleName(QStringLiteral("District:"));
    districtLabel->setBuddy(m_districtFilter);
    group(statusLabel, m_statusFilter);
    group(districtLabel, m_districtFilter);
    // After the specified filters: what the search box looks in.
    auto* fieldLabel = new QLabel(QStringLiteral("Search in:"), filters);
    m_searchField = new AppComboBox(filters);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    // Each entry keeps its enum value as int data, which followState reads back with
    // currentData().
    m_searchField->addItem(QStringLiteral("Name or ID"), int(MemberSearchField::NameOrId));
    m_searchField->addItem(QStringLiteral("Phone"), int(MemberSearchField::Phone));
    m_searchField->addItem(QStringLiteral("National ID"), int(MemberSearchField::NationalId));
    // Selects the entry whose data equals the stored search field.
    m_searchField->setCurrentIndex(
        m_searchField->findData(int(m_state.members().memberSearchField.get())));
    m_searchField->setAccessibleName(QStringLiteral("Search in:"));
    fieldLabel->setBuddy(m_searchField);
    group(fieldLabel, m_searchField);
    // Stretch 1 gives the wrapping filters all the width the fixed-width search box leaves.
    row->addWidget(choices, 1);
    col->addWidget(filters);
}

void MembersScreen::buildTable(QVBoxLayout* col)
{
    // The table, its columns and row buttons, and the empty page.
    m_body = new BodyStack(QStringLiteral("membersError"), this);

    // The model is a child of the screen, so it lives as long as the screen; setSource is called
    // on it later, in followState.
    m_model = new MembersTableModel(this);
    auto* table = new ListTableView(m_body);
    m_table = table;
    m_table->setObjectName(QStringLiteral("membersTable"));
    m_table->setAccessibleName(QStringLiteral("Members"));
    m_table->setModel(m_model);
    {
        // Widest contents each column must show whole: a full identifier, an
        // amount beside its balance, a date with its mark, a pill, the buttons.
        QFont bold = font();
        // 13-pixel text in two weights: the bold one for the identifier and the plain one for
        // everything else.
        bold.setPixelSize(13);
        bold.setWeight(QFont::DemiBold);
        QFont plain = bold;
        plain.setWeight(QFont::Normal);
        const QFontMetrics b(bold), f(plain);
        // Cell padding on both sides, plus 2 pixels.
        constexpr int pad = 2 * metrics::kCellPadding + 2;
        int tierWidth = 0;
        // The tier and district columns take the widest of all their possible values, not of the
        // rows loaded.
        for (const Tier& t : tiers())
            tierWidth = std::max(tierWidth, f.horizontalAdvance(t.shortLabel));
        int districtWidth = 0;
        for (const QString& d : districts())
            districtWidth = std::max(districtWidth, f.horizontalAdvance(d));
        // The width of the Suspended pill sizes the status column.
        const int pill = PillLook::memberStatus().size(MemberStatus::Suspended).width();
        // The first list holds one number per column and the second one width per column, both in
        // the model's Column order. The contribution width is a paid-amount sample, the 8-pixel
        // gap paintCell leaves, and the wider of a balance sample and the text balanceText gives
        // for a default row. The date width adds kWarningWidth. The actions width is the edit
        // button's right edge, 99, plus 12, which makes 111.
        table->setColumnLayout(
            {2, 3, 2, 2, 3, 2, 2, 2},
            {b.horizontalAdvance(QStringLiteral("KAVU-0000-00000")) + pad,
             f.horizontalAdvance(QStringLiteral("Kemigisa Ruth")) + pad, districtWidth + pad,
             tierWidth + pad,
             f.horizontalAdvance(QStringLiteral("UGX 211,500")) + 8 +
                 std::max(f.horizontalAdvance(QStringLiteral("-212k")),
                          f.horizontalAdvance(MembersTableModel::balanceText({}))) +
                 pad,
             f.horizontalAdvance(QStringLiteral("30 Sep 2026")) + kWarningWidth + pad, pill + pad,
             editButtonRect(QRect(0, 0, 0, 0)).right() + 12});
    }
    // The delegate replaces the view's own painting for every column.
    auto* delegate = new MembersDelegate(table, QStringLiteral("memberMenu"));
    // RowIdRole holds the member's id; the routes below are built from it, not from the row
    // position.
    const auto idOf = [](const QModelIndex& i) {
        return i.data(MembersTableModel::RowIdRole).toLongLong();
    };
    // Each entry pairs the actions column with the same rect function paintCell draws with, gives
    // the accessible label, and opens the route for the row's member id.
    delegate->addButton({MembersTableModel::ActionsCol,
                         &viewButtonRect,
                         [](const QModelIndex&) { return QStringLiteral("View"); },
                         {},
                         [this, idOf](const QModelIndex& i) {
                             m_go(QStringLiteral("/members/detail/%1").arg(idOf(i)));
                         }});
    delegate->addButton({MembersTableModel::ActionsCol,
                         &editButtonRect,
                         [](const QModelIndex&) { return QStringLiteral("Edit"); },
                         {},
                         [this, idOf](const QModelIndex& i) {
                             m_go(QStringLiteral("/members/edit/%1").arg(idOf(i)));
                         }});
    m_table->setItemDelegate(delegate);
    // rowOpened carries a row of the filtered model; an index outside 0..rowCount()-1, such as -1,
    // is ignored.
    connect(table, &ListTableView::rowOpened, this, [this](int row) {
        if (row >= 0 && row < m_model->rowCount())
            m_go(QStringLiteral("/members/detail/%1").arg(m_model->memberAt(row).id));
    });
    auto* tableHolder = new QWidget(m_body);
    auto* tableCol = new QVBoxLayout(tableHolder);
    tableCol->setContentsMargins(metrics::kPagePadding, 4, metrics::kPagePadding, 24);
    tableCol->addWidget(m_table);
    // The body's pages are looked up by name: "table" here and "empty" below, both shown from
    // updateBody.
    m_body->addPage(QStringLiteral("table"), tableHolder);

    // The empty page's message is left blank here; updateBody sets it each time it shows the page.
    m_empty = new EmptyState(icons::person(EmptyState::iconColour(), EmptyState::kIconSize),
                             QString(), m_body);
    m_body->addPage(QStringLiteral("empty"), m_empty);
    col->addWidget(m_body, 1);
}

void MembersScreen::followState()
{
    // The filters and the members list drive the table.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state.members().memberSearchQuery.set(text); });
    // An empty current text, as when the box has no selection, is stored as "ALL", so the model
    // never filters on an empty status; the district box below follows the same rule.
    connect(m_statusFilter, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        m_state.members().memberStatusFilter.set(text.isEmpty() ? QStringLiteral("ALL") : text);
    });
    connect(m_districtFilter, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        m_state.members().memberDistrictFilter.set(text.isEmpty() ? QStringLiteral("ALL") : text);
    });
    // Changing the field also swaps the placeholder, so the box always says what it searches.
    connect(m_searchField, &QComboBox::currentIndexChanged, this, [this] {
        const auto field = MemberSearchField(m_searchField->currentData().toInt());
        m_state.members().memberSearchField.set(field);
        m_search->setPlaceholderText(searchPlaceholder(field));
    });
    // The four observables all call applyFilters, so a change to any of them, from these controls
    // or from anywhere else that holds the same state, reaches the model the same way.
    for (ObservableBase* filter :
         {static_cast<ObservableBase*>(&m_state.members().memberSearchQuery),
          static_cast<ObservableBase*>(&m_state.members().memberStatusFilter),
          static_cast<ObservableBase*>(&m_state.members().memberDistrictFilter),
          static_cast<ObservableBase*>(&m_state.members().memberSearchField)})
        connect(filter, &ObservableBase::changed, this, &MembersScreen::applyFilters);
    // The model reads the shared list in place. The time is read once from the app clock here, so
    // the expiring marks keep the time at which the screen was built.
    MemberList& members = m_state.members().membersProvider();
    m_model->setSource(&members, m_state.clock()->now());
    // stateChanged reports loading, error and ready changes; the three model signals below cover
    // rows that appear or vanish without a change of state.
    connect(&members, &RowListBase::stateChanged, this, &MembersScreen::updateBody);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &MembersScreen::updateBody);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MembersScreen::updateBody);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MembersScreen::updateBody);
}

// setFilter returns at once when nothing changed, but updateBody still runs every time.
void MembersScreen::applyFilters()
{
    m_model->setFilter(
        m_state.members().memberSearchQuery.get(), m_state.members().memberStatusFilter.get(),
        m_state.members().memberDistrictFilter.get(), m_state.members().memberSearchField.get());
    updateBody();
}

// Chooses the body from the list's state first and the model's rows second; the subtitle is set on
// every path.
void MembersScreen::updateBody()
{
    const MemberList& members = m_state.members().membersProvider();
    using State = RowListBase::State;
    // While loading, the subtitle says so and the body shows its loading page.
    if (members.state() == State::Loading) {
        m_header->setSubtitle(QStringLiteral("Loading..."));
        m_body->showLoading();
        return;
    }
    // An error replaces the table with the list's error text.
    if (members.state() == State::Error) {
        m_header->setSubtitle(QStringLiteral("Error"));
        m_body->showError(QStringLiteral("Error: ") + members.error());
        return;
    }
    // Counted before the rows arrive, so it is right while they stream in.
    m_header->setSubtitle(QStringLiteral("%1 members registered").arg(members.totalCount()));
    // Any row passing the filters shows the table, even while more rows are still arriving.
    if (m_model->rowCount() > 0) {
        m_body->showPage(QStringLiteral("table"));
        return;
    }
    if (!members.isComplete()) {
        // No row passes yet, but the rest may: no "no match" over a partial list.
        m_body->showLoading();
        return;
    }
    // A total of 0 means no member exists at all; otherwise members exist and the filters hide
    // every one of them.
    m_empty->setMessage(
        members.totalCount() == 0
            ? QStringLiteral(
                  "No members registered yet.\nClick \"Register Member\" to get started.")
            : QStringLiteral("No members match your search."));
    m_body->showPage(QStringLiteral("empty"));
}

QString MembersScreen::subtitle() const
{
    return m_header->subtitle();
}

QString MembersScreen::bodyState() const
{
    // The name of the page the body shows, as listed in the header.
    return m_body->state();
}

QString MembersScreen::emptyMessage() const
{
    return m_empty->message();
}

}  // namespace kavu
