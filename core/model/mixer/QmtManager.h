#pragma once

#include <array>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioBusChannel.h"
#include "CommonFxLfo.h"
#include "LoadBalancer.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "SampleBankManager.h"
#include "SharedThreadTimer.h"
#include "SystemCost.h"
#include "TumbraPhysics.h"

namespace Corvane {

class DynamicTrack;
class EngineContext;
class Performance;
class PerformanceOutputStage;
class Program;
class QmtStateMachine;
class SoundingInstrumentTrackData;
class StealRequest;

// Keeps the performances that sound: two slots, one of them current. A newly selected
// performance waits as pending until it is loaded and its slot is free; the outgoing one
// keeps sounding from the other slot while its keys and pedals hold it, then for the hold
// time, then fades out, and the timer empties its slot once it has finished. Slot
// contents, the current slot and the machines change only in closures of the engine call
// queue; the per-block steps read them without locks.
class QmtManager : public SharedThreadTimer, public SampleBankManager::Listener
{
public:
    static constexpr int kNumWorkLists = 4; // three synthesis threads, then the mixer thread
    static constexpr int kNumSlots = 2;
    static constexpr int kTimerPeriodMs = 20;
    static constexpr int kNumLanes = 4;

    // Real-time state of the performance that occupies a slot, kept here so that two
    // performances can sound at once.
    struct PerformanceBlock
    {
        uint8_t cut = 0;
        float gain = 0.0f;
        float lfoOutputs[CommonFxLfo::kNumPerPerformance][kNumLanes] = {};
        CommonFxLfoSubRateState lfoStates[CommonFxLfo::kNumPerPerformance];
        uint8_t hold = 0;
        TumbraPhysicsSubRateParams physics;
        // One record per audio channel of the performance, in port order.
        std::array<AudioOutputChannelSlice, Mixer::OutputList::kMaxPorts> outputSlices{};
        std::array<uint8_t, Mixer::InputList::kMaxPorts> inputRecords{};
        // How many of the records belong to the performance's channels.
        int8_t inputCount = 0;
        int8_t outputCount = 0;
    };
    // The mixer side of a slot: cut once the real-time state asks for it, after the block.
    struct MixerSlotState
    {
        uint8_t active = 0;
        uint8_t cut = 0;
    };

    explicit QmtManager(EngineContext* engineContext);
    ~QmtManager() override;
    QmtManager(const QmtManager&) = delete;
    QmtManager& operator=(const QmtManager&) = delete;

    // Sub-rate steps of Engine::Process, on the audio owner thread.
    void TickSlotPerformances();
    // The patches of the sounding programs pack their voices into fewer vectors.
    void UpdateSlotPatches();
    void ProcessSlotPerformancesSubRate();
    // Every voice that its patch reports finished goes back to the voice pool.
    void UpdateSlotStates();

    // Threaded blocks: hands each audio thread the tracks it prepares, in turn.
    void CollectVoiceVectors(std::vector<DynamicTrack*>* workLists) noexcept;
    // Single-threaded blocks.
    void PrepareTracksForBlock() noexcept;
    // The synthesis phases of the sounding programs' patches for one synthesis thread.
    void ProcessSynthesisPhase1(int synthesisIndex) noexcept;
    void ProcessSynthesisPhase2(int synthesisIndex) noexcept;
    void ProcessSynthesisPhase3(int synthesisIndex) noexcept;
    void ProcessMixer() noexcept;
    // After the block: cuts the mixer side of each slot whose real-time state asks for it.
    void ApplyMixerCuts() noexcept;

    // Runs the balance query over the patch lists of the active performances; true when
    // the check is done.
    bool QueryActivePatchLists(LoadBalancer::BalanceQuery& query);

    // The performance that sounds from a slot, or null.
    Performance* PerformanceOfSlot(int slot) const
    {
        return slot >= 0 && slot < kNumSlots ? slots[slot].load(std::memory_order_acquire) : nullptr;
    }
    int GetCurrentSlot() const { return currentSlot.load(std::memory_order_acquire); }
    Performance* GetCurrentPerformance() const { return PerformanceOfSlot(GetCurrentSlot()); }
    Performance* GetPendingPerformance() const { return pending; }
    int GetPendingSlot() const { return pendingSlot; }
    bool IsStopped() const { return stopped != 0; }
    // In a slot, not being edited and not Idle.
    bool IsSlotActive(int slot) const;
    // A synchronised arpeggiator start: the first program patch of the slot's performance
    // that can give a start delay (MIDI clocks) for steps of that many clocks answers it.
    bool RouteArpeggiatorNote(int32_t clocksPerStep, int32_t tempoSlot, double& delay, int32_t flag) const;
    PerformanceBlock& GetPerformanceBlock(int slot) { return performanceBlocks[slot & 1]; }
    const MixerSlotState& GetMixerSlotState(int slot) const { return mixerSlotStates[slot & 1]; }
    // A performance that enters the slot makes its mixer side active and not cut.
    void ActivateMixerSide(int slot) { mixerSlotStates[slot & 1] = MixerSlotState{1, 0}; } // engine side
    // The slot's output stage runs only while this holds: from the block after the one in
    // which the slot's performance asked for the cut, it is left alone until it enters again.
    bool IsMixerSideLive(int slot) const
    {
        const MixerSlotState& mixer = mixerSlotStates[slot & 1];
        return mixer.active != 0 && mixer.cut == 0;
    }
    PerformanceOutputStage& GetOutputStage(int slot) { return *outputStages[size_t(slot & 1)]; }

