#include "core/database/records.h"
#include "db_fixture.h"
#include "member_row.h"

using namespace kavu;
using namespace kavu::test;

namespace {

// The columns each older version lacked, from the history of the schema.
QStringList missingIn(int version, const QString& table)
{
    QStringList missing;
    // The conditions add up. For version 1 "members", the list has six names: group_id,
    // updated_at, synced_at, total_paid, annual_contribution and cover_activated. backup_logs
    // never loses updated_at or synced_at.
    if (version < 5 && table == "members")
        missing << "group_id";
    if (version < 4 && table != "backup_logs")
        missing << "updated_at"
                << "synced_at";
    if (version < 2 && table == "members")
        missing << "total_paid"
                << "annual_contribution"
                << "cover_activated";
    if (version < 2 && table == "contributions")
        missing << "balance_before"
                << "balance_after"
                << "activated_cover";
    return missing;
}

// Writes a file as version `version` of the application left it, with one
// row in every table (members has a deleted row, so its sequence is ahead).
void writeOldFile(const QString& path, int version)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SqliteConnection c;
    c.open(path);
    for (const TableDef* t : allTables()) {
        // scheme_settings is only created from version 3 on, so earlier files have no such table.
        if (t->name == "scheme_settings" && version < 3)
            continue;
        TableDef old = *t;
        const QStringList missing = missingIn(version, t->name);
        // Columns are removed from a copy of the definition, so the shared definitions from
        // allTables() stay whole.
        old.columns.removeIf([&](const ColumnDef& col) { return missing.contains(col.name); });
        c.exec(old.createSql());
    }
    // The sync columns are named only for version 4 and later, because older tables lack them. The
    // fixed values let the test check that they survive the upgrade unchanged.
    const QString sync = version >= 4 ? ", updated_at, synced_at" : "";
    const QString syncValues = version >= 4 ? ", 1700000000, 1700000001" : "";
    c.exec("INSERT INTO users (username, password_hash, role, full_name, created_at" + sync +
           ") VALUES ('clerk', 'plain', 'OFFICER', 'Old Clerk', 1690000000" + syncValues + ")");
    for (const char* id : {"KAVU-2024-0001", "KAVU-2024-0002"})
        c.exec("INSERT INTO members (member_id, full_name, district, tier, cover_start_date, "
               "cover_end_date" +
                   sync + ") VALUES (?, 'Old Member', 'Kasese', 'PLUS_1', 1704056400, 1735678800" +
                   syncValues + ")",
               {QString::fromLatin1(id)});
    c.exec("DELETE FROM members WHERE member_id = 'KAVU-2024-0002'");
    // Dependants, contributions and claims all refer to member id 1, the member row that was not
    // deleted.
    c.exec("INSERT INTO dependants (member_id, full_name, relationship" + sync +
           ") VALUES (1, 'Dep', 'CHILD'" + syncValues + ")");
    c.exec("INSERT INTO contributions (member_id, amount, paid_at, receipt_number, period_covered, "
           "cover_from, "
           "cover_to, recorded_by" +
           sync +
           ") VALUES (1, 50000.0, 1704056400, 'RCP-2024-00001', '2024', 1704056400, "
           "1735678800, 'Old Clerk'" +
           syncValues + ")");
    c.exec("INSERT INTO facilities (facility_code, name, district, facility_type" + sync +
           ") VALUES ('FAC-001', 'Old Clinic', 'Kasese', 'CLINIC'" + syncValues + ")");
    c.exec("INSERT INTO claims (claim_ref, member_id, claim_type, amount_claimed, submitted_by, "
           "service_date" +
           sync + ") VALUES ('CLM-2024-00001', 1, 'OPD', 20000.0, 'Old Clerk', 1710000000" +
           syncValues + ")");
    c.exec("INSERT INTO audit_logs (user_id, action, module, description" + sync +
           ") VALUES ('system', 'CREATE', 'MEMBERS', 'old entry'" + syncValues + ")");
    // backup_logs is written without sync columns in every version, matching missingIn.
    c.exec("INSERT INTO backup_logs (backup_type, status) VALUES ('MANUAL', 'DONE')");
    if (version >= 3)
        c.exec("INSERT INTO scheme_settings (key, value" + sync +
               ") VALUES ('scheme_config', '{}'" + syncValues + ")");
    // The version is stamped last, after every table and row exists.
    c.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// The list is taken by value, so the caller's list is left unsorted. The sort makes column
// comparisons ignore order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Every table except backup_logs, which never has updated_at or synced_at.
const QStringList kSyncedTables = {"users",      "members", "dependants", "contributions",
                                   "facilities", "claims",  "audit_logs", "scheme_settings"};

}  // namespace

