// The backup server under load: `desktops` simulated desktops, each on its
// own thread and connection, push, pull and lease against the real server
// process on loopback for a bounded time. Midway one desktop is cut off in
// the middle of a push and the server is killed and started again; at the end
// every row the server acknowledged must be in its store.
#include "bench_modes.h"
#include "bench_server_process.h"

#include "pg_cluster.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace kavu::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The key goes in the X-API-Key header of every request and is handed to the server process as
// well, so both sides share it.
constexpr const char* kKey = "load-bench-key";
// Audit rows per push; each push takes this many consecutive ids from the desktop's range, so a
// desktop numbered 3 first pushes ids 3000000001 to 3000000020.
constexpr int kRowsPerPush = 20;

// Builds one audit row as JSON text by concatenation; only the id and the device name vary. The
// device name goes in as is, so it must need no JSON escaping, which holds for the "load-desk-N"
// names built here.
std::string auditRow(int64_t id, const std::string& device)
{
    return "{\"id\":" + std::to_string(id) +
           ",\"user_id\":\"Officer\",\"action\":\"PAYMENT\",\"module\":\"CONTRIBUTIONS\","
           "\"description\":\"Recorded payment by " +
           device +
           "\",\"created_at\":1767225600,\"updated_at\":1767225600,\"synced_at\":null}";
}

// Builds one member row whose phone and updated_at move with `version`: version 5 gives phone
// "07720100005" and updated_at five above the base, so each edit of the same id carries a larger
// updated_at.
std::string memberRow(int64_t id, int version)
{
    return "{\"id\":" + std::to_string(id) + ",\"member_id\":\"KAVU-2026-" + std::to_string(id) +
           "\",\"full_name\":\"Load Member " + std::to_string(id) +
           "\",\"phone\":\"07720" + std::to_string(100000 + version) +
           "\",\"national_id\":null,\"district\":\"Kasese\",\"village\":\"Kagote\","
           "\"tier\":\"PLUS_1\",\"status\":\"ACTIVE\",\"beneficiary_name\":\"Grace\","
           "\"beneficiary_phone\":null,\"beneficiary_relation\":null,\"enrolled_at\":1767225600,"
           "\"cover_start_date\":1767225600,\"cover_end_date\":1798761600,\"total_paid\":0.0,"
           "\"annual_contribution\":211500.0,\"cover_activated\":0,\"registered_by\":\"Load\","
           "\"group_id\":null,\"created_at\":1767225600,\"updated_at\":" +
           std::to_string(1767225600 + version) + ",\"synced_at\":null}";
}

// State that all desktop threads and the controlling thread share. The flags and counters are
// atomics read without a lock; the vectors and the two plain counts change only under `mutex`.
struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> serverDown{false};
    std::atomic<int> restarts{0};
    // Set once before the threads start; the restarted server is asked to come back on the same
    // port, so desktops keep using this value.
    std::atomic<uint16_t> port{0};
    std::mutex mutex;
    std::vector<double> latencies;  // ms, requests answered
    int errors = 0;                 // failures while the server was up
    int duringRestart = 0;          // failures while it was down (retried)
    // Ids the server listed as synced in push answers; each must later be found in the store.
    std::vector<int64_t> acknowledged;
    std::vector<int64_t> cutOff;  // rows of the push cut off midway
};

// One simulated desktop: its device number, its ids, its pull cursor.
class Desktop {
public:
    // Only the device name comes from the index; the device number and ids come from the server at
    // the start of run.
    Desktop(int index, Shared& shared)
        : m_shared(shared), m_device("load-desk-" + std::to_string(index)), m_index(index)
    {
    }

