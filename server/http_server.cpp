#include "http_server.h"

#include "platform.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

namespace kavu::server {
namespace {

using SteadyClock = std::chrono::steady_clock;

// What the handler learnt about a request, for the log line written after the
// response (the logger sees only the HTTP request and response).
struct LogNote {
    const httplib::Request* request = nullptr;
    double ms = 0;
    std::string device;
};
thread_local LogNote t_note;

std::string lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps a log line on one line whatever a client put into its path or header.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s.substr(0, 200))
        out += (c < 0x20 || c == 0x7f) ? '?' : char(c);
    return out;
}

// Whether the client takes gzip: a "gzip" entry in Accept-Encoding whose
// weight is not zero.
bool acceptsGzip(const std::string& acceptEncoding)
{
    size_t start = 0;
    while (start <= acceptEncoding.size()) {
        size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos)
            end = acceptEncoding.size();
        std::string entry = lower(acceptEncoding.substr(start, end - start));
        entry.erase(std::remove_if(entry.begin(), entry.end(),
                                   [](unsigned char c) { return std::isspace(c); }),
                    entry.end());
        const size_t semicolon = entry.find(';');
        const std::string name = entry.substr(0, semicolon);
        if (name == "gzip" || name == "*") {
            const std::string params =
                semicolon == std::string::npos ? std::string() : entry.substr(semicolon + 1);
            const bool zeroWeight = params.rfind("q=0", 0) == 0 &&
                                    params.find_first_of("123456789") == std::string::npos;
            if (!zeroWeight)
                return true;
        }
        start = end + 1;
    }
    return false;
}

// The body as a gzip stream at zlib's fastest level, or nothing when zlib fails.
// A pull of a whole office's rows shrinks several times over, which matters on
// a slow line, and the fastest level costs far less than sending it plain.
std::optional<std::string> gzipped(const std::string& body)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&zs, uLong(body.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = uInt(body.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.resize(written);
    return out;
}

// The request as the handling sees it, without its body.
Request headersOf(const httplib::Request& req)
{
    Request request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.headers)
        request.headers.emplace(lower(name), value);
    for (const auto& [name, value] : req.params)
        request.query.emplace(name, value);  // the first of repeated names stays
    return request;
}

// Every answer's type. The library would compress a plain "application/json"
// body itself, preferring brotli at its slowest setting, which made a pull of
// a few thousand rows take seconds of processor time; naming the charset keeps
// the library's hands off, and large bodies are gzipped here instead.
constexpr const char* kJson = "application/json; charset=utf-8";

// Bodies below this size go out plain: compressing them saves nothing.
constexpr size_t kCompressFrom = 1024;

// A plain server, or a TLS one set up by configureTls; its failure is thrown
// with configureTls's reason (the library would only say the server is not valid).
std::unique_ptr<httplib::Server> makeServer(const std::optional<TlsFiles>& tls,
                                            std::string& certificateNote)
{
    if (!tls)
        return std::make_unique<httplib::Server>();
    std::string failure;
    auto server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        try {
            configureTls(context, *tls);
            certificateNote = describeCertificate(context);
            return true;
        } catch (const std::exception& e) {
            failure = e.what();
            return false;
        }
    });
    if (!server->is_valid())
        throw std::runtime_error(failure.empty() ? "cannot set up TLS" : failure);
    return server;
}

}  // namespace

