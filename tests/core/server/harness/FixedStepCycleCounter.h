#pragma once

#include <cstdint>

namespace Corvane::Testing {

// Replaces the processor's time-stamp counter while it lives: every read on a thread
// advances that thread's own count by a fixed step, so a code path measures the same
// cycles in every run whatever the other threads do. Budgets, overload decisions, load
// balancing and random seeds then repeat exactly.
class FixedStepCycleCounter
{
public:
    static constexpr uint64_t kDefaultStep = 1000;
    static constexpr uint64_t kDefaultStart = uint64_t(1) << 32;

    explicit FixedStepCycleCounter(uint64_t stepPerRead = kDefaultStep, uint64_t start = kDefaultStart);
    ~FixedStepCycleCounter();
    FixedStepCycleCounter(const FixedStepCycleCounter&) = delete;
    FixedStepCycleCounter& operator=(const FixedStepCycleCounter&) = delete;

    // The counter that CpuInfo reads while one is installed.
    static uint64_t Read();
};

} // namespace Corvane::Testing
