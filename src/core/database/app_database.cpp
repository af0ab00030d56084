#include "core/database/app_database.h"

#include "core/app_error.h"
#include "core/database/change_tracking.h"
#include "core/database/installation_settings.h"
#include "core/database/local_backup.h"
#include "core/database/sync_bookkeeping.h"

#include <QDir>
#include <QFileInfo>

namespace kavu {

AppDatabase::AppDatabase(QString path, DatabaseOptions options)
    : m_path(std::move(path)), m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = std::make_shared<Clock>();
}

AppDatabase::~AppDatabase() = default;

void AppDatabase::close()
{
    if (m_db.isOpen()) {
        try {
            m_db.exec(QStringLiteral("DETACH DATABASE sync"));
        } catch (const AppError&) {
            // Not attached (a failed opening) or busy: closing releases it all the same.
        }
    }
    m_db.close();
    m_state = State::Closed;
}

void AppDatabase::reopen()
{
    close();
    m_state = State::NotOpened;
}

void AppDatabase::ensureOpen()
{
    if (m_state == State::Open || m_state == State::Opening)
        return;  // the opening's own statements run while it is under way
    if (m_state == State::Closed)
        throw AppError(QStringLiteral("The database has been closed."));
    m_state = State::Opening;
    try {
        // A restore that stopped midway (a power cut) is finished before
        // anything reads the file: the copy it had staged goes in place again.
        const bool restoring = placeStagedRestore(m_path);
        openFile();
        m_state = State::Open;
        m_changed.clear();  // the seed is part of the opening, not a change to watch
        if (restoring)
            finishStagedRestore(*this);
    } catch (...) {
        m_db.close();
        m_state = State::NotOpened;
        throw;
    }
}

void AppDatabase::openFile()
{
    if (m_path.isEmpty())
        throw AppError(QStringLiteral("The Documents folder could not be found."));
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw AppError(QStringLiteral("Cannot create the folder %1.").arg(info.absolutePath()));

    int version = 0;
    try {
        m_db.open(m_path);
        version = int(m_db.scalar(QStringLiteral("PRAGMA user_version")).toLongLong());
    } catch (const AppError& e) {
        const QString text =
            QStringLiteral("Cannot open the database file %1: %2").arg(m_path, e.message());
        if (dynamic_cast<const DamagedDatabaseError*>(&e))
            throw DamagedDatabaseError(text);
        throw AppError(text);
    }
    if (version > kSchemaVersion || version < 0) {
        // Written by a newer application (or not by us): never touch it.
        throw AppError(
            QStringLiteral("The database file %1 has schema version %2, but this version of the "
                           "application reads versions up to %3. Install the newer application.")
                .arg(m_path)
                .arg(version)
                .arg(kSchemaVersion));
    }
    attachSideFile(m_db, m_path);
    if (version == kSchemaVersion) {
        // Opening a current file changes nothing in it, not even our indexes:
        // where they are missing the same queries simply scan.
        installChangeTracking(m_db);
        return;
    }

    if (version == 0) {
        createNewFile();
        // The seed holds their hashes now; the plain first passwords must not
        // linger. Removed before the version is written: a file that stops in
        // between is finished by the next opening, which no longer needs them.
        if (!m_options.installationSettingsPath.isEmpty()) {
            try {
                InstallationSettings(m_options.installationSettingsPath)
                    .remove({QLatin1String(InstallationSettings::kAdminPassword),
                             QLatin1String(InstallationSettings::kOfficerPassword)});
            } catch (const AppError&) {
                // The database is sound; a read-only settings file only keeps what the installer
                // wrote.
            }
        }
    } else {
        upgradeFrom(version);
    }
    m_db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    createIndexes();
    installChangeTracking(m_db);
    if (version == 0)
        forgetPulledState(m_db);
}

