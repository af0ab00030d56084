#pragma once

#include "core/database/records.h"
#include "core/row_list.h"

namespace kavu {

// Every facility, active or not, in table order (by row id), kept up to date
// row by row after each write.
using FacilityList = RowList<Facility>;

DbWorker::RowSource<Facility> facilityListSource();
std::unique_ptr<FacilityList> makeFacilityList(DbWorker& db, QObject* parent = nullptr);

}  // namespace kavu
