#include "core/dashboard/dashboard_stats.h"

#include "core/database/app_database.h"
#include "core/members/cover_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavu {

namespace {

constexpr qint64 kRenewalWindowSecs = 30LL * 24 * 60 * 60;

// 1 January of the clock's year, local midnight, as Unix seconds.
qint64 yearStartSecs(const AppDatabase& db)
{
    const QDate today = db.now().toLocalTime().date();
    return QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)).toSecsSinceEpoch();
}

// TOTAL rather than SUM: it is 0.0 over no rows, never fails on integer
// overflow, and takes a stored value the way a row read does (NULL adds
// nothing, a text adds the number it starts with, or 0). SQLite hands back no
// NaN: the one sum that is NaN (+inf and -inf stored by a sync) comes back
// as NULL, and is the NaN that adding the rows up gives.
double totalOf(AppDatabase& db, const QString& sql, const QVariantList& binds)
{
    const QVariant total = db.scalar(sql, binds);
    return total.isNull() ? std::numeric_limits<double>::quiet_NaN() : total.toDouble();
}

// "1 claim", "2 claims": the plural only from two on.
QString counted(qint64 n, const QString& noun, const QString& rest = {})
{
    return QString::number(n) + QLatin1Char(' ') + noun +
           (n >= 2 ? QStringLiteral("s") : QString()) + rest;
}

constexpr quint32 kRed = 0xFFEF5350;
constexpr quint32 kAmber = 0xFFFFB74D;
constexpr quint32 kBlue = 0xFF42A5F5;

}  // namespace

qint64 countPendingClaims(AppDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM claims WHERE status = 'PENDING'"))
        .toLongLong();
}

double totalContributionsThisYear(AppDatabase& db)
{
    return totalOf(db, QStringLiteral("SELECT TOTAL(amount) FROM contributions WHERE paid_at >= ?"),
                   {yearStartSecs(db)});
}

double totalClaimsPaidThisYear(AppDatabase& db)
{
    return totalOf(db,
                   QStringLiteral("SELECT TOTAL(amount_approved) FROM claims "
                                  "WHERE status = 'APPROVED' AND processed_at >= ?"),
                   {yearStartSecs(db)});
}

DashboardStats computeDashboardStats(AppDatabase& db)
{
    runStatusMaintenance(db);

    DashboardStats stats;
    {
        SqliteStatement st(db.connection().handle(),
                           QStringLiteral("SELECT status, COUNT(*) FROM members GROUP BY status"));
        while (st.step()) {
            const QString status = st.text(0);
            const qint64 n = st.int64(1);
            if (status == MemberStatus::Active)
                stats.activeMembers = n;
            else if (status == MemberStatus::Pending)
                stats.pendingMembers = n;
            else if (status == MemberStatus::Grace)
                stats.graceMembers = n;
            else if (status == MemberStatus::Lapsed)
                stats.lapsedMembers = n;
        }
    }
    const qint64 now = db.now().toSecsSinceEpoch();
    stats.renewalsDue = db.scalar(QStringLiteral("SELECT COUNT(*) FROM members WHERE status = "
                                                 "'ACTIVE' AND cover_end_date > ? AND "
                                                 "cover_end_date < ?"),
                                  {now, now + kRenewalWindowSecs})
                            .toLongLong();
    stats.pendingClaims = countPendingClaims(db);
    stats.totalContributions = totalContributionsThisYear(db);
    stats.totalClaimsPaid = totalClaimsPaidThisYear(db);
    return stats;
}

ReserveFigures reserveOf(const DashboardStats& stats)
{
    ReserveFigures r;
    r.balance = stats.totalContributions - stats.totalClaimsPaid;
    // "Not greater than 0" takes in NaN as well. Amounts a sync stored out of
    // range can make the quotient infinite or NaN; the bar still gets a share
    // it can draw.
    if (stats.totalContributions > 0) {
        const double share = r.balance / stats.totalContributions;
        r.retainedShare = std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0);
    }
    return r;
}

std::vector<DashboardAlert> dashboardAlerts(const DashboardStats& stats)
{
    using Icon = DashboardAlert::Icon;
    std::vector<DashboardAlert> alerts;
    if (stats.pendingClaims > 0)
        alerts.push_back(
            {Icon::Claims,
             counted(stats.pendingClaims, QStringLiteral("claim"),
                     QStringLiteral(" awaiting approval")),
             QStringLiteral("Admin action required \u2014 review and approve or reject"), kRed,
             true});
    if (stats.graceMembers > 0)
        alerts.push_back(
            {Icon::Grace,
             counted(stats.graceMembers, QStringLiteral("member"),
                     QStringLiteral(" in grace period")),
             QStringLiteral("Cover expired \u2014 they have 30 days to renew before lapsing"),
             kAmber, true});
    if (stats.renewalsDue > 0)
        alerts.push_back(
            {Icon::Renewals,
             counted(stats.renewalsDue, QStringLiteral("member"),
                     QStringLiteral(" cover expiring soon")),
             QStringLiteral("Cover expires within 30 days \u2014 contact to remind them to renew"),
             kAmber, false});
    if (stats.pendingMembers > 0)
        alerts.push_back(
            {Icon::Pending,
             counted(stats.pendingMembers, QStringLiteral("member"),
                     QStringLiteral(" awaiting full payment")),
             QStringLiteral("Registered but contribution not yet complete \u2014 no cover active"),
             kBlue, false});
    if (stats.lapsedMembers > 0)
        alerts.push_back(
            {Icon::Lapsed, counted(stats.lapsedMembers, QStringLiteral("lapsed member")),
             QStringLiteral("Grace period passed \u2014 must pay full contribution to reinstate"),
             kRed, false});
    return alerts;
}

int urgentAlertCount(const std::vector<DashboardAlert>& alerts)
{
    return int(std::count_if(alerts.begin(), alerts.end(),
                             [](const DashboardAlert& a) { return a.urgent; }));
}

std::vector<Member> recentMembers(AppDatabase& db, int limit)
{
    if (limit <= 0)
        return {};
    return db.select<Member>(QStringLiteral("ORDER BY id LIMIT ?"), {limit});
}

}  // namespace kavu
