// The desktop's side of a sync between several desktops: the side file, ids in
// device blocks, renumbering, strictly rising updated_at, dependants edited in
// place with tombstones, and business numbers from leases. Everything runs on
// real SQLite files in a temporary folder.
#include "core/claims/claim_queries.h"
#include "core/contributions/contribution_queries.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/facilities/facility_queries.h"
#include "core/members/member_queries.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QFileInfo>
#include <functional>

using namespace kavu;
using namespace kavu::test;

namespace {

// Each device number n owns the ids just above n * kBlock, so device 7's first row in any blocked
// table is 7 * kBlock + 1. The renumbering text checked later expects 3000000001 for 3 * kBlock +
// 1, which puts the block size at 1000000000.
constexpr qint64 kBlock = kIdBlockSize;

// Only the name and the dependants vary between calls. A member edit that passes the same name
// with other dependants therefore changes nothing but the dependants. That keeps the dependant
// tests free of member-field changes.
MemberDetails details(const QString& name, const QList<NewDependant>& dependants = {})
{
    MemberDetails d;
    d.fullName = name;
    d.district = "Kabarole";
    d.tier = "PLUS_2";
    d.beneficiaryName = "Kato";
    d.beneficiaryRelation = "SPOUSE";
    d.coverStartDate = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    d.dependants = dependants;
    return d;
}

// Maps a business member id to the row id. Tests call it again after a renumbering to see where
// the row moved, since the business id itself never changes.
qint64 rowIdOf(AppDatabase& db, const QString& memberId)
{
    return getMemberByMemberId(db, memberId)->id;
}

// Looks a dependant up by name, so every test gives its dependants distinct names. A name with no
// row yields a null scalar, which toLongLong turns into 0.
qint64 dependantId(AppDatabase& db, const QString& name)
{
    return db.scalar("SELECT id FROM dependants WHERE full_name = ?", {name}).toLongLong();
}

// A claim naming a dependant, as the claim form does for a dependant's visit.
qint64 claimFor(AppDatabase& db, qint64 memberRowId, std::optional<qint64> facilityId,
                std::optional<qint64> dependant, const QString& ref)
{
    // Goes straight through ChangeSet instead of submitClaim so the test can pick the claim_ref
    // and set dependant_id. An empty optional for the facility or the dependant leaves that column
    // null.
    return db.insert(ChangeSet(Claim::table())
                         .set("claim_ref", ref)
                         .set("member_id", memberRowId)
                         .set("dependant_id", dependant)
                         .set("claim_type", "OPD")
                         .set("facility_id", facilityId)
                         .set("amount_claimed", 20000.0)
                         .set("submitted_by", "Scheme Officer")
                         .set("service_date", db.now()));
}

// Every claim by reference with what its three references name, so a
// renumbering that loses or swaps a reference shows as a changed line.
QStringList claimReferences(AppDatabase& db)
{
    QStringList out;
    // The LEFT JOINs keep a claim whose reference no longer matches any row, showing an empty
    // field instead of dropping the line. Sorting by claim_ref, which never changes, keeps the
    // list comparable across a renumbering.
    SqliteStatement st(
        db.connection().handle(),
        "SELECT c.claim_ref, m.member_id, f.facility_code, d.full_name FROM claims c "
        "LEFT JOIN members m ON m.id = c.member_id "
        "LEFT JOIN facilities f ON f.id = c.facility_id "
        "LEFT JOIN dependants d ON d.id = c.dependant_id ORDER BY c.claim_ref");
    while (st.step())
        out << QStringList{st.text(0), st.text(1), st.text(2), st.text(3)}.join('|');
    return out;
}

QStringList childReferences(AppDatabase& db)
{
    QStringList out;
    // ifnull turns a child row whose member_id matches no member into "of ?". ORDER BY 1 sorts on
    // the text alone, so moved ids cannot reorder the list.
    SqliteStatement st(db.connection().handle(),
                       "SELECT 'dep ' || d.full_name || ' of ' || ifnull(m.member_id, '?') FROM "
                       "dependants d LEFT JOIN members m ON m.id = d.member_id UNION ALL "
                       "SELECT 'pay ' || c.receipt_number || ' of ' || ifnull(m.member_id, '?') "
                       "FROM contributions c LEFT JOIN members m ON m.id = c.member_id ORDER BY 1");
    while (st.step())
        out << st.text(0);
    return out;
}

QStringList auditTexts(AppDatabase& db)
{
    QStringList out;
    // The renumbering's own SYNC_RENUMBER entry is left out, so the list taken before and after a
    // renumbering can be compared directly. Ordering by time and text instead of id keeps the
    // order stable when ids move.
    SqliteStatement st(db.connection().handle(),
                       "SELECT action || ': ' || description FROM audit_logs "
                       "WHERE action <> 'SYNC_RENUMBER' ORDER BY created_at, description");
    while (st.step())
        out << st.text(0);
    return out;
}

// Returns whatever single value the query yields as an integer. Despite the name, it also reads
// ids, member_ids and updated_at values.
qint64 countWhere(AppDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    return db.scalar(sql, binds).toLongLong();
}

// Two members with dependants, payments and claims (one at an added facility,
// one naming a dependant), all made before sync was set up, plus a member that
// an older version already synced.
struct Office {
    // first, second and synced hold business member ids. addedFacility holds the row id of the
    // facility added on top of the five seeded ones.
    QString first, second, synced;
    qint64 addedFacility = 0;
};

// Members are registered as first, synced, second, so the synced member sits between the others in
// row ids (1, 2, 3). A renumbering then moves 1 and 3 and leaves 2, which is where the "members
// 1-3 ... (2 rows)" text comes from.
Office makeOffice(AppDatabase& db)
{
    Office o;
    o.first = registerMember(db, details("Akiiki", {{"Amina", "CHILD"}, {"Babu", "CHILD"}}));
    o.synced = registerMember(db, details("Synced Sam", {{"Sara", "SPOUSE"}}));
    o.second = registerMember(db, details("Byaruhanga", {{"Cissy", "SPOUSE"}}));
    recordPayment(db, rowIdOf(db, o.first), 50000, db.now(), "CASH", std::nullopt, "Officer");
    recordPayment(db, rowIdOf(db, o.second), 135000, db.now(), "CASH", std::nullopt, "Officer");
    recordPayment(db, rowIdOf(db, o.synced), 1000, db.now(), "CASH", std::nullopt, "Officer");
    // The seed holds five facilities, so this one gets id 6. It is the only facility a renumbering
    // should move.
    o.addedFacility = addFacility(db, {"Rwimi HC III", "Kasese", "CLINIC", {}, {}}).id;
    submitClaim(db, "OPD", rowIdOf(db, o.first), db.now(), "Officer", 30000, o.addedFacility,
                QString("Malaria"));
    // Facilities 1 and 2 are seeded rows, which keep their ids through a renumbering. These claims
    // therefore exercise a moved member and dependant next to an unmoved facility.
    claimFor(db, rowIdOf(db, o.first), 2, dependantId(db, "Babu"), "CLM-2026-00900");
    claimFor(db, rowIdOf(db, o.second), 1, dependantId(db, "Cissy"), "CLM-2026-00901");
    // The older version sent this member, one dependant and one payment.
    const qint64 sam = rowIdOf(db, o.synced);
    // Setting synced_at equal to updated_at is what marks a row as already sent. The renumbering
    // leaves such rows where they are.
    db.execRaw("UPDATE members SET synced_at = updated_at WHERE id = ?", {sam});
    db.execRaw("UPDATE dependants SET synced_at = updated_at WHERE member_id = ?", {sam});
    db.execRaw("UPDATE contributions SET synced_at = updated_at WHERE member_id = ?", {sam});
    return o;
}

}  // namespace

