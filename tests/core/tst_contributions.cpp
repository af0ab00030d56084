// Recording payments: receipt numbers, instalments and activation, the amount
// rule, the payments figures and the reads the member detail screen makes.
#include "core/claims/claim_queries.h"
#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_notifier.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/contribution_validation.h"
#include "core/database/db_worker.h"
#include "core/facilities/facility_queries.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "db_fixture.h"
#include "member_row.h"
#include "tz_scope.h"

#include <QCoro/QCoroTask>
#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace kavu;
using namespace kavu::test;

namespace {

// Name passed as the recorder of every payment and expected back in the rows and audit entries.
const QString kOfficer = QStringLiteral("Scheme Officer");

// Writes a member row with the given status, amount paid, annual due and activation, and returns
// its row id.
qint64 addMember(AppDatabase& db, const QString& memberId, const QString& status, double paid,
                 double annual, bool activated)
{
    return db.insert(memberRow(memberId)
                         .set("status", status)
                         .set("total_paid", paid)
                         .set("annual_contribution", annual)
                         .set("cover_activated", activated));
}

// A pending member who owes 135000, has paid nothing and has no activated cover.
qint64 addPendingMember(AppDatabase& db, const QString& memberId = "KAVU-2026-0001")
{
    return addMember(db, memberId, MemberStatus::Pending, 0, 135000, false);
}

// A payment row written directly, with the receipt number a test needs.
void addReceipt(AppDatabase& db, const QString& number, qint64 memberRowId = 1)
{
    // Only the receipt number matters to the tests that use this; amount and dates are filler.
    db.insert(ChangeSet(Contribution::table())
                  .set("member_id", memberRowId)
                  .set("amount", 1000.0)
                  .set("paid_at", db.now())
                  .set("receipt_number", number)
                  .set("period_covered", "2026-2027")
                  .set("cover_from", db.now())
                  .set("cover_to", db.now())
                  .set("recorded_by", "Earlier"));
}

// A cash payment dated 5 March 2026 09:00 unless the caller gives another date.
InstalmentResult pay(AppDatabase& db, qint64 memberRowId, double amount,
                     const QDateTime& paidAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                     const std::optional<QString>& notes = std::nullopt)
{
    return recordPayment(db, memberRowId, amount, paidAt, PaymentMethod::Cash, notes, kOfficer);
}

QStringList auditDescriptions(AppDatabase& db)
{
    QStringList out;
    // Ordering by id gives the entries in the order they were written.
    for (const AuditLog& a : db.select<AuditLog>("ORDER BY id"))
        out << a.description;
    return out;
}

// Every statement `work` runs on the connection, as written, once each.
QStringList statementsRunBy(AppDatabase& db, const std::function<void()>& work)
{
    QStringList seen;
    sqlite3* handle = db.connection().handle();
    // SQLITE_TRACE_STMT calls back as each statement starts. sqlite3_sql gives the prepared SQL
    // with its parameters unexpanded, so repeated runs of one statement collapse into one entry.
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* stmt, void*) -> int {
            auto* list = static_cast<QStringList*>(context);
            const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            if (!list->contains(sql))
                list->append(sql);
            return 0;
        },
        &seen);
    work();
    // Tracing is removed before returning because the callback writes into `seen`, a local of this
    // function.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return seen;
}

// How SQLite runs `sql`: one line per step of its plan.
QStringList planOf(AppDatabase& db, const QString& sql)
{
    // Each row of EXPLAIN QUERY PLAN carries its readable step in column 3.
    SqliteStatement st(db.connection().handle(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList lines;
    while (st.step())
        lines << st.text(3);
    return lines;
}

// The message of the AppError a task ends with, or an empty text when it succeeds.
template <typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const AppError& e) {
        co_return e.message();
    }
    co_return QString();
}

}  // namespace

