#pragma once

#include "core/database/records.h"

#include <vector>

namespace kavu {

class AppDatabase;

// A member's claims, bereavement claims included, in table order.
std::vector<Claim> getClaimsForMember(AppDatabase& db, qint64 memberRowId);

}  // namespace kavu