HttpServer::HttpServer(std::shared_ptr<SyncService> service, uint64_t maxBody,
                       const std::optional<TlsFiles>& tls)
    : m_service(std::move(service)), m_server(makeServer(tls, m_certificateNote))
{
    auto& svr = *m_server;
    svr.set_payload_max_length(size_t(maxBody));
    svr.set_keep_alive_max_count(100);
    // An idle kept-alive connection holds up a stop for this long: a desktop
    // syncs once an hour, so a short wait costs it nothing.
    svr.set_keep_alive_timeout(2);
    // A kept-alive connection holds its thread until it closes; the library's
    // default of 8 threads let a few desktops hold every thread while the rest
    // queued. Threads are cheap beside a desktop's wait.
    svr.new_task_queue = [] { return new httplib::ThreadPool(64); };

    // The key is checked on the headers, before the library reads a body:
    // whoever does not know it cannot make the server read up to the body
    // limit on every connection.
    svr.set_pre_routing_handler(
        [service = m_service](const httplib::Request& req, httplib::Response& res) {
            Request headers = headersOf(req);
            const std::optional<Response> refused = service->admit(headers, req.remote_addr);
            if (!refused)
                return httplib::Server::HandlerResponse::Unhandled;
            res.status = refused->status;
            res.set_content(refused->body, kJson);
            if (refused->retryAfterSeconds > 0)
                res.set_header("Retry-After", std::to_string(refused->retryAfterSeconds));
            return httplib::Server::HandlerResponse::Handled;
        });
    // A fault inside the handling is answered as JSON, and nothing of the
    // exception's text leaves the process (the library would put it in a header).
    svr.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "request failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "request failed\n");
            }
            res.status = 500;
            res.set_content(jsonError(500, "request failed").body, kJson);
        });

    auto answer = [service = m_service](const httplib::Request& req, httplib::Response& res,
                                        Request request, SteadyClock::time_point start) {
        const Response response = service->handle(request);
        res.status = response.status;
        std::optional<std::string> compressed;
        if (response.body.size() >= kCompressFrom &&
            acceptsGzip(req.get_header_value("Accept-Encoding")))
            compressed = gzipped(response.body);
        if (compressed) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(std::move(*compressed), kJson);
        } else {
            res.set_content(response.body, kJson);
        }
        res.set_header("Vary", "Accept-Encoding");
        // Request bodies may come compressed: a desktop that sees this sends
        // its pushes so, which matters on an office's slow uplink.
        res.set_header("Accept-Encoding", "gzip, deflate");
        t_note = {&req,
                  std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(),
                  response.device};
    };
    auto dispatch = [answer](const httplib::Request& req, httplib::Response& res) {
        answer(req, res, headersOf(req), SteadyClock::now());
    };
    // Bodies are read here, as the library inflates them, so that a gzipped
    // body is held to the body limit after inflating too: a few megabytes
    // must not become gigabytes in memory.
    auto dispatchBody = [answer, maxBody](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read) {
        const auto start = SteadyClock::now();
        Request request = headersOf(req);
        // The library passes a coding it does not know through as it came,
        // which would read as malformed JSON; name the fault instead.
        const std::string coding = lower(req.get_header_value("Content-Encoding"));
        if (!coding.empty() && coding != "gzip" && coding != "deflate" && coding != "identity" &&
            coding != "br") {
            res.status = 415;
            res.set_content(jsonError(415, "unsupported Content-Encoding").body, kJson);
            return;
        }
        bool tooLarge = false;
        const bool complete = read([&](const char* data, size_t length) {
            if (request.body.size() + length > maxBody) {
                tooLarge = true;
                return false;
            }
            request.body.append(data, length);
            return true;
        });
        if (!complete) {
            // The library says 413 itself when the announced length is over the limit.
            tooLarge = tooLarge || res.status == 413;
            res.status = tooLarge ? 413 : 400;
            res.set_content(
                jsonError(res.status, tooLarge ? "body too large" : "unreadable body").body, kJson);
            return;
        }
        answer(req, res, std::move(request), start);
    };
    svr.Get(R"(/.*)", dispatch);
    svr.Post(R"(/.*)", dispatchBody);
    svr.Put(R"(/.*)", dispatchBody);
    svr.Delete(R"(/.*)", dispatch);
    svr.Patch(R"(/.*)", dispatchBody);

    // Answers the library makes itself (413, 400 for a broken request) get a JSON body too.
    svr.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const char* reason = res.status == 413   ? "body too large"
                                 : res.status == 404 ? "not found"
                                 : res.status == 400 ? "bad request"
                                                     : "request failed";
            res.set_content(jsonError(res.status, reason).body, kJson);
            return httplib::Server::HandlerResponse::Handled;
        }));

    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        const bool handled = t_note.request == &req;
        const std::string ms =
            handled ? std::to_string(int64_t(t_note.ms + 0.5)) : std::string("-");
        const std::string device =
            handled && !t_note.device.empty() ? t_note.device : std::string("-");
        t_note = {};
        std::string line = printable(req.method) + " " + printable(req.path) + " " +
                           std::to_string(res.status) + " " + ms + " ms device " +
                           printable(device) + "\n";
        std::fputs(line.c_str(), stderr);
    });
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& host, int port)
{
    const int bound = port == 0 ? m_server->bind_to_any_port(host)
                                : (m_server->bind_to_port(host, port) ? port : -1);
    if (bound > 0)
        lengthenAcceptQueue(bound);
    return bound;
}

