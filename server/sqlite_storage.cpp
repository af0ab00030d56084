#include "column_merge.h"
#include "storage.h"

#include <sqlite3.h>

#include <mutex>

// The time now in whole Unix seconds, inside a statement.
#define KAVU_NOW_SECONDS "CAST(strftime('%s', 'now') AS INTEGER)"

namespace kavu::server {
namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int i, const std::string& v)
    {
        check(sqlite3_bind_text(m_stmt, i, v.data(), int(v.size()), SQLITE_TRANSIENT));
    }
    void bind(int i, int64_t v) { check(sqlite3_bind_int64(m_stmt, i, v)); }
    void bind(int i, std::optional<int64_t> v)
    {
        v ? bind(i, *v) : check(sqlite3_bind_null(m_stmt, i));
    }
    // Empty text is bound as NULL.
    void bindTextOrNull(int i, const std::string& v)
    {
        v.empty() ? check(sqlite3_bind_null(m_stmt, i)) : bind(i, v);
    }

    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::optional<int64_t> optionalInteger(int col) const
    {
        if (sqlite3_column_type(m_stmt, col) == SQLITE_NULL)
            return std::nullopt;
        return integer(col);
    }
    std::string text(int col) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail();
    }
    [[noreturn]] void fail() { throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(m_db)); }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Binds a version of a row to ?1 to ?7: table, key, seq, received_at,
// device, updated_at, body (the order of sync_rows).
void bindRow(Statement& st, const RowVersion& row, int64_t seq, const std::string& device,
             std::optional<int64_t> updatedAt, const std::string& body)
{
    st.reset();
    st.bind(1, row.table);
    st.bind(2, row.key);
    st.bind(3, seq);
    st.bind(4, row.receivedAtMs);
    st.bind(5, device);
    st.bind(6, updatedAt);
    st.bind(7, body);
}

// The statements of a column-aware push: a stored row and its applied
// increments are loaded for mergeRow, and what it decides is saved.
class Merging {
public:
    explicit Merging(sqlite3* db)
        : m_load(db, "SELECT body, seq, device, updated_at, column_meta, received_at FROM sync_rows"
                     " WHERE table_name = ?1 AND row_key = ?2"),
          m_applied(db, "SELECT column_name, increment_key FROM sync_increments"
                        " WHERE table_name = ?1 AND row_key = ?2"),
          m_save(db, "INSERT INTO sync_rows (table_name, row_key, seq, received_at, device, "
                     "updated_at, body, column_meta) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                     " ON CONFLICT (table_name, row_key) DO UPDATE SET seq = excluded.seq,"
                     " received_at = excluded.received_at, device = excluded.device,"
                     " updated_at = excluded.updated_at, body = excluded.body,"
                     " column_meta = excluded.column_meta"),
          m_apply(db, "INSERT OR IGNORE INTO sync_increments (table_name, row_key, column_name,"
                      " increment_key, received_at) VALUES (?1, ?2, ?3, ?4, ?5)"),
          m_notice(db, "INSERT INTO sync_lost_versions (device, seq, received_at, table_name,"
                       " row_key, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
    {
    }

    std::optional<StoredVersion> load(const RowVersion& row)
    {
        m_load.reset();
        m_load.bind(1, row.table);
        m_load.bind(2, row.key);
        if (!m_load.step())
            return std::nullopt;
        return StoredVersion{m_load.text(0), m_load.integer(1),
                             m_load.text(2), m_load.optionalInteger(3),
                             m_load.text(4), m_load.integer(5)};
    }

    AppliedIncrements applied(const RowVersion& row)
    {
        AppliedIncrements out;
        if (row.increments.empty())
            return out;
        m_applied.reset();
        m_applied.bind(1, row.table);
        m_applied.bind(2, row.key);
        while (m_applied.step())
            out.emplace(m_applied.text(0), m_applied.text(1));
        return out;
    }

    void save(const RowVersion& row, int64_t seq, const MergedRow& merged)
    {
        if (merged.write) {
            bindRow(m_save, row, seq, merged.device, merged.updatedAt, merged.body);
            m_save.bindTextOrNull(8, merged.columnMeta);
            m_save.step();
        }
        for (const auto& [column, key] : merged.nowApplied) {
            m_apply.reset();
            m_apply.bind(1, row.table);
            m_apply.bind(2, row.key);
            m_apply.bind(3, column);
            m_apply.bind(4, key);
            m_apply.bind(5, row.receivedAtMs);
            m_apply.step();
        }
        for (const auto& replaced : merged.replaced) {
            if (replaced.device.empty())
                continue;  // no desktop to tell
            m_notice.reset();
            m_notice.bind(1, replaced.device);
            m_notice.bind(2, seq);
            m_notice.bind(3, row.receivedAtMs);
            m_notice.bind(4, replaced.table);
            m_notice.bind(5, replaced.key);
            m_notice.bind(6, replaced.body);
            m_notice.step();
        }
    }

private:
    Statement m_load;
    Statement m_applied;
    Statement m_save;
    Statement m_apply;
    Statement m_notice;
};

void runSql(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw StorageError("SQLite: " + why);
    }
}

