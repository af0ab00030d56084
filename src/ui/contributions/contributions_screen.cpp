/*
 * Builds the contributions page. It has a header with a Record Payment button, three figure cards
 * over a stack that switches between the payments table and an empty state, and a local delegate
 * that paints the table with a print button per row. The screen follows the shared
 * ContributionList through its signals. Changes to the list's shape go to updateBody, which
 * chooses loading, error, empty or table, and row edits go to updateFigures, which recomputes the
 * cards only once the list is complete. A database watch on members and contributions feeds
 * renewal activations into the model and the figures. Receipts print from a row or from the notice
 * raised after a payment, and print failures are reported through notify.
 */
#include "ui/contributions/contributions_screen.h"
#include "ui/shell/shortcuts.h"

#include "core/app_state.h"
#include "core/contributions/contribution_list.h"
#include "core/contributions/contributions_state.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/empty_state.h"
#include "ui/components/info_bar.h"
#include "ui/components/list_row_delegate.h"
#include "ui/components/list_table_view.h"
#include "ui/components/stat_card.h"
#include "ui/contributions/payment_dialog.h"
#include "ui/contributions/payments_table_model.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {

const QColor kGreen(0x4CAF50);
const QColor kBlue(0x42A5F5);
// This is a 28 by 28 square at the cell's left padding, centred vertically. A cell with top 100
// and height 48 has centre y 123, so the button spans 109 to 136. Both painting and the delegate's
// button use this rect, so clicks land where the icon is drawn.
QRect printButtonRect(const QRect& cell)
{
    return QRect(cell.left() + metrics::kCellPadding, cell.center().y() - 14, 28, 28);
}

// The receipt of a listed payment: the list row carries what the receipt prints.
Contribution paymentOf(const ContributionListRow& row)
{
    // Only the fields the list row carries are copied; every other Contribution field keeps its
    // default.
    Contribution c;
    c.id = row.id;
    c.memberId = row.memberRowId;
    c.amount = row.amount;
    c.balanceAfter = row.balanceAfter;
    c.activatedCover = row.activatedCover;
    // The row stores times as seconds since the epoch, and they are turned back into date-times
    // here.
    c.paidAt = QDateTime::fromSecsSinceEpoch(row.paidAtSecs);
    c.receiptNumber = row.receiptNumber;
    c.periodCovered = row.periodCovered;
    c.coverFrom = QDateTime::fromSecsSinceEpoch(row.coverFromSecs);
    c.coverTo = QDateTime::fromSecsSinceEpoch(row.coverToSecs);
    c.paymentMethod = row.paymentMethod;
    c.recordedBy = row.recordedBy;
    return c;
}

// Draws the payments table's cells: green receipt and amount, the running
// total over the annual amount, the cover tag and the print button.
class PaymentsDelegate : public ListRowDelegate {
public:
    using ListRowDelegate::ListRowDelegate;

protected:
    // Chooses the drawing style by column; any column not listed falls to the plain light-text
    // default.
    void paintCell(const Cell& c) const override
    {
        const AppTheme theme = AppTheme::darkTheme();
        QPainter* p = c.p;
        const QRect& r = c.inner;
        switch (c.index.column()) {
        case PaymentsTableModel::ReceiptCol:
        case PaymentsTableModel::PaidCol:
            drawText(p, r, c.text, kGreen, bold(c.font));
            break;
        case PaymentsTableModel::RunningTotalCol:
            // This is a two-line cell: the running total in a 20 px band starting 8 px down, then
            // the annual amount from the model's AnnualTextRole in 11 px muted type below it.
            drawText(p, QRect(r.left(), r.top() + 8, r.width(), 20), c.text, theme.lightText,
                     c.font);
            drawText(p, QRect(r.left(), r.top() + 28, r.width(), 18),
                     c.index.data(PaymentsTableModel::AnnualTextRole).toString(), theme.mutedText,
                     sized(c.font, 11));
            break;
        case PaymentsTableModel::CoverCol:
            // An activated cover gets a green tag with a check mark; any other cover value is
            // plain muted text.
            if (c.index.data(PaymentsTableModel::ActivatedRole).toBool())
                drawTag(p, r, QStringLiteral("\u2713 ") + c.text, kGreen,
                        sized(c.font, 11, QFont::Bold));
            else
                drawText(p, r, c.text, theme.mutedText, c.font);
            break;
        case PaymentsTableModel::PrintCol: {
            // Until the payment's member is loaded the icon is dim translucent white; the same
            // role enables the print button.
            const bool ready = c.index.data(PaymentsTableModel::MemberReadyRole).toBool();
            icons::printer(ready ? theme.lightText : QColor(255, 255, 255, 60), 18)
                .paint(p, printButtonRect(c.option.rect).adjusted(5, 5, -5, -5));
            break;
        }
        default:
            drawText(p, r, c.text, theme.lightText, c.font);
        }
    }
};

}  // namespace

