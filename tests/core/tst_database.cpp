/*
 * Tests the application database end to end through DbFixture, which supplies a fresh database
 * path, a settings file, a controllable clock and a separate connection for inspecting rows. A
 * database from makeDb touches no file until its first statement, so runFirstStatement forces that
 * opening. The opening builds schema version 5 and seeds two users and five facilities from the
 * settings file's first passwords. Other tests use openDb for a ready database and check typed
 * writes (validation, defaults, replace and update semantics), stored encodings, constraints,
 * transactions and audit entries. The last tests cover DbWorker's watched queries and the
 * first-start writing of the settings file.
 */
#include "core/auth/password.h"
#include "core/database/db_worker.h"
#include "core/database/installation_settings.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QCoreApplication>
#include <QFuture>

using namespace kavu;
using namespace kavu::test;

namespace {

// Builds a users change set with username, password_hash, role and full_name, which the tests
// treat as enough for an insert. The hash "x" is a placeholder, not a real hash. The username
// still goes through length validation, so minimalUser("ab") is refused.
ChangeSet minimalUser(const QString& username)
{
    return ChangeSet(User::table())
        .set("username", username)
        .set("password_hash", "x")
        .set("role", "OFFICER")
        .set("full_name", "Test User");
}

// Blocks until the future finishes and returns its result. The if constexpr branch lets the same
// helper serve QFuture<void>, which has no result to return. The worker test relies on a failed
// job's exception surfacing through this call.
template <typename T> T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

}  // namespace

