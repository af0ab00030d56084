#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

class QSettings;

namespace kavu {

class AppDatabase;

// The tables that travel to the backup server, in the order they are read,
// sent and applied (parents before the rows that refer to them). `users` and
// `backup_logs` never travel: accounts stay on their machine.
const QStringList& syncTables();

// Rows waiting to go up in the tables users see counted: members,
// contributions, claims, facilities and dependants. A table whose count fails adds 0.
int countUnsyncedRecords(AppDatabase& db);

// One table's waiting rows in the wire form: `columns` are the table's columns
// in their order followed by "origin_device"; each row holds one value per column.
struct SyncTableRows {
    QString table;
    QStringList columns;
    std::vector<QVariantList> rows;
};
using UnsyncedRecords = std::vector<SyncTableRows>;

// The waiting rows of each table, in table order; tables without waiting rows,
// and tables whose query fails, are left out.
UnsyncedRecords getUnsyncedRecords(AppDatabase& db, const QString& originDevice);

// A local delete waiting to go up: rows removed here are removed on the
// other desktops too, and a full restore does not bring them back.
struct Tombstone {
    QString table;
    qint64 id = 0;
    qint64 deletedAt = 0;
};
std::vector<Tombstone> getUnsyncedTombstones(AppDatabase& db);

// The push request body: compact JSON with "device_id", then "records" with the
// tables in order and each row's keys in column order, then "tombstones" when
// there are any (a top-level field: a server that does not know it ignores
// it). QJsonObject would sort the keys, so the body is written here. Pure:
// runs on any thread.
QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records,
                         const std::vector<Tombstone>& tombstones = {});

// The updated_at each sent row carried, by table and key (the id or the
// scheme_settings key as text).
using SentVersions = QHash<QString, QHash<QString, QVariant>>;
SentVersions sentVersionsOf(const UnsyncedRecords& records);

// What the server stored, per table: ids (or scheme_settings keys).
using SyncedKeys = std::vector<std::pair<QString, QVariantList>>;

// Reads "synced" of a push reply. Missing or null: nothing. Throws AppError
// when it is not an object of arrays.
SyncedKeys syncedFromReply(const QJsonObject& reply);

// Marks the listed rows as synced, each only while its updated_at still equals
// the value that was sent: a row edited while the push was on its way stays
// waiting and goes up with the next run. synced_at becomes now, and never less
// than that updated_at (an edit stamped ahead of the clock). Keys that were
// not sent are not marked. Tables that do not travel are skipped; a table
// whose update fails keeps its rows waiting.
void markAsSynced(AppDatabase& db, const SyncedKeys& synced, const SentVersions& sent);
// Marks the tombstones the server listed in "synced_tombstones".
void markTombstonesSynced(AppDatabase& db, const SyncedKeys& synced);
// Reads "synced_tombstones" of a push reply (missing: nothing).
SyncedKeys syncedTombstonesFromReply(const QJsonObject& reply);
// Reads "lost" of a push reply: rows whose pushed version lost at the server
// to a later one (or to a delete). Missing: nothing.
SyncedKeys lostFromReply(const QJsonObject& reply);
// Lists each lost row's version as it stands here on the conflict list, so
// the person who made it sees that it did not win; the winning version fills
// in when a pull brings it.
void recordLostVersions(AppDatabase& db, const SyncedKeys& lost);

// What applying a pull or a restore did.
struct ApplyReport {
    int stored = 0;     // rows inserted or updated
    int skipped = 0;    // rows that could not be stored, or older than the local row
    int conflicts = 0;  // rows put on the conflict list
    int waiting = 0;    // rows held until the row they refer to arrives
    int deleted = 0;    // local rows removed by tombstones
    bool schemeConfigStored = false;
    QSet<QString> touchedTables;
    // Faults of the server's answer that lost nothing but should be seen.
    QStringList faults;
};

// One pull or full-download answer: the rows, the deletes and the server's
// cursor (absent from a server of the earlier wire form).
struct PulledPage {
    QJsonObject records;
    QJsonObject tombstones;
    std::optional<qint64> cursor;
};
// Reads a pull or full-download answer. Throws AppError on a shape it cannot use.
PulledPage pulledPageFrom(const QJsonObject& reply);

// The cursor the last applied pull left, if the server sends cursors.
std::optional<qint64> readPullCursor(AppDatabase& db);

// The longest text a pulled value may carry; a longer one skips its row.
inline constexpr qsizetype kMaxPulledTextLength = 64 * 1024;
// The scheme configuration is one JSON text and may be longer.
inline constexpr qsizetype kMaxPulledSettingLength = 1024 * 1024;

// Applies the "records" object of a pull reply in one transaction. Only the
// tables that travel are taken, only rows whose every key is a column of the
// table and whose values fit the column; any other row is skipped while the
// rest apply. A table whose list is not an array, or a row that is not an
// object, throws AppError and nothing is applied. After the commit each touched
// table is marked changed, so the watchers get one delivery.
ApplyReport applyPulledRecords(AppDatabase& db, const QJsonObject& records);
// The same for a whole answer, in the same transaction: tombstones first, then
// the rows parents first, then rows held from earlier pages whose parents
// have come, then the cursor. A pulled row that would overwrite a local
// version with changes not yet sent, or that clashes with a local row's
// business number, or a tombstone for a row changed here, goes onto the
// conflict list with both versions; nothing is dropped without a trace.
ApplyReport applyPulledPage(AppDatabase& db, const PulledPage& page);
// The full download is applied by the same rule: it merges and deletes nothing.
ApplyReport restoreFromSync(AppDatabase& db, const QJsonObject& records);

// ---- the pull watermark -------------------------------------------------------------
inline constexpr const char* kLastPulledAtKey = "sync_last_pulled_at";
inline constexpr const char* kFirstWatermark = "2000-01-01T00:00:00Z";

// Local time "yyyy-MM-ddTHH:mm:ss.zzz", with three more digits when the
// microseconds within the millisecond are not zero; no zone designator.
QString formatWatermark(qint64 microsSinceEpoch);
inline QString formatWatermark(const QDateTime& at)
{
    return formatWatermark(at.toMSecsSinceEpoch() * 1000);
}
QString readWatermark(QSettings& preferences);

}  // namespace kavu
