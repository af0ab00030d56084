/*
 * Keeps, in the attached sync side file, which columns of each travelling row this desktop changed
 * and which payment increments it added, so that a push sends only those and an acknowledgement
 * settles them. installChangeTracking creates the side tables, a one-row temporary flag table and
 * one temporary after-update trigger per sync table; each trigger records changed columns unless
 * an ApplyingServerRows has set the flag. recordLocalChange and recordIncrement adjust those
 * records by hand for writes the triggers skip or should not record absolutely. readLocalChanges
 * gathers them per table and row for a push, and settleLocalChanges removes what the server
 * acknowledged.
 */
#include "core/database/change_tracking.h"

#include "core/database/app_database.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kavu {

namespace {

// changed_columns holds one record per table, row and column: base is the pull cursor at the
// oldest unacknowledged change, version the row's updated_at at the latest. The flag table is
// temporary and so per connection; the guarded insert gives it its single row only when empty, so
// running the list again on one connection neither adds a row nor resets the flag.
const char* const kTrackingTables[] = {
    "CREATE TABLE IF NOT EXISTS sync.changed_columns (table_name TEXT NOT NULL, row_key TEXT NOT "
    "NULL, column_name TEXT NOT NULL, base INTEGER NOT NULL, version INTEGER, "
    "PRIMARY KEY (table_name, row_key, column_name))",
    "CREATE TABLE IF NOT EXISTS sync.increments (table_name TEXT NOT NULL, row_key TEXT NOT NULL, "
    "column_name TEXT NOT NULL, increment_key TEXT NOT NULL, delta REAL NOT NULL, "
    "PRIMARY KEY (table_name, row_key, column_name, increment_key))",
    "CREATE TEMP TABLE IF NOT EXISTS kavu_sync_mode (applying INTEGER NOT NULL)",
    "INSERT INTO temp.kavu_sync_mode (applying) SELECT 0 WHERE NOT EXISTS "
    "(SELECT 1 FROM temp.kavu_sync_mode)",
};

// Columns a trigger never records, whatever the table: the primary key and the three timestamp
// columns.
bool isBookkeeping(const ColumnDef& column, const TableDef& table)
{
    return column.name == table.primaryKey || column.name == QLatin1String("updated_at") ||
           column.name == QLatin1String("synced_at") || column.name == QLatin1String("created_at");
}

// One trigger per travelling table: after a local update, each column whose
// value changed is noted with the cursor the desktop had then (the server's
// versions it had seen) and the row's new updated_at (which acknowledgement
// settles it). A trigger may not name the schema of the table it writes; a
// temporary one finds changed_columns in the attached side file by name,
// as no other schema has a table of that name.
QString triggerSql(const TableDef& table)
{
    // For a table with id, name, phone and updated_at, the union selects 'name' when name differs
    // and 'phone' when phone differs, so an update touching only phone yields one row; IS NOT
    // counts two NULLs as equal and NULL against a value as different.
    QStringList changed;
    for (const ColumnDef& column : table.columns) {
        if (isBookkeeping(column, table))
            continue;
        const QString quoted = quoteIdentifier(column.name);
        changed << QStringLiteral("SELECT '%1' AS name WHERE OLD.%2 IS NOT NEW.%2")
                       .arg(column.name, quoted);
    }
    // On conflict only version moves, so base keeps the cursor of the first unacknowledged change.
    // The WHERE true lets SQLite parse ON CONFLICT after an INSERT with SELECT.
    return QStringLiteral(
               "CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER UPDATE ON main.%2 "
               "WHEN (SELECT applying FROM temp.kavu_sync_mode) = 0 BEGIN "
               "INSERT INTO changed_columns (table_name, row_key, column_name, base, version) "
               "SELECT '%3', CAST(NEW.%4 AS TEXT), c.name, coalesce((SELECT CAST(value AS INTEGER) "
               "FROM sync.state WHERE key = 'pull_cursor'), 0), NEW.updated_at FROM (%5) AS c "
               "WHERE true ON CONFLICT (table_name, row_key, column_name) DO UPDATE SET "
               "version = excluded.version; END")
        .arg(quoteIdentifier(QStringLiteral("kavu_track_") + table.name),
             quoteIdentifier(table.name), table.name, quoteIdentifier(table.primaryKey),
             changed.join(QStringLiteral(" UNION ALL ")));
}

}  // namespace

