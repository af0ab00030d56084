#include "sync_service.h"

#include "known_tables.h"
#include "since_time.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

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

// {table: [bodies]}: the stored bodies are compact JSON already, so they are
// joined as they are; tables go parents first, bodies in the order given.
template <typename Item> void appendByTable(std::string& out, std::vector<Item>& items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return tableOrder(a.table) < tableOrder(b.table);
    });
    out += '{';
    const std::string* current = nullptr;
    for (const auto& item : items) {
        if (tableOrder(item.table) < 0)
            continue;
        if (!current || item.table != *current) {
            if (current)
                out += "],";
            out += Json(item.table).dump();
            out += ":[";
            current = &item.table;
        } else {
            out += ',';
        }
        out += item.body;
    }
    if (current)
        out += ']';
    out += '}';
}

// {"records": {table: [rows]}}, rows by receipt. With syncFields, "cursor"
// and "tombstones" follow, and "lost_versions" when the puller has any: its
// own versions that a concurrent write replaced, for its user to look at.
// The rows and tombstones a desktop asks for in one page (X-Sync-Page-Rows),
// kept within bounds; 0 when it asks for no pages.
int64_t pageRows(const Request& request)
{
    const std::string asked = request.header("x-sync-page-rows");
    if (asked.empty())
        return 0;
    if (asked.size() > 9 || asked.find_first_not_of("0123456789") != std::string::npos)
        throw BadRequest{"X-Sync-Page-Rows must be a whole number"};
    return std::clamp<int64_t>(std::stoll(asked), kMinPageRows, kMaxPageRows);
}

std::string answerBody(Snapshot snap, bool syncFields, const std::string& epoch = {},
                       std::optional<int64_t> remaining = std::nullopt)
{
    std::string out = "{\"records\":";
    appendByTable(out, snap.rows);
    if (syncFields) {
        std::stable_sort(
            snap.tombstones.begin(), snap.tombstones.end(),
            [](const auto& a, const auto& b) { return tableOrder(a.table) < tableOrder(b.table); });
        Json tombstones = Json::object();
        for (const auto& t : snap.tombstones) {
            if (tableOrder(t.table) < 0)
                continue;
            auto& list = tombstones[t.table];
            if (list.is_null())
                list = Json::array();
            // The key is the id as it was sent, so it reads back as the same number.
            list.push_back(Json{{"id", Json::parse(t.key)}, {"deleted_at", t.deletedAt}});
        }
        out += ",\"cursor\":" + std::to_string(snap.cursor);
        out += ",\"tombstones\":" + tombstones.dump();
        if (!snap.lostVersions.empty()) {
            out += ",\"lost_versions\":";
            appendByTable(out, snap.lostVersions);
        }
        if (snap.more)
            out += ",\"more\":true";
        if (remaining)
            out += ",\"remaining\":" + std::to_string(*remaining);
        if (!epoch.empty())
            out += ",\"epoch\":" + Json(epoch).dump();
    }
    out += '}';
    return out;
}

// The column of a table that holds a business number, if any.
const char* numberColumn(const std::string& table)
{
    if (table == "members")
        return "member_id";
    if (table == "contributions")
        return "receipt_number";
    if (table == "claims")
        return "claim_ref";
    if (table == "facilities")
        return "facility_code";
    return nullptr;
}

bool isSeriesText(const std::string& s)
{
    return !s.empty() && s.size() <= 32 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// "KAVU-2026-0042" -> ("KAVU-2026-", 42); nothing unless the text after the
// last "-" is 1 to 18 digits and the series is one a lease could name.
std::optional<SeenNumber> seenNumber(const std::string& value)
{
    const auto dash = value.rfind('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const std::string digits = value.substr(dash + 1);
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    SeenNumber seen{value.substr(0, dash + 1), std::stoll(digits)};
    if (!isSeriesText(seen.series))
        return std::nullopt;
    return seen;
}

// A whole JSON number within [low, high], or nothing.
std::optional<int64_t> wholeIn(const Json& value, int64_t low, int64_t high)
{
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > uint64_t(high))
            return std::nullopt;
        return int64_t(v) >= low ? std::optional<int64_t>(int64_t(v)) : std::nullopt;
    }
    if (!value.is_number_integer())
        return std::nullopt;
    const auto v = value.get<int64_t>();
    return v >= low && v <= high ? std::optional<int64_t>(v) : std::nullopt;
}

