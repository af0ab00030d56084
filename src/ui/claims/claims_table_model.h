#pragma once

#include "core/claims/claim_list.h"
#include "core/database/records.h"
#include "ui/members/members_on_show.h"

#include "ui/components/filtered_list_model.h"


#include <memory>
#include <vector>

namespace kavu {

class Clock;
class DbWorker;

// The rows of the claims table or of the bereavement table, over the
// application's claims list, in its order (newest first). Filtering happens
// here, on the stored codes, so a change to one claim moves, adds or removes
// that one row and resets nothing. A claim's member is read only when the view
// asks for one of its cells, in one batch per turn of the event loop; until
// then member cells show "...". Rows in a status or type this program does not
// know are listed like the others and offer no decision.
class ClaimsTableModel : public FilteredListModel {
    Q_OBJECT
public:
    enum class Kind { Claims, Bereavement };
    // The claims table's columns.
    enum ClaimsColumn {
        RefCol,
        MemberCol,
        TypeCol,
        DiagnosisCol,
        ClaimedCol,
        ApprovedCol,
        DateCol,
        StatusCol,
        ActionsCol,
        ClaimsColumnCount
    };
    // The bereavement table's columns; the action column only for administrators.
    enum BereavementColumn {
        BRefCol,
        BMemberCol,
        BeneficiaryCol,
        SubmittedCol,
        WaitCol,
        BStatusCol,
        BActionCol,
        BereavementColumnCount
    };
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        DecisionRole,  // the row offers a decision button to the user signed in
        PresentRole,   // the approved amount is stored
        SubTextRole,   // the beneficiary relation under the name
        ClearedRole,   // the six-month wait is over
    };

    ClaimsTableModel(Kind kind, DbWorker& db, std::shared_ptr<Clock> clock,
                     QObject* parent = nullptr);

    // Follows `claims` (which must outlive this model).
    void setSource(const ClaimList* claims);
    // "ALL" or a status, "ALL" or a type; compared with the stored codes.
    void setFilter(const QString& status, const QString& type);
    // Decisions are offered to administrators only.
    void setAdmin(bool admin);
    bool isAdmin() const { return m_admin; }
    Kind kind() const { return m_kind; }

    const ClaimListRow& claimAt(int row) const { return m_claims->at(sourceRow(row)); }
    // The member of a claim, once read.
    const Member* memberOf(const ClaimListRow& claim) const;
    bool offersDecision(const ClaimListRow& claim) const;
    int memberReads() const { return m_membersOnShow->reads(); }
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    void membersRead();

private:
    QVariant claimsData(const ClaimListRow& c, int column, int role) const;
    QVariant bereavementData(const ClaimListRow& c, int column, int role) const;
    bool passes(int sourceRow) const override;

    Kind m_kind;
    std::shared_ptr<Clock> m_clock;
    const ClaimList* m_claims = nullptr;
    QString m_status = QStringLiteral("ALL");
    QString m_type = QStringLiteral("ALL");
    bool m_admin = false;
    MembersOnShow* m_membersOnShow;
};

}  // namespace kavu
