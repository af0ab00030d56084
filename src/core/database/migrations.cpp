// Creating a new file, seeding it, and bringing files of older versions to the
// current schema. Every step can run again on a file where it already ran: a
// step that fails leaves the user version at the old value, so the next opening
// repeats the steps before it.
#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/installation_settings.h"
#include "core/database/sequence_numbers.h"

namespace kavu {

namespace {

struct SeedUser {
    const char* username;
    const char* role;
    const char* fullName;
    const char* setting;
};
constexpr SeedUser kSeedUsers[] = {
    {"admin", "ADMIN", "System Administrator", InstallationSettings::kAdminPassword},
    {"officer", "OFFICER", "Scheme Officer", InstallationSettings::kOfficerPassword},
};

struct SeedFacility {
    const char* code;
    const char* name;
    const char* district;
    const char* type;
};
constexpr SeedFacility kSeedFacilities[] = {
    {"FAC-001", "Kabarole Hospital", "Kabarole", "HOSPITAL"},
    {"FAC-002", "Bundibugyo Health Centre IV", "Bundibugyo", "HEALTH_CENTRE"},
    {"FAC-003", "Kasese General Hospital", "Kasese", "HOSPITAL"},
    {"FAC-004", "Bunyangabo HC III", "Bunyangabo", "HEALTH_CENTRE"},
    {"FAC-005", "Fort Portal Regional Referral", "Kabarole", "HOSPITAL"},
};

// The tables that gained the sync columns in version 4, in upgrade order.
const QStringList kSyncColumnTables = {
    QStringLiteral("members"),       QStringLiteral("dependants"),
    QStringLiteral("contributions"), QStringLiteral("facilities"),
    QStringLiteral("claims"),        QStringLiteral("audit_logs"),
    QStringLiteral("users"),         QStringLiteral("scheme_settings"),
};

}  // namespace

void AppDatabase::createNewFile()
{
    // Work out which seed accounts are still to be written before creating
    // anything, so a missing setting leaves no half-made file behind.
    const bool usersExist = !existingColumns(QStringLiteral("users")).isEmpty();
    struct Pending {
        const SeedUser* user;
        QString password;
    };
    std::vector<Pending> pending;
    const InstallationSettings settings(m_options.installationSettingsPath);
    for (const SeedUser& u : kSeedUsers) {
        if (usersExist &&
            m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ?"),
                        {QString::fromLatin1(u.username)})
                    .toLongLong() > 0)
            continue;
        const std::optional<QString> password = settings.value(QLatin1String(u.setting));
        if (!password)
            throw AppError(
                QStringLiteral("The installation setting %1 is missing from %2.")
                    .arg(QLatin1String(u.setting), settings.path().isEmpty()
                                                       ? QStringLiteral("the installation settings")
                                                       : settings.path()));
        pending.push_back({&u, *password});
    }

    for (const TableDef* table : allTables())
        m_db.exec(table->createSql());

    for (const Pending& p : pending) {
        insert(ChangeSet(User::table())
                   .set(QStringLiteral("username"), p.user->username)
                   .set(QStringLiteral("password_hash"),
                        hashPassword(p.password, m_options.hashParams))
                   .set(QStringLiteral("role"), p.user->role)
                   .set(QStringLiteral("full_name"), p.user->fullName));
    }

    Transaction batch(m_db);
    for (const SeedFacility& f : kSeedFacilities) {
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM facilities WHERE facility_code = ?"),
                        {QString::fromLatin1(f.code)})
                .toLongLong() > 0)
            continue;
        insert(ChangeSet(Facility::table())
                   .set(QStringLiteral("facility_code"), f.code)
                   .set(QStringLiteral("name"), f.name)
                   .set(QStringLiteral("district"), f.district)
                   .set(QStringLiteral("facility_type"), f.type));
    }
    batch.commit();
}

// Lookup aids, not part of the tables: made when a file is created or
// upgraded, never when a current file is opened. The next member identifier,
// receipt number and claim reference are found by a few probes of these
// instead of a read of every row; the payments and claims lists read their
// order (newest first) from one each instead of sorting every row before the
// first can show, and a member's payments and claims from another. The
// dashboard counts and sums over ranges of the last three (members by status
// and cover end, claims by status and decision time, claims per facility)
// instead of reading every row. The audit trail's few entries of one action
// (a claim's questions and answers, "not duplicates" marks) come from one more
// instead of a read of the whole trail.
void AppDatabase::createIndexes()
{
    for (const SequenceColumn* sequence : sequenceColumns()) {
        for (const QString& sql : sequence->indexSql())
            m_db.exec(sql);
    }
    m_db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS contributions_paid_at ON contributions (paid_at)"));
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS contributions_by_member ON contributions "
                             "(member_id, paid_at)"));
    m_db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS claims_submitted_at ON claims (submitted_at)"));
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS claims_by_member ON claims (member_id)"));
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS members_status_cover_end ON members "
                             "(status, cover_end_date)"));
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS claims_status_processed_at ON claims "
                             "(status, processed_at)"));
    m_db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS claims_by_facility ON claims (facility_id)"));
    m_db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS audit_logs_by_action ON audit_logs (action)"));
}