bool HttpServer::listen()
{
    return m_server->listen_after_bind();
}

void HttpServer::stop()
{
    m_server->stop();
}

int runServer(int argc, char** argv)
{
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(parsed.help ? stdout : stderr, "%s\n", parsed.message.c_str());
        return parsed.help ? 0 : 2;
    }
    const ServerOptions& options = *parsed.options;

    if (!options.backupTo.empty()) {
        if (!options.databaseUrl.empty()) {
            std::fprintf(stderr, "kavu-backup-server: --backup-to copies the SQLite store; back "
                                 "up PostgreSQL with pg_dump\n");
            return 2;
        }
        try {
            backupSqliteStore(
                (std::filesystem::path(options.dataDir) / "kavu-backup.sqlite").string(),
                options.backupTo);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
            return 1;
        }
        std::cout << "backed up to " << options.backupTo << std::endl;
        return 0;
    }

    ServiceSettings settings;
    try {
        // Renewing the epoch serves nothing, so it needs no key.
        if (!options.newEpoch)
            settings.apiKey = loadApiKey(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
        return 2;
    }
    settings.offeredVersion = options.offeredVersion;
    settings.downloadUrl = options.downloadUrl;
    settings.clientZone = options.clientZone;
    settings.wireForm = options.wireForm;

    std::shared_ptr<Storage> storage;
    try {
        if (options.databaseUrl.empty()) {
            std::filesystem::create_directories(options.dataDir);
            storage = openSqliteStorage(
                (std::filesystem::path(options.dataDir) / "kavu-backup.sqlite").string());
        } else {
            storage = openPostgresStorage(options.databaseUrl, loadDatabasePassword(options));
        }
        if (options.newEpoch) {
            storage->renewEpoch();
            std::cout << "new epoch " << storage->epoch() << std::endl;
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
        return 1;
    }

    // Before any thread starts: they all inherit the blocked stop signals.
    const StopRequests stopRequests;

    std::optional<HttpServer> server;
    try {
        std::optional<TlsFiles> tls;
        if (!options.certFile.empty())
            tls = TlsFiles{options.certFile, options.certKeyFile};
        server.emplace(std::make_shared<SyncService>(storage, settings), options.maxBody, tls);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
        return 2;
    }
    if (!server->certificateNote().empty())
        std::fprintf(stderr, "serving HTTPS (TLS 1.2 or later) with %s\n",
                     server->certificateNote().c_str());
    const int port = server->bind(options.host, options.port);
    if (port < 0) {
        std::fprintf(stderr, "kavu-backup-server: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        while (!finished) {
            const int sig = stopRequests.wait(200);
            if (sig != 0) {
                std::fprintf(stderr, "stopping (signal %d)\n", sig);
                server->stop();
                return;
            }
        }
    });
    const bool ok = server->listen();
    finished = true;
    waiter.join();
    std::fprintf(stderr, "stopped\n");
    return ok ? 0 : 1;
}

}  // namespace kavu::server
