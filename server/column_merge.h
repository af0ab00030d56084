#pragma once

#include "storage.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kavu::server {

// A stored row as a store loads it for a merge.
struct StoredVersion {
    std::string body;
    int64_t seq = 0;
    std::string device;
    std::optional<int64_t> updatedAt;
    // Which write set each column: {"phone":[seq,"device",updated_at],...}
    // for the columns whose write is not the row's own (seq, device,
    // updated_at). Empty: every column was set by the row's own write, as for
    // every row stored whole.
    std::string columnMeta;
    int64_t receivedAtMs = 0;
};

// (column, increment key) pairs already added to a row.
using AppliedIncrements = std::set<std::pair<std::string, std::string>>;

struct MergedRow {
    bool write = false;  // store the four fields below under the push's sequence number
    std::string body;
    std::string device;  // empty when the merged row is not the pushed one: everyone pulls it
    std::optional<int64_t> updatedAt;
    std::string columnMeta;  // as in StoredVersion; empty is stored as none
    // A column of the pushed version lost to a concurrent later write: the
    // pushed version is kept among the losers and named as lost to its sender.
    bool pushedLost = false;
    // The stored version as it stood, once for each device whose column a
    // concurrent write replaced: kept among the losers, and that device is
    // told in its next pull.
    std::vector<LosingVersion> replaced;
    std::vector<std::pair<std::string, std::string>> nowApplied;  // record these increments
};

// Merges one pushed row of a column-aware push into the stored one (none: the
// row is new to the server), column by column. seq is the receive sequence
// number the push takes for this row. A column changes when the desktop
// changed it: the columns it names (else every column it sent) whose value
// differs from the stored one. A change is concurrent when another device set
// the column after the pusher's base; concurrent changes are settled by
// updated_at. Increments are added once per key; the absolute value of an
// incremented column is not taken. Throws StorageError on a stored body that
// is not a JSON object.
MergedRow mergeRow(const RowVersion& pushed, const std::optional<StoredVersion>& stored,
                   const AppliedIncrements& applied, int64_t seq);

}  // namespace kavu::server
