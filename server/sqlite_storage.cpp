#include "storage.h"

#include <sqlite3.h>

#include <mutex>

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
        } catch (...) {
            sqlite3_close(m_db);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(m_db); }

    void store(const std::vector<RowVersion>& rows) override
    {
        std::lock_guard lock(m_mutex);
        exec("BEGIN IMMEDIATE");
        try {
            Statement next(m_db, "UPDATE receive_counter SET last_seq = last_seq + 1 WHERE id = 1 "
                                 "RETURNING last_seq");
            Statement upsert(m_db,
                             "INSERT INTO sync_rows (table_name, row_key, seq, received_at, "
                             "device, updated_at, body)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                             " ON CONFLICT (table_name, row_key) DO UPDATE SET seq = excluded.seq,"
                             " received_at = excluded.received_at, device = excluded.device,"
                             " updated_at = excluded.updated_at, body = excluded.body"
                             " WHERE excluded.updated_at IS NULL OR sync_rows.updated_at IS NULL"
                             " OR excluded.updated_at >= sync_rows.updated_at");
            for (const auto& row : rows) {
                next.reset();
                if (!next.step())
                    throw StorageError("SQLite: the receive counter is missing");
                const int64_t seq = next.integer(0);
                while (next.step()) {
                }
                upsert.reset();
                upsert.bind(1, row.table);
                upsert.bind(2, row.key);
                upsert.bind(3, seq);
                upsert.bind(4, row.receivedAtMs);
                upsert.bind(5, row.device);
                upsert.bind(6, row.updatedAt);
                upsert.bind(7, row.body);
                upsert.step();
            }
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::vector<StoredRow> receivedSince(int64_t sinceMs, const std::string& excludeDevice) override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db,
                    "SELECT table_name, row_key, body, device, received_at, seq FROM sync_rows"
                    " WHERE received_at >= ?1 AND (?2 = '' OR device <> ?2) ORDER BY seq");
        q.bind(1, sinceMs);
        q.bind(2, excludeDevice);
        return read(q);
    }

    std::vector<StoredRow> all() override
    {
        std::lock_guard lock(m_mutex);
        Statement q(m_db, "SELECT table_name, row_key, body, device, received_at, seq FROM "
                          "sync_rows ORDER BY seq");
        return read(q);
    }

private:
    static std::vector<StoredRow> read(Statement& q)
    {
        std::vector<StoredRow> out;
        while (q.step())
            out.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.integer(4), q.integer(5)});
        return out;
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

std::unique_ptr<Storage> openSqliteStorage(const std::string& path)
{
    return std::make_unique<SqliteStorage>(path);
}

}  // namespace kavu::server
