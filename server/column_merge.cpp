#include "column_merge.h"

#include "known_tables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <map>

namespace kavu::server {

using Json = nlohmann::ordered_json;

namespace {

// The write that set a column.
struct Meta {
    int64_t seq = 0;
    std::string device;
    std::optional<int64_t> updatedAt;

    bool operator==(const Meta&) const = default;
};

// The key names the row, and the two times are the row's own: neither is
// merged as a value.
bool isMergedColumn(const std::string& column)
{
    return column != "id" && column != "key" && column != "updated_at" && column != "synced_at";
}

Json parseStored(const std::string& text, const char* what)
{
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        throw StorageError(std::string("a stored ") + what + " is not a JSON object");
    return parsed;
}

// The columns whose write is not the row's own.
std::map<std::string, Meta> readMeta(const StoredVersion& stored)
{
    std::map<std::string, Meta> meta;
    if (stored.columnMeta.empty())
        return meta;
    const Json parsed = parseStored(stored.columnMeta, "column record");
    for (const auto& [column, write] : parsed.items()) {
        if (!write.is_array() || write.size() != 3 || !write[0].is_number_integer() ||
            !write[1].is_string() || !(write[2].is_null() || write[2].is_number_integer()))
            throw StorageError("a stored column record is malformed");
        meta[column] = {write[0].get<int64_t>(), write[1].get<std::string>(),
                        write[2].is_null() ? std::nullopt
                                           : std::optional<int64_t>(write[2].get<int64_t>())};
    }
    return meta;
}

// The columns of row whose write is not rowWrite, in the row's order.
template <typename WriteOf>
std::string writeMeta(const Json& row, const WriteOf& writeOf, const Meta& rowWrite)
{
    Json out = Json::object();
    for (const auto& [column, value] : row.items()) {
        if (!isMergedColumn(column))
            continue;
        const Meta write = writeOf(column);
        if (write == rowWrite)
            continue;
        out[column] = Json::array(
            {write.seq, write.device, write.updatedAt ? Json(*write.updatedAt) : Json()});
    }
    return out.empty() ? std::string() : out.dump();
}

// Sets a column, a new one at its place in the table's column order.
void setColumn(Json& row, const std::string& table, const std::string& column, Json value)
{
    if (const auto it = row.find(column); it != row.end()) {
        *it = std::move(value);
        return;
    }
    const KnownTable* known = findKnownTable(table);
    auto position = [known](const std::string& name) {
        if (!known)
            return std::ptrdiff_t(std::numeric_limits<int>::max());
        return std::find(known->columns.begin(), known->columns.end(), name) -
               known->columns.begin();
    };
    const auto at = position(column);
    Json out = Json::object();
    bool placed = false;
    for (auto& [name, existing] : row.items()) {
        if (!placed && position(name) > at) {
            out[column] = value;
            placed = true;
        }
        out[name] = std::move(existing);
    }
    if (!placed)
        out[column] = std::move(value);
    row = std::move(out);
}

// Equal but for synced_at, whatever the key order; numbers compare as numbers.
bool sameRow(const Json& a, const Json& b)
{
    size_t count = 0;
    for (const auto& [column, value] : a.items()) {
        if (column == "synced_at")
            continue;
        ++count;
        const auto other = b.find(column);
        if (other == b.end() || *other != value)
            return false;
    }
    for (const auto& [column, value] : b.items()) {
        if (column != "synced_at")
            --count;
    }
    return count == 0;
}

// current + delta: whole when both are whole JSON numbers and the sum fits,
// else a double. A value that is not a number counts as 0.
Json added(const Json& current, const Json& delta)
{
    if (!current.is_number())
        return delta;
    const auto asInt64 = [](const Json& v) -> std::optional<int64_t> {
        if (v.is_number_unsigned())
            return v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())
                       ? std::optional<int64_t>(int64_t(v.get<uint64_t>()))
                       : std::nullopt;
        if (v.is_number_integer())
            return v.get<int64_t>();
        return std::nullopt;
    };
    const auto a = asInt64(current);
    const auto b = asInt64(delta);
    int64_t sum = 0;
    if (a && b && !__builtin_add_overflow(*a, *b, &sum))
        return sum;
    return current.get<double>() + delta.get<double>();
}

}  // namespace

