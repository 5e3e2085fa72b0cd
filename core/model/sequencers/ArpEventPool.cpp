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

ArpEventPool::ArpEventPool()
{
    all.reserve(kInitialEvents);
    freeEvents.reserve(kInitialEvents);
    pending.reserve(kInitialEvents);
    delayed.reserve(kInitialEvents);
    Grow(kInitialEvents);
}

ArpEventPool::~ArpEventPool()
{
    for (ArpEvent* event : all)
        delete event;
}

void ArpEventPool::Grow(size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        ArpEvent* event = new ArpEvent();
        all.push_back(event);
        freeEvents.push_back(event);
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
