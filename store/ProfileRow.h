// The profile in the current row of the profile query: the one place that reads the
// columns of ACCOUNT into a Profile.
#pragma once

#include "Profile.h"

namespace brivelo {

namespace fb {
class FbReadOnlyQuery;
}

// Throws fb::DbError on a bad row.
Profile ProfileFromRow(const fb::FbReadOnlyQuery& q);

}  // namespace brivelo
