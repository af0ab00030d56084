/*
 * Implements Storage on PostgreSQL through libpq, with one connection per instance and a mutex
 * that lets only one public call use it at a time. The constructor connects, then creates or
 * extends the schema under an advisory lock. After that, every public method repairs a dropped
 * link first and runs its SQL through run (parameterised, status-checked) or exec (plain text).
 * One sequence, kavu_receive_seq, stamps every stored row, tombstone and replaced version. store
 * holds an exclusive advisory lock and snapshot a shared one, so a reader's cursor over that
 * sequence never passes a number that is still uncommitted. Device numbers, number-series leases
 * and the store epoch live in tables of their own.
 */
#include "column_merge.h"
#include "storage.h"

#include <libpq-fe.h>

#include <mutex>
#include <set>
#include <utility>

// Transaction-level advisory locks: pushes (exclusive) against reads (shared),
// and device registrations among themselves.
#define KAVU_PUSH_LOCK "4712"
// Both keys are string literals, so they join the SQL by adjacent-literal concatenation, as in
// "SELECT pg_advisory_xact_lock(" KAVU_PUSH_LOCK ")". They differ from 4711, which the constructor
// takes while it builds the schema.
#define KAVU_DEVICE_LOCK "4713"

namespace kavu::server {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The URL as the database name to expand, and the password beside it, so it
// never has to stand in the URL (or on the command line).
PGconn* connect(const std::string& url, const std::string& password)
{
    // With an empty password, the second key is nullptr, which ends libpq's key list early, so
    // only dbname is sent.
    const char* keys[] = {"dbname", password.empty() ? nullptr : "password", nullptr};
    const char* values[] = {url.c_str(), password.c_str(), nullptr};
    // The third argument, expand_dbname = 1, lets libpq read the dbname value as a connection
    // string or URI and take the host, user and other settings from it.
    PGconn* connection = PQconnectdbParams(keys, values, 1);
    // The schema is made with IF NOT EXISTS at every start, and PostgreSQL
    // notes each table it skips; those notices would fill the log with
    // nothing an administrator needs. Warnings and errors still come through.
    if (connection && PQstatus(connection) == CONNECTION_OK)
        PQclear(PQexec(connection, "SET client_min_messages = warning"));
    // This may be null, or a connection in a failed state. The constructor checks both.
    return connection;
}

class PostgresStorage final : public Storage {
public:
    PostgresStorage(const std::string& url, const std::string& password)
        : m_conn(connect(url, password))
    {
        // The error text is copied into why before PQfinish frees the connection that owns it.
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            const std::string why = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            PQfinish(m_conn);
            throw StorageError("cannot connect to PostgreSQL: " + trimmed(why));
        }
        try {
            // Several servers starting at once on a new database would race on
            // CREATE ... IF NOT EXISTS; a transaction-level lock orders them.
            exec("BEGIN");
            // The lock is released only at the COMMIT below, so a second server waits here until
            // the first has finished every CREATE.
            exec("SELECT pg_advisory_xact_lock(4711)");
            exec("CREATE SEQUENCE IF NOT EXISTS kavu_receive_seq");
            // This table holds one current version per (table_name, row_key). seq is unique across
            // rows, which is what lets readers page by it.
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_rows ("
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, seq BIGINT NOT NULL,"
                 " received_at BIGINT NOT NULL, device TEXT NOT NULL, updated_at BIGINT, body TEXT "
                 "NOT NULL,"
                 " PRIMARY KEY (table_name, row_key))");
            exec("CREATE UNIQUE INDEX IF NOT EXISTS kavu_sync_rows_seq ON kavu_sync_rows (seq)");
            exec("CREATE INDEX IF NOT EXISTS kavu_sync_rows_received ON kavu_sync_rows "
                 "(received_at)");
            // A tombstone is final. store never replaces one, and once one exists for a key, rows
            // pushed for that key are refused.
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_tombstones ("
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, seq BIGINT NOT NULL,"
                 " received_at BIGINT NOT NULL, device TEXT NOT NULL, deleted_at BIGINT NOT NULL,"
                 " PRIMARY KEY (table_name, row_key))");
            exec("CREATE UNIQUE INDEX IF NOT EXISTS kavu_sync_tombstones_seq ON "
                 "kavu_sync_tombstones (seq)");
            // Holds versions that lost to a stored one, were refused because of a tombstone, or
            // were deleted by one, in arrival order by id.
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_losers (id BIGSERIAL PRIMARY KEY,"
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, body TEXT NOT NULL,"
                 " device TEXT NOT NULL, received_at BIGINT NOT NULL)");
            // A device keeps one number at a time. UNIQUE on number stops two devices sharing one.
            exec("CREATE TABLE IF NOT EXISTS kavu_devices (device_id TEXT PRIMARY KEY,"
                 " number BIGINT NOT NULL UNIQUE, registered_at BIGINT NOT NULL)");
            // last_leased is the top of the last lease handed out. seen_max is the highest number
            // desktops reported using. lease starts above both.
            exec("CREATE TABLE IF NOT EXISTS kavu_number_series (series TEXT PRIMARY KEY,"
                 " last_leased BIGINT NOT NULL DEFAULT 0, seen_max BIGINT NOT NULL DEFAULT 0)");
            // Which write set each column (see StoredVersion); a database from
            // before column merges has no such column, and its rows read as
            // set whole by their own write.
            exec("ALTER TABLE kavu_sync_rows ADD COLUMN IF NOT EXISTS column_meta TEXT");
            // One row per increment already applied to a column. applied() reads these for
            // mergeRow, and save adds the ones mergeRow reports in nowApplied.
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_increments (table_name TEXT NOT NULL,"
                 " row_key TEXT NOT NULL, column_name TEXT NOT NULL, increment_key TEXT NOT NULL,"
                 " received_at BIGINT NOT NULL,"
                 " PRIMARY KEY (table_name, row_key, column_name, increment_key))");
            // A version that another write replaced, kept for the device that pushed it. snapshot
            // returns these to that device by seq.
            exec("CREATE TABLE IF NOT EXISTS kavu_sync_lost_versions (id BIGSERIAL PRIMARY KEY,"
                 " device TEXT NOT NULL, seq BIGINT NOT NULL, received_at BIGINT NOT NULL,"
                 " table_name TEXT NOT NULL, row_key TEXT NOT NULL, body TEXT NOT NULL)");
            exec("CREATE INDEX IF NOT EXISTS kavu_sync_lost_versions_device ON"
                 " kavu_sync_lost_versions (device, seq)");
            // Numbers a device gave up. registerDevice treats them as taken, so none is ever
            // handed out again.
            exec(
                "CREATE TABLE IF NOT EXISTS kavu_retired_device_numbers (number BIGINT PRIMARY KEY,"
                " device_id TEXT NOT NULL, retired_at BIGINT NOT NULL)");
            // A database made before epochs gets one on its first opening.
            exec("CREATE TABLE IF NOT EXISTS kavu_store_epoch (id INTEGER PRIMARY KEY"
                 " CHECK (id = 1), epoch TEXT NOT NULL)");
            const std::string fresh = newEpoch();
            const char* values[] = {fresh.c_str()};
            // ON CONFLICT DO NOTHING keeps an existing epoch. Only a database without one gets the
            // newly made value; renewEpoch is the only call that replaces it.
            run("INSERT INTO kavu_store_epoch (id, epoch) VALUES (1, $1) ON CONFLICT (id) DO "
                "NOTHING",
                1, values, PGRES_COMMAND_OK);
            exec("COMMIT");
        } catch (...) {
            // A constructor that throws never runs the destructor, so the connection is closed
            // here. The open transaction ends with it.
            PQfinish(m_conn);
            throw;
        }
    }
    ~PostgresStorage() override { PQfinish(m_conn); }

