/*
 * Shows the bereavement claims of the shared claim list in a table under three figure cards, and
 * starts new claims and one-click approvals. The constructor builds the header, the figures and a
 * stacked table/empty pair inside one BodyStack page. It then ties the model's admin flag to the
 * current role and every change signal of the claim list to updateBody. updateBody chooses
 * loading, error, empty or table, and refreshes the figures only once the list is complete.
 * Approving runs as a detached coroutine against the claims notifier: success shows up through the
 * list itself, and only a failure is reported through the notify callback.
 */
#include "ui/bereavement/bereavement_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/claims/claim_list.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "ui/bereavement/bereavement_claim_dialog.h"
#include "ui/claims/claims_delegate.h"
#include "ui/claims/claims_table_model.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/empty_state.h"
#include "ui/components/list_table_view.h"
#include "ui/components/stat_card.h"
#include "ui/components/status_badge.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

namespace {
const QColor kRed(0xEF5350);
const QColor kAmber(0xFFB74D);
const QColor kBlue(0x42A5F5);
}  // namespace

// The notify callback is moved in and may be empty, so each use checks it first.
BereavementScreen::BereavementScreen(AppState& state, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The add button is built before the header so that it can be handed to it, and it is placed
    // ahead of the table in the tab order at the end.
    auto* add = AppPageHeader::addButton(QStringLiteral("New Bereavement Claim"),
                                         QStringLiteral("newBereavementClaim"));
    connect(add, &QPushButton::clicked, this, [this] { openClaimDialog(); });
    m_header = new AppPageHeader(QStringLiteral("Bereavement Claims"),
                                 QStringLiteral("UGX 500,000 payout to nominated beneficiary"),
                                 {add}, this);
    col->addWidget(m_header);

    m_body = new BodyStack(QStringLiteral("bereavementError"), this);

    auto* content = new QWidget(m_body);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(metrics::kPagePadding, 16, metrics::kPagePadding, 24);
    contentCol->setSpacing(16);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    // The order of the cards is fixed: updateFigures writes the total, the paid amount and the
    // pending count to indexes 0, 1 and 2.
    m_figures = {
        new StatCard({.label = QStringLiteral("Total Bereavement Claims"),
                      .value = QStringLiteral("0"),
                      .icon = icons::glyph(U'\u2740', kRed, 20),
                      .accent = kRed},
                     content),
        new StatCard({.label = QStringLiteral("Approved Payouts"),
                      .value = formatUGX(0),
                      .icon = icons::glyph(U'\u00A4', kAmber, 20),
                      .accent = kAmber},
                     content),
        new StatCard({.label = QStringLiteral("Pending Review"),
                      .value = QStringLiteral("0"),
                      .icon = icons::glyph(U'\u25F7', kBlue, 20),
                      .accent = kBlue},
                     content),
    };
    for (StatCard* card : m_figures)
        figures->addWidget(card, 1);
    contentCol->addLayout(figures);

    // The table and the empty state share one QStackedWidget inside the content page, so the
    // figures stay visible above whichever of the two is shown.
    m_lists = new QStackedWidget(content);
    m_model = new ClaimsTableModel(ClaimsTableModel::Kind::Bereavement, m_state.databaseProvider(),
                                   m_state.clock(), this);
    auto* table = new ListTableView(m_lists);
    m_table = table;
    m_table->setObjectName(QStringLiteral("bereavementTable"));
    m_table->setAccessibleName(QStringLiteral("Bereavement claims"));
    m_table->setModel(m_model);
    auto* delegate = new ClaimsDelegate(table, QStringLiteral("bereavementMenu"));
    // The approve button sits in the action column and is enabled only where the row's
    // DecisionRole reads true. A click goes through approveRow, which checks the same role again.
    delegate->addButton(
        {ClaimsTableModel::BActionCol, &bereavementApproveButtonRect,
         [](const QModelIndex&) { return QStringLiteral("Approve"); },
         [](const QModelIndex& i) { return i.data(ClaimsTableModel::DecisionRole).toBool(); },
         [this](const QModelIndex& i) { approveRow(i.row()); }});
    m_table->setItemDelegate(delegate);
    m_lists->addWidget(m_table);

    m_emptyPage =
        new EmptyState(icons::glyph(U'\u2740', EmptyState::iconColour(), EmptyState::kIconSize),
                       QStringLiteral("No bereavement claims yet."), m_lists);
    m_lists->addWidget(m_emptyPage);
    contentCol->addWidget(m_lists, 1);
    m_body->addPage(QStringLiteral("table"), content);
    col->addWidget(m_body, 1);

    // The admin flag is set before layoutColumns runs, because the action column exists only for
    // an administrator. This runs once now and again on each role change.
    const auto readRole = [this] {
        m_model->setAdmin(m_state.currentUserRoleProvider.get() == UserRole::Admin);
        layoutColumns();
    };
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this, readRole);
    readRole();
    ClaimList& list = m_state.claims().claimsProvider();
    // The model reads its rows from the shared claim list, and every kind of list change re-runs
    // updateBody so that the page, the empty state and the figures follow it.
    m_model->setSource(&list);
    connect(&list, &RowListBase::stateChanged, this, &BereavementScreen::updateBody);
    connect(&list, &RowListBase::wasReset, this, &BereavementScreen::updateBody);
    connect(&list, &RowListBase::rowsInserted, this, &BereavementScreen::updateBody);
    connect(&list, &RowListBase::rowRemoved, this, &BereavementScreen::updateBody);
    connect(&list, &RowListBase::rowChanged, this, &BereavementScreen::updateBody);
    // Runs once here so the page matches the list's state at construction, before any signal
    // arrives.
    updateBody();
    QWidget::setTabOrder(add, m_table);
}

