#include "ui/claims/claims_table_model.h"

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
    : FilteredListModel(parent), m_kind(kind), m_db(db), m_clock(std::move(clock)),
      m_batch(new QTimer(this))
{
    if (m_kind == Kind::Bereavement)
        m_type = ClaimType::Bereavement;
    m_batch->setSingleShot(true);
    m_batch->setInterval(0);
    connect(m_batch, &QTimer::timeout, this, &ClaimsTableModel::readWanted);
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
    const auto it = m_members.constFind(claim.memberRowId);
    if (it != m_members.constEnd())
        return &*it;
    want(claim.memberRowId);
    return nullptr;
}

void ClaimsTableModel::want(qint64 memberRowId) const
{
    if (m_pending.contains(memberRowId))
        return;
    m_wanted.insert(memberRowId);
    if (!m_batch->isActive())
        m_batch->start();
}

void ClaimsTableModel::readWanted()
{
    const QList<qint64> ids = m_wanted.values();
    m_wanted.clear();
    if (ids.isEmpty())
        return;
    for (qint64 id : ids)
        m_pending.insert(id);
    ++m_reads;
    auto task = [](QPointer<ClaimsTableModel> self, DbWorker& db,
                   QList<qint64> ids) -> QCoro::Task<> {
        auto reading = db.run([ids](AppDatabase& d) { return getMembersByIds(d, ids); });
        std::vector<Member> members;
        try {
            members = co_await reading;
        } catch (...) {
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
        // A member that does not exist stays pending: its cells keep "..." and
        // it is not asked for again on every paint.
        const int rows = self->rowCount();
        if (rows > 0)
            Q_EMIT self->dataChanged(self->index(0, 0),
                                     self->index(rows - 1, self->columnCount() - 1));
        Q_EMIT self->membersRead();
    }(QPointer<ClaimsTableModel>(this), m_db, ids);
    detach(std::move(task), "Reading the members of the claims on show");
}

bool ClaimsTableModel::passes(int sourceRow) const
{
    return claimPassesFilters(m_claims->at(sourceRow), m_status, m_type);
}

int ClaimsTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_kind == Kind::Claims)
        return ClaimsColumnCount;
    return m_admin ? BereavementColumnCount : BereavementColumnCount - 1;
}

QVariant ClaimsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    static const char* const claims[] = {"Claim Ref", "Member", "Type",   "Diagnosis", "Claimed",
                                         "Approved",  "Date",   "Status", ""};
    static const char* const bereavement[] = {
        "Claim Ref", "Member ID", "Beneficiary", "Submitted", "6-Month Wait", "Status", "Action"};
    const char* const* headings = m_kind == Kind::Claims ? claims : bereavement;
    return QString::fromUtf8(headings[section]).toUpper();
}

QVariant ClaimsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ClaimListRow& c = claimAt(index.row());
    switch (role) {
    case RowIdRole:
        return c.id;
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
    if (role == PresentRole)
        return c.amountApproved.has_value();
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
        if (role == Qt::AccessibleTextRole)
            return offersDecision(c) ? QStringLiteral("View, OK") : QStringLiteral("View");
        return {};
    default:
        return {};
    }
}

QVariant ClaimsTableModel::bereavementData(const ClaimListRow& c, int column, int role) const
{
    const auto cleared = [&] {
        const Member* m = memberOf(c);
        return m && waitingPeriodCleared(m->coverStartDate, ClaimType::Bereavement, m_clock->now());
    };
    if (role == ClearedRole)
        return cleared();
    if (role == SubTextRole) {
        if (column != BeneficiaryCol)
            return {};
        const Member* m = memberOf(c);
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
