// Writes that must be whole or absent, and a database that shares its file.
#include "core/contributions/contribution_queries.h"
#include "core/database/db_worker.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QFuture>
#include <thread>

using namespace kavu;
using namespace kavu::test;

namespace {
constexpr qint64 kDay = 24 * 60 * 60;

MemberDetails details(const QString& name = QStringLiteral("Akiiki Mugisa"))
{
    return memberDetails(name, {{QStringLiteral("Child One"), QStringLiteral("CHILD")},
                                {QStringLiteral("Spouse"), QStringLiteral("SPOUSE")}});
}

// A real statement failure at a chosen point: SQLite raises it from a trigger.
void failInsertsInto(SqliteConnection& c, const QString& table)
{
    c.exec(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, "
                          "'disk said no'); END")
               .arg(table));
}

qint64 addDueMember(AppDatabase& db, int n, qint64 coverEnd)
{
    return db.insert(
        ChangeSet(Member::table())
            .set("member_id", QStringLiteral("KAVU-2025-%1").arg(n, 4, 10, QLatin1Char('0')))
            .set("full_name", "Due")
            .set("district", "Kasese")
            .set("tier", "PLUS_1")
            .set("status", "ACTIVE")
            .set("cover_activated", true)
            .set("cover_start_date", QDateTime::fromSecsSinceEpoch(coverEnd - 365 * kDay))
            .set("cover_end_date", QDateTime::fromSecsSinceEpoch(coverEnd)));
}

QStringList indexNames(SqliteConnection& c)
{
    QStringList names;
    SqliteStatement st(
        c.handle(),
        "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    while (st.step())
        names << st.text(0);
    return names;
}
}  // namespace