void installChangeTracking(SqliteConnection& db)
{
    // Checked before the CREATE statements run, so it is true only when the side file had no
    // changed_columns table yet.
    const bool firstTime =
        db.scalar(QStringLiteral("SELECT 1 FROM sync.sqlite_master WHERE type = 'table' AND name = "
                                 "'changed_columns'"))
            .isNull();
    for (const char* sql : kTrackingTables)
        db.exec(QString::fromLatin1(sql));
    // The seed binds the table name as ? and takes only rows once synced and edited since, with
    // base 0; INSERT OR IGNORE leaves any existing record alone.
    for (const QString& name : syncTables()) {
        const TableDef& table = *findTable(name);
        // IF NOT EXISTS lets a second call on the same connection pass over triggers already
        // created.
        db.exec(triggerSql(table));
        // Rows changed before columns were recorded: which of their columns
        // changed is not known, so all of them go up as changed.
        if (firstTime)
            db.exec(QStringLiteral("INSERT OR IGNORE INTO sync.changed_columns (table_name, "
                                   "row_key, column_name, base, version) SELECT ?, CAST(%1 AS "
                                   "TEXT), '%2', 0, updated_at FROM main.%3 WHERE synced_at IS NOT "
                                   "NULL AND updated_at > synced_at")
                        .arg(quoteIdentifier(table.primaryKey), QLatin1String(kEveryColumn),
                             quoteIdentifier(name)),
                    {name});
    }
}

// The flag lives in this connection's temporary table, so writes from any other connection are
// unaffected.
ApplyingServerRows::ApplyingServerRows(SqliteConnection& db) : m_db(db)
{
    m_db.exec(QStringLiteral("UPDATE temp.kavu_sync_mode SET applying = 1"));
}

ApplyingServerRows::~ApplyingServerRows()
{
    try {
        m_db.exec(QStringLiteral("UPDATE temp.kavu_sync_mode SET applying = 0"));
    } catch (const std::exception&) {
        // A rolled-back transaction already put the flag back.
    }
}

void recordLocalChange(AppDatabase& db, const QString& table, const QString& key,
                       const QString& column)
{
    // The same record a trigger makes, written with execRaw so no watcher is told. ?2 is both the
    // row key stored and the key looked up, so a key with no row in the table inserts nothing.
    const TableDef& def = *findTable(table);
    db.execRaw(QStringLiteral("INSERT INTO sync.changed_columns (table_name, row_key, column_name, "
                              "base, version) SELECT ?1, ?2, ?3, coalesce((SELECT CAST(value AS "
                              "INTEGER) FROM sync.state WHERE key = 'pull_cursor'), 0), "
                              "updated_at FROM %1 WHERE %2 = ?2 ON CONFLICT (table_name, row_key, "
                              "column_name) DO UPDATE SET version = excluded.version")
                   .arg(quoteIdentifier(table), quoteIdentifier(def.primaryKey)),
               {table, key, column});
}

bool hasLocalChange(AppDatabase& db, const QString& table, const QString& key,
                    const QString& column)
{
    // Matches the named column only: a row recorded just as kEveryColumn gives false here.
    return !db.scalar(QStringLiteral("SELECT 1 FROM sync.changed_columns WHERE table_name = ? AND "
                                     "row_key = ? AND column_name = ?"),
                      {table, key, column})
                .isNull();
}

void recordIncrement(AppDatabase& db, const QString& table, qint64 id, const QString& column,
                     double delta, const QString& incrementKey, bool absoluteBefore)
{
    // The row's update has just fired its trigger. When the column already carried an absolute
    // change, that record stands; otherwise the trigger's new record is dropped and the increment
    // takes its place. INSERT OR REPLACE means recording the same increment key again replaces its
    // delta rather than adding to it.
    if (absoluteBefore)
        return;
    const QString key = QString::number(id);
    db.execRaw(QStringLiteral("DELETE FROM sync.changed_columns WHERE table_name = ? AND row_key = "
                              "? AND column_name = ?"),
               {table, key, column});
    db.execRaw(QStringLiteral("INSERT OR REPLACE INTO sync.increments (table_name, row_key, "
                              "column_name, increment_key, delta) VALUES (?, ?, ?, ?, ?)"),
               {table, key, column, incrementKey, delta});
}

