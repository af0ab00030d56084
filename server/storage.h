#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavu::server {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A payment's addition to a column of a row. Its key names it, so that a
// push sent again (its answer lost on the way) does not count it twice.
struct Increment {
    std::string column;
    std::string key;    // 1 to 64 characters; the desktop sends the contribution's id
    std::string delta;  // a finite JSON number, as sent
};

// One version of a row as a desktop sent it.
struct RowVersion {
    std::string table;                 // a known table's name
    std::string key;                   // the id as decimal text, or the scheme_settings key
    std::string body;                  // the row as compact JSON, keys in the order received
    std::optional<int64_t> updatedAt;  // the row's updated_at when it is an integer
    std::string device;                // the desktop that sent it
    int64_t receivedAtMs = 0;          // server time of receipt, ms since the Unix epoch

    // Read only in a column-aware batch (PushBatch::columnAware).
    // The columns this desktop changed; none: every column of the body.
    std::optional<std::vector<std::string>> changedColumns;
    int64_t base = 0;  // the pull cursor the desktop had when it changed them
    std::vector<Increment> increments;
};

// The version of a row that the server holds.
struct StoredRow {
    std::string table;
    std::string key;
    std::string body;
    std::string device;
    int64_t receivedAtMs = 0;
    int64_t seq = 0;  // receive sequence: grows with every stored version, never reused
};

// A desktop's word that a row was deleted there. Final: the row is not
// served again, and later versions of it are kept only as losers.
struct Tombstone {
    std::string table;  // a known table keyed by id
    std::string key;    // the id as decimal text
    int64_t deletedAt = 0;
    std::string device;  // the desktop that sent it
    int64_t receivedAtMs = 0;
};

struct StoredTombstone {
    std::string table;
    std::string key;
    int64_t deletedAt = 0;
    std::string device;
    int64_t receivedAtMs = 0;
    int64_t seq = 0;
};

// A number seen in a pushed row (a member_id, receipt_number, claim_ref or
// facility_code): leases of its series start above it.
struct SeenNumber {
    std::string series;  // the text up to and including the last "-"
    int64_t number = 0;
};

// Everything one push stores, all or none: rows first, then tombstones, so a
// row edited and then deleted on the same desktop ends deleted.
struct PushBatch {
    std::vector<RowVersion> rows;
    std::vector<Tombstone> tombstones;
    std::vector<SeenNumber> seen;
    // The desktop said what it changed (a base, changed columns or
    // increments): rows are merged column by column (see column_merge.h).
    // Otherwise a stored row is replaced whole or not at all.
    bool columnAware = false;
};

// A version that lost: older than the stored one, or behind a tombstone, or
// (column by column) replaced by a concurrent write.
struct LosingVersion {
    std::string table;
    std::string key;
    std::string body;
    std::string device;
    int64_t receivedAtMs = 0;
};

// What a read sees, all at one moment: no push lands between its parts.
struct Snapshot {
    std::vector<StoredRow> rows;              // by sequence
    std::vector<StoredTombstone> tombstones;  // by sequence
    int64_t cursor = 0;                       // the highest receive sequence handed out
    // The reader's own versions that a concurrent write replaced, in the
    // same window as the rows (none when the reader is not named).
    std::vector<LosingVersion> lostVersions;  // by sequence
    // A page of a paged read: more rows and tombstones lie above `cursor`,
    // which is then the highest sequence in this page.
    bool more = false;
};

struct Lease {
    int64_t first = 0;
    int64_t last = 0;
};

// A fresh epoch: 128 random bits as hex.
std::string newEpoch();

inline constexpr int64_t kMaxDeviceNumber = 2147483647;
// Ids are number * 10^9 + counter, and a peer may read JSON numbers as
// doubles, so ids stay below 2^53: numbers above this one are never handed out.
inline constexpr int64_t kMaxUsableDeviceNumber = 9007198;

