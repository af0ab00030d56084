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

// One version of a row as a desktop sent it.
struct RowVersion {
    std::string table;                 // a known table's name
    std::string key;                   // the id as decimal text, or the scheme_settings key
    std::string body;                  // the row as compact JSON, keys in the order received
    std::optional<int64_t> updatedAt;  // the row's updated_at when it is an integer
    std::string device;                // the desktop that sent it
    int64_t receivedAtMs = 0;          // server time of receipt, ms since the Unix epoch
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

// Where the server keeps rows. Both kinds give the same answers: a version
// replaces the stored one unless the stored updated_at is later (an equal or a
// missing time lets the later push win), and every stored version takes the
// next receive sequence number. Implementations are safe to call from several
// request threads at once.
class Storage {
public:
    virtual ~Storage() = default;

    // Stores the versions in order, all or none.
    virtual void store(const std::vector<RowVersion>& rows) = 0;
    // Rows received at or after sinceMs whose last sender is not excludeDevice, by sequence.
    virtual std::vector<StoredRow> receivedSince(int64_t sinceMs,
                                                 const std::string& excludeDevice) = 0;
    // Every row, by sequence.
    virtual std::vector<StoredRow> all() = 0;
};

// Opens (and creates) the SQLite file at path.
std::unique_ptr<Storage> openSqliteStorage(const std::string& path);
// Connects to a PostgreSQL database by its URL (postgresql://user@host:port/db).
std::unique_ptr<Storage> openPostgresStorage(const std::string& url);

}  // namespace kavu::server
