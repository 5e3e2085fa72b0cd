#pragma once

#include <atomic>
#include <vector>

#include "LoadBalancer.h"
#include "MidiMessage.h"
#include "Performance.h"

namespace Corvane {

class DynamicTrack;
class EngineContext;

// Keeps the two sounding performance slots of one engine and runs their per-block work.
// It holds no performance until performances can be selected, so every step of the block
// finds its slots empty.
class QmtManager
{
public:
    static constexpr int kNumWorkLists = 4;  // three synthesis threads, then the mixer thread
    static constexpr int kNumSlots = 2;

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

    // The performance that sounds from a slot, or null. The slots change on the engine
    // side only; the holder of a performance keeps it alive while it is in a slot.
    Performance* PerformanceOfSlot(int slot) const
    {
        return slot >= 0 && slot < kNumSlots ? slots[slot].load(std::memory_order_acquire) : nullptr;
    }
    int GetCurrentSlot() const { return currentSlot.load(std::memory_order_acquire); }
    Performance* GetCurrentPerformance() const { return PerformanceOfSlot(GetCurrentSlot()); }
    // Makes the performance (or none) sound from the slot and the slot current; on the
    // engine side (through the engine call queue).
    void InstallInSlot(Performance* performance, int slot)
    {
        if (slot < 0 || slot >= kNumSlots)
            return;
        slots[slot].store(performance, std::memory_order_release);
        currentSlot.store(slot, std::memory_order_release);
    }

    // Every sounding slot's performance receives the event, so that an outgoing one still
    // gets its note-offs and pedals. On the audio owner thread.
    void DispatchMidiEvent(const MidiMessageContext& routing, const MidiMessage& message)
    {
        for (int slot = 0; slot < kNumSlots; ++slot)
            if (Performance* performance = PerformanceOfSlot(slot))
                performance->DispatchMidiEvent(routing, message, false);
    }

    // Gives up the performance the manager holds; at engine stop, under the write lock.
    void ReleasePerformance()
    {
        for (auto& slot : slots)
            slot.store(nullptr, std::memory_order_release);
    }
    void StopTimer() {}

    EngineContext* GetContext() const { return context; }

private:
    EngineContext* context;
    std::atomic<Performance*> slots[kNumSlots] = {};
    std::atomic<int> currentSlot{0};
};

} // namespace Corvane