void setEpoch(sqlite3* db, const std::string& epoch)
{
    Statement q(db, "INSERT INTO store_epoch (id, epoch) VALUES (1, ?1)"
                    " ON CONFLICT (id) DO UPDATE SET epoch = excluded.epoch");
    q.bind(1, epoch);
    q.step();
}

// A store made before epochs gets one on its first opening.
void ensureEpoch(sqlite3* db)
{
    runSql(db, "CREATE TABLE IF NOT EXISTS store_epoch (id INTEGER PRIMARY KEY CHECK (id = 1),"
               " epoch TEXT NOT NULL)");
    Statement known(db, "SELECT 1 FROM store_epoch WHERE id = 1");
    if (!known.step())
        setEpoch(db, newEpoch());
}

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw StorageError("cannot open " + path + ": " + why);
        }
        sqlite3_busy_timeout(m_db, 5000);
        try {
            exec("PRAGMA journal_mode = WAL");
            exec("CREATE TABLE IF NOT EXISTS sync_rows ("
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, seq INTEGER NOT NULL,"
                 " received_at INTEGER NOT NULL, device TEXT NOT NULL, updated_at INTEGER, body "
                 "TEXT NOT NULL,"
                 " PRIMARY KEY (table_name, row_key))");
            exec("CREATE UNIQUE INDEX IF NOT EXISTS sync_rows_seq ON sync_rows (seq)");
            exec("CREATE INDEX IF NOT EXISTS sync_rows_received ON sync_rows (received_at)");
            exec(
                "CREATE TABLE IF NOT EXISTS receive_counter (id INTEGER PRIMARY KEY CHECK (id = 1),"
                " last_seq INTEGER NOT NULL)");
            exec("INSERT OR IGNORE INTO receive_counter (id, last_seq) VALUES (1, 0)");
            exec("CREATE TABLE IF NOT EXISTS sync_tombstones ("
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, seq INTEGER NOT NULL,"
                 " received_at INTEGER NOT NULL, device TEXT NOT NULL, deleted_at INTEGER NOT NULL,"
                 " PRIMARY KEY (table_name, row_key))");
            exec("CREATE UNIQUE INDEX IF NOT EXISTS sync_tombstones_seq ON sync_tombstones (seq)");
            exec("CREATE TABLE IF NOT EXISTS sync_losers (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, body TEXT NOT NULL,"
                 " device TEXT NOT NULL, received_at INTEGER NOT NULL)");
            exec("CREATE TABLE IF NOT EXISTS devices (device_id TEXT PRIMARY KEY,"
                 " number INTEGER NOT NULL UNIQUE, registered_at INTEGER NOT NULL)");
            exec("CREATE TABLE IF NOT EXISTS number_series (series TEXT PRIMARY KEY,"
                 " last_leased INTEGER NOT NULL DEFAULT 0, seen_max INTEGER NOT NULL DEFAULT 0)");
            // Which write set each column (see StoredVersion); a file from
            // before column merges has no such column, and its rows read as
            // set whole by their own write.
            exec("BEGIN IMMEDIATE");
            bool hasColumnMeta = false;
            {
                Statement q(m_db, "SELECT 1 FROM pragma_table_info('sync_rows')"
                                  " WHERE name = 'column_meta'");
                hasColumnMeta = q.step();
            }
            if (!hasColumnMeta)
                exec("ALTER TABLE sync_rows ADD COLUMN column_meta TEXT");
            exec("COMMIT");
            exec("CREATE TABLE IF NOT EXISTS sync_increments (table_name TEXT NOT NULL,"
                 " row_key TEXT NOT NULL, column_name TEXT NOT NULL, increment_key TEXT NOT NULL,"
                 " received_at INTEGER NOT NULL,"
                 " PRIMARY KEY (table_name, row_key, column_name, increment_key))");
            exec("CREATE TABLE IF NOT EXISTS sync_lost_versions (id INTEGER PRIMARY KEY "
                 "AUTOINCREMENT, device TEXT NOT NULL, seq INTEGER NOT NULL,"
                 " received_at INTEGER NOT NULL, table_name TEXT NOT NULL, row_key TEXT NOT NULL,"
                 " body TEXT NOT NULL)");
            exec("CREATE INDEX IF NOT EXISTS sync_lost_versions_device ON sync_lost_versions"
                 " (device, seq)");
            exec("CREATE TABLE IF NOT EXISTS retired_device_numbers (number INTEGER PRIMARY KEY,"
                 " device_id TEXT NOT NULL, retired_at INTEGER NOT NULL)");
            ensureEpoch(m_db);
        } catch (...) {
            sqlite3_close(m_db);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(m_db); }

    std::vector<size_t> store(const PushBatch& batch) override
    {
        std::vector<size_t> lost;
        std::lock_guard lock(m_mutex);
        exec("BEGIN IMMEDIATE");
        try {
            Statement next(m_db, "UPDATE receive_counter SET last_seq = last_seq + 1 WHERE id = 1 "
                                 "RETURNING last_seq");
            auto nextSeq = [&] {
                next.reset();
                if (!next.step())
                    throw StorageError("SQLite: the receive counter is missing");
                const int64_t seq = next.integer(0);
                while (next.step()) {
                }
                return seq;
            };
            Statement tombstoned(m_db, "SELECT 1 FROM sync_tombstones WHERE table_name = ?1 AND "
                                       "row_key = ?2");
            auto isTombstoned = [&](const RowVersion& row) {
                tombstoned.reset();
                tombstoned.bind(1, row.table);
                tombstoned.bind(2, row.key);
                return tombstoned.step();
            };
            Statement loser(m_db, "INSERT INTO sync_losers (table_name, row_key, body, device, "
                                  "received_at) VALUES (?1, ?2, ?3, ?4, ?5)");
            auto keepLoser = [&](const auto& version) {
                loser.reset();
                loser.bind(1, version.table);
                loser.bind(2, version.key);
                loser.bind(3, version.body);
                loser.bind(4, version.device);
                loser.bind(5, version.receivedAtMs);
                loser.step();
            };
            if (batch.columnAware) {
                Merging merging(m_db);
                for (const auto& row : batch.rows) {
                    const int64_t seq = nextSeq();
                    bool pushedLost = isTombstoned(row);
                    if (!pushedLost) {
                        const MergedRow merged =
                            mergeRow(row, merging.load(row), merging.applied(row), seq);
                        merging.save(row, seq, merged);
                        for (const auto& replaced : merged.replaced)
                            keepLoser(replaced);
                        pushedLost = merged.pushedLost;
                    }
                    if (pushedLost) {
                        lost.push_back(size_t(&row - batch.rows.data()));
                        keepLoser(row);
                    }
                }
            } else {
                // A stored row is replaced whole by a version at least as new;
                // the column record goes, as the new version set every column.
                Statement upsert(
                    m_db, "INSERT INTO sync_rows (table_name, row_key, seq, received_at, "
                          "device, updated_at, body)"
                          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                          " ON CONFLICT (table_name, row_key) DO UPDATE SET seq = excluded.seq,"
                          " received_at = excluded.received_at, device = excluded.device,"
                          " updated_at = excluded.updated_at, body = excluded.body,"
                          " column_meta = NULL"
                          " WHERE excluded.updated_at IS NULL OR sync_rows.updated_at IS NULL"
                          " OR excluded.updated_at >= sync_rows.updated_at"
                          " RETURNING seq");
                for (const auto& row : batch.rows) {
                    const int64_t seq = nextSeq();
                    bool stored = false;
                    if (!isTombstoned(row)) {
                        bindRow(upsert, row, seq, row.device, row.updatedAt, row.body);
                        stored = upsert.step();
                        while (upsert.step()) {
                        }
                    }
                    if (!stored) {
                        lost.push_back(size_t(&row - batch.rows.data()));
                        keepLoser(row);
                    }
                }
            }

            Statement bury(m_db, "INSERT INTO sync_tombstones (table_name, row_key, seq, "
                                 "received_at, device, deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                 " ON CONFLICT (table_name, row_key) DO NOTHING RETURNING seq");
            Statement keepBuried(
                m_db, "INSERT INTO sync_losers (table_name, row_key, body, device, "
                      "received_at) SELECT table_name, row_key, body, device, "
                      "received_at FROM sync_rows WHERE table_name = ?1 AND row_key = ?2");
            Statement drop(m_db, "DELETE FROM sync_rows WHERE table_name = ?1 AND row_key = ?2");
            for (const auto& t : batch.tombstones) {
                const int64_t seq = nextSeq();
                bury.reset();
                bury.bind(1, t.table);
                bury.bind(2, t.key);
                bury.bind(3, seq);
                bury.bind(4, t.receivedAtMs);
                bury.bind(5, t.device);
                bury.bind(6, t.deletedAt);
                const bool fresh = bury.step();
                while (bury.step()) {
                }
                if (!fresh)
                    continue;  // already final; nothing is stored behind it
                keepBuried.reset();
                keepBuried.bind(1, t.table);
                keepBuried.bind(2, t.key);
                keepBuried.step();
                drop.reset();
                drop.bind(1, t.table);
                drop.bind(2, t.key);
                drop.step();
            }

            Statement seen(m_db, "INSERT INTO number_series (series, seen_max) VALUES (?1, ?2)"
                                 " ON CONFLICT (series) DO UPDATE SET"
                                 " seen_max = max(seen_max, excluded.seen_max)");
            for (const auto& n : batch.seen) {
                seen.reset();
                seen.bind(1, n.series);
                seen.bind(2, n.number);
                seen.step();
            }
            exec("COMMIT");
            return lost;
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    Snapshot receivedSince(int64_t sinceMs, const std::string& excludeDevice,
                           int64_t limit) override
    {
        return snapshot("received_at >= ?1 AND (?2 = '' OR device <> ?2)",
                        "received_at >= ?1 AND device = ?2", sinceMs, excludeDevice, limit);
    }

    Snapshot receivedAfter(int64_t afterSeq, const std::string& excludeDevice,
                           int64_t limit) override
    {
        return snapshot("seq > ?1 AND (?2 = '' OR device <> ?2)", "seq > ?1 AND device = ?2",
                        afterSeq, excludeDevice, limit);
    }

    Snapshot allAfter(int64_t afterSeq, int64_t limit) override
    {
        return snapshot("seq > ?1 AND ?2 = ?2", nullptr, afterSeq, std::string(), limit);
    }

    int64_t countAfter(int64_t afterSeq, const std::string& excludeDevice) override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db, "SELECT (SELECT count(*) FROM sync_rows WHERE seq > ?1 AND (?2 = '' OR "
                          "device <> ?2)) + (SELECT count(*) FROM sync_tombstones WHERE seq > ?1 "
                          "AND (?2 = '' OR device <> ?2))");
        q.bind(1, afterSeq);
        q.bind(2, excludeDevice);
        return q.step() ? q.integer(0) : 0;
    }

    std::string epoch() override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db, "SELECT epoch FROM store_epoch WHERE id = 1");
        return q.step() ? q.text(0) : std::string();
    }

    void renewEpoch() override
    {
        std::lock_guard lock(m_mutex);
        setEpoch(m_db, newEpoch());
    }

    void ping() override
    {
        std::lock_guard lock(m_mutex);
        exec("SELECT count(*) FROM receive_counter");
    }

    std::vector<LosingVersion> losers() override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db, "SELECT table_name, row_key, body, device, received_at FROM sync_losers "
                          "ORDER BY id");
        std::vector<LosingVersion> out;
        while (q.step())
            out.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4)});
        return out;
    }

    int64_t registerDevice(const std::string& deviceId, std::optional<int64_t> proposed,
                           bool newBlock) override
    {
        std::lock_guard lock(m_mutex);
        exec("BEGIN IMMEDIATE");
        try {
            std::optional<int64_t> held;
            {
                Statement known(m_db, "SELECT number FROM devices WHERE device_id = ?1");
                known.bind(1, deviceId);
                if (known.step())
                    held = known.integer(0);
            }
            int64_t number = held.value_or(0);
            if (!held || newBlock || *held > kMaxUsableDeviceNumber) {
                number = 0;
                if (proposed) {
                    Statement taken(m_db,
                                    "SELECT 1 FROM devices WHERE number = ?1 UNION ALL"
                                    " SELECT 1 FROM retired_device_numbers WHERE number = ?1");
                    taken.bind(1, *proposed);
                    if (!taken.step())
                        number = *proposed;
                }
                if (number == 0) {
                    Statement lowest(m_db, kLowestFreeNumber);
                    lowest.bind(1, kMaxUsableDeviceNumber);
                    if (!lowest.step())
                        throw StorageError("every device number is taken");
                    number = lowest.integer(0);
                }
                if (held) {
                    Statement retire(m_db, "INSERT INTO retired_device_numbers (number, device_id,"
                                           " retired_at) VALUES (?1, ?2, " KAVU_NOW_SECONDS ")");
                    retire.bind(1, *held);
                    retire.bind(2, deviceId);
                    retire.step();
                }
                Statement add(m_db, "INSERT INTO devices (device_id, number, registered_at)"
                                    " VALUES (?1, ?2, " KAVU_NOW_SECONDS ") ON CONFLICT (device_id)"
                                    " DO UPDATE SET number = excluded.number,"
                                    " registered_at = excluded.registered_at");
                add.bind(1, deviceId);
                add.bind(2, number);
                add.step();
            }
            exec("COMMIT");
            return number;
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    Lease lease(const std::string& series, int64_t count, int64_t floor) override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db, "INSERT INTO number_series (series, last_leased) VALUES (?1, ?2 + ?3)"
                          " ON CONFLICT (series) DO UPDATE SET"
                          " last_leased = max(last_leased, seen_max, ?2) + ?3"
                          " RETURNING last_leased");
        q.bind(1, series);
        q.bind(2, floor);
        q.bind(3, count);
        if (!q.step())
            throw StorageError("SQLite: no lease was recorded");
        const int64_t last = q.integer(0);
        while (q.step()) {
        }
        return {last - count + 1, last};
    }

