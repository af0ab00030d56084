#include "core/sync/push_queries.h"

#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"

namespace kavu {

namespace {

const QString kSchemeSettings = QStringLiteral("scheme_settings");

// A row waits to go up while never acknowledged or changed since.
QString waitingCondition()
{
    return QStringLiteral("synced_at IS NULL OR updated_at > synced_at");
}

}  // namespace

int countUnsyncedRecords(AppDatabase& db)
{
    int total = 0;
    for (const char* table : {"members", "contributions", "claims", "facilities", "dependants"}) {
        try {
            total += int(
                db.scalar(QStringLiteral("SELECT COUNT(*) as c FROM %1 WHERE ").arg(QLatin1String(table)) +
                          waitingCondition())
                    .toLongLong());
        } catch (const std::exception&) {
            // One unreadable table must not hide the others' count.
        }
    }
    return total;
}

namespace {

// What marks a row of `name` as waiting to go up.
QString waitingConditionOf(AppDatabase& db, const QString& name)
{
    QString condition = waitingCondition();
    if (resendingEverything(db)) {
        // After the server was put back from a copy: what is marked to go
        // again, whatever its acknowledgement says.
        condition += QStringLiteral(
                         " OR EXISTS (SELECT 1 FROM sync.changed_columns AS c WHERE "
                         "c.table_name = '%1' AND c.row_key = CAST(%2 AS TEXT) AND "
                         "c.column_name = '%3')")
                         .arg(name, quoteIdentifier(findTable(name)->primaryKey),
                              QLatin1String(kEveryColumn));
    }
    return condition;
}

// The waiting rows of one table in key order, after `afterKey` when it is
// given, at most `limit` of them (all when limit is 0).
SyncTableRows waitingRows(AppDatabase& db, const QString& name, const QString& originDevice,
                          const QVariant& afterKey, int limit)
{
    const TableDef* table = findTable(name);
    SyncTableRows rows;
    rows.table = name;
    QStringList quoted;
    for (const ColumnDef& column : table->columns) {
        rows.columns << column.name;
        quoted << quoteIdentifier(column.name);
    }
    rows.columns << QStringLiteral("origin_device");
    const QString key = quoteIdentifier(table->primaryKey);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3)")
                      .arg(quoted.join(QLatin1Char(',')), quoteIdentifier(name),
                           waitingConditionOf(db, name));
    QVariantList values;
    if (afterKey.isValid()) {
        sql += QStringLiteral(" AND %1 > ?").arg(key);
        values << afterKey;
    }
    sql += QStringLiteral(" ORDER BY %1").arg(key);
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    // The columns named one by one, so the wire form keeps the table's
    // column order whatever order an upgraded file holds them in.
    SqliteStatement st(db.connection().handle(), sql);
    st.bindAll(values);
    const int count = int(table->columns.size());
    while (st.step()) {
        QVariantList row;
        row.reserve(count + 1);
        for (int i = 0; i < count; ++i)
            row.append(st.value(i));
        row.append(originDevice);
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

// The column changes recorded for the rows of `records`; a row acknowledged
// before and stamped again without a column changing (an edit saved as it
// was) says that it changes nothing.
LocalChanges changesOf(AppDatabase& db, const UnsyncedRecords& records,
                       const std::optional<qint64>& base)
{
    LocalChanges changes;
    for (const SyncTableRows& table : records) {
        const qsizetype keyIndex = table.columns.indexOf(findTable(table.table)->primaryKey);
        const qsizetype syncedIndex = table.columns.indexOf(QStringLiteral("synced_at"));
        QStringList keys;
        for (const QVariantList& row : table.rows)
            keys << row.value(keyIndex).toString();
        const LocalChanges recorded = readLocalChanges(db, table.table, keys);
        const auto ofTable = recorded.constFind(table.table);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString& key = keys[i];
            if (ofTable != recorded.constEnd() && ofTable->contains(key))
                changes[table.table].insert(key, ofTable->value(key));
            else if (!table.rows[size_t(i)].value(syncedIndex).isNull())
                changes[table.table].insert(key, RowChanges{{}, false, base.value_or(0), {}});
        }
    }
    return changes;
}

}  // namespace

UnsyncedRecords getUnsyncedRecords(AppDatabase& db, const QString& originDevice)
{
    UnsyncedRecords result;
    for (const QString& name : syncTables()) {
        try {
            SyncTableRows rows = waitingRows(db, name, originDevice, {}, 0);
            if (!rows.rows.empty())
                result.push_back(std::move(rows));
        } catch (const std::exception&) {
            // this table is not sent in this run
        }
    }
    return result;
}

qint64 countWaiting(AppDatabase& db)
{
    qint64 total = db.scalar(QStringLiteral("SELECT COUNT(*) FROM sync.tombstones WHERE "
                                            "synced_at IS NULL"))
                       .toLongLong();
    for (const QString& name : syncTables()) {
        try {
            total += db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                   .arg(quoteIdentifier(name), waitingConditionOf(db, name)))
                         .toLongLong();
        } catch (const std::exception&) {
            // not sent in this run, so not counted
        }
    }
    return total;
}

