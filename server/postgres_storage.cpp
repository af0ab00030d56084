#include "storage.h"

#include <libpq-fe.h>

#include <mutex>

namespace kavu::server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresStorage final : public Storage {
public:
    explicit PostgresStorage(const std::string& url) : m_conn(PQconnectdb(url.c_str()))
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            const std::string why = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            PQfinish(m_conn);
            throw StorageError("cannot connect to PostgreSQL: " + trimmed(why));
        }
        try {
            // Several servers starting at once on a new database would race on
            // CREATE ... IF NOT EXISTS; a transaction-level lock orders them.
            exec("BEGIN");
            exec("SELECT pg_advisory_xact_lock(4711)");
            exec("CREATE SEQUENCE IF NOT EXISTS kavu_receive_seq");
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_rows ("
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, seq BIGINT NOT NULL,"
                 " received_at BIGINT NOT NULL, device TEXT NOT NULL, updated_at BIGINT, body TEXT "
                 "NOT NULL,"
                 " PRIMARY KEY (table_name, row_key))");
            exec("CREATE UNIQUE INDEX IF NOT EXISTS kavu_sync_rows_seq ON kavu_sync_rows (seq)");
            exec("CREATE INDEX IF NOT EXISTS kavu_sync_rows_received ON kavu_sync_rows "
                 "(received_at)");
            exec("COMMIT");
        } catch (...) {
            PQfinish(m_conn);
            throw;
        }
    }
    ~PostgresStorage() override { PQfinish(m_conn); }

    void store(const std::vector<RowVersion>& rows) override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        exec("BEGIN");
        try {
            for (const auto& row : rows) {
                const std::string received = std::to_string(row.receivedAtMs);
                const std::string updated =
                    row.updatedAt ? std::to_string(*row.updatedAt) : std::string();
                const char* values[] = {row.table.c_str(),
                                        row.key.c_str(),
                                        received.c_str(),
                                        row.device.c_str(),
                                        row.updatedAt ? updated.c_str() : nullptr,
                                        row.body.c_str()};
                // A version that loses against a later stored one still takes a
                // sequence number; the numbers only ever need to grow.
                run("INSERT INTO kavu_sync_rows (table_name, row_key, seq, received_at, device, "
                    "updated_at, body)"
                    " VALUES ($1, $2, nextval('kavu_receive_seq'), $3::bigint, $4, $5::bigint, $6)"
                    " ON CONFLICT (table_name, row_key) DO UPDATE SET seq = EXCLUDED.seq,"
                    " received_at = EXCLUDED.received_at, device = EXCLUDED.device,"
                    " updated_at = EXCLUDED.updated_at, body = EXCLUDED.body"
                    " WHERE EXCLUDED.updated_at IS NULL OR kavu_sync_rows.updated_at IS NULL"
                    " OR EXCLUDED.updated_at >= kavu_sync_rows.updated_at",
                    6, values, PGRES_COMMAND_OK);
            }
            exec("COMMIT");
        } catch (...) {
            ResultPtr(PQexec(m_conn, "ROLLBACK"), &PQclear);
            throw;
        }
    }

    std::vector<StoredRow> receivedSince(int64_t sinceMs, const std::string& excludeDevice) override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        const std::string since = std::to_string(sinceMs);
        const char* values[] = {since.c_str(), excludeDevice.c_str()};
        return read(
            run("SELECT table_name, row_key, body, device, received_at, seq FROM kavu_sync_rows"
                " WHERE received_at >= $1::bigint AND ($2 = '' OR device <> $2) ORDER BY seq",
                2, values, PGRES_TUPLES_OK));
    }

    std::vector<StoredRow> all() override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        return read(run("SELECT table_name, row_key, body, device, received_at, seq FROM "
                        "kavu_sync_rows ORDER BY seq",
                        0, nullptr, PGRES_TUPLES_OK));
    }

private:
    static std::string trimmed(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    void reconnectIfBroken()
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw StorageError("PostgreSQL connection lost: " + trimmed(PQerrorMessage(m_conn)));
    }

    ResultPtr run(const char* sql, int n, const char* const* values, ExecStatusType expected)
    {
        ResultPtr r(PQexecParams(m_conn, sql, n, nullptr, values, nullptr, nullptr, 0), &PQclear);
        if (!r || PQresultStatus(r.get()) != expected)
            throw StorageError("PostgreSQL: " + trimmed(PQerrorMessage(m_conn)));
        return r;
    }

    void exec(const char* sql)
    {
        ResultPtr r(PQexec(m_conn, sql), &PQclear);
        const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StorageError("PostgreSQL: " + trimmed(PQerrorMessage(m_conn)));
    }

    static std::vector<StoredRow> read(const ResultPtr& r)
    {
        std::vector<StoredRow> out;
        const int n = PQntuples(r.get());
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            auto text = [&](int c) {
                return std::string(PQgetvalue(r.get(), i, c), size_t(PQgetlength(r.get(), i, c)));
            };
            out.push_back(
                {text(0), text(1), text(2), text(3), std::stoll(text(4)), std::stoll(text(5))});
        }
        return out;
    }

    std::mutex m_mutex;
    PGconn* m_conn;
};

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& url)
{
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace kavu::server
