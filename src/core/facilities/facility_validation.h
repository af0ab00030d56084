#pragma once

#include <QString>

namespace kavu {

struct FacilityDetails;

// The rules a facility's details keep before they are stored, in the order the
// dialog shows its fields: a name, one of the offered districts, one of the
// three types (texts that are only blanks count as missing). The first rule
// broken is thrown as ValidationError::rule naming the FacilityDetails field.
// The dialog checks before it saves and the operations check again. An edit
// also accepts the district the facility has stored (a pulled or older row may
// name one that is not offered), so it can be saved unchanged.
void validateFacilityDetails(const FacilityDetails& details,
                             const QString& storedDistrict = QString());

}  // namespace kavu