// Where the server keeps rows. Both kinds give the same answers: a version
// replaces the stored one unless the stored updated_at is later (an equal or a
// missing time lets the later push win) or the row has a tombstone; a version
// that does not replace is kept among the losers. In a column-aware batch a
// stored row is merged column by column instead (mergeRow). Every pushed
// version and tombstone takes the next receive sequence number.
// Implementations are safe to call from several request threads at once.
class Storage {
public:
    virtual ~Storage() = default;

    // Stores the batch, all or none.
    // Returns the positions in batch.rows of the versions that lost.
    virtual std::vector<size_t> store(const PushBatch& batch) = 0;
    std::vector<size_t> store(const std::vector<RowVersion>& rows)
    {
        return store(PushBatch{rows, {}, {}});
    }
    // Rows and tombstones received at or after sinceMs whose sender is not
    // excludeDevice, and excludeDevice's replaced versions noted since then.
    // With a limit above 0, a page, as receivedAfter gives.
    virtual Snapshot receivedSince(int64_t sinceMs, const std::string& excludeDevice,
                                   int64_t limit) = 0;
    Snapshot receivedSince(int64_t sinceMs, const std::string& excludeDevice)
    {
        return receivedSince(sinceMs, excludeDevice, 0);
    }
    // Rows and tombstones with a sequence above afterSeq whose sender is not
    // excludeDevice, and excludeDevice's replaced versions noted after it.
    // With a limit above 0, at most that many rows and tombstones together,
    // the lowest sequences first (a page; see Snapshot::more).
    virtual Snapshot receivedAfter(int64_t afterSeq, const std::string& excludeDevice,
                                   int64_t limit) = 0;
    Snapshot receivedAfter(int64_t afterSeq, const std::string& excludeDevice)
    {
        return receivedAfter(afterSeq, excludeDevice, 0);
    }
    // Every row and tombstone with a sequence above afterSeq, paged as above.
    // A row changed while a desktop reads the pages moves to a higher
    // sequence, so reading page after page never misses a row.
    virtual Snapshot allAfter(int64_t afterSeq, int64_t limit) = 0;
    Snapshot all() { return allAfter(0, 0); }
    // How many rows and tombstones have a sequence above afterSeq and a
    // sender other than excludeDevice (empty: every sender), for progress.
    virtual int64_t countAfter(int64_t afterSeq, const std::string& excludeDevice) = 0;

    // The store's epoch: a random name made with the store, and made anew in
    // a backup copy (and by renewEpoch), so that desktops can tell that the
    // store was put back from a copy that lacks what they sent since.
    virtual std::string epoch() = 0;
    virtual void renewEpoch() = 0;
    // Every losing version, in the order kept.
    virtual std::vector<LosingVersion> losers() = 0;

    // The device's number: its own when known and usable (at most
    // kMaxUsableDeviceNumber) and no new block is asked for; else the
    // proposed one (a usable number) when no device holds or held it; else
    // the lowest free number from 1. A device that gets a new number keeps
    // its old one taken: rows carry ids from it.
    virtual int64_t registerDevice(const std::string& deviceId, std::optional<int64_t> proposed,
                                   bool newBlock) = 0;
    // Throws StorageError when the store does not answer.
    virtual void ping() = 0;

    // Leases count numbers of series, above the server's counter, floor and
    // the numbers seen in pushed rows.
    virtual Lease lease(const std::string& series, int64_t count, int64_t floor) = 0;
};

// Copies the SQLite store at `path` into `target` as one consistent snapshot,
// while a server may be writing to it, and gives the copy an epoch of its own.
// Throws StorageError on failure.
void backupSqliteStore(const std::string& path, const std::string& target);

// Opens (and creates) the SQLite file at path.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path);
// Connects to a PostgreSQL database by its URL (postgresql://user@host:port/db).
// A password, when given, is passed to libpq beside the URL, never in it.
std::unique_ptr<Storage> openPostgresStorage(const std::string& url,
                                             const std::string& password = {});

}  // namespace kavu::server
