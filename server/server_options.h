#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavu::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    std::string dataDir = "./kavu-backup-data";
    std::string databaseUrl;  // empty: SQLite in dataDir; never holds a password
    std::string databasePasswordFile;  // empty: libpq's own ways (PGPASSWORD, ~/.pgpass)
    std::string keyFile;
    // Both set: HTTPS with this certificate chain (PEM, the server's own
    // certificate first) and its unencrypted private key. Neither: plain HTTP.
    std::string certFile;
    std::string certKeyFile;
    std::string offeredVersion = "1.0.0";
    std::string downloadUrl;
    std::string clientZone = "Africa/Kampala";
    uint64_t maxBody = uint64_t(1) << 30;
    int wireForm = 2;  // 1: the form before cursors, tombstones, devices and leases
    std::string backupTo;  // not empty: copy the SQLite store there and end
    bool newEpoch = false;  // give the store a new epoch and end
};

struct ParsedOptions {
    std::optional<ServerOptions> options;  // absent: see message
    std::string message;                   // the usage or the reason for refusing
    bool help = false;
};

ParsedOptions parseOptions(const std::vector<std::string>& args);

// The key from the key file, else from KAVU_BACKUP_API_KEY; throws with a
// readable reason when there is none.
std::string loadApiKey(const ServerOptions& options);
// The PostgreSQL password from --database-password-file; empty without one.
// Throws with a readable reason when the file cannot be read.
std::string loadDatabasePassword(const ServerOptions& options);

extern const char* const kUsage;

}  // namespace kavu::server
