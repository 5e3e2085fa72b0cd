#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "NamedEventFifo.h"

namespace Corvane {

class EngineContext;

// What one block of a musical clock produced: the whole ticks that occurred and the
// position within the current tick.
struct MidiClockTickRecord
{
    int32_t wholeTicks = 0;
    double fraction = 0.0;
};

// The running sum of the last N values pushed; one slot more than values.
template <int N>
class RunningSumRing
{
public:
    static constexpr int32_t kCapacity = N;

    void Push(double value)
    {
        if (GetCount() == N) {
            sum -= values[size_t(readIndex)];
            readIndex = Next(readIndex);
        }
        values[size_t(writeIndex)] = value;
        writeIndex = Next(writeIndex);
        sum += value;
    }
    void Clear()
    {
        readIndex = writeIndex = 0;
        sum = 0.0;
    }
    int32_t GetCount() const
    {
        return writeIndex >= readIndex ? writeIndex - readIndex : writeIndex + N + 1 - readIndex;
    }
    double GetSum() const { return sum; }
    double GetMean() const { return GetCount() > 0 ? sum / GetCount() : 0.0; }

private:
    static int32_t Next(int32_t index) { return index == N ? 0 : index + 1; }

    std::array<double, size_t(N) + 1> values{};
    int32_t writeIndex = 0;
    int32_t readIndex = 0;
    double sum = 0.0;
};

// Follows an external MIDI clock received on one input. The input's receiving thread
// queues the real-time transport bytes with their arrival times; once per engine block the
// MIDI sync manager runs BlockStep, which counts the clocks, fits a line through the
// latest clock times (dropping the oldest points while the spread exceeds the jitter),
// keeps a jitter estimate, smooths the clock phase and shows a steadied tempo. Times are
// microseconds of the process microsecond counter; a block is 1333.333 microseconds.
class MidiClockSyncTracker
{
public:
    struct Event
    {
        int64_t time = 0;
        uint8_t status = 0;
    };

    enum State
    {
        kIdle = 0,
        kRunning = 1,
        kTransport = 2, // a start, continue or stop arrived
    };

    static constexpr int32_t kQueueSlots = 9;
    static constexpr int32_t kHistorySize = 32;
    static constexpr int32_t kMaxFitIntervals = 24;
    static constexpr int32_t kShortTempoValues = 24;
    static constexpr int32_t kLongTempoValues = 96;
    static constexpr int32_t kTimeoutBlocks = 105; // 140 ms without any event
    static constexpr double kBlockMicroseconds = 1333.3333333333333;
    static constexpr double kBlockSeconds = 0.0013333333333333333;
    static constexpr double kMaxTicksPerBlock = 0.26666666666666666; // 500 BPM
    static constexpr double kInitialTicksPerBlock = 0.064;           // 120 BPM
    static constexpr double kBpmPerTickPerBlock = 1875.0;

    explicit MidiClockSyncTracker(EngineContext* context);
    MidiClockSyncTracker(const MidiClockSyncTracker&) = delete;
    MidiClockSyncTracker& operator=(const MidiClockSyncTracker&) = delete;

    // The device's side: queues one event while the queue is enabled; false when it was
    // dropped (queue disabled or full).
    bool QueueEvent(int64_t time, uint8_t status);

    // Once per engine block, on the engine thread.
    void BlockStep(MidiClockTickRecord& record);

    void Reset();
    // The steps of a clock event on their own: record the time, fit the line, update the
    // jitter (AddClockTime); the tolerance from the jitter; the phase-correction filter on
    // one input; the tempo display step.
    void AddClockTime(int64_t time);
    void RecomputeTolerance();
    double FilterStep(double input);
    void PushTempo(double bpm);

    int32_t GetState() const { return state.load(std::memory_order_relaxed); }
    int32_t GetClockCount() const { return clockCount.load(std::memory_order_relaxed); }
    double GetTicksPerBlock() const { return ticksPerBlock.load(std::memory_order_relaxed); }
    double GetDisplayedTempo() const { return displayedTempo.load(std::memory_order_relaxed); }
    bool IsQueueEnabled() const { return queueEnabled.load(std::memory_order_acquire); }
    bool IsLost() const { return lost; }
    double GetPhaseError() const { return phaseError; }
    double GetOutputPhase() const { return outputPhase; }
    double GetJitter() const { return jitter; }
    double GetTolerance() const { return tolerance; }
    int32_t GetWindowStart() const { return windowStart; }
    int32_t GetIntervalIndex() const { return intervalIndex; }
    int64_t GetPredictedNextClockTime() const { return predictedNextClockTime; }
    int32_t GetTimeoutCountdown() const { return timeoutCountdown; }
    EngineContext* GetContext() const { return context; }

private:
    void RecordClock(int64_t time, int64_t measuredFrom);
    void FitLine();
    void UpdateJitter();
    int64_t IntervalAt(int32_t index) const { return intervals[size_t(index & (kHistorySize - 1))]; }

    EngineContext* context;
    std::atomic<bool> queueEnabled{false};
    int32_t timeoutCountdown = 0;
    std::atomic<int32_t> state{kIdle};
    std::atomic<double> ticksPerBlock{kInitialTicksPerBlock};
    bool lost = false;
    double phaseError = 0.0;
    double outputPhase = 0.0;
    double filterX1 = 0.0;
    double filterY2 = 0.0;
    double filterY1 = 0.0;
    bool filterReset = true;
    NamedEventFifo<Event, kQueueSlots> queue{"MidiClockSync Event Queue"};
    int64_t lastClockTime = 0;
    std::atomic<int32_t> clockCount{0};
    int32_t intervalIndex = -1;
    std::array<int64_t, kHistorySize> intervals{};
    std::array<double, kHistorySize> secondDifferences{};
    double jitter = 0.0;
    int32_t windowStart = 0;
    RunningSumRing<kShortTempoValues> shortTempos;
    RunningSumRing<kLongTempoValues> longTempos;
    int32_t hysteresisDirection = 0;
    int32_t hysteresisCount = 0;
    std::atomic<double> displayedTempo{120.0};
    int64_t predictedNextClockTime = 0;
    double tolerance = 1.0;
};

} // namespace Corvane