ContributionsScreen::ContributionsScreen(AppState& state, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* record =
        AppPageHeader::addButton(QStringLiteral("Record Payment"), QStringLiteral("recordPayment"));
    // The tooltip names the payment shortcut next to the button text.
    record->setToolTip(withShortcut(record->text(), kPaymentShortcut));
    connect(record, &QPushButton::clicked, this, [this] { openPaymentDialog(); });
    // The subtitle says "Loading..." until updateBody replaces it.
    m_header = new AppPageHeader(QStringLiteral("Contributions"), QStringLiteral("Loading..."),
                                 {record}, this);
    col->addWidget(m_header);

    m_body = new BodyStack(QStringLiteral("contributionsError"), this);

    // The figures over the table or the empty state.
    auto* content = new QWidget(m_body);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    contentCol->setSpacing(16);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    // The card order matters, because updateFigures writes by index: 0 is the year-to-date total,
    // 1 the month's count and 2 the activations.
    m_figures = {
        new StatCard({.label = QStringLiteral("Total Collected (YTD)"),
                      .value = formatUGX(0),
                      .icon = icons::glyph(U'\u00A4', kGreen, 20),
                      .accent = kGreen},
                     content),
        new StatCard({.label = QStringLiteral("Payments This Month"),
                      .value = QStringLiteral("0"),
                      .icon = icons::glyph(U'\u25A6', kBlue, 20),
                      .accent = kBlue},
                     content),
        new StatCard({.label = QStringLiteral("Cover Activations"),
                      .value = QStringLiteral("0"),
                      .subtitle = QStringLiteral("Full payments completed"),
                      .icon = icons::glyph(U'\u2714', kGreen, 20),
                      .accent = kGreen},
                     content),
    };
    // Equal stretch gives the three cards equal widths.
    for (StatCard* card : m_figures)
        figures->addWidget(card, 1);
    contentCol->addLayout(figures);

    auto* lists = new QStackedWidget(content);
    m_model = new PaymentsTableModel(m_state.databaseProvider(), this);
    auto* table = new ListTableView(lists);
    m_table = table;
    m_table->setObjectName(QStringLiteral("paymentsTable"));
    m_table->setAccessibleName(QStringLiteral("Payments"));
    m_table->setModel(m_model);
    {
        QFont f = font();
        f.setPixelSize(13);
        QFont bold = f;
        bold.setWeight(QFont::DemiBold);
        const QFontMetrics plain(f), strong(bold);
        constexpr int pad = 2 * metrics::kCellPadding + 2;
        // Each list has eight entries, one per column. Each width is a sample of the widest
        // expected text measured in the 13 px font, bold where the delegate draws bold, plus twice
        // the cell padding and 2 px. The cover column adds 14 for the tag, and the print column
        // reserves the 28 px button.
        table->setColumnLayout(
            {2, 2, 2, 2, 1, 2, 2, 1},
            {strong.horizontalAdvance(QStringLiteral("RCP-0000-000000")) + pad,
             plain.horizontalAdvance(QStringLiteral("KAVU-0000-00000")) + pad,
             strong.horizontalAdvance(QStringLiteral("UGX 99,999,999")) + pad,
             plain.horizontalAdvance(QStringLiteral("UGX 99,999,999")) + pad,
             plain.horizontalAdvance(QStringLiteral("MOBILE MONEY")) + pad,
             plain.horizontalAdvance(QStringLiteral("30 Sep 2026")) + pad,
             strong.horizontalAdvance(QStringLiteral("\u2713 ACTIVATED")) + 14 + pad, 28 + pad});
    }
    auto* delegate = new PaymentsDelegate(table, QStringLiteral("paymentMenu"));
    // As the button: not before the payment's member is read.
    delegate->addButton(
        {PaymentsTableModel::PrintCol, &printButtonRect,
         [](const QModelIndex&) { return QStringLiteral("Print receipt"); },
         [](const QModelIndex& i) { return i.data(PaymentsTableModel::MemberReadyRole).toBool(); },
         [this](const QModelIndex& i) { printReceiptOfRow(i.row()); }});
    m_table->setItemDelegate(delegate);
    // Opening a row also prints its receipt, and printReceiptOfRow checks the row index and the
    // member first.
    connect(table, &ListTableView::rowOpened, this, &ContributionsScreen::printReceiptOfRow);
    lists->addWidget(m_table);
    // The two stack pages are kept so that updateBody can switch between them; it reaches the
    // stack through m_tablePage's parent.
    m_tablePage = m_table;

    auto* empty =
        new EmptyState(icons::glyph(U'\u00A4', EmptyState::iconColour(), EmptyState::kIconSize),
                       QStringLiteral("No contributions recorded yet."), lists);
    lists->addWidget(empty);
    m_emptyPage = empty;
    contentCol->addWidget(lists, 1);
    // The figures and the stack share the single "table" page, so the cards stay visible above the
    // empty state.
    m_body->addPage(QStringLiteral("table"), content);
    col->addWidget(m_body, 1);

    ContributionList& payments = m_state.contributions().contributionsProvider();
    m_model->setSource(&payments);
    // Changes to state, resets, inserts and removals can change emptiness or the count, so they
    // rebuild the body; a changed row only changes the figures.
    connect(&payments, &RowListBase::stateChanged, this, &ContributionsScreen::updateBody);
    connect(&payments, &RowListBase::wasReset, this, &ContributionsScreen::updateBody);
    connect(&payments, &RowListBase::rowsInserted, this, &ContributionsScreen::updateBody);
    connect(&payments, &RowListBase::rowRemoved, this, &ContributionsScreen::updateBody);
    connect(&payments, &RowListBase::rowChanged, this, &ContributionsScreen::updateFigures);
    // A renewal changes only the member, so the payments it activated are
    // read again whenever members or payments change.
    m_renewalActivations = m_state.databaseProvider().watch<std::vector<qint64>>(
        {QStringLiteral("members"), QStringLiteral("contributions")},
        [](AppDatabase& db) { return renewalActivations(db); },
        [this](const std::vector<qint64>& ids) {
            // The ids are moved into a set for the model, and the figures are recomputed because
            // activations count toward them.
            m_model->setRenewalActivations(QSet<qint64>(ids.begin(), ids.end()));
            updateFigures();
        });
    // Shows the list's current state at once, without waiting for its first signal.
    updateBody();
}

