#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane {

class EngineContext;

// The engine's cost ledger. So far it keeps the figures that the audio driver hands over
// with every block and the two overload cool-downs that the optional block work reads;
// the voice and effect budgets join it with the voices.
class SystemCost
{
public:
    explicit SystemCost(EngineContext* engineContext) : context(engineContext) {}
    SystemCost(const SystemCost&) = delete;
    SystemCost& operator=(const SystemCost&) = delete;

    // Once per audio block on the audio owner thread, before the mixer runs. cycles are
    // the audio-thread manager's own cycles of the previous block.
    void UpdateForBlock(float load, float reserve, uint32_t cycles)
    {
        lastLoad.store(load, std::memory_order_relaxed);
        lastReserve.store(reserve, std::memory_order_relaxed);
        lastOwnerCycles.store(cycles, std::memory_order_relaxed);
    }

    float GetLastLoad() const { return lastLoad.load(std::memory_order_relaxed); }
    float GetLastReserve() const { return lastReserve.load(std::memory_order_relaxed); }
    uint32_t GetLastOwnerCycles() const { return lastOwnerCycles.load(std::memory_order_relaxed); }
    int GetReserveCooldown() const { return reserveCooldown; }
    int GetEmergencyCooldown() const { return emergencyCooldown; }
    EngineContext* GetContext() const { return context; }

private:
    EngineContext* context;
    std::atomic<float> lastLoad{0.0f};
    std::atomic<float> lastReserve{0.0f};
    std::atomic<uint32_t> lastOwnerCycles{0};
    int reserveCooldown = 0;
    int emergencyCooldown = 0;
};

} // namespace Corvane
