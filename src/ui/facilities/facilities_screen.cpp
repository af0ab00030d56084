/*
 * Builds the facility register page: a header with an "Add Facility" button over a body stack
 * whose table page shows the shared facility list through FacilitiesTableModel, drawn by a private
 * delegate. The list's state and row signals drive updateBody, which chooses the loading view, the
 * error view, the table, or the table header over an empty message. The current role drives
 * updateRole, which shows or hides the add button and the actions column and recomputes the column
 * widths. The row buttons, opening a row and the row menu either open FacilityDialog or toggle a
 * facility's status. A toggle runs as a detached coroutine that then posts a notice with an undo
 * action.
 */
#include "ui/facilities/facilities_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/detach.h"
#include "core/facilities/facilities_state.h"
#include "core/facilities/facility_list.h"
#include "core/facilities/facility_notifier.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/info_bar.h"
#include "ui/components/list_row_delegate.h"
#include "ui/components/list_table_view.h"
#include "ui/components/status_badge.h"
#include "ui/facilities/facilities_table_model.h"
#include "ui/facilities/facility_dialog.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

const QColor kGreen(0x4CAF50);
const QColor kBlue(0x42A5F5);
const QColor kRed(0xEF5350);
// Side of each square row button. The rect helpers, the delegate's painting and the actions column
// minimum in updateRole all use it.
constexpr int kButtonSize = 28;

// The edit button's square sits kCellPadding in from the cell's left edge and is centred
// vertically. For a cell whose centre is at y=40, it spans y=26 to 54.
QRect editRectIn(const QRect& cell)
{
    return QRect(cell.left() + metrics::kCellPadding, cell.center().y() - kButtonSize / 2,
                 kButtonSize, kButtonSize);
}

// The toggle square is 32 px to the right of the edit square: its 28 px width plus a 4 px gap.
// Painting and the delegate's hit testing both go through these two functions.
QRect toggleRectIn(const QRect& cell)
{
    return editRectIn(cell).translated(kButtonSize + 4, 0);
}

// Draws the register's cells: the grey code, the blue type tag, the status
// pill and the two row buttons; every text is clipped to its cell and elided.
class FacilitiesDelegate : public ListRowDelegate {
public:
    using ListRowDelegate::ListRowDelegate;

protected:
    // Picks the look by column: the code in muted text, the type as a blue 11 px demibold tag, the
    // status as a pill coloured from its own text, glyphs in the actions column, and light text
    // for the rest.
    void paintCell(const Cell& c) const override
    {
        const AppTheme theme = AppTheme::darkTheme();
        QPainter* p = c.p;
        switch (c.index.column()) {
        case FacilitiesTableModel::CodeCol:
            drawText(p, c.inner, c.text, theme.mutedText, c.font);
            break;
        case FacilitiesTableModel::TypeCol:
            drawTag(p, c.inner, c.text, kBlue, sized(c.font, 11, QFont::DemiBold));
            break;
        case FacilitiesTableModel::StatusCol:
            paintStatusPill(*p, c.inner, c.text, statusBadgeColour(c.text), PillLook());
            break;
        // Each glyph is inset 5 px on every side, so it fills an 18 px square inside the 28 px
        // button.
        case FacilitiesTableModel::ActionsCol: {
            // ActiveRole chooses the toggle glyph: the red one for an active facility and the
            // green one for an inactive facility, matching the button's "Deactivate" or
            // "Reactivate" label.
            const bool active = c.index.data(FacilitiesTableModel::ActiveRole).toBool();
            icons::glyph(U'\u270E', kGreen, 18)
                .paint(p, editRectIn(c.option.rect).adjusted(5, 5, -5, -5));
            (active ? icons::glyph(U'\u2298', kRed, 18) : icons::glyph(U'\u2714', kGreen, 18))
                .paint(p, toggleRectIn(c.option.rect).adjusted(5, 5, -5, -5));
            break;
        }
        default:
            drawText(p, c.inner, c.text, theme.lightText, c.font);
        }
    }
};

}  // namespace

