#pragma once

#include "core/database/change_tracking.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

class QSettings;

namespace kavu {

// The wire form of the exchange: what a push sends and what the server's
// answers hold. Pure: runs on any thread.

// One table's waiting rows in the wire form: `columns` are the table's columns
// in their order followed by "origin_device"; each row holds one value per column.
struct SyncTableRows {
    QString table;
    QStringList columns;
    std::vector<QVariantList> rows;
};
using UnsyncedRecords = std::vector<SyncTableRows>;

// A local delete waiting to go up: rows removed here are removed on the
// other desktops too, and a full restore does not bring them back.
struct Tombstone {
    QString table;
    qint64 id = 0;
    qint64 deletedAt = 0;
};

// The push request body: compact JSON with "device_id", then "records" with the
// tables in order and each row's keys in column order, then the fields a
// server of the earlier form ignores: "tombstones" when there are any,
// "base" (the pull cursor the changes were made on), and "changed" and
// "increments" for the rows that carry column changes or payments to add.
// QJsonObject would sort the keys, so the body is written here.
QByteArray buildPushBody(const QString& deviceId, const UnsyncedRecords& records,
                         const std::vector<Tombstone>& tombstones = {},
                         const LocalChanges& changes = {},
                         std::optional<qint64> base = std::nullopt);

// The updated_at each sent row carried, by table and key (the id or the
// scheme_settings key as text).
using SentVersions = QHash<QString, QHash<QString, QVariant>>;
SentVersions sentVersionsOf(const UnsyncedRecords& records);

// What the server named, per table: ids (or scheme_settings keys).
using SyncedKeys = std::vector<std::pair<QString, QVariantList>>;

// Reads "synced" of a push reply. Missing or null: nothing. Throws AppError
// when it is not an object of arrays.
SyncedKeys syncedFromReply(const QJsonObject& reply);
// "synced_tombstones": the deletes the server took.
SyncedKeys syncedTombstonesFromReply(const QJsonObject& reply);
// "refused_tombstones": the deletes the server will not take (only removed
// dependants travel as deletes).
SyncedKeys refusedTombstonesFromReply(const QJsonObject& reply);
// "lost": rows whose pushed version lost at the server, in whole or in a
// column, to a later one (or to a delete).
SyncedKeys lostFromReply(const QJsonObject& reply);
// The store's epoch an answer names (a new top-level field); empty without one.
QString epochFromReply(const QJsonObject& reply);

// A server's answer as a JSON object. Throws AppError when it is not one.
// Large bodies are parsed off the UI thread (the exchange runs it on the pool).
QJsonObject parseReplyObject(const QByteArray& body);

// One pull or full-download answer: the rows, the deletes, the server's
// cursor (absent from a server of the earlier wire form), and this desktop's
// versions that a concurrent write on another desktop replaced.
struct PulledPage {
    QJsonObject records;
    QJsonObject tombstones;
    std::optional<qint64> cursor;
    QJsonObject lostVersions;
    // The cursor the request asked from; an answer below it means the
    // server went back.
    std::optional<qint64> askedSince;
    // A pull (not a full restore into a new file): a member whose payments
    // from several desktops now add up is activated here.
    bool settlePayments = false;
    // Everything the server holds, this desktop's own rows among it: a row
    // in the desktop's own id block is no sign of another desktop using it.
    bool fullDownload = false;
    // A page of a paged answer with more beyond its cursor.
    bool more = false;
    // How many rows and tombstones lie beyond this page, when asked.
    std::optional<qint64> remaining;
    // The store's epoch the answer names; empty from a server without one.
    QString epoch;
    // The rows and tombstones the page holds.
    qint64 size() const;
};
// Reads a pull or full-download answer. Throws AppError on a shape it cannot use.
PulledPage pulledPageFrom(const QJsonObject& reply);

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
