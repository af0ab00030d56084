#include "core/contributions/renewal.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "core/members/member_vocabulary.h"

#include <algorithm>

namespace kavu {

std::optional<RenewalPlan> renewalPlanFor(const Member& member, const QDateTime& now)
{
    const bool ended = member.status == MemberStatus::Grace ||
                       member.status == MemberStatus::Lapsed ||
                       (member.status == MemberStatus::Pending && member.coverActivated);
    if (!ended)
        return std::nullopt;
    // Within the grace period the new year follows on from the old one without a
    // gap; after it the new year starts today. Waiting periods run from the new
    // start, as the claim rules measure them from the cover start.
    const QDateTime start = now <= graceEndFor(member.coverEndDate)
                                ? member.coverEndDate
                                : QDateTime(now.toLocalTime().date(), QTime(0, 0));
    return RenewalPlan{start, coverEndFor(start)};
}

Member renewCover(AppDatabase& db, qint64 memberRowId, const QString& recordedBy)
{
    auto tx = db.transaction();
    std::optional<Member> stored = getMemberById(db, memberRowId);
    if (!stored)
        throw AppError(QStringLiteral("Member not found"));
    Member member = *stored;
    const std::optional<RenewalPlan> plan = renewalPlanFor(member, db.now());
    if (!plan)
        throw AppError(QStringLiteral("Only a member whose cover has ended can start a renewal."));

    // Payments made after the old cover ended belong to the new year, but only
    // what was paid beyond the old year's contribution: a late payment that
    // completed the old year must not pay for the new one as well.
    const double afterEnd =
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM contributions "
                                 "WHERE member_id = ? AND paid_at > ?"),
                  {memberRowId, member.coverEndDate.toSecsSinceEpoch()})
            .toDouble();
    const double surplus = std::max(0.0, member.totalPaid - member.annualContribution);
    const double carried = std::min(afterEnd, surplus);
    const double annual = tierAnnualContribution(member.tier);
    const bool activates = annual > 0 && carried >= annual;

    member.coverStartDate = plan->coverStart;
    member.coverEndDate = plan->coverEnd;
    member.annualContribution = annual;
    member.totalPaid = carried;
    member.coverActivated = activates;
    member.status = activates ? MemberStatus::Active : MemberStatus::Pending;
    member.updatedAt = db.now();
    updateMember(db, member);

    db.logAction(
        recordedBy, QStringLiteral("RENEWAL"), QStringLiteral("CONTRIBUTIONS"),
        QStringLiteral("Renewal started for %1 (cover %2 to %3)")
            .arg(member.memberId, formatDate(plan->coverStart), formatDate(plan->coverEnd)));
    tx->commit();
    return *getMemberById(db, memberRowId);
}

}  // namespace kavu
