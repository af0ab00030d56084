// The dashboard's figures and every report row against the same written out
// from their definitions: a seeded random scheme (amounts in quarters, so
// every sum is exact in any order), every row of every table read in id order
// and counted and added up in C++. The same again once our indexes are gone,
// as on a file made elsewhere.
#include "core/dashboard/dashboard_stats.h"
#include "core/database/app_database.h"
#include "core/database/db_worker.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/reports/report_reader.h"
#include "db_fixture.h"
#include "report_probe.h"
#include "scheme_rows.h"

#include <cmath>

#include <QRandomGenerator>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in one day, 86400; every time in this file is in whole seconds since the epoch.
constexpr qint64 kDay = 24 * 60 * 60;

// Now lies 19 days after the year turned, so the year boundary and the
// 30-day renewal window are both inside the spread of times.
const QDateTime kNow(QDate(2026, 1, 20), QTime(10, 0));
// Contribution and claim totals count only rows stamped at or after this instant, so the generator
// spreads their times around it.
const QDateTime kYearStart(QDate(2026, 1, 1), QTime(0, 0));

// Row counts that fillScheme reports back, so a case can check that the data set is large enough
// without querying the file.
struct Scheme {
    int members = 0;
    int payments = 0;
    int claims = 0;
    int facilities = 0;
    int auditEntries = 0;
};

// Wraps one seeded QRandomGenerator, so the same seed always yields the same scheme, row for row.
class Generator {
public:
    explicit Generator(quint32 seed) : m_random(seed) {}

    // Returns a value in [0, n).
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // `from` must not be empty, since the index comes from below(size).
    template <typename T> const T& pick(const QList<T>& from)
    {
        return from[below(int(from.size()))];
    }
    // A multiple of 0.25 in [lo, hi] quarters: sums of these are exact.
    double quarters(int lo, int hi) { return (lo + below(hi - lo + 1)) * 0.25; }
    // Around `centre`, within `spreadDays` either side, now and then exactly on it.
    qint64 around(qint64 centre, int spreadDays, const QList<qint64>& exact = {})
    {
        // Only when offsets are given is the 8% draw made. The hit lands exactly on a boundary
        // such as now, now - 1 s or now + 30 days, which the strict comparisons below treat
        // differently.
        if (!exact.isEmpty() && chance(8))
            return centre + pick(exact);
        // Otherwise picks uniformly in [centre - spreadDays, centre + spreadDays). For example,
        // around(now, 75) gives a cover end within 75 days of now.
        return centre - spreadDays * kDay +
               qint64(m_random.bounded(quint64(2 * spreadDays * kDay)));
    }

private:
    QRandomGenerator m_random;
};