class TstMigrations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void olderFilesEndAsTheCurrentSchema_data()
    {
        QTest::addColumn<int>("version");
        // Versions 1 to 4 only; 5 is the version every run must end at.
        for (int v = 1; v <= 4; ++v)
            QTest::addRow("version %d", v) << v;
    }
    void olderFilesEndAsTheCurrentSchema()
    {
        QFETCH(int, version);
        DbFixture fx;
        writeOldFile(fx.dbPath(), version);
        // The clock is fixed so that fx.nowSecs() equals the stamp the upgrade gives rows from
        // files older than version 4.
        fx.clock->setFixed(QDateTime(QDate(2026, 6, 1), QTime(8, 30, 15)));
        auto db = fx.openDb();

        QCOMPARE(fx.userVersion(), 5);
        auto c = fx.inspect();
        for (const auto& [table, columns] : expectedSchema())
            QCOMPARE(sorted(columnSignatures(*c, table)), sorted(columns));

        // Rows are kept and readable as records; nothing is seeded.
        QCOMPARE(db->select<User>().size(), size_t(1));
        QCOMPARE(db->select<Member>().size(), size_t(1));
        QCOMPARE(db->select<Dependant>().size(), size_t(1));
        QCOMPARE(db->select<Contribution>().size(), size_t(1));
        QCOMPARE(db->select<Facility>().size(), size_t(1));
        QCOMPARE(db->select<Claim>().size(), size_t(1));
        QCOMPARE(db->select<AuditLog>().size(), size_t(1));
        QCOMPARE(db->select<BackupLog>().size(), size_t(1));
        QCOMPARE(db->select<SchemeSetting>().size(), size_t(version >= 3 ? 1 : 0));

        const Member m = db->select<Member>().front();
        QCOMPARE(m.fullName, QStringLiteral("Old Member"));
        QCOMPARE(m.coverEndDate.toSecsSinceEpoch(), 1735678800);
        QVERIFY(!m.groupId);
        // The old member insert never names annual_contribution, yet every version must end with
        // this same value.
        QCOMPARE(m.annualContribution, 135000.0);
        QCOMPARE(m.totalPaid, 0.0);
        // The stored hash is read back exactly as written, so the upgrade does not rewrite it.
        QCOMPARE(db->select<User>().front().passwordHash, QStringLiteral("plain"));

        // Before version 4 no row had been sent: all count as changed at the upgrade.
        const qint64 expectedUpdated = version >= 4 ? 1700000000 : fx.nowSecs();
        for (const QString& table : kSyncedTables) {
            SqliteStatement st(c->handle(), "SELECT updated_at, synced_at FROM " + table);
            while (st.step()) {
                QCOMPARE(st.value(0).toLongLong(), expectedUpdated);
                QCOMPARE(st.isNull(1), version < 4);
            }
        }

        // The deleted member's id is not handed out again.
        const qint64 id = db->insert(memberRow("KAVU-2026-0001", fx.clock->now()));
        // writeOldFile used ids 1 and 2 and then deleted 2. Getting 3 shows that the upgraded
        // table still counts past the deleted id.
        QCOMPARE(id, 3);
    }

    void versionFourFileGainsOnlyTheGroup()
    {
        DbFixture fx;
        writeOldFile(fx.dbPath(), 4);
        // Reads each table's stored CREATE statement, so the schemas before and after opening can
        // be compared as text.
        auto schemaSql = [&] {
            QHash<QString, QString> sql;
            auto c = fx.inspect();
            SqliteStatement st(c->handle(),
                               "SELECT name, sql FROM sqlite_master WHERE type = 'table'");
            while (st.step())
                sql.insert(st.value(0).toString(), st.value(1).toString());
            return sql;
        };
        const auto before = schemaSql();
        fx.openDb();
        const auto after = schemaSql();
        // No table was added or dropped.
        QCOMPARE(after.keys().size(), before.keys().size());
        for (const QString& table : before.keys()) {
            if (table != "members")
                QCOMPARE(after.value(table), before.value(table));
        }
        // group_id must end the stored CREATE statement, which is where SQLite's ADD COLUMN puts
        // it. That shows members was altered, not rebuilt.
        QVERIFY2(after.value("members").endsWith("\"group_id\" TEXT)"),
                 qPrintable(after.value("members")));
    }

    void failedStepKeepsTheOldVersionAndIsRetried()
    {
        DbFixture fx;
        writeOldFile(fx.dbPath(), 1);
        {
            // A row that breaks a CHECK makes the rebuild of step 4 fail.
            SqliteConnection c;
            c.open(fx.dbPath());
            c.exec("PRAGMA ignore_check_constraints = 1");
            c.exec("UPDATE facilities SET is_active = 2");
        }
        auto db = fx.makeDb();
        // Running the first statement starts the upgrade, and the failing step surfaces as
        // AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, db->scalar("SELECT 1"));
        QCOMPARE(fx.userVersion(), 1);
        {
            auto c = fx.inspect();
            // Steps 2 and 3 stayed applied; step 4 left nothing half done.
            QVERIFY(columnSignatures(*c, "members").join(',').contains("total_paid"));
            // Step 3 created scheme_settings, and the sync columns from step 4 are still absent.
            QCOMPARE(columnSignatures(*c, "scheme_settings").size(), 4);
            QVERIFY(!columnSignatures(*c, "members").join(',').contains("updated_at"));
            // The failed rebuild left no helper table whose name contains "upgrade".
            QCOMPARE(c->scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%upgrade%'")
                         .toLongLong(),
                     0);
            // Repairs the bad row through the inspection connection so that the retry can pass
            // step 4.
            c->exec("UPDATE facilities SET is_active = 1");
        }
        // The next statement opens again and finishes the upgrade.
        QCOMPARE(db->select<Facility>().size(), size_t(1));
        QCOMPARE(fx.userVersion(), 5);
        auto c = fx.inspect();
        for (const auto& [table, columns] : expectedSchema())
            QCOMPARE(sorted(columnSignatures(*c, table)), sorted(columns));
    }
};

QTEST_GUILESS_MAIN(TstMigrations)
#include "tst_migrations.moc"
