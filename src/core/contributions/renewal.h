#pragma once

#include "core/database/records.h"

#include <QDateTime>
#include <optional>

namespace kavu {

class AppDatabase;

// The cover year a renewal would start.
struct RenewalPlan {
    QDateTime coverStart;
    QDateTime coverEnd;
    bool operator==(const RenewalPlan&) const = default;
};

// The new cover year of a member whose cover has ended, or nothing when a
// renewal is not open to it. Open to a member in GRACE or LAPSED, and to one in
// PENDING whose cover was activated before (it paid after its cover ended,
// which does not activate a second time). While the grace period lasts (now up
// to 30 days after the old cover end) the new year follows on from the old cover
// end; later it starts at 00:00 today. It ends one calendar year on, as at
// registration.
std::optional<RenewalPlan> renewalPlanFor(const Member& member, const QDateTime& now);

// Starts the member's next cover year by the plan above, in one transaction
// with its audit entry: new cover dates, the tier's current annual
// contribution, status PENDING with the cover not activated, and as total paid
// the payments recorded after the old cover end. When those already cover the
// year the cover activates at once (ACTIVE). Refused for a member the plan
// leaves out. Returns the member as stored afterwards.
Member renewCover(AppDatabase& db, qint64 memberRowId, const QString& recordedBy);

}  // namespace kavu