    // Writes the whole batch in one transaction and returns the positions in batch.rows of
    // versions that were not stored. Any failure rolls everything back and rethrows, so no part of
    // a batch is ever kept.
    std::vector<size_t> store(const PushBatch& batch) override
    {
        std::vector<size_t> lost;
        // The mutex is held through the whole transaction because every statement of this push
        // must run on m_conn with no other call in between.
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        exec("BEGIN");
        try {
            // Pushes go one at a time, also across servers sharing the
            // database, so sequence numbers become visible in the order they
            // were taken and a reader never sees a later number before an
            // earlier one (a puller's cursor would pass it by).
            exec("SELECT pg_advisory_xact_lock(" KAVU_PUSH_LOCK ")");
            // Tombstoned keys are read once per table before any row is written. Tombstones of
            // this same batch are written after the rows, so a row pushed together with its own
            // tombstone is first stored and then moved into kavu_sync_losers by the tombstone
            // loop.
            std::set<std::pair<std::string, std::string>> buried;
            std::set<std::string> tables;
            for (const auto& row : batch.rows)
                tables.insert(row.table);
            for (const auto& table : tables) {
                const char* values[] = {table.c_str()};
                const auto r = run("SELECT row_key FROM kavu_sync_tombstones WHERE table_name = $1",
                                   1, values, PGRES_TUPLES_OK);
                for (int i = 0; i < PQntuples(r.get()); ++i)
                    buried.emplace(table, PQgetvalue(r.get(), i, 0));
            }
            // Generic, so it takes both a pushed RowVersion and the replaced versions mergeRow
            // reports. It needs only table, key, body, device and receivedAtMs.
            auto keepLoser = [&](const auto& version) {
                const std::string received = std::to_string(version.receivedAtMs);
                const char* values[] = {version.table.c_str(), version.key.c_str(),
                                        version.body.c_str(), version.device.c_str(),
                                        received.c_str()};
                run("INSERT INTO kavu_sync_losers (table_name, row_key, body, device, "
                    "received_at) VALUES ($1, $2, $3, $4, $5::bigint)",
                    5, values, PGRES_COMMAND_OK);
            };
            for (const auto& row : batch.rows) {
                const bool tombstoned = buried.count({row.table, row.key}) > 0;
                bool stored = false;
                // In both paths every row takes one sequence number, whether stored, losing or
                // tombstoned.
                if (batch.columnAware) {
                    const auto seqResult =
                        run("SELECT nextval('kavu_receive_seq')", 0, nullptr, PGRES_TUPLES_OK);
                    if (!tombstoned) {
                        const int64_t seq = std::stoll(text(seqResult, 0, 0));
                        // mergeRow gets the incoming row, the stored version (or nullopt for a new
                        // key), the increments already applied to it, and the new seq. Its result
                        // decides what save writes and whether the pushed version lost.
                        const MergedRow merged = mergeRow(row, load(row), applied(row), seq);
                        save(row, seq, merged);
                        for (const auto& replaced : merged.replaced)
                            keepLoser(replaced);
                        // A tombstoned key leaves stored false, so its row is reported lost and
                        // kept as a loser.
                        stored = !merged.pushedLost;
                    }
                } else if (tombstoned) {
                    // The number is taken but nothing is written. The row falls through to the
                    // lost branch below.
                    exec("SELECT nextval('kavu_receive_seq')");
                } else {
                    // A missing updatedAt is sent as SQL NULL. Under the WHERE below, a NULL on
                    // either side lets the incoming version replace the stored one.
                    const std::string received = std::to_string(row.receivedAtMs);
                    const std::string updated =
                        row.updatedAt ? std::to_string(*row.updatedAt) : std::string();
                    const char* values[] = {row.table.c_str(),
                                            row.key.c_str(),
                                            received.c_str(),
                                            row.device.c_str(),
                                            row.updatedAt ? updated.c_str() : nullptr,
                                            row.body.c_str()};
                    // A version that loses against a later stored one still
                    // takes a sequence number; the numbers only ever need to
                    // grow. A version stored whole set every column: the
                    // column record goes.
                    const auto r = run(
                        "INSERT INTO kavu_sync_rows (table_name, row_key, seq, received_at, "
                        "device, updated_at, body)"
                        " VALUES ($1, $2, nextval('kavu_receive_seq'), $3::bigint, $4, $5::bigint, "
                        "$6)"
                        " ON CONFLICT (table_name, row_key) DO UPDATE SET seq = EXCLUDED.seq,"
                        " received_at = EXCLUDED.received_at, device = EXCLUDED.device,"
                        " updated_at = EXCLUDED.updated_at, body = EXCLUDED.body,"
                        " column_meta = NULL"
                        " WHERE EXCLUDED.updated_at IS NULL OR kavu_sync_rows.updated_at IS NULL"
                        " OR EXCLUDED.updated_at >= kavu_sync_rows.updated_at"
                        " RETURNING seq",
                        6, values, PGRES_TUPLES_OK);
                    // RETURNING yields a row only when the insert or update happened. For example,
                    // with 200 stored, an incoming updated_at of 150 fails the WHERE and returns
                    // none, while 200 ties and wins.
                    stored = PQntuples(r.get()) > 0;
                }
                if (!stored) {
                    // row is a reference into batch.rows, so the pointer difference is its index;
                    // the third row gives 2.
                    lost.push_back(size_t(&row - batch.rows.data()));
                    keepLoser(row);
                }
            }

            // Only the first tombstone per key is kept. A later one for the same key returns no
            // row and changes nothing.
            for (const auto& t : batch.tombstones) {
                const std::string received = std::to_string(t.receivedAtMs);
                const std::string deleted = std::to_string(t.deletedAt);
                const char* values[] = {t.table.c_str(), t.key.c_str(), received.c_str(),
                                        t.device.c_str(), deleted.c_str()};
                const auto r = run("INSERT INTO kavu_sync_tombstones (table_name, row_key, seq, "
                                   "received_at, device, deleted_at)"
                                   " VALUES ($1, $2, nextval('kavu_receive_seq'), $3::bigint, $4, "
                                   "$5::bigint) ON CONFLICT (table_name, row_key) DO NOTHING"
                                   " RETURNING seq",
                                   5, values, PGRES_TUPLES_OK);
                if (PQntuples(r.get()) == 0)
                    continue;  // already final; nothing is stored behind it
                // The live row is deleted and copied into kavu_sync_losers in one statement. Only
                // the first two of the five values, table and key, are bound.
                run("WITH gone AS (DELETE FROM kavu_sync_rows WHERE table_name = $1 AND row_key = "
                    "$2 RETURNING table_name, row_key, body, device, received_at)"
                    " INSERT INTO kavu_sync_losers (table_name, row_key, body, device, received_at)"
                    " SELECT table_name, row_key, body, device, received_at FROM gone",
                    2, values, PGRES_COMMAND_OK);
            }

            // seen_max only ever grows, through GREATEST. A series first met here starts with
            // last_leased 0.
            for (const auto& n : batch.seen) {
                const std::string number = std::to_string(n.number);
                const char* values[] = {n.series.c_str(), number.c_str()};
                run("INSERT INTO kavu_number_series (series, seen_max) VALUES ($1, $2::bigint)"
                    " ON CONFLICT (series) DO UPDATE SET"
                    " seen_max = GREATEST(kavu_number_series.seen_max, EXCLUDED.seen_max)",
                    2, values, PGRES_COMMAND_OK);
            }
            exec("COMMIT");
            return lost;
        } catch (...) {
            // The ROLLBACK result is freed at once and its status is ignored, so the original
            // exception is the one that propagates.
            ResultPtr(PQexec(m_conn, "ROLLBACK"), &PQclear);
            throw;
        }
    }