class TstContributions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void receiptNumbers_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first of 2026") << QStringList() << 2026 << "RCP-2026-00001";
        // The highest 2026 number is 41, so the next is 42; RCP-2025-00099 belongs to another year
        // and is ignored.
        QTest::newRow("after 00041")
            << QStringList{"RCP-2026-00007", "RCP-2026-00041", "RCP-2025-00099"} << 2026
            << "RCP-2026-00042";
        QTest::newRow("new year restarts")
            << QStringList{"RCP-2026-00001", "RCP-2026-00900"} << 2027 << "RCP-2027-00001";
        // The five-digit padding is a minimum width, not a cap, so 99999 is followed by 100000.
        QTest::newRow("99999 then 100000")
            << QStringList{"RCP-2026-99999"} << 2026 << "RCP-2026-100000";
        QTest::newRow("100000 then 100001")
            << QStringList{"RCP-2026-99999", "RCP-2026-100000"} << 2026 << "RCP-2026-100001";
        // 000012 reads as 12, below 99998, so the next is 99999.
        QTest::newRow("leading zeros are still numbers")
            << QStringList{"RCP-2026-99998", "RCP-2026-000012"} << 2026 << "RCP-2026-99999";
        QTest::newRow("not a number counts as 0")
            << QStringList{"RCP-2026-ABCDE"} << 2026 << "RCP-2026-00001";
        // RCP-2026-X-00012 and RCP-2026-0x009 both count as 0, leaving 3 as the highest, hence
        // 00013.
        QTest::newRow("odd ones beside plain ones")
            << QStringList{"RCP-2026-00003", "RCP-2026-X-00012", "RCP-2026-0x009"} << 2026
            << "RCP-2026-00013";
        // Numbers too large for 64 bits count as 0 and must not hide the shorter ones.
        QTest::newRow("huge number beside a small one")
            << QStringList{"RCP-2026-00050", "RCP-2026-12345678901234567890"} << 2026
            << "RCP-2026-00051";
        // 0000000000000000123 reads as 123. 9999999999999999999 is above the largest 64-bit
        // integer, 9223372036854775807, so it counts as 0. The highest is 123, giving 00124.
        QTest::newRow("19 digits: the readable one counts")
            << QStringList{"RCP-2026-0000000000000000123", "RCP-2026-9999999999999999999",
                           "RCP-2026-00050"}
            << 2026 << "RCP-2026-00124";
        QTest::newRow("bare prefix counts as 0")
            << QStringList{"RCP-2026-"} << 2026 << "RCP-2026-00001";
        // A match needs the exact "RCP-<year>-" prefix in upper case: a longer year, lower case, a
        // missing hyphen or another word after RCP do not count.
        QTest::newRow("other prefixes ignored")
            << QStringList{"RCP-20260-00099", "rcp-2026-00050", "RCP-2026", "RCP-BENCH-7"} << 2026
            << "RCP-2026-00001";
    }
    void receiptNumbers()
    {
        QFETCH(QStringList, existing);
        QFETCH(int, year);
        QFETCH(QString, expected);
        DbFixture fx;
        auto db = fx.openDb();
        for (const QString& number : existing)
            addReceipt(*db, number);
        // The clock's year picks which receipts count and the year written into the new number.
        fx.clock->setFixed(QDateTime(QDate(year, 6, 1), QTime(9, 0)));
        QCOMPARE(generateReceiptNumber(*db), expected);
    }

    // The next numbers are a few index probes, never a read of every row; the
    // payments list and a member's payments come in their order from an
    // index, never from sorting every payment first.
    void readsComeFromIndexes()
    {
        DbFixture fx;
        auto db = fx.openDb();
        addPendingMember(*db);
        // Every kind of value, so that every statement of the search runs.
        for (const char* n :
             {"RCP-2026-00001", "RCP-2026-00002", "RCP-2026-X", "RCP-2026-12345678901234567890"})
            addReceipt(*db, n);
        // Member ids with an over-long number and a non-number, so generateMemberId runs the
        // statements for odd ids too.
        addPendingMember(*db, "KAVU-2026-12345678901234567890");
        addPendingMember(*db, "KAVU-2026-X");
        struct Case {
            const char* table;
            std::function<void()> work;
            QStringList indexes;
            bool wholeList;  // reads every row, so may walk a whole index
        };
        const Case cases[] = {
            {"contributions",
             [&] { generateReceiptNumber(*db); },
             {"contributions_plain_receipts", "contributions_odd_receipts"},
             false},
            {"members",
             [&] { generateMemberId(*db); },
             {"members_plain_ids", "members_odd_ids"},
             false},
            {"contributions",
             [&] { getContributionListRows(*db); },
             {"contributions_paid_at"},
             true},
            {"contributions",
             [&] { getContributionsForMember(*db, 1); },
             {"contributions_by_member"},
             false},
        };
        // Each case's statements are traced while its work runs, and every step of every plan is
        // then checked.
        for (const Case& c : cases) {
            const QStringList statements = statementsRunBy(*db, c.work);
            // An empty trace would let the checks below pass without testing anything.
            QVERIFY(!statements.isEmpty());
            for (const QString& sql : statements) {
                for (const QString& line : planOf(*db, sql)) {
                    const QString where = sql + QStringLiteral("\n  ") + line;
                    // Checked before the table filter, so no step of any statement may sort or
                    // deduplicate through a temporary B-tree.
                    QVERIFY2(!line.contains(QLatin1String("TEMP B-TREE")), qPrintable(where));
                    // Steps on other tables are not this case's concern.
                    if (!line.contains(QLatin1String(c.table)))
                        continue;
                    const bool probes = line.startsWith(QLatin1String("SEARCH"));
                    const bool walks = c.wholeList && line.startsWith(QLatin1String("SCAN"));
                    bool ours = false;
                    for (const QString& index : c.indexes)
                        ours = ours || line.contains(QStringLiteral("INDEX ") + index);
                    // A step on the case's table must name one of the case's indexes. It must
                    // either probe it (SEARCH) or, only for whole-list reads, walk it (SCAN).
                    QVERIFY2((probes || walks) && ours, qPrintable(where));
                }
            }
        }
    }

    // 135,000 due, paid as 50,000 + 50,000 + 35,000.
    void instalmentsUntilActivation()
    {
        DbFixture fx;
        auto db = fx.openDb();
        MemberDetails d;
        d.fullName = "Akiiki Mugisa";
        d.district = "Kasese";
        d.tier = "MEMBER_ONLY";
        d.beneficiaryName = "Kato";
        // The registered cover start; every payment row and the member must keep these cover
        // dates.
        d.coverStartDate = QDateTime(QDate(2026, 3, 15), QTime(14, 30));
        const QString memberId = registerMember(*db, d);
        const Member registered = *getMemberByMemberId(*db, memberId);

        struct Step {
            double amount;
            double balanceAfter;
            double remaining;
            bool activates;
            const char* status;
        };
        // Running totals against 135000: 50000 leaves 85000, 100000 leaves 35000, and 135000
        // leaves 0 and activates.
        const Step steps[] = {{50000, 50000, 85000, false, "PENDING"},
                              {50000, 100000, 35000, false, "PENDING"},
                              {35000, 135000, 0, true, "ACTIVE"}};
        int n = 0;
        for (const Step& s : steps) {
            ++n;
            // Each payment is recorded a minute later, so updatedAt can be compared with the clock
            // after every step.
            fx.clock->advanceSecs(60);
            const InstalmentResult r =
                pay(*db, registered.id, s.amount, fx.clock->now().addDays(-1), QString("  "));
            // The single digit n fits the fixed "0000" padding, giving RCP-2026-00001 to 00003.
            const QString receipt = QStringLiteral("RCP-2026-0000%1").arg(n);
            QCOMPARE(r.receiptNumber, receipt);
            QCOMPARE(r.coverActivated, s.activates);
            QCOMPARE(r.balanceRemaining, s.remaining);

            const Contribution& c = r.contribution;
            QCOMPARE(c.receiptNumber, receipt);
            QCOMPARE(c.memberId, registered.id);
            QCOMPARE(c.amount, s.amount);
            // The balance before is the total after minus this amount: 0 for the first step, 50000
            // for the second, 100000 for the third.
            QCOMPARE(c.balanceBefore, s.balanceAfter - s.amount);
            QCOMPARE(c.balanceAfter, s.balanceAfter);
            QCOMPARE(c.activatedCover, s.activates);
            QCOMPARE(c.paidAt, fx.clock->now().addDays(-1));
            QCOMPARE(c.periodCovered, QStringLiteral("2026-2027"));
            QCOMPARE(c.coverFrom, registered.coverStartDate);
            QCOMPARE(c.coverTo, registered.coverEndDate);
            QCOMPARE(c.paymentMethod, QStringLiteral("CASH"));
            QCOMPARE(c.recordedBy, kOfficer);
            QCOMPARE(c.notes, std::nullopt);  // blank notes are stored as NULL
            QCOMPARE(c.updatedAt.toSecsSinceEpoch(), fx.nowSecs());

            const Member m = *getMemberById(*db, registered.id);
            QCOMPARE(m.status, QString::fromLatin1(s.status));
            QCOMPARE(m.totalPaid, s.balanceAfter);
            QCOMPARE(m.coverActivated, s.activates);
            QCOMPARE(m.updatedAt.toSecsSinceEpoch(), fx.nowSecs());
            // Activation keeps the registered cover dates.
            QCOMPARE(m.coverStartDate, registered.coverStartDate);
            QCOMPARE(m.coverEndDate, registered.coverEndDate);
        }
        // The first entry is written before these payments, so only the three payment entries are
        // compared. Partial payments are "Instalment", and the completing one is "Payment …
        // completed".
        QCOMPARE(auditDescriptions(*db).mid(1),
                 QStringList({"Instalment RCP-2026-00001 recorded (KAVU-2026-0001)",
                              "Instalment RCP-2026-00002 recorded (KAVU-2026-0001)",
                              "Payment RCP-2026-00003 completed - cover ACTIVATED for "
                              "KAVU-2026-0001"}));
        const AuditLog last = db->select<AuditLog>("ORDER BY id DESC").front();
        QCOMPARE(last.userId, kOfficer);
        QCOMPARE(last.action, QStringLiteral("PAYMENT"));
        QCOMPARE(last.module, QStringLiteral("CONTRIBUTIONS"));
    }

    // How one payment moves a member, by the status and activation it finds.
    void onePayment_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("newStatus");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<double>("remaining");
        // Paying the whole 135000 at once activates straight away and leaves nothing due.
        QTest::newRow("full amount at once")
            << "PENDING" << 0.0 << false << 135000.0 << "ACTIVE" << true << 0.0;
        // 100000 + 35001 passes 135000, so the cover activates and the remaining balance stops at
        // 0 rather than going negative.
        QTest::newRow("one shilling over")
            << "PENDING" << 100000.0 << false << 35001.0 << "ACTIVE" << true << 0.0;
        // 100000 + 34999 is 134999, one short, so the member stays pending with 1 remaining.
        QTest::newRow("one shilling short")
            << "PENDING" << 100000.0 << false << 34999.0 << "PENDING" << false << 1.0;
        // A member whose cover is already activated is not activated again, and the status stays
        // ACTIVE.
        QTest::newRow("1 to an active member")
            << "ACTIVE" << 135000.0 << true << 1.0 << "ACTIVE" << false << 0.0;
        // Lapsed and grace members become PENDING on a partial payment. Their earlier total
        // already exceeds the due, so nothing remains.
        QTest::newRow("partial for a lapsed member")
            << "LAPSED" << 135000.0 << true << 50000.0 << "PENDING" << false << 0.0;
        QTest::newRow("partial in grace")
            << "GRACE" << 135000.0 << true << 50000.0 << "PENDING" << false << 0.0;
        // Paying again in full after the cover ended does not activate a second time.
        QTest::newRow("full again after the cover ended")
            << "LAPSED" << 135000.0 << true << 135000.0 << "PENDING" << false << 0.0;
        // A suspended member who reaches 135000 (100000 + 35000) becomes ACTIVE and activates.
        QTest::newRow("suspended member completing")
            << "SUSPENDED" << 100000.0 << false << 35000.0 << "ACTIVE" << true << 0.0;
        // A partial payment leaves a suspended member suspended, with 135000 − 35000 = 100000
        // remaining.
        QTest::newRow("suspended member, partial")
            << "SUSPENDED" << 0.0 << false << 35000.0 << "SUSPENDED" << false << 100000.0;
    }
    void onePayment()
    {
        QFETCH(QString, status);
        QFETCH(double, paid);
        QFETCH(bool, activated);
        QFETCH(double, amount);
        QFETCH(QString, newStatus);
        QFETCH(bool, activates);
        QFETCH(double, remaining);
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addMember(*db, "KAVU-2026-0001", status, paid, 135000, activated);
        const Member before = *getMemberById(*db, id);
        fx.clock->advanceSecs(3600);

        const InstalmentResult r = pay(*db, id, amount);
        QCOMPARE(r.coverActivated, activates);
        QCOMPARE(r.balanceRemaining, remaining);
        QCOMPARE(r.contribution.activatedCover, activates);

        // Only the total, the activation, the status and the update time change.
        Member expected = before;
        expected.totalPaid = paid + amount;
        expected.coverActivated = activated || activates;
        expected.status = newStatus;
        expected.updatedAt = fx.clock->now();
        QCOMPARE(*getMemberById(*db, id), expected);
        // The audit text's first word shows whether this payment activated the cover.
        QVERIFY(auditDescriptions(*db).last().startsWith(activates ? "Payment " : "Instalment "));
    }

    void periodCovered_data()
    {
        QTest::addColumn<QDateTime>("paidAt");
        QTest::addColumn<QString>("period");
        QTest::newRow("31 December")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 30)) << "2026-2027";
        // The period runs from the paid date's year to the next, so one minute past midnight on 1
        // January moves it to 2027–2028.
        QTest::newRow("1 January") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << "2027-2028";
        QTest::newRow("last year") << QDateTime(QDate(2025, 7, 1), QTime(8, 0)) << "2025-2026";
    }
    void periodCovered()
    {
        QFETCH(QDateTime, paidAt);
        QFETCH(QString, period);
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPendingMember(*db);
        const InstalmentResult r = pay(*db, id, 1000, paidAt, QString("Paid at the office"));
        QCOMPARE(r.contribution.periodCovered, period);
        QCOMPARE(r.contribution.notes, std::optional<QString>("Paid at the office"));
        // The receipt takes the year of recording, not of the payment date.
        QCOMPARE(r.receiptNumber, QStringLiteral("RCP-2026-00001"));
    }

    void notesAreStoredAsTyped()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPendingMember(*db);
        // Quotes, markup, an emoji and SQL-like text must come back exactly as typed.
        const QString notes = QString::fromUtf8("Paid \"half\" <b>cash</b> & '1' \U0001F389 ; DROP TABLE members;--");
        const InstalmentResult r = pay(*db, id, 1000, QDateTime(QDate(2026, 3, 5), QTime(9, 0)), notes);
        QCOMPARE(getContributionsForMember(*db, id).front().notes, std::optional<QString>(notes));
        QCOMPARE(r.contribution.notes, std::optional<QString>(notes));
        // The members table still holds its one row after a note containing "DROP TABLE members".
        QCOMPARE(fx.count("members"), 1);
    }

    void anEarlierDatedPaymentKeepsItsOwnReceipt()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPendingMember(*db);
        pay(*db, id, 10000, QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        pay(*db, id, 10000, QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
        const InstalmentResult earlier =
            pay(*db, id, 10000, QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
        // Receipt numbers follow the order of recording, so the third recorded payment is 00003
        // though its date is the earliest.
        QCOMPARE(earlier.receiptNumber, QStringLiteral("RCP-2026-00003"));
        QCOMPARE(earlier.contribution.receiptNumber, earlier.receiptNumber);

        // Newest paid_at first; on equal dates the later recorded first.
        pay(*db, id, 10000, QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
        QStringList order;
        for (const Contribution& c : getContributionsForMember(*db, id))
            order << c.receiptNumber;
        // 00004 and 00002 share 4 March and 00004 was recorded later, so it comes first; 00001 (1
        // March) and 00003 (1 February) follow.
        QCOMPARE(order, QStringList({"RCP-2026-00004", "RCP-2026-00002", "RCP-2026-00001",
                                     "RCP-2026-00003"}));
        const qint64 other = addPendingMember(*db, "KAVU-2026-0002");
        // A member with no payments gets an empty list.
        QVERIFY(getContributionsForMember(*db, other).empty());
    }

    void refusedPaymentsWriteNothing_data()
    {
        QTest::addColumn<qint64>("memberRowId");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such member") << qint64(999) << 1000.0 << "Member not found";
        QTest::newRow("zero") << qint64(1) << 0.0 << "Enter a valid payment amount.";
        QTest::newRow("negative") << qint64(1) << -500.0 << "Enter a valid payment amount.";
        QTest::newRow("not a number") << qint64(1) << std::numeric_limits<double>::quiet_NaN()
                                      << "Enter a valid payment amount.";
        QTest::newRow("infinite") << qint64(1) << std::numeric_limits<double>::infinity()
                                  << "Enter a valid payment amount.";
    }
    void refusedPaymentsWriteNothing()
    {
        QFETCH(qint64, memberRowId);
        QFETCH(double, amount);
        QFETCH(QString, error);
        DbFixture fx;
        auto db = fx.openDb();
        // The member is row 1, so the row id 999 refers to no member.
        QCOMPARE(addPendingMember(*db), 1);
        // Comparing the file's digest before and after shows a refused payment changes not a
        // single byte.
        const QByteArray before = fileDigest(fx.dbPath());
        QString message;
        try {
            pay(*db, memberRowId, amount);
        } catch (const AppError& e) {
            message = e.message();
        }
        QCOMPARE(message, error);
        QCOMPARE(fileDigest(fx.dbPath()), before);
    }

    // A failure at any step, the insert of a receipt number that another
    // desktop's row took meanwhile included, leaves nothing half-written.
    void aPaymentIsWholeOrAbsent_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("error");
        // A row with the very number being inserted arrives first, as from a sync.
        QTest::newRow("receipt number clash")
            << "CREATE TRIGGER clash BEFORE INSERT ON contributions WHEN NEW.recorded_by <> "
               "'Other desk' BEGIN INSERT INTO contributions (member_id, amount, paid_at, "
               "receipt_number, period_covered, cover_from, cover_to, recorded_by) VALUES (1, 5, "
               "0, NEW.receipt_number, '2026-2027', 0, 0, 'Other desk'); END"
            << "UNIQUE constraint failed: contributions.receipt_number";
        QTest::newRow("member update fails")
            << "CREATE TRIGGER clash BEFORE UPDATE ON members BEGIN SELECT RAISE(ABORT, 'disk "
               "said no'); END"
            << "disk said no";
        QTest::newRow("audit entry fails")
            << "CREATE TRIGGER clash BEFORE INSERT ON audit_logs BEGIN SELECT RAISE(ABORT, 'disk "
               "said no'); END"
            << "disk said no";
    }
    void aPaymentIsWholeOrAbsent()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, error);
        DbFixture fx;
        auto db = fx.openDb();
        // 100000 of 135000 paid, so the 35000 below would complete the due and activate the cover.
        const qint64 id = addMember(*db, "KAVU-2026-0001", "GRACE", 100000, 135000, false);
        const Member before = *getMemberById(*db, id);
        fx.inspect()->exec(trigger);
        fx.clock->advanceSecs(60);
        QString message;
        try {
            pay(*db, id, 35000);
        } catch (const AppError& e) {
            message = e.message();
        }
        QVERIFY2(message.contains(error), qPrintable(message));
        // Even the row the trigger inserted is gone, since the contributions count is 0 with it.
        QCOMPARE(*getMemberById(*db, id), before);
        QCOMPARE(fx.count("contributions"), 0);
        QCOMPARE(fx.count("audit_logs"), 0);

        // The retry records the payment once, with the number the failed try had.
        fx.inspect()->exec("DROP TRIGGER clash");
        // Nothing of the failed try survives, so the retry still gets the year's first number and
        // one audit entry.
        const InstalmentResult r = pay(*db, id, 35000);
        QCOMPARE(r.receiptNumber, QStringLiteral("RCP-2026-00001"));
        QVERIFY(r.coverActivated);
        QCOMPARE(fx.count("contributions"), 1);
        QCOMPARE(fx.count("audit_logs"), 1);
    }

    void paymentAmountRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("amount");  // NaN: refused with `error`
        QTest::addColumn<QString>("error");
        // NaN in the amount column marks a row where no amount may be returned.
        const double refused = std::numeric_limits<double>::quiet_NaN();
        const QString invalid = "Enter a valid payment amount.";
        // A balance this large keeps the over-balance check from firing, so these rows test only
        // the form of the text.
        const double big = 1e18;
        QTest::newRow("empty") << "" << big << refused << invalid;
        QTest::newRow("blank") << "   " << big << refused << invalid;
        QTest::newRow("zero") << "0" << big << refused << invalid;
        QTest::newRow("zero with a fraction") << "0.00" << big << refused << invalid;
        QTest::newRow("negative") << "-500" << big << refused << invalid;
        QTest::newRow("plus sign") << "+500" << big << refused << invalid;
        QTest::newRow("letters") << "abc" << big << refused << invalid;
        QTest::newRow("number then letters") << "500abc" << big << refused << invalid;
        QTest::newRow("exponent") << "1e9" << big << refused << invalid;
        QTest::newRow("upper-case exponent") << "1E3" << big << refused << invalid;
        QTest::newRow("thousands separator") << "12,000" << big << refused << invalid;
        QTest::newRow("space inside") << "12 000" << big << refused << invalid;
        QTest::newRow("hexadecimal") << "0x10" << big << refused << invalid;
        QTest::newRow("nan") << "nan" << big << refused << invalid;
        QTest::newRow("NaN") << "NaN" << big << refused << invalid;
        QTest::newRow("inf") << "inf" << big << refused << invalid;
        QTest::newRow("infinity") << "Infinity" << big << refused << invalid;
        QTest::newRow("a lone point") << "." << big << refused << invalid;
        QTest::newRow("two points") << "1.2.3" << big << refused << invalid;
        QTest::newRow("other digits") << QString::fromUtf8("١٢٣") << big << refused << invalid;
        // At most 15 digits are accepted, fraction digits included, so 16 digits are refused with
        // or without a point.
        QTest::newRow("16 digits") << "1234567890123456" << big << refused << invalid;
        QTest::newRow("16 digits with a point") << "123456789012345.6" << big << refused << invalid;
        QTest::newRow("15 digits") << "123456789012345" << big << 123456789012345.0 << "";
        // Surrounding spaces are trimmed before the text is read.
        QTest::newRow("surrounding spaces") << "  111500 " << 111500.0 << 111500.0 << "";
        QTest::newRow("leading zeros") << "000050" << 111500.0 << 50.0 << "";
        QTest::newRow("a fraction") << "50000.5" << 111500.0 << 50000.5 << "";
        QTest::newRow("no digits after the point") << "5." << 111500.0 << 5.0 << "";
        QTest::newRow("no digits before the point") << ".5" << 111500.0 << 0.5 << "";
        QTest::newRow("balance exactly") << "111500" << 111500.0 << 111500.0 << "";
        // Up to one shilling over the balance is accepted: 111501 passes, while 111501.01 and
        // 111502 are refused.
        QTest::newRow("one shilling over") << "111501" << 111500.0 << 111501.0 << "";
        QTest::newRow("two shillings over")
            << "111502" << 111500.0 << refused
            << "Amount exceeds balance due. Maximum payable: UGX 111,500";
        QTest::newRow("just over the tolerance")
            << "111501.01" << 111500.0 << refused
            << "Amount exceeds balance due. Maximum payable: UGX 111,500";
        // With nothing left to pay, the one-shilling allowance still accepts 1.
        QTest::newRow("fully paid: 1") << "1" << 0.0 << 1.0 << "";
        QTest::newRow("fully paid: 2")
            << "2" << 0.0 << refused << "Amount exceeds balance due. Maximum payable: UGX 0";
        // An invalid amount is reported as such even when it would also exceed.
        QTest::newRow("invalid before too much") << "1e9" << 0.0 << refused << invalid;
    }
    void paymentAmountRule()
    {
        QFETCH(QString, text);
        QFETCH(double, balance);
        QFETCH(double, amount);
        QFETCH(QString, error);
        QString message;
        // Starting as NaN means a refused text leaves `accepted` as NaN, which the checks below
        // expect.
        double accepted = std::numeric_limits<double>::quiet_NaN();
        try {
            accepted = validatePaymentAmount(text, balance);
        } catch (const ValidationError& e) {
            message = e.message();
            // Every refusal is reported against the amount field.
            QCOMPARE(e.field(), QStringLiteral("amount"));
        }
        QCOMPARE(message, error);
        if (std::isnan(amount))
            QVERIFY(std::isnan(accepted));
        else
            QCOMPARE(accepted, amount);
    }

    void figures_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("now");
        // Each payment as its local paid date-time, amount and activation.
        QTest::addColumn<QList<QDateTime>>("paidAt");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QList<bool>>("activations");
        QTest::addColumn<double>("ytd");
        QTest::addColumn<int>("thisMonth");
        QTest::addColumn<int>("activationCount");
        const QByteArray kampala = "Africa/Kampala";
        QTest::newRow("none") << kampala << QDateTime(QDate(2026, 3, 5), QTime(10, 0))
                              << QList<QDateTime>() << QList<double>() << QList<bool>() << 0.0 << 0
                              << 0;
        // 31 December of last year counts in neither sum; activations count every year.
        QTest::newRow("year and month edges")
            << kampala << QDateTime(QDate(2026, 3, 5), QTime(10, 0))
            << QList<QDateTime>{QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)),
                                QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                                QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)),
                                QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59)),
                                QDateTime(QDate(2026, 4, 1), QTime(0, 0)),
                                QDateTime(QDate(2027, 1, 1), QTime(0, 0))}
            << QList<double>{1000, 20000, 300, 4000, 50000.5, 600, 70}
            << QList<bool>{true, false, false, true, false, false, true} << 74900.5 << 2 << 3;
        // Month edges are local midnights, also where the clocks change.
        QTest::newRow("zone with daylight saving")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 3, 15), QTime(12, 0))
            << QList<QDateTime>{QDateTime(QDate(2026, 2, 28), QTime(23, 30)),
                                QDateTime(QDate(2026, 3, 1), QTime(0, 30)),
                                QDateTime(QDate(2026, 3, 31), QTime(23, 30))}
            << QList<double>{1, 10, 100} << QList<bool>{false, false, false} << 111.0 << 2 << 0;
    }
    void figures()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        QFETCH(QList<QDateTime>, paidAt);
        QFETCH(QList<double>, amounts);
        QFETCH(QList<bool>, activations);
        QFETCH(double, ytd);
        QFETCH(int, thisMonth);
        QFETCH(int, activationCount);
        // Created before any local date-time below is built, so those are read in the row's zone.
        const TzScope inZone(zone);
        // The rows hold instants; the dates above are read in the zone.
        const QDateTime localNow(now.date(), now.time());
        std::vector<ContributionListRow> rows;
        for (qsizetype i = 0; i < paidAt.size(); ++i) {
            ContributionListRow row;
            row.id = i + 1;
            // Rebuilt from date and time so the instant is taken in the zone now in force, not the
            // one in force when the data row was made.
            row.paidAtSecs = QDateTime(paidAt[i].date(), paidAt[i].time()).toSecsSinceEpoch();
            row.amount = amounts[i];
            row.activatedCover = activations[i];
            rows.push_back(row);
        }
        const ContributionFigures f = contributionFigures(rows, localNow);
        QCOMPARE(f.totalCollectedYtd, ytd);
        QCOMPARE(f.paymentsThisMonth, thisMonth);
        QCOMPARE(f.coverActivations, activationCount);
    }

    void notifierStatesAndResult()
    {
        DbFixture fx;
        {
            addMember(*fx.openDb(), "KAVU-2026-0001", "PENDING", 100000, 211500, false);
        }
        DbWorker worker(fx.dbPath(), fx.options());
        ContributionNotifier notifier(worker);
        QList<ControllerState::Kind> seen;
        // Records the state kind at each change, so the sequence of states can be compared.
        connect(&notifier.state(), &ObservableBase::changed,
                [&] { seen << notifier.state().get().kind; });

        const InstalmentResult r = QCoro::waitFor(notifier.recordPayment(
            1, 50000, fx.clock->now(), PaymentMethod::MobileMoney, std::nullopt, kOfficer));
        QCOMPARE(r.receiptNumber, QStringLiteral("RCP-2026-00001"));
        QVERIFY(!r.coverActivated);
        // 211500 due less 100000 + 50000 paid leaves 61500.
        QCOMPARE(r.balanceRemaining, 61500.0);
        // The method is stored with a space as "MOBILE MONEY".
        QCOMPARE(r.contribution.paymentMethod, QStringLiteral("MOBILE MONEY"));
        QCOMPARE(seen, QList<ControllerState::Kind>(
                           {ControllerState::Kind::Busy, ControllerState::Kind::Idle}));

        seen.clear();
        const QString error = QCoro::waitFor(failureOf(notifier.recordPayment(
            42, 50000, fx.clock->now(), PaymentMethod::Cash, std::nullopt, kOfficer)));
        QCOMPARE(error, QStringLiteral("Member not found"));
        QCOMPARE(seen, QList<ControllerState::Kind>(
                           {ControllerState::Kind::Busy, ControllerState::Kind::Failed}));
        // The failed state keeps the error message, and the payment count stays at the one from
        // the earlier call.
        QCOMPARE(notifier.state().get().error, QStringLiteral("Member not found"));
        QCOMPARE(fx.count("contributions"), 1);
    }

    // What the member detail screen and the payments list read besides payments.
    void memberDetailReads()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 a = addPendingMember(*db, "KAVU-2026-0001");
        const qint64 b = addPendingMember(*db, "KAVU-2026-0002");
        const qint64 c = addPendingMember(*db, "KAVU-2026-0003");
        auto claim = [&](qint64 member, const QString& ref) {
            db->insert(ChangeSet(Claim::table())
                           .set("claim_ref", ref)
                           .set("member_id", member)
                           .set("claim_type", "OPD")
                           .set("amount_claimed", 1000.0)
                           .set("submitted_by", kOfficer)
                           .set("service_date", db->now()));
        };
        claim(b, "CLM-2026-00009");
        claim(a, "CLM-2026-00001");
        claim(b, "CLM-2026-00002");
        QStringList refs;
        for (const Claim& cl : getClaimsForMember(*db, b))
            refs << cl.claimRef;
        // Claims come back in the order they were inserted, not sorted by reference.
        QCOMPARE(refs, QStringList({"CLM-2026-00009", "CLM-2026-00002"}));  // table order
        QVERIFY(getClaimsForMember(*db, c).empty());

        db->updateWhere(ChangeSet(Facility::table()).set("is_active", false),
                        "facility_code IN ('FAC-002', 'FAC-004')");
        QStringList active;
        for (const Facility& f : getActiveFacilities(*db))
            active << f.facilityCode;
        // Of the five facilities the database starts with, the two set inactive are left out.
        QCOMPARE(active, QStringList({"FAC-001", "FAC-003", "FAC-005"}));
        QCOMPARE(getAllFacilities(*db).size(), size_t(5));

        // Any number of ids, repeated or missing, in one read each of a few chunks.
        QList<qint64> ids{c, 999, a, c};
        for (int i = 0; i < 1200; ++i)
            ids << 5000 + i;
        QStringList found;
        for (const Member& m : getMembersByIds(*db, ids))
            found << m.memberId;
        // a comes before c although c was asked for first, so the result does not follow the order
        // of the request.
        QCOMPARE(found, QStringList({"KAVU-2026-0001", "KAVU-2026-0003"}));
        QVERIFY(getMembersByIds(*db, {}).empty());
    }
};

QTEST_GUILESS_MAIN(TstContributions)
#include "tst_contributions.moc"
