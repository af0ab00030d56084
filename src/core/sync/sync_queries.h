#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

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

// The push request body: compact JSON with "device_id", then "records" with the
// tables in order and each row's keys in column order. QJsonObject would sort
// the keys, so the body is written here. Pure: runs on any thread.
QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records);

// What the server stored, per table: ids (or scheme_settings keys).
using SyncedKeys = std::vector<std::pair<QString, QVariantList>>;

// Reads "synced" of a push reply. Missing or null: nothing. Throws AppError
// when it is not an object of arrays.
SyncedKeys syncedFromReply(const QJsonObject& reply);

// Sets synced_at to now on the listed rows. Tables that do not travel are
// skipped; a table whose update fails keeps its rows waiting.
void markAsSynced(AppDatabase& db, const SyncedKeys& synced);

// What applying a pull or a restore did.
struct ApplyReport {
    int stored = 0;   // rows inserted or updated
    int skipped = 0;  // rows that could not be stored, or older than the local row
    bool schemeConfigStored = false;
    QSet<QString> touchedTables;
};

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
