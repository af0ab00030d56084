#include "core/claims/claim_queries.h"

#include "core/database/app_database.h"

namespace kavu {

std::vector<Claim> getClaimsForMember(AppDatabase& db, qint64 memberRowId)
{
    return db.select<Claim>(QStringLiteral("WHERE member_id = ? ORDER BY id"), {memberRowId});
}

}  // namespace kavu
