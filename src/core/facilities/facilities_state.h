#pragma once

#include "core/observable.h"

#include <QString>
#include <memory>

namespace kavu {

class DbWorker;
class FacilityNotifier;
struct Facility;
template <typename Row> class RowList;
using FacilityList = RowList<Facility>;

// The facility register's holder and controller. AppState makes it on first
// read and keeps it for the whole run.
class FacilitiesState {
public:
    FacilitiesState(DbWorker& db, const Observable<QString>& currentUserRole);
    ~FacilitiesState();
    FacilitiesState(const FacilitiesState&) = delete;
    FacilitiesState& operator=(const FacilitiesState&) = delete;

    // Every facility in table order, kept up to date row by row. Watched from its first read.
    FacilityList& facilitiesProvider();
    FacilityNotifier& facilityNotifier();

private:
    DbWorker& m_db;
    const Observable<QString>& m_role;
    std::unique_ptr<FacilityList> m_facilities;
    std::unique_ptr<FacilityNotifier> m_notifier;
};

}  // namespace kavu
