#pragma once

#include <QStringList>

namespace kavu {

// The 28 condition names a claim's diagnosis must match exactly, case
// included, in the order the forms offer them. Fixed: the scheme
// configuration's condition lists do not change it.
const QStringList& coveredConditionNames();

}  // namespace kavu
