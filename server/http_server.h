#pragma once

#include "server_options.h"
#include "sync_service.h"
#include "tls_setup.h"

#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace kavu::server {

// The HTTP side: every request goes to the SyncService; bodies over the limit
// are refused with 413 before they are read; one log line per request on
// stderr (method, path, status, milliseconds, device), never the key. With
// TLS files it serves HTTPS only.
class HttpServer {
public:
    // Throws with a readable reason when the TLS files cannot be used.
    HttpServer(std::shared_ptr<SyncService> service, uint64_t maxBody,
               const std::optional<TlsFiles>& tls = std::nullopt);
    ~HttpServer();

    // Binds; port 0 picks a free one. Returns the bound port, or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); requests in flight are finished first.
    bool listen();
    void stop();
    // The certificate served, for the start-up log; empty for plain HTTP.
    const std::string& certificateNote() const { return m_certificateNote; }

private:
    std::shared_ptr<SyncService> m_service;
    std::string m_certificateNote;  // before m_server, whose making writes it
    std::unique_ptr<httplib::Server> m_server;
};

// The whole program: options, key, storage, serving until SIGTERM or SIGINT.
int runServer(int argc, char** argv);

}  // namespace kavu::server