FacilitiesScreen::FacilitiesScreen(AppState& state, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_notify(std::move(notify))
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The button is created before the header so it can be passed to it. updateRole hides it for
    // anyone but an administrator.
    m_add = AppPageHeader::addButton(QStringLiteral("Add Facility"), QStringLiteral("addFacility"));
    connect(m_add, &QPushButton::clicked, this, [this] { openFacilityDialog(); });
    m_header = new AppPageHeader(QStringLiteral("Empaneled Facilities"),
                                 QStringLiteral("Health providers approved under the scheme"),
                                 {m_add}, this);
    col->addWidget(m_header);

    m_body = new BodyStack(QStringLiteral("facilitiesError"), this);

    // The table; with no facilities, its header over "No facilities added yet.".
    auto* content = new QWidget(m_body);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    contentCol->setSpacing(0);
    m_model = new FacilitiesTableModel(this);
    m_table = new ListTableView(content);
    m_table->setObjectName(QStringLiteral("facilitiesTable"));
    m_table->setAccessibleName(QStringLiteral("Facilities"));
    m_table->setModel(m_model);
    // Each addButton entry gives the column, the function that places the button in a cell, the
    // per-row label, and the action to run on a click.
    auto* delegate = new FacilitiesDelegate(m_table, QStringLiteral("facilityMenu"));
    delegate->addButton({FacilitiesTableModel::ActionsCol,
                         &editRectIn,
                         [](const QModelIndex&) { return QStringLiteral("Edit"); },
                         {},
                         [this](const QModelIndex& i) { openFacilityDialog(i.row()); }});
    delegate->addButton({FacilitiesTableModel::ActionsCol,
                         &toggleRectIn,
                         [](const QModelIndex& i) {
                             return i.data(FacilitiesTableModel::ActiveRole).toBool()
                                        ? QStringLiteral("Deactivate")
                                        : QStringLiteral("Reactivate");
                         },
                         {},
                         [this](const QModelIndex& i) { toggleRow(i.row()); }});
    m_table->setItemDelegate(delegate);
    // Opening a row edits it only while the actions column is shown, so only administrators reach
    // the dialog this way.
    connect(m_table, &ListTableView::rowOpened, this, [this](int row) {
        if (m_model->showsActions())
            openFacilityDialog(row);
    });
    contentCol->addWidget(m_table, 1);
    // The empty message shares the table's page. updateBody shows it, and shrinks the table to its
    // header, when the list has no rows.
    m_empty = new QLabel(QStringLiteral("No facilities added yet."), content);
    m_empty->setObjectName(QStringLiteral("emptyMessage"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px; padding: 32px;").arg(theme.mutedText.name()));
    contentCol->addWidget(m_empty);
    contentCol->addStretch(0);
    m_body->addPage(QStringLiteral("table"), content);
    col->addWidget(m_body, 1);

    // The model follows the list by itself. The screen listens only for changes that can alter
    // which body view applies; rowChanged is left to the model.
    FacilityList& facilities = m_state.facilities().facilitiesProvider();
    m_model->setSource(&facilities);
    connect(&facilities, &RowListBase::stateChanged, this, &FacilitiesScreen::updateBody);
    connect(&facilities, &RowListBase::wasReset, this, &FacilitiesScreen::updateBody);
    connect(&facilities, &RowListBase::rowsInserted, this, &FacilitiesScreen::updateBody);
    connect(&facilities, &RowListBase::rowRemoved, this, &FacilitiesScreen::updateBody);
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &FacilitiesScreen::updateRole);
    // Both run once here, so the first paint already matches the current role and list state.
    updateRole();
    updateBody();
}

void FacilitiesScreen::updateRole()
{
    const bool admin = m_state.currentUserRoleProvider.get() == UserRole::Admin;
    m_add->setVisible(admin);
    m_model->setShowActions(admin);
    QFont f = font();
    f.setPixelSize(13);
    const QFontMetrics plain(f);
    // Every sample-text minimum adds cell padding on both sides plus 2 px. The type column adds 14
    // px more for its tag, and the status column uses the pill's own size for "SUSPENDED".
    constexpr int pad = 2 * metrics::kCellPadding + 2;
    // Weights and minimums follow the model's columns, Code through Status: the name takes four
    // shares of the spare width, the code one, and the rest two each.
    QList<int> weights = {1, 4, 2, 2, 2, 2};
    QList<int> minimums = {plain.horizontalAdvance(QStringLiteral("FAC-0000")) + pad,
                           plain.horizontalAdvance(QStringLiteral("Kabarole Hospital")) + pad,
                           plain.horizontalAdvance(QStringLiteral("Bundibugyo")) + pad,
                           plain.horizontalAdvance(QStringLiteral("HEALTH_CENTRE")) + 14 + pad,
                           plain.horizontalAdvance(QStringLiteral("0772 123 456")) + pad,
                           PillLook().size(QStringLiteral("SUSPENDED")).width() + pad};
    // The actions column needs two buttons and their gap: 2 × 28 + 4 = 60 px, plus pad.
    if (admin) {
        weights << 1;
        minimums << 2 * kButtonSize + 4 + pad;
    }
    m_table->setColumnLayout(weights, minimums);
}

QString FacilitiesScreen::bodyState() const
{
    // The empty register keeps the table's header over its message, on one page.
    const QString state = m_body->state();
    // The empty message lives on the "table" page, so its visibility there is what separates
    // "empty" from "table".
    return state == QStringLiteral("table") && m_empty->isVisibleTo(m_body->currentWidget())
               ? QStringLiteral("empty")
               : state;
}

QString FacilitiesScreen::errorText() const
{
    return m_body->errorText();
}

void FacilitiesScreen::updateBody()
{
    const FacilityList& facilities = m_state.facilities().facilitiesProvider();
    using State = RowListBase::State;
    // An error is checked first, so it replaces any rows already shown; its text is prefixed with
    // "Error: ".
    if (facilities.state() == State::Error) {
        m_body->showError(QStringLiteral("Error: ") + facilities.error());
        return;
    }
    // No "no facilities" over a list still being read.
    if (facilities.state() == State::Loading ||
        (facilities.size() == 0 && !facilities.isComplete())) {
        m_body->showLoading();
        return;
    }
    const bool empty = facilities.size() == 0;
    m_empty->setVisible(empty);
    // With no rows the table keeps only its header, with the message under it.
    if (empty) {
        // The fixed height is the header's height plus the frame at top and bottom, so no blank
        // rows area sits above the message. The else branch lifts both limits that setFixedHeight
        // set.
        m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() +
                                2 * m_table->frameWidth());
    } else {
        m_table->setMinimumHeight(0);
        m_table->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    m_body->showPage(QStringLiteral("table"));
}

// Gives an empty rect while the actions column is hidden or the row is out of range. Otherwise it
// gives the same square the delegate paints, computed from the row's actions cell.
QRect FacilitiesScreen::editButtonRect(int row) const
{
    if (!m_model->showsActions() || row < 0 || row >= m_model->rowCount())
        return {};
    return editRectIn(m_table->visualRect(m_model->index(row, FacilitiesTableModel::ActionsCol)));
}

QRect FacilitiesScreen::toggleButtonRect(int row) const
{
    if (!m_model->showsActions() || row < 0 || row >= m_model->rowCount())
        return {};
    return toggleRectIn(m_table->visualRect(m_model->index(row, FacilitiesTableModel::ActionsCol)));
}

// Any row outside 0..rowCount()-1, including the default -1, opens the dialog for a new facility.
// The row's facility is copied, so the dialog edits what was shown when it opened.
FacilityDialog* FacilitiesScreen::openFacilityDialog(int row)
{
    std::optional<Facility> facility;
    if (row >= 0 && row < m_model->rowCount())
        facility = m_model->facilityAt(row);
    auto* dialog = new FacilityDialog(m_state, facility, this);
    // The dialog deletes itself once closed. open() shows it window-modal and returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QMenu* FacilitiesScreen::rowMenu(int row)
{
    return m_table->rowMenu(row);
}

void FacilitiesScreen::toggleRow(int row)
{
    // The facility passed is the one the row shows, so the toggle goes to the opposite of what the
    // user saw.
    if (row < 0 || row >= m_model->rowCount())
        return;
    toggleAndOfferUndo(m_state.facilities().facilityNotifier(), m_model->facilityAt(row), m_notify);
}

void FacilitiesScreen::toggleAndOfferUndo(FacilityNotifier& notifier, Facility displayed,
                                          Notify notify)
{
    // It acts at once, without asking; the bar after it offers the way back.
    auto task = [](FacilityNotifier& notifier, Facility displayed, Notify notify) -> QCoro::Task<> {
        // The coroutine lambda has no captures. Its parameters are copied into the coroutine
        // frame, so they outlive the closure object, which ends with this statement.
        std::optional<Facility> now;
        try {
            auto toggling = notifier.toggleFacilityStatus(displayed);
            now = co_await toggling;
        } catch (...) {
            // A failed toggle shows nothing: the row keeps the state the register holds.
            co_return;
        }
        // Without a notify callback, the toggle still happens, but no bar or undo is offered.
        if (!notify)
            co_return;
        // The wording follows the state the notifier returned, not the one displayed. The bar
        // stays for 10000 ms.
        Notice notice{now->isActive ? QStringLiteral("Facility reactivated")
                                    : QStringLiteral("Facility deactivated"),
                      now->name, 10000, InfoBar::Severity::Success};
        notice.actionLabel = QStringLiteral("Undo");
        // The bar may outlive the screen: the action holds what it needs.
        notice.action = [&notifier, undone = *now, notify] {
            toggleAndOfferUndo(notifier, undone, notify);
        };
        notify(notice);
    }(notifier, std::move(displayed), std::move(notify));
    detach(std::move(task), "Changing a facility's status");
}

}  // namespace kavu
