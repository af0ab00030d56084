#pragma once

#include "core/sync/sync_wire.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kavu {

class AppDatabase;

// What applying a pull or a restore did.
struct ApplyReport {
    int stored = 0;     // rows inserted or updated
    int skipped = 0;    // rows that could not be stored, or older than the local row
    int conflicts = 0;  // rows put on the conflict list
    int waiting = 0;    // rows held until the row they refer to arrives
    int deleted = 0;    // local rows removed by tombstones
    int activated = 0;  // members whose payments from several desktops completed the year
    bool schemeConfigStored = false;
    QSet<QString> touchedTables;
    // Faults of the server's answer that lost nothing but should be seen.
    QStringList faults;
};

// The longest text a pulled value may carry; a longer one skips its row.
inline constexpr qsizetype kMaxPulledTextLength = 64 * 1024;
// The scheme configuration is one JSON text and may be longer.
inline constexpr qsizetype kMaxPulledSettingLength = 1024 * 1024;

// Applies the "records" object of a pull reply in one transaction. Only the
// tables that travel are taken, only rows whose every key is a column of the
// table and whose values fit the column; any other row is skipped while the
// rest apply. Each row is applied whole or not at all. A table whose list is
// not an array, or a row that is not an object, throws AppError and nothing
// is applied. After the commit each touched table is marked changed, so the
// watchers get one delivery.
ApplyReport applyPulledRecords(AppDatabase& db, const QJsonObject& records);
// The same for a whole answer, in the same transaction: tombstones first, then
// the rows parents first, then rows held from earlier pages whose parents
// have come, then this desktop's versions that lost, then the cursor.
// - A row changed here since the server acknowledged it keeps the columns
//   changed here (they go up with the next push, and the server decides);
//   its other columns take the pulled values.
// - A row never acknowledged that a pulled row overwrites, a pulled row that
//   clashes with a local row's business number, or a tombstone for a row
//   changed here goes onto the conflict list with both versions.
// - With settlePayments, a member whose total now reaches the year's
//   contribution is activated here, as a local change; a total that went past
//   it only by this pull (paid twice, at two desks) is listed for a person.
ApplyReport applyPulledPage(AppDatabase& db, const PulledPage& page);
// The full download is applied by the same rule: it merges and deletes nothing.
ApplyReport restoreFromSync(AppDatabase& db, const QJsonObject& records);

// Lists each lost row's version as it stands here on the conflict list, so
// the person who made it sees that it did not win; the winning version fills
// in when a pull brings it.
void recordLostVersions(AppDatabase& db, const SyncedKeys& lost);

}  // namespace kavu
