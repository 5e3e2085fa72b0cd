#pragma once

#include "KeyZone.h"

#include <vector>

namespace Corvane::Common
{
// -1, 0 or 1 as a's original key is below, equal to or above b's.
int OriginalKeyComparator(const KeyZone& a, const KeyZone& b);

// Where a zone goes in zones sorted by original key. A zone whose key equals that of the
// zone at the search start goes right after it.
int FindZoneInsertIndex(const std::vector<KeyZone::Ptr>& sorted, int length, const KeyZone& zone);

// Inserts the zones one by one, in the given order, at FindZoneInsertIndex.
std::vector<KeyZone::Ptr> SortZonesByOriginalKey(const std::vector<KeyZone::Ptr>& zones);

// Gives zones sorted by original key ranges that cover 0..127, each boundary halfway
// between neighbouring original keys; false when a zone would have to start above 127.
// Writes one trace line per boundary to the standard output.
bool MapZonesByOriginalKey(const std::vector<KeyZone::Ptr>& sorted);
} // namespace Corvane::Common
