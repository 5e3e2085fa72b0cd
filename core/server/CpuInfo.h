#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "DeletedAtShutdown.h"

namespace Corvane {

// What the engine knows of the processor: its clock, and from it the cycles of one
// 64-sample block at 48 kHz, the unit of every cost figure.
class CpuInfo : public DeletedAtShutdown
{
public:
    static constexpr double kBlockMicroseconds = 1333.3333333333333;

    // The process-wide instance, created (all figures 0) on first use; a request made
    // while it is being created gets null.
    static CpuInfo* GetInstance();
    ~CpuInfo() override;

    void Initialise(int clockMHz, int cpuClass);

    bool IsInitialised() const { return initialised; }
    int GetCpuClass() const { return cpuClass; }
    double GetClockMHz() const { return clockMHz; }
    double GetSecondsPerCycle() const { return secondsPerCycle; }
    int64_t GetCyclesPerBlock() const { return cyclesPerBlock; }
    const std::string& GetSystemIdentifier() const { return systemIdentifier; }

    // The processor's time-stamp counter, the clock of every cycle measurement: budgets,
    // overload decisions, load balancing and seeds read it. A test replaces it with a
    // counter of its own (null gives the processor's back), so that the same blocks
    // measure the same cycles in every run.
    using CycleCounter = uint64_t (*)();
    static uint64_t ReadCycleCounter() { return cycleCounter.load(std::memory_order_relaxed)(); }
    static void SetCycleCounter(CycleCounter counter);
    static uint64_t ReadProcessorCycleCounter();

private:
    CpuInfo() = default;

    bool initialised = false;
    int cpuClass = 0;
    double clockMHz = 0.0;
    double secondsPerCycle = 0.0;
    int64_t cyclesPerBlock = 0;
    std::string systemIdentifier;
    static inline std::atomic<CycleCounter> cycleCounter{&ReadProcessorCycleCounter};
};

} // namespace Corvane