namespace {

// `filter` narrows both reads to some rows; its values are bound after it.
LocalChanges readChanges(AppDatabase& db, const QString& filter, const QVariantList& values)
{
    LocalChanges result;
    {
        SqliteStatement st(db.connection().handle(),
                           QStringLiteral("SELECT table_name, row_key, column_name, base FROM "
                                          "sync.changed_columns") +
                               (filter.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter) +
                               QStringLiteral(" ORDER BY rowid"));
        st.bindAll(values);
        while (st.step()) {
            RowChanges& row = result[st.text(0)][st.text(1)];
            // The first record of a row sets base and later ones can only lower it: bases 7 then 5
            // give 5.
            row.base = row.columns.isEmpty() && !row.everyColumn ? st.int64(3)
                                                                 : std::min(row.base, st.int64(3));
            if (st.text(2) == QLatin1String(kEveryColumn))
                row.everyColumn = true;
            else
                row.columns << st.text(2);
        }
    }
    // An increment is a payment's; a payment no longer here (a main file put
    // back from an older copy) adds nothing.
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT table_name, row_key, column_name, increment_key, "
                                      "delta FROM sync.increments AS i WHERE EXISTS (SELECT 1 FROM "
                                      "main.contributions WHERE id = CAST(i.increment_key AS "
                                      "INTEGER))") +
                           (filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter) +
                           QStringLiteral(" ORDER BY rowid"));
    // The same values are bound again, as the filter text is the same in both reads.
    st.bindAll(values);
    while (st.step()) {
        RowChanges& row = result[st.text(0)][st.text(1)];
        // Needs changed_columns read first: a column changed absolutely drops its increments. A
        // row with only increments keeps base 0.
        if (!row.columns.contains(st.text(2)))
            row.increments[st.text(2)].emplace_back(st.text(3), st.value(4).toDouble());
    }
    return result;
}

}  // namespace

LocalChanges readLocalChanges(AppDatabase& db)
{
    return readChanges(db, {}, {});
}

LocalChanges readLocalChanges(AppDatabase& db, const QString& table, const QStringList& keys)
{
    // An empty key list returns no changes without a query. Keys 4 and 9 are bound as the single
    // string ["4","9"], which json_each expands to two values.
    if (keys.isEmpty())
        return {};
    // The keys go in as one JSON array, however many there are.
    return readChanges(db,
                       QStringLiteral("table_name = ? AND row_key IN (SELECT value FROM "
                                      "json_each(?))"),
                       {table, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys))
                                                     .toJson(QJsonDocument::Compact))});
}

QStringList changedColumns(AppDatabase& db, const QString& table, const QString& key)
{
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT column_name FROM sync.changed_columns WHERE "
                                      "table_name = ? AND row_key = ?"));
    st.bindAll({table, key});
    QStringList columns;
    // May hold kEveryColumn for a row seeded at the first opening.
    while (st.step())
        columns << st.text(0);
    return columns;
}

double pendingIncrement(AppDatabase& db, const QString& table, const QString& key,
                        const QString& column)
{
    // coalesce turns the sum of no rows into 0.
    return db
        .scalar(QStringLiteral("SELECT coalesce(sum(delta), 0) FROM sync.increments WHERE "
                               "table_name = ? AND row_key = ? AND column_name = ?"),
                {table, key, column})
        .toDouble();
}

void settleLocalChanges(AppDatabase& db, const QString& table, const QString& key,
                        qint64 sentUpdatedAt, const RowChanges& sent, qint64 pushBase)
{
    // With sentUpdatedAt 100, records of version 90 or NULL are settled; one of version 120, made
    // after the row was read, stays, and its base rises to pushBase when that is higher, say from
    // 3 to 8.
    db.execRaw(QStringLiteral("DELETE FROM sync.changed_columns WHERE table_name = ? AND row_key = "
                              "? AND (version IS NULL OR version <= ?)"),
               {table, key, sentUpdatedAt});
    db.execRaw(QStringLiteral("UPDATE sync.changed_columns SET base = max(base, ?) WHERE "
                              "table_name = ? AND row_key = ?"),
               {pushBase, table, key});
    // A column sent as an absolute value carried its earlier payments with it.
    for (const QString& column : sent.columns)
        db.execRaw(QStringLiteral("DELETE FROM sync.increments WHERE table_name = ? AND row_key = "
                                  "? AND column_name = ?"),
                   {table, key, column});
    // Only the increment keys that were sent are removed; payments recorded after the read, under
    // other keys, stay pending.
    for (auto it = sent.increments.begin(); it != sent.increments.end(); ++it) {
        for (const auto& [incrementKey, delta] : it.value())
            db.execRaw(QStringLiteral("DELETE FROM sync.increments WHERE table_name = ? AND "
                                      "row_key = ? AND column_name = ? AND increment_key = ?"),
                       {table, key, it.key(), incrementKey});
    }
}

void forgetLocalChanges(SqliteConnection& db)
{
    // Clears sync.changed_columns only; sync.increments rows stay, and readChanges passes over
    // those whose payment is absent from the main file.
    db.exec(QStringLiteral("DELETE FROM sync.changed_columns"));
}

}  // namespace kavu
