#pragma once

#include "KeyZone.h"

#include <cstdint>
#include <vector>

namespace Corvane::Common
{
// The planned key layout of an import: every existing zone, then every planned one.
struct KeyZonePlan
{
    struct Entry
    {
        juce::Range<int> keyRange; // [bottom, top + 1)
        int zoneIndex = 0;
        KeyZone::Ptr newZone; // none for an existing zone
    };

    // Sample bytes of every zone of the plan.
    int64_t totalSampleBytes = 0;
    std::vector<Entry> entries;

    void Add(const Entry& entry, const KeyZone& zone);
    void Clear();
};
} // namespace Corvane::Common
