#pragma once

#include "core/database/records.h"

#include <QString>
#include <vector>

namespace kavu {

class AppDatabase;

// The office at a glance, computed together and shown together.
struct DashboardStats {
    qint64 activeMembers = 0;
    qint64 pendingMembers = 0;
    qint64 graceMembers = 0;
    qint64 lapsedMembers = 0;
    qint64 pendingClaims = 0;
    double totalContributions = 0;  // UGX paid since 1 January, local midnight
    double totalClaimsPaid = 0;     // UGX approved since 1 January, local midnight
    qint64 renewalsDue = 0;         // ACTIVE, cover ending in (now, now + 30 days)
    bool operator==(const DashboardStats&) const = default;
};

// Claims whose status is PENDING.
qint64 countPendingClaims(AppDatabase& db);
// The sum of the contributions paid on or after 1 January of the clock's
// year, local midnight; 0 when there are none.
double totalContributionsThisYear(AppDatabase& db);
// The sum of amount_approved of the APPROVED claims processed on or after
// 1 January of the clock's year, local midnight; 0 when there are none.
double totalClaimsPaidThisYear(AppDatabase& db);

// Runs the cover-status maintenance, then computes every figure with
// aggregate queries (counts per status, sums over the year's index ranges).
DashboardStats computeDashboardStats(AppDatabase& db);

// The reserve card: contributions less claims paid, and the share of the
// contributions retained, clamped to [0, 1]; 0 without contributions.
struct ReserveFigures {
    double balance = 0;
    double retainedShare = 0;
};
ReserveFigures reserveOf(const DashboardStats& stats);

// One box of the notifications panel, in the panel's order.
struct DashboardAlert {
    enum class Icon { Claims, Grace, Renewals, Pending, Lapsed };
    Icon icon;
    QString title;  // "2 claims awaiting approval"
    QString detail;
    quint32 colour;  // 0xAARRGGBB, the same type as QRgb (core has no Qt Gui)
    bool urgent;
};
std::vector<DashboardAlert> dashboardAlerts(const DashboardStats& stats);
// How many of the alerts are urgent (the number in the panel's red pill).
int urgentAlertCount(const std::vector<DashboardAlert>& alerts);

// The first `limit` members in registration (id) order, as the first rows of
// getAllMembers, without reading the rest.
std::vector<Member> recentMembers(AppDatabase& db, int limit = 5);

}  // namespace kavu