Json parseObject(const std::string& text)
{
    Json body;
    try {
        body = Json::parse(text);
    } catch (const Json::exception&) {
        // Not only bad syntax: a number beyond a double's range is refused too.
        throw BadRequest{"malformed JSON"};
    }
    if (!body.is_object())
        throw BadRequest{"the body must be a JSON object"};
    return body;
}

// The body's device_id: text of 1 to 200 characters.
std::string requiredDeviceId(const Json& body)
{
    const auto it = body.find("device_id");
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > 200)
        throw BadRequest{"device_id must be text of 1 to 200 characters"};
    return it->get<std::string>();
}

constexpr int64_t kMaxFloor = 999999999999999999;  // 18 digits, like the numbers read from rows

// The only table whose rows a desktop deletes for good (a dependant taken off
// a member). Other rows end by a status change; a tombstone for one of them
// would erase what other desktops still hold, so it is refused.
constexpr std::string_view kTombstonedTable = "dependants";

constexpr size_t kMaxIncrementKey = 64;  // characters

// The largest addition a payment may make, either way: far above any amount
// an office records, and small enough that adding it to any finite stored
// total stays finite. An unbounded one could take a total past a double's
// range, which JSON writes as null, and every desktop would then skip the row.
constexpr double kMaxDelta = 1e15;

// A key from a request in an error message: long keys are cut short.
std::string clipped(const std::string& key)
{
    return key.size() > 64 ? key.substr(0, 64) + "..." : key;
}

size_t characters(const std::string& utf8)
{
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// The object's "base": a whole number of 0 or more; nothing when absent or null.
std::optional<int64_t> baseOf(const Json& object, const std::string& where)
{
    const auto it = object.find("base");
    if (it == object.end() || it->is_null())
        return std::nullopt;
    const auto base = wholeIn(*it, 0, std::numeric_limits<int64_t>::max());
    if (!base)
        throw BadRequest{where + "base must be a whole number of 0 or more"};
    return base;
}

using RowKey = std::pair<std::string, std::string>;  // table, key as in RowVersion

// The rows of a known table in a column-aware field ({table: {key: ...}}),
// checked for shape; unknown tables are skipped, like unknown tables of records.
template <typename Visit> void forEachKnownRow(const Json& body, const char* field, Visit visit)
{
    const auto it = body.find(field);
    if (it == body.end() || it->is_null())
        return;
    if (!it->is_object())
        throw BadRequest{std::string(field) + " must be an object"};
    for (const auto& [tableName, rows] : it->items()) {
        const KnownTable* table = findKnownTable(tableName);
        if (!table || rows.is_null())
            continue;
        const std::string where = std::string(field) + "." + tableName;
        if (!rows.is_object())
            throw BadRequest{where + " must be an object"};
        for (const auto& [key, entry] : rows.items()) {
            const std::string entryWhere = where + "." + clipped(key);
            if (!entry.is_object())
                throw BadRequest{entryWhere + " must be an object"};
            visit(*table, RowKey{tableName, key}, entry, entryWhere);
        }
    }
}

struct ChangedEntry {
    std::vector<std::string> columns;  // known columns only
    std::optional<int64_t> base;
};

// "changed": {table: {key: {"columns": [names], "base": n}}}.
std::map<RowKey, ChangedEntry> changedEntries(const Json& body)
{
    std::map<RowKey, ChangedEntry> out;
    forEachKnownRow(body, "changed",
                    [&](const KnownTable& table, const RowKey& row, const Json& entry,
                        const std::string& where) {
                        const auto columns = entry.find("columns");
                        if (columns == entry.end() || !columns->is_array() ||
                            !std::all_of(columns->begin(), columns->end(),
                                         [](const Json& c) { return c.is_string(); }))
                            throw BadRequest{where + ": columns must be an array of text"};
                        ChangedEntry changed;
                        changed.base = baseOf(entry, where + ": ");
                        for (const auto& column : *columns) {
                            if (isKnownColumn(table, column.get_ref<const std::string&>()))
                                changed.columns.push_back(column.get<std::string>());
                        }
                        out[row] = std::move(changed);
                    });
    return out;
}

// "increments": {table: {key: {column: {incrementKey: delta}}}}; unknown
// columns are skipped.
std::map<RowKey, std::vector<Increment>> incrementEntries(const Json& body)
{
    std::map<RowKey, std::vector<Increment>> out;
    forEachKnownRow(
        body, "increments",
        [&](const KnownTable& table, const RowKey& row, const Json& columns,
            const std::string& where) {
            for (const auto& [column, entries] : columns.items()) {
                if (!isKnownColumn(table, column))
                    continue;
                const std::string columnWhere = where + "." + column;
                if (!entries.is_object())
                    throw BadRequest{columnWhere + " must be an object"};
                for (const auto& [key, delta] : entries.items()) {
                    const size_t length = characters(key);
                    if (length == 0 || length > kMaxIncrementKey)
                        throw BadRequest{columnWhere +
                                         ": increment keys must be text of 1 to 64 characters"};
                    if (!delta.is_number() || !(std::abs(delta.get<double>()) <= kMaxDelta))
                        throw BadRequest{columnWhere +
                                         ": delta must be a number from -1e15 to 1e15"};
                    out[row].push_back({column, key, delta.dump()});
                }
            }
        });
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
    // A message may quote the request, which may not be UTF-8: such bytes
    // are replaced rather than thrown on, so a bad request never becomes a 500.
    return {status, Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace),
            {}};
}

