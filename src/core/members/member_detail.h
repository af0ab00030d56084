#pragma once

#include "core/database/records.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

// Everything the member detail screen shows, read once when it opens.
struct MemberDetail {
    Member member;
    std::vector<Dependant> dependants;
    std::vector<Contribution> contributions;  // newest payment first
    std::vector<Claim> claims;                // table order
};

// None when no member has that row id.
std::optional<MemberDetail> loadMemberDetail(AppDatabase& db, qint64 memberRowId);

// The figures the detail screen derives from a member. Payment progress is
// measured against the tier's fixed amount, not the stored annual
// contribution, which may be stale after a tier change.
struct MemberDetailFigures {
    double tierAmount = 0;
    double balance = 0;   // 0 to the tier amount
    double progress = 0;  // 0 to 1
    bool fullyPaid = false;
    bool coverEnded = false;  // now is past the cover end, whatever the stored status
    QDateTime graceEnds;
    QDateTime illnessClaimsFrom;
    QDateTime bereavementCoverFrom;
    bool illnessCleared = false;
    bool bereavementCleared = false;
};

MemberDetailFigures memberDetailFigures(const Member& member, const QDateTime& now);

}  // namespace kavu