ContributionsScreen::~ContributionsScreen() = default;

QString ContributionsScreen::subtitle() const
{
    return m_header->subtitle();
}

QString ContributionsScreen::bodyState() const
{
    // The figures stay over the empty state, so both share one page.
    const QString state = m_body->state();
    // The result is "empty" only when the table page is shown, the empty page is the visible one
    // and the model has no rows; otherwise it is the body's own state.
    return state == QStringLiteral("table") && m_emptyPage->isVisibleTo(m_body->currentWidget()) &&
                   m_model->rowCount() == 0
               ? QStringLiteral("empty")
               : state;
}

void ContributionsScreen::updateBody()
{
    const ContributionList& payments = m_state.contributions().contributionsProvider();
    using State = RowListBase::State;
    // Loading and error are checked before any counts, because counts from a list in either state
    // are not shown.
    if (payments.state() == State::Loading) {
        m_header->setSubtitle(QStringLiteral("Loading..."));
        m_body->showLoading();
        return;
    }
    if (payments.state() == State::Error) {
        m_header->setSubtitle(QString());
        m_body->showError(QStringLiteral("Error: ") + payments.error());
        return;
    }
    // The subtitle uses totalCount, while the choice between empty and table below uses size.
    m_header->setSubtitle(QStringLiteral("%1 payments recorded").arg(payments.totalCount()));
    auto* lists = static_cast<QStackedWidget*>(m_tablePage->parentWidget());
    if (payments.size() == 0 && !payments.isComplete()) {
        m_body->showLoading();  // no "no contributions" over a list still being read
        return;
    }
    // A complete list with no rows shows the empty state, and any rows show the table.
    lists->setCurrentWidget(payments.size() == 0 ? m_emptyPage : m_tablePage);
    m_body->showPage(QStringLiteral("table"));
    updateFigures();
}