void AppDatabase::upgradeFrom(int version)
{
    using Step = void (AppDatabase::*)();
    const std::pair<int, Step> steps[] = {
        {2, &AppDatabase::upgradeStep2},
        {3, &AppDatabase::upgradeStep3},
        {4, &AppDatabase::upgradeStep4},
        {5, &AppDatabase::upgradeStep5},
    };
    for (const auto& [number, step] : steps) {
        if (version >= number)
            continue;
        Transaction tx(m_db);
        (this->*step)();
        tx.commit();
    }
}

void AppDatabase::addMissingColumns(const TableDef& table, const QStringList& columns)
{
    const QStringList existing = existingColumns(table.name);
    for (const QString& name : columns) {
        if (existing.contains(name))
            continue;
        m_db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                      .arg(quoteIdentifier(table.name), table.column(name)->definitionSql()));
    }
}

void AppDatabase::upgradeStep2()
{
    addMissingColumns(Member::table(),
                      {QStringLiteral("total_paid"), QStringLiteral("annual_contribution"),
                       QStringLiteral("cover_activated")});
    addMissingColumns(Contribution::table(),
                      {QStringLiteral("balance_before"), QStringLiteral("balance_after"),
                       QStringLiteral("activated_cover")});
}

void AppDatabase::upgradeStep3()
{
    m_db.exec(SchemeSetting::table().createSql());
}

void AppDatabase::upgradeStep4()
{
    for (const QString& name : kSyncColumnTables) {
        const TableDef& table = *findTable(name);
        const QStringList existing = existingColumns(name);
        if (!existing.contains(QStringLiteral("updated_at")))
            rebuildWithSyncColumns(table, existing);
        else
            addMissingColumns(table, {QStringLiteral("synced_at")});
    }
}

void AppDatabase::upgradeStep5()
{
    addMissingColumns(Member::table(), {QStringLiteral("group_id")});
}

// SQLite refuses to add a NOT NULL column whose default is not a constant to a
// table that holds rows, so `updated_at` comes in by rebuilding the table: the
// existing columns keep their order, the sync columns follow, and every row
// gets the upgrade time and no `synced_at`.
void AppDatabase::rebuildWithSyncColumns(const TableDef& table, const QStringList& existing)
{
    TableDef rebuilt{table.name, {}, table.tableConstraint, table.primaryKey};
    for (const QString& name : existing) {
        const ColumnDef* column = table.column(name);
        if (!column)  // never drop data we do not understand
            throw AppError(QStringLiteral("Cannot upgrade table %1: unknown column %2.")
                               .arg(table.name, name));
        rebuilt.columns << *column;
    }
    QStringList added;
    for (const QString& name : {QStringLiteral("updated_at"), QStringLiteral("synced_at")}) {
        if (!existing.contains(name)) {
            rebuilt.columns << *table.column(name);
            added << name;
        }
    }

    const QString temp = table.name + QStringLiteral("__upgrade");
    QStringList quoted;
    for (const QString& name : existing)
        quoted << quoteIdentifier(name);
    const QString cols = quoted.join(QStringLiteral(", "));

    m_db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(temp)));
    m_db.exec(rebuilt.createSql(temp));
    m_db.exec(QStringLiteral("INSERT INTO %1 (%2, \"updated_at\") SELECT %2, ? FROM %3")
                  .arg(quoteIdentifier(temp), cols, quoteIdentifier(table.name)),
              {now().toSecsSinceEpoch()});

    // AUTOINCREMENT promises that ids of deleted rows never come back; keep the
    // old table's high-water mark across the rebuild.
    const bool hasSequence = rebuilt.columns.first().isAutoIncrementKey();
    const QVariant sequence =
        hasSequence ? m_db.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                                  {table.name})
                    : QVariant();

    m_db.exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(table.name)));
    m_db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                  .arg(quoteIdentifier(temp), quoteIdentifier(table.name)));

    if (!sequence.isNull()) {
        m_db.exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"), {table.name});
        m_db.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, MAX(?, "
                                 "(SELECT COALESCE(MAX(id), 0) FROM %1)))")
                      .arg(quoteIdentifier(table.name)),
                  {table.name, sequence});
    }
}

}  // namespace kavu
