#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "LoadBalancer.h"
#include "MidiMessage.h"
#include "Performance.h"
#include "SystemCost.h"

namespace Corvane {

class DynamicTrack;
class EngineContext;
class QmtStateMachine;

// Keeps the two sounding performance slots of one engine and runs their per-block work.
// It holds no performance until performances can be selected, so every step of the block
// finds its slots empty.
class QmtManager
{
public:
    static constexpr int kNumWorkLists = 4;  // three synthesis threads, then the mixer thread
    static constexpr int kNumSlots = 2;

    explicit QmtManager(EngineContext* engineContext);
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

    // The controller values last sent to the physics MIDI output of one slot: the two
    // 14-bit positions, two signed values and whether a send is pending.
    struct PhysicsMidiOutput
    {
        static constexpr uint16_t kCentre = 8192;
        uint16_t x = kCentre;
        uint16_t y = kCentre;
        int32_t first = 0;
        int32_t second = 0;
        bool pending = false;
    };

    // After a change of a global setting that shapes how the sounding performances play,
    // on the engine side: a refresh, or a reset of their controllers. The performances have
    // neither operation of their own yet; the counts tell how often each was asked for.
    void RefreshActivePerformances() { refreshes.fetch_add(1, std::memory_order_relaxed); }
    void ResetActivePerformances() { resets.fetch_add(1, std::memory_order_relaxed); }
    int GetNumRefreshes() const { return refreshes.load(std::memory_order_relaxed); }
    int GetNumResets() const { return resets.load(std::memory_order_relaxed); }
    PhysicsMidiOutput& GetPhysicsMidiOutput(int slot) { return physicsOutputs[slot]; }
    void ResetPhysicsMidiOutput(int slot)
    {
        if (slot >= 0 && slot < kNumSlots)
            physicsOutputs[slot] = PhysicsMidiOutput();
    }

    // Around a change of sample data: the voices of the performances in the slots let go
    // of their sample data, work runs, they take it up again, then runs. The caller holds
    // the context's write lock; an empty closure throws std::bad_function_call. No patch
    // holds sample data yet, so there is nothing to let go of or to take up again.
    void PostToEngine(const std::function<void()>& work, const std::function<void()>& then)
    {
        work();
        then();
    }

    // Running transitions, oldest first; each call with the cost mutex held
    // (SystemCost::GetCostMutex).
    void AddActive(QmtStateMachine* machine);
    void RemoveActive(QmtStateMachine* machine);
    bool IsActive(const QmtStateMachine* machine) const;
    int GetNumActive() const { return int(running.size()); }

    // Ends transitions, oldest first, until the freed synthesis and mixer cost reach the
    // request (at least one while any runs), and books what they held as pending
    // releases. Called by a cost booking that exceeds its budget, with the cost mutex held.
    void FreeCost(int32_t synthesis, int32_t mixer);
    // Ends transitions, oldest first, until the freed mixer channels, effect slots and
    // patch slots each reach their request; with the cost mutex held.
    void ReclaimFromTransitions(int32_t mixerChannels, int32_t effectSlots, int32_t patchSlots);
    // Ends every transition; true when any was running.
    bool ReclaimAllTransitions();

    EngineContext* GetContext() const { return context; }

private:
    // What the ended transitions held, booked as pending releases with their owners.
    struct Freed
    {
        CostRecord cost;
        int32_t mixerChannels = 0;
        int32_t effectSlots = 0;
        int32_t patchSlots = 0;
    };
    void End(QmtStateMachine* machine, Freed& freed, bool stealVoices);
    void BookFreed(const Freed& freed);

    EngineContext* context;
    std::vector<QmtStateMachine*> running;
    std::atomic<Performance*> slots[kNumSlots] = {};
    std::atomic<int> currentSlot{0};
    std::atomic<int> refreshes{0};
    std::atomic<int> resets{0};
    PhysicsMidiOutput physicsOutputs[kNumSlots];
};

} // namespace Corvane