    // Loops until stop is set: register once, cut off one push if asked, then push, pull and lease
    // every tenth round. Only desktop 0 is run with cutOffMidway set.
    void run(bool cutOffMidway, SteadyClock::time_point cutAt)
    {
        while (!m_shared.stop) {
            // A number of 0 means not registered yet; registration is retried until an answer
            // comes or the run stops.
            if (m_number == 0) {
                const auto answer = request("POST", "/api/sync/device",
                                            "{\"device_id\":\"" + m_device + "\"}");
                // request returns empty only once stop is set, so this continue leads straight out
                // of the loop.
                if (!answer)
                    continue;
                m_number = int64_t(QJsonDocument::fromJson(QByteArray::fromStdString(*answer))
                                       .object()
                                       .value("device_number")
                                       .toInteger());
                // Each desktop owns a billion ids, starting at its number times a billion plus
                // one: number 7 starts at 7000000001. The base itself, 7000000000, is used as the
                // member row's id.
                m_nextId = m_number * 1'000'000'000LL + 1;
            }
            // Happens at most once, on the first round after a third of the run, which falls
            // before the restart at half.
            if (cutOffMidway && !m_wasCut && SteadyClock::now() >= cutAt) {
                cutOff();
                m_wasCut = true;
            }
            push();
            pull();
            // m_round counts from 1 here, so the lease goes out on rounds 10, 20 and so on; its
            // answer is not read.
            if (++m_round % 10 == 0)
                request("POST", "/api/sync/lease",
                        "{\"device_id\":\"" + m_device +
                            "\",\"series\":\"RCP-2026\",\"count\":20}");
        }
    }

private:
    // A request with retries across a server restart; the answer's body on 200.
    std::optional<std::string> request(const char* method, const std::string& path,
                                       const std::string& body,
                                       const httplib::Headers& extra = {})
    {
        // Retries until a 200 answer or stop; every failure drops the connection and waits 100 ms,
        // so a killed server costs retries rather than ending the desktop.
        while (!m_shared.stop) {
            if (!m_client) {
                // The port is read afresh for each new connection.
                m_client = std::make_unique<httplib::Client>("127.0.0.1", m_shared.port.load());
                m_client->set_read_timeout(60, 0);
                m_client->set_write_timeout(60, 0);
                m_client->set_keep_alive(true);
                // Records the restart count at connect time, so a later failure on this connection
                // can be blamed on a restart it lived through.
                m_clientRestarts = m_shared.restarts;
                m_onConnection = 0;
            }
            httplib::Headers headers{{"X-API-Key", kKey}, {"X-Device-ID", m_device}};
            headers.insert(extra.begin(), extra.end());
            const auto started = SteadyClock::now();
            // Read before the call and again after it, so a request that starts or ends while the
            // server is down counts as a restart failure.
            const bool down = m_shared.serverDown;
            // Only "GET" sends no body; any other method goes out as a POST with a JSON body.
            httplib::Result r = std::string(method) == "GET"
                                    ? m_client->Get(path, headers)
                                    : m_client->Post(path, headers, body, "application/json");
            const double ms =
                std::chrono::duration<double, std::milli>(SteadyClock::now() - started).count();
            ++m_onConnection;
            // Only 200 answers are timed; any other status is a failure and is retried like a lost
            // connection.
            if (r && r->status == 200) {
                std::lock_guard lock(m_shared.mutex);
                m_shared.latencies.push_back(ms);
                return r->body;
            }
            {
                std::lock_guard lock(m_shared.mutex);
                // A connection kept from before the restart is cut by it too.
                if (down || m_shared.serverDown || m_clientRestarts != m_shared.restarts)
                    ++m_shared.duringRestart;
                else {
                    // Failures with no restart in sight count as errors and are logged with the
                    // status or transport error, the time taken and how many requests the
                    // connection had carried.
                    ++m_shared.errors;
                    std::fprintf(stderr, "%s %s: %s after %.0f ms, %d requests on the connection\n", method, path.c_str(),
                                 r ? std::to_string(r->status).c_str()
                                   : httplib::to_string(r.error()).c_str(), ms, m_onConnection);
                }
            }
            m_client.reset();  // a fresh connection, to a restarted server too
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Reached only once stop is set; callers take empty as a sign to give up the current step.
        return std::nullopt;
    }

    // Appends to `ids` every audit id it puts in the body, so the caller knows exactly which rows
    // the body carries.
    std::string pushBody(std::vector<int64_t>& ids)
    {
        std::string rows;
        for (int i = 0; i < kRowsPerPush; ++i) {
            ids.push_back(m_nextId++);
            rows += (i ? "," : "") + auditRow(ids.back(), m_device);
        }
        // m_round grows only after the push, so the first push (round 0) and then rounds 5, 10 and
        // so on carry the member row, versioned by the round so each edit is newer.
        std::string body = "{\"device_id\":\"" + m_device + "\",\"records\":{\"audit_logs\":[" + rows +
                           "]";
        // Every fifth push also edits this desktop's member.
        if (m_round % 5 == 0)
            body += ",\"members\":[" + memberRow(m_number * 1'000'000'000LL, m_round) + "]";
        return body + "}}";
    }

    // The ids are drawn even if the push then fails at stop; they are simply never acknowledged.
    void push()
    {
        std::vector<int64_t> ids;
        const std::string body = pushBody(ids);
        const auto answer = request("POST", "/api/sync/push", body);
        if (!answer)
            return;
        // Only the ids the answer lists under synced.audit_logs count as acknowledged, not the ids
        // sent; an answer without that array adds none.
        const QJsonArray synced = QJsonDocument::fromJson(QByteArray::fromStdString(*answer))
                                      .object()
                                      .value("synced")
                                      .toObject()
                                      .value("audit_logs")
                                      .toArray();
        std::lock_guard lock(m_shared.mutex);
        for (const auto& id : synced)
            m_shared.acknowledged.push_back(id.toInteger());
    }

    // Pages forward until the server reports no more; the cursor is kept across rounds, so each
    // pull asks only for rows after the last one seen.
    void pull()
    {
        bool more = true;
        while (more && !m_shared.stop) {
            // The header asks for at most 500 rows per page.
            const auto answer = request(
                "GET",
                "/api/sync/pull?since=" + std::to_string(m_cursor) + "&device_id=" + m_device, {},
                {{"X-Sync-Page-Rows", "500"}});
            if (!answer)
                return;
            const QJsonObject page =
                QJsonDocument::fromJson(QByteArray::fromStdString(*answer)).object();
            // Taking the maximum keeps the cursor from moving back, for example when a page lacks
            // a cursor and it reads as 0.
            m_cursor = std::max<int64_t>(m_cursor, page.value("cursor").toInteger());
            more = page.value("more").toBool();
        }
    }

    // A desktop that dies in the middle of a push: the headers and half the
    // body reach the server, then the connection closes.
    void cutOff()
    {
        // The rows come from the desktop's id range like a normal push, so these ids never show up
        // again in a later push.
        std::vector<int64_t> ids;
        const std::string body = pushBody(ids);
        // The request is written by hand: Content-Length states the full body size while only half
        // is sent, leaving the server waiting on the rest until the socket closes.
        const std::string head = "POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Type: application/json\r\nX-API-Key: " +
                                 std::string(kKey) + "\r\nX-Device-ID: " + m_device +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_shared.port);
        // If the connect fails nothing is sent, but the ids are still recorded as cut off.
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            // The cut falls at body.size() / 2 bytes, inside the JSON.
            const std::string half = head + body.substr(0, body.size() / 2);
            ::send(s, half.data(), half.size(), MSG_NOSIGNAL);
        }
        ::close(s);
        std::lock_guard lock(m_shared.mutex);
        // None of these ids were acknowledged; at the end the run reports how many of them the
        // store holds anyway.
        m_shared.cutOff.insert(m_shared.cutOff.end(), ids.begin(), ids.end());
        // The desktop starts again: those rows were never acknowledged, so a
        // real one would send them again; this one goes on with new rows.
    }

