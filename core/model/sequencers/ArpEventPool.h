#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a note event carries into the sounding list.
struct ArpNotePayload
{
    uint16_t gate = 0;
    int8_t doubling = 0;
    uint32_t offTick = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t spare = 0;
};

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

// The one event store that every arpeggiator of an engine context shares: the records,
// the queue of one runtime call and the notes that wait for their due tick. A runtime's
// sounding list plays them (ArpSoundingList::Process). Records are recycled; the queue is
// filled and emptied within one runtime call, and calls of different arpeggiators do not
// interleave (all on the engine side). The pool grows by kGrowth records when none is free,
// carved out of storage reserved at construction for kReservedGrowths growths, so nothing
// allocates up to kReservedEvents records in use at once; only past that does a growth
// allocate, on the engine side.
class ArpEventPool
{
public:
    static constexpr std::size_t kInitialEvents = 64;
    static constexpr std::size_t kGrowth = 8;
    static constexpr std::size_t kReservedGrowths = 24;
    static constexpr std::size_t kReservedEvents = kInitialEvents + kGrowth * kReservedGrowths;

    ArpEventPool();
    virtual ~ArpEventPool();
    ArpEventPool(const ArpEventPool&) = delete;
    ArpEventPool& operator=(const ArpEventPool&) = delete;

    // Queued at once; the caller fills it.
    ArpEvent* Allocate();
    // Back to the free records.
    void Recycle(ArpEvent* event);

    // The queue in order; events queued while it is played join its end.
    std::vector<ArpEvent*>& GetPending() noexcept { return pending; }
    // Queued notes that wait for their due tick, in order.
    std::vector<ArpEvent*>& GetDelayed() noexcept { return delayed; }
    // Set while a sounding list plays the queue: an owner that reacts to a note by calling
    // its runtime again leaves what it queues to that replay.
    bool IsReplaying() const noexcept { return replaying; }
    void SetReplaying(bool flag) noexcept { replaying = flag; }

    std::size_t GetNumEvents() const noexcept { return all.size(); }
    std::size_t GetNumFree() const noexcept { return freeEvents.size(); }
    std::size_t GetNumPending() const noexcept { return pending.size(); }
    std::size_t GetNumDelayed() const noexcept { return delayed.size(); }

private:
    void Grow(std::size_t count);

    // The records of the initial events and the reserved growths, in one block.
    std::unique_ptr<ArpEvent[]> reserved;
    std::size_t numReservedUsed = 0;
    // Growths past the reserve.
    std::vector<std::unique_ptr<ArpEvent[]>> overflow;
    std::vector<ArpEvent*> all;
    std::vector<ArpEvent*> freeEvents;
    std::vector<ArpEvent*> pending;
    std::vector<ArpEvent*> delayed;
    bool replaying = false;
};
