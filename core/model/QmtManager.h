#pragma once

#include <vector>

#include "LoadBalancer.h"

namespace Corvane {

class DynamicTrack;
class EngineContext;
class Performance;


// Keeps the two sounding performance slots of one engine and runs their per-block work.
// It holds no performance until performances can be selected, so every step of the block
// finds its slots empty.
class QmtManager
{
public:
    static constexpr int kNumWorkLists = 4;  // three synthesis threads, then the mixer thread

    explicit QmtManager(EngineContext* engineContext) : context(engineContext) {}
    QmtManager(const QmtManager&) = delete;
    QmtManager& operator=(const QmtManager&) = delete;

    // Sub-rate steps of Engine::Process, on the audio owner thread.
    void TickSlotPerformances() {}
    void UpdateSlotPatches() {}
    void ProcessSlotPerformances() {}
    void UpdateTransitionStates() {}

    // Threaded blocks: hands each audio thread the tracks it prepares.
    void CollectVoiceVectors(std::vector<DynamicTrack*>* workLists)
    {
        for (int i = 0; i < kNumWorkLists; ++i)
            workLists[i].clear();
    }
    // Single-threaded blocks.
    void PrepareTracksForBlock() {}
    void ProcessSynthesisPhase1(int /*synthesisIndex*/) {}
    void ProcessSynthesisPhase2(int /*synthesisIndex*/) {}
    void ProcessSynthesisPhase3(int /*synthesisIndex*/) {}
    void ProcessMixer() {}
    // After the block: cuts the mixer-side blocks whose real-time state asks for it.
    void ApplyMixerCuts() {}

    // Runs the balance query over the patch lists of the active performances; true when
    // the check is done.
    bool QueryActivePatchLists(LoadBalancer::BalanceQuery& /*query*/) { return true; }

    // Gives up the performance the manager holds; at engine stop, under the write lock.
    void ReleasePerformance() {}
    void StopTimer() {}

    EngineContext* GetContext() const { return context; }

    // The slot whose performance sounds for new notes, and the performance a slot holds.
    int GetCurrentSlot() const { return currentSlot; }
    Performance* PerformanceOfSlot(int /*slot*/) const { return nullptr; }

private:
    EngineContext* context;
    int currentSlot = 0;
};

} // namespace Corvane
