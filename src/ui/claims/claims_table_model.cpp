/*
 * Provides the rows and cells of either the claims table or the bereavement table over one shared
 * claims list. FilteredListModel asks passes() for each source row, and claimAt maps a visible row
 * back through sourceRow. Member details come from MembersOnShow. Any cell needing a member
 * returns a placeholder or false until it is read, and its changed signal then repaints every
 * cell. The admin flag and the clock decide which rows offer a decision; for bereavement rows that
 * also requires the member's waiting period to be over as of now.
 */
#include "ui/claims/claims_table_model.h"

#include "ui/members/members_on_show.h"

#include "core/claims/claim_rules.h"
#include "core/claims/claim_validation.h"
#include "core/clock.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/format/formats.h"
#include "core/members/member_queries.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace kavu {

ClaimsTableModel::ClaimsTableModel(Kind kind, DbWorker& db, std::shared_ptr<Clock> clock,
                                   QObject* parent)
    : FilteredListModel(parent), m_kind(kind), m_clock(std::move(clock)),
      m_membersOnShow(new MembersOnShow(db, this))
{
    // Setting the type before any setFilter call makes the bereavement table narrowed to
    // bereavement claims from the start.
    if (m_kind == Kind::Bereavement)
        m_type = ClaimType::Bereavement;
    // Member data is not tied to specific rows here, so the whole table is marked changed rather
    // than tracking which rows used which member.
    connect(m_membersOnShow, &MembersOnShow::changed, this, [this] {
        const int rows = rowCount();
        if (rows > 0)
            Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        Q_EMIT membersRead();
    });
}

void ClaimsTableModel::setSource(const ClaimList* claims)
{
    m_claims = claims;
    follow(claims);
}

void ClaimsTableModel::setFilter(const QString& status, const QString& type)
{
    // The bereavement table shows bereavement claims whatever is asked.
    const QString t = m_kind == Kind::Bereavement ? ClaimType::Bereavement : type;
    // An unchanged filter returns early, so repeated applyFilters calls with the same values do
    // not refilter.
    if (status == m_status && t == m_type)
        return;
    m_status = status;
    m_type = t;
    refilter();
}

void ClaimsTableModel::setAdmin(bool admin)
{
    if (admin == m_admin)
        return;
    // The bereavement table gains or loses its action column: a new shape.
    beginResetModel();
    m_admin = admin;
    endResetModel();
}

bool ClaimsTableModel::offersDecision(const ClaimListRow& claim) const
{
    return m_admin && claimOffersDecision(claim.status);
}

const Member* ClaimsTableModel::memberOf(const ClaimListRow& claim) const
{
    return m_membersOnShow->get(claim.memberRowId);
}

bool ClaimsTableModel::passes(int sourceRow) const
{
    // Called by the base class with source-list indices. It needs setSource to have been given a
    // list first.
    return claimPassesFilters(m_claims->at(sourceRow), m_status, m_type);
}

int ClaimsTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_kind == Kind::Claims)
        return ClaimsColumnCount;
    // BActionCol is the last column, so dropping one from the count removes exactly the action
    // column for non-administrators.
    return m_admin ? BereavementColumnCount : BereavementColumnCount - 1;
}

QVariant ClaimsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headings are given. The section is also checked against the current
    // column count, so a non-administrator never sees "Action".
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    static const char* const claims[] = {"Claim Ref", "Member", "Type",   "Diagnosis", "Claimed",
                                         "Approved",  "Date",   "Status", ""};
    static const char* const bereavement[] = {
        "Claim Ref", "Member ID", "Beneficiary", "Submitted", "6-Month Wait", "Status", "Action"};
    const char* const* headings = m_kind == Kind::Claims ? claims : bereavement;
    return QString::fromUtf8(headings[section]);
}

