#pragma once

#include "core/members/cover_lifecycle.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

// The four claim types, stored as these codes and shown as they are.
namespace ClaimType {
inline const QString Opd = QStringLiteral("OPD");
inline const QString Ipd = QStringLiteral("IPD");
inline const QString Antenatal = QStringLiteral("ANTENATAL");
inline const QString Bereavement = QStringLiteral("BEREAVEMENT");
}  // namespace ClaimType

// The claim statuses. QUERIED is set by an administrator's question on a
// pending claim (queryClaim) and left by its answer, which makes the claim
// pending again (answerClaimQuery); rows in it may also arrive from the backup
// server and are shown like the others.
namespace ClaimStatus {
inline const QString Pending = QStringLiteral("PENDING");
inline const QString Approved = QStringLiteral("APPROVED");
inline const QString Rejected = QStringLiteral("REJECTED");
inline const QString Queried = QStringLiteral("QUERIED");
}  // namespace ClaimStatus

// OPD, IPD, ANTENATAL, BEREAVEMENT: the order the forms and filters offer them.
const QStringList& claimTypes();
// PENDING, APPROVED, REJECTED, QUERIED: the order the status filter offers them.
const QStringList& claimStatuses();

// The 28 condition names a claim's diagnosis must match exactly, case
// included, in the order the forms offer them. Fixed: the scheme
// configuration's condition lists do not change it.
const QStringList& coveredConditionNames();

// Waiting periods, added to the stored cover start as plain durations (no
// calendar months): 180 days for a bereavement, 30 days for any other type.
constexpr qint64 kSecondsPerDay = 24 * 60 * 60;
constexpr qint64 kIllnessWaitSeconds = kIllnessWaitingDays * kSecondsPerDay;
constexpr qint64 kBereavementWaitSeconds = kBereavementWaitingDays * kSecondsPerDay;
qint64 waitingPeriodSeconds(const QString& claimType);

// The per-claim amount limit of a type in UGX; none for a bereavement (and for
// a code outside the four).
std::optional<double> claimAmountLimit(const QString& claimType);

// The fixed bereavement payout in UGX.
constexpr double kBereavementPayout = 500000;

// "BRV" for a bereavement, "CLM" for every other type.
QString claimRefPrefix(const QString& claimType);

// Only a pending claim can be decided; a row in any other status (an unknown
// one included) offers no decision.
bool claimOffersDecision(const QString& status);

}  // namespace kavu
