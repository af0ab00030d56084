#pragma once

#include "core/database/change_tracking.h"
#include "core/sync/sync_wire.h"

#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

// Rows waiting to go up in the tables users see counted: members,
// contributions, claims, facilities and dependants. A table whose count fails adds 0.
int countUnsyncedRecords(AppDatabase& db);

// The waiting rows of each table, in table order; tables without waiting rows,
// and tables whose query fails, are left out.
UnsyncedRecords getUnsyncedRecords(AppDatabase& db, const QString& originDevice);

std::vector<Tombstone> getUnsyncedTombstones(AppDatabase& db);

// Everything one push sends, read in one go on the database worker.
struct PushContents {
    UnsyncedRecords records;
    std::vector<Tombstone> tombstones;
    LocalChanges changes;         // of the rows in `records`
    std::optional<qint64> base;   // the pull cursor they were read on
    bool empty() const { return records.empty() && tombstones.empty(); }
    // The rows and deletions it carries.
    qint64 rowCount() const
    {
        qint64 n = qint64(tombstones.size());
        for (const auto& table : records)
            n += qint64(table.rows.size());
        return n;
    }
};
PushContents collectPush(AppDatabase& db, const QString& originDevice);

// How many rows one push request carries at most: a large office's first
// push would take longer than any request may on a slow line.
inline constexpr int kPushPageRows = 5000;

// Where the next page of a push starts: a table, in the table order, and the
// key of the last row of it already read.
struct PushPosition {
    qsizetype table = 0;
    QVariant afterKey;
    bool finished = false;
};

// The next page of a push, at most `pageRows` rows, read in key order from
// `position`, which it moves on: only one page is held at a time however much
// waits. Deletes go with the last page; each page carries the column changes
// of its own rows.
PushContents collectPushPage(AppDatabase& db, const QString& originDevice,
                             PushPosition& position, int pageRows = kPushPageRows);

// How many rows and deletes wait to go up, for a push's progress.
qint64 countWaiting(AppDatabase& db);

// Marks the listed rows as synced, each only while its updated_at still equals
// the value that was sent: a row edited while the push was on its way stays
// waiting and goes up with the next run. synced_at becomes now, and never less
// than that updated_at (an edit stamped ahead of the clock). Keys that were
// not sent are not marked. The column changes and payments the sent version
// carried are settled whether or not the row changed since. Tables that do
// not travel are skipped; a table whose update fails keeps its rows waiting.
void markAsSynced(AppDatabase& db, const SyncedKeys& synced, const SentVersions& sent,
                  const LocalChanges& sentChanges = {}, qint64 pushBase = 0);
// Marks the tombstones the server listed in "synced_tombstones" (or refused:
// it will never take them, so sending them again is no use).
void markTombstonesSynced(AppDatabase& db, const SyncedKeys& synced);

// The cursor the last applied pull left, if the server sends cursors.
std::optional<qint64> readPullCursor(AppDatabase& db);

}  // namespace kavu