MergedRow mergeRow(const RowVersion& pushed, const std::optional<StoredVersion>& stored,
                   const AppliedIncrements& applied, int64_t seq)
{
    MergedRow out;
    if (!stored) {
        // The absolute values already hold every payment the desktop made:
        // its increments are recorded, not added.
        out.write = true;
        out.body = pushed.body;
        out.device = pushed.device;
        out.updatedAt = pushed.updatedAt;
        for (const auto& inc : pushed.increments) {
            if (isMergedColumn(inc.column))
                out.nowApplied.emplace_back(inc.column, inc.key);
        }
        return out;
    }

    Json row = parseStored(stored->body, "row");
    const Json sent = Json::parse(pushed.body);
    const Meta storedWrite{stored->seq, stored->device, stored->updatedAt};
    const Meta thisWrite{seq, pushed.device, pushed.updatedAt};
    std::map<std::string, Meta> meta = readMeta(*stored);
    auto writeOf = [&](const std::string& column) {
        const auto it = meta.find(column);
        return it == meta.end() ? storedWrite : it->second;
    };
    bool changed = false;
    std::vector<std::string> replacedDevices;

    auto take = [&](const std::string& column) {
        if (!isMergedColumn(column))
            return;
        const bool incremented =
            std::any_of(pushed.increments.begin(), pushed.increments.end(),
                        [&](const Increment& inc) { return inc.column == column; });
        if (incremented)
            return;
        const auto value = sent.find(column);
        if (value == sent.end())
            return;
        if (const auto current = row.find(column); current != row.end() && *current == *value)
            return;
        const Meta write = writeOf(column);
        if (write.device != pushed.device && write.seq > pushed.base) {
            // Concurrent: the later updated_at wins. An equal or a missing
            // time lets this push win, as it was received later: the same
            // rule as for whole rows.
            const bool wins =
                !pushed.updatedAt || !write.updatedAt || *pushed.updatedAt >= *write.updatedAt;
            if (!wins) {
                out.pushedLost = true;
                return;
            }
            if (std::find(replacedDevices.begin(), replacedDevices.end(), write.device) ==
                replacedDevices.end())
                replacedDevices.push_back(write.device);
        }
        setColumn(row, pushed.table, column, *value);
        meta[column] = thisWrite;
        changed = true;
    };
    if (pushed.changedColumns) {
        for (const auto& column : *pushed.changedColumns)
            take(column);
    } else {
        for (const auto& [column, value] : sent.items())
            take(column);
    }

    for (const auto& inc : pushed.increments) {
        if (!isMergedColumn(inc.column) || applied.count({inc.column, inc.key}))
            continue;
        const auto current = row.find(inc.column);
        setColumn(row, pushed.table, inc.column,
                  added(current == row.end() ? Json() : *current, Json::parse(inc.delta)));
        meta[inc.column] = thisWrite;
        out.nowApplied.emplace_back(inc.column, inc.key);
        changed = true;
    }

    out.updatedAt = stored->updatedAt;
    if (pushed.updatedAt && (!stored->updatedAt || *pushed.updatedAt > *stored->updatedAt)) {
        setColumn(row, pushed.table, "updated_at", *pushed.updatedAt);
        out.updatedAt = pushed.updatedAt;
        changed = true;
    }
    if (const auto syncedAt = sent.find("synced_at"); syncedAt != sent.end())
        setColumn(row, pushed.table, "synced_at", *syncedAt);

    const bool same = sameRow(row, sent);
    if (same && !changed)
        return out;
    // A merged row that is not the pushed one goes to every desktop, the
    // pusher included: a pull leaves out only a puller's own rows.
    out.write = true;
    out.device = same ? pushed.device : std::string();
    out.body = row.dump();
    out.columnMeta = writeMeta(row, writeOf, {seq, out.device, out.updatedAt});
    for (const auto& device : replacedDevices)
        out.replaced.push_back(
            {pushed.table, pushed.key, stored->body, device, stored->receivedAtMs});
    return out;
}

}  // namespace kavu::server
