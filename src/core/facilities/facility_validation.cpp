/*
 * Checks a facility's details in field order and throws a ValidationError::rule for the first rule
 * broken: a name that is blank or only spaces, a district that is neither in districts() nor equal
 * to the stored one, or a type outside facilityTypes().
 */
#include "core/facilities/facility_validation.h"

#include "core/app_error.h"
#include "core/facilities/facility_queries.h"
#include "core/members/member_vocabulary.h"

namespace kavu {

void validateFacilityDetails(const FacilityDetails& details, const QString& storedDistrict)
{
    if (details.name.trimmed().isEmpty())
        throw ValidationError::rule(QStringLiteral("name"),
                                    QStringLiteral("Facility name is required."));
    const QString district = details.district.trimmed();
    // The trimmed district is compared, so surrounding blanks do not fail an offered district. An
    // empty storedDistrict, as for a new facility, allows only the offered list.
    if (!districts().contains(district) && (storedDistrict.isEmpty() || district != storedDistrict))
        throw ValidationError::rule(
            QStringLiteral("district"),
            QStringLiteral("Choose a district: %1.").arg(districts().join(QStringLiteral(", "))));
    if (!facilityTypes().contains(details.facilityType))
        throw ValidationError::rule(QStringLiteral("facilityType"),
                                    QStringLiteral("Choose a facility type: %1.")
                                        .arg(facilityTypes().join(QStringLiteral(", "))));
}

}  // namespace kavu
