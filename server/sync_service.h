#pragma once

#include "storage.h"

#include <functional>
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
};

// How far back a pull looks beyond its "since": the desktop's clock and the
// server's are not the same clock, and a row received while a pull was under
// way must not fall between two pulls.
inline constexpr int64_t kPullOverlapMs = 5 * 60 * 1000;

// A pull by cursor looks this many receive sequence numbers further back: a
// row applied twice changes nothing, and a desktop that kept a slightly stale
// cursor still sees everything.
inline constexpr int64_t kCursorOverlap = 64;

class SyncService {
public:
    using Clock = std::function<int64_t()>;  // ms since the Unix epoch

    SyncService(std::shared_ptr<Storage> storage, ServiceSettings settings, Clock clock = {});

    Response handle(const Request& request) const;

    // Compares the whole of both texts whatever their contents, so the time
    // taken says nothing about how much of a guess was right.
    static bool keysEqual(const std::string& a, const std::string& b);

private:
    Response health() const;
    Response version() const;
    Response push(const Request& request, const std::string& device) const;
    Response pull(const Request& request, const std::string& device) const;
    Response full() const;
    Response device(const Request& request) const;
    Response lease(const Request& request) const;

    std::shared_ptr<Storage> m_storage;
    ServiceSettings m_settings;
    Clock m_clock;
};

Response jsonError(int status, const std::string& message);

}  // namespace kavu::server
