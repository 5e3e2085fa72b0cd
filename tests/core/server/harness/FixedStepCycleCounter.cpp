/*
 * Supplies CpuInfo with a counter that depends only on how often the calling thread has read it.
 * The constructor publishes step, start and a new generation before installing Read, and each
 * thread notices the new generation at its next read.
 */
#include "FixedStepCycleCounter.h"

#include <atomic>

#include "CpuInfo.h"

namespace Corvane::Testing {

namespace {
std::atomic<uint64_t> step{FixedStepCycleCounter::kDefaultStep};
std::atomic<uint64_t> start{FixedStepCycleCounter::kDefaultStart};
// Each installation starts every thread's count afresh.
std::atomic<uint64_t> generation{1};

struct ThreadCount
{
    // Never equals the shared generation, which begins at 1, so a thread's first read takes the
    // start value.
    uint64_t generation = 0;
    uint64_t value = 0;
};
thread_local ThreadCount threadCount;
} // namespace

FixedStepCycleCounter::FixedStepCycleCounter(uint64_t stepPerRead, uint64_t startValue)
{
    step.store(stepPerRead);
    start.store(startValue);
    generation.fetch_add(1);
    CpuInfo::SetCycleCounter(&Read);
}

FixedStepCycleCounter::~FixedStepCycleCounter()
{
    CpuInfo::SetCycleCounter(nullptr);
}

uint64_t FixedStepCycleCounter::Read()
{
    const uint64_t current = generation.load(std::memory_order_relaxed);
    if (threadCount.generation != current) {
        threadCount.generation = current;
        threadCount.value = start.load(std::memory_order_relaxed);
    }
    // Returns the count before advancing it: with the defaults, a thread reads 4294967296, then
    // 4294968296.
    const uint64_t value = threadCount.value;
    threadCount.value += step.load(std::memory_order_relaxed);
    return value;
}

} // namespace Corvane::Testing