SyncService::SyncService(std::shared_ptr<Storage> storage, ServiceSettings settings, Clock clock)
    : m_storage(std::move(storage)), m_settings(std::move(settings)),
      m_clock(clock ? std::move(clock) : systemNowMs)
{
}

bool SyncService::keysEqual(const std::string& a, const std::string& b)
{
    auto digest = [](const std::string& text) {
        return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                        QCryptographicHash::Sha256);
    };
    const QByteArray x = digest(a);
    const QByteArray y = digest(b);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

int FailedAttempts::waitFor(const std::string& address, int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    forgetOld(nowMs);
    const auto it = m_failures.find(address);
    if (it == m_failures.end() || int(it->second.size()) < kMaxPerMinute)
        return 0;
    // Until the oldest failure of the last minute is a minute old.
    return int((it->second.front() + 60000 - nowMs + 999) / 1000);
}

void FailedAttempts::note(const std::string& address, int64_t nowMs)
{
    std::lock_guard lock(m_mutex);
    auto& times = m_failures[address];
    times.push_back(nowMs);
    while (int(times.size()) > kMaxPerMinute)
        times.pop_front();
}

void FailedAttempts::forgetOld(int64_t nowMs)
{
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        auto& times = it->second;
        while (!times.empty() && times.front() <= nowMs - 60000)
            times.pop_front();
        // Addresses without recent failures are dropped, so the map stays
        // as small as the number of addresses failing now.
        it = times.empty() ? m_failures.erase(it) : std::next(it);
        if (nowMs - m_lastSweepMs < 1000 && it != m_failures.end())
            break;  // a full sweep at most once a second
    }
    m_lastSweepMs = nowMs;
}