    // An empty excludeDevice matches every device and returns no lost versions. The time bound is
    // inclusive: received_at equal to sinceMs is returned.
    Snapshot receivedSince(int64_t sinceMs, const std::string& excludeDevice,
                           int64_t limit) override
    {
        return snapshot("received_at >= $1::bigint AND ($2 = '' OR device <> $2)",
                        "received_at >= $1::bigint AND device = $2", std::to_string(sinceMs),
                        excludeDevice, limit);
    }

    // The cursor is exclusive: a caller that passes the cursor it was given gets only later
    // numbers.
    Snapshot receivedAfter(int64_t afterSeq, const std::string& excludeDevice,
                           int64_t limit) override
    {
        return snapshot("seq > $1::bigint AND ($2 = '' OR device <> $2)",
                        "seq > $1::bigint AND device = $2", std::to_string(afterSeq),
                        excludeDevice, limit);
    }

    // "$2 = $2" makes the statement use both parameters that snapshot binds; PostgreSQL refuses a
    // statement given more parameters than it uses. With noticeWhere null, no lost versions are
    // read.
    Snapshot allAfter(int64_t afterSeq, int64_t limit) override
    {
        return snapshot("seq > $1::bigint AND $2 = $2", nullptr, std::to_string(afterSeq),
                        std::string(), limit);
    }

