#include "core/facilities/facility_queries.h"

#include "core/database/app_database.h"

namespace kavu {

std::vector<Facility> getAllFacilities(AppDatabase& db)
{
    return db.select<Facility>(QStringLiteral("ORDER BY id"));
}

std::vector<Facility> getActiveFacilities(AppDatabase& db)
{
    return db.select<Facility>(QStringLiteral("WHERE is_active = 1 ORDER BY id"));
}

}  // namespace kavu
