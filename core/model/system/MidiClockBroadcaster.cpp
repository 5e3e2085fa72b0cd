/*
 * Passes tick times from the scheduling thread to a sender thread through a queue and a semaphore.
 * ScheduleTick pushes a time and then posts; run pops one time after another, sleeps in SleepUntil
 * and calls SendClock, and blocks on the semaphore only when the queue is empty. The constructor
 * starts the thread and the destructor stops it.
 */
#include "MidiClockBroadcaster.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <limits>

#include <Poco/Exception.h>

#include "Engine.h"
#include "EngineContext.h"
#include "MidiDeviceGroup.h"
#include "MidiStatus.h"

namespace Corvane {

namespace {
// Built once at start-up and only read: every clock sends these same bytes.
const uint8_t timingClockByte = MidiStatus::kTimingClock;
const MidiMessage timingClockMessage(&timingClockByte, 1);

const MidiMessage& TimingClockMessage()
{
    return timingClockMessage;
}

uint64_t ProcessMicroseconds()
{
    return Thread::GetMicrosecondCounter();
}

// Splits the time into whole seconds and the remaining nanoseconds: 5.25 s becomes tv_sec 5 and
// tv_nsec 250000000.
timespec ToTimespec(std::chrono::steady_clock::time_point point)
{
    const auto since = point.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec result{};
    result.tv_sec = time_t(seconds.count());
    result.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    return result;
}
} // namespace

MidiClockBroadcaster::MidiClockBroadcaster(EngineContext* engineContext, MicrosecondClock microsecondClock,
                                           MidiDeviceGroup* clockTarget)
    : Thread("MidiClockBroadcaster"),
      context(engineContext),
      clock(microsecondClock != nullptr ? microsecondClock : &ProcessMicroseconds),
      target(clockTarget)
{
    // The semaphore must exist before Start, since run may wait on it at once.
    if (::sem_init(&wakeUp, 0, 0) != 0)
        throw Poco::SystemException("cannot create event");
    Start(kPriority, kPriorityClass, -1);
}

MidiClockBroadcaster::~MidiClockBroadcaster()
{
    // The stop flag is set before the post; a thread woken first could find no stop and go back to
    // sleep.
    SignalStop();
    // Not Signal: a destructor must not throw, and a thread that misses the wake-up still
    // ends at the stop limit.
    ::sem_post(&wakeUp);
    Stop(kDefaultStopTimeoutMs);
    ::sem_destroy(&wakeUp);
}

void MidiClockBroadcaster::Signal()
{
    if (::sem_post(&wakeUp) != 0)
        throw Poco::SystemException("cannot signal event");
}

void MidiClockBroadcaster::ScheduleTick(uint64_t microseconds)
{
    // A time before the last one is raised to it: after 5000, a tick for 4800 is queued as 5000
    // and goes out right behind its predecessor.
    if (microseconds < lastScheduled)
        microseconds = lastScheduled;
    lastScheduled = microseconds;
    queue.Push(microseconds);
    Signal();
}

bool MidiClockBroadcaster::SleepUntil(uint64_t tickTime)
{
    // The tick clock is read once and the rest of the wait runs on the steady clock. A tick
    // already due returns true at once, so late ticks are still sent.
    const uint64_t now = clock();
    if (now >= tickTime)
        return true;
    using namespace std::chrono;
    const steady_clock::time_point start = steady_clock::now();
    const uint64_t waitMicroseconds = tickTime - now;
    // The nanoseconds of the wait, saturating.
    const uint64_t maxMicroseconds = uint64_t(std::numeric_limits<int64_t>::max() / 1000);
    const nanoseconds wait(waitMicroseconds > maxMicroseconds ? std::numeric_limits<int64_t>::max()
                                                              : int64_t(waitMicroseconds * 1000));
    // Compares before adding, because start + wait could overflow the time point.
    const steady_clock::time_point deadline =
        wait > steady_clock::time_point::max() - start ? steady_clock::time_point::max() : start + wait;
    for (;;) {
        const steady_clock::time_point current = steady_clock::now();
        if (current >= deadline)
            return true;
        // Long waits are taken in pieces: 25 days become sleeps of 10, 10 and 5 days.
        const steady_clock::time_point step =
            deadline - current > seconds(kMaxSleepSeconds) ? current + seconds(kMaxSleepSeconds) : deadline;
        const timespec until = ToTimespec(step);
        // The time limit is absolute, so early wake-ups do not lengthen the wait. A post used up
        // here loses no tick, since run empties the queue before it blocks.
        if (::sem_clockwait(&wakeUp, CLOCK_MONOTONIC, &until) == 0) {
            // A new tick or the stop: only the stop ends the sleep early.
            if (ShouldStop())
                return false;
        } else if (errno != ETIMEDOUT && errno != EINTR) {
            throw Poco::SystemException("wait for event failed");
        }
    }
}

void MidiClockBroadcaster::SendClock()
{
    MidiDeviceGroup* group = target;
    // Without a fixed target the group is looked up for each tick; while there is none, the tick
    // passes unsent and uncounted.
    if (group == nullptr) {
        Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
        group = engine != nullptr ? engine->GetExternalMidi() : nullptr;
    }
    if (group == nullptr)
        return;
    group->SendToOutputs(TimingClockMessage());
    numSent.fetch_add(1);
}

void MidiClockBroadcaster::run()
{
    try {
        while (!ShouldStop()) {
            uint64_t tickTime = 0;
            // A tick pushed just after this check has its post still to come or already counted,
            // so the wait below returns for it.
            if (!queue.Pop(tickTime)) {
                while (::sem_wait(&wakeUp) != 0)
                    if (errno != EINTR)
                        throw Poco::SystemException("wait for event failed");
                continue;
            }
            if (!SleepUntil(tickTime))
                break;
            SendClock();
        }
    } catch (const std::exception&) {
        // A failed send or wait ends the thread; later ticks fill the queue and are dropped.
    }
}

} // namespace Corvane