class TstTransactions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A second connection opens a deferred transaction and reads, so it holds a shared lock until
    // the helper thread commits it 300 ms later; registration must wait for that lock rather than
    // fail.
    void aWriteWaitsForAnotherReader()
    {
        DbFixture fx;
        auto db = fx.openDb();
        auto reader = fx.inspect();
        reader->exec("BEGIN");
        // The fixture starts with two users; the read is what actually takes the lock, since a
        // plain BEGIN takes none.
        QCOMPARE(reader->scalar("SELECT COUNT(*) FROM users").toLongLong(),
                 2);  // holds the read lock
        std::thread release([&reader] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            reader->exec("COMMIT");
        });
        // Without a busy timeout this fails at once with "database is locked".
        QString error;
        // The error is caught into a string instead of failing here, so that the thread is always
        // joined first; a joinable std::thread destroyed during unwinding would call
        // std::terminate.
        try {
            registerMember(*db, details());
        } catch (const AppError& e) {
            error = e.message();
        }
        release.join();
        QCOMPARE(error, QString());
        QCOMPARE(fx.count("members"), 1);
    }

    // Nested guards share the outer transaction: an inner commit keeps its writes only as part of
    // the outer one, and an inner guard dropped uncommitted discards just its own writes.
    void transactionsNest()
    {
        DbFixture fx;
        auto db = fx.openDb();
        auto log = [&](const QString& text) { db->logAction("system", "TEST", "TEST", text); };
        {
            auto outer = db->transaction();
            log("outer 1");
            {
                auto inner = db->transaction();
                log("inner kept");
                inner->commit();
            }
            // The inner guard is destroyed during unwinding without a commit, which must undo
            // "inner dropped" while leaving the outer transaction usable.
            try {
                auto inner = db->transaction();
                log("inner dropped");
                throw AppError("inner failed");
            } catch (const AppError&) {
            }
            log("outer 2");
            outer->commit();
        }
        QStringList kept;
        for (const AuditLog& a : db->select<AuditLog>("ORDER BY id"))
            kept << a.description;
        QCOMPARE(kept, QStringList({"outer 1", "inner kept", "outer 2"}));

        // An inner commit is not durable on its own: the outer rollback takes it too.
        {
            auto outer = db->transaction();
            auto inner = db->transaction();
            log("gone");
            inner->commit();
        }
        // Still three rows: "gone" was rolled back with the uncommitted outer guard.
        QCOMPARE(fx.count("audit_logs"), 3);
        // The connection is back outside any transaction: a plain write commits.
        log("after");
        QCOMPARE(fx.count("audit_logs"), 4);
    }

    // After an external ROLLBACK the guard's transaction no longer exists, so its commit must
    // report failure rather than pretend the lost write was saved.
    void aTransactionEndedBySqliteIsNoSuccess()
    {
        DbFixture fx;
        auto db = fx.openDb();
        auto outer = db->transaction();
        db->logAction("system", "TEST", "TEST", "lost");
        db->execRaw("ROLLBACK");  // as SQLite does by itself after a full disk
        // This write runs in autocommit because no transaction is open any more, so it survives.
        db->logAction("system", "TEST", "TEST", "outside");
        QVERIFY_THROWS_EXCEPTION(AppError, outer->commit());
        outer.reset();
        // The guard is closed: the next transaction is a real one again.
        auto next = db->transaction();
        db->logAction("system", "TEST", "TEST", "next");
        next->commit();
        // Two rows, "outside" and "next"; "lost" went with the rollback.
        QCOMPARE(fx.count("audit_logs"), 2);
    }

    // Each row breaks a different step of registration, so both the dependant insert and the final
    // audit insert are shown to undo everything before them.
    void registrationIsWholeOrAbsent_data()
    {
        QTest::addColumn<QString>("failingTable");
        QTest::newRow("dependant") << "dependants";
        QTest::newRow("audit entry") << "audit_logs";
    }
    // Every table must be empty after the failure: no member row, no dependant and no audit entry
    // left behind.
    void registrationIsWholeOrAbsent()
    {
        QFETCH(QString, failingTable);
        DbFixture fx;
        auto db = fx.openDb();
        failInsertsInto(*fx.inspect(), failingTable);
        QVERIFY_THROWS_EXCEPTION(AppError, registerMember(*db, details()));
        QCOMPARE(fx.count("members"), 0);
        QCOMPARE(fx.count("dependants"), 0);
        QCOMPARE(fx.count("audit_logs"), 0);

        // The retry stores the member once, with the number the failed try would have had.
        fx.inspect()->exec(QStringLiteral("DROP TRIGGER fail_%1").arg(failingTable));
        // The first member number of the year means the failed attempt consumed no number.
        QCOMPARE(registerMember(*db, details()), QStringLiteral("KAVU-2026-0001"));
        QCOMPARE(fx.count("members"), 1);
        QCOMPARE(fx.count("dependants"), 2);
        QCOMPARE(fx.count("audit_logs"), 1);
    }

    // The edit changes name, tier and dependants; the dependant insert fails, so the member row
    // must still equal its earlier state.
    void editIsWholeOrAbsent()
    {
        DbFixture fx;
        auto db = fx.openDb();
        registerMember(*db, details());
        const Member before = *getMemberByMemberId(*db, "KAVU-2026-0001");
        const auto dependantsBefore = getDependantsForMember(*db, before.id);
        failInsertsInto(*fx.inspect(), "dependants");

        MemberDetails changed = details("Renamed Member");
        changed.tier = "PLUS_3";
        changed.dependants << NewDependant{"Third", "OTHER"};
        // Advancing the clock makes any stored timestamp differ, so a leaked partial update would
        // show in the comparison.
        fx.clock->advanceSecs(60);
        QVERIFY_THROWS_EXCEPTION(AppError, saveMemberEdit(*db, before.id, changed));
        QCOMPARE(*getMemberById(*db, before.id), before);
        QCOMPARE(getDependantsForMember(*db, before.id), dependantsBefore);
    }

    // Status maintenance commits each member on its own: a failure on one member leaves earlier
    // changes in place and stops before later members.
    void maintenanceKeepsWhatItChangedBeforeAFailure()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 now = fx.nowSecs();
        // All three covers ended ten days ago, which the expectations below treat as due to move
        // from ACTIVE to GRACE.
        const qint64 first = addDueMember(*db, 1, now - 10 * kDay);
        const qint64 second = addDueMember(*db, 2, now - 10 * kDay);
        const qint64 third = addDueMember(*db, 3, now - 10 * kDay);
        // The trigger fails only the update of the second member, so the first member's update
        // succeeds before the error.
        fx.inspect()->exec(
            QStringLiteral("CREATE TRIGGER fail_second BEFORE UPDATE ON members WHEN OLD.id = %1 "
                           "BEGIN SELECT RAISE(ABORT, 'disk said no'); END")
                .arg(second));
        QVERIFY_THROWS_EXCEPTION(AppError, runStatusMaintenance(*db));
        auto statusOf = [&](qint64 id) { return getMemberById(*db, id)->status; };
        QCOMPARE(statusOf(first), QStringLiteral("GRACE"));
        QCOMPARE(statusOf(second), QStringLiteral("ACTIVE"));
        // The third member is untouched, showing the run stopped at the failure rather than
        // skipping it.
        QCOMPARE(statusOf(third), QStringLiteral("ACTIVE"));
        // Committed, not left open: another connection sees the change.
        QCOMPARE(
            fx.inspect()->scalar("SELECT status FROM members WHERE id = ?", {first}).toString(),
            QStringLiteral("GRACE"));

        fx.inspect()->exec("DROP TRIGGER fail_second");
        // The rerun finishes the remaining two; the first member, already in GRACE, is expected to
        // stay there.
        runStatusMaintenance(*db);
        QCOMPARE(statusOf(second), QStringLiteral("GRACE"));
        QCOMPARE(statusOf(third), QStringLiteral("GRACE"));
    }

    // A job handed to the worker before close still runs; one submitted after close gets an
    // already finished future that holds an AppError.
    void aClosedWorkerRefusesWork()
    {
        DbFixture fx;
        DbWorker worker(fx.dbPath(), fx.options());
        auto first = worker.run(
            [](AppDatabase& db) { return db.scalar("SELECT COUNT(*) FROM users").toLongLong(); });
        worker.close();
        QCOMPARE(first.result(), 2);  // handed over before the close: it ran
        auto late = worker.run([](AppDatabase& db) { return db.scalar("SELECT 1").toLongLong(); });
        QVERIFY(late.isFinished());
        // waitForFinished rethrows the stored exception, which is how the refusal reaches the
        // caller.
        QVERIFY_THROWS_EXCEPTION(AppError, late.waitForFinished());
    }

    // Opening a file that already has the current schema must not write to it, even when the
    // expected indexes are absent.
    void openingACurrentFileChangesNothing()
    {
        DbFixture fx;
        {
            fx.openDb();
        }
        // Kept in name order to match the ORDER BY in indexNames.
        const QStringList ours{"audit_logs_by_action",
                               "claims_by_facility",
                               "claims_by_member",
                               "claims_odd_refs",
                               "claims_plain_refs",
                               "claims_status_processed_at",
                               "claims_submitted_at",
                               "contributions_by_member",
                               "contributions_odd_receipts",
                               "contributions_paid_at",
                               "contributions_plain_receipts",
                               "members_odd_ids",
                               "members_plain_ids",
                               "members_status_cover_end"};
        QCOMPARE(indexNames(*fx.inspect()), ours);
        // A current file made elsewhere, without our indexes.
        {
            auto c = fx.inspect();
            for (const QString& index : ours)
                c->exec("DROP INDEX " + index);
            // Rows are inserted with raw SQL through the inspection connection, so the member
            // count and the highest numbers are known without going through the application.
            c->exec("INSERT INTO members (member_id, full_name, district, tier, cover_start_date, "
                    "cover_end_date) "
                    "VALUES ('KAVU-2026-0041', 'M', 'Kasese', 'PLUS_1', 0, 0)");
            c->exec("INSERT INTO contributions (member_id, amount, paid_at, receipt_number, "
                    "period_covered, cover_from, cover_to, recorded_by) "
                    "VALUES (1, 5, 0, 'RCP-2026-99999', '2026-2027', 0, 0, 'M'), "
                    "(1, 5, 0, 'RCP-2026-X-100005', '2026-2027', 0, 0, 'M')");
        }
        // The digest is taken before reopening, so equality afterwards shows the open wrote
        // nothing, including no re-created indexes.
        const QByteArray before = fileDigest(fx.dbPath());
        {
            auto db = fx.openDb();
            // Reads that would use the indexes scan instead, with the same answer.
            QCOMPARE(generateMemberId(*db), QStringLiteral("KAVU-2026-0042"));
            // The expected 100006 follows 100005 from the receipt with the extra X segment, not
            // 99999, so the generator reads both receipt forms.
            QCOMPARE(generateReceiptNumber(*db), QStringLiteral("RCP-2026-100006"));
            QCOMPARE(getContributionsForMember(*db, 1).size(), size_t(2));
            QCOMPARE(getAllMembers(*db).size(), size_t(1));
        }
        QCOMPARE(fileDigest(fx.dbPath()), before);
        QCOMPARE(indexNames(*fx.inspect()), QStringList());
    }

    // takeChanges returns and clears the per-table record of written rows.
    void writesReportTheRowsTheyTouched()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Drains whatever opening the database recorded, so the report below holds only these
        // writes.
        db->takeChanges();
        const qint64 a = addDueMember(*db, 1, 0);
        const qint64 b = addDueMember(*db, 2, 0);
        db->logAction("system", "TEST", "TEST", "x");
        ChangeReport report = db->takeChanges();
        QCOMPARE(report.value("members").rows, QSet<qint64>({a, b}));
        // Two inserts stay under the row limit, so the report lists ids instead of flagging the
        // whole table.
        QVERIFY(!report.value("members").whole);
        QVERIFY(report.contains("audit_logs"));

        db->updateWhere(ChangeSet(Member::table()).set("status", "GRACE"), "id = ?", {b});
        db->updateWhere(ChangeSet(Member::table()).set("status", "GRACE"), "id = ?",
                        {999});  // touches nothing
        // The update that matched no row adds nothing, so only b is listed.
        QCOMPARE(db->takeChanges().value("members").rows, QSet<qint64>({b}));
        db->deleteWhere(Member::table(), "id = ?", {a});
        QCOMPARE(db->takeChanges().value("members").rows, QSet<qint64>({a}));
        Member m = *getMemberById(*db, b);
        m.fullName = "Renamed";
        updateMember(*db, m);
        QCOMPARE(db->takeChanges().value("members").rows, QSet<qint64>({b}));

        // Too many rows to list, or a write the forms cannot describe: the whole table.
        {
            auto tx = db->transaction();
            // The loop runs kRowReportLimit + 1 times, one past the limit, so the audit table is
            // reported as whole and its row set is emptied.
            for (int i = 0; i <= AppDatabase::kRowReportLimit; ++i)
                db->logAction("system", "TEST", "TEST", "x");
            tx->commit();
        }
        report = db->takeChanges();
        QVERIFY(report.value("audit_logs").whole);
        QVERIFY(report.value("audit_logs").rows.isEmpty());
        // markChanged records a write that has no row ids, which is reported as the whole table.
        db->markChanged("members");
        QVERIFY(db->takeChanges().value("members").whole);
        // The previous take cleared the report, so nothing is left.
        QVERIFY(db->takeChanges().isEmpty());
    }
};

// Runs the test slots with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TstTransactions)
#include "tst_transactions.moc"
