#pragma once

#include "core/contributions/contribution_list.h"
#include "core/database/records.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>

namespace kavu {

class DbWorker;
class WatchHandle;

// The payments list's rows, over the application's payments list, in its
// order (newest first). A payment's member is read only when the view asks
// for one of its cells, in one batch per turn of the event loop, so opening
// the list never reads every member; until then member cells show "...".
class PaymentsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ReceiptCol,
        MemberCol,
        PaidCol,
        RunningTotalCol,
        MethodCol,
        DateCol,
        CoverCol,
        PrintCol,
        ColumnCount
    };
    enum Role {
        AnnualTextRole = Qt::UserRole + 1,  // "of UGX 211,500" once the member is read
        ActivatedRole,
        MemberReadyRole,
        RowIdRole
    };

    PaymentsTableModel(DbWorker& db, QObject* parent = nullptr);
    ~PaymentsTableModel() override;

    // Follows `payments` (which must outlive this model).
    void setSource(const ContributionList* payments);

    const ContributionListRow& paymentAt(int row) const { return m_payments->at(row); }
    // The member of a payment, once read.
    const Member* memberOf(const ContributionListRow& payment) const;
    int memberReads() const { return m_reads; }  // batches read
    int membersKnown() const { return int(m_members.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void membersRead();

private:
    void want(qint64 memberRowId) const;
    void readWanted();

    DbWorker& m_db;
    const ContributionList* m_payments = nullptr;
    QHash<qint64, Member> m_members;
    mutable QSet<qint64> m_wanted;
    QSet<qint64> m_pending;
    QSet<qint64> m_missing;  // read and not found: not asked for again
    std::unique_ptr<WatchHandle> m_memberChanges;
    QTimer* m_batch = nullptr;
    int m_reads = 0;
};

}  // namespace kavu
