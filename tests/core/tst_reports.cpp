// The eight reports as the dialog reads them through ReportReader on a real
// worker: titles, headers and cells, then the paging (later pages, far jumps,
// a bounded number of pages held), the pinned window and read failures.
#include "core/database/db_worker.h"
#include "core/reports/report_reader.h"
#include "db_fixture.h"
#include "report_probe.h"
#include "scheme_rows.h"

#include <QSignalSpy>

#include <functional>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in a day and in an hour, for cover ends and claim times given as epoch seconds.
constexpr qint64 kDay = 24 * 60 * 60;
constexpr qint64 kHour = 60 * 60;
// The em dash that reports show where a value is absent.
const QString kDash = QStringLiteral("\u2014");

using Setup = std::function<void(AppDatabase&)>;
using Rows = QList<QStringList>;

// Blocks until a worker future finishes. The constexpr branch lets void futures compile, since
// they have no result to return.
template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

qint64 secsOf(const QDateTime& dt)
{
    return dt.toSecsSinceEpoch();
}

// A member with the columns the member register and renewals show.
Setup member(const QString& memberId, const QString& name, const QString& tier,
             const QString& status, qint64 coverEnd, std::optional<QString> phone = std::nullopt)
{
    // Captures by value, so the step can run later on the worker thread. The cover start is 365
    // days before coverEnd, and the district is always Kasese, which the expected rows repeat.
    return [=](AppDatabase& db) {
        db.insert(memberRow(memberId, at(coverEnd - 365 * kDay))
                      .set("full_name", name)
                      .set("district", "Kasese")
                      .set("tier", tier)
                      .set("status", status)
                      .set("phone", phone)
                      .set("cover_end_date", at(coverEnd)));
    };
}

Setup payment(const QString& receipt, double amount, const QDateTime& paidAt,
              const QString& method = "CASH")
{
    // Every payment belongs to member row 1 and covers one year from paidAt. Receipt, amount,
    // method and date are the cells the contributions report shows.
    return [=](AppDatabase& db) {
        db.insert(ChangeSet(Contribution::table())
                      .set("member_id", qint64(1))
                      .set("amount", amount)
                      .set("paid_at", paidAt)
                      .set("receipt_number", receipt)
                      .set("period_covered", "2026-2027")
                      .set("cover_from", paidAt)
                      .set("cover_to", paidAt.addYears(1))
                      .set("payment_method", method)
                      .set("recorded_by", "Scheme Officer"));
    };
}

Setup claim(ClaimRow row)
{
    return [=](AppDatabase& db) { addClaimRow(db, row); };
}

ClaimRow claimOf(const QString& ref, const QString& type, double claimed,
                 std::optional<double> approved, const QString& status, const QDateTime& submitted,
                 std::optional<QString> diagnosis = QStringLiteral("Malaria"))
{
    // The submission time is set for every status. APPROVED and REJECTED also get a processing
    // time one hour later, and other statuses, matched case-sensitively, get none.
    ClaimRow c;
    c.ref = ref;
    c.type = type;
    c.claimed = claimed;
    c.approved = approved;
    c.status = status;
    c.submittedAt = secsOf(submitted);
    c.diagnosis = diagnosis;
    if (status == "APPROVED" || status == "REJECTED")
        c.processedAt = secsOf(submitted) + kHour;
    return c;
}

// Runs the steps in list order, so the rows get their ids in that order.
Setup all(const QList<Setup>& steps)
{
    return [=](AppDatabase& db) {
        for (const Setup& s : steps)
            s(db);
    };
}

}  // namespace

// Registered so QTest data columns can hold setup steps and report kinds.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(ReportKind)

class TstReports : public QObject {
    Q_OBJECT

    // One file and worker for the tables of cases; each case starts from the
    // seed rows alone.
    std::unique_ptr<DbFixture> m_fx;
    std::unique_ptr<DbWorker> m_worker;

