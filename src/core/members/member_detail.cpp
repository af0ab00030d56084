/*
 * Gathers what the member detail screen shows and derives its figures. loadMemberDetail reads the
 * member, then its dependants, payments and claims. memberDetailFigures computes the balance, the
 * progress and the claim waiting dates from a member record and a given time, and touches no
 * database.
 */
#include "core/members/member_detail.h"

#include "core/claims/claim_queries.h"
#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_queries.h"
#include "core/database/app_database.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "core/members/member_vocabulary.h"

#include <algorithm>
#include <cmath>

namespace kavu {

std::optional<MemberDetail> loadMemberDetail(AppDatabase& db, qint64 memberRowId)
{
    std::optional<Member> member = getMemberById(db, memberRowId);
    if (!member)
        return std::nullopt;
    MemberDetail detail{*member, getDependantsForMember(db, memberRowId), {}, {}};
    detail.contributions = getContributionsForMember(db, memberRowId);
    // A payment whose renewal it activated is shown as the activation, as the
    // payments list shows it; the stored row stays as it was recorded.
    for (qint64 id : renewalActivations(db, memberRowId)) {
        for (Contribution& c : detail.contributions)
            c.activatedCover = c.activatedCover || c.id == id;
    }
    detail.claims = getClaimsForMember(db, memberRowId);
    return detail;
}

MemberDetailFigures memberDetailFigures(const Member& m, const QDateTime& now)
{
    MemberDetailFigures f;
    f.tierAmount = tierAnnualContribution(m.tier);
    // annual keeps the clamp's upper bound at zero or above when the tier amount is negative.
    // Example: a tier of 500,000 with 200,000 paid gives a balance of 300,000 and progress 0.4.
    // With 600,000 paid it gives a balance of 0, fully paid, and progress 1.
    const double annual = std::max(0.0, f.tierAmount);
    f.balance = std::clamp(f.tierAmount - m.totalPaid, 0.0, annual);
    f.fullyPaid = !(f.balance > 0);
    if (f.tierAmount > 0) {
        const double p = m.totalPaid / f.tierAmount;
        f.progress = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    }
    const CoverDates dates = coverDatesFor(m.coverStartDate);
    f.coverEnded = now > m.coverEndDate;
    f.graceEnds = graceEndFor(m.coverEndDate);
    f.illnessClaimsFrom = dates.illnessClaimsFrom;
    f.bereavementCoverFrom = dates.bereavementCoverFrom;
    // Reaching the date exactly counts as cleared.
    f.illnessCleared = !(now < f.illnessClaimsFrom);
    f.bereavementCleared = !(now < f.bereavementCoverFrom);
    return f;
}

}  // namespace kavu