std::vector<Tombstone> getUnsyncedTombstones(AppDatabase& db)
{
    std::vector<Tombstone> result;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT table_name, row_id, deleted_at FROM sync.tombstones "
                                      "WHERE synced_at IS NULL ORDER BY table_name, row_id"));
    while (st.step())
        result.push_back({st.text(0), st.int64(1), st.int64(2)});
    return result;
}

PushContents collectPush(AppDatabase& db, const QString& originDevice)
{
    PushContents push;
    push.records = getUnsyncedRecords(db, originDevice);
    push.tombstones = getUnsyncedTombstones(db);
    push.base = readPullCursor(db);
    push.changes = changesOf(db, push.records, push.base);
    return push;
}

PushContents collectPushPage(AppDatabase& db, const QString& originDevice,
                             PushPosition& position, int pageRows)
{
    PushContents page;
    page.base = readPullCursor(db);
    const QStringList& tables = syncTables();
    int rows = 0;
    const int limit = std::max(pageRows, 1);
    while (position.table < tables.size() && rows < limit) {
        const QString& name = tables[position.table];
        SyncTableRows read;
        try {
            read = waitingRows(db, name, originDevice, position.afterKey, limit - rows);
        } catch (const std::exception&) {
            read = {};  // this table is not sent in this run
        }
        const int got = int(read.rows.size());
        if (got == limit - rows) {
            const qsizetype keyIndex = read.columns.indexOf(findTable(name)->primaryKey);
            position.afterKey = read.rows.back().value(keyIndex);
        } else {
            ++position.table;
            position.afterKey = {};
        }
        rows += got;
        if (got > 0)
            page.records.push_back(std::move(read));
    }
    if (position.table >= tables.size() && !position.finished) {
        // Deletes go with the last page, after every row they might follow.
        page.tombstones = getUnsyncedTombstones(db);
        position.finished = true;
    }
    page.changes = changesOf(db, page.records, page.base);
    return page;
}

void markAsSynced(AppDatabase& db, const SyncedKeys& synced, const SentVersions& sent,
                  const LocalChanges& sentChanges, qint64 pushBase)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    for (const auto& [table, keys] : synced) {
        if (keys.isEmpty() || !syncTables().contains(table))
            continue;
        const QHash<QString, QVariant> versions = sent.value(table);
        try {
            auto transaction = db.transaction();
            // `IS` so that a row sent without an updated_at is matched too.
            SqliteStatement st(db.connection().handle(),
                               QStringLiteral("UPDATE %1 SET synced_at = max(?1, coalesce(?2, ?1)) "
                                              "WHERE %2 = ?3 AND updated_at IS ?2")
                                   .arg(quoteIdentifier(table), table == kSchemeSettings
                                                                    ? QStringLiteral("key")
                                                                    : QStringLiteral("id")));
            const auto tableChanges = sentChanges.value(table);
            for (const QVariant& key : keys) {
                const auto version = versions.constFind(key.toString());
                if (version == versions.constEnd())
                    continue;  // not sent by this run: nothing to acknowledge
                st.reset();
                st.bind(1, now);
                st.bind(2, *version);
                st.bind(3, key);
                st.step();
                settleLocalChanges(db, table, key.toString(), version->toLongLong(),
                                   tableChanges.value(key.toString()), pushBase);
            }
            transaction->commit();
        } catch (const std::exception&) {
            // This table's rows stay waiting and go up again with the next run.
        }
    }
}

void markTombstonesSynced(AppDatabase& db, const SyncedKeys& synced)
{
    const qint64 now = db.now().toSecsSinceEpoch();
    auto transaction = db.transaction();
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("UPDATE sync.tombstones SET synced_at = ? WHERE table_name = "
                                      "? AND row_id = ?"));
    for (const auto& [table, keys] : synced) {
        for (const QVariant& key : keys) {
            st.reset();
            st.bindAll({now, table, key});
            st.step();
        }
    }
    transaction->commit();
}

std::optional<qint64> readPullCursor(AppDatabase& db)
{
    bool ok = false;
    const qint64 n =
        db.scalar(QStringLiteral("SELECT value FROM sync.state WHERE key = 'pull_cursor'"))
            .toString()
            .toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace kavu
