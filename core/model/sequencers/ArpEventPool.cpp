#include "ArpEventPool.h"

#include <algorithm>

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

uint32_t ArpEventPool::Process(ArpSoundingList& list, const ArpEngine& engine)
{
    // An owner that reacts to a note by calling its runtime again queues behind the events
    // being played; this call plays them.
    if (processing)
        return 1;
    processing = true;
    const uint32_t next = engine.GetNextStepTick();
    int64_t untilStep = int64_t(next) - int64_t(engine.GetCurrentTick());
    uint32_t now = 0;
    for (size_t i = 0; i < pending.size(); ++i) {
        ArpEvent* event = pending[i];
        switch (event->kind) {
        case ArpEvent::kNote:
            if (event->dueTick > event->tick) {
                delayed.push_back(event);
                continue;
            }
            list.Play(event->payload, event->newNote, event->entryIndex, event->enabled, event->velocity);
            now = event->tick;
            untilStep = int64_t(next) - int64_t(now);
            break;
        case ArpEvent::kTimeMarker:
            list.Release(event->tick, event->enabled);
            now = event->tick;
            untilStep = int64_t(next) - int64_t(now);
            break;
        case ArpEvent::kAllNotesOff:
            list.Release(ArpEvent::kNoTick, event->enabled);
            break;
        case ArpEvent::kRebase: {
            const uint32_t t = event->tick;
            list.Rebase(t);
            for (ArpEvent* waiting : delayed) {
                waiting->payload.offTick = waiting->payload.offTick > t ? waiting->payload.offTick - t : 0;
                waiting->dueTick = waiting->dueTick > t ? waiting->dueTick - t : 0;
            }
            now = engine.GetCurrentTick();
            break;
        }
        default:
            break;
        }
        Recycle(event);
    }
    pending.clear();
    const uint32_t limit = uint32_t(std::max<int64_t>(untilStep, 1));
    const uint32_t result = list.NextDue(now, limit, this);
    processing = false;
    return result;
}

uint32_t ArpEventPool::ProcessDelayed(uint32_t now, ArpSoundingList& list)
{
    uint32_t result = ArpEvent::kNoTick;
    size_t kept = 0;
    for (ArpEvent* event : delayed) {
        if (now < event->dueTick) {
            result = std::min(result, event->dueTick - now);
            delayed[kept++] = event;
        } else {
            list.Play(event->payload, event->newNote, event->entryIndex, event->enabled, event->velocity);
            Recycle(event);
        }
    }
    delayed.resize(kept);
    return result;
}
