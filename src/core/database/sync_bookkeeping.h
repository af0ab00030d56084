#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kavu {

class AppDatabase;
class SqliteConnection;
struct SequenceColumn;

// What a desktop needs to take part in a sync with other desktops lives in a
// side file next to the main one, attached as schema "sync" at every opening:
// the main file keeps the nine tables that every version of the application
// reads, and a desktop that never syncs carries no more than an empty side file.

// "<path minus .db>-sync.db": "kavu.db" keeps its bookkeeping in "kavu-sync.db".
QString sideFilePath(const QString& databasePath);

// Attaches the side file as "sync" (creating it and its tables when missing).
// Called by the opening, outside any transaction: SQLite refuses to attach
// inside one.
void attachSideFile(SqliteConnection& db, const QString& databasePath);

// A fresh main file next to an old side file, or one put back from an older
// copy: the pull cursor, parked rows and recorded column changes describe
// another state of the file, so they go, and the next run merges a full
// download (pulls leave out this desktop's own rows, so what it sent after
// the copy was made would never come back by pulling). The device number, id
// counters, leases and unsent tombstones stay, because the server knows them.
void forgetPulledState(SqliteConnection& db);

// Remembers, in the side file, the highest id and acknowledgement time of each
// travelling table, as a run leaves them.
void noteMainFileMarks(AppDatabase& db);
// Whether the main file holds less than the side file last saw: put back from
// an older copy. Reads the main file only.
bool mainFileWentBack(AppDatabase& db);
// Whether the next run must merge a full download before it pushes.
bool fullDownloadNeeded(AppDatabase& db);
void setFullDownloadNeeded(AppDatabase& db);
// Also forgets where a full download by pages stopped.
void clearFullDownloadNeeded(AppDatabase& db);

// Where a full download by pages that stopped midway goes on: after the
// server's sequence number of the last page applied. None: from the start.
std::optional<qint64> fullDownloadResumePoint(AppDatabase& db);
void setFullDownloadResumePoint(AppDatabase& db, std::optional<qint64> after);

// The server names its store's epoch in its answers; a new one means the
// store was put back from a copy that lacks what desktops sent since.
// Notes `epoch` and returns true when it differs from the one seen before;
// the desktop then starts afresh with the server (startAfreshWithServer).
// The first epoch seen is only noted.
bool noteServerEpoch(AppDatabase& db, const QString& epoch);
// Starts afresh with a server put back from a copy: every row and deletion
// this desktop holds goes up again, its device number is confirmed again,
// its unused leased numbers are given up (the restored server may hand them
// to another desktop) and the next lease asks above every number it held,
// and the next run merges a full download.
void startAfreshWithServer(AppDatabase& db);
// Takes a copy put back from a local backup into use on a desktop that
// syncs: the copy's id counters and number leases are older than what this
// desktop already sent, so it takes a new device number (rows already in a
// device block keep their ids), gives up its leases and provisional numbers,
// and, as after startAfreshWithServer, sends everything again after merging
// a full download.
void startAfreshAfterRestore(AppDatabase& db);
// Whether every row is to be sent again, since startAfreshWithServer; the
// mark goes when a push has sent them all.
bool resendingEverything(AppDatabase& db);
void clearResendingEverything(AppDatabase& db);
// The highest number of `series` this desktop was ever leased (0 when none).
qint64 highestLeasedNumber(AppDatabase& db, const QString& series);

// The tables that travel to the backup server, in the order they are read,
// sent and applied (parents before the rows that refer to them). `users` and
// `backup_logs` never travel: accounts stay on their machine.
const QStringList& syncTables();

// ---- device number and ids -----------------------------------------------------------
struct DeviceNumber {
    qint64 number = 0;
    bool confirmed = false;  // the server confirmed or assigned it, or cannot lease (old server)
};

// Every device owns the ids number * kIdBlockSize + 1 ... (number + 1) * kIdBlockSize - 1.
inline constexpr qint64 kIdBlockSize = 1000000000;
// Ids stay below 2^53: a server may read JSON numbers as doubles, and larger
// ids would be rounded and overwrite each other.
inline constexpr qint64 kMaxDeviceNumber = ((qint64(1) << 53) - 1) / kIdBlockSize - 1;

// None until sync is first set up: such a desktop keeps SQLite's own ids.
std::optional<DeviceNumber> deviceNumber(AppDatabase& db);

// Stores the number; when it differs from the stored one (or none was stored),
// moves every never-synced row into the new block in the same transaction, so
// no row is left with an id another desktop may also hand out.
void setDeviceNumber(AppDatabase& db, qint64 number, bool confirmed);

// The stored number, or a new random unconfirmed one: random so that desktops
// set up offline rarely pick the same block before the server has its say. A
// stored number whose ids would not stay below 2^53 is replaced the same way.
qint64 ensureDeviceNumber(AppDatabase& db);

// Whether this desktop used up its block and took another number, which the
// server has not confirmed yet as an additional block.
bool anotherBlockWanted(AppDatabase& db);

// The tables whose new rows take ids from the device block.
bool usesIdBlocks(const QString& table);

// The id of the next row of `table` in this desktop's block, or none without a
// device number. A block used up makes the desktop take another number.
// Advances the table's counter: call it inside the transaction of the insert
// that uses it.
std::optional<qint64> takeBlockId(AppDatabase& db, const QString& table);

// Moves every never-synced row whose id lies outside the current block into
// it, with every reference to it, and writes one audit entry with the old and
// new ranges. All or nothing: an interrupted run leaves the old ids, and the
// next call (at the next start or sync) does the whole work again. Returns the
// number of rows moved; 0 without a device number.
int renumberUnsyncedRows(AppDatabase& db);

// Whether the row may be on the server: it was synced, or its id lies in this
// desktop's block (a push may have sent it and not been answered yet). Rows
// made before sync was set up and never sent are known to this desktop only.
bool mayBeOnServer(AppDatabase& db, qint64 id, bool synced);

// ---- deletes that travel ---------------------------------------------------------------
// Records that the row was deleted here, now, so the delete reaches the server
// and the other desktops. Call it in the transaction of the delete.
void recordTombstone(AppDatabase& db, const QString& table, qint64 id);

// ---- business numbers -------------------------------------------------------------------
struct NextNumber {
    qint64 number = 0;
    // Made offline from the local highest + 1 on a desktop that syncs: another
    // desktop may make the same one.
    bool provisional = false;
};

// Takes the next number of `prefix` (a series such as "RCP-2026-"): the next
// leased one that is not in use here yet, else one above the highest in use.
// Call it inside the transaction of the row that uses it, so a failed write
// gives the number back.
NextNumber nextBusinessNumber(AppDatabase& db, const SequenceColumn& column, const QString& prefix);

// The number nextBusinessNumber would take, without taking it: for showing a
// form the identifier it is about to get.
NextNumber peekBusinessNumber(AppDatabase& db, const SequenceColumn& column, const QString& prefix);

// Takes the next number, writes it as prefix + at least `minDigits` digits and
// records it in sync.provisional_numbers when it is provisional.
QString takeBusinessNumberText(AppDatabase& db, const SequenceColumn& column, const QString& prefix,
                               int minDigits);

void addNumberLease(AppDatabase& db, const QString& series, qint64 first, qint64 last);
// Leased numbers of `series` not handed out yet (used ones included until they are reached).
qint64 leasedNumbersLeft(AppDatabase& db, const QString& series);

}  // namespace kavu