// Each slot below builds its own DbFixture, so no test sees another's files or rows. Slots ending
// in _data supply rows to the slot of the same name.
class TstDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newFileHasTheSchemaAndSeed()
    {
        DbFixture fx;
        auto db = fx.makeDb();
        QVERIFY(!QFile::exists(fx.dbPath()));  // nothing happens before the first statement
        // Any query triggers the deferred opening: the file is created, the schema is built and
        // the seed is written.
        runFirstStatement(*db);

        QVERIFY(QFile::exists(fx.dbPath()));
        // Version 5 is the only schema version the opening writes; the failure tests below show a
        // zero version left behind after a failed opening.
        QCOMPARE(fx.userVersion(), 5);
        auto c = fx.inspect();
        QStringList tables;
        // Ordering by rowid lists the tables in creation order, so the comparison also checks the
        // order in which the schema creates them.
        SqliteStatement st(c->handle(),
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                           "'sqlite_%' ORDER BY rowid");
        while (st.step())
            tables << st.value(0).toString();
        QStringList expectedTables;
        // expectedSchema pairs each table name with its column signatures; the names, collected in
        // order, must match the real table list exactly.
        for (const auto& [name, columns] : expectedSchema()) {
            expectedTables << name;
            QCOMPARE(columnSignatures(*c, name), columns);
        }
        QCOMPARE(tables, expectedTables);

        const auto users = db->select<User>("ORDER BY id");
        QCOMPARE(users.size(), size_t(2));
        QCOMPARE(users[0].username, QStringLiteral("admin"));
        QCOMPARE(users[0].role, QStringLiteral("ADMIN"));
        QCOMPARE(users[0].fullName, QStringLiteral("System Administrator"));
        QCOMPARE(users[1].username, QStringLiteral("officer"));
        QCOMPARE(users[1].role, QStringLiteral("OFFICER"));
        QCOMPARE(users[1].fullName, QStringLiteral("Scheme Officer"));
        for (const User& u : users) {
            // Each seeded hash is an argon2id string, never the plain password.
            QVERIFY(u.passwordHash.startsWith("$argon2id$v=19$"));
            QVERIFY(u.isActive);
            QVERIFY(!u.lastLoginAt && !u.syncedAt);
            // The seed time comes from the fixture clock, so it equals nowSecs() exactly.
            QCOMPARE(u.createdAt.toSecsSinceEpoch(), fx.nowSecs());
        }
        QVERIFY(verifyPassword(kAdminPassword, users[0].passwordHash));
        QVERIFY(verifyPassword(kOfficerPassword, users[1].passwordHash));
        // Cross-checking the officer password against the admin hash shows the two accounts got
        // different passwords.
        QVERIFY(!verifyPassword(kOfficerPassword, users[0].passwordHash));

        const auto facilities = db->select<Facility>("ORDER BY id");
        QStringList got;
        for (const Facility& f : facilities) {
            got << QStringList{f.facilityCode, f.name, f.district, f.facilityType}.join('|');
            QVERIFY(f.isActive && !f.address && !f.phone);
        }
        QCOMPARE(got, QStringList({"FAC-001|Kabarole Hospital|Kabarole|HOSPITAL",
                                   "FAC-002|Bundibugyo Health Centre IV|Bundibugyo|HEALTH_CENTRE",
                                   "FAC-003|Kasese General Hospital|Kasese|HOSPITAL",
                                   "FAC-004|Bunyangabo HC III|Bunyangabo|HEALTH_CENTRE",
                                   "FAC-005|Fort Portal Regional Referral|Kabarole|HOSPITAL"}));
        // Only users and facilities are seeded; every other table starts empty.
        for (const char* empty : {"members", "dependants", "contributions", "claims", "audit_logs",
                                  "backup_logs", "scheme_settings"})
            QCOMPARE(fx.count(empty), 0);

        // The plain first passwords are gone from the settings file; other lines stay.
        const QString settings = fx.readSettings();
        QVERIFY(!settings.contains("initialAdminPassword"));
        QVERIFY(!settings.contains("initialOfficerPassword"));
        QVERIFY(!settings.contains(kAdminPassword));
        // The installer's comment line survives, so the password lines are removed one by one
        // rather than the file being rewritten from scratch.
        QVERIFY(settings.contains("# written by the installer"));
    }

    void missingSettingFailsAndLaterSucceeds_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("named");
        // A null QString marks the case where the settings file is deleted rather than written;
        // the opening names the admin password first when both are absent.
        QTest::newRow("no file") << QString() << "initialAdminPassword";
        QTest::newRow("admin missing") << "initialOfficerPassword=x1\n"
                                       << "initialAdminPassword";
        QTest::newRow("officer missing") << "initialAdminPassword=x1\n"
                                         << "initialOfficerPassword";
        // An empty value counts as missing, just like an absent key.
        QTest::newRow("officer empty") << "initialAdminPassword=x1\ninitialOfficerPassword=\n"
                                       << "initialOfficerPassword";
    }
    void missingSettingFailsAndLaterSucceeds()
    {
        QFETCH(QString, settings);
        QFETCH(QString, named);
        DbFixture fx;
        // isNull, not isEmpty, picks the no-file row; every other row writes real content.
        if (settings.isNull())
            QFile::remove(fx.settingsPath());
        else
            fx.writeSettings(settings);
        auto db = fx.makeDb();
        try {
            runFirstStatement(*db);
            // Reached only if the opening did not throw.
            QFAIL("the opening should have failed");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
            // The error names both the missing key and the settings file path, so the user knows
            // what to edit.
            QVERIFY2(e.message().contains(fx.settingsPath()), qPrintable(e.message()));
        }
        // A version of 0 shows the failed opening left no schema behind.
        QCOMPARE(fx.userVersion(), 0);
        // Each later statement tries the opening again.
        fx.writeSettings("initialAdminPassword=a1\ninitialOfficerPassword=o1\n");
        // The same database object is used again; with valid settings the opening now completes,
        // seeds both users and reaches version 5.
        runFirstStatement(*db);
        QCOMPARE(fx.userVersion(), 5);
        QCOMPARE(fx.count("users"), 2);
    }

    void versionFiveFileIsNotSeededAgain()
    {
        DbFixture fx;
        {
            // The inner scope destroys the first database before a second one is opened on the
            // same file.
            auto db = fx.openDb();
            // The condition "1 = 1" matches every row, so all seeded users are removed.
            db->deleteWhere(User::table(), "1 = 1");
            db->deleteWhere(Facility::table(), "facility_code = ?", {"FAC-003"});
        }
        fx.writeSettings("initialAdminPassword=a1\ninitialOfficerPassword=o1\n");
        auto again = fx.makeDb();
        runFirstStatement(*again);
        // Zero users and four facilities show the opening saw version 5 and skipped the seed, even
        // though valid settings were present.
        QCOMPARE(fx.count("users"), 0);
        QCOMPARE(fx.count("facilities"), 4);
        QVERIFY(fx.readSettings().contains("initialAdminPassword=a1"));  // not read, not removed
    }

    void unusableFilesFailClearlyAndStayUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // Each row names a way to make the file unusable and a fragment its error message must
        // contain.
        QTest::newRow("not sqlite") << "text"
                                    << "file is not a database";
        QTest::newRow("newer version") << "newer"
                                       << "schema version 6";
        QTest::newRow("negative version") << "negative"
                                          << "schema version -1";
        QTest::newRow("a folder") << "folder"
                                  << "Cannot open the database file";
    }
    void unusableFilesFailClearlyAndStayUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        DbFixture fx;
        // The parent folder must exist before a bad file or folder can be placed at the database
        // path.
        QDir().mkpath(QFileInfo(fx.dbPath()).absolutePath());
        if (kind == "text") {
            QFile f(fx.dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4096 bytes of 'k' carry no SQLite header, so SQLite reports "file is not a
            // database".
            f.write(QByteArray(4096, 'k'));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(fx.dbPath()));
        } else {
            SqliteConnection c;
            c.open(fx.dbPath());
            c.exec("CREATE TABLE members (id INTEGER PRIMARY KEY, future TEXT)");
            c.exec("INSERT INTO members (future) VALUES ('keep me')");
            // Version 6 is above the 5 the code writes, and -1 is below zero; either must be
            // refused, and the table holding 'keep me' must survive.
            c.exec(kind == "newer" ? "PRAGMA user_version = 6" : "PRAGMA user_version = -1");
        }
        // The digest taken before the opening is compared afterwards to prove not a byte was
        // changed.
        const QByteArray before = fileDigest(fx.dbPath());
        auto db = fx.makeDb();
        // Two attempts show the failure repeats on each statement instead of being hidden after
        // the first try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                runFirstStatement(*db);
                QFAIL("the opening should have failed");
            } catch (const AppError& e) {
                QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
                QVERIFY2(e.message().contains(fx.dbPath()), qPrintable(e.message()));
            }
        }
        QCOMPARE(fileDigest(fx.dbPath()), before);
        // A leftover rollback journal would mean a write had been started on the file.
        QVERIFY(!QFile::exists(fx.dbPath() + "-journal"));
    }

    void insertFillsDefaults()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // memberRow supplies only the required columns; everything checked below comes from
        // defaults.
        const qint64 id = db->insert(memberRow("KAVU-2026-0001"));
        const Member m = *db->selectOne<Member>("WHERE id = ?", {id});
        QCOMPARE(m.status, QStringLiteral("PENDING"));
        QCOMPARE(m.totalPaid, 0.0);
        // 135000.0 is the annual contribution filled in when none is given.
        QCOMPARE(m.annualContribution, 135000.0);
        QCOMPARE(m.coverActivated, false);
        // enrolled_at, created_at and updated_at all take the fixture clock's current time.
        QCOMPARE(m.enrolledAt.toSecsSinceEpoch(), fx.nowSecs());
        QCOMPARE(m.createdAt.toSecsSinceEpoch(), fx.nowSecs());
        QCOMPARE(m.updatedAt.toSecsSinceEpoch(), fx.nowSecs());
        QVERIFY(!m.phone && !m.groupId && !m.syncedAt);
        // Ids are never reused, also after a delete.
        db->deleteWhere(Member::table(), "id = ?", {id});
        // After deleting the only member, the next insert gets id + 1 rather than the freed id.
        QCOMPARE(db->insert(memberRow("KAVU-2026-0002")), id + 1);
    }

    void missingRequiredColumnIsNamedBeforeSql_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("field");
        // Each row gives a table, a required column to drop, and the field name the
        // ValidationError must report.
        QTest::newRow("member id") << "members"
                                   << "member_id"
                                   << "memberId";
        QTest::newRow("cover end") << "members"
                                   << "cover_end_date"
                                   << "coverEndDate";
        QTest::newRow("user role") << "users"
                                   << "role"
                                   << "role";
        QTest::newRow("setting value") << "scheme_settings"
                                       << "value"
                                       << "value";
    }
    void missingRequiredColumnIsNamedBeforeSql()
    {
        QFETCH(QString, table);
        QFETCH(QString, dropped);
        QFETCH(QString, field);
        DbFixture fx;
        auto db = fx.openDb();
        // Picks a complete change set for the table: a member row, a minimal user, or a scheme
        // setting with key and value.
        ChangeSet cs = table == "members" ? memberRow("KAVU-2026-0001")
                       : table == "users"
                           ? minimalUser("someone")
                           : ChangeSet(SchemeSetting::table()).set("key", "k").set("value", "v");
        cs.unset(dropped);
        const qint64 before = fx.count(table);
        try {
            db->insert(cs);
            QFAIL("insert should have been refused");
        } catch (const ValidationError& e) {
            // The field is reported by its camelCase name, so a member_id column shows up as
            // memberId.
            QCOMPARE(e.field(), field);
        }
        // An unchanged row count shows the insert was refused before any SQL ran.
        QCOMPARE(fx.count(table), before);
        // The replace form applies the same check.
        cs.set(table == "scheme_settings" ? "key" : "id",
               table == "scheme_settings" ? QVariant("k") : QVariant(1));
        QVERIFY_THROWS_EXCEPTION(ValidationError, db->replace(cs));
    }

    void usernameLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("error");
        // 3 and 50 are the inclusive bounds; 2, 51 and 10000 fall outside and each gets its own
        // message.
        QTest::newRow("2") << 2 << "Must at least be 3 characters long.";
        QTest::newRow("3") << 3 << "";
        QTest::newRow("50") << 50 << "";
        QTest::newRow("51") << 51 << "Must at most be 50 characters long.";
        QTest::newRow("10000") << 10000 << "Must at most be 50 characters long.";
    }
    void usernameLength()
    {
        QFETCH(int, length);
        QFETCH(QString, error);
        DbFixture fx;
        auto db = fx.openDb();
        // A username made of length copies of 'u'.
        const QString name(length, 'u');
        // Three write forms get the same check: a new user, a replace of user 1 and an update of
        // user 2 (both seeded).
        const QList<std::function<void()>> writes = {
            [&] { db->insert(minimalUser(name)); },
            [&] { db->replace(minimalUser(name).set("id", 1)); },
            [&] { db->updateWhere(ChangeSet(User::table()).set("username", name), "id = ?", {2}); },
        };
        for (const auto& write : writes) {
            // An empty expected error means every write must succeed.
            if (error.isEmpty()) {
                write();
                continue;
            }
            try {
                write();
                QFAIL("the write should have been refused");
            } catch (const ValidationError& e) {
                QCOMPARE(e.field(), QStringLiteral("username"));
                QCOMPARE(e.reason(), error);
            }
        }
        // Three rows of the given length when accepted (the insert, replaced user 1 and updated
        // user 2), none when refused. For length 3 the new row plus ids 1 and 2 give 3.
        QCOMPARE(fx.count(QStringLiteral("users WHERE length(username) = %1").arg(length)),
                 error.isEmpty() ? 3 : 0);
    }

    void replaceResetsDefaultsAndKeepsTheRest()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // The phone and the non-default status, total and cover flag are set so the replace below
        // can show which values it keeps and which it resets.
        const qint64 id = db->insert(memberRow("KAVU-2026-0001")
                                         .set("phone", "0772000000")
                                         .set("status", "ACTIVE")
                                         .set("total_paid", 5000.0)
                                         .set("cover_activated", true));
        // Moving the clock 120 seconds makes the new updated_at distinguishable from the insert
        // time.
        fx.clock->advanceSecs(120);
        const bool changed =
            db->replace(memberRow("KAVU-2026-0001").set("id", id).set("full_name", "New Name"));
        // replace returns true when it changed a stored row.
        QVERIFY(changed);
        const Member m = *db->selectOne<Member>("WHERE id = ?", {id});
        QCOMPARE(m.fullName, QStringLiteral("New Name"));
        QCOMPARE(m.phone, std::optional<QString>("0772000000"));  // no default: kept
        // Columns that have a default but are absent from the replace go back to that default
        // instead of keeping the stored value.
        QCOMPARE(m.status, QStringLiteral("PENDING"));            // default: reset
        QCOMPARE(m.totalPaid, 0.0);
        QCOMPARE(m.coverActivated, false);
        QCOMPARE(m.updatedAt.toSecsSinceEpoch(), fx.nowSecs());

        // A record read back and replaced whole keeps every value but its
        // updated_at, which a local edit always moves past the stored one.
        Member edited = m;
        edited.village = QStringLiteral("Kagote");
        QVERIFY(db->replace(edited.toChangeSet()));
        // The clock has not moved since the previous replace, so the expected updated_at is the
        // stored one plus one second.
        edited.updatedAt = m.updatedAt.addSecs(1);
        QCOMPARE(*db->selectOne<Member>("WHERE id = ?", {id}), edited);

        // replace on an id that does not exist changes nothing and returns false.
        QVERIFY(!db->replace(memberRow("KAVU-2026-0009").set("id", 999)));
    }

    void updateWhereWritesPresentSlotsOnly()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Three PENDING members with phone "07", ids 1 to 3.
        for (int i = 1; i <= 3; ++i)
            db->insert(memberRow(QStringLiteral("KAVU-2026-000%1").arg(i)).set("phone", "07"));
        db->updateWhere(ChangeSet(Member::table()).set("status", "ACTIVE"), "member_id = ?",
                        {"KAVU-2026-0003"});
        // Only rows 1 and 2 are still PENDING, so the update reports 2 changed rows.
        const int n = db->updateWhere(ChangeSet(Member::table()).set("district", "Kasese"),
                                      "status = ?", {"PENDING"});
        QCOMPARE(n, 2);
        const auto members = db->select<Member>("ORDER BY id");
        QCOMPARE(members[0].district, QStringLiteral("Kasese"));
        // The third member was ACTIVE, so it keeps its district; phone is untouched everywhere
        // because the change set does not include it.
        QCOMPARE(members[2].district, QStringLiteral("Kabarole"));
        QCOMPARE(members[0].phone, std::optional<QString>("07"));
        QCOMPARE(members[2].status, QStringLiteral("ACTIVE"));
    }

    void storageEncodings()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // 1772712345678 ms includes 678 ms below the second.
        const QDateTime withMs = QDateTime::fromMSecsSinceEpoch(1772712345678);
        const qint64 id = db->insert(memberRow("KAVU-2026-0001").set("cover_start_date", withMs));
        const Member m = *db->selectOne<Member>("WHERE id = ?", {id});
        // Date-times are stored as whole seconds, so 1772712345678 reads back as 1772712345000.
        QCOMPARE(m.coverStartDate.toMSecsSinceEpoch(), 1772712345000);
        QCOMPARE(m.coverStartDate.timeSpec(), Qt::LocalTime);
        // Both the date-time and the boolean column hold SQLite integers, not text.
        QCOMPARE(
            db->scalar("SELECT typeof(cover_start_date) || typeof(cover_activated) FROM members")
                .toString(),
            QStringLiteral("integerinteger"));

        // Booleans admit only 0 and 1.
        try {
            // The value 2 is stored as given for a boolean column, so the database's own CHECK
            // constraint decides and rejects it.
            db->insert(memberRow("KAVU-2026-0002").setStored("cover_activated", 2));
            QFAIL("the CHECK should refuse 2");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains("CHECK constraint failed"), qPrintable(e.message()));
        }

        // A date-time column holding text that is not a number cannot be read.
        db->execRaw("UPDATE members SET cover_end_date = '1790000000' WHERE id = ?", {id});
        QCOMPARE(db->selectOne<Member>("WHERE id = ?", {id})->coverEndDate.toSecsSinceEpoch(),
                 1790000000);
        db->execRaw("UPDATE members SET cover_end_date = 'soon' WHERE id = ?", {id});
        // Text that is not a number makes reading the row throw instead of giving an invalid date.
        QVERIFY_THROWS_EXCEPTION(AppError, db->select<Member>());
    }

    void uniqueColumnsRefuseDuplicates_data()
    {
        QTest::addColumn<QString>("table");
        // Each row names a table whose unique column the test fills twice with the same value.
        QTest::newRow("member id") << "members";
        QTest::newRow("receipt number") << "contributions";
        QTest::newRow("claim reference") << "claims";
        QTest::newRow("facility code") << "facilities";
    }
    void uniqueColumnsRefuseDuplicates()
    {
        QFETCH(QString, table);
        DbFixture fx;
        auto db = fx.openDb();
        // One fixed date fills every date column of the contribution and claim rows.
        const QDateTime day(QDate(2026, 3, 1), QTime(0, 0));
        ChangeSet cs = memberRow("KAVU-2026-0001");
        if (table == "contributions")
            cs = ChangeSet(Contribution::table())
                     .set("member_id", 1)
                     .set("amount", 1000.0)
                     .set("paid_at", day)
                     .set("receipt_number", "RCP-2026-00001")
                     .set("period_covered", "2026")
                     .set("cover_from", day)
                     .set("cover_to", day)
                     .set("recorded_by", "A");
        else if (table == "claims")
            cs = ChangeSet(Claim::table())
                     .set("claim_ref", "CLM-2026-00001")
                     .set("member_id", 1)
                     .set("claim_type", "OPD")
                     .set("amount_claimed", 5000.0)
                     .set("submitted_by", "A")
                     .set("service_date", day);
        else if (table == "facilities")
            cs = ChangeSet(Facility::table())
                     .set("facility_code", "FAC-001")
                     .set("name", "Copy")
                     .set("district", "Kasese")
                     .set("facility_type", "CLINIC");
        // facilities needs no first insert because FAC-001 already exists.
        if (table != "facilities")
            db->insert(cs);  // the first one is accepted (the seed already holds FAC-001)
        const qint64 before = fx.count(table);
        try {
            db->insert(cs);
            QFAIL("the duplicate should be refused");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains("UNIQUE constraint failed"), qPrintable(e.message()));
        }
        // The refused duplicate leaves the row count as it was.
        QCOMPARE(fx.count(table), before);
    }

    void referencesAreNotEnforced()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Member 999 does not exist, yet the dependant is stored: member_id is not checked against
        // members.
        const qint64 id = db->insert(ChangeSet(Dependant::table())
                                         .set("member_id", 999)
                                         .set("full_name", "Kato")
                                         .set("relationship", "CHILD"));
        QCOMPARE(db->selectOne<Dependant>("WHERE id = ?", {id})->memberId, 999);
    }

    void transactionRollsBackUnlessCommitted()
    {
        DbFixture fx;
        auto db = fx.openDb();
        try {
            // The transaction object rolls back on destruction unless commit() ran.
            auto tx = db->transaction();
            db->insert(memberRow("KAVU-2026-0001"));
            // The duplicate member_id throws, so commit is skipped and leaving the scope undoes
            // the first insert.
            db->insert(memberRow("KAVU-2026-0001"));  // fails: the first one must go too
            tx->commit();
        } catch (const AppError&) {
        }
        // Zero rows shows the rollback also removed the insert that had succeeded.
        QCOMPARE(fx.count("members"), 0);
    }

    void logActionWritesOneEntryAsGiven()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Advancing 7 seconds shows the entry takes the clock's current time rather than a cached
        // one.
        fx.clock->advanceSecs(7);
        // logAction returns the new entry's id; its text, trailing dash and space included, is
        // stored unchanged.
        const qint64 id = db->logAction("Jane Officer", "REJECT", "CLAIMS",
                                        QString::fromUtf8("Rejected claim CLM-2026-00001 \u2014 "));
        const AuditLog entry = *db->selectOne<AuditLog>("WHERE id = ?", {id});
        QCOMPARE(entry.userId, QStringLiteral("Jane Officer"));
        QCOMPARE(entry.action, QStringLiteral("REJECT"));
        QCOMPARE(entry.module, QStringLiteral("CLAIMS"));
        QCOMPARE(entry.description, QString::fromUtf8("Rejected claim CLM-2026-00001 \u2014 "));
        QCOMPARE(entry.updatedAt.toSecsSinceEpoch(), fx.nowSecs());
        QCOMPARE(entry.createdAt.toSecsSinceEpoch(), fx.nowSecs());
        QVERIFY(!entry.syncedAt);
        // Exactly one row shows logAction wrote a single entry.
        QCOMPARE(fx.count("audit_logs"), 1);
    }

    void watchedQueriesFollowTypedWritesOnly()
    {
        DbFixture fx;
        // The worker runs database jobs away from the test thread and delivers watch results back
        // to it.
        DbWorker worker(fx.dbPath(), fx.options());

        QList<qint64> seen;
        auto countFacilities = [](AppDatabase& db) {
            return db.scalar("SELECT COUNT(*) FROM facilities").toLongLong();
        };
        // Watches the facilities table: each delivery runs countFacilities and passes the result
        // to the callback, which records it in seen.
        auto handle = worker.watch<qint64>({"facilities"}, countFacilities,
                                           [&](const qint64& n) { seen << n; });
        // An empty job waits until the worker has drained earlier jobs; sendPostedEvents then
        // delivers any queued results on this thread.
        auto idle = [&] {
            waitFor(worker.run([](AppDatabase&) {}));
            QCoreApplication::sendPostedEvents();
        };
        idle();
        // Registering the watch delivers once at the start: 5 seeded facilities.
        QCOMPARE(seen, QList<qint64>({5}));

        auto addFacility = [](const QString& code) {
            return [code](AppDatabase& db) {
                return db.insert(ChangeSet(Facility::table())
                                     .set("facility_code", code)
                                     .set("name", "N")
                                     .set("district", "Kasese")
                                     .set("facility_type", "CLINIC"));
            };
        };
        // A typed insert into facilities triggers a new delivery, raising the count to 6.
        waitFor(worker.run(addFacility("FAC-006")));
        idle();
        QCOMPARE(seen, QList<qint64>({5, 6}));

        // Raw SQL (the sync's pull) and writes to other tables deliver nothing.
        waitFor(worker.run([](AppDatabase& db) {
            // Raw SQL bypasses change tracking, so this row triggers no delivery.
            db.execRaw("INSERT INTO facilities (facility_code, name, district, facility_type) "
                       "VALUES ('FAC-007', 'N', 'K', 'CLINIC')");
        }));
        // The audit entry goes to audit_logs, which the watch does not follow.
        waitFor(
            worker.run([](AppDatabase& db) { db.logAction("system", "CREATE", "MEMBERS", "x"); }));
        idle();
        QCOMPARE(seen, QList<qint64>({5, 6}));

        // The next typed write delivers the current result, raw rows included.
        waitFor(worker.run([](AppDatabase& db) {
            // Setting is_active leaves the count unchanged; the delivery of 7 comes from rerunning
            // the query, which now sees the raw FAC-007 row.
            db.updateWhere(ChangeSet(Facility::table()).set("is_active", false),
                           "facility_code = ?", {"FAC-001"});
        }));
        idle();
        QCOMPARE(seen, QList<qint64>({5, 6, 7}));

        // Failures reach the caller's co_await as the original exception.
        auto failing = worker.run([](AppDatabase& db) { return db.insert(minimalUser("ab")); });
        // "ab" is under 3 characters, so the job throws ValidationError, which waitFor passes on
        // to the test.
        QVERIFY_THROWS_EXCEPTION(ValidationError, waitFor(failing));

        // After the handle is gone nothing more is delivered.
        handle.reset();
        waitFor(worker.run(addFacility("FAC-008")));
        idle();
        QCOMPARE(seen, QList<qint64>({5, 6, 7}));
    }

    // A machine the installer never ran on: the first start writes the two
    // first passwords for this user alone and says them once; a machine with
    // a database or a settings file is left alone. The passwords written are
    // the ones that open the accounts.
    void firstStartWritesTheSettingsOnce()
    {
        DbFixture fx;
        QFile::remove(fx.settingsPath());
        // With neither file present, writeFirstStart writes the settings file and returns a
        // message showing the two passwords.
        const std::optional<QString> message =
            InstallationSettings::writeFirstStart(fx.settingsPath(), fx.dbPath());
        QVERIFY(message);
        const InstallationSettings settings(fx.settingsPath());
        const QString admin = settings.value(InstallationSettings::kAdminPassword).value_or("");
        const QString officer = settings.value(InstallationSettings::kOfficerPassword).value_or("");
        // Each password is 16 characters, and the two must differ.
        QCOMPARE(admin.size(), 16);
        QVERIFY(officer.size() == 16 && officer != admin);
        // The message shows each name padded to a fixed width, followed by its password, one per
        // line.
        QVERIFY(message->contains("  admin    " + admin + "\n"));
        QVERIFY(message->contains("  officer  " + officer + "\n"));
        // Read and write for this user; nothing for the group or others.
        QCOMPARE(QFile::permissions(fx.settingsPath()) & 0x0fff,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Written once: a second start changes nothing.
        QVERIFY(!InstallationSettings::writeFirstStart(fx.settingsPath(), fx.dbPath()));
        QCOMPARE(settings.value(InstallationSettings::kAdminPassword), std::optional(admin));
        // Opening the database consumes the generated passwords: both users are seeded and the
        // admin hash verifies against them.
        auto db = fx.openDb();
        QVERIFY(db->scalar("SELECT COUNT(*) FROM users").toInt() == 2);
        QVERIFY(verifyPassword(admin, db->scalar("SELECT password_hash FROM users WHERE "
                                                 "username = 'admin'")
                                          .toString()));

        // A database already there (the settings were used and removed): nothing is written.
        QFile::remove(fx.settingsPath());
        // With the database now present, nothing is written even though the settings file is gone.
        QVERIFY(!InstallationSettings::writeFirstStart(fx.settingsPath(), fx.dbPath()));
        QVERIFY(!QFile::exists(fx.settingsPath()));
    }

private:
    // Any query forces the deferred opening, so opening failures surface here as AppError.
    static void runFirstStatement(AppDatabase& db) { db.scalar("SELECT 1"); }
};

// Runs the tests under a QCoreApplication without a GUI, which the worker test needs for
// sendPostedEvents.
QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