std::optional<Response> SyncService::admit(const Request& request,
                                           const std::string& clientAddress) const
{
    // Open without a key: the version check, and the reachability check when
    // it sends none.
    if (request.path == "/api/version" ||
        (request.path == "/api/health" && !request.headers.count("x-api-key")))
        return std::nullopt;
    if (keysEqual(request.header("x-api-key"), m_settings.apiKey))
        return std::nullopt;
    const int64_t now = m_clock();
    if (const int wait = m_failures->waitFor(clientAddress, now); wait > 0) {
        Response refused = jsonError(429, "too many failed attempts; try again later");
        refused.retryAfterSeconds = wait;
        return refused;
    }
    m_failures->note(clientAddress, now);
    return jsonError(401, "missing or wrong API key");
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
        if (!request.headers.count("x-api-key"))
            return health();
        if (!keysEqual(request.header("x-api-key"), m_settings.apiKey))
            return jsonError(401, "missing or wrong API key");
        // Whoever holds the key (an administrator, a monitor) also learns
        // whether the store answers.
        try {
            m_storage->ping();
        } catch (const StorageError& e) {
            std::fprintf(stderr, "storage failure: %s\n", e.what());
            return {503, R"({"status":"unavailable","store":"not answering"})", {}};
        }
        return {200, R"({"status":"ok","store":"ok"})", {}};
    }
    if (request.path == "/api/version")
        return get ? version() : jsonError(405, "method not allowed");

    const bool numbersPath =
        request.path == "/api/sync/device" || request.path == "/api/sync/lease";
    const bool syncPath = request.path == "/api/sync/push" || request.path == "/api/sync/pull" ||
                          request.path == "/api/sync/full" ||
                          ((numbersPath || request.path == kFullPagePath) &&
                           m_settings.wireForm >= 2);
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
        else if (request.path == "/api/sync/device")
            response = request.method == "POST" ? this->device(request)
                                                : jsonError(405, "method not allowed");
        else if (request.path == "/api/sync/lease")
            response =
                request.method == "POST" ? lease(request) : jsonError(405, "method not allowed");
        else if (request.path == kFullPagePath)
            response = get ? fullPage(request) : jsonError(405, "method not allowed");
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
    const Json body = parseObject(request.body);

    std::string device = headerDevice;
    if (const auto it = body.find("device_id"); it != body.end() && !it->is_null()) {
        if (!it->is_string())
            throw BadRequest{"device_id must be text"};
        if (!it->get_ref<const std::string&>().empty())
            device = it->get<std::string>();
    }

    const auto records = body.find("records");
    const bool hasRecords = records != body.end() && !records->is_null();
    if (hasRecords && !records->is_object())
        throw BadRequest{"records must be an object"};

    // Everything is checked before anything is stored, so a refused push stores nothing.
    const int64_t now = m_clock();
    PushBatch batch;
    // What the desktop says it changed; the previous wire form knew none of it.
    std::optional<int64_t> base;
    std::map<RowKey, ChangedEntry> changed;
    std::map<RowKey, std::vector<Increment>> increments;
    if (m_settings.wireForm >= 2) {
        base = baseOf(body, "");
        changed = changedEntries(body);
        increments = incrementEntries(body);
        auto given = [&](const char* field) {
            const auto it = body.find(field);
            return it != body.end() && !it->is_null();
        };
        batch.columnAware = given("base") || given("changed") || given("increments");
    }
    std::map<std::string, int64_t> seen;  // series -> highest number in this push
    Json synced = Json::object();
    static const Json kNoRecords = Json::object();
    const Json& recordMap = hasRecords ? *records : kNoRecords;
    for (const auto& [tableName, rows] : recordMap.items()) {
        const KnownTable* table = findKnownTable(tableName);
        if (!table)
            continue;  // a newer desktop's table: not refused, not kept
        if (rows.is_null())
            continue;
        if (!rows.is_array())
            throw BadRequest{"records." + tableName + " must be an array"};
        const char* numbered = numberColumn(tableName);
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
            // Every pushed number counts, a losing version's too: a lease
            // must never hand it out again.
            if (numbered) {
                if (const auto n = kept.find(numbered); n != kept.end() && n->is_string()) {
                    if (const auto number = seenNumber(n->get<std::string>())) {
                        auto& highest = seen[number->series];
                        highest = std::max(highest, number->number);
                    }
                }
            }
            version.body = kept.dump();
            if (batch.columnAware) {
                const RowKey rowKey{tableName, version.key};
                const auto entry = changed.find(rowKey);
                std::optional<int64_t> rowBase = base;
                if (entry != changed.end()) {
                    version.changedColumns = entry->second.columns;
                    if (entry->second.base)
                        rowBase = entry->second.base;
                }
                version.base = rowBase.value_or(0);
                if (const auto inc = increments.find(rowKey); inc != increments.end())
                    version.increments = inc->second;
            }
            batch.rows.push_back(std::move(version));
        }
        if (!keys.empty()) {
            auto& list = synced[tableName];
            if (list.is_null())
                list = Json::array();
            for (auto& k : keys)
                list.push_back(std::move(k));
        }
    }

    // {"tombstones": {table: [{"id": 12, "deleted_at": 1767225600}]}}; the
    // previous wire form knew no such field and ignored it.
    const auto tombstones = body.find("tombstones");
    const bool hasTombstones =
        m_settings.wireForm >= 2 && tombstones != body.end() && !tombstones->is_null();
    Json syncedTombstones = Json::object();
    Json refusedTombstones = Json::object();
    if (hasTombstones) {
        if (!tombstones->is_object())
            throw BadRequest{"tombstones must be an object"};
        for (const auto& [tableName, list] : tombstones->items()) {
            const KnownTable* table = findKnownTable(tableName);
            // Settings are keyed by text and never deleted: skipped, like unknown tables.
            if (!table || table->keyedByText || list.is_null())
                continue;
            const bool taken = tableName == kTombstonedTable;
            if (!list.is_array())
                throw BadRequest{"tombstones." + tableName + " must be an array"};
            Json ids = Json::array();
            size_t index = 0;
            for (const auto& entry : list) {
                const std::string where =
                    "tombstones." + tableName + " entry " + std::to_string(index++);
                if (!entry.is_object())
                    throw BadRequest{where + " must be an object"};
                const auto id = entry.find("id");
                if (id == entry.end() || !id->is_number_integer())
                    throw BadRequest{where + ": id must be an integer"};
                const auto deletedAt = entry.find("deleted_at");
                if (deletedAt == entry.end() || !deletedAt->is_number_integer())
                    throw BadRequest{where + ": deleted_at must be an integer"};
                if (taken)
                    batch.tombstones.push_back(
                        {tableName, id->dump(), deletedAt->get<int64_t>(), device, now});
                ids.push_back(*id);
            }
            if (!ids.empty())
                (taken ? syncedTombstones : refusedTombstones)[tableName] = std::move(ids);
        }
    }

    for (const auto& [series, number] : seen)
        batch.seen.push_back({series, number});
    std::vector<size_t> lost;
    if (!batch.rows.empty() || !batch.tombstones.empty() || !batch.seen.empty())
        lost = m_storage->store(batch);

    // A row that lost to a later stored version is listed too: the server has
    // settled it, and sending it again would change nothing. It is also named
    // under "lost", so the desktop that sent it can show its user that its
    // version did not win (the server keeps it among the losers).
    Json answer;
    answer["synced"] = std::move(synced);
    if (hasTombstones)
        answer["synced_tombstones"] = std::move(syncedTombstones);
    if (!refusedTombstones.empty())
        answer["refused_tombstones"] = std::move(refusedTombstones);
    if (m_settings.wireForm >= 2 && !lost.empty()) {
        Json lostKeys = Json::object();
        for (const size_t index : lost) {
            const RowVersion& row = batch.rows[index];
            const KnownTable* table = findKnownTable(row.table);
            auto& list = lostKeys[row.table];
            if (list.is_null())
                list = Json::array();
            if (table && table->keyedByText)
                list.push_back(row.key);
            else
                list.push_back(Json::parse(row.key));
        }
        answer["lost"] = std::move(lostKeys);
    }
    if (m_settings.wireForm >= 2)
        answer["epoch"] = m_storage->epoch();
    return {200, answer.dump(), device};
}

