#pragma once

#include "core/database/records.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;
struct SequenceColumn;

// The three kinds of facility, as stored and shown.
const QStringList& facilityTypes();  // HOSPITAL, HEALTH_CENTRE, CLINIC
inline const QString kDefaultFacilityType = QStringLiteral("HOSPITAL");

// What the facility dialog hands over. Texts are stored trimmed; an empty
// phone or address is stored as NULL.
struct FacilityDetails {
    QString name;
    QString district;
    QString facilityType;
    QString phone;
    QString address;
};

// Every facility, active or not, in table order.
std::vector<Facility> getAllFacilities(AppDatabase& db);
// The facilities that are active, in table order.
std::vector<Facility> getActiveFacilities(AppDatabase& db);
std::optional<Facility> getFacilityById(AppDatabase& db, qint64 id);

// Inserts one row as given; returns its id.
qint64 insertFacility(AppDatabase& db, const ChangeSet& facility);
// Replaces the row with the facility's id by the facility's values; returns
// whether a row was changed.
bool updateFacility(AppDatabase& db, const Facility& facility);

// "FAC-<number>", at least three digits: one above the highest number of any
// stored code, whatever its prefix (the number is the text after the last
// "-"; one that is not a whole number counts as 0). An empty register gives
// FAC-006, because the five seeded codes are counted in.
QString generateFacilityCode(AppDatabase& db);
// The "FAC-" series of facilities.facility_code, for the number leases and clashes of sync.
const SequenceColumn& facilityCodeSequence();

// Adds an active facility with the next code, in one transaction. Returns it as stored.
Facility addFacility(AppDatabase& db, const FacilityDetails& details);
// Writes the dialog's columns (name, district, type, phone, address) and
// updated_at of one facility; its code and active flag stay as stored, and so
// does any other column written meanwhile. "Facility not found." when the row is gone.
Facility editFacility(AppDatabase& db, qint64 id, const FacilityDetails& details);
// Sets whether a facility is active, and its updated_at. "Facility not found."
// when the row is gone.
Facility setFacilityActive(AppDatabase& db, qint64 id, bool active);

}  // namespace kavu