void BereavementScreen::layoutColumns()
{
    // Minimum widths are measured at 13 pixels, with the bold variant for the reference column.
    // Each sample text is a widest-case value for its column, plus twice the cell padding and 2
    // pixels.
    QFont plain = font();
    plain.setPixelSize(13);
    QFont bold = plain;
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics f(plain), b(bold);
    constexpr int pad = 2 * metrics::kCellPadding + 2;
    // There are always six columns, and spare width is shared by weight. The weights add up to 13,
    // so the third column gets 3/13 of the spare width.
    QList<int> weights = {2, 2, 3, 2, 2, 2};
    QList<int> minimums = {b.horizontalAdvance(QStringLiteral("BRV-0000-000000")) + pad,
                           f.horizontalAdvance(QStringLiteral("KAVU-0000-00000")) + pad,
                           120,
                           f.horizontalAdvance(QStringLiteral("30 Sep 2026")) + pad,
                           f.horizontalAdvance(QStringLiteral("Not cleared")) + 20 + pad,
                           PillLook().size(QStringLiteral("APPROVED")).width() + pad};
    // An administrator gets a seventh column for the approve button, with weight 2. Its minimum is
    // the right edge of the button laid out in an empty QRect, plus 12 pixels. The total weight
    // then becomes 15, so the third column's share drops to 3/15.
    if (m_model->isAdmin()) {
        weights << 2;
        minimums << bereavementApproveButtonRect(QRect()).right() + 12;
    }
    static_cast<ListTableView*>(m_table)->setColumnLayout(weights, minimums);
}

QString BereavementScreen::bodyState() const
{
    // The figures stay over the empty state, so both share one page.
    const QString state = m_body->state();
    // The BodyStack only knows its page name, so "empty" is worked out from which widget of the
    // inner stack is current.
    return state == QStringLiteral("table") && m_lists->currentWidget() == m_emptyPage
               ? QStringLiteral("empty")
               : state;
}

QString BereavementScreen::errorMessage() const
{
    return m_body->errorText();
}