// Each slot builds its own DbFixture with fresh files, so no test depends on another's leftovers.
// The fixture's clock is what updated_at, deleted_at and nowSecs read.
class TstSyncBookkeeping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- the side file ---------------------------------------------------------------
    void sideFileName_data()
    {
        // The rows pin the naming rule. A trailing ".db" becomes "-sync.db" (kavu.db to
        // kavu-sync.db). Only the last ".db" is cut (a.db.db to a.db-sync.db). Any other ending is
        // kept whole and "-sync.db" is appended.
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("side");
        QTest::newRow("the application's file") << "/d/kavu_scheme/kavu.db"
                                                << "/d/kavu_scheme/kavu-sync.db";
        QTest::newRow("only the last .db goes") << "/d/a.db.db"
                                                << "/d/a.db-sync.db";
        QTest::newRow("another ending is kept") << "/d/kavu.sqlite"
                                                << "/d/kavu.sqlite-sync.db";
    }
    void sideFileName()
    {
        QFETCH(QString, database);
        QFETCH(QString, side);
        QCOMPARE(sideFilePath(database), side);
    }

    void sideFileAttachedWithItsTablesAndKeptAcrossOpenings()
    {
        DbFixture fx;
        {
            auto db = fx.openDb();
            // Opening the main database is enough to create the side file next to it.
            QVERIFY(QFileInfo::exists(sideFilePath(fx.dbPath())));
            QCOMPARE(
                db->scalar("SELECT file FROM pragma_database_list WHERE name = 'sync'").toString(),
                QFileInfo(sideFilePath(fx.dbPath())).absoluteFilePath());
            QStringList tables;
            SqliteStatement st(db->connection().handle(),
                               "SELECT name FROM sync.sqlite_master WHERE type = 'table' AND "
                               "name NOT LIKE 'sqlite_%' ORDER BY name");
            while (st.step())
                tables << st.text(0);
            // These ten tables are the whole bookkeeping schema. The main file's count is checked
            // separately below, so a table landing in the wrong file fails one of the two checks.
            QCOMPARE(tables,
                     QStringList({"changed_columns", "conflicts", "device", "id_counters", "increments", "number_leases",
                                  "provisional_numbers", "state", "tombstones", "waiting_rows"}));
            // A value written through one connection and read back after close and reopen shows
            // the side file is kept, not recreated.
            db->execRaw("INSERT INTO sync.state (key, value) VALUES ('pull_cursor', '41')");
            db->close();
        }
        auto db = fx.openDb();
        QCOMPARE(db->scalar("SELECT value FROM sync.state WHERE key = 'pull_cursor'").toString(),
                 QString("41"));
        // The main file holds its nine tables and nothing of the bookkeeping.
        QCOMPARE(fx.inspect()
                     ->scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name "
                              "NOT LIKE 'sqlite_%'")
                     .toLongLong(),
                 qint64(9));
    }

    void openingACurrentFileChangesNothingInIt()
    {
        DbFixture fx;
        fx.openDb()->close();
        // With the side file deleted, reopening has to create it again. The digest taken next
        // proves this happens without writing a byte to the main file.
        QFile::remove(sideFilePath(fx.dbPath()));
        const QByteArray before = fileDigest(fx.dbPath());
        {
            auto db = fx.openDb();
            // A read through the ordinary queries, to show normal use after reopening leaves the
            // main file unchanged as well.
            QCOMPARE(getAllFacilities(*db).size(), size_t(5));
            db->close();
        }
        QCOMPARE(fileDigest(fx.dbPath()), before);
        QVERIFY(QFileInfo::exists(sideFilePath(fx.dbPath())));
        // The schema version stays at 5, so no migration step ran on the current file.
        QCOMPARE(fx.userVersion(), 5);
    }

    void aNewMainFileForgetsTheOldPullCursor()
    {
        // A side file outlives a main file made again from scratch: its cursor
        // would skip every row sent before it, the device number still holds.
        DbFixture fx;
        {
            auto db = fx.openDb();
            // The second argument marks the number as confirmed, as deviceNumber(...)->confirmed
            // shows elsewhere.
            setDeviceNumber(*db, 12, true);
            db->execRaw("INSERT INTO sync.state (key, value) VALUES ('pull_cursor', '900')");
            db->close();
        }
        // Only the main file goes; the side file with its cursor and device number stays behind.
        QVERIFY(QFile::remove(fx.dbPath()));
        fx.writeSettings("initialAdminPassword=a\ninitialOfficerPassword=b\n");
        auto db = fx.openDb();
        // The stale cursor is dropped on opening the fresh main file, while the device number on
        // the next line survives.
        QVERIFY(db->scalar("SELECT value FROM sync.state WHERE key = 'pull_cursor'").isNull());
        QCOMPARE(deviceNumber(*db)->number, qint64(12));
        // The seed kept its ordinary ids.
        QCOMPARE(countWhere(*db, "SELECT max(id) FROM facilities"), qint64(5));
    }

    // ---- ids ---------------------------------------------------------------------------
    void withoutADeviceIdsStayOrdinary()
    {
        // Without a device number nothing in the sync bookkeeping takes part in id assignment.
        DbFixture fx;
        auto db = fx.openDb();
        QVERIFY(!deviceNumber(*db));
        const QString id = registerMember(*db, details("Akiiki", {{"Amina", "CHILD"}}));
        // With no device number, ids start at 1 in each table, and sync.id_counters stays empty.
        QCOMPARE(rowIdOf(*db, id), qint64(1));
        QCOMPARE(dependantId(*db, "Amina"), qint64(1));
        QCOMPARE(countWhere(*db, "SELECT max(id) FROM audit_logs"), qint64(1));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.id_counters"), qint64(0));
    }

    void deviceRowsTakeBlockIds()
    {
        DbFixture fx;
        auto db = fx.openDb();
        setDeviceNumber(*db, 7, true);
        const QString a = registerMember(*db, details("Akiiki", {{"Amina", "CHILD"}}));
        // The member, its dependant and its audit entry all get 7 * kBlock + 1, so each table
        // keeps its own counter within the block.
        QCOMPARE(rowIdOf(*db, a), 7 * kBlock + 1);
        QCOMPARE(dependantId(*db, "Amina"), 7 * kBlock + 1);
        QCOMPARE(countWhere(*db, "SELECT min(id) FROM audit_logs"), 7 * kBlock + 1);
        // A row of this block came back from the server (a side file lost, say):
        // the counter moves past it instead of colliding.
        db->execRaw("INSERT INTO members (id, member_id, full_name, district, tier, "
                    "cover_start_date, cover_end_date) VALUES (?, 'KAVU-2026-0900', 'Pulled', "
                    "'Kasese', 'PLUS_1', 0, 0)",
                    {7 * kBlock + 50});
        const QString b = registerMember(*db, details("Byaruhanga"));
        QCOMPARE(rowIdOf(*db, b), 7 * kBlock + 51);
        const QString c = registerMember(*db, details("Cissy"));
        QCOMPARE(rowIdOf(*db, c), 7 * kBlock + 52);
        // The counter itself is kept: after the newest row is gone and the
        // file reopened, its id is still not handed out again.
        db->execRaw("DELETE FROM members WHERE id = ?", {7 * kBlock + 52});
        db->close();
        auto again = fx.openDb();
        const QString d = registerMember(*again, details("Dora"));
        QCOMPARE(rowIdOf(*again, d), 7 * kBlock + 53);
        // Tables outside the blocks keep SQLite's ids.
        QVERIFY(again->insert(
                    ChangeSet(BackupLog::table()).set("backup_type", "LOCAL").set("status", "OK")) <
                kBlock);
    }

    void aFailedInsertGivesItsIdBack()
    {
        DbFixture fx;
        auto db = fx.openDb();
        setDeviceNumber(*db, 3, true);
        // The first insert takes 3 * kBlock + 1. The duplicate member_id then fails, and the next
        // successful insert gets +2, so the counter step taken by the failed insert rolled back
        // with it.
        db->insert(memberRow("KAVU-2026-0001"));
        QVERIFY_THROWS_EXCEPTION(AppError, db->insert(memberRow("KAVU-2026-0001")));
        QCOMPARE(db->insert(memberRow("KAVU-2026-0002")), 3 * kBlock + 2);
    }

    // ---- renumbering -----------------------------------------------------------------
    void settingTheDeviceRenumbersUnsyncedRows()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const Office o = makeOffice(*db);
        // Everything checked after the renumbering is captured here first: Sam's ids, the
        // reference lists, the audit texts and the audit row count.
        const qint64 samId = rowIdOf(*db, o.synced);
        const qint64 samPayment =
            countWhere(*db, "SELECT id FROM contributions WHERE member_id = ?", {samId});
        const QStringList claims = claimReferences(*db);
        const QStringList children = childReferences(*db);
        const QStringList audit = auditTexts(*db);
        const qint64 auditRows = countWhere(*db, "SELECT count(*) FROM audit_logs");
        // One claim was sent by an older version, but names a member that was not.
        const qint64 sentClaim =
            countWhere(*db, "SELECT id FROM claims WHERE claim_ref = 'CLM-2026-00901'");
        // This claim counts as sent, but its member (second) is not. The renumbering moves that
        // member, so the claim's member_id changes under it.
        db->execRaw("UPDATE claims SET synced_at = updated_at WHERE id = ?", {sentClaim});

        // An unconfirmed number is enough to move the unsynced rows into block 3.
        setDeviceNumber(*db, 3, false);

        const qint64 start = 3 * kBlock;
        // The two unsynced members land at start + 1 and start + 2 in their old order, so a moved
        // member's rank among the moved rows is kept.
        QCOMPARE(rowIdOf(*db, o.first), start + 1);
        QCOMPARE(rowIdOf(*db, o.second), start + 2);  // old order kept
        QCOMPARE(rowIdOf(*db, o.synced), samId);      // synced rows stay
        QCOMPARE(countWhere(*db, "SELECT id FROM contributions WHERE member_id = ?", {samId}),
                 samPayment);
        // The added facility, old id 6, becomes start + 1, because facilities count from the start
        // of the block independently of members.
        QCOMPARE(countWhere(*db, "SELECT id FROM facilities WHERE name = 'Rwimi HC III'"),
                 start + 1);
        // The five seeded facilities keep ids 1 to 5, and their codes still match them, as in
        // FAC-001 for id 1.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM facilities WHERE id BETWEEN 1 AND 5 AND "
                                 "facility_code = printf('FAC-%03d', id)"),
                 qint64(5));
        // No audit row is left outside block 3: audit entries are moved whatever their sync state.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM audit_logs WHERE id <= ? OR id >= ?",
                            {start, start + kBlock}),
                 qint64(0));
        // Only unsynced dependants are checked, since Sam's synced dependant keeps its ordinary
        // id.
        QCOMPARE(countWhere(*db,
                            "SELECT count(*) FROM dependants WHERE synced_at IS NULL AND "
                            "(id <= ? OR id >= ?)",
                            {start, start + kBlock}),
                 qint64(0));
        // Every reference names the same rows as before, and none points nowhere.
        QCOMPARE(claimReferences(*db), claims);
        QCOMPARE(childReferences(*db), children);
        // SQLite's foreign key check finds no row pointing to a missing parent after the move.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM pragma_foreign_key_check"), qint64(0));
        // The sent claim keeps its id but must travel again with its new member id.
        QCOMPARE(countWhere(*db, "SELECT id FROM claims WHERE claim_ref = 'CLM-2026-00901'"),
                 sentClaim);
        // updated_at now exceeds synced_at, which is what marks the claim as pending again.
        QCOMPARE(countWhere(*db,
                            "SELECT count(*) FROM claims WHERE id = ? AND updated_at > "
                            "synced_at",
                            {sentClaim}),
                 qint64(1));
        // Audit texts are history: never rewritten, only their rows moved.
        QCOMPARE(auditTexts(*db), audit);
        // The single extra row is the SYNC_RENUMBER entry describing the move.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM audit_logs"), auditRows + 1);
        const AuditLog entry = *db->selectOne<AuditLog>("WHERE action = 'SYNC_RENUMBER'");
        QCOMPARE(entry.userId, QString("System"));
        QCOMPARE(entry.module, QString("sync"));
        // Each table is described as its old id range, the new range and the number of moved rows.
        // For members the old range spans 1 to 3 although only ids 1 and 3 moved, hence "2 rows".
        QVERIFY2(entry.description.contains("members 1-3 to 3000000001-3000000002 (2 rows)"),
                 qPrintable(entry.description));
        QVERIFY2(entry.description.contains("facilities 6 to 3000000001 (1 row)"),
                 qPrintable(entry.description));
        QVERIFY2(
            entry.description.contains(
                QString("audit_logs 1-%1 to 3000000001-%2").arg(auditRows).arg(start + auditRows)),
            qPrintable(entry.description));
        // New rows continue after the moved ones.
        const QString next = registerMember(*db, details("Dora"));
        // The counter continues after the two moved members, so Dora gets start + 3.
        QCOMPARE(rowIdOf(*db, next), start + 3);

        // Nothing left to move: a second run changes nothing and logs nothing.
        const qint64 logged = countWhere(*db, "SELECT count(*) FROM audit_logs");
        // The return value counts moved rows. With every unsynced row already in the block it is
        // 0, and no audit entry is written.
        QCOMPARE(renumberUnsyncedRows(*db), 0);
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM audit_logs"), logged);
    }

    void aNewDeviceNumberMovesTheUnsyncedRowsAgain()
    {
        // The server assigned another number than the one proposed offline.
        DbFixture fx;
        auto db = fx.openDb();
        // The number is proposed but not confirmed. The member registered next still takes block 3
        // directly.
        setDeviceNumber(*db, 3, false);
        const QString a = registerMember(*db, details("Akiiki", {{"Amina", "CHILD"}}));
        // Confirming the same number moves nothing: the member is already at 3 * kBlock + 1.
        setDeviceNumber(*db, 3, true);  // confirmed as it is: nothing moves
        QCOMPARE(rowIdOf(*db, a), 3 * kBlock + 1);
        QVERIFY(deviceNumber(*db)->confirmed);
        // A different number moves the still-unsynced rows again, even though the previous number
        // was confirmed.
        setDeviceNumber(*db, 5, true);
        QCOMPARE(rowIdOf(*db, a), 5 * kBlock + 1);
        // The dependant's member_id follows its member into block 5.
        QCOMPARE(countWhere(*db, "SELECT member_id FROM dependants"), 5 * kBlock + 1);
        QCOMPARE(deviceNumber(*db)->number, qint64(5));
    }

    void anInterruptedRenumberingLeavesNothingHalfDone()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const Office o = makeOffice(*db);
        const QStringList claims = claimReferences(*db);
        const qint64 firstId = rowIdOf(*db, o.first);
        // Sums of ids and references work as a cheap fingerprint: a partly applied move changes at
        // least one of them.
        auto snapshot = [&] {
            return QStringList{
                QString::number(countWhere(*db, "SELECT total(id) FROM members")),
                QString::number(countWhere(*db, "SELECT total(id) FROM dependants")),
                QString::number(countWhere(*db, "SELECT total(member_id) FROM dependants")),
                QString::number(countWhere(*db, "SELECT total(id) FROM audit_logs")),
                QString::number(countWhere(*db, "SELECT total(facility_id) FROM claims")),
            };
        };
        const QStringList before = snapshot();
        // Fails the run after the ids and most references have moved: the
        // last reference to follow is a claim's dependant.
        db->execRaw("CREATE TEMP TRIGGER halfway BEFORE UPDATE OF dependant_id ON claims "
                    "BEGIN SELECT RAISE(ABORT, 'interrupted'); END");

        // The trigger aborts the run, and everything done so far is rolled back.
        QVERIFY_THROWS_EXCEPTION(AppError, setDeviceNumber(*db, 4, false));
        QCOMPARE(snapshot(), before);
        // The device number and the id counters live in the side file. They are gone after the
        // abort, so both files were written within one transaction.
        QVERIFY(!deviceNumber(*db));  // the side file rolled back with the main file
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.id_counters"), qint64(0));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM audit_logs WHERE action = 'SYNC_RENUMBER'"),
                 qint64(0));

        // A number stored by an earlier run whose renumbering did not finish:
        // the condition still holds, and the next call does the whole work.
        db->execRaw("INSERT INTO sync.device (id, number, confirmed) VALUES (1, 4, 0)");
        // The stored number is used, the trigger fires again, and the snapshot is once more
        // unchanged.
        QVERIFY_THROWS_EXCEPTION(AppError, renumberUnsyncedRows(*db));
        QCOMPARE(snapshot(), before);
        QCOMPARE(rowIdOf(*db, o.first), firstId);

        db->execRaw("DROP TRIGGER temp.halfway");
        // With the trigger gone the same call completes, logs one entry and keeps every claim
        // reference.
        QVERIFY(renumberUnsyncedRows(*db) > 0);
        QCOMPARE(rowIdOf(*db, o.first), 4 * kBlock + 1);
        QCOMPARE(claimReferences(*db), claims);
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM audit_logs WHERE action = 'SYNC_RENUMBER'"),
                 qint64(1));
    }

    void ensureDeviceNumberMakesOneOnce()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const QString a = registerMember(*db, details("Akiiki"));
        // With no number stored, one is picked in 1..kMaxDeviceNumber and left unconfirmed. The
        // member made earlier is moved to that number's block.
        const qint64 number = ensureDeviceNumber(*db);
        QVERIFY(number >= 1 && number <= kMaxDeviceNumber);
        QCOMPARE(deviceNumber(*db)->number, number);
        QVERIFY(!deviceNumber(*db)->confirmed);
        QCOMPARE(rowIdOf(*db, a), number * kBlock + 1);
        // The second call returns the stored number instead of picking another.
        QCOMPARE(ensureDeviceNumber(*db), number);
        // Both bounds are rejected: 0 and kMaxDeviceNumber + 1 throw, and the stored number stays
        // as it was.
        QVERIFY_THROWS_EXCEPTION(AppError, setDeviceNumber(*db, 0, true));
        QVERIFY_THROWS_EXCEPTION(AppError, setDeviceNumber(*db, kMaxDeviceNumber + 1, true));
        QCOMPARE(deviceNumber(*db)->number, number);
    }

    // ---- updated_at ----------------------------------------------------------------------
    void editsWithinOneSecondStillRaiseUpdatedAt_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<std::function<qint64(AppDatabase&)>>("make");
        QTest::addColumn<std::function<void(AppDatabase&, qint64)>>("edit");
        // Two kinds of edit: a member saved whole through saveMemberEdit, and a facility changed
        // through editFacility. Both must bump updated_at.
        QTest::newRow("a member, replaced")
            << "members" << std::function<qint64(AppDatabase&)>([](AppDatabase& db) {
                   return rowIdOf(db, registerMember(db, details("Akiiki")));
               })
            << std::function<void(AppDatabase&, qint64)>([](AppDatabase& db, qint64 id) {
                   saveMemberEdit(db, id, details("Akiiki Mugisa"));
               });
        QTest::newRow("a facility, updated where")
            << "facilities" << std::function<qint64(AppDatabase&)>([](AppDatabase& db) {
                   return addFacility(db, {"Rwimi", "Kasese", "CLINIC", {}, {}}).id;
               })
            << std::function<void(AppDatabase&, qint64)>([](AppDatabase& db, qint64 id) {
                   editFacility(db, id, {"Rwimi HC", "Kasese", "CLINIC", {}, {}});
               });
    }
    void editsWithinOneSecondStillRaiseUpdatedAt()
    {
        QFETCH(QString, table);
        QFETCH(std::function<qint64(AppDatabase&)>, make);
        QFETCH(std::function<void(AppDatabase&, qint64)>, edit);
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = make(*db);
        auto updatedAt = [&] {
            return countWhere(*db, QString("SELECT updated_at FROM %1 WHERE id = ?").arg(table),
                              {id});
        };
        const qint64 made = updatedAt();
        // A new row takes the fixture clock's current second as updated_at.
        QCOMPARE(made, fx.nowSecs());
        edit(*db, id);
        const qint64 first = updatedAt();
        edit(*db, id);
        const qint64 second = updatedAt();
        // The clock does not move between the edits, yet each stores a value strictly above the
        // one before. An edit in the same second as made = T therefore stores more than T.
        QVERIFY2(made < first && first < second,
                 qPrintable(QString("%1 %2 %3").arg(made).arg(first).arg(second)));
        // Once the clock has moved past, an edit takes the clock again.
        fx.clock->advanceSecs(60);
        edit(*db, id);
        // With the clock now well past the stored value, the edit simply takes the clock's time.
        // The raise only applies while the clock has not passed the stored value.
        QCOMPARE(updatedAt(), fx.nowSecs());
    }

    // ---- dependants ----------------------------------------------------------------------
    void memberEditKeepsDependantIds_data()
    {
        // Stored dependants as "name/RELATIONSHIP"; form entries likewise, with
        // "#n" for an entry that carries the id of stored dependant n; expected:
        // for each entry with a name, the stored dependant whose id it keeps, or
        // -1 for a new one.
        QTest::addColumn<QStringList>("stored");
        // In "reordered", "babu " keeps Babu's id, so matching by name ignores surrounding spaces
        // and letter case. Amina keeps her id even though her relationship changes to OTHER.
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QList<int>>("keeps");
        QTest::newRow("unchanged") << QStringList{"Amina/CHILD", "Babu/CHILD"}
                                   << QStringList{"Amina/CHILD", "Babu/CHILD"} << QList<int>{0, 1};
        QTest::newRow("reordered, matched by name")
            << QStringList{"Amina/CHILD", "Babu/CHILD"} << QStringList{"babu /CHILD", "Amina/OTHER"}
            << QList<int>{1, 0};
        QTest::newRow("renamed through the form, which names the id")
            << QStringList{"Amina/CHILD", "Babu/CHILD"}
            << QStringList{"Amina/CHILD", "Babu K/CHILD#1"} << QList<int>{0, 1};
        // Without an id a new name is a new person: the one removed keeps
        // their claims and the newcomer does not take them over.
        QTest::newRow("removed, and another added in the same place")
            << QStringList{"Amina/CHILD", "Babu/CHILD"} << QStringList{"Amina/CHILD", "Carol/CHILD"}
            << QList<int>{0, -1};
        QTest::newRow("removed from the middle")
            << QStringList{"Amina/CHILD", "Babu/CHILD", "Cissy/SPOUSE"}
            << QStringList{"Amina/CHILD", "Cissy/SPOUSE"} << QList<int>{0, 2};
        // Zed matches no stored name and carries no id, so he gets a new row. Babu is removed
        // rather than turned into Zed.
        QTest::newRow("replaced by someone of another relationship")
            << QStringList{"Amina/CHILD", "Babu/CHILD"} << QStringList{"Amina/CHILD", "Zed/SPOUSE"}
            << QList<int>{0, -1};
        QTest::newRow("the form names the id")
            << QStringList{"Amina/CHILD", "Babu/CHILD"}
            << QStringList{"Totally new name/CHILD#1", "Amina/CHILD"} << QList<int>{1, 0};
        // The blank entry " " is dropped, Amina keeps her id and Dora is added.
        QTest::newRow("blank names dropped, the rest appended")
            << QStringList{"Amina/CHILD"} << QStringList{" /CHILD", "Amina/CHILD", "Dora/CHILD"}
            << QList<int>{0, -1};
    }
    void memberEditKeepsDependantIds()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, form);
        QFETCH(QList<int>, keeps);
        DbFixture fx;
        auto db = fx.openDb();
        // A confirmed device number puts the dependants in a block. That makes a removal one the
        // server may already hold, so it leaves a tombstone.
        setDeviceNumber(*db, 9, true);
        QList<NewDependant> initial;
        for (const QString& s : stored)
            initial.append({s.section('/', 0, 0), s.section('/', 1)});
        const qint64 member = rowIdOf(*db, registerMember(*db, details("Akiiki", initial)));
        std::vector<Dependant> before = getDependantsForMember(*db, member);
        QCOMPARE(before.size(), size_t(stored.size()));
        // A claim for every stored dependant, to see where its reference ends up.
        for (size_t i = 0; i < before.size(); ++i)
            claimFor(*db, member, 1, before[i].id,
                     QString("CLM-2026-%1").arg(i + 1, 5, 10, QChar('0')));
        // Five seconds later, a changed row gets an updated_at different from before, and a
        // tombstone's deleted_at equals nowSecs().
        fx.clock->advanceSecs(5);

        QList<NewDependant> entries;
        for (const QString& f : form) {
            // "Babu K/CHILD#1" splits into name "Babu K", relationship "CHILD" and the id of
            // stored dependant 1.
            NewDependant d{f.section('/', 0, 0), f.section('/', 1).section('#', 0, 0)};
            if (f.contains('#'))
                d.id = before[size_t(f.section('#', 1).toInt())].id;
            entries.append(d);
        }
        saveMemberEdit(*db, member, details("Akiiki", entries));

        const std::vector<Dependant> after = getDependantsForMember(*db, member);
        QList<NewDependant> written;
        // Entries with a blank name are left out, matching what the edit drops, so keeps lines up
        // with what is actually written.
        for (const NewDependant& e : entries)
            if (!e.name.trimmed().isEmpty())
                written.append(e);
        QCOMPARE(after.size(), size_t(written.size()));
        QSet<qint64> keptIds;
        for (qsizetype e = 0; e < written.size(); ++e) {
            const int k = keeps.at(e);
            // The row with this entry's name and relationship.
            auto it = std::find_if(after.begin(), after.end(), [&](const Dependant& d) {
                return d.fullName == written[e].name.trimmed() &&
                       d.relationship == written[e].relationship;
            });
            QVERIFY2(it != after.end(), qPrintable(written[e].name));
            if (k >= 0) {
                QCOMPARE(it->id, before[size_t(k)].id);
                keptIds.insert(it->id);
                // For "babu " the name differs from "Babu", so same is false and updated_at must
                // have moved. For "unchanged" it must not.
                const bool same = before[size_t(k)].fullName == it->fullName &&
                                  before[size_t(k)].relationship == it->relationship;
                // Unchanged rows are not touched, so they are not sent again.
                QCOMPARE(it->updatedAt == before[size_t(k)].updatedAt, same);
            } else {
                // A new entry must not reuse the id of any stored dependant, removed ones
                // included.
                QVERIFY(std::none_of(before.begin(), before.end(),
                                     [&](const Dependant& b) { return b.id == it->id; }));
            }
        }
        // Removed dependants leave a tombstone; kept ones do not.
        for (const Dependant& b : before) {
            // The tombstone must be unsent and dated at the edit's time, and there must be exactly
            // one per removed dependant.
            const bool tombstoned =
                countWhere(*db,
                           "SELECT count(*) FROM sync.tombstones WHERE table_name = "
                           "'dependants' AND row_id = ? AND deleted_at = ? AND synced_at IS "
                           "NULL",
                           {b.id, fx.nowSecs()}) == 1;
            QCOMPARE(tombstoned, !keptIds.contains(b.id));
        }
        // A claim for a kept dependant still finds it.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM claims c JOIN dependants d ON d.id = "
                                 "c.dependant_id"),
                 qint64(keptIds.size()));
    }

    void removedDependantsTombstonedOnlyWhenTheServerMayHoldThem_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("tombstone");
        // The server may hold a dependant only if it was sent (synced_at set) or sits in a device
        // block. The first row has neither, so removing it leaves no tombstone.
        QTest::newRow("sync never set up, never sent") << false << false << false;
        QTest::newRow("sent by an older version") << false << true << true;
        QTest::newRow("in this desktop's block, maybe sent") << true << false << true;
    }
    void removedDependantsTombstonedOnlyWhenTheServerMayHoldThem()
    {
        QFETCH(bool, device);
        QFETCH(bool, synced);
        QFETCH(bool, tombstone);
        DbFixture fx;
        auto db = fx.openDb();
        if (device)
            setDeviceNumber(*db, 2, true);
        const qint64 member =
            rowIdOf(*db, registerMember(*db, details("Akiiki", {{"Amina", "CHILD"}})));
        const qint64 amina = dependantId(*db, "Amina");
        // Marking the row sent copies updated_at into synced_at, as an older version's send would.
        if (synced)
            db->execRaw("UPDATE dependants SET synced_at = updated_at");
        // Saving with no dependants removes Amina, and the tombstone count then tells whether the
        // server is told.
        saveMemberEdit(*db, member, details("Akiiki"));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM dependants"), qint64(0));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.tombstones WHERE row_id = ?", {amina}),
                 qint64(tombstone ? 1 : 0));
    }

    // ---- business numbers --------------------------------------------------------------
    void numbersComeFromLeases_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<std::function<QString(AppDatabase&)>>("make");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("held");          // pulled from another desktop, other padding
        QTest::addColumn<QStringList>("expected");  // lease 40..42 with 41 already held

        // The receipt and claim makers attach to the lowest member id: the KAVU-2025-0001 row
        // inserted before the device number was set. The claim uses seeded facility 1.
        auto member = [](AppDatabase& db) { return registerMember(db, details("Akiiki")); };
        auto receipt = [](AppDatabase& db) {
            const qint64 id = db.scalar("SELECT min(id) FROM members").toLongLong();
            return recordPayment(db, id, 1000, db.now(), "CASH", std::nullopt, "Officer")
                .receiptNumber;
        };
        auto claim = [](AppDatabase& db) {
            const qint64 id = db.scalar("SELECT min(id) FROM members").toLongLong();
            return submitClaim(db, "OPD", id, db.now(), "Officer", 1000, 1, std::nullopt);
        };
        auto facility = [](AppDatabase& db) {
            return addFacility(db, {"Rwimi", "Kasese", "CLINIC", {}, {}}).facilityCode;
        };
        using Make = std::function<QString(AppDatabase&)>;
        // The held value uses other padding ("041", "41", "000041"), yet it still blocks 41.
        // Issued numbers keep each series' own width: four digits for members, five for receipts
        // and claims, three for facilities.
        QTest::newRow("member ids")
            << "KAVU-2026-" << Make(member) << "members"
            << "member_id"
            << "KAVU-2026-041" << QStringList{"KAVU-2026-0040", "KAVU-2026-0042", "KAVU-2026-0043"};
        QTest::newRow("receipts") << "RCP-2026-" << Make(receipt) << "contributions"
                                  << "receipt_number"
                                  << "RCP-2026-41"
                                  << QStringList{"RCP-2026-00040", "RCP-2026-00042",
                                                 "RCP-2026-00043"};
        QTest::newRow("claim refs")
            << "CLM-2026-" << Make(claim) << "claims"
            << "claim_ref"
            << "CLM-2026-000041"
            << QStringList{"CLM-2026-00040", "CLM-2026-00042", "CLM-2026-00043"};
        QTest::newRow("facility codes") << "FAC-" << Make(facility) << "facilities"
                                        << "facility_code"
                                        << "FAC-41" << QStringList{"FAC-040", "FAC-042", "FAC-043"};
    }
    void numbersComeFromLeases()
    {
        QFETCH(QString, series);
        QFETCH(std::function<QString(AppDatabase&)>, make);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, held);
        QFETCH(QStringList, expected);
        DbFixture fx;
        auto db = fx.openDb();
        // Inserted before the device number, so it is renumbered into block 6, and payments and
        // claims have a member to name.
        db->insert(memberRow("KAVU-2025-0001"));  // for payments and claims
        setDeviceNumber(*db, 6, true);
        // One row of the table, made and then given the held number as a pull would.
        make(*db);
        db->execRaw(
            QString("UPDATE %1 SET %2 = ? WHERE id = (SELECT max(id) FROM %1)").arg(table, column),
            {held});
        // Clears that first make's provisional record, so the counts below start from zero.
        db->execRaw("DELETE FROM sync.provisional_numbers");
        addNumberLease(*db, series, 40, 42);
        addNumberLease(*db, "RCP-2025-", 1, 20);  // another year's series is not used
        // Only the lease for this series counts: 40, 41 and 42 make 3, even though 41 is already
        // held.
        QCOMPARE(leasedNumbersLeft(*db, series), qint64(3));

        QCOMPARE(make(*db), expected.at(0));
        // 40 was issued first; 41 is skipped as held, so 42 comes next and empties the lease.
        QCOMPARE(make(*db), expected.at(1));  // 41 is held already
        QCOMPARE(leasedNumbersLeft(*db, series), qint64(0));
        // Numbers taken from a lease are not provisional.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.provisional_numbers"), qint64(0));
        // Out of leased numbers (offline): the local highest + 1, marked provisional.
        QCOMPARE(make(*db), expected.at(2));
        QCOMPARE(countWhere(*db,
                            "SELECT count(*) FROM sync.provisional_numbers WHERE table_name = "
                            "? AND column_name = ? AND value = ?",
                            {table, column, expected.at(2)}),
                 qint64(1));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.provisional_numbers"), qint64(1));
        // The other year's lease is untouched: all 20 numbers remain.
        QCOMPARE(leasedNumbersLeft(*db, "RCP-2025-"), qint64(20));
    }

    void withoutADeviceNumbersAreNotProvisional()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Without a device number, the first number of an empty series is 1 and not provisional.
        // No lease is needed.
        const NextNumber n = nextBusinessNumber(*db, memberIdSequence(), "KAVU-2026-");
        QCOMPARE(n.number, qint64(1));
        QVERIFY(!n.provisional);
        registerMember(*db, details("Akiiki"));
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.provisional_numbers"), qint64(0));
    }

    void showingTheNextNumberTakesNothing()
    {
        DbFixture fx;
        auto db = fx.openDb();
        setDeviceNumber(*db, 6, true);
        addNumberLease(*db, "KAVU-2026-", 70, 71);
        // Asking twice returns 70 both times and the lease still counts 2, so showing the number
        // takes nothing from it.
        QCOMPARE(generateMemberId(*db), QString("KAVU-2026-0070"));
        QCOMPARE(generateMemberId(*db), QString("KAVU-2026-0070"));
        QCOMPARE(leasedNumbersLeft(*db, "KAVU-2026-"), qint64(2));
        // Registering consumes 70, and only then does the next preview move to 71.
        QCOMPARE(registerMember(*db, details("Akiiki")), QString("KAVU-2026-0070"));
        QCOMPARE(generateMemberId(*db), QString("KAVU-2026-0071"));
    }

    void aFailedRowGivesItsNumberBack()
    {
        DbFixture fx;
        auto db = fx.openDb();
        setDeviceNumber(*db, 6, true);
        addNumberLease(*db, "KAVU-2026-", 70, 70);
        // The trigger makes every member insert fail after a number has been taken from the
        // one-number lease.
        db->execRaw("CREATE TEMP TRIGGER refuse BEFORE INSERT ON members "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        QVERIFY_THROWS_EXCEPTION(AppError, registerMember(*db, details("Akiiki")));
        // The lease still holds its number, so taking it rolled back with the failed insert.
        QCOMPARE(leasedNumbersLeft(*db, "KAVU-2026-"), qint64(1));
        db->execRaw("DROP TRIGGER temp.refuse");
        // The same number 70 is issued once the insert can succeed.
        QCOMPARE(registerMember(*db, details("Akiiki")), QString("KAVU-2026-0070"));
    }

    void badLeasesAreRefused_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        // An empty series, a first number of 0 and a last number below the first are each refused.
        QTest::newRow("no series") << "" << qint64(1) << qint64(2);
        QTest::newRow("from 0") << "FAC-" << qint64(0) << qint64(2);
        QTest::newRow("backwards") << "FAC-" << qint64(5) << qint64(4);
    }
    void badLeasesAreRefused()
    {
        QFETCH(QString, series);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        DbFixture fx;
        auto db = fx.openDb();
        QVERIFY_THROWS_EXCEPTION(AppError, addNumberLease(*db, series, first, last));
        // A refused lease stores nothing.
        QCOMPARE(countWhere(*db, "SELECT count(*) FROM sync.number_leases"), qint64(0));
    }
};

// Runs the tests without a GUI application object. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstSyncBookkeeping)
#include "tst_sync_bookkeeping.moc"