Response SyncService::pull(const Request& request, const std::string& device) const
{
    const auto it = request.query.find("since");
    if (it == request.query.end() || it->second.empty())
        throw BadRequest{"since is missing"};
    const std::string& since = it->second;
    const bool syncFields = m_settings.wireForm >= 2;
    // Without a device name nothing is left out: every row is someone else's.
    if (syncFields && since.find_first_not_of("0123456789") == std::string::npos) {
        if (since.size() > 18)
            throw BadRequest{"since is not a cursor: " + since.substr(0, 64)};
        const int64_t cursor = std::stoll(since);
        // Only a desktop that asks for pages gets them: one that does not would
        // take the first page's cursor for the end and never ask for the rest.
        const int64_t limit = pageRows(request);
        Snapshot snap = m_storage->receivedAfter(cursor - kCursorOverlap, device, limit);
        const auto remaining = remainingAfter(request, snap, device);
        return {200, answerBody(std::move(snap), true, m_storage->epoch(), remaining), {}};
    }
    const auto sinceMs = parseSince(since, m_settings.clientZone);
    if (!sinceMs)
        throw BadRequest{"since is not a date and time: " + since.substr(0, 64)};
    // A desktop's first pull goes by date and time; its pages after the
    // first go by the first page's cursor.
    if (!syncFields)
        return {200, answerBody(m_storage->receivedSince(*sinceMs - kPullOverlapMs, device), false),
                {}};
    Snapshot snap = m_storage->receivedSince(*sinceMs - kPullOverlapMs, device, pageRows(request));
    const auto remaining = remainingAfter(request, snap, device);
    return {200, answerBody(std::move(snap), true, m_storage->epoch(), remaining), {}};
}

