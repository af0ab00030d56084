#include "http_server.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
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

}  // namespace

HttpServer::HttpServer(std::shared_ptr<SyncService> service, uint64_t maxBody)
    : m_service(std::move(service)), m_server(std::make_unique<httplib::Server>())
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

    auto dispatch = [service = m_service](const httplib::Request& req, httplib::Response& res) {
        const auto start = SteadyClock::now();
        Request request;
        request.method = req.method;
        request.path = req.path;
        for (const auto& [name, value] : req.headers)
            request.headers.emplace(lower(name), value);
        for (const auto& [name, value] : req.params)
            request.query.emplace(name, value);  // the first of repeated names stays
        request.body = req.body;

        const Response response = service->handle(request);
        res.status = response.status;
        res.set_content(response.body, "application/json");
        t_note = {&req,
                  std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(),
                  response.device};
    };
    svr.Get(R"(/.*)", dispatch);
    svr.Post(R"(/.*)", dispatch);
    svr.Put(R"(/.*)", dispatch);
    svr.Delete(R"(/.*)", dispatch);
    svr.Patch(R"(/.*)", dispatch);

    // Answers the library makes itself (413, 400 for a broken request) get a JSON body too.
    svr.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            const char* reason = res.status == 413   ? "body too large"
                                 : res.status == 404 ? "not found"
                                 : res.status == 400 ? "bad request"
                                                     : "request failed";
            res.set_content(jsonError(res.status, reason).body, "application/json");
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
    if (port == 0)
        return m_server->bind_to_any_port(host);
    return m_server->bind_to_port(host, port) ? port : -1;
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

    ServiceSettings settings;
    try {
        settings.apiKey = loadApiKey(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
        return 2;
    }
    settings.offeredVersion = options.offeredVersion;
    settings.downloadUrl = options.downloadUrl;
    settings.clientZone = options.clientZone;

    std::shared_ptr<Storage> storage;
    try {
        if (options.databaseUrl.empty()) {
            std::filesystem::create_directories(options.dataDir);
            storage = openSqliteStorage(
                (std::filesystem::path(options.dataDir) / "kavu-backup.sqlite").string());
        } else {
            storage = openPostgresStorage(options.databaseUrl);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavu-backup-server: %s\n", e.what());
        return 1;
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait, so stopping
    // happens outside a signal handler; every other thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    HttpServer server(std::make_shared<SyncService>(storage, settings), options.maxBody);
    const int port = server.bind(options.host, options.port);
    if (port < 0) {
        std::fprintf(stderr, "kavu-backup-server: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }
    std::cout << "listening on " << options.host << ":" << port << std::endl;

    std::atomic<bool> finished{false};
    std::thread waiter([&] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!finished) {
            const int sig = sigtimedwait(&stopSignals, nullptr, &tick);
            if (sig == SIGTERM || sig == SIGINT) {
                std::fprintf(stderr, "stopping (signal %d)\n", sig);
                server.stop();
                return;
            }
        }
    });
    const bool ok = server.listen();
    finished = true;
    waiter.join();
    std::fprintf(stderr, "stopped\n");
    return ok ? 0 : 1;
}

}  // namespace kavu::server
