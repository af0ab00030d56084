#include "core/sync/sync_queries.h"

#include "core/database/app_database.h"

namespace kavu {

int countUnsyncedRecords(AppDatabase& db)
{
    int total = 0;
    for (const char* table : {"members", "contributions", "claims", "facilities", "dependants"}) {
        try {
            total += int(
                db.scalar(QStringLiteral("SELECT COUNT(*) as c FROM %1 WHERE synced_at IS NULL OR "
                                         "updated_at > synced_at")
                              .arg(QLatin1String(table)))
                    .toLongLong());
        } catch (const std::exception&) {
            // One unreadable table must not hide the others' count.
        }
    }
    return total;
}

}  // namespace kavu