Response SyncService::full() const
{
    const bool syncFields = m_settings.wireForm >= 2;
    return {200, answerBody(m_storage->all(), syncFields, syncFields ? m_storage->epoch() : ""),
            {}};
}

std::optional<int64_t> SyncService::remainingAfter(const Request& request, const Snapshot& page,
                                                   const std::string& device) const
{
    // Counted only when asked (the first page), so the pages after it cost no count.
    if (request.header("x-sync-count") != "1")
        return std::nullopt;
    return page.more ? m_storage->countAfter(page.cursor, device) : 0;
}

Response SyncService::fullPage(const Request& request) const
{
    int64_t after = 0;
    if (const auto it = request.query.find("after"); it != request.query.end()) {
        const std::string& text = it->second;
        if (text.empty() || text.size() > 18 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            throw BadRequest{"after must be a receive sequence number"};
        after = std::stoll(text);
    }
    const int64_t limit = pageRows(request);
    Snapshot snap = m_storage->allAfter(after, limit > 0 ? limit : kDefaultPageRows);
    const auto remaining = remainingAfter(request, snap, {});
    return {200, answerBody(std::move(snap), true, m_storage->epoch(), remaining), {}};
}

Response SyncService::device(const Request& request) const
{
    const Json body = parseObject(request.body);
    const std::string deviceId = requiredDeviceId(body);
    std::optional<int64_t> proposed;
    if (const auto it = body.find("device_number"); it != body.end() && !it->is_null()) {
        proposed = wholeIn(*it, 1, kMaxDeviceNumber);
        if (!proposed)
            throw BadRequest{"device_number must be a whole number from 1 to 2147483647"};
        // Ids made from a larger number would pass 2^53: taken as no proposal.
        if (*proposed > kMaxUsableDeviceNumber)
            proposed.reset();
    }
    // The device has used up its block of ids and asks for another number.
    bool newBlock = false;
    if (const auto it = body.find("new_block"); it != body.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw BadRequest{"new_block must be true or false"};
        newBlock = it->get<bool>();
    }
    const int64_t number = m_storage->registerDevice(deviceId, proposed, newBlock);
    return {200, Json{{"device_number", number}, {"epoch", m_storage->epoch()}}.dump(), deviceId};
}

Response SyncService::lease(const Request& request) const
{
    const Json body = parseObject(request.body);
    const std::string deviceId = requiredDeviceId(body);
    const auto series = body.find("series");
    if (series == body.end() || !series->is_string() ||
        !isSeriesText(series->get_ref<const std::string&>()))
        throw BadRequest{"series must be 1 to 32 printable ASCII characters"};
    const auto countField = body.find("count");
    const auto count = countField == body.end() ? std::nullopt : wholeIn(*countField, 1, 1000);
    if (!count)
        throw BadRequest{"count must be a whole number from 1 to 1000"};
    int64_t floor = 0;
    if (const auto it = body.find("floor"); it != body.end() && !it->is_null()) {
        const auto f = wholeIn(*it, 0, kMaxFloor);
        if (!f)
            throw BadRequest{"floor must be a whole number from 0 to " + std::to_string(kMaxFloor)};
        floor = *f;
    }
    const std::string name = series->get<std::string>();
    const Lease granted = m_storage->lease(name, *count, floor);
    Json answer;
    answer["series"] = name;
    answer["first"] = granted.first;
    answer["last"] = granted.last;
    answer["epoch"] = m_storage->epoch();
    return {200, answer.dump(), deviceId};
}

}  // namespace kavu::server
