#include "ui/contributions/payments_table_model.h"

#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/members/member_queries.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace kavu {

PaymentsTableModel::PaymentsTableModel(DbWorker& db, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_batch(new QTimer(this))
{
    m_batch->setSingleShot(true);
    m_batch->setInterval(0);
    connect(m_batch, &QTimer::timeout, this, &PaymentsTableModel::readWanted);
    // A member edited or renewed while the list is open is read again when shown.
    m_memberChanges = m_db.watch<int>(
        {QStringLiteral("members")}, [](AppDatabase&) { return 0; },
        [this](const int&) {
            if (m_members.isEmpty() && m_missing.isEmpty())
                return;
            m_members.clear();
            m_missing.clear();
            const int rows = rowCount();
            if (rows > 0)
                Q_EMIT dataChanged(index(0, MemberCol), index(rows - 1, PrintCol));
        });
}

PaymentsTableModel::~PaymentsTableModel() = default;

void PaymentsTableModel::setSource(const ContributionList* payments)
{
    if (m_payments)
        disconnect(m_payments, nullptr, this, nullptr);
    beginResetModel();
    m_payments = payments;
    endResetModel();
    if (!m_payments)
        return;
    // The list is unfiltered: its changes are the model's, one for one.
    connect(m_payments, &RowListBase::aboutToReset, this, [this] { beginResetModel(); });
    connect(m_payments, &RowListBase::wasReset, this, [this] { endResetModel(); });
    connect(m_payments, &RowListBase::rowsAboutToBeInserted, this,
            [this](int first, int count) { beginInsertRows({}, first, first + count - 1); });
    connect(m_payments, &RowListBase::rowsInserted, this, [this] { endInsertRows(); });
    connect(m_payments, &RowListBase::rowAboutToBeRemoved, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(m_payments, &RowListBase::rowRemoved, this, [this] { endRemoveRows(); });
    connect(m_payments, &RowListBase::rowChanged, this,
            [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1)); });
}

const Member* PaymentsTableModel::memberOf(const ContributionListRow& payment) const
{
    const auto it = m_members.constFind(payment.memberRowId);
    if (it != m_members.constEnd())
        return &*it;
    want(payment.memberRowId);
    return nullptr;
}

void PaymentsTableModel::want(qint64 memberRowId) const
{
    if (m_pending.contains(memberRowId) || m_missing.contains(memberRowId))
        return;
    m_wanted.insert(memberRowId);
    if (!m_batch->isActive())
        m_batch->start();
}

void PaymentsTableModel::readWanted()
{
    const QList<qint64> ids = m_wanted.values();
    m_wanted.clear();
    if (ids.isEmpty())
        return;
    for (qint64 id : ids)
        m_pending.insert(id);
    ++m_reads;
    auto task = [](QPointer<PaymentsTableModel> self, DbWorker& db,
                   QList<qint64> ids) -> QCoro::Task<> {
        auto reading = db.run([ids](AppDatabase& d) { return getMembersByIds(d, ids); });
        std::vector<Member> members;
        try {
            members = co_await reading;
        } catch (...) {
            // The cells keep "..." and a later paint asks again.
            if (self) {
                for (qint64 id : ids)
                    self->m_pending.remove(id);
            }
            throw;
        }
        if (!self)
            co_return;
        for (Member& m : members)
            self->m_members.insert(m.id, std::move(m));
        for (qint64 id : ids) {
            self->m_pending.remove(id);
            if (!self->m_members.contains(id))
                self->m_missing.insert(id);  // an orphaned payment: "..." stays, no endless reads
        }
        const int rows = self->rowCount();
        if (rows > 0)
            Q_EMIT self->dataChanged(self->index(0, MemberCol), self->index(rows - 1, PrintCol));
        Q_EMIT self->membersRead();
    }(QPointer<PaymentsTableModel>(this), m_db, ids);
    detach(std::move(task), "Reading the members of the payments on show");
}

int PaymentsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_payments ? 0 : m_payments->size();
}

int PaymentsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PaymentsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const headings[] = {"Receipt", "Member", "Paid",  "Running Total",
                                           "Method",  "Date",   "Cover", ""};
    return QString::fromLatin1(headings[section]).toUpper();
}

QVariant PaymentsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ContributionListRow& p = paymentAt(index.row());
    const auto member = [&] { return memberOf(p); };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case ReceiptCol:
            return p.receiptNumber;
        case MemberCol: {
            const Member* m = member();
            return m ? m->memberId : QStringLiteral("...");
        }
        case PaidCol:
            return formatUGX(p.amount);
        case RunningTotalCol:
            return formatUGX(p.balanceAfter);
        case MethodCol:
            return p.paymentMethod;
        case DateCol:
            return formatDate(QDateTime::fromSecsSinceEpoch(p.paidAtSecs));
        case CoverCol:
            return p.activatedCover ? QStringLiteral("ACTIVATED") : QStringLiteral("Instalment");
        case PrintCol:
            return role == Qt::AccessibleTextRole ? QVariant(QStringLiteral("Print receipt"))
                                                  : QVariant();
        default:
            return {};
        }
    case AnnualTextRole: {
        const Member* m = member();
        return m ? QStringLiteral("of ") + formatUGX(m->annualContribution) : QString();
    }
    case ActivatedRole:
        return p.activatedCover;
    case MemberReadyRole:
        return member() != nullptr;
    case RowIdRole:
        return p.id;
    default:
        return {};
    }
}

}  // namespace kavu
