#include "core/sync/push_queries.h"

#include "core/database/app_database.h"
#include "core/database/change_tracking.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"

namespace kavu {

namespace {

const QString kSchemeSettings = QStringLiteral("scheme_settings");

QString waitingCondition()
{
    return QStringLiteral(" WHERE synced_at IS NULL OR updated_at > synced_at");
}

}  // namespace

int countUnsyncedRecords(AppDatabase& db)
{
    int total = 0;
    for (const char* table : {"members", "contributions", "claims", "facilities", "dependants"}) {
        try {
            total += int(
                db.scalar(QStringLiteral("SELECT COUNT(*) as c FROM %1").arg(QLatin1String(table)) +
                          waitingCondition())
                    .toLongLong());
        } catch (const std::exception&) {
            // One unreadable table must not hide the others' count.
        }
    }
    return total;
}

UnsyncedRecords getUnsyncedRecords(AppDatabase& db, const QString& originDevice)
{
    UnsyncedRecords result;
    const bool everything = resendingEverything(db);
    for (const QString& name : syncTables()) {
        const TableDef* table = findTable(name);
        QString condition = waitingCondition();
        if (everything) {
            // After the server was put back from a copy: what is marked to go
            // again, whatever its acknowledgement says.
            condition += QStringLiteral(
                             " OR EXISTS (SELECT 1 FROM sync.changed_columns AS c WHERE "
                             "c.table_name = '%1' AND c.row_key = CAST(%2 AS TEXT) AND "
                             "c.column_name = '%3')")
                             .arg(name, quoteIdentifier(table->primaryKey),
                                  QLatin1String(kEveryColumn));
        }
        SyncTableRows rows;
        rows.table = name;
        QStringList quoted;
        for (const ColumnDef& column : table->columns) {
            rows.columns << column.name;
            quoted << quoteIdentifier(column.name);
        }
        rows.columns << QStringLiteral("origin_device");
        try {
            // The columns named one by one, so the wire form keeps the table's
            // column order whatever order an upgraded file holds them in.
            SqliteStatement st(db.connection().handle(),
                               QStringLiteral("SELECT %1 FROM %2")
                                       .arg(quoted.join(QLatin1Char(',')), quoteIdentifier(name)) +
                                   condition);
            const int count = int(table->columns.size());
            while (st.step()) {
                QVariantList values;
                values.reserve(count + 1);
                for (int i = 0; i < count; ++i)
                    values.append(st.value(i));
                values.append(originDevice);
                rows.rows.push_back(std::move(values));
            }
        } catch (const std::exception&) {
            continue;  // this table is not sent in this run
        }
        if (!rows.rows.empty())
            result.push_back(std::move(rows));
    }
    return result;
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
    const LocalChanges all = readLocalChanges(db);
    for (const SyncTableRows& table : push.records) {
        const qsizetype keyIndex = table.columns.indexOf(findTable(table.table)->primaryKey);
        const qsizetype syncedIndex = table.columns.indexOf(QStringLiteral("synced_at"));
        const auto recorded = all.constFind(table.table);
        for (const QVariantList& row : table.rows) {
            const QString key = row.value(keyIndex).toString();
            if (recorded != all.constEnd() && recorded->contains(key)) {
                push.changes[table.table].insert(key, recorded->value(key));
            } else if (!row.value(syncedIndex).isNull()) {
                // Acknowledged, and stamped again without a column changing
                // (an edit saved as it was): it changes nothing at the server.
                push.changes[table.table].insert(key, RowChanges{{}, false, push.base.value_or(0), {}});
            }
        }
    }
    return push;
}

std::vector<PushContents> pushPages(const PushContents& all, int pageRows)
{
    std::vector<PushContents> pages(1);
    int rowsInPage = 0;
    for (const SyncTableRows& table : all.records) {
        for (const QVariantList& row : table.rows) {
            if (rowsInPage == std::max(pageRows, 1)) {
                pages.emplace_back();
                rowsInPage = 0;
            }
            PushContents& page = pages.back();
            if (page.records.empty() || page.records.back().table != table.table)
                page.records.push_back({table.table, table.columns, {}});
            page.records.back().rows.push_back(row);
            ++rowsInPage;
        }
    }
    for (PushContents& page : pages) {
        page.base = all.base;
        for (const SyncTableRows& table : page.records) {
            const auto changes = all.changes.constFind(table.table);
            if (changes == all.changes.constEnd())
                continue;
            const qsizetype keyIndex = table.columns.indexOf(findTable(table.table)->primaryKey);
            for (const QVariantList& row : table.rows) {
                const QString key = row.value(keyIndex).toString();
                if (changes->contains(key))
                    page.changes[table.table].insert(key, changes->value(key));
            }
        }
    }
    pages.back().tombstones = all.tombstones;
    return pages;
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