    // Makes the performance the one to sound; with the context write lock held. The
    // manager takes a use of its own on it.
    void SelectPerformance(Performance* performance);
    // Every 20 ms: empties the slots whose performance has finished and installs the
    // pending one once it is loaded and its slot is free.
    void timerCallback() override;
    // The first empty slot, else the slot after the current one unless only the other
    // one's performance is released.
    int ChooseTargetSlot() const;
    // Makes the performance (its use handed over to the slot) sound from the slot and the
    // slot current; with the context write lock held.
    void InstallInSlot(Performance* performance, int slot);
    void DeactivateAll();
    // At engine stop, under the write lock: gives up every performance and ignores later
    // selections.
    void Shutdown();
    void StopTimer();

    // Every sounding slot's performance receives the event, so that an outgoing one still
    // gets its note-offs and pedals. On the audio owner thread.
    void DispatchMidiEvent(const MidiMessageContext& routing, const MidiMessage& message);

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
    // on the engine side. The counts tell how often each was asked for.
    void RefreshActivePerformances();
    void ResetActivePerformances();
    int GetNumRefreshes() const { return refreshes.load(std::memory_order_relaxed); }
    int GetNumResets() const { return resets.load(std::memory_order_relaxed); }
    PhysicsMidiOutput& GetPhysicsMidiOutput(int slot) { return physicsOutputs[slot]; }
    void ResetPhysicsMidiOutput(int slot)
    {
        if (slot >= 0 && slot < kNumSlots)
            physicsOutputs[slot] = PhysicsMidiOutput();
    }

    // Around a change of sample data: the sounding programs' voices are stolen and their
    // patches let go of their sample data, work runs, the patches bind it again, then
    // runs. The caller holds the context's write lock; an empty closure throws
    // std::bad_function_call before anything is let go.
    void PostToEngine(const std::function<void()>& work, const std::function<void()>& then);
    // SampleBankManager::Listener: the same two halves around a bank's removal or
    // replacement, each under the context's write lock.
    void BankAboutToChange(SampleBankManager* manager, const Poco::UUID& bankId) override;
    void BankChanged(SampleBankManager* manager, const Poco::UUID& bankId) override;
    // The re-binding half alone; the caller holds the context's write lock.
    void ReattachSampleData();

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
    // Ends every transition, stealing the voices each holds; what they held.
    CostRecord ReclaimAllWithVoices(StealRequest* request);
    // Ends, with their voices, the transitions that are holding or fading out now; what
    // they held.
    CostRecord ReclaimHeldAndFading(StealRequest* request);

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
    void End(QmtStateMachine* machine, Freed& freed, bool stealVoices, StealRequest* request);
    void BookFreed(const Freed& freed);
    void RunOnEngine(const std::function<void()>& closure);
    // Deactivates the slot's performance, empties the slot and gives its use back.
    void ReleaseSlot(int slot);
    // Steps 2 to 5 of installing a performance whose use the slot takes over.
    void Install(Performance* performance, int slot);
    static void ReleaseUse(Performance* performance);
    // Every sounding program of the active slots with its sounding data: instrument tracks
    // that are active or deactivating and not switching type, current data first, each
    // data only while active or deactivating.
    template <typename Visit>
    void ForEachSoundingProgram(Visit&& visit) const;
    void DetachSampleData();

    EngineContext* context;
    std::vector<QmtStateMachine*> running;
    std::atomic<Performance*> slots[kNumSlots] = {};
    Performance* pending = nullptr;
    int32_t pendingSlot = 0;
    std::atomic<int> currentSlot{0};
    uint8_t stopped = 0;
    PerformanceBlock performanceBlocks[kNumSlots];
    MixerSlotState mixerSlotStates[kNumSlots];
    std::array<std::unique_ptr<PerformanceOutputStage>, kNumSlots> outputStages;
    std::atomic<int> refreshes{0};
    std::atomic<int> resets{0};
    PhysicsMidiOutput physicsOutputs[kNumSlots];
};

} // namespace Corvane
