#pragma once

#include "storage.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <map>
#include <memory>
#include <string>

namespace kavu::server {

struct ServiceSettings {
    std::string apiKey;  // never empty
    std::string offeredVersion = "1.0.0";
    std::string downloadUrl;   // empty: null in /api/version
    std::string releaseNotes;  // empty: null in /api/version
    std::string clientZone = "Africa/Kampala";
    // 2: cursors, tombstones, device numbers and leases. 1: the form before
    // them (no cursor or tombstone fields, 404 for the device and lease
    // paths, "since" only as a date and time), to try desktops against an
    // old server.
    int wireForm = 2;
};

// A request as the handler needs it, apart from the HTTP library, so the
// handling can be tested without a socket.
struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> query;
    std::string body;

    std::string header(const std::string& lowerName) const;
};

struct Response {
    int status = 200;
    std::string body;    // JSON
    std::string device;  // the desktop that asked, for the log line
    int retryAfterSeconds = 0;  // sent as Retry-After when above 0
};

// Failed key attempts per client address, so that guessing the key from one
// address soon meets 429; a request with the right key is never refused, so
// a whole office behind one address is never locked out by someone else.
class FailedAttempts {
public:
    static constexpr int kMaxPerMinute = 10;
    // Seconds until the address may try again; 0 when it may now.
    int waitFor(const std::string& address, int64_t nowMs);
    void note(const std::string& address, int64_t nowMs);

private:
    void forgetOld(int64_t nowMs);

    std::mutex m_mutex;
    std::map<std::string, std::deque<int64_t>> m_failures;
    int64_t m_lastSweepMs = 0;
};

// How far back a pull looks beyond its "since": the desktop's clock and the
// server's are not the same clock, and a row received while a pull was under
// way must not fall between two pulls.
inline constexpr int64_t kPullOverlapMs = 5 * 60 * 1000;

// A pull by cursor looks this many receive sequence numbers further back: a
// row applied twice changes nothing, and a desktop that kept a slightly stale
// cursor still sees everything.
inline constexpr int64_t kCursorOverlap = 64;

// The full download in pages: GET with "after" (the cursor of the page
// before, none for the first) and X-Sync-Page-Rows. A pull asks for pages
// with the same header. A paged answer has "more": true while rows lie
// beyond its cursor; asked with X-Sync-Count: 1, it also says how many
// rows and tombstones lie beyond it ("remaining"), for progress.
inline constexpr const char* kFullPagePath = "/api/sync/full/page";
inline constexpr int64_t kDefaultPageRows = 5000;
// Above a pull's look-back (kCursorOverlap), so every page moves on.
inline constexpr int64_t kMinPageRows = 200;
inline constexpr int64_t kMaxPageRows = 50000;

class SyncService {
public:
    using Clock = std::function<int64_t()>;  // ms since the Unix epoch

    SyncService(std::shared_ptr<Storage> storage, ServiceSettings settings, Clock clock = {});

    Response handle(const Request& request) const;

    // Decides from the method, path and headers alone, before the body is
    // read, whether the request may go on: nothing when it may, else the
    // answer (401 for a missing or wrong key, 429 after too many of those
    // from `clientAddress`). Whoever does not know the key can make the
    // server read no body.
    std::optional<Response> admit(const Request& headersOnly,
                                  const std::string& clientAddress) const;

    // Compares digests of both texts, so the time taken says nothing about
    // the key's content or its length, or how much of a guess was right.
    static bool keysEqual(const std::string& a, const std::string& b);

private:
    Response health() const;
    Response version() const;
    Response push(const Request& request, const std::string& device) const;
    Response pull(const Request& request, const std::string& device) const;
    Response full() const;
    Response fullPage(const Request& request) const;
    // With X-Sync-Count: 1, how many rows and tombstones lie beyond a page.
    std::optional<int64_t> remainingAfter(const Request& request, const Snapshot& page,
                                          const std::string& device) const;
    Response device(const Request& request) const;
    Response lease(const Request& request) const;

    std::shared_ptr<Storage> m_storage;
    ServiceSettings m_settings;
    Clock m_clock;
    std::shared_ptr<FailedAttempts> m_failures = std::make_shared<FailedAttempts>();
};

Response jsonError(int status, const std::string& message);

}  // namespace kavu::server