    Shared& m_shared;
    std::string m_device;
    int m_index;
    int64_t m_number = 0;
    int64_t m_nextId = 0;
    int64_t m_cursor = 0;
    // Completed push-and-pull rounds; it decides when the member edit and the lease go out.
    int m_round = 0;
    bool m_wasCut = false;
    std::unique_ptr<httplib::Client> m_client;
    int m_clientRestarts = 0;
    int m_onConnection = 0;  // the server's restarts when the client connected
};

// Every audit id the store holds, read through the paged full download.
std::set<int64_t> storedAuditIds(uint16_t port)
{
    // One client serves all pages, with a two-minute read timeout since a page may hold up to
    // 50000 rows.
    std::set<int64_t> ids;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    int64_t after = 0;
    for (;;) {
        auto r = client.Get("/api/sync/full/page?after=" + std::to_string(after),
                            {{"X-API-Key", kKey}, {"X-Sync-Page-Rows", "50000"}});
        // On failure the ids gathered so far are returned, so acknowledged rows may then be
        // reported missing.
        if (!r || r->status != 200) {
            std::printf("load: the full download failed\n");
            return ids;
        }
        const QJsonObject page = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        for (const auto& row : page.value("records").toObject().value("audit_logs").toArray())
            ids.insert(row.toObject().value("id").toInteger());
        // The next page starts after the cursor this page returned.
        after = page.value("cursor").toInteger();
        if (!page.value("more").toBool())
            return ids;
    }
}

// Sorts v in place and picks index size times p, clamped to the last: 100 values with p 0.99 give
// v[99], with p 0.5 give v[50].
double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

