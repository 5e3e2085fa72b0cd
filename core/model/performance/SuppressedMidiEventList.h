#pragma once

#include <cstdint>
#include <vector>

namespace Corvane {

// The note-ons a performance's "Hold" kept from ending, and the context of a damper release
// it deferred, for the hold's end to replay.
class SuppressedMidiEventList
{
public:
    struct Entry
    {
        uint8_t note = 0;
        uint64_t sourceId = 0;
        int32_t sourceKind = 0;
        uint8_t releaseOnly = 0;
    };

    struct DamperContext
    {
        uint64_t sourceId = 0;
        int32_t sourceKind = 0;
        uint8_t releaseOnly = 0;
    };

    static constexpr size_t kReservedEntries = 16;

    SuppressedMidiEventList() { entries.reserve(kReservedEntries); }

    std::vector<Entry>& GetEntries() { return entries; }
    const std::vector<Entry>& GetEntries() const { return entries; }
    DamperContext& GetDamperContext() { return damper; }
    void Clear()
    {
        entries.clear();
        damper = DamperContext();
    }

private:
    std::vector<Entry> entries;
    DamperContext damper;
};

} // namespace Corvane
