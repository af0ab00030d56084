/*
 * Adapts a ContributionList to Qt's table model. setSource relays the list's reset, insert, remove
 * and change signals one for one, and data() turns each ContributionListRow into cell text and
 * custom roles. Member details come from MembersOnShow. Until a payment's member is known, its
 * member cell shows "...". When MembersOnShow reports a change, the columns from MemberCol to
 * PrintCol are refreshed and membersRead is emitted.
 */
#include "ui/contributions/payments_table_model.h"

#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/members/member_queries.h"
#include "ui/members/members_on_show.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace kavu {

PaymentsTableModel::PaymentsTableModel(DbWorker& db, QObject* parent)
    : QAbstractTableModel(parent), m_membersOnShow(new MembersOnShow(db, this))
{
    connect(m_membersOnShow, &MembersOnShow::changed, this, [this] {
        const int rows = rowCount();
        // With no rows, only membersRead is emitted, because index(0, …) would be invalid.
        if (rows > 0)
            Q_EMIT dataChanged(index(0, MemberCol), index(rows - 1, PrintCol));
        Q_EMIT membersRead();
    });
}

// Disconnects the old list first, so its signals stop reaching this model, and wraps the swap in a
// reset. Passing null leaves an empty model. The relays convert the list's first and count into
// Qt's inclusive range. For example, 3 rows inserted at 0 become beginInsertRows({}, 0, 2).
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
    return m_membersOnShow->get(payment.memberRowId);
}

int PaymentsTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: child indexes have no rows, and neither does a model without a source.
    return parent.isValid() || !m_payments ? 0 : m_payments->size();
}

int PaymentsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void PaymentsTableModel::setRenewalActivations(QSet<qint64> ids)
{
    // An unchanged set emits nothing. A changed set refreshes only the Cover column, since
    // activated() is the only thing that reads it.
    if (ids == m_renewed)
        return;
    m_renewed = std::move(ids);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, CoverCol), index(rowCount() - 1, CoverCol));
}

QVariant PaymentsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const headings[] = {"Receipt", "Member", "Paid",  "Running Total",
                                           "Method",  "Date",   "Cover", ""};
    // Headings are shown in upper case, so "Running Total" displays as "RUNNING TOTAL".
    return QString::fromLatin1(headings[section]).toUpper();
}

QVariant PaymentsTableModel::data(const QModelIndex& index, int role) const
{
    // Rows past the list's end give an empty variant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ContributionListRow& p = paymentAt(index.row());
    // Deferred, so that roles which need no member never consult MembersOnShow.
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
            return activated(p) ? QStringLiteral("ACTIVATED") : QStringLiteral("Instalment");
        case PrintCol:
            // The print column shows nothing itself. Screen readers get "Print receipt".
            return role == Qt::AccessibleTextRole ? QVariant(QStringLiteral("Print receipt"))
                                                  : QVariant();
        default:
            return {};
        }
    case Qt::ToolTipRole: {
        // The table shows the identifier; the name says who it is.
        const Member* m = index.column() == MemberCol ? member() : nullptr;
        return m ? QVariant(m->fullName) : QVariant();
    }
    case AnnualTextRole: {
        const Member* m = member();
        return m ? QStringLiteral("of ") + formatUGX(m->annualContribution) : QString();
    }
    case ActivatedRole:
        return activated(p);
    // True once the payment's member has been read.
    case MemberReadyRole:
        return member() != nullptr;
    case RowIdRole:
        return p.id;
    default:
        return {};
    }
}

}  // namespace kavu