    // Empties the scheme tables but keeps facilities 1 to 5, the seed rows the facilities report
    // always lists. The file is shared across tests, so every case starts with this.
    void resetScheme()
    {
        await(m_worker->run([](AppDatabase& db) {
            for (const char* table : {"members", "contributions", "claims", "audit_logs"})
                db.execRaw(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
            db.execRaw("DELETE FROM facilities WHERE id > 5");
        }));
    }

    // Sets up the case's rows, opens the report and compares every row.
    void checkReport(ReportKind kind)
    {
        QFETCH(Setup, setup);
        QFETCH(Rows, expected);
        resetScheme();
        // The setup runs on the same worker the reader then uses, so its rows are committed before
        // the report opens.
        await(m_worker->run([setup](AppDatabase& db) { setup(db); }));

        ReportReader reader(*m_worker, kind);
        QCOMPARE(reader.kind(), kind);
        std::vector<QStringList> rows;
        // readAllRows reads the report to its end. If it fails, the reader's error text becomes
        // the failure message.
        QVERIFY2(readAllRows(reader, rows), qPrintable(reader.error()));
        QCOMPARE(Rows(rows.begin(), rows.end()), expected);
        // rowCount includes the total row of reports that have one, so it must equal the rows
        // read.
        QCOMPARE(reader.rowCount(), qint64(expected.size()));
        for (const QStringList& row : rows)
            QCOMPARE(row.size(), reportHeader(kind).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = std::make_unique<DbFixture>();
        m_worker = std::make_unique<DbWorker>(m_fx->dbPath(), m_fx->options());
    }
    void cleanupTestCase()
    {
        // The worker is destroyed first, while the fixture and its file still exist.
        m_worker.reset();
        m_fx.reset();
    }

    void titlesAndHeaders_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("header");
        QTest::newRow("members") << ReportKind::Members << "Member Register"
                                 << QStringList{"Member ID", "Full Name", "District",
                                                "Tier",      "Status",    "Cover End"};
        QTest::newRow("contributions") << ReportKind::Contributions << "Contributions Report"
                                       << QStringList{"Receipt No.", "Amount (UGX)", "Method",
                                                      "Period",      "Date",         "Recorded By"};
        QTest::newRow("claims") << ReportKind::Claims << "Claims Report"
                                << QStringList{"Claim Ref", "Type",   "Diagnosis", "Claimed",
                                               "Approved",  "Status", "Date"};
        QTest::newRow("bereavement")
            << ReportKind::Bereavement << "Bereavement Report"
            << QStringList{"Claim Ref", "Member ID", "Amount", "Status", "Date Submitted"};
        QTest::newRow("renewals") << ReportKind::Renewals << "Renewals Due (Next 30 Days)"
                                  << QStringList{"Member ID", "Full Name",  "District",
                                                 "Phone",     "Cover Ends", "Days Left"};
        QTest::newRow("financial") << ReportKind::Financial << "Financial Summary"
                                   << QStringList{"Category", "Amount (UGX)"};
        QTest::newRow("facilities")
            << ReportKind::Facilities << "Claims by Facility"
            << QStringList{"Facility", "District", "No. of Claims", "Total Claimed (UGX)"};
        QTest::newRow("audit log")
            << ReportKind::AuditLog << "Audit Log"
            << QStringList{"User", "Action", "Module", "Description", "Date"};
    }
    void titlesAndHeaders()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, header);
        QCOMPARE(reportTitle(kind), title);
        QCOMPARE(reportHeader(kind), header);
    }

    // ---- one table per report ------------------------------------------------------

    void members_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        // Local midnight of 1 Jan 2027, shown as 1/1/2027: day, month and year without leading
        // zeros.
        const qint64 end = secsOf(QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        QTest::newRow("no members") << Setup([](AppDatabase&) {}) << Rows{};
        // Every underscore becomes a space, doubled and trailing ones too. The status is shown as
        // stored, lower case included.
        QTest::newRow("tiers with underscores show spaces, statuses as stored")
            << all({member("KAVU-2026-0001", "Akiiki Mugisa", "MEMBER_ONLY", "ACTIVE", end),
                    member("KAVU-2026-0002", "Bwambale Joseph", "PLUS_3", "active", end),
                    member("KAVU-2026-0003", "Nakato", "A__B_", "SUSPENDED", end)})
            << Rows{{"KAVU-2026-0001", "Akiiki Mugisa", "Kasese", "MEMBER ONLY", "ACTIVE",
                     "1/1/2027"},
                    {"KAVU-2026-0002", "Bwambale Joseph", "Kasese", "PLUS 3", "active", "1/1/2027"},
                    {"KAVU-2026-0003", "Nakato", "Kasese", "A  B ", "SUSPENDED", "1/1/2027"}};
        // 31 Dec 22:00 UTC is 1 January 01:00 in Kampala.
        QTest::newRow("cover end in local time")
            << member("KAVU-2026-0009", "Kato", "PLUS_1", "PENDING",
                      secsOf(QDateTime(QDate(2026, 12, 31), QTime(22, 0), Qt::UTC)))
            << Rows{{"KAVU-2026-0009", "Kato", "Kasese", "PLUS 1", "PENDING", "1/1/2027"}};
        // Rows follow the table order, so the later identifier, inserted first, comes first.
        QTest::newRow("table order, not identifier order")
            << all({member("KAVU-2026-0010", "Later id", "PLUS_1", "ACTIVE", end),
                    member("KAVU-2025-0001", "Earlier id", "PLUS_1", "ACTIVE", end)})
            << Rows{{"KAVU-2026-0010", "Later id", "Kasese", "PLUS 1", "ACTIVE", "1/1/2027"},
                    {"KAVU-2025-0001", "Earlier id", "Kasese", "PLUS 1", "ACTIVE", "1/1/2027"}};
    }
    void members() { checkReport(ReportKind::Members); }

    void contributions_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        const QDateTime paid(QDate(2026, 3, 5), QTime(9, 7));
        // The contributions report always ends with a total row, even with no payments at all.
        QTest::newRow("no payments: the total row alone")
            << Setup([](AppDatabase&) {}) << Rows{{"", "", "", "", "TOTAL:", "0"}};
        // Three cells of 100 add up to 300; the exact amounts to 301.2.
        QTest::newRow("the total is the rounded exact sum")
            << all({payment("RCP-2026-00001", 100.4, paid), payment("RCP-2026-00002", 100.4, paid),
                    payment("RCP-2026-00003", 100.4, paid, "MOBILE MONEY")})
            << Rows{{"RCP-2026-00001", "100", "CASH", "2026-2027", "5/3/2026", "Scheme Officer"},
                    {"RCP-2026-00002", "100", "CASH", "2026-2027", "5/3/2026", "Scheme Officer"},
                    {"RCP-2026-00003", "100", "MOBILE MONEY", "2026-2027", "5/3/2026",
                     "Scheme Officer"},
                    {"", "", "", "", "TOTAL:", "301"}};
        // 0.5 rounds to 1 and -1500.6 to -1501. The exact total, 0.5 - 1500.6 + 135000 = 133499.9,
        // rounds to 133500.
        QTest::newRow("halves away from zero, negatives keep their minus")
            << all({payment("RCP-2026-00004", 0.5, paid), payment("RCP-2026-00005", -1500.6, paid),
                    payment("RCP-2026-00006", 135000, paid)})
            << Rows{{"RCP-2026-00004", "1", "CASH", "2026-2027", "5/3/2026", "Scheme Officer"},
                    {"RCP-2026-00005", "-1501", "CASH", "2026-2027", "5/3/2026", "Scheme Officer"},
                    {"RCP-2026-00006", "135000", "CASH", "2026-2027", "5/3/2026", "Scheme Officer"},
                    {"", "", "", "", "TOTAL:", "133500"}};
    }
    void contributions() { checkReport(ReportKind::Contributions); }

    void claims_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        const QDateTime on(QDate(2026, 2, 14), QTime(16, 30));
        QTest::newRow("no claims") << Setup([](AppDatabase&) {}) << Rows{};
        // An absent diagnosis or approved amount shows the dash, an empty diagnosis shows empty,
        // and an approved 0 shows 0. Claimed 45000.5 rounds to 45001, and approved 79999.5 to
        // 80000.
        QTest::newRow("dash for what is absent, 0 for an approved 0")
            << all({claim(claimOf("CLM-2026-00001", "OPD", 45000.5, std::nullopt, "PENDING", on,
                                  std::nullopt)),
                    claim(claimOf("CLM-2026-00002", "IPD", 300000, 0.0, "APPROVED", on)),
                    claim(claimOf("CLM-2026-00003", "ANTENATAL", 80000, 79999.5, "APPROVED", on,
                                  QString())),
                    claim(claimOf("BRV-2026-00001", "BEREAVEMENT", 500000, std::nullopt, "REJECTED",
                                  on))})
            << Rows{{"CLM-2026-00001", "OPD", kDash, "45001", kDash, "PENDING", "14/2/2026"},
                    {"CLM-2026-00002", "IPD", "Malaria", "300000", "0", "APPROVED", "14/2/2026"},
                    {"CLM-2026-00003", "ANTENATAL", "", "80000", "80000", "APPROVED", "14/2/2026"},
                    {"BRV-2026-00001", "BEREAVEMENT", "Malaria", "500000", kDash, "REJECTED",
                     "14/2/2026"}};
    }
    void claims() { checkReport(ReportKind::Claims); }

    void bereavement_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        const QDateTime on(QDate(2026, 1, 31), QTime(23, 59));
        // No member rows exist after the reset, so the report shows the claim's stored member row
        // id without needing the member.
        ClaimRow ofMember7 =
            claimOf("BRV-2026-00001", "BEREAVEMENT", 1000000.5, std::nullopt, "PENDING", on);
        ofMember7.memberRowId = 7;
        QTest::newRow("none") << claim(claimOf("CLM-2026-00001", "OPD", 1, std::nullopt, "PENDING",
                                               on))
                              << Rows{};
        // Only the exact type BEREAVEMENT counts, so the lower-case row and the OPD claim are left
        // out. 1000000.5 shows as 1000001.
        QTest::newRow("bereavement claims only, with the member's row id")
            << all({claim(claimOf("CLM-2026-00001", "OPD", 1, std::nullopt, "PENDING", on)),
                    claim(ofMember7),
                    claim(claimOf("BRV-2026-00002", "bereavement", 1, std::nullopt, "PENDING", on)),
                    claim(claimOf("BRV-2026-00003", "BEREAVEMENT", 250000, 250000.0, "APPROVED",
                                  on))})
            << Rows{{"BRV-2026-00001", "7", "1000001", "PENDING", "31/1/2026"},
                    {"BRV-2026-00003", "1", "250000", "APPROVED", "31/1/2026"}};
    }
    void bereavement() { checkReport(ReportKind::Bereavement); }

    // The fixture's clock reads 5 Mar 2026 10:00.
    void renewals_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        // Matches the fixture clock; every cover end below is an offset from it.
        const qint64 now = secsOf(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
        // 36 hours on is 6 Mar 22:00, and the days left count whole days, so 1.
        QTest::newRow("36 hours is 1 day left")
            << member("KAVU-2026-0001", "Akiiki", "PLUS_1", "ACTIVE", now + 36 * kHour,
                      QStringLiteral("0772000001"))
            << Rows{{"KAVU-2026-0001", "Akiiki", "Kasese", "0772000001", "6/3/2026", "1"}};
        // An end equal to now and one at now + 30 days are both left out. now + 1 shows 0 days
        // left, and now + 30 days - 1, on 4 Apr 09:59:59, shows 29.
        QTest::newRow("the window is open at both ends")
            << all({member("KAVU-2026-0002", "Ends now", "PLUS_1", "ACTIVE", now),
                    member("KAVU-2026-0003", "In a second", "PLUS_1", "ACTIVE", now + 1),
                    member("KAVU-2026-0004", "29 days", "PLUS_1", "ACTIVE", now + 29 * kDay),
                    member("KAVU-2026-0005", "Last second", "PLUS_1", "ACTIVE",
                           now + 30 * kDay - 1),
                    member("KAVU-2026-0006", "30 days", "PLUS_1", "ACTIVE", now + 30 * kDay)})
            << Rows{{"KAVU-2026-0003", "In a second", "Kasese", kDash, "5/3/2026", "0"},
                    {"KAVU-2026-0004", "29 days", "Kasese", kDash, "3/4/2026", "29"},
                    {"KAVU-2026-0005", "Last second", "Kasese", kDash, "4/4/2026", "29"}};
        // Only the exact status ACTIVE is listed; GRACE, PENDING and lower-case active are
        // dropped.
        QTest::newRow("active members only")
            << all({member("KAVU-2026-0007", "Grace", "PLUS_1", "GRACE", now + kDay),
                    member("KAVU-2026-0008", "Pending", "PLUS_1", "PENDING", now + kDay),
                    member("KAVU-2026-0009", "Lower", "PLUS_1", "active", now + kDay)})
            << Rows{};
    }
    void renewals() { checkReport(ReportKind::Renewals); }

    void financial_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        const QDateTime thisYear(QDate(2026, 2, 1), QTime(9, 0));
        const QDateTime lastYear(QDate(2025, 12, 31), QTime(23, 59));
        // Makes an approved OPD claim for the whole amount, with refs numbered from 1. It is
        // submitted an hour before when, so its processing time falls exactly at when.
        auto paid = [n = 0](double amount, const QDateTime& when) mutable {
            return claim(claimOf(QStringLiteral("CLM-2026-%1").arg(++n), "OPD", amount, amount,
                                 "APPROVED", when.addSecs(-kHour)));
        };
        auto rows = [](QString c, QString p, QString r, QString percent) {
            return Rows{{"Total Contributions (YTD)", c},
                        {"Total Claims Paid (YTD)", p},
                        {"Reserve Balance", r},
                        {"Reserve %", percent}};
        };
        // Both entries are dated 31 Dec 2025, before this year's window. With nothing contributed
        // the percentage shows 0.0%.
        QTest::newRow("nothing this year")
            << all({payment("RCP-2025-00001", 9000, lastYear), paid(7000, lastYear)})
            << rows("0", "0", "0", "0.0%");
        // With no contributions the -50000 reserve shows as -5000000.0%, so the percentage is not
        // clamped.
        QTest::newRow("claims paid without contributions")
            << paid(50000, thisYear) << rows("0", "50000", "-50000", "-5000000.0%");
        QTest::newRow("part retained")
            << all({payment("RCP-2026-00001", 200000, thisYear), paid(50000, thisYear)})
            << rows("200000", "50000", "150000", "75.0%");
        // 1 retained of 3 is a third, shown to one decimal as 33.3%.
        QTest::newRow("a third") << all({payment("RCP-2026-00002", 3, thisYear), paid(2, thisYear)})
                                 << rows("3", "2", "1", "33.3%");
        // 1000000 - 1000000.4 leaves -0.4, shown as 0, and its tiny negative percentage loses its
        // minus sign.
        QTest::newRow("a loss too small to show is 0.0%, not -0.0%")
            << all({payment("RCP-2026-00003", 1000000, thisYear), paid(1000000.4, thisYear)})
            << rows("1000000", "1000000", "0", "0.0%");
    }
    void financial() { checkReport(ReportKind::Financial); }

    // The seed's five facilities come first, in facility order.
    void facilities_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        const QDateTime on(QDate(2026, 2, 1), QTime(9, 0));
        // Pending claims on one date, with refs numbered from 1. The facility may be empty or an
        // id that no facility has.
        auto onFacility = [on, n = 0](std::optional<qint64> facility, double amount) mutable {
            ClaimRow c = claimOf(QStringLiteral("CLM-2026-%1").arg(++n), "OPD", amount,
                                 std::nullopt, "PENDING", on);
            c.facilityId = facility;
            return c;
        };
        const Rows seedWithoutClaims = {{"Kabarole Hospital", "Kabarole", "0", "0"},
                                        {"Bundibugyo Health Centre IV", "Bundibugyo", "0", "0"},
                                        {"Kasese General Hospital", "Kasese", "0", "0"},
                                        {"Bunyangabo HC III", "Bunyangabo", "0", "0"},
                                        {"Fort Portal Regional Referral", "Kabarole", "0", "0"}};
        QTest::newRow("no claims") << Setup([](AppDatabase&) {}) << seedWithoutClaims;
        // Facility 1 holds 100.4 + 100.4 = 200.8, shown as 201, and facility 3 keeps its -5. The
        // claims with no facility or with id 999 appear in no row.
        Rows counted = seedWithoutClaims;
        counted[0] = {"Kabarole Hospital", "Kabarole", "2", "201"};
        counted[2] = {"Kasese General Hospital", "Kasese", "1", "-5"};
        counted << QStringList{"Closed Clinic", "Kasese", "1", "1000"};
        const QList<ClaimRow> claims = {onFacility(1, 100.4), onFacility(1, 100.4),
                                        onFacility(3, -5), onFacility(std::nullopt, 777),
                                        onFacility(999, 888)};
        ClaimRow atClosed = onFacility(std::nullopt, 1000);
        QTest::newRow("counted per facility; claims without one in no row")
            << Setup([claims, atClosed](AppDatabase& db) {
                   for (const ClaimRow& c : claims)
                       addClaimRow(db, c);
                   ClaimRow mine = atClosed;
                   // An inactive facility added after the seed still gets its own row after the
                   // five. resetScheme later deletes it again.
                   mine.facilityId = db.insert(ChangeSet(Facility::table())
                                                   .set("facility_code", "FAC-006")
                                                   .set("name", "Closed Clinic")
                                                   .set("district", "Kasese")
                                                   .set("facility_type", "CLINIC")
                                                   .set("is_active", false));
                   addClaimRow(db, mine);
               })
            << counted;
    }
    void facilities() { checkReport(ReportKind::Facilities); }

    void auditLog_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Rows>("expected");
        QTest::newRow("empty") << Setup([](AppDatabase&) {}) << Rows{};
        QTest::newRow("the entry's columns and its time")
            << Setup([](AppDatabase& db) {
                   // logAction returns the new entry's id. created_at is then overwritten, so the
                   // Date column shows fixed values: day/month/year and an hour without a leading
                   // zero.
                   const qint64 a = db.logAction("system", "CREATE", "MEMBERS",
                                                 "Registered new member: KAVU-2026-0001 - Akiiki");
                   const qint64 b =
                       db.logAction("System Administrator", "APPROVE", "CLAIMS",
                                    "Approved claim CLM-2026-00001 \u2014 UGX 500000.0");
                   db.execRaw("UPDATE audit_logs SET created_at = ? WHERE id = ?",
                              {secsOf(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), a});
                   db.execRaw("UPDATE audit_logs SET created_at = ? WHERE id = ?",
                              {secsOf(QDateTime(QDate(2026, 12, 31), QTime(0, 0))), b});
               })
            << Rows{{"system", "CREATE", "MEMBERS",
                     "Registered new member: KAVU-2026-0001 - Akiiki", "5/3/2026 9:07"},
                    {"System Administrator", "APPROVE", "CLAIMS",
                     "Approved claim CLM-2026-00001 \u2014 UGX 500000.0", "31/12/2026 0:00"}};
    }
    void auditLog() { checkReport(ReportKind::AuditLog); }

    // ---- paging ---------------------------------------------------------------------

    // Rows past the first page come a page at a time, a jump far down reads
    // only where it lands, and the reader holds a bounded part of a long report.
    void longReportsAreReadInPages()
    {
        resetScheme();
        const int entries = 12345;
        await(m_worker->run([entries](AppDatabase& db) {
            // One transaction for all 12345 inserts, which the reader then sees as a single
            // committed state.
            auto tx = db.transaction();
            for (int i = 0; i < entries; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Entry %1").arg(i));
            tx->commit();
        }));
        ReportReader reader(*m_worker, ReportKind::AuditLog);
        // The spy records each rowsReady range, first and last, which is checked below for the far
        // jump.
        QSignalSpy ready(&reader, &ReportReader::rowsReady);
        QVERIFY(waitUntilOpen(reader));
        QCOMPARE(reader.state(), ReportReader::State::Ready);
        QCOMPARE(reader.rowCount(), qint64(entries));

        // The first rows are there with the count.
        QVERIFY(reader.rowAt(0));
        QCOMPARE(reader.rowAt(0)->at(3), QStringLiteral("Entry 0"));

        // A far jump: not there yet, then told and there.
        QVERIFY(!reader.rowAt(11000));
        QVERIFY(QTest::qWaitFor([&] { return reader.rowAt(11000) != nullptr; }));
        QCOMPARE(reader.rowAt(11000)->at(3), QStringLiteral("Entry 11000"));
        bool told = false;
        for (const QList<QVariant>& args : ready)
            told = told || (args[0].toLongLong() <= 11000 && 11000 <= args[1].toLongLong());
        QVERIFY(told);
        QCOMPARE(waitForRow(reader, entries - 1)->at(3),
                 QStringLiteral("Entry %1").arg(entries - 1));
        // Positions outside 0 to rowCount - 1 give null rather than a wait.
        QCOMPARE(reader.rowAt(entries), nullptr);
        QCOMPARE(reader.rowAt(-1), nullptr);

        // Every row, in order.
        std::vector<QStringList> rows;
        QVERIFY(readAllRows(reader, rows));
        for (int i = 0; i < entries; ++i)
            QCOMPARE(rows[size_t(i)].at(3), QStringLiteral("Entry %1").arg(i));

        // Not all of them are still held: rows read long ago must be read again.
        qint64 held = 0;
        // Probes every 50th row, 247 probes in all. Fewer than 12345 / 50 = 246 may be held, so
        // early pages must have been dropped.
        for (qint64 i = 0; i < entries; i += 50)
            held += reader.rowAt(i) != nullptr;
        QVERIFY2(held < entries / 50, qPrintable(QString::number(held)));
        // A dropped row is read again when asked for.
        QCOMPARE(waitForRow(reader, 0)->at(3), QStringLiteral("Entry 0"));
    }

    // Ids need not be dense (rows of other desktops come in blocks of ids);
    // positions still follow the table order.
    void sparseIdsKeepTheirOrder()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < 1000; ++i) {
                // Ids scatter out of insertion order and spread over three blocks 5000000 apart,
                // with created_at fixed at 0.
                db.execRaw(
                    "INSERT INTO audit_logs (id, user_id, action, module, description, "
                    "created_at, updated_at) VALUES (?, 'sync', 'CREATE', 'MEMBERS', ?, 0, 0)",
                    {qint64(i) * 7919 % 1000003 + (i % 3) * 5000000,
                     QStringLiteral("Entry %1").arg(i)});
            }
            tx->commit();
        }));
        // The descriptions in id order are what the report's positions must follow.
        const auto expected = await(m_worker->run([](AppDatabase& db) {
            QStringList d;
            for (const AuditLog& a : db.select<AuditLog>("ORDER BY id"))
                d << a.description;
            return d;
        }));
        ReportReader reader(*m_worker, ReportKind::AuditLog);
        QVERIFY(waitUntilOpen(reader));
        // Backwards from the end, so each page is found by its first id.
        for (qint64 i = reader.rowCount() - 1; i >= 0; i -= 37) {
            const QStringList* row = waitForRow(reader, i);
            QVERIFY(row);
            QCOMPARE(row->at(3), expected[i]);
        }
    }

    // The total row of a long contributions report comes after the key pass
    // and sums every amount, not just those of the pages read.
    void contributionsTotalOfALongReport()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            // 1500 × 100.25 = 150375 exactly. Each cell rounds to 100, so summing the shown cells
            // would give 150000.
            for (int i = 0; i < 1500; ++i)
                addPaymentRow(db, secsOf(QDateTime(QDate(2026, 2, 1), QTime(9, 0))), 100.25);
            tx->commit();
        }));
        ReportReader reader(*m_worker, ReportKind::Contributions);
        QVERIFY(waitUntilOpen(reader));
        // 1500 payment rows plus the total row.
        QCOMPARE(reader.rowCount(), qint64(1501));
        const QStringList* total = waitForRow(reader, 1500);
        QVERIFY(total);
        QCOMPARE(*total, (QStringList{"", "", "", "", "TOTAL:", "150375"}));
        QCOMPARE(waitForRow(reader, 1499)->at(1), QStringLiteral("100"));
    }

    // What is written after the report opened stays out of it.
    void theReportIsPinnedWhenItOpens()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < 450; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Entry %1").arg(i));
            tx->commit();
        }));
        ReportReader reader(*m_worker, ReportKind::AuditLog);
        QVERIFY(waitUntilOpen(reader));
        // 300 more entries are written after the reader opened. The count and the rows must stay
        // at the first 450.
        await(m_worker->run([](AppDatabase& db) {
            for (int i = 0; i < 300; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Later %1").arg(i));
        }));
        QCOMPARE(reader.rowCount(), qint64(450));
        std::vector<QStringList> rows;
        QVERIFY(readAllRows(reader, rows));
        QCOMPARE(rows.back().at(3), QStringLiteral("Entry 449"));
    }

    // The caller's thread never waits for the worker: with the worker busy,
    // opening a report and asking for rows return at once.
    void neverWaitsForTheWorker()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) { db.logAction("system", "A", "B", "C"); }));
        // The worker stays busy until release, so the reader can answer only from what it already
        // holds.
        WorkerHold hold(*m_worker);
        ReportReader reader(*m_worker, ReportKind::AuditLog);
        // Before any result arrives the caller sees Loading, zero rows and a null row.
        QCOMPARE(reader.state(), ReportReader::State::Loading);
        QCOMPARE(reader.rowCount(), qint64(0));
        QCOMPARE(reader.rowAt(0), nullptr);
        hold.release();
        QVERIFY(waitUntilOpen(reader));
        QCOMPARE(reader.rowCount(), qint64(1));
        QVERIFY(reader.rowAt(0));
    }

    void aReadFailureIsAnError()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            // Renaming the table makes the opening read fail. It is renamed back at the end,
            // because later tests share this file.
            db.execRaw("ALTER TABLE audit_logs RENAME TO audit_logs_gone");
        }));
        {
            ReportReader reader(*m_worker, ReportKind::AuditLog);
            QSignalSpy changed(&reader, &ReportReader::stateChanged);
            QVERIFY(waitUntilOpen(reader));
            QCOMPARE(reader.state(), ReportReader::State::Error);
            QVERIFY2(reader.error().contains("no such table: audit_logs"),
                     qPrintable(reader.error()));
            // Exactly one state change: from Loading straight to Error.
            QCOMPARE(changed.count(), 1);
            QCOMPARE(reader.rowCount(), qint64(0));
            QCOMPARE(reader.rowAt(0), nullptr);
        }
        await(m_worker->run([](AppDatabase& db) {
            db.execRaw("ALTER TABLE audit_logs_gone RENAME TO audit_logs");
        }));
    }

    // A page that cannot be read after the report opened is an error too.
    void aLaterPageFailing()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < 1000; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Entry %1").arg(i));
            tx->commit();
        }));
        ReportReader reader(*m_worker, ReportKind::AuditLog);
        QVERIFY(waitUntilOpen(reader));
        QCOMPARE(reader.state(), ReportReader::State::Ready);
        // The rename comes after the first page was read, so the failure hits a later page
        // request.
        await(m_worker->run([](AppDatabase& db) {
            db.execRaw("ALTER TABLE audit_logs RENAME TO audit_logs_gone");
        }));
        // Once a page read fails, waitForRow gives null and the reader turns to Error.
        QCOMPARE(waitForRow(reader, 900), nullptr);
        QCOMPARE(reader.state(), ReportReader::State::Error);
        QVERIFY2(reader.error().contains("no such table: audit_logs"), qPrintable(reader.error()));
        await(m_worker->run([](AppDatabase& db) {
            db.execRaw("ALTER TABLE audit_logs_gone RENAME TO audit_logs");
        }));
    }

    // A dialog closed while its report is being read: the reads already
    // handed over reach nobody, and the worker goes on with other work.
    void closedWhileReading()
    {
        resetScheme();
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < 3000; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Entry %1").arg(i));
            tx->commit();
        }));
        {
            ReportReader reader(*m_worker, ReportKind::AuditLog);
            QVERIFY(waitUntilOpen(reader));
            reader.rowAt(2500);  // a page read and the key pass under way
        }
        // A new reader on the same worker must still read every row after the old one was
        // destroyed with reads pending.
        ReportReader next(*m_worker, ReportKind::AuditLog);
        std::vector<QStringList> rows;
        QVERIFY(readAllRows(next, rows));
        QCOMPARE(rows.size(), size_t(3000));
    }
};

QTEST_GUILESS_MAIN(TstReports)
#include "tst_reports.moc"