QVariant ClaimsTableModel::data(const QModelIndex& index, int role) const
{
    // Indices beyond the current shape return nothing, including one kept from before an admin
    // reset.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ClaimListRow& c = claimAt(index.row());
    switch (role) {
    case RowIdRole:
        return c.id;
    // For the claims table, a decision is offered whenever offersDecision is true; there is no
    // waiting-period check.
    case DecisionRole:
        // A bereavement is approved with one click only once the member's wait is over.
        return offersDecision(c) &&
               (m_kind == Kind::Claims || bereavementData(c, WaitCol, ClearedRole).toBool());
    default:
        break;
    }
    return m_kind == Kind::Claims ? claimsData(c, index.column(), role)
                                  : bereavementData(c, index.column(), role);
}

QVariant ClaimsTableModel::claimsData(const ClaimListRow& c, int column, int role) const
{
    // PresentRole answers for any column, but only the approved column's painting reads it.
    if (role == PresentRole)
        return c.amountApproved.has_value();
    if (role == Qt::ToolTipRole) {
        // The table shows the identifier; the name says who it is.
        const Member* m = column == MemberCol ? memberOf(c) : nullptr;
        return m ? QVariant(m->fullName) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (column) {
    case RefCol:
        return c.claimRef;
    case MemberCol: {
        const Member* m = memberOf(c);
        return m ? m->memberId : QStringLiteral("...");
    }
    case TypeCol:
        return c.claimType;
    case DiagnosisCol:
        return c.diagnosis ? *c.diagnosis : QStringLiteral("\u2014");
    case ClaimedCol:
        return formatUGXOrDash(c.amountClaimed);
    case ApprovedCol:
        return formatUGXOrDash(c.amountApproved);
    case DateCol:
        return formatDate(QDateTime::fromSecsSinceEpoch(c.submittedAtSecs));
    case StatusCol:
        return c.status;
    case ActionsCol:
        // This cell has no display text because the delegate paints its buttons. Screen readers
        // get the button names, with "OK" only when a decision is offered.
        if (role == Qt::AccessibleTextRole)
            return offersDecision(c) ? QStringLiteral("View, OK") : QStringLiteral("View");
        return {};
    default:
        return {};
    }
}

QVariant ClaimsTableModel::bereavementData(const ClaimListRow& c, int column, int role) const
{
    // Cleared is false while the member is unread, so an unread member's row shows "Not cleared"
    // and no Approve. The evaluation is repeated on each call, against the clock's current time.
    const auto cleared = [&] {
        const Member* m = memberOf(c);
        return m && waitingPeriodCleared(m->coverStartDate, ClaimType::Bereavement, m_clock->now());
    };
    if (role == ClearedRole)
        return cleared();
    if (role == Qt::ToolTipRole) {
        const Member* m = column == BMemberCol ? memberOf(c) : nullptr;
        return m ? QVariant(m->fullName) : QVariant();
    }
    if (role == SubTextRole) {
        if (column != BeneficiaryCol)
            return {};
        const Member* m = memberOf(c);
        // An empty string means no relation, and the delegate then draws the name as a single
        // line.
        return m && m->beneficiaryRelation ? *m->beneficiaryRelation : QString();
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (column) {
    case BRefCol:
        return c.claimRef;
    case BMemberCol: {
        const Member* m = memberOf(c);
        return m ? m->memberId : QStringLiteral("...");
    }
    case BeneficiaryCol: {
        const Member* m = memberOf(c);
        return m && m->beneficiaryName ? *m->beneficiaryName : QStringLiteral("\u2014");
    }
    case SubmittedCol:
        return formatDate(QDateTime::fromSecsSinceEpoch(c.submittedAtSecs));
    case WaitCol:
        return cleared() ? QStringLiteral("Cleared") : QStringLiteral("Not cleared");
    case BStatusCol:
        return c.status;
    case BActionCol:
        // One click approves: only a pending claim whose wait is over offers it.
        if (role == Qt::AccessibleTextRole && offersDecision(c) && cleared())
            return QStringLiteral("Approve");
        return {};
    default:
        return {};
    }
}

}  // namespace kavu