void ContributionsScreen::updateFigures()
{
    const ContributionList& payments = m_state.contributions().contributionsProvider();
    if (!payments.isComplete())
        return;  // figures of a partial list would jump about
    // "This month" and "year to date" are measured from the app's clock, and renewal activations
    // come from the model's last watched set.
    const ContributionFigures f =
        contributionFigures(payments.rows(), m_state.clock()->now(), m_model->renewalActivations());
    m_figures[0]->setValue(formatUGX(f.totalCollectedYtd));
    m_figures[1]->setValue(QString::number(f.paymentsThisMonth));
    m_figures[2]->setValue(QString::number(f.coverActivations));
}

PaymentDialog* ContributionsScreen::openPaymentDialog()
{
    // The dialog is a child of this screen and deletes itself on close. open() returns at once, so
    // the caller gets the dialog while it is showing.
    auto* dialog = new PaymentDialog(
        m_state,
        [this](const InstalmentResult& result, const Member& member) {
            // Without a notify callback, no notice is raised after a payment.
            if (m_notify)
                m_notify(paymentNotice(result, member, this, m_runDialog, m_notify));
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

Notice ContributionsScreen::paymentNotice(const InstalmentResult& result, const Member& member,
                                          QPointer<QWidget> parent, const DialogRunner& run,
                                          const Notify& notify)
{
    // The receipt inputs are built now, so the notice's action holds its own copy and does not
    // read the result or member later.
    const ReceiptInputs receipt = receiptInputsFor(result.contribution, member);
    Notice notice;
    // An activation gets a success notice with the receipt number; any other payment gets an
    // information notice that shows the balance still owed.
    if (result.coverActivated) {
        notice.title = QStringLiteral("\U0001F389 Cover ACTIVATED \u2014 ") + result.receiptNumber;
        notice.message = member.fullName + QStringLiteral(" is now fully covered.");
        notice.severity = InfoBar::Severity::Success;
    } else {
        notice.title = QStringLiteral("Payment recorded \u2014 ") + result.receiptNumber;
        notice.message = member.fullName + QStringLiteral(" \u2014 Balance remaining: ") +
                         formatUGX(result.balanceRemaining);
        notice.severity = InfoBar::Severity::Information;
    }
    // The notice stays up for 15000 ms so there is time to press Print Receipt.
    notice.ms = 15000;
    notice.actionLabel = QStringLiteral("Print Receipt");
    // The bar outlives the screen when the officer moves on: the action holds
    // what it needs, not the screen.
    notice.action = [parent, receipt, run, notify] {
        printReceiptWith(parent, receipt, run, notify);
    };
    return notice;
}

void ContributionsScreen::printReceiptOfRow(int row)
{
    // Out-of-range rows are ignored; a signal may name a row the model no longer has.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const ContributionListRow& payment = m_model->paymentAt(row);
    // This is null until the payment's member has been read, and then nothing prints.
    const Member* member = m_model->memberOf(payment);
    if (!member)
        return;  // the button is disabled until the member is read
    printReceipt(receiptInputsFor(paymentOf(payment), *member));
}

void ContributionsScreen::printReceipt(const ReceiptInputs& inputs)
{
    printReceiptWith(this, inputs, m_runDialog, m_notify);
}

void ContributionsScreen::printReceiptWith(QWidget* parent, const ReceiptInputs& inputs,
                                           const DialogRunner& run, const Notify& notify)
{
    // Any exception from printing becomes a 10-second error notice; with no notify callback it is
    // swallowed.
    try {
        printContributionReceipt(parent, inputs, run);
    } catch (...) {
        if (notify) {
            notify(Notice{QStringLiteral("Printing failed"), errorText(std::current_exception()),
                          10000, InfoBar::Severity::Error});
        }
    }
}

}  // namespace kavu