void BereavementScreen::updateBody()
{
    const ClaimList& list = m_state.claims().claimsProvider();
    using State = RowListBase::State;
    // Loading and error replace the whole body and leave the figure values as they were.
    if (list.state() == State::Loading) {
        m_body->showLoading();
        return;
    }
    if (list.state() == State::Error) {
        m_body->showError(QStringLiteral("Error: ") + list.error());
        return;
    }
    if (!list.isComplete()) {
        // Figures and "no claims" of a partial list would be wrong.
        if (m_model->rowCount() == 0)
            m_body->showLoading();
        // When rows are already shown, the table and the figures stay as they are until the list
        // completes.
        return;
    }
    // Only a complete list chooses between the empty page and the table, so an empty first chunk
    // never shows "No bereavement claims yet."
    m_lists->setCurrentWidget(m_model->rowCount() == 0 ? m_emptyPage : m_table);
    m_body->showPage(QStringLiteral("table"));
    updateFigures();
}

void BereavementScreen::updateFigures()
{
    // The figures are computed by bereavementFigures from the list's rows, not from the model.
    // Total and pending are counts; totalPaid is formatted as UGX.
    const BereavementFigures f = bereavementFigures(m_state.claims().claimsProvider().rows());
    m_figures[0]->setValue(QString::number(f.total));
    m_figures[1]->setValue(formatUGX(f.totalPaid));
    m_figures[2]->setValue(QString::number(f.pending));
}

QRect BereavementScreen::approveButtonAt(int row) const
{
    // Without admin rights there is no action column, so an empty rect means there is no button.
    if (!m_model->isAdmin())
        return {};
    return bereavementApproveButtonRect(
        m_table->visualRect(m_model->index(row, ClaimsTableModel::BActionCol)));
}

BereavementClaimDialog* BereavementScreen::openClaimDialog()
{
    // The dialog has this screen as parent and deletes itself on close, so the returned pointer is
    // valid only until then.
    auto* dialog = new BereavementClaimDialog(
        m_state,
        [this](const QString& ref, const Member& member) {
            // On submit the dialog calls back with the claim reference and the member, and the
            // success notice names both. The notice is dropped when no notify callback was given.
            Notice notice;
            notice.title = QStringLiteral("Bereavement claim submitted: ") + ref;
            notice.message = QStringLiteral("Member: ") + member.fullName;
            notice.severity = InfoBar::Severity::Success;
            if (m_notify)
                m_notify(notice);
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void BereavementScreen::approveRow(int row)
{
    // Out-of-range rows, and rows whose DecisionRole is false, are ignored, so a click that
    // arrives after the list has changed does nothing.
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (!m_model->data(m_model->index(row, 0), ClaimsTableModel::DecisionRole).toBool())
        return;
    // Only the id and the reference of the row are copied into the coroutine's parameters, along
    // with the current user name.
    const ClaimListRow& c = m_model->claimAt(row);
    // The fixed payout, whatever amount the claim states. The row changes when
    // the list follows the write; a refusal is reported.
    auto task = [](QPointer<BereavementScreen> self, ClaimsNotifier& notifier, qint64 id,
                   QString ref, QString by) -> QCoro::Task<> {
        QString failure;
        try {
            auto approving = notifier.approveClaim(id, by, kBereavementPayout);
            co_await approving;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // A destroyed screen, a success or an absent callback ends silently. Only a failure
        // becomes an error notice naming the claim reference.
        if (!self || failure.isEmpty() || !self->m_notify)
            co_return;
        Notice notice;
        notice.title = QStringLiteral("Could not approve ") + ref;
        notice.message = failure;
        notice.severity = InfoBar::Severity::Error;
        self->m_notify(notice);
    }(QPointer<BereavementScreen>(this), m_state.claims().claimsNotifier(), c.id, c.claimRef,
                                            m_state.currentUserNameProvider.get());
    // The task is handed to detach with a label describing the job, and approveRow returns without
    // waiting for the write.
    detach(std::move(task), "Approving a bereavement claim");
}

}  // namespace kavu