    // Counts rows plus tombstones past afterSeq from devices other than excludeDevice, without the
    // push lock. The sum of two scalar subqueries always yields one row.
    int64_t countAfter(int64_t afterSeq, const std::string& excludeDevice) override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        const std::string after = std::to_string(afterSeq);
        const char* values[] = {after.c_str(), excludeDevice.c_str()};
        const auto r = run("SELECT (SELECT count(*) FROM kavu_sync_rows WHERE seq > $1::bigint AND "
                           "($2 = '' OR device <> $2)) + (SELECT count(*) FROM "
                           "kavu_sync_tombstones WHERE seq > $1::bigint AND ($2 = '' OR device <> "
                           "$2))",
                           2, values, PGRES_TUPLES_OK);
        return PQntuples(r.get()) ? std::stoll(text(r, 0, 0)) : 0;
    }

    std::string epoch() override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        const auto r =
            run("SELECT epoch FROM kavu_store_epoch WHERE id = 1", 0, nullptr, PGRES_TUPLES_OK);
        // Returns an empty string when the database has no epoch row.
        return PQntuples(r.get()) ? text(r, 0, 0) : std::string();
    }

    // Replaces the epoch unconditionally, inserting the row if it is missing.
    void renewEpoch() override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        const std::string fresh = newEpoch();
        const char* values[] = {fresh.c_str()};
        run("INSERT INTO kavu_store_epoch (id, epoch) VALUES (1, $1) ON CONFLICT (id) DO UPDATE "
            "SET epoch = EXCLUDED.epoch",
            1, values, PGRES_COMMAND_OK);
    }

    std::vector<LosingVersion> losers() override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        // ORDER BY id gives the order in which losing versions were recorded.
        const auto r = run("SELECT table_name, row_key, body, device, received_at FROM "
                           "kavu_sync_losers ORDER BY id",
                           0, nullptr, PGRES_TUPLES_OK);
        std::vector<LosingVersion> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back({text(r, i, 0), text(r, i, 1), text(r, i, 2), text(r, i, 3),
                           std::stoll(text(r, i, 4))});
        return out;
    }

    // Returns the device's number. An existing number is kept unless newBlock asks for another or
    // the number exceeds kMaxUsableDeviceNumber. A proposed number is taken only if no device
    // holds it and none retired it. Otherwise the lowest free number is chosen. The device lock
    // serialises registrations, including registrations from other servers.
    int64_t registerDevice(const std::string& deviceId, std::optional<int64_t> proposed,
                           bool newBlock) override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        exec("BEGIN");
        try {
            exec("SELECT pg_advisory_xact_lock(" KAVU_DEVICE_LOCK ")");
            std::optional<int64_t> held;
            const char* id[] = {deviceId.c_str()};
            const auto known =
                run("SELECT number FROM kavu_devices WHERE device_id = $1", 1, id, PGRES_TUPLES_OK);
            if (PQntuples(known.get()) > 0)
                held = std::stoll(text(known, 0, 0));
            int64_t number = held.value_or(0);
            // A device proposing the number it already holds finds it taken by itself in
            // kavu_devices and moves to the lowest free one.
            if (!held || newBlock || *held > kMaxUsableDeviceNumber) {
                number = 0;
                if (proposed) {
                    const std::string p = std::to_string(*proposed);
                    const char* values[] = {p.c_str()};
                    const auto taken =
                        run("SELECT 1 FROM kavu_devices WHERE number = $1::bigint UNION ALL"
                            " SELECT 1 FROM kavu_retired_device_numbers WHERE number = $1::bigint",
                            1, values, PGRES_TUPLES_OK);
                    if (PQntuples(taken.get()) == 0)
                        number = *proposed;
                }
                if (number == 0) {
                    // The lowest number from 1 that no device holds or held.
                    const std::string max = std::to_string(kMaxUsableDeviceNumber);
                    const char* values[] = {max.c_str()};
                    // Candidates are 1 and each taken number plus one, capped at the maximum. For
                    // example, with 1, 2 and 4 taken, the candidates are 3 and 5, so 3 is chosen.
                    const auto lowest =
                        run("WITH taken (number) AS (SELECT number FROM kavu_devices UNION ALL"
                            " SELECT number FROM kavu_retired_device_numbers)"
                            " SELECT n FROM (SELECT 1::bigint AS n WHERE NOT EXISTS (SELECT 1 FROM"
                            " taken WHERE number = 1) UNION ALL SELECT t.number + 1 FROM taken t"
                            " WHERE t.number < $1::bigint AND NOT EXISTS (SELECT 1 FROM taken u"
                            " WHERE u.number = t.number + 1)) AS free ORDER BY n LIMIT 1",
                            1, values, PGRES_TUPLES_OK);
                    // This happens only when every number from 1 to kMaxUsableDeviceNumber is held
                    // or retired.
                    if (PQntuples(lowest.get()) == 0)
                        throw StorageError("every device number is taken");
                    number = std::stoll(text(lowest, 0, 0));
                }
                const std::string n = std::to_string(number);
                // The old number is retired before the upsert moves the device off it, so it is
                // never handed out again.
                if (held) {
                    const std::string old = std::to_string(*held);
                    const char* values[] = {old.c_str(), deviceId.c_str()};
                    run("INSERT INTO kavu_retired_device_numbers (number, device_id, retired_at)"
                        " VALUES ($1::bigint, $2, EXTRACT(EPOCH FROM now())::bigint)",
                        2, values, PGRES_COMMAND_OK);
                }
                const char* values[] = {deviceId.c_str(), n.c_str()};
                run("INSERT INTO kavu_devices (device_id, number, registered_at) VALUES ($1, "
                    "$2::bigint, EXTRACT(EPOCH FROM now())::bigint) ON CONFLICT (device_id) DO"
                    " UPDATE SET number = EXCLUDED.number, registered_at = EXCLUDED.registered_at",
                    2, values, PGRES_COMMAND_OK);
            }
            exec("COMMIT");
            return number;
        } catch (...) {
            ResultPtr(PQexec(m_conn, "ROLLBACK"), &PQclear);
            throw;
        }
    }

    // Reserves count numbers above the floor, above the last lease and above what desktops
    // reported seeing, and returns the first and last of them. For example, with last_leased 100,
    // seen_max 150, floor 0 and count 10, the row becomes 160 and the lease is 151..160. A new
    // series with floor 0 gets 1..10.
    Lease lease(const std::string& series, int64_t count, int64_t floor) override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        const std::string f = std::to_string(floor);
        const std::string c = std::to_string(count);
        const char* values[] = {series.c_str(), f.c_str(), c.c_str()};
        // One statement: the row lock orders concurrent leases of a series.
        const auto r = run("INSERT INTO kavu_number_series (series, last_leased) VALUES ($1, "
                           "$2::bigint + $3::bigint) ON CONFLICT (series) DO UPDATE SET"
                           " last_leased = GREATEST(kavu_number_series.last_leased,"
                           " kavu_number_series.seen_max, $2::bigint) + $3::bigint"
                           " RETURNING last_leased",
                           3, values, PGRES_TUPLES_OK);
        // An upsert with RETURNING gives exactly one row, so any other count is treated as a
        // failure.
        if (PQntuples(r.get()) != 1)
            throw StorageError("PostgreSQL: no lease was recorded");
        const int64_t last = std::stoll(text(r, 0, 0));
        return {last - count + 1, last};
    }

