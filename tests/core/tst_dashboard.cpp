// The dashboard's figures, reserve and alerts, and the holder that computes
// them on the database worker.
#include "core/app_state.h"
#include "core/dashboard/dashboard_state.h"
#include "core/dashboard/dashboard_stats.h"
#include "core/database/db_worker.h"
#include "core/format/formats.h"
#include "db_fixture.h"
#include "scheme_rows.h"
#include "tz_scope.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in a day (86400); cover ends and claim dates are offset by multiples of it.
constexpr qint64 kDay = 24 * 60 * 60;
// Non-finite inputs used to check that the reserve and the sums still give usable figures.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A member row to seed, with its cover end given relative to the case's now, so a row means the
// same thing whatever the clock is set to.
struct MemberSpec {
    QString status;
    qint64 coverEndFromNow;  // seconds
};
struct PaymentSpec {
    QDateTime paidAt;
    double amount;
};
// A claim row to seed. The amount is optional so the data can include approved claims that carry
// none.
struct ClaimSpec {
    QString status;
    QDateTime submittedAt;
    QDateTime processedAt;  // invalid: not processed
    std::optional<double> approved;
};

// Plain equality, except that two NaNs also count as equal, since NaN == NaN is false.
bool sameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Failure text for QCOMPARE. The two sums print with 17 significant digits, so any two different
// doubles print differently. The qstrdup copy is freed by QTest after printing.
char* describe(const DashboardStats& s)
{
    return qstrdup(QStringLiteral("active %1, pending %2, grace %3, lapsed %4, pending claims %5, "
                                  "contributions %6, claims paid %7, renewals %8")
                       .arg(s.activeMembers)
                       .arg(s.pendingMembers)
                       .arg(s.graceMembers)
                       .arg(s.lapsedMembers)
                       .arg(s.pendingClaims)
                       .arg(s.totalContributions, 0, 'g', 17)
                       .arg(s.totalClaimsPaid, 0, 'g', 17)
                       .arg(s.renewalsDue)
                       .toUtf8()
                       .constData());
}

// Arguments follow DashboardStats' field order: active, pending, grace and lapsed members; pending
// claims; the contributions and claims-paid sums; then renewals due.
DashboardStats statsOf(qint64 active, qint64 pending, qint64 grace, qint64 lapsed,
                       qint64 pendingClaims, double contributions, double claimsPaid,
                       qint64 renewals)
{
    return {active, pending, grace, lapsed, pendingClaims, contributions, claimsPaid, renewals};
}

// Empties the three tables the figures read, so each data row starts from nothing.
void clearScheme(AppDatabase& db)
{
    db.execRaw("DELETE FROM members");
    db.execRaw("DELETE FROM contributions");
    db.execRaw("DELETE FROM claims");
}

template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

}  // namespace

namespace QTest {
// Lets QCOMPARE print both DashboardStats values when they differ.
template <> inline char* toString(const DashboardStats& s)
{
    return describe(s);
}
}  // namespace QTest

Q_DECLARE_METATYPE(QList<MemberSpec>)
Q_DECLARE_METATYPE(QList<PaymentSpec>)
Q_DECLARE_METATYPE(QList<ClaimSpec>)
Q_DECLARE_METATYPE(DashboardStats)

class TstDashboard : public QObject {
    Q_OBJECT

