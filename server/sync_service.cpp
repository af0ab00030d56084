#include "sync_service.h"

#include "known_tables.h"
#include "since_time.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kavu::server {

using Json = nlohmann::ordered_json;

namespace {

struct BadRequest {
    std::string reason;
};

int64_t systemNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// {"records": {table: [rows]}}: the stored rows are compact JSON already, so
// they are joined as they are; tables go parents first, rows by receipt.
std::string recordsBody(std::vector<StoredRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const StoredRow& a, const StoredRow& b) {
        return tableOrder(a.table) < tableOrder(b.table);
    });
    std::string out = "{\"records\":{";
    std::string current;
    bool firstTable = true;
    bool firstRow = true;
    for (const auto& row : rows) {
        if (tableOrder(row.table) < 0)
            continue;
        if (firstTable || row.table != current) {
            if (!firstTable)
                out += "],";
            out += Json(row.table).dump();
            out += ":[";
            current = row.table;
            firstTable = false;
            firstRow = true;
        }
        if (!firstRow)
            out += ',';
        out += row.body;
        firstRow = false;
    }
    if (!firstTable)
        out += ']';
    out += "}}";
    return out;
}

}  // namespace

std::string Request::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

Response jsonError(int status, const std::string& message)
{
    return {status, Json{{"error", message}}.dump(), {}};
}

SyncService::SyncService(std::shared_ptr<Storage> storage, ServiceSettings settings, Clock clock)
    : m_storage(std::move(storage)), m_settings(std::move(settings)),
      m_clock(clock ? std::move(clock) : systemNowMs)
{
}

