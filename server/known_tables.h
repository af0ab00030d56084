#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavu::server {

// The desktops' tables that take part in sync, in the order they are sent and
// returned (parents before the rows that refer to them). Names from a request
// are only ever compared against this list; none is pasted into SQL.
struct KnownTable {
    std::string_view name;
    std::vector<std::string_view> columns;  // in the table's column order
    bool keyedByText;                       // scheme_settings: by "key"; the rest by integer "id"
};

const std::vector<KnownTable>& knownTables();
const KnownTable* findKnownTable(std::string_view name);
bool isKnownColumn(const KnownTable& table, std::string_view column);
int tableOrder(std::string_view name);  // position in knownTables(), or -1

}  // namespace kavu::server