    // One file for the table of figures; each case empties the scheme's tables.
    std::unique_ptr<DbFixture> m_fx;
    // Opened once for the table-driven cases; the tests that need their own clock or worker make
    // their own fixture instead.
    std::unique_ptr<AppDatabase> m_db;

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = std::make_unique<DbFixture>();
        m_db = m_fx->openDb();
    }
    void cleanupTestCase()
    {
        m_db.reset();
        m_fx.reset();
    }

    // The fixture's clock reads 5 Mar 2026 10:00 in Kampala unless a case
    // sets another.
    void figures_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<MemberSpec>>("members");
        QTest::addColumn<QList<PaymentSpec>>("payments");
        QTest::addColumn<QList<ClaimSpec>>("claims");
        QTest::addColumn<DashboardStats>("expected");

        // The same time as the fixture's default clock, so most rows measure from it.
        const QDateTime march(QDate(2026, 3, 5), QTime(10, 0));
        const QDateTime newYear(QDate(2026, 1, 1), QTime(0, 0));
        const QDateTime lastMinute(QDate(2025, 12, 31), QTime(23, 59));
        const QDateTime lastSecond(QDate(2025, 12, 31), QTime(23, 59, 59));

        QTest::newRow("nothing at all") << march << QList<MemberSpec>{} << QList<PaymentSpec>{}
                                        << QList<ClaimSpec>{} << statsOf(0, 0, 0, 0, 0, 0, 0, 0);

        // The 1000 and 2000 payments fall in 2025, so only 250.25 + 0.5 = 250.75 counts.
        QTest::newRow("31 Dec 23:59 is last year, 1 Jan 00:00 this year")
            << march << QList<MemberSpec>{}
            << QList<PaymentSpec>{{lastMinute, 1000},
                                  {lastSecond, 2000},
                                  {newYear, 250.25},
                                  {march, 0.5}}
            << QList<ClaimSpec>{} << statsOf(0, 0, 0, 0, 0, 250.75, 0, 0);

        // Now is one second past midnight on 1 January. The 23:59:59 payment still belongs to last
        // year, leaving 20.
        QTest::newRow("the year turns at local midnight, also on 1 January itself")
            << newYear.addSecs(1) << QList<MemberSpec>{}
            << QList<PaymentSpec>{{lastSecond, 10}, {newYear, 20}} << QList<ClaimSpec>{}
            << statsOf(0, 0, 0, 0, 0, 20, 0, 0);

        // Pending claims: only the two PENDING rows, giving 2, whatever amount one carries. Paid:
        // only the uppercase APPROVED claim decided this year with an amount, giving 300000. The
        // lowercase approved row counts toward nothing.
        QTest::newRow("claims paid: by decision time and status")
            << march << QList<MemberSpec>{} << QList<PaymentSpec>{}
            << QList<ClaimSpec>{
                   // submitted last year, approved this year: counts
                   {"APPROVED", lastMinute.addDays(-20), newYear, 300000},
                   // approved last year: does not
                   {"APPROVED", lastMinute.addDays(-20), lastSecond, 70000},
                   // approved without an amount counts nothing
                   {"APPROVED", march, march, std::nullopt},
                   // an amount on a claim that is not approved is not paid
                   {"REJECTED", march, march, 5000},
                   {"QUERIED", march, march, 6000},
                   {"PENDING", march, QDateTime(), std::nullopt},
                   {"PENDING", lastMinute, QDateTime(), 9000},
                   {"approved", march, march, 8000},
               }
            << statsOf(0, 0, 0, 0, 2, 0, 300000, 0);

        // The six ACTIVE rows are active and the PENDING row is pending; SUSPENDED is in no
        // figure. Due within 30 days: 29 days, 30 days less a second, and 1 second, giving 3.
        // Exactly 30 days and 0 seconds are not due.
        QTest::newRow("renewals: 29 days due, exactly 30 days not")
            << march << QList<MemberSpec>{{"ACTIVE", 29 * kDay},
                                          {"ACTIVE", 30 * kDay},
                                          {"ACTIVE", 30 * kDay - 1},
                                          {"ACTIVE", 1},
                                          {"ACTIVE", 0},  // ends now: neither ended nor due
                                          {"ACTIVE", 200 * kDay},
                                          {"PENDING", 5 * kDay},
                                          {"SUSPENDED", 5 * kDay}}
            << QList<PaymentSpec>{} << QList<ClaimSpec>{} << statsOf(6, 1, 0, 0, 0, 0, 0, 3);

        // Active with cover ended 10 days ago moves to grace, and 45 days ago to lapsed. Grace
        // that ended 31 days ago lapses, while 2 days ago stays in grace. That gives 1 active, 2
        // grace and 2 lapsed; the active member with 10 days left is the one renewal due.
        QTest::newRow("maintenance moves members before they are counted")
            << march
            << QList<MemberSpec>{{"ACTIVE", -10 * kDay},
                                 {"ACTIVE", -45 * kDay},
                                 {"GRACE", -31 * kDay},
                                 {"GRACE", -2 * kDay},
                                 {"ACTIVE", 10 * kDay}}
            << QList<PaymentSpec>{} << QList<ClaimSpec>{} << statsOf(1, 0, 2, 2, 0, 0, 0, 1);

        // Only exact uppercase statuses count, giving 2 pending and 1 lapsed. SUSPENDED, lowercase
        // active and the empty status appear in no figure.
        QTest::newRow("statuses are counted as stored; others in no figure")
            << march
            << QList<MemberSpec>{{"PENDING", kDay},   {"PENDING", kDay},    {"LAPSED", -90 * kDay},
                                 {"SUSPENDED", kDay}, {"active", 5 * kDay}, {"", kDay}}
            << QList<PaymentSpec>{} << QList<ClaimSpec>{} << statsOf(0, 2, 0, 1, 0, 0, 0, 0);
    }
    void figures()
    {
        QFETCH(QDateTime, now);
        QFETCH(QList<MemberSpec>, members);
        QFETCH(QList<PaymentSpec>, payments);
        QFETCH(QList<ClaimSpec>, claims);
        QFETCH(DashboardStats, expected);
        clearScheme(*m_db);
        // The clock is fixed before seeding, so cover ends and the this-year sums are all measured
        // from the same now.
        m_fx->clock->setFixed(now);
        const qint64 nowSecs = now.toSecsSinceEpoch();
        for (const MemberSpec& m : members)
            addMemberRow(*m_db, m.status, nowSecs + m.coverEndFromNow);
        for (const PaymentSpec& p : payments)
            addPaymentRow(*m_db, p.paidAt.toSecsSinceEpoch(), p.amount);
        for (const ClaimSpec& c : claims) {
            ClaimRow row;
            row.status = c.status;
            row.submittedAt = c.submittedAt.toSecsSinceEpoch();
            // Only a valid time is stored; an invalid one leaves the row's processedAt at
            // ClaimRow's default.
            if (c.processedAt.isValid())
                row.processedAt = c.processedAt.toSecsSinceEpoch();
            row.approved = c.approved;
            addClaimRow(*m_db, row);
        }

        // The combined call and the three single queries must agree on every figure they share.
        QCOMPARE(computeDashboardStats(*m_db), expected);
        QCOMPARE(countPendingClaims(*m_db), expected.pendingClaims);
        QCOMPARE(totalContributionsThisYear(*m_db), expected.totalContributions);
        QCOMPARE(totalClaimsPaidThisYear(*m_db), expected.totalClaimsPaid);
    }

    // Where 1 January falls in summer time, its local midnight is not the
    // zone's standard offset.
    void yearStartsAtLocalMidnightUnderSummerTime()
    {
        // The zone is set for the lifetime of this object, and the fixture below is made inside
        // it.
        TzScope zone("America/Santiago");  // UTC-3 in January
        DbFixture fx;
        auto db = fx.openDb();
        const QDateTime newYear(QDate(2026, 1, 1), QTime(0, 0));
        // Confirms the zone is in effect: local midnight on 1 January is 03:00 UTC, not midnight
        // UTC.
        QCOMPARE(newYear.toSecsSinceEpoch(),
                 QDateTime(QDate(2026, 1, 1), QTime(3, 0), Qt::UTC).toSecsSinceEpoch());
        fx.clock->setFixed(QDateTime(QDate(2026, 2, 1), QTime(12, 0)));
        // One second before local midnight belongs to last year, so only the payment of 2 counts.
        addPaymentRow(*db, newYear.toSecsSinceEpoch() - 1, 1);
        addPaymentRow(*db, newYear.toSecsSinceEpoch(), 2);
        QCOMPARE(totalContributionsThisYear(*db), 2.0);
    }

    // The balance is contributions minus claims paid. Example: 200000 in and 50000 paid gives a
    // balance of 150000 and a share of 150000 / 200000 = 0.75. A ratio above 1 (100 in, -100 paid,
    // ratio 2) shows as 1, one below 0 shows as 0, and a NaN share shows as 0.
    void reserve_data()
    {
        QTest::addColumn<double>("contributions");
        QTest::addColumn<double>("claimsPaid");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("share");
        QTest::newRow("nothing") << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("no contributions, claims paid") << 0.0 << 50000.0 << -50000.0 << 0.0;
        QTest::newRow("claims above contributions") << 100000.0 << 150000.0 << -50000.0 << 0.0;
        QTest::newRow("part retained") << 200000.0 << 50000.0 << 150000.0 << 0.75;
        QTest::newRow("all retained") << 200000.0 << 0.0 << 200000.0 << 1.0;
        QTest::newRow("negative claims cannot retain more than all")
            << 100.0 << -100.0 << 200.0 << 1.0;
        QTest::newRow("negative contributions") << -100.0 << 0.0 << -100.0 << 0.0;
        QTest::newRow("NaN contributions") << kNaN << 10.0 << kNaN << 0.0;
        QTest::newRow("NaN claims") << 100.0 << kNaN << kNaN << 0.0;
        QTest::newRow("infinite contributions") << kInf << 10.0 << kInf << 0.0;
        QTest::newRow("infinite claims") << 100.0 << kInf << -kInf << 0.0;
        QTest::newRow("minus infinite claims") << 100.0 << -kInf << kInf << 1.0;
        QTest::newRow("minus infinite contributions") << -kInf << 0.0 << -kInf << 0.0;
        QTest::newRow("huge") << 1e300 << -1e300 << 2e300 << 1.0;
        QTest::newRow("tiny") << 1e-300 << 0.0 << 1e-300 << 1.0;
    }
    void reserve()
    {
        QFETCH(double, contributions);
        QFETCH(double, claimsPaid);
        QFETCH(double, balance);
        QFETCH(double, share);
        DashboardStats stats;
        stats.totalContributions = contributions;
        stats.totalClaimsPaid = claimsPaid;
        const ReserveFigures r = reserveOf(stats);
        QVERIFY2(sameDouble(r.balance, balance), qPrintable(QString::number(r.balance)));
        // The share must be finite in every row, since the reserve card draws it.
        QVERIFY(std::isfinite(r.retainedShare));
        QCOMPARE(r.retainedShare, share);
    }

    // Alerts come in a fixed order: claims, grace, renewals, pending, lapsed. An alert appears
    // only for a nonzero figure, active members raise none, and only the claims and grace alerts
    // are urgent.
    void alerts_data()
    {
        QTest::addColumn<DashboardStats>("stats");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<bool>>("urgent");
        QTest::addColumn<QList<quint32>>("colours");
        QTest::addColumn<int>("urgentCount");

        QTest::newRow("all clear") << statsOf(5, 0, 0, 0, 0, 1e6, 0, 0) << QStringList{}
                                   << QList<bool>{} << QList<quint32>{} << 0;
        // A count of 1 takes the singular wording throughout.
        QTest::newRow("one of each, no plural s")
            << statsOf(9, 1, 1, 1, 1, 0, 0, 1)
            << QStringList{"1 claim awaiting approval", "1 member in grace period",
                           "1 member cover expiring soon", "1 member awaiting full payment",
                           "1 lapsed member"}
            << QList<bool>{true, true, false, false, false}
            << QList<quint32>{0xFFEF5350, 0xFFFFB74D, 0xFFFFB74D, 0xFF42A5F5, 0xFFEF5350} << 2;
        QTest::newRow("two and more take the s")
            << statsOf(0, 2, 12, 2, 3, 0, 0, 2)
            << QStringList{"3 claims awaiting approval", "12 members in grace period",
                           "2 members cover expiring soon", "2 members awaiting full payment",
                           "2 lapsed members"}
            << QList<bool>{true, true, false, false, false}
            << QList<quint32>{0xFFEF5350, 0xFFFFB74D, 0xFFFFB74D, 0xFF42A5F5, 0xFFEF5350} << 2;
        QTest::newRow("one pending claim and two in grace: 2 urgent")
            << statsOf(0, 0, 2, 0, 1, 0, 0, 0)
            << QStringList{"1 claim awaiting approval", "2 members in grace period"}
            << QList<bool>{true, true} << QList<quint32>{0xFFEF5350, 0xFFFFB74D} << 2;
        QTest::newRow("pending and lapsed members are not urgent")
            << statsOf(0, 4, 0, 1, 0, 0, 0, 0)
            << QStringList{"4 members awaiting full payment", "1 lapsed member"}
            << QList<bool>{false, false} << QList<quint32>{0xFF42A5F5, 0xFFEF5350} << 0;
    }
    void alerts()
    {
        QFETCH(DashboardStats, stats);
        QFETCH(QStringList, titles);
        QFETCH(QList<bool>, urgent);
        QFETCH(QList<quint32>, colours);
        QFETCH(int, urgentCount);
        const std::vector<DashboardAlert> alerts = dashboardAlerts(stats);
        QStringList gotTitles;
        QList<bool> gotUrgent;
        QList<quint32> gotColours;
        for (const DashboardAlert& a : alerts) {
            gotTitles << a.title;
            gotUrgent << a.urgent;
            gotColours << a.colour;
            // Every alert carries a detail text, whatever its figure.
            QVERIFY(!a.detail.isEmpty());
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotUrgent, urgent);
        QCOMPARE(gotColours, colours);
        QCOMPARE(urgentAlertCount(alerts), urgentCount);
    }

    void alertDetailsAndIcons()
    {
        // Each alerting figure is set to 1, so all five alerts appear in their fixed order.
        const auto alerts = dashboardAlerts(statsOf(0, 1, 1, 1, 1, 0, 0, 1));
        QCOMPARE(alerts.size(), size_t(5));
        using Icon = DashboardAlert::Icon;
        const QList<std::pair<Icon, QString>> expected = {
            {Icon::Claims, "Admin action required \u2014 review and approve or reject"},
            {Icon::Grace, "Cover expired \u2014 they have 30 days to renew before lapsing"},
            {Icon::Renewals, "Cover expires within 30 days \u2014 contact to remind them to renew"},
            {Icon::Pending, "Registered but contribution not yet complete \u2014 no cover active"},
            {Icon::Lapsed, "Grace period passed \u2014 must pay full contribution to reinstate"},
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(alerts[size_t(i)].icon, expected[i].first);
            QCOMPARE(alerts[size_t(i)].detail, expected[i].second);
        }
    }

    // Amounts a sync may have stored as they came: texts, infinities, huge
    // and negative values. The sums take each as a row read does (a NaN
    // cannot be stored: SQLite turns it into NULL), nothing fails, and the
    // reserve card still gets a share it can draw.
    void rawAmounts_data()
    {
        QTest::addColumn<QStringList>("amounts");  // SQL literals
        QTest::newRow("texts") << QStringList{"'abc'", "'12abc'", "' 7 '", "'1e3'", "100.25"};
        QTest::newRow("blob") << QStringList{"X'3132'", "3"};
        QTest::newRow("plus infinity") << QStringList{"9e999", "100"};
        QTest::newRow("both infinities") << QStringList{"9e999", "-9e999", "100"};
        QTest::newRow("huge") << QStringList{"1e300", "1e300", "-5"};
        QTest::newRow("overflows to infinity") << QStringList{"1.7e308", "1.7e308"};
        QTest::newRow("negative") << QStringList{"-250000", "100"};
        // Each value fits in 64 bits, but their sum does not.
        QTest::newRow("integers beyond 64 bits")
            << QStringList{"9223372036854775807", "9223372036854775807"};
    }
    void rawAmounts()
    {
        QFETCH(QStringList, amounts);
        clearScheme(*m_db);
        m_fx->clock->setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        const qint64 now = m_fx->nowSecs();
        for (const QString& amount : amounts) {
            // Each amount goes into a fresh row first written with 1, then replaced by the raw
            // literal, so the column holds exactly that value and type.
            const qint64 pay = addPaymentRow(*m_db, now, 1);
            m_db->execRaw(
                QStringLiteral("UPDATE contributions SET amount = %1 WHERE id = ?").arg(amount),
                {pay});
            ClaimRow claim;
            claim.status = "APPROVED";
            claim.submittedAt = now;
            claim.processedAt = now;
            claim.approved = 1;
            // The same raw literal goes into an approved, processed claim, so both sums see the
            // same inputs.
            const qint64 id = addClaimRow(*m_db, claim);
            m_db->execRaw(
                QStringLiteral("UPDATE claims SET amount_approved = %1 WHERE id = ?").arg(amount),
                {id});
        }
        // A bound NaN arrives as NULL, which the nullable column keeps.
        {
            ClaimRow claim;
            claim.status = "APPROVED";
            claim.submittedAt = now;
            claim.processedAt = now;
            const qint64 id = addClaimRow(*m_db, claim);
            m_db->execRaw("UPDATE claims SET amount_approved = ? WHERE id = ?", {kNaN, id});
            // Confirms that the table really holds a NULL here, so the sums below meet one.
            QVERIFY(m_db->scalar("SELECT amount_approved IS NULL FROM claims WHERE id = ?", {id})
                        .toBool());
        }

        // The definition, row by row in id order, as the C API reads each value.
        auto loopSum = [&](const char* sql) {
            // Adds each row's value as st.real reads it, in id order. This gives the reference
            // that the dashboard's totals must match bit for bit.
            double sum = 0;
            SqliteStatement st(m_db->connection().handle(), QString::fromLatin1(sql));
            while (st.step())
                sum += st.real(0);
            return sum;
        };
        const double contributions = loopSum("SELECT amount FROM contributions ORDER BY id");
        const double claimsPaid = loopSum("SELECT amount_approved FROM claims ORDER BY id");

        const DashboardStats stats = computeDashboardStats(*m_db);
        // With sameDouble, a case whose infinities cancel into NaN (such as both infinities) still
        // compares equal.
        QVERIFY2(sameDouble(stats.totalContributions, contributions),
                 qPrintable(QString::number(stats.totalContributions, 'g', 17)));
        QVERIFY2(sameDouble(stats.totalClaimsPaid, claimsPaid),
                 qPrintable(QString::number(stats.totalClaimsPaid, 'g', 17)));

        const ReserveFigures reserve = reserveOf(stats);
        QVERIFY(std::isfinite(reserve.retainedShare));
        // Whatever the sums are, the share stays within 0 to 1.
        QVERIFY(reserve.retainedShare >= 0 && reserve.retainedShare <= 1);
        // The cards' texts come out whatever the figures are.
        for (double figure : {stats.totalContributions, stats.totalClaimsPaid, reserve.balance}) {
            // The formatters must cope with infinities, NaN and huge values, and still give the
            // UGX prefix and, for millions, the M suffix.
            QVERIFY(formatUGX(figure).startsWith("UGX "));
            QVERIFY(formatUGXMillions(figure).startsWith("UGX "));
            QVERIFY(formatUGXMillions(figure).endsWith('M'));
        }
    }

    // The aggregates read ranges of the indexes made for them, never every row:
    // the statements the dashboard runs are caught as it runs them, and each
    // one's plan is read.
    void figuresComeFromIndexes()
    {
        QStringList statements;
        // Trace callback: for SQLITE_TRACE_STMT, the fourth argument is the statement's SQL text.
        // Only statements starting with SELECT are kept.
        const auto collect = [](unsigned, void* context, void*, void* sql) -> int {
            const QString text = QString::fromUtf8(static_cast<const char*>(sql));
            if (text.startsWith(QLatin1String("SELECT")))
                static_cast<QStringList*>(context)->append(text);
            return 0;
        };
        sqlite3* handle = m_db->connection().handle();
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, collect, &statements);
        computeDashboardStats(*m_db);
        // Tracing stops before this test runs its own statements and before statements goes out of
        // scope, since the hook holds its address.
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);

        // Every figure the screen shows comes from one of these aggregates.
        QStringList aggregates;
        for (const QString& sql : statements) {
            if (sql.contains(QLatin1String("COUNT(")) || sql.contains(QLatin1String("TOTAL(")))
                aggregates << sql;
        }
        // Exactly five traced SELECTs use COUNT or TOTAL.
        QCOMPARE(aggregates.size(), 5);
        QSet<QString> indexes;
        for (const QString& sql : aggregates) {
            SqliteStatement st(handle, "EXPLAIN QUERY PLAN " + sql);
            QStringList plan;
            // Column 3 of EXPLAIN QUERY PLAN holds each step's detail text.
            while (st.step())
                plan << st.text(3);
            // A figure over some rows reads a range of an index (SEARCH); the
            // count per status may read the whole index, but never the table.
            const bool narrowed = sql.contains(QLatin1String(" WHERE "));
            for (const QString& step : plan) {
                QVERIFY2(narrowed ? step.startsWith(QLatin1String("SEARCH "))
                                  : step.contains(QLatin1String("COVERING INDEX")),
                         qPrintable(sql + "\n" + plan.join('\n')));
                // Takes the word after "INDEX "; for example, "SEARCH members USING INDEX
                // members_status_cover_end (status=?)" yields members_status_cover_end.
                const qsizetype at = step.indexOf(QLatin1String("INDEX "));
                if (at >= 0)
                    indexes << step.mid(at + 6).section(QLatin1Char(' '), 0, 0);
            }
        }
        // Exactly these three indexes are used, and no other.
        QCOMPARE(indexes, (QSet<QString>{"members_status_cover_end", "claims_status_processed_at",
                                         "contributions_paid_at"}));
    }

    void recentMembersAreTheFirstRegistered()
    {
        clearScheme(*m_db);
        const qint64 now = m_fx->nowSecs();
        // An empty members table gives an empty list.
        QVERIFY(recentMembers(*m_db).empty());
        QList<qint64> ids;
        for (int i = 0; i < 7; ++i)
            ids << addMemberRow(*m_db, "PENDING", now + kDay, QStringLiteral("Member %1").arg(i));
        // A later status change does not move a member up.
        m_db->execRaw("UPDATE members SET status = 'ACTIVE' WHERE id = ?", {ids[4]});
        // With no limit given, five members come back in the order they were added.
        const std::vector<Member> five = recentMembers(*m_db);
        QCOMPARE(five.size(), size_t(5));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(five[size_t(i)].id, ids[i]);
            QCOMPARE(five[size_t(i)].fullName, QStringLiteral("Member %1").arg(i));
        }
        // An explicit limit is honoured, and a limit of 0 gives none.
        QCOMPARE(recentMembers(*m_db, 2).size(), size_t(2));
        QCOMPARE(recentMembers(*m_db, 0).size(), size_t(0));
    }

    // ---- the holder --------------------------------------------------------------

    void holderComputesOnFirstReadAndKeepsTheFigures()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        const qint64 now = fx.nowSecs();
        await(worker.run([now](AppDatabase& db) {
            addMemberRow(db, "ACTIVE", now - 10 * kDay);  // moves to grace when computed
            addPaymentRow(db, now, 135000);
        }));
        // DashboardState holds the holder; the test reaches it through the provider accessor.
        DashboardState state(worker);
        DashboardStatsHolder& holder = state.dashboardStatsProvider();
        // What the screen would see at each change.
        QList<std::pair<AsyncValue<DashboardStats>::State, double>> seen;
        // Records the state and the contributions sum at every change signal, as a screen would
        // see them.
        connect(&holder, &ObservableBase::changed, this, [&] {
            seen.append({holder.get().state, holder.get().value.totalContributions});
        });
        using State = AsyncValue<DashboardStats>::State;

        // The first read starts the computation and is never told of a change
        // while it reads, however fast the worker is.
        QCOMPARE(holder.get().state, State::Loading);
        // get() started the computation but emitted no change while it was being read.
        QVERIFY(seen.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return holder.get().state != State::Loading; }));
        QCOMPARE(holder.get().state, State::Data);
        // The member whose cover ended 10 days ago counts as grace, having been moved when the
        // figures were computed.
        QCOMPARE(holder.get().value, statsOf(0, 0, 1, 0, 0, 135000, 0, 0));
        QCOMPARE(seen, (QList<std::pair<State, double>>{{State::Data, 135000}}));

        // Another screen's write leaves the figures as they were computed.
        await(worker.run([now](AppDatabase& db) { addPaymentRow(db, now, 15000); }));
        // Pending events are processed, so any change caused by the write would have arrived by
        // now; none does.
        QCoreApplication::processEvents();
        QCOMPARE(holder.get().value.totalContributions, 135000.0);
        QCOMPARE(seen.size(), 1);

        // Refresh shows the loading state (the old figures kept meanwhile),
        // then the new figures.
        holder.refresh();
        QVERIFY(QTest::qWaitFor([&] { return holder.get().state == State::Data; }));
        QCOMPARE(holder.get().value.totalContributions, 150000.0);
        QCOMPARE(seen,
                 (QList<std::pair<State, double>>{
                     {State::Data, 135000}, {State::Loading, 135000}, {State::Data, 150000}}));
    }

    // A refresh while a computation runs is not lost: one more computation
    // follows, and it sees what was written before the refresh.
    void refreshDuringAComputationRunsAgain()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        const qint64 now = fx.nowSecs();
        DashboardStatsHolder holder(worker);
        holder.get();  // started; its work is queued on the worker
        // Handed over after the first computation, so that one cannot see it.
        auto write = worker.run([now](AppDatabase& db) { addPaymentRow(db, now, 500); });
        // Two refreshes arrive during one computation. The single result of 500 shows that one
        // follow-up run, after the write, produced the figures.
        holder.refresh();
        holder.refresh();
        QVERIFY(QTest::qWaitFor(
            [&] { return holder.get().state == AsyncValue<DashboardStats>::State::Data; }));
        // The write had finished before the shown result, so that result came from a run after it.
        QVERIFY(write.isFinished());
        QCOMPARE(holder.get().value.totalContributions, 500.0);
        // And nothing more is under way.
        QSignalSpy changed(&holder, &ObservableBase::changed);
        // An empty job queued behind everything shows that the worker is idle; no further change
        // follows.
        await(worker.run([](AppDatabase&) {}));
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 0);
    }

    void aFailureIsShownAndRefreshTriesAgain()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        // With claims renamed away, the computation's query fails.
        await(worker.run([](AppDatabase& db) { db.execRaw("ALTER TABLE claims RENAME TO c2"); }));
        DashboardStatsHolder holder(worker);
        holder.get();
        QVERIFY(QTest::qWaitFor(
            [&] { return holder.get().state != AsyncValue<DashboardStats>::State::Loading; }));
        QCOMPARE(holder.get().state, AsyncValue<DashboardStats>::State::Error);
        // The error state carries the database's message.
        QVERIFY2(holder.get().error.contains("no such table: claims"),
                 qPrintable(holder.get().error));

        await(worker.run([](AppDatabase& db) { db.execRaw("ALTER TABLE c2 RENAME TO claims"); }));
        holder.refresh();
        QVERIFY(QTest::qWaitFor(
            [&] { return holder.get().state != AsyncValue<DashboardStats>::State::Loading; }));
        QCOMPARE(holder.get().state, AsyncValue<DashboardStats>::State::Data);
        // A successful refresh clears the earlier error text.
        QVERIFY(holder.get().error.isEmpty());
    }

    // A holder can go while its computation runs (a screen's own holder, the
    // application closing); the result then reaches nobody, and another
    // holder on the same worker still gets its own.
    void holderDestroyedWhileComputing()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        const qint64 now = fx.nowSecs();
        await(worker.run([now](AppDatabase& db) { addPaymentRow(db, now, 42); }));
        DashboardStatsHolder survivor(worker);
        {
            // This holder's result arrives after it is destroyed, while survivor's own request
            // still yields the payment of 42.
            DashboardStatsHolder gone(worker);
            gone.get();
            survivor.get();
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return survivor.get().state == AsyncValue<DashboardStats>::State::Data; }));
        QCOMPARE(survivor.get().value.totalContributions, 42.0);
    }

    void appStateMakesOneDashboard()
    {
        DbFixture fx;
        AppState::Config config;
        config.databasePath = fx.dbPath();
        config.installationSettingsPath = fx.settingsPath();
        // Cheap hashing settings keep building the application state fast in tests.
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        // dashboard() returns the same object on every call, and with it the same stats holder.
        DashboardState* first = &state.dashboard();
        QCOMPARE(&state.dashboard(), first);
        QCOMPARE(&first->dashboardStatsProvider(), &state.dashboard().dashboardStatsProvider());
    }
};

QTEST_GUILESS_MAIN(TstDashboard)
#include "tst_dashboard.moc"
