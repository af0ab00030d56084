#pragma once

namespace kavu {

struct FacilityDetails;

// The rules a facility's details keep before they are stored, in the order the
// dialog shows its fields: a name, one of the offered districts, one of the
// three types (texts that are only blanks count as missing). The first rule
// broken is thrown as ValidationError::rule naming the FacilityDetails field.
// The dialog checks before it saves and the operations check again.
void validateFacilityDetails(const FacilityDetails& details);

}  // namespace kavu
