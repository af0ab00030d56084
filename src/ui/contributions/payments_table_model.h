#pragma once

#include "core/contributions/contribution_list.h"
#include "core/database/records.h"
#include "ui/members/members_on_show.h"

#include <QAbstractTableModel>

#include <memory>

namespace kavu {

class DbWorker;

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

    // Follows `payments` (which must outlive this model).
    void setSource(const ContributionList* payments);

    const ContributionListRow& paymentAt(int row) const { return m_payments->at(row); }
    // The payments that activated a cover through a renewal (renewalActivations()):
    // their Cover cell reads "ACTIVATED" like a payment that activated when recorded.
    void setRenewalActivations(QSet<qint64> ids);
    const QSet<qint64>& renewalActivations() const { return m_renewed; }
    bool activated(const ContributionListRow& payment) const
    {
        return payment.activatedCover || m_renewed.contains(payment.id);
    }
    // The member of a payment, once read.
    const Member* memberOf(const ContributionListRow& payment) const;
    int memberReads() const { return m_membersOnShow->reads(); }  // batches read
    int membersKnown() const { return m_membersOnShow->known(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void membersRead();

private:
    const ContributionList* m_payments = nullptr;
    MembersOnShow* m_membersOnShow;
    QSet<qint64> m_renewed;
};

}  // namespace kavu