Scheme fillScheme(AppDatabase& db, quint32 seed)
{
    Generator g(seed);
    Scheme made;
    const qint64 now = kNow.toSecsSinceEpoch();
    const qint64 yearStart = kYearStart.toSecsSinceEpoch();
    const QList<QString> names = {"Akiiki Mugisa",  "Nakato, \"Grace\"", "Bwambale Joseph",
                                  " Kemigisa Ruth", "Ссылка Тусиме",     "名前 Kato",
                                  "Biira 🙂"};
    const QList<QString> districts = {"Kabarole", "Bunyangabo", "Bundibugyo", "Kasese", "Other"};
    const QList<QString> tiers = {"MEMBER_ONLY", "PLUS_1", "PLUS_2", "PLUS_3", "PLUS_4"};

    auto tx = db.transaction();
    for (int i = 0; i < 15; ++i) {
        db.insert(ChangeSet(Facility::table())
                      .set("facility_code", QStringLiteral("FAC-%1").arg(100 + i))
                      .set("name", QStringLiteral("Facility %1").arg(i))
                      .set("district", g.pick(districts))
                      .set("facility_type", "CLINIC")
                      .set("is_active", !g.chance(30)));
    }
    // Claims below pick facility ids from 1 to this count.
    made.facilities = 20;  // and the five of the seed

    // The lower-case "active" matches none of the exact status comparisons in
    // dashboardByDefinition, so such members are counted in no status figure.
    const QList<QString> memberStatuses = {"ACTIVE", "ACTIVE", "ACTIVE",    "PENDING",
                                           "GRACE",  "LAPSED", "SUSPENDED", "active"};
    // With these offsets, cover ends fall exactly on now, on the 30-day renewal limit and one
    // second either side of each.
    const QList<qint64> coverEdges = {
        0, 1, -1, 30 * kDay, 30 * kDay - 1, 30 * kDay + 1, -30 * kDay, -30 * kDay - 1};
    for (int i = 0; i < 3000; ++i) {
        const qint64 end = g.around(now, 75, coverEdges);
        // Cover starts 365 days before it ends.
        ChangeSet row =
            memberRow(QStringLiteral("KAVU-2025-%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                      at(end - 365 * kDay))
                .set("cover_end_date", at(end))
                .set("full_name", g.pick(names) + QString::number(i))
                .set("district", g.pick(districts))
                .set("tier", g.pick(tiers))
                .set("status", g.pick(memberStatuses));
        if (g.chance(70))
            row.set("phone", QStringLiteral("0772%1").arg(i, 6, 10, QLatin1Char('0')));
        db.insert(row);
    }
    made.members = 3000;

    const QList<qint64> yearEdges = {0, -1, 1, -60};
    const QList<QString> methods = {"CASH", "MOBILE MONEY", "BANK"};
    for (int i = 0; i < 4000; ++i) {
        // Amounts may be negative, down to -100.0, and times straddle the year start, with exact
        // hits at 0, -1 s, +1 s and -60 s.
        const qint64 id = addPaymentRow(db, g.around(yearStart, 25, yearEdges),
                                        g.quarters(-400, 1200000), 1 + g.below(3000));
        // addPaymentRow takes only a time, an amount and a member row id, so the payment method
        // and period are written onto the new row afterwards.
        db.execRaw("UPDATE contributions SET payment_method = ?, period_covered = ? WHERE id = ?",
                   {g.pick(methods), g.chance(50) ? "2025-2026" : "2026-2027", id});
    }
    made.payments = 4000;

    const QList<QString> claimStatuses = {"PENDING", "APPROVED", "APPROVED", "REJECTED", "QUERIED"};
    const QList<QString> types = {"OPD", "IPD", "ANTENATAL", "BEREAVEMENT"};
    for (int i = 0; i < 3000; ++i) {
        ClaimRow c;
        c.status = g.pick(claimStatuses);
        c.type = g.pick(types);
        c.claimed = g.quarters(0, 8000000);
        // About 90% of APPROVED claims get an approved amount, against 10% of the others. 5% of
        // those amounts are exactly 0.0, so the reports meet both a missing amount and a zero one.
        if (c.status == "APPROVED" ? g.chance(90) : g.chance(10))
            c.approved = g.chance(5) ? 0.0 : g.quarters(0, 8000000);
        c.submittedAt = g.around(yearStart, 30, yearEdges);
        // Every decided claim, and 5% of pending ones, gets a processed time.
        if (c.status != "PENDING" || g.chance(5))
            c.processedAt = g.around(yearStart, 20, yearEdges);
        if (!g.chance(20))
            c.facilityId = g.chance(3) ? 999 : 1 + g.below(made.facilities);
        if (g.chance(70))
            c.diagnosis = g.chance(5) ? QString() : QStringLiteral("Malaria, \"severe\" %1").arg(i);
        c.memberRowId = 1 + g.below(3000);
        addClaimRow(db, c);
    }
    made.claims = 3000;

    for (int i = 0; i < 3000; ++i) {
        const qint64 id = db.logAction(g.pick(names), g.chance(50) ? "CREATE" : "PAYMENT",
                                       g.chance(50) ? "MEMBERS" : "CLAIMS",
                                       QStringLiteral("Entry %1,\n\"quoted\"").arg(i));
        // The time logAction leaves is overwritten with one spread 40 days around the year start.
        db.execRaw("UPDATE audit_logs SET created_at = ? WHERE id = ?",
                   {g.around(yearStart, 40), id});
    }
    made.auditEntries = 3000;
    // All four tables are written in this one transaction and committed together.
    tx->commit();
    return made;
}

// ---- the definitions, row by row ---------------------------------------------------

DashboardStats dashboardByDefinition(AppDatabase& db)
{
    const qint64 now = kNow.toSecsSinceEpoch();
    const qint64 yearStart = kYearStart.toSecsSinceEpoch();
    DashboardStats s;
    {
        SqliteStatement st(db.connection().handle(),
                           "SELECT status, cover_end_date FROM members ORDER BY id");
        while (st.step()) {
            QString status = st.text(0);
            const qint64 end = st.int64(1);
            // The maintenance that runs first.
            const qint64 graceEnd = end + kGraceDays * kDay;
            // Applies the status maintenance in memory, without touching the file, so the figures
            // match what the dashboard sees after its own maintenance. A member whose cover ends
            // exactly at now stays ACTIVE, because end < now is false.
            if (status == "ACTIVE" && end < now)
                status = now < graceEnd ? "GRACE" : "LAPSED";
            else if (status == "GRACE" && graceEnd < now)
                status = "LAPSED";
            s.activeMembers += status == "ACTIVE";
            s.pendingMembers += status == "PENDING";
            s.graceMembers += status == "GRACE";
            s.lapsedMembers += status == "LAPSED";
            // Counts strictly inside (now, now + 30 days): an end at now + 30 days - 1 s counts,
            // while one at exactly now + 30 days does not.
            s.renewalsDue += status == "ACTIVE" && end > now && end < now + 30 * kDay;
        }
    }
    {
        SqliteStatement st(db.connection().handle(),
                           "SELECT amount, paid_at FROM contributions ORDER BY id");
        while (st.step()) {
            // The start is inclusive: a payment at yearStart counts, one at yearStart - 1 s does
            // not.
            if (st.int64(1) >= yearStart)
                s.totalContributions += st.real(0);
        }
    }
    {
        SqliteStatement st(db.connection().handle(),
                           "SELECT status, amount_approved, processed_at FROM claims ORDER BY id");
        while (st.step()) {
            s.pendingClaims += st.text(0) == "PENDING";
            // Only approved claims processed this year count, and a claim with no processed time
            // never counts.
            if (st.text(0) == "APPROVED" && !st.isNull(2) && st.int64(2) >= yearStart)
                s.totalClaimsPaid += st.real(1);
        }
    }
    return s;
}

using Rows = std::vector<QStringList>;

// The em dash that the reports print in place of a missing value.
const QString kDash = QStringLiteral("\u2014");

// Builds each report's rows as the reader should give them, read through the ORM in id order and
// formatted with the same helpers, so the comparison covers row selection and order as well as the
// sums.
Rows reportByDefinition(AppDatabase& db, ReportKind kind)
{
    const qint64 now = kNow.toSecsSinceEpoch();
    Rows rows;
    switch (kind) {
    case ReportKind::Members:
        for (const Member& m : db.select<Member>("ORDER BY id"))
            rows.push_back({m.memberId, m.fullName, m.district, QString(m.tier).replace('_', ' '),
                            m.status, formatNumericDate(m.coverEndDate)});
        break;
    case ReportKind::Contributions: {
        double sum = 0;
        for (const Contribution& c : db.select<Contribution>("ORDER BY id")) {
            rows.push_back({c.receiptNumber, formatPlainAmount(c.amount), c.paymentMethod,
                            c.periodCovered, formatNumericDate(c.paidAt), c.recordedBy});
            sum += c.amount;
        }
        // The TOTAL row adds every payment, whatever its year, unlike the dashboard's year-to-date
        // figure.
        rows.push_back({"", "", "", "", "TOTAL:", formatPlainAmount(sum)});
        break;
    }
    case ReportKind::Claims:
        for (const Claim& c : db.select<Claim>("ORDER BY id"))
            rows.push_back({c.claimRef, c.claimType, c.diagnosis.value_or(kDash),
                            formatPlainAmount(c.amountClaimed),
                            c.amountApproved ? formatPlainAmount(*c.amountApproved) : kDash,
                            c.status, formatNumericDate(c.submittedAt)});
        break;
    case ReportKind::Bereavement:
        for (const Claim& c : db.select<Claim>("ORDER BY id")) {
            if (c.claimType == "BEREAVEMENT")
                rows.push_back({c.claimRef, QString::number(c.memberId),
                                formatPlainAmount(c.amountClaimed), c.status,
                                formatNumericDate(c.submittedAt)});
        }
        break;
    case ReportKind::Renewals:
        for (const Member& m : db.select<Member>("ORDER BY id")) {
            const qint64 end = m.coverEndDate.toSecsSinceEpoch();
            // Same window as renewalsDue, but on the stored status, so this matches the reader
            // only as long as both read the same file.
            if (m.status == "ACTIVE" && end > now && end < now + 30 * kDay)
                rows.push_back({m.memberId, m.fullName, m.district, m.phone.value_or(kDash),
                                formatNumericDate(m.coverEndDate),
                                QString::number(qint64(std::floor(double(end - now) / kDay)))});
        }
        break;
    case ReportKind::Financial: {
        const DashboardStats s = dashboardByDefinition(db);
        const double reserve = s.totalContributions - s.totalClaimsPaid;
        // The divisor falls back to 1.0 when contributions are not positive, so there is no
        // division by zero. For example, 1000 in and 250 paid gives a reserve of 750 and "75.0%".
        const double percent =
            reserve / (s.totalContributions > 0 ? s.totalContributions : 1.0) * 100.0;
        rows = {{"Total Contributions (YTD)", formatPlainAmount(s.totalContributions)},
                {"Total Claims Paid (YTD)", formatPlainAmount(s.totalClaimsPaid)},
                {"Reserve Balance", formatPlainAmount(reserve)},
                {"Reserve %", QString::number(percent, 'f', 1) + "%"}};
        break;
    }
    case ReportKind::Facilities: {
        // Claims are read once and scanned for each facility, so every facility appears, with a
        // count of 0 when none of its claims matched.
        const std::vector<Claim> claims = db.select<Claim>("ORDER BY id");
        for (const Facility& f : db.select<Facility>("ORDER BY id")) {
            qint64 count = 0;
            double claimed = 0;
            for (const Claim& c : claims) {
                if (c.facilityId == f.id) {
                    ++count;
                    claimed += c.amountClaimed;
                }
            }
            rows.push_back(
                {f.name, f.district, QString::number(count), formatPlainAmount(claimed)});
        }
        break;
    }
    case ReportKind::AuditLog:
        for (const AuditLog& a : db.select<AuditLog>("ORDER BY id"))
            rows.push_back(
                {a.userId, a.action, a.module, a.description, formatNumericDateTime(a.createdAt)});
        break;
    }
    return rows;
}

// Lists explicitly created indexes only. SQLite stores a NULL sql for the automatic indexes behind
// UNIQUE and PRIMARY KEY, so those are left out and never dropped.
QStringList ourIndexes(AppDatabase& db)
{
    QStringList names;
    SqliteStatement st(db.connection().handle(),
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (st.step())
        names << st.text(0);
    return names;
}

}  // namespace

class TstEquivalence : public QObject {
    Q_OBJECT

    std::unique_ptr<DbFixture> m_template;  // the scheme as filled, copied for each case
    // The per-case copy of m_template's file, with m_db and m_worker both opened on it.
    std::unique_ptr<DbFixture> m_fx;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<DbWorker> m_worker;  // a second connection, as the dialogs read
    Scheme m_scheme;

    void checkReports()
    {
        // Each kind is checked against its definition on the same file, one after another.
        for (ReportKind kind :
             {ReportKind::Members, ReportKind::Contributions, ReportKind::Claims,
              ReportKind::Bereavement, ReportKind::Renewals, ReportKind::Financial,
              ReportKind::Facilities, ReportKind::AuditLog}) {
            const Rows expected = reportByDefinition(*m_db, kind);
            ReportReader reader(*m_worker, kind);
            Rows rows;
            QVERIFY2(readAllRows(reader, rows), qPrintable(reader.error()));
            // The count is checked first, so the loop below never indexes past either list.
            QVERIFY2(rows.size() == expected.size(),
                     qPrintable(QStringLiteral("%1: %2 rows, %3 expected")
                                    .arg(reportTitle(kind))
                                    .arg(rows.size())
                                    .arg(expected.size())));
            for (size_t i = 0; i < rows.size(); ++i) {
                QVERIFY2(rows[i] == expected[i],
                         qPrintable(QStringLiteral("%1, row %2: %3 | expected %4")
                                        .arg(reportTitle(kind))
                                        .arg(i)
                                        .arg(rows[i].join(" ; "), expected[i].join(" ; "))));
            }
        }
    }

    void checkDashboard()
    {
        const DashboardStats expected = dashboardByDefinition(*m_db);
        const DashboardStats got = computeDashboardStats(*m_db);
        QCOMPARE(got.activeMembers, expected.activeMembers);
        QCOMPARE(got.pendingMembers, expected.pendingMembers);
        QCOMPARE(got.graceMembers, expected.graceMembers);
        QCOMPARE(got.lapsedMembers, expected.lapsedMembers);
        QCOMPARE(got.renewalsDue, expected.renewalsDue);
        QCOMPARE(got.pendingClaims, expected.pendingClaims);
        // Totals are compared exactly as doubles, which holds only because every amount is a whole
        // number of quarters.
        QCOMPARE(got.totalContributions, expected.totalContributions);
        QCOMPARE(got.totalClaimsPaid, expected.totalClaimsPaid);
        // The single-figure helpers must agree with the combined computation too.
        QCOMPARE(countPendingClaims(*m_db), expected.pendingClaims);
        QCOMPARE(totalContributionsThisYear(*m_db), expected.totalContributions);
        QCOMPARE(totalClaimsPaidThisYear(*m_db), expected.totalClaimsPaid);
        // The data set reaches every figure, so a figure stuck at 0 shows.
        QVERIFY(expected.activeMembers > 0 && expected.pendingMembers > 0 &&
                expected.graceMembers > 0 && expected.lapsedMembers > 0 &&
                expected.renewalsDue > 0 && expected.pendingClaims > 0);
        QVERIFY(expected.totalContributions > 0 && expected.totalClaimsPaid > 0);
    }

    // Each case starts from its own copy of the scheme, filled once: none
    // depends on what another did to the file (maintenance moving statuses,
    // indexes dropped) or on the order the cases run in.
    void openCopy(bool withIndexes)
    {
        m_fx = std::make_unique<DbFixture>();
        // The clock is fixed to kNow so the code under test and the definitions share one "now".
        m_fx->clock->setFixed(kNow);
        // The target directory is created first, since QFile::copy does not create directories and
        // fails if the target already exists.
        QDir().mkpath(QFileInfo(m_fx->dbPath()).path());
        QVERIFY(QFile::copy(m_template->dbPath(), m_fx->dbPath()));
        m_db = m_fx->openDb();
        if (!withIndexes) {
            for (const QString& name : ourIndexes(*m_db))
                m_db->execRaw("DROP INDEX " + name);
            QVERIFY(ourIndexes(*m_db).isEmpty());
        } else {
            // Checks that the index set dropped in the other row really exists here.
            QVERIFY(ourIndexes(*m_db).contains("members_status_cover_end"));
        }
        // Opened last, so it sees the file after any indexes were dropped.
        m_worker = std::make_unique<DbWorker>(m_fx->dbPath(), m_fx->options());
    }

    static void withAndWithoutIndexes()
    {
        QTest::addColumn<bool>("withIndexes");
        QTest::newRow("with our indexes") << true;
        QTest::newRow("without them, as on a file made elsewhere") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_template = std::make_unique<DbFixture>();
        m_template->clock->setFixed(kNow);
        auto db = m_template->openDb();
        // The fixed seed makes every run build the same data. The local db is destroyed at the end
        // of this method, before any case copies the file.
        m_scheme = fillScheme(*db, 20260120);
    }
    void cleanup()
    {
        // Released in the reverse of the order openCopy made them, so both connections go before
        // the fixture holding the file.
        m_worker.reset();
        m_db.reset();
        m_fx.reset();
    }

    void dashboard_data() { withAndWithoutIndexes(); }
    void dashboard()
    {
        QFETCH(bool, withIndexes);
        openCopy(withIndexes);
        checkDashboard();
    }

    // Before and after the maintenance that the dashboard runs, which moves
    // statuses (grace, lapsed) that the reports tell apart.
    void reports_data()
    {
        QTest::addColumn<bool>("withIndexes");
        QTest::addColumn<bool>("afterMaintenance");
        QTest::newRow("with our indexes") << true << false;
        QTest::newRow("with our indexes, after maintenance") << true << true;
        QTest::newRow("without them, after maintenance") << false << true;
    }
    void reports()
    {
        QFETCH(bool, withIndexes);
        QFETCH(bool, afterMaintenance);
        openCopy(withIndexes);
        // Maintenance rewrites statuses in the file, and both the reader and reportByDefinition
        // then read the changed rows.
        if (afterMaintenance)
            runStatusMaintenance(*m_db);
        checkReports();
    }

    // The data set reaches every case the reports tell apart.
    void theDataSetCoversTheCases()
    {
        openCopy(true);
        runStatusMaintenance(*m_db);
        const Rows claims = reportByDefinition(*m_db, ReportKind::Claims);
        auto anyRow = [](const Rows& rows, auto test) {
            return std::any_of(rows.begin(), rows.end(), test);
        };
        // Column 2 is the diagnosis and column 4 the approved amount. Each must show the dash for
        // a missing value and "0" for an exact zero at least once.
        QVERIFY(anyRow(claims, [](const QStringList& r) { return r[2] == kDash; }));
        QVERIFY(anyRow(claims, [](const QStringList& r) { return r[4] == kDash; }));
        QVERIFY(anyRow(claims, [](const QStringList& r) { return r[4] == "0"; }));
        QVERIFY(reportByDefinition(*m_db, ReportKind::Renewals).size() > 200);
        QVERIFY(reportByDefinition(*m_db, ReportKind::Bereavement).size() > 200);
        const Rows facilities = reportByDefinition(*m_db, ReportKind::Facilities);
        // Column 2 is the claim count; at least one facility must have matched claims, so the
        // per-facility sums are exercised.
        QVERIFY(anyRow(facilities, [](const QStringList& r) { return r[2] != "0"; }));
        QVERIFY(m_scheme.auditEntries > 200 && m_scheme.payments > 200);
    }
};

QTEST_GUILESS_MAIN(TstEquivalence)
#include "tst_equivalence.moc"
