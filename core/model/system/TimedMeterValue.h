#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "Parameter.h"
#include "SharedThreadTimer.h"

namespace Corvane {

class EngineContext;

// A read-only integer that a timer refreshes at a fixed period, so that clients see an
// engine statistic as an ordinary parameter value. Producers on any thread write into the
// accumulator, one atomic operation per report (a lost race drops that sample); each tick
// publishes SampleValue and resets the accumulator to the descriptor's minimum.
class TimedMeterValue : public ReadOnlyIntParameter, public SharedThreadTimer
{
public:
    TimedMeterValue(const char* initialName, int32_t periodMs);
    ~TimedMeterValue() override;

    // No effect while running. Through the edit path the timer is started from the edit
    // queue's thread rather than the caller's.
    void Start(bool throughEditPath);
    // The next tick stops the timer and resets the value.
    void Stop();
    // Stops the timer and waits for a callback that is running. An owner calls it before
    // destroying a meter whose SampleValue is overridden: the base destructor stops the
    // timer only after the derived part is gone.
    void StopTimerAndWait();
    bool IsRunning() const { return running.load(std::memory_order_acquire); }
    int32_t GetPeriod() const { return period; }

    // The value the next tick publishes; the accumulator unless a meter says otherwise.
    virtual int32_t SampleValue() { return accumulator.load(std::memory_order_relaxed); }
    // The accumulator, leaving the minimum in its place.
    int32_t TakeAccumulatedValue();

    void timerCallback() override;

    // Producers: one read and at most one compare-and-swap each.
    void RaiseAccumulator(int32_t value)
    {
        int32_t current = accumulator.load(std::memory_order_relaxed);
        if (current < value)
            accumulator.compare_exchange_strong(current, value, std::memory_order_relaxed);
    }
    void AddToAccumulator(int32_t amount)
    {
        int32_t current = accumulator.load(std::memory_order_relaxed);
        const int64_t sum = int64_t(current) + amount;
        accumulator.compare_exchange_strong(current,
                                            int32_t(sum < 0           ? 0
                                                    : sum > INT32_MAX ? INT32_MAX
                                                                      : sum),
                                            std::memory_order_relaxed);
    }
    void StoreAccumulatorIfChanged(int32_t value)
    {
        int32_t current = accumulator.load(std::memory_order_relaxed);
        if (current != value)
            accumulator.compare_exchange_strong(current, value, std::memory_order_relaxed);
    }
    int32_t GetAccumulator() const { return accumulator.load(std::memory_order_relaxed); }
    // For meters whose producers set the accumulator as a whole.
    std::atomic<int32_t>& GetAccumulatorCell() { return accumulator; }

protected:
    int32_t GetMinimumAsInt() const;

private:
    const int32_t period;
    std::atomic<bool> running{false};
    std::atomic<int32_t> accumulator{0};
    EngineContext* timerContext = nullptr;
};

} // namespace Corvane
