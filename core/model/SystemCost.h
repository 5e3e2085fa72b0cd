#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Corvane {

class EngineContext;

// The engine's cost ledger. So far it keeps the figures that the audio driver hands over
// with every block, the running average of the cycles that synthesis used and the two
// overload cool-downs that the optional block work reads; the voice and effect budgets
// join it with the voices.
class SystemCost
{
public:
    explicit SystemCost(EngineContext* engineContext) : context(engineContext) {}
    SystemCost(const SystemCost&) = delete;
    SystemCost& operator=(const SystemCost&) = delete;

    // Blocks over which the load average runs.
    static constexpr uint32_t kAverageBlocks = 4;

    // The cycles of one block, from the processor's clock; the engine sets it.
    void SetTotalCycles(int64_t cyclesPerBlock) { totalCycles = cyclesPerBlock; }
    int64_t GetTotalCycles() const { return totalCycles; }

    // Once per audio block on the audio owner thread, before the mixer runs. cycles are
    // the audio-thread manager's own cycles of the previous block.
    void UpdateForBlock(float load, float reserve, uint32_t cycles)
    {
        AddToLoadAverage(uint32_t(std::clamp(double(totalCycles) * double(load), 0.0, double(UINT32_MAX))));
        lastLoad.store(load, std::memory_order_relaxed);
        lastReserve.store(reserve, std::memory_order_relaxed);
        lastOwnerCycles.store(cycles, std::memory_order_relaxed);
    }

    float GetLastLoad() const { return lastLoad.load(std::memory_order_relaxed); }
    float GetLastReserve() const { return lastReserve.load(std::memory_order_relaxed); }
    uint32_t GetLastOwnerCycles() const { return lastOwnerCycles.load(std::memory_order_relaxed); }
    // Cycles used per block (load x total): 0 before the first block, the plain mean of
    // the first blocks, then a 1:3 blend of the newest block with the average. Read on
    // the audio owner thread.
    uint32_t GetLoadAverage() const
    {
        if (loadCount == 0)
            return 0;
        return loadCount < kAverageBlocks ? uint32_t(loadSum / loadCount) : loadAverage;
    }
    int GetReserveCooldown() const { return reserveCooldown; }
    int GetEmergencyCooldown() const { return emergencyCooldown; }
    EngineContext* GetContext() const { return context; }

private:
    void AddToLoadAverage(uint32_t used)
    {
        if (loadCount < kAverageBlocks) {
            loadSum += used;
            if (++loadCount == kAverageBlocks)
                loadAverage = uint32_t(loadSum >> 2);
        } else {
            loadAverage = uint32_t((uint64_t(used) + 3 * uint64_t(loadAverage)) >> 2);
        }
    }

    EngineContext* context;
    int64_t totalCycles = 0;
    uint32_t loadCount = 0;
    uint64_t loadSum = 0;
    uint32_t loadAverage = 0;
    std::atomic<float> lastLoad{0.0f};
    std::atomic<float> lastReserve{0.0f};
    std::atomic<uint32_t> lastOwnerCycles{0};
    int reserveCooldown = 0;
    int emergencyCooldown = 0;
};

} // namespace Corvane
