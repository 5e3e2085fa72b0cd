#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Arpeggiator.h"

struct ArpEvent
{
    static constexpr uint8_t kNote = 0;
    static constexpr uint8_t kTimeMarker = 1;
    static constexpr uint8_t kAllNotesOff = 2;
    static constexpr uint8_t kRebase = 3;
    static constexpr uint8_t kFree = 4;
    static constexpr uint32_t kNoTick = 0xFFFFFFFFu;

    uint8_t kind = kFree;
    uint32_t tick = kNoTick;
    uint16_t newNote = 1;
    uint16_t entryIndex = 0;
    uint8_t enabled = 0;
    uint8_t velocity = 0;
    uint32_t dueTick = 0;
    ArpNotePayload payload;
};

// The one event store that every arpeggiator of an engine context shares. Records are
// recycled, so a warm pool allocates nothing; the queue is filled and emptied within one
// runtime call, and calls of different arpeggiators do not interleave (all on the engine
// side).
class ArpEventPool
{
public:
    static constexpr std::size_t kInitialEvents = 64;
    static constexpr std::size_t kGrowth = 8;

    ArpEventPool();
    virtual ~ArpEventPool();
    ArpEventPool(const ArpEventPool&) = delete;
    ArpEventPool& operator=(const ArpEventPool&) = delete;

    // Queued at once; the caller fills it.
    ArpEvent* Allocate();
    // Plays the queued events against the list; ticks until the next due event.
    uint32_t Process(ArpSoundingList& list, const ArpEngine& engine);
    // Plays the delayed events that are due; ticks until the earliest one still waiting.
    uint32_t ProcessDelayed(uint32_t now, ArpSoundingList& list);

    std::size_t GetNumEvents() const { return all.size(); }
    std::size_t GetNumFree() const { return freeEvents.size(); }
    std::size_t GetNumPending() const { return pending.size(); }
    std::size_t GetNumDelayed() const { return delayed.size(); }

private:
    void Grow(std::size_t count);
    void Recycle(ArpEvent* event);

    std::vector<ArpEvent*> all;
    std::vector<ArpEvent*> freeEvents;
    std::vector<ArpEvent*> pending;
    std::vector<ArpEvent*> delayed;
    bool processing = false;
};