void loadOnce(const QString& storeName, const QStringList& storeArgs, int desktops, int seconds)
{
    // The store sits under this directory's "server" path with the log beside it; both outlast the
    // kill and are reused by the restart.
    QTemporaryDir dir;
    // Setting KAVU_BENCH_KEEP to any value keeps the directory.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KAVU_BENCH_KEEP"));  // to read the server's log
    ServerProcess server(kKey);
    // Port 0 leaves the choice to the server; start reads the real port from the log.
    if (!server.start(storeArgs + QStringList{"--data", dir.path() + "/server"}, 0, dir.path() + "/server.log")) {
        std::printf("load (%s): the server did not start\n", qPrintable(storeName));
        return;
    }
    Shared shared;
    shared.port = server.port();
    const auto start = SteadyClock::now();
    // The cut-off comes a third of the way in: 10 s into a 30 s run.
    const auto cutAt = start + std::chrono::milliseconds(seconds * 1000 / 3);
    std::vector<std::unique_ptr<Desktop>> desks;
    std::vector<std::thread> threads;
    for (int i = 0; i < desktops; ++i) {
        desks.push_back(std::make_unique<Desktop>(i, shared));
        // Desktop 0 alone is told to cut off a push.
        threads.emplace_back([&, i] { desks[size_t(i)]->run(i == 0, cutAt); });
    }
    // Midway the server is killed (no chance to finish anything) and started
    // again on the same port and store.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(seconds * 1000 / 2));
    // Memory is sampled just before the kill, since the killed process's high-water mark cannot be
    // read afterwards.
    server.sampleMemory();
    // Both are set before the kill, so failures from here on are counted as restart failures
    // rather than errors.
    shared.serverDown = true;
    ++shared.restarts;
    server.kill();
    // A short pause before the restart on the same port.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!server.start(storeArgs + QStringList{"--data", dir.path() + "/server"}, shared.port,
                      dir.path() + "/server.log"))
        std::printf("load (%s): the server did not start again\n", qPrintable(storeName));
    // Cleared even if the restart failed, so later failures count as errors.
    shared.serverDown = false;
    // Samples memory every 100 ms until the full run time has passed.
    while (SteadyClock::now() < start + std::chrono::seconds(seconds)) {
        server.sampleMemory();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Desktops leave after their current request; joining them first lets the shared vectors be
    // read without the lock.
    shared.stop = true;
    for (auto& t : threads)
        t.join();
    const double elapsed =
        std::chrono::duration<double>(SteadyClock::now() - start).count();

    // The check reads the store through the restarted server after every desktop has stopped.
    const std::set<int64_t> stored = storedAuditIds(shared.port);
    int missing = 0;
    // Each acknowledged id absent from the store counts as missing.
    for (const int64_t id : shared.acknowledged)
        missing += stored.count(id) ? 0 : 1;
    int halfStored = 0;
    for (const int64_t id : shared.cutOff)
        halfStored += stored.count(id) ? 1 : 0;
    // A copy, because percentile sorts its argument in place.
    std::vector<double> latencies = shared.latencies;
    std::printf("load (%s): %d desktops for %.0f s: %zu requests, %.0f requests/s, "
                "p50 %.2f ms, p99 %.2f ms, errors %d (and %d refused while it restarted, "
                "retried)\n",
                qPrintable(storeName), desktops, elapsed, latencies.size(),
                double(latencies.size()) / elapsed, percentile(latencies, 0.5),
                percentile(latencies, 0.99), shared.errors, shared.duringRestart);
    std::printf("load (%s): server memory at most %.1f MB resident; %zu rows acknowledged, "
                "%d of them missing after the restart; %d rows of the push cut off midway "
                "stored\n",
                qPrintable(storeName), double(server.peakResidentKb()) / 1024.0,
                shared.acknowledged.size(), missing, halfStored);
    // A graceful stop, which samples memory once more before terminating.
    server.stop();
}

}  // namespace

int benchLoad(const QStringList& args)
{
    // Arguments: run length in seconds (30 by default) and which store to run, "sqlite",
    // "postgres" or anything else for both.
    const int seconds = args.size() > 0 ? args[0].toInt() : 30;
    const QString which = args.size() > 1 ? args[1] : QStringLiteral("both");
    constexpr int kDesktops = 50;
    // Any value other than "postgres" runs SQLite, and any other than "sqlite" runs PostgreSQL, so
    // an unknown value runs both.
    if (which != "postgres")
        loadOnce(QStringLiteral("SQLite"), {}, kDesktops, seconds);
    if (which != "sqlite") {
        test::PgCluster cluster;
        const QString why = cluster.start();
        // A failure to start the cluster or create the database returns 1; only the start's reason
        // is printed.
        if (!why.isEmpty() || !cluster.createDatabase("load").isEmpty()) {
            std::printf("load (PostgreSQL): no cluster: %s\n", qPrintable(why));
            return 1;
        }
        loadOnce(QStringLiteral("PostgreSQL"), {"--database", cluster.url("load")}, kDesktops,
                 seconds);
    }
    // Returns 0 even when a run printed that its server did not start.
    return 0;
}

}  // namespace kavu::bench