QStringList AppDatabase::existingColumns(const QString& table)
{
    SqliteStatement st(m_db.handle(),
                       QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    QStringList names;
    while (st.step())
        names << st.value(1).toString();
    return names;
}

QString AppDatabase::assignment(const TableDef& table, const ColumnDef& column)
{
    // A synced row's updated_at is what tells an edit from the version another
    // desktop or the server holds, and what an acknowledgement is matched
    // against: two edits within one second must still differ, so a local edit
    // never writes a value at or below the stored one. Nor at or below the
    // row's synced_at: a row pulled or acknowledged in this very second would
    // otherwise not count as changed, and the edit would never be sent.
    if (column.name == QLatin1String("updated_at") &&
        table.indexOf(QStringLiteral("synced_at")) >= 0)
        return QStringLiteral(
            "\"updated_at\" = max(?, \"updated_at\" + 1, coalesce(\"synced_at\", 0) + 1)");
    return quoteIdentifier(column.name) + QStringLiteral(" = ?");
}

QString AppDatabase::selectSql(const TableDef& table, const QString& tail)
{
    QStringList cols;
    for (const QString& c : table.columnNames())
        cols << quoteIdentifier(c);
    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(cols.join(QStringLiteral(", ")), quoteIdentifier(table.name));
    if (!tail.isEmpty())
        sql += QLatin1Char(' ') + tail;
    return sql;
}

SqliteConnection& AppDatabase::connection()
{
    ensureOpen();
    return m_db;
}

QVariant AppDatabase::scalar(const QString& sql, const QVariantList& binds)
{
    return connection().scalar(sql, binds);
}

void AppDatabase::execRaw(const QString& sql, const QVariantList& binds)
{
    connection().exec(sql, binds);
}

std::unique_ptr<Transaction> AppDatabase::transaction()
{
    return std::make_unique<Transaction>(connection());
}

ChangeReport AppDatabase::takeChanges()
{
    return std::exchange(m_changed, {});
}

void AppDatabase::noteRow(const QString& table, qint64 id)
{
    TableChanges& changes = m_changed[table];
    if (changes.whole)
        return;
    changes.rows.insert(id);
    if (changes.rows.size() > kRowReportLimit) {
        changes.whole = true;
        changes.rows.clear();
    }
}

void AppDatabase::checkUsername(const QVariant& username)
{
    const qsizetype length = username.toString().size();
    if (length < 3)
        throw ValidationError(QStringLiteral("username"),
                              QStringLiteral("Must at least be 3 characters long."));
    if (length > 50)
        throw ValidationError(QStringLiteral("username"),
                              QStringLiteral("Must at most be 50 characters long."));
}

void AppDatabase::checkValues(const ChangeSet& changes)
{
    if (changes.table().name == QLatin1String("users") && changes.has(QStringLiteral("username")))
        checkUsername(changes.value(QStringLiteral("username")));
}

void AppDatabase::checkRequired(const ChangeSet& changes) const
{
    const TableDef& table = changes.table();
    for (int i = 0; i < table.columns.size(); ++i) {
        if (table.columns.at(i).required() && !changes.hasIndex(i))
            throw ValidationError(table.columns.at(i).field,
                                  QStringLiteral("This value is required."));
    }
    checkValues(changes);
}

qint64 AppDatabase::insert(const ChangeSet& changes)
{
    checkRequired(changes);
    const TableDef& table = changes.table();
    QStringList cols, marks;
    QVariantList binds;
    // A desktop that syncs hands out ids from its own block, so rows made
    // offline on two desktops never share one. The seed of a new file keeps
    // SQLite's ids: the seeded facilities are the same rows everywhere.
    std::unique_ptr<Transaction> blockTx;
    if (usesIdBlocks(table.name))
        connection();  // opened first: the opening's own inserts run while it is under way
    if (m_state == State::Open && usesIdBlocks(table.name) && !changes.has(table.primaryKey) &&
        deviceNumber(*this)) {
        blockTx = transaction();
        cols << quoteIdentifier(table.primaryKey);
        marks << QStringLiteral("?");
        binds << *takeBlockId(*this, table.name);
    }
    for (int i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns.at(i);
        if (changes.hasIndex(i))
            binds << changes.valueAt(i);
        else if (c.defaultsToNow())
            binds << now().toSecsSinceEpoch();  // the application's clock, so "now" is one notion
                                                // everywhere
        else
            continue;
        cols << quoteIdentifier(c.name);
        marks << QStringLiteral("?");
    }
    const QString sql =
        cols.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(table.name))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoteIdentifier(table.name), cols.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    SqliteConnection& db = connection();
    db.exec(sql, binds);
    const qint64 id = db.lastInsertRowId();
    if (blockTx)
        blockTx->commit();
    noteRow(table.name, id);
    return id;
}

