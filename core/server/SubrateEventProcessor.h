#pragma once

#include <cstdint>

namespace Corvane {

class EngineContext;
class SystemCost;

// Decides once per block, on the audio owner thread, what non-audio work the block can
// afford, and runs it in a fixed order. So far that work is the engine call queue; the
// voice allocators, queued MIDI and the voice pool's deferred work join it with the voices.
class SubrateEventProcessor
{
public:
    static constexpr float kMinimumReserve = 2.8f;

    SubrateEventProcessor(EngineContext* engineContext, SystemCost* cost)
        : context(engineContext), systemCost(cost)
    {
    }
    SubrateEventProcessor(const SubrateEventProcessor&) = delete;
    SubrateEventProcessor& operator=(const SubrateEventProcessor&) = delete;

    // First phase of the block; overrun: the previous block took longer than its period.
    void ProcessPhase1(bool overrun);
    void ProcessPhase2() {}

    // Nothing optional runs while the cost ledger reports an overload.
    bool IsOverloaded() const;
    int GetConsecutiveOverruns() const { return consecutiveOverruns; }
    int32_t GetSecondPhaseBudget() const { return secondPhaseBudget; }

private:
    EngineContext* context;
    SystemCost* systemCost;
    int consecutiveOverruns = 0;
    int32_t firstPhaseBudget = 0;
    int32_t midiBudget = 0;
    int32_t secondPhaseBudget = 0;
};

} // namespace Corvane
