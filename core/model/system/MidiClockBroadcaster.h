#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <semaphore.h>

#include "NamedEventFifo.h"
#include "Thread.h"

namespace Corvane {

class EngineContext;
class MidiDeviceGroup;

// Sends MIDI clock through "External MIDI" at the moments the MIDI sync manager computes:
// the manager, one block ahead of real time, hands over the absolute time of every tick
// boundary, and this thread sleeps until each one and sends one clock byte. Clocks thus
// leave at their computed moments, not at the block boundaries at which they were found.
class MidiClockBroadcaster : public Thread
{
public:
    static constexpr int32_t kQueueSlots = 33; // 32 ticks waiting at most
    static constexpr int kPriority = 6;
    static constexpr int kPriorityClass = 3;
    // The longest single sleep toward a tick time.
    static constexpr int64_t kMaxSleepSeconds = 864000;

    using MicrosecondClock = uint64_t (*)();

    // Starts the thread at once. The clock is the process microsecond counter unless a
    // test gives another; the target is the engine's "External MIDI" unless given.
    explicit MidiClockBroadcaster(EngineContext* context, MicrosecondClock clock = nullptr,
                                  MidiDeviceGroup* target = nullptr);
    ~MidiClockBroadcaster() override;

    // On the engine thread: neither locks nor waits. Times never go backwards; a full
    // queue drops the tick.
    void ScheduleTick(uint64_t microseconds);

    uint64_t GetLastScheduledTime() const { return lastScheduled; }
    // Ticks sent so far.
    uint64_t GetNumSent() const { return numSent.load(); }

protected:
    void run() override;

private:
    void Signal();
    // Until the deadline of the steady clock, or a signal; false on a signal.
    bool SleepUntil(uint64_t tickTime);
    void SendClock();

    EngineContext* context;
    MicrosecondClock clock;
    MidiDeviceGroup* target;
    NamedEventFifo<uint64_t, kQueueSlots> queue{"MidiClockBroadcaster"};
    uint64_t lastScheduled = 0;
    // A counting semaphore: posting it is lock-free, so the engine thread may wake the
    // thread; spare posts only make the loop look at the queue once more.
    sem_t wakeUp;
    std::atomic<uint64_t> numSent{0};
};

} // namespace Corvane