bool AppDatabase::replace(const ChangeSet& changes)
{
    const TableDef& table = changes.table();
    const int keyIndex = table.indexOf(table.primaryKey);
    if (!changes.hasIndex(keyIndex))
        throw ValidationError(table.columns.at(keyIndex).field,
                              QStringLiteral("This value is required."));
    checkRequired(changes);
    QStringList sets;
    QVariantList binds;
    for (int i = 0; i < table.columns.size(); ++i) {
        if (i == keyIndex)
            continue;
        const ColumnDef& c = table.columns.at(i);
        if (changes.hasIndex(i)) {
            sets << assignment(table, c);
            binds << changes.valueAt(i);
        } else if (c.defaultsToNow()) {
            sets << assignment(table, c);
            binds << now().toSecsSinceEpoch();
        } else if (c.hasDefault()) {
            sets << quoteIdentifier(c.name) + QStringLiteral(" = ") + c.defaultSql;
        }
    }
    binds << changes.valueAt(keyIndex);
    SqliteConnection& db = connection();
    db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(quoteIdentifier(table.name), sets.join(QStringLiteral(", ")),
                     quoteIdentifier(table.primaryKey)),
            binds);
    const bool changed = db.changes() > 0;
    if (table.primaryKey == QLatin1String("id"))
        noteRow(table.name, changes.valueAt(keyIndex).toLongLong());
    else
        markChanged(table.name);
    return changed;
}

int AppDatabase::updateWhere(const ChangeSet& changes, const QString& condition,
                             const QVariantList& binds)
{
    checkValues(changes);
    const TableDef& table = changes.table();
    QStringList sets;
    QVariantList all;
    for (int i = 0; i < table.columns.size(); ++i) {
        if (changes.hasIndex(i)) {
            sets << assignment(table, table.columns.at(i));
            all << changes.valueAt(i);
        }
    }
    if (sets.isEmpty())
        return 0;
    all << binds;
    return writeReturningRows(
        table,
        QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(quoteIdentifier(table.name), sets.join(QStringLiteral(", ")), condition),
        all);
}

int AppDatabase::deleteWhere(const TableDef& table, const QString& condition,
                             const QVariantList& binds)
{
    return writeReturningRows(
        table,
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteIdentifier(table.name), condition),
        binds);
}

int AppDatabase::writeReturningRows(const TableDef& table, const QString& sql,
                                    const QVariantList& binds)
{
    // The write names the rows it touched itself, so the watchers learn them
    // without a second read of the condition.
    SqliteStatement st(connection().handle(), sql + QStringLiteral(" RETURNING rowid"));
    st.bindAll(binds);
    int count = 0;
    while (st.step()) {
        noteRow(table.name, st.int64(0));
        ++count;
    }
    return count;
}

qint64 AppDatabase::logAction(const QString& userId, const QString& action, const QString& module,
                              const QString& description)
{
    return insert(ChangeSet(AuditLog::table())
                      .set(QStringLiteral("user_id"), userId)
                      .set(QStringLiteral("action"), action)
                      .set(QStringLiteral("module"), module)
                      .set(QStringLiteral("description"), description)
                      .set(QStringLiteral("updated_at"), now()));
}

}  // namespace kavu
