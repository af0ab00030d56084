/*
 * Keeps one fixed list of the synced tables and their columns, built once on first use, and
 * answers three lookups against it by linear search: a table by name, a column within a table, and
 * a table's position in the list. Callers get references and pointers into that one static vector.
 * These stay valid for the life of the program because nothing changes the list after it is built.
 */
#include "known_tables.h"

#include <algorithm>

namespace kavu::server {

// The function-local static is built once, on the first call, under C++ rules for initialising
// statics, so concurrent first calls are fine. The names are string_views of literals and never
// dangle. The vector order is the sync order that tableOrder reports. For example, members is 0,
// dependants 1, contributions 2 and claims 4. keyedByText is true only for scheme_settings.
const std::vector<KnownTable>& knownTables()
{
    // users (password hashes) and backup_logs never leave a desktop, so the
    // server does not keep them even when a desktop sends them.
    static const std::vector<KnownTable> tables = {
        {"members",
         {"id",
          "member_id",
          "full_name",
          "phone",
          "national_id",
          "district",
          "village",
          "tier",
          "status",
          "beneficiary_name",
          "beneficiary_phone",
          "beneficiary_relation",
          "enrolled_at",
          "cover_start_date",
          "cover_end_date",
          "total_paid",
          "annual_contribution",
          "cover_activated",
          "registered_by",
          "group_id",
          "created_at",
          "updated_at",
          "synced_at"},
         false},
        {"dependants",
         {"id", "member_id", "full_name", "relationship", "dob", "gender", "created_at",
          "updated_at", "synced_at"},
         false},
        {"contributions",
         {"id", "member_id", "amount", "balance_before", "balance_after", "activated_cover",
          "paid_at", "receipt_number", "period_covered", "cover_from", "cover_to", "payment_method",
          "recorded_by", "notes", "created_at", "updated_at", "synced_at"},
         false},
        {"facilities",
         {"id", "facility_code", "name", "district", "address", "phone", "facility_type",
          "is_active", "created_at", "updated_at", "synced_at"},
         false},
        {"claims",
         {"id",
          "claim_ref",
          "member_id",
          "dependant_id",
          "claim_type",
          "facility_id",
          "diagnosis",
          "amount_claimed",
          "amount_approved",
          "status",
          "rejection_reason",
          "submitted_by",
          "processed_by",
          "service_date",
          "submitted_at",
          "processed_at",
          "notes",
          "created_at",
          "updated_at",
          "synced_at"},
         false},
        {"audit_logs",
         {"id", "user_id", "action", "module", "description", "created_at", "updated_at",
          "synced_at"},
         false},
        {"scheme_settings", {"key", "value", "updated_at", "synced_at"}, true},
    };
    return tables;
}

// The scan is case-sensitive and exact, and the list has seven tables. The result points into the
// static list. An unknown or empty name gives nullptr.
const KnownTable* findKnownTable(std::string_view name)
{
    for (const auto& t : knownTables()) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// The match is exact and case-sensitive. A column missing from the list counts as unknown, even if
// the desktop table has it.
bool isKnownColumn(const KnownTable& table, std::string_view column)
{
    return std::find(table.columns.begin(), table.columns.end(), column) != table.columns.end();
}

// The index is the same position knownTables() holds. For example, "claims" gives 4 and
// "scheme_settings" gives 6. A name that is not in the list gives -1.
int tableOrder(std::string_view name)
{
    const auto& tables = knownTables();
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].name == name)
            return int(i);
    }
    return -1;
}

}  // namespace kavu::server