private:
    // The lowest number from 1 that no device holds or held: 1 itself, or one
    // above a taken number whose successor is free, up to ?1.
    static constexpr const char* kLowestFreeNumber =
        "WITH taken (number) AS (SELECT number FROM devices"
        " UNION ALL SELECT number FROM retired_device_numbers)"
        " SELECT n FROM (SELECT 1 AS n WHERE NOT EXISTS (SELECT 1 FROM taken WHERE number = 1)"
        " UNION ALL SELECT t.number + 1 FROM taken t WHERE t.number < ?1 AND NOT EXISTS"
        " (SELECT 1 FROM taken u WHERE u.number = t.number + 1)) ORDER BY n LIMIT 1";

    // Rows, tombstones, the counter and the named device's replaced versions
    // (noticeWhere, when given) in one read transaction.
    Snapshot snapshot(std::string where, const char* noticeWhere, int64_t value,
                      const std::string& excludeDevice, int64_t limit = 0)
    {
        std::lock_guard lock(m_mutex);
        exec("BEGIN");
        try {
            Snapshot out;
            int64_t upper = 0;
            // Each row of a query bound to the value, the device and the page's top.
            auto each = [&](const std::string& sql, const auto& take) {
                Statement q(m_db, sql.c_str());
                q.bind(1, value);
                q.bind(2, excludeDevice);
                if (upper > 0)
                    q.bind(3, upper);
                while (q.step())
                    take(q);
            };
            if (limit > 0) {
                // The page ends at the limit-th sequence; one more beyond it
                // means more follows.
                std::vector<int64_t> edge;
                each("SELECT seq FROM (SELECT seq FROM sync_rows WHERE " + where +
                         " UNION ALL SELECT seq FROM sync_tombstones WHERE " + where +
                         ") ORDER BY seq LIMIT 2 OFFSET " + std::to_string(limit - 1),
                     [&](const Statement& q) { edge.push_back(q.integer(0)); });
                if (edge.size() == 2) {
                    upper = edge.front();
                    out.more = true;
                    where += " AND seq <= ?3";
                }
            }
            std::string noticeWithin;
            if (noticeWhere)
                noticeWithin = std::string(noticeWhere) + (upper > 0 ? " AND seq <= ?3" : "");
            each("SELECT table_name, row_key, body, device, received_at, seq FROM sync_rows"
                 " WHERE " +
                     where + " ORDER BY seq",
                 [&](const Statement& q) {
                     out.rows.push_back(
                         {q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5)});
                 });
            each("SELECT table_name, row_key, deleted_at, device, received_at, seq"
                 " FROM sync_tombstones WHERE " +
                     where + " ORDER BY seq",
                 [&](const Statement& q) {
                     out.tombstones.push_back({q.text(0), q.text(1), q.integer(2), q.text(3),
                                               q.integer(4), q.integer(5)});
                 });
            if (noticeWhere && !excludeDevice.empty())
                each("SELECT table_name, row_key, body, device, received_at"
                     " FROM sync_lost_versions WHERE " +
                         noticeWithin + " ORDER BY seq, id",
                     [&](const Statement& q) {
                         out.lostVersions.push_back(
                             {q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4)});
                     });
            if (out.more) {
                out.cursor = upper;
            } else {
                Statement q(m_db, "SELECT last_seq FROM receive_counter WHERE id = 1");
                if (q.step())
                    out.cursor = q.integer(0);
            }
            exec("COMMIT");
            return out;
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(m_db);
            sqlite3_free(err);
            throw StorageError("SQLite: " + why);
        }
    }

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

}  // namespace

