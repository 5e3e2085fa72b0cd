#include "ArpEventPool.h"

namespace {

void ResetArpEvent(ArpEvent& event)
{
    event.kind = ArpEvent::kFree;
    event.tick = ArpEvent::kNoTick;
    event.newNote = 1;
    event.entryIndex = 0;
    event.dueTick = 0;
}

} // namespace

ArpEventPool::ArpEventPool() : reserved(new ArpEvent[kReservedEvents])
{
    all.reserve(kReservedEvents);
    freeEvents.reserve(kReservedEvents);
    pending.reserve(kReservedEvents);
    delayed.reserve(kReservedEvents);
    Grow(kInitialEvents);
}

ArpEventPool::~ArpEventPool() = default;

void ArpEventPool::Grow(size_t count)
{
    ArpEvent* records = nullptr;
    if (numReservedUsed + count <= kReservedEvents) {
        records = reserved.get() + numReservedUsed;
        numReservedUsed += count;
    } else {
        overflow.emplace_back(new ArpEvent[count]);
        records = overflow.back().get();
    }
    for (size_t i = 0; i < count; ++i) {
        all.push_back(records + i);
        freeEvents.push_back(records + i);
    }
}

ArpEvent* ArpEventPool::Allocate()
{
    // The pool grows by design, and only when more events are in use at once than it
    // holds; a warm pool takes its records from the free list.
    if (freeEvents.empty())
        Grow(kGrowth);
    ArpEvent* event = freeEvents.back();
    freeEvents.pop_back();
    ResetArpEvent(*event);
    pending.push_back(event);
    return event;
}

void ArpEventPool::Recycle(ArpEvent* event)
{
    ResetArpEvent(*event);
    freeEvents.push_back(event);
}
