/*
 * Tests status maintenance and cover dates against a fixture database and fixed clocks.
 * runStatusMaintenance moves ACTIVE members to GRACE or LAPSED, and GRACE to LAPSED, by how long
 * ago cover ended. Other statuses, lower-case ones included, stay as they are, only status and
 * updated_at change, and a second run changes nothing. coverDatesFor and coverEndFor are checked
 * for waiting periods, a leap day and a daylight-saving change under a scoped time zone, and
 * statusMessage for its texts.
 */
#include "core/members/cover_lifecycle.h"
#include "db_fixture.h"
#include "member_row.h"
#include "tz_scope.h"

using namespace kavu;
using namespace kavu::test;

namespace {
// Seconds in a day; offsets are whole multiples of it, so the cases sit exactly on the boundaries.
constexpr qint64 kDay = 24 * 60 * 60;

qint64 addMember(AppDatabase& db, const QString& status, qint64 coverEndSecs)
{
    // The static counter runs on across tests, so each call gets a fresh member id even though
    // each fixture starts empty.
    static int n = 0;
    return db.insert(
        memberRow(QStringLiteral("KAVU-2026-%1").arg(++n, 4, 10, QLatin1Char('0')))
            .set("status", status)
            .set("total_paid", 165000.0)
            .set("cover_activated", true)
            .set("cover_start_date", QDateTime::fromSecsSinceEpoch(coverEndSecs - 365 * kDay))
            .set("cover_end_date", QDateTime::fromSecsSinceEpoch(coverEndSecs)));
}
}  // namespace