void backupSqliteStore(const std::string& path, const std::string& target)
{
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    auto close = [&] {
        sqlite3_close(copy);
        sqlite3_close(source);
    };
    // Read-only: a backup never creates or changes the store it copies.
    if (sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string why = source ? sqlite3_errmsg(source) : "out of memory";
        close();
        throw StorageError("cannot open the store " + path + ": " + why);
    }
    if (sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const std::string why = copy ? sqlite3_errmsg(copy) : "out of memory";
        close();
        throw StorageError("cannot write " + target + ": " + why);
    }
    sqlite3_busy_timeout(source, 5000);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (!backup) {
        const std::string why = sqlite3_errmsg(copy);
        close();
        throw StorageError("cannot back up to " + target + ": " + why);
    }
    // All pages in one step: the copy is the store as one read transaction saw it.
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    const std::string why = sqlite3_errmsg(copy);
    if (rc != SQLITE_DONE) {
        close();
        throw StorageError("the backup to " + target + " failed: " + why);
    }
    // Put back, the copy is older than what desktops hold; its own epoch
    // tells them to send everything again.
    try {
        ensureEpoch(copy);
        setEpoch(copy, newEpoch());
    } catch (const StorageError& e) {
        close();
        throw StorageError("the backup to " + target + " failed: " + e.what());
    }
    close();
}

std::unique_ptr<Storage> openSqliteStorage(const std::string& path)
{
    return std::make_unique<SqliteStorage>(path);
}

}  // namespace kavu::server