bool SyncService::keysEqual(const std::string& a, const std::string& b)
{
    const size_t n = std::max(a.size(), b.size());
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

Response SyncService::handle(const Request& request) const
{
    const bool get = request.method == "GET";
    if (request.path == "/api/health") {
        if (!get)
            return jsonError(405, "method not allowed");
        // The desktops' reachability check sends no key; a key that is sent
        // (the setup screen's connection test) must be the right one, so a
        // test with a wrong key does not report success.
        if (request.headers.count("x-api-key") &&
            !keysEqual(request.header("x-api-key"), m_settings.apiKey))
            return jsonError(401, "missing or wrong API key");
        return health();
    }
    if (request.path == "/api/version")
        return get ? version() : jsonError(405, "method not allowed");

    const bool syncPath = request.path == "/api/sync/push" || request.path == "/api/sync/pull" ||
                          request.path == "/api/sync/full";
    if (!syncPath)
        return jsonError(404, "not found");

    // The puller is named by its query, else by its header.
    std::string device = request.header("x-device-id");
    if (const auto it = request.query.find("device_id");
        it != request.query.end() && !it->second.empty())
        device = it->second;

    if (!keysEqual(request.header("x-api-key"), m_settings.apiKey)) {
        auto refused = jsonError(401, "missing or wrong API key");
        refused.device = device;
        return refused;
    }

    Response response;
    try {
        if (request.path == "/api/sync/push")
            response = request.method == "POST" ? push(request, device)
                                                : jsonError(405, "method not allowed");
        else if (request.path == "/api/sync/pull")
            response = get ? pull(request, device) : jsonError(405, "method not allowed");
        else
            response = get ? full() : jsonError(405, "method not allowed");
    } catch (const BadRequest& bad) {
        response = jsonError(400, bad.reason);
    } catch (const StorageError& e) {
        std::fprintf(stderr, "storage failure: %s\n", e.what());
        response = jsonError(500, "storage failure");
    }
    if (response.device.empty())
        response.device = device;
    return response;
}

Response SyncService::health() const
{
    return {200, R"({"status":"ok"})", {}};
}

Response SyncService::version() const
{
    Json body;
    body["version"] = m_settings.offeredVersion;
    body["download_url"] = m_settings.downloadUrl.empty() ? Json() : Json(m_settings.downloadUrl);
    body["release_notes"] =
        m_settings.releaseNotes.empty() ? Json() : Json(m_settings.releaseNotes);
    return {200, body.dump(), {}};
}

Response SyncService::push(const Request& request, const std::string& headerDevice) const
{
    Json body;
    try {
        body = Json::parse(request.body);
    } catch (const Json::parse_error&) {
        throw BadRequest{"malformed JSON"};
    }
    if (!body.is_object())
        throw BadRequest{"the body must be a JSON object"};

    std::string device = headerDevice;
    if (const auto it = body.find("device_id"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            throw BadRequest{"device_id must be text"};
        if (!it->get_ref<const std::string&>().empty())
            device = it->get<std::string>();
    }

    const auto records = body.find("records");
    if (records == body.end() || records->is_null())
        return {200, R"({"synced":{}})", device};
    if (!records->is_object())
        throw BadRequest{"records must be an object"};

    // Everything is checked before anything is stored, so a refused push stores nothing.
    const int64_t now = m_clock();
    std::vector<RowVersion> versions;
    Json synced = Json::object();
    for (const auto& [tableName, rows] : records->items()) {
        const KnownTable* table = findKnownTable(tableName);
        if (!table)
            continue;  // a newer desktop's table: not refused, not kept
        if (rows.is_null())
            continue;
        if (!rows.is_array())
            throw BadRequest{"records." + tableName + " must be an array"};
        Json keys = Json::array();
        size_t index = 0;
        for (const auto& row : rows) {
            const std::string where = tableName + " row " + std::to_string(index++);
            if (!row.is_object())
                throw BadRequest{where + " must be an object"};
            RowVersion version;
            version.table = tableName;
            version.device = device;
            version.receivedAtMs = now;
            if (table->keyedByText) {
                const auto key = row.find("key");
                if (key == row.end() || !key->is_string())
                    throw BadRequest{where + ": key must be text"};
                version.key = key->get<std::string>();
                keys.push_back(*key);
            } else {
                const auto id = row.find("id");
                if (id == row.end() || !id->is_number_integer())
                    throw BadRequest{where + ": id must be an integer"};
                version.key = id->dump();
                keys.push_back(*id);
            }
            if (const auto origin = row.find("origin_device");
                origin != row.end() && !origin->is_null()) {
                if (!origin->is_string())
                    throw BadRequest{where + ": origin_device must be text"};
                if (!origin->get_ref<const std::string&>().empty())
                    version.device = origin->get<std::string>();
            }
            // The row goes out again exactly as it came, less what is not a column.
            Json kept = Json::object();
            for (const auto& [column, value] : row.items()) {
                if (!isKnownColumn(*table, column))
                    continue;
                if (value.is_object() || value.is_array())
                    throw BadRequest{where + ": " + column + " must be a plain value"};
                kept[column] = value;
                if (column == "updated_at" && value.is_number_integer())
                    version.updatedAt = value.get<int64_t>();
            }
            version.body = kept.dump();
            versions.push_back(std::move(version));
        }
        if (!keys.empty()) {
            auto& list = synced[tableName];
            if (list.is_null())
                list = Json::array();
            for (auto& k : keys)
                list.push_back(std::move(k));
        }
    }
    m_storage->store(versions);

    // A row that lost to a later stored version is listed too: the server has
    // settled it, and sending it again would change nothing.
    Json answer;
    answer["synced"] = std::move(synced);
    return {200, answer.dump(), device};
}

Response SyncService::pull(const Request& request, const std::string& device) const
{
    const auto it = request.query.find("since");
    if (it == request.query.end() || it->second.empty())
        throw BadRequest{"since is missing"};
    const auto since = parseSince(it->second, m_settings.clientZone);
    if (!since)
        throw BadRequest{"since is not a date and time: " + it->second.substr(0, 64)};
    // Without a device name nothing is left out: every row is someone else's.
    return {200, recordsBody(m_storage->receivedSince(*since - kPullOverlapMs, device)), {}};
}

Response SyncService::full() const
{
    return {200, recordsBody(m_storage->all()), {}};
}

}  // namespace kavu::server
