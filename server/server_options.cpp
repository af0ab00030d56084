#include "server_options.h"

#include "since_time.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavu::server {

const char* const kUsage =
    "usage: kavu-backup-server [--host ADDR] [--port N] [--data DIR] [--database URL]\n"
    "                          [--key-file FILE] [--offered-version V] [--download-url URL]\n"
    "                          [--client-zone ZONE] [--max-body BYTES] [--wire-form 1|2]\n"
    "                          [--database-password-file FILE] [--backup-to FILE]\n"
    "                          [--cert FILE --cert-key FILE] [--new-epoch]\n"
    "--backup-to FILE copies the SQLite store, consistently, while a server runs on\n"
    "it, and ends (for PostgreSQL use pg_dump).\n"
    "--new-epoch, after putting a store back from a copy by other means (pg_restore),\n"
    "tells desktops to send everything again, and ends.\n"
    "The API key comes from --key-file, or else from KAVU_BACKUP_API_KEY.\n"
    "--database postgresql://USER@HOST:PORT/DB keeps the rows in PostgreSQL;\n"
    "without it they go into a SQLite file in the data folder. Its password comes\n"
    "from --database-password-file, PGPASSWORD or ~/.pgpass, never from the URL.\n"
    "--cert FILE --cert-key FILE serve HTTPS (TLS 1.2 or later) with the certificate\n"
    "chain in FILE (the server's certificate first, then its intermediates) and its\n"
    "private key; without them the server speaks plain HTTP.\n";

namespace {

std::optional<uint64_t> wholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// "postgresql://user:secret@host/db" or "...?password=secret".
bool urlHoldsPassword(const std::string& url)
{
    const auto scheme = url.find("://");
    const std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    const auto at = rest.find('@');
    const auto slash = rest.find('/');
    if (at != std::string::npos && (slash == std::string::npos || at < slash) &&
        rest.substr(0, at).find(':') != std::string::npos)
        return true;
    const auto query = rest.find('?');
    return query != std::string::npos && (rest.find("?password=", query) == query ||
                                          rest.find("&password=", query) != std::string::npos);
}

std::string readTrimmed(const std::string& path, const char* what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot read the ") + what + " " + path);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string value = trim(text.str());
    if (value.empty())
        throw std::runtime_error(std::string("the ") + what + " " + path + " is empty");
    return value;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args)
{
    ServerOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h")
            return {std::nullopt, kUsage, true};
        if (arg == "--new-epoch") {
            o.newEpoch = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size())
                return {std::nullopt, arg + " needs a value\n" + kUsage};
            value = args[++i];
        }
        if (name == "--host") {
            o.host = value;
        } else if (name == "--port") {
            const auto n = wholeNumber(value);
            if (!n || *n > 65535)
                return {std::nullopt, "--port must be a number from 0 to 65535"};
            o.port = int(*n);
        } else if (name == "--data") {
            o.dataDir = value;
        } else if (name == "--database") {
            if (value.rfind("postgresql://", 0) != 0 && value.rfind("postgres://", 0) != 0)
                return {std::nullopt,
                        "--database takes a postgresql:// URL; without it SQLite is used"};
            if (urlHoldsPassword(value))
                return {std::nullopt,
                        "--database: a password in the URL is seen by everyone who lists the "
                        "processes; put it in --database-password-file, PGPASSWORD or ~/.pgpass"};
            o.databaseUrl = value;
        } else if (name == "--backup-to") {
            o.backupTo = value;
        } else if (name == "--database-password-file") {
            o.databasePasswordFile = value;
        } else if (name == "--key-file") {
            o.keyFile = value;
        } else if (name == "--cert" || name == "--cert-key") {
            if (value.empty())
                return {std::nullopt, name + " needs a file"};
            (name == "--cert" ? o.certFile : o.certKeyFile) = value;
        } else if (name == "--offered-version") {
            o.offeredVersion = value;
        } else if (name == "--download-url") {
            o.downloadUrl = value;
        } else if (name == "--client-zone") {
            if (!isKnownZone(value))
                return {std::nullopt, "--client-zone: unknown time zone " + value};
            o.clientZone = value;
        } else if (name == "--max-body") {
            const auto n = wholeNumber(value);
            if (!n || *n == 0)
                return {std::nullopt, "--max-body must be a positive number of bytes"};
            o.maxBody = *n;
        } else if (name == "--wire-form") {
            if (value != "1" && value != "2")
                return {std::nullopt, "--wire-form must be 1 or 2"};
            o.wireForm = value == "1" ? 1 : 2;
        } else {
            return {std::nullopt, "unknown option " + arg + "\n" + kUsage};
        }
    }
    if (o.certFile.empty() != o.certKeyFile.empty())
        return {std::nullopt, "--cert and --cert-key go together: give both to serve HTTPS, or "
                              "neither for plain HTTP"};
    return {o, {}};
}

std::string loadApiKey(const ServerOptions& options)
{
    std::string key;
    if (!options.keyFile.empty()) {
        key = readTrimmed(options.keyFile, "key file");
    } else if (const char* env = std::getenv("KAVU_BACKUP_API_KEY")) {
        key = trim(env);
    }
    if (key.empty())
        throw std::runtime_error("no API key: give --key-file FILE or set KAVU_BACKUP_API_KEY; the "
                                 "server does not run without one");
    return key;
}

std::string loadDatabasePassword(const ServerOptions& options)
{
    if (options.databasePasswordFile.empty())
        return {};
    return readTrimmed(options.databasePasswordFile, "database password file");
}

}  // namespace kavu::server
