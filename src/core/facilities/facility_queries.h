#pragma once

#include "core/database/records.h"

#include <vector>

namespace kavu {

class AppDatabase;

// Every facility, active or not, in table order.
std::vector<Facility> getAllFacilities(AppDatabase& db);
// The facilities that are active, in table order.
std::vector<Facility> getActiveFacilities(AppDatabase& db);

}  // namespace kavu
