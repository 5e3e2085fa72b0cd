/*
 * Spreads key zones over the keyboard by their original keys. Zones are first sorted by insertion
 * into a new list that shares the zone objects, and the mapping then writes key ranges into those
 * same objects, so it relies on the sorted order.
 */
#include "AutoKeyMap.h"

#include <cstdio>

namespace Corvane::Common
{
int OriginalKeyComparator(const KeyZone& a, const KeyZone& b)
{
    const int x = a.originalKey.get();
    const int y = b.originalKey.get();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A binary search over the first length entries. With keys 40, 60, 80 and a new 70, the search
// narrows to the entry 60 and returns 2. Equal keys do not keep their order: zones A, B, C with
// one key end up as A, C, B.
int FindZoneInsertIndex(const std::vector<KeyZone::Ptr>& sorted, int length, const KeyZone& zone)
{
    const int key = zone.originalKey.get();
    int first = 0;
    int last = length;
    while (first < last)
    {
        if (key == sorted[static_cast<size_t>(first)]->originalKey.get())
            return first + 1;
        const int halfway = (first + last) / 2;
        const int halfwayKey = sorted[static_cast<size_t>(halfway)]->originalKey.get();
        // One entry is left. Without this exit, first would be set to itself and the loop would
        // not end.
        if (halfway == first)
            return key >= halfwayKey ? first + 1 : first;
        if (key >= halfwayKey)
            first = halfway;
        else
            last = halfway;
    }
    // Reached only when there are no entries to search.
    return first;
}

std::vector<KeyZone::Ptr> SortZonesByOriginalKey(const std::vector<KeyZone::Ptr>& zones)
{
    std::vector<KeyZone::Ptr> sorted;
    sorted.reserve(zones.size());
    for (const KeyZone::Ptr& zone : zones)
    {
        const int index = FindZoneInsertIndex(sorted, static_cast<int>(sorted.size()), *zone);
        sorted.insert(sorted.begin() + index, zone);
    }
    return sorted;
}

bool MapZonesByOriginalKey(const std::vector<KeyZone::Ptr>& sorted)
{
    if (sorted.empty())
        return false;
    sorted.front()->bottomKey = 0;
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
    {
        KeyZone& zone = *sorted[i];
        KeyZone& next = *sorted[i + 1];
        const int original = zone.originalKey.get();
        // Original keys 60 and 65 give a top of 62, and the next zone starts at 63.
        int top = original + (next.originalKey.get() - original) / 2;
        // Gives each zone at least one key when original keys coincide: three zones at 60 get 0 to
        // 60, 61 to 61 and 62 to 127.
        if (top < zone.bottomKey.get())
            top = zone.bottomKey.get();
        zone.topKey = top;
        // No key is left for the next zone, as with two zones at 127. Ranges set so far stay
        // changed.
        if (top + 1 > 127)
            return false;
        next.bottomKey = top + 1;
        std::printf("Automap - set zone %d (orig key %d) top to %d (with bottom %d), and zone %d (orig key %d) "
                    "bottom to %d (top %d)\n",
                    static_cast<int>(i), zone.originalKey.get(), zone.topKey.get(), zone.bottomKey.get(),
                    static_cast<int>(i + 1), next.originalKey.get(), next.bottomKey.get(), next.topKey.get());
    }
    sorted.back()->topKey = 127;
    return true;
}
} // namespace Corvane::Common