private:
    // libpq error messages end with a newline, which would otherwise break the one-line log.
    static std::string trimmed(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    }

    void ping() override
    {
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        // Raises StorageError if the connection cannot be restored or the query fails.
        run("SELECT 1", 0, nullptr, PGRES_TUPLES_OK);
    }

    // PQreset reconnects with the parameters of the first connection. Every caller begins its own
    // transaction after this call, so none is left half-open by a reset.
    void reconnectIfBroken()
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw StorageError("PostgreSQL connection lost: " + trimmed(PQerrorMessage(m_conn)));
    }

    ResultPtr run(const char* sql, int n, const char* const* values, ExecStatusType expected)
    {
        // Values go as text, and the server infers their types. A nullptr value is sent as SQL
        // NULL.
        ResultPtr r(PQexecParams(m_conn, sql, n, nullptr, values, nullptr, nullptr, 0), &PQclear);
        if (!r || PQresultStatus(r.get()) != expected)
            throw StorageError("PostgreSQL: " + trimmed(PQerrorMessage(m_conn)));
        return r;
    }

    void exec(const char* sql)
    {
        // exec accepts both statuses because a SELECT such as pg_advisory_xact_lock returns rows
        // while BEGIN and CREATE do not.
        ResultPtr r(PQexec(m_conn, sql), &PQclear);
        const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StorageError("PostgreSQL: " + trimmed(PQerrorMessage(m_conn)));
    }

    static std::string text(const ResultPtr& r, int row, int col)
    {
        // Copies exactly the reported length. A SQL NULL comes back from libpq as an empty value,
        // so it reads as "".
        return std::string(PQgetvalue(r.get(), row, col), size_t(PQgetlength(r.get(), row, col)));
    }

    // A stored row for mergeRow, inside the push's transaction.
    std::optional<StoredVersion> load(const RowVersion& row)
    {
        // The column order must match StoredVersion's fields. A NULL column_meta arrives as empty
        // text.
        const char* values[] = {row.table.c_str(), row.key.c_str()};
        const auto r = run("SELECT body, seq, device, updated_at, column_meta, received_at FROM"
                           " kavu_sync_rows WHERE table_name = $1 AND row_key = $2",
                           2, values, PGRES_TUPLES_OK);
        if (PQntuples(r.get()) == 0)
            return std::nullopt;
        return StoredVersion{text(r, 0, 0),
                             std::stoll(text(r, 0, 1)),
                             text(r, 0, 2),
                             PQgetisnull(r.get(), 0, 3)
                                 ? std::nullopt
                                 : std::optional<int64_t>(std::stoll(text(r, 0, 3))),
                             text(r, 0, 4),
                             std::stoll(text(r, 0, 5))};
    }

    AppliedIncrements applied(const RowVersion& row)
    {
        AppliedIncrements out;
        // Rows without increments skip the query; mergeRow then gets an empty set.
        if (row.increments.empty())
            return out;
        const char* values[] = {row.table.c_str(), row.key.c_str()};
        const auto r = run("SELECT column_name, increment_key FROM kavu_sync_increments"
                           " WHERE table_name = $1 AND row_key = $2",
                           2, values, PGRES_TUPLES_OK);
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.emplace(text(r, i, 0), text(r, i, 1));
        return out;
    }

    // What mergeRow decided, inside the push's transaction.
    void save(const RowVersion& row, int64_t seq, const MergedRow& merged)
    {
        // Every write, increment record and lost version of this merge shares the push's seq.
        const std::string s = std::to_string(seq);
        const std::string received = std::to_string(row.receivedAtMs);
        // When mergeRow keeps the stored version, nothing in kavu_sync_rows changes. Increments
        // and replaced versions are still recorded below.
        if (merged.write) {
            const std::string updated =
                merged.updatedAt ? std::to_string(*merged.updatedAt) : std::string();
            // An empty columnMeta is stored as NULL, which reads as the row set whole by its own
            // write.
            const char* values[] = {row.table.c_str(),
                                    row.key.c_str(),
                                    s.c_str(),
                                    received.c_str(),
                                    merged.device.c_str(),
                                    merged.updatedAt ? updated.c_str() : nullptr,
                                    merged.body.c_str(),
                                    merged.columnMeta.empty() ? nullptr
                                                              : merged.columnMeta.c_str()};
            run("INSERT INTO kavu_sync_rows (table_name, row_key, seq, received_at, device,"
                " updated_at, body, column_meta) VALUES ($1, $2, $3::bigint, $4::bigint, $5,"
                " $6::bigint, $7, $8) ON CONFLICT (table_name, row_key) DO UPDATE SET"
                " seq = EXCLUDED.seq, received_at = EXCLUDED.received_at,"
                " device = EXCLUDED.device, updated_at = EXCLUDED.updated_at,"
                " body = EXCLUDED.body, column_meta = EXCLUDED.column_meta",
                8, values, PGRES_COMMAND_OK);
        }
        for (const auto& [column, key] : merged.nowApplied) {
            const char* values[] = {row.table.c_str(), row.key.c_str(), column.c_str(), key.c_str(),
                                    received.c_str()};
            // DO NOTHING makes recording an increment key twice harmless.
            run("INSERT INTO kavu_sync_increments (table_name, row_key, column_name,"
                " increment_key, received_at) VALUES ($1, $2, $3, $4, $5::bigint)"
                " ON CONFLICT DO NOTHING",
                5, values, PGRES_COMMAND_OK);
        }
        for (const auto& replaced : merged.replaced) {
            if (replaced.device.empty())
                continue;  // no desktop to tell
            // The lost version carries this push's seq, so its device receives it on its next read
            // past that number.
            const char* values[] = {replaced.device.c_str(), s.c_str(),
                                    received.c_str(),        replaced.table.c_str(),
                                    replaced.key.c_str(),    replaced.body.c_str()};
            run("INSERT INTO kavu_sync_lost_versions (device, seq, received_at, table_name,"
                " row_key, body) VALUES ($1, $2::bigint, $3::bigint, $4, $5, $6)",
                6, values, PGRES_COMMAND_OK);
        }
    }

    // Rows, tombstones, the counter and the named device's replaced versions
    // (noticeWhere, when given) in one transaction that waits for a push
    // under way to end and keeps the next one out until it is done.
    Snapshot snapshot(std::string where, const char* noticeWhere, const std::string& value,
                      const std::string& excludeDevice, int64_t limit = 0)
    {
        // Holding m_mutex together with the shared advisory lock means no push on any server can
        // commit between the statements below.
        std::lock_guard lock(m_mutex);
        reconnectIfBroken();
        // Read committed: each statement sees every push committed before it, and
        // with the lock held none can commit between them.
        exec("BEGIN");
        try {
            exec("SELECT pg_advisory_xact_lock_shared(" KAVU_PUSH_LOCK ")");
            std::string upper;
            const char* values[] = {value.c_str(), excludeDevice.c_str(), nullptr};
            int params = 2;
            Snapshot out;
            // Paging example: with limit 2 and items at seqs 5, 7 and 9, OFFSET 1 LIMIT 2 yields 7
            // and 9. upper becomes 7, the page holds 5 and 7, and the cursor is 7. With exactly
            // two items only one row returns, so the page is unbounded and reads everything.
            if (limit > 0) {
                // The page ends at the limit-th sequence; one more beyond it
                // means more follows.
                const auto r = run(("SELECT seq FROM (SELECT seq FROM kavu_sync_rows WHERE " +
                                    where +
                                    " UNION ALL SELECT seq FROM kavu_sync_tombstones WHERE " +
                                    where + ") AS s ORDER BY seq LIMIT 2 OFFSET " +
                                    std::to_string(limit - 1))
                                       .c_str(),
                                   2, values, PGRES_TUPLES_OK);
                if (PQntuples(r.get()) == 2) {
                    upper = text(r, 0, 0);
                    values[2] = upper.c_str();
                    params = 3;
                    out.more = true;
                    where += " AND seq <= $3::bigint";
                }
            }
            // Replaced versions are bounded by the same upper seq, so they arrive on the same page
            // as the writes that replaced them.
            std::string noticeWithin;
            if (noticeWhere)
                noticeWithin = std::string(noticeWhere) + (out.more ? " AND seq <= $3::bigint" : "");
            {
                const auto r = run(("SELECT table_name, row_key, body, device, received_at, seq "
                                    "FROM kavu_sync_rows WHERE " +
                                    where + " ORDER BY seq")
                                       .c_str(),
                                   params, values, PGRES_TUPLES_OK);
                const int n = PQntuples(r.get());
                out.rows.reserve(size_t(n));
                for (int i = 0; i < n; ++i)
                    out.rows.push_back({text(r, i, 0), text(r, i, 1), text(r, i, 2), text(r, i, 3),
                                        std::stoll(text(r, i, 4)), std::stoll(text(r, i, 5))});
            }
            {
                const auto r = run(("SELECT table_name, row_key, deleted_at, device, received_at, "
                                    "seq FROM kavu_sync_tombstones WHERE " +
                                    where + " ORDER BY seq")
                                       .c_str(),
                                   params, values, PGRES_TUPLES_OK);
                for (int i = 0; i < PQntuples(r.get()); ++i)
                    out.tombstones.push_back(
                        {text(r, i, 0), text(r, i, 1), std::stoll(text(r, i, 2)), text(r, i, 3),
                         std::stoll(text(r, i, 4)), std::stoll(text(r, i, 5))});
            }
            // Only a named device has lost versions to receive.
            if (noticeWhere && !excludeDevice.empty()) {
                const auto r = run((std::string("SELECT table_name, row_key, body, device, "
                                                "received_at FROM kavu_sync_lost_versions WHERE ") +
                                    noticeWithin + " ORDER BY seq, id")
                                       .c_str(),
                                   params, values, PGRES_TUPLES_OK);
                for (int i = 0; i < PQntuples(r.get()); ++i)
                    out.lostVersions.push_back({text(r, i, 0), text(r, i, 1), text(r, i, 2),
                                                text(r, i, 3), std::stoll(text(r, i, 4))});
            }
            // When there are no more pages, the cursor is the sequence's last value, or 0 if no
            // number was ever taken. It can be above every returned seq, because losing versions
            // also take numbers.
            if (out.more) {
                out.cursor = std::stoll(upper);
            } else {
                // No push runs now, so every number handed out is committed or rolled back.
                const auto r = run("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM "
                                   "kavu_receive_seq",
                                   0, nullptr, PGRES_TUPLES_OK);
                out.cursor = PQntuples(r.get()) ? std::stoll(text(r, 0, 0)) : 0;
            }
            exec("COMMIT");
            return out;
        } catch (...) {
            // Errors roll back the read transaction, which releases the shared lock.
            ResultPtr(PQexec(m_conn, "ROLLBACK"), &PQclear);
            throw;
        }
    }

    // Serialises every use of m_conn; libpq does not allow two threads to use one PGconn at the
    // same time.
    std::mutex m_mutex;
    PGconn* m_conn;
};

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& url, const std::string& password)
{
    // Connection and schema errors surface here as StorageError from the constructor.
    return std::make_unique<PostgresStorage>(url, password);
}

}  // namespace kavu::server