class TstMaintenance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void transitions_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("coverEndOffset");  // seconds from now
        QTest::addColumn<QString>("expected");
        // Boundaries differ by status: ACTIVE ended exactly 30 days ago lapses, while GRACE at
        // exactly 30 days stays GRACE until 31. Cover ending exactly at the run time is still
        // ACTIVE.
        QTest::newRow("active, ended 10 days ago") << "ACTIVE" << -10 * kDay << "GRACE";
        QTest::newRow("active, ended 45 days ago") << "ACTIVE" << -45 * kDay << "LAPSED";
        QTest::newRow("active, grace ends exactly now") << "ACTIVE" << -30 * kDay << "LAPSED";
        QTest::newRow("active, ends tomorrow") << "ACTIVE" << kDay << "ACTIVE";
        QTest::newRow("active, ends exactly now") << "ACTIVE" << qint64(0) << "ACTIVE";
        QTest::newRow("grace, 29 days in") << "GRACE" << -29 * kDay << "GRACE";
        QTest::newRow("grace, exactly 30 days") << "GRACE" << -30 * kDay << "GRACE";
        QTest::newRow("grace, 31 days in") << "GRACE" << -31 * kDay << "LAPSED";
        QTest::newRow("pending, long ended") << "PENDING" << -100 * kDay << "PENDING";
        QTest::newRow("lapsed stays") << "LAPSED" << -100 * kDay << "LAPSED";
        QTest::newRow("suspended, ended") << "SUSPENDED" << -10 * kDay << "SUSPENDED";
        QTest::newRow("lower-case active is not judged") << "active" << -10 * kDay << "active";
    }
    void transitions()
    {
        QFETCH(QString, status);
        QFETCH(qint64, coverEndOffset);
        QFETCH(QString, expected);
        DbFixture fx;
        auto db = fx.openDb();
        // The run is 60 seconds after creation, so a changed row's updated_at differs from an
        // unchanged row's.
        const qint64 runAt = fx.nowSecs() + 60;
        const qint64 createdAt = fx.nowSecs();
        const qint64 id = addMember(*db, status, runAt + coverEndOffset);
        // The clock is fixed only after the insert, so the row was created at createdAt and the
        // run sees runAt as now.
        fx.clock->setFixed(QDateTime::fromSecsSinceEpoch(runAt));

        runStatusMaintenance(*db);
        const Member m = *db->selectOne<Member>("WHERE id = ?", {id});
        QCOMPARE(m.status, expected);
        // Only status and updated_at move.
        QCOMPARE(m.totalPaid, 165000.0);
        QVERIFY(m.coverActivated);
        // An unchanged status keeps createdAt; a changed one takes now, which is runAt.
        QCOMPARE(m.updatedAt.toSecsSinceEpoch(), expected == status ? createdAt : fx.nowSecs());

        // A second run straight after changes nothing.
        runStatusMaintenance(*db);
        // The whole Member compares equal after the second run.
        QCOMPARE(*db->selectOne<Member>("WHERE id = ?", {id}), m);
    }

    void runCoversEveryMemberAndWritesNoAudit()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 now = fx.nowSecs();
        addMember(*db, "ACTIVE", now - 10 * kDay);
        addMember(*db, "ACTIVE", now - 45 * kDay);
        addMember(*db, "GRACE", now - 40 * kDay);
        addMember(*db, "PENDING", now - 40 * kDay);
        runStatusMaintenance(*db);
        QStringList statuses;
        for (const Member& m : db->select<Member>("ORDER BY id"))
            statuses << m.status;
        // Ended 10 days ago becomes GRACE, 45 days ago LAPSED, GRACE 40 days ago LAPSED, and
        // PENDING stays.
        QCOMPARE(statuses, QStringList({"GRACE", "LAPSED", "LAPSED", "PENDING"}));
        QCOMPARE(fx.count("audit_logs"), 0);
    }

    void coverDates()
    {
        const CoverDates d = coverDatesFor(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        // From 1 January 2026: +30 days is 31 January, +180 days is 30 June, cover ends a calendar
        // year on, and grace ends 30 days after that.
        QCOMPARE(d.illnessClaimsFrom, QDateTime(QDate(2026, 1, 31), QTime(0, 0)));
        QCOMPARE(d.bereavementCoverFrom, QDateTime(QDate(2026, 6, 30), QTime(0, 0)));
        QCOMPARE(d.coverEnd, QDateTime(QDate(2027, 1, 1), QTime(0, 0)));
        QCOMPARE(d.graceEnds, QDateTime(QDate(2027, 1, 31), QTime(0, 0)));
        // A start in the afternoon still ends at midnight, a year on.
        QCOMPARE(coverEndFor(QDateTime(QDate(2026, 7, 15), QTime(15, 45))),
                 QDateTime(QDate(2027, 7, 15), QTime(0, 0)));
        // 29 February has no twin next year: the calendar runs on to 1 March.
        QCOMPARE(coverEndFor(QDateTime(QDate(2028, 2, 29), QTime(9, 0))),
                 QDateTime(QDate(2029, 3, 1), QTime(0, 0)));
        QCOMPARE(coverEndFor(QDateTime(QDate(2026, 3, 15), QTime(0, 0))),
                 QDateTime(QDate(2027, 3, 15), QTime(0, 0)));
    }

    void coverDatesAcrossDaylightSaving()
    {
        // TzScope sets the local zone for this scope only.
        const TzScope zone("Europe/London");
        const QDateTime start(QDate(2026, 3, 1), QTime(0, 0));  // GMT; summer time starts 29 March
        const CoverDates d = coverDatesFor(start);
        // Waiting periods are exact multiples of 24 hours, so they land an hour later on the clock.
        QCOMPARE(d.illnessClaimsFrom.toSecsSinceEpoch() - start.toSecsSinceEpoch(), 30 * kDay);
        // Thirty 24-hour days after midnight GMT land after the clocks go forward, so the time
        // reads 01:00 BST.
        QCOMPARE(d.illnessClaimsFrom.toLocalTime().time(), QTime(1, 0));
        // The cover end is local midnight whatever the offset.
        QCOMPARE(d.coverEnd.toLocalTime(), QDateTime(QDate(2027, 3, 1), QTime(0, 0)));
        // A summer start also ends at local midnight a year on.
        QCOMPARE(coverEndFor(QDateTime(QDate(2026, 7, 1), QTime(0, 0))).toLocalTime().time(),
                 QTime(0, 0));
    }

    void statusMessages()
    {
        QCOMPARE(statusMessage("GRACE"),
                 QStringLiteral("Cover has expired. In 30-day grace period. Claims are blocked."));
        QCOMPARE(statusMessage("SUSPENDED"),
                 QStringLiteral("Account has been suspended by the administrator."));
        // An unknown status has no message: the result is empty.
        QCOMPARE(statusMessage("unknown"), QString());
    }
};

QTEST_GUILESS_MAIN(TstMaintenance)
#include "tst_maintenance.moc"
