/*
 * Tells the generic row list how to read facilities: a row count, a full read in one batch, and a
 * reread of chosen ids, kept sorted by id.
 */
#include "core/facilities/facility_list.h"

#include "core/database/app_database.h"
#include "core/facilities/facility_queries.h"

namespace kavu {

DbWorker::RowSource<Facility> facilityListSource()
{
    DbWorker::RowSource<Facility> source;
    source.table = QStringLiteral("facilities");
    source.count = [](AppDatabase& db) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM facilities")).toLongLong();
    };
    // The register is small: one batch.
    source.readAll = [](AppDatabase& db,
                        const std::function<void(std::vector<Facility> &&)>& batch) {
        batch(getAllFacilities(db));
    };
    // Ids whose row is gone are skipped, so the result can be shorter than `ids`: asking for 3 and
    // 7 after 7 was deleted gives only row 3.
    source.readRows = [](AppDatabase& db, const QList<qint64>& ids) {
        std::vector<Facility> rows;
        for (qint64 id : ids) {
            if (std::optional<Facility> f = getFacilityById(db, id))
                rows.push_back(std::move(*f));
        }
        return rows;
    };
    return source;
}

std::unique_ptr<FacilityList> makeFacilityList(DbWorker& db, QObject* parent)
{
    // Ascending id, matching the ORDER BY id of getAllFacilities.
    return std::make_unique<FacilityList>(
        db, facilityListSource(), [](const Facility& a, const Facility& b) { return a.id < b.id; },
        parent);
}

}  // namespace kavu
