/*
 * Holds the facility list and the facility notifier, each made on first request and kept while
 * this object lives, sharing the database worker and role given at construction.
 */
#include "core/facilities/facilities_state.h"

#include "core/facilities/facility_list.h"
#include "core/facilities/facility_notifier.h"

namespace kavu {

FacilitiesState::FacilitiesState(DbWorker& db, const Observable<QString>& currentUserRole)
    : m_db(db), m_role(currentUserRole)
{
}

FacilitiesState::~FacilitiesState() = default;

FacilityList& FacilitiesState::facilitiesProvider()
{
    // References handed out stay valid, since each pointer is set once and never replaced.
    if (!m_facilities)
        m_facilities = makeFacilityList(m_db);
    return *m_facilities;
}

FacilityNotifier& FacilitiesState::facilityNotifier()
{
    if (!m_notifier)
        m_notifier = std::make_unique<FacilityNotifier>(m_db, m_role);
    return *m_notifier;
}

}  // namespace kavu
