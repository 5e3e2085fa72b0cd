#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ChannelValues.h"
#include "FixedCostAllocationTracker.h"
#include "QmtStateMachine.h"

namespace Corvane {

class MidiMessage;
class MixerMidiControl;
class Performance;
class Track;

// The run-time part of a sounding track: its transition state, its booked fixed mixer
// cost, its mixer channel slot and the channel values its modulated parameters are
// evaluated against. The kinds of track supply the concrete data; the track drives it
// through the operations below. Every change of the budget, the mixer's reservation count
// and its slots holds the cost mutex, which is let go before calling into other objects.
class SoundingTrackData : public QmtStateMachine
{
public:
    enum ActivationState : int32_t
    {
        kInactive = 0,
        kActivating = 1,
        kActive = 2,
        kDeactivating = 3,
    };

    // Blocks an activation waits after it had to free cost or found the channels short.
    static constexpr int32_t kActivationWaitBlocks = 2;
    static constexpr const char* kInsufficientCostReason = "Insufficient Fixed Cost For Track";

    SoundingTrackData(Track& owner, int32_t mode);
    ~SoundingTrackData() override;

    Track& GetTrack() const { return track; }
    Performance* GetPerformance() const;
    int32_t GetPerformanceSlotIndex() const;
    int32_t GetFixedMixerCost() const;
    int32_t GetActivationState() const { return activationState.load(std::memory_order_acquire); }
    void SetActivationState(int32_t state) { activationState.store(state, std::memory_order_release); }
    bool IsActiveOrDeactivating() const
    {
        const int32_t state = GetActivationState();
        return state == kActive || state == kDeactivating;
    }
    int32_t GetMixerSlot() const { return mixerSlot; }
    void SetMixerSlot(int32_t slot) { mixerSlot = slot; }
    bool HoldsMixerChannel() const { return mixerSlot >= 0 || reservation; }
    bool HasReservation() const { return reservation; }
    int32_t GetCostTrackerState() const { return mixerCost.GetState(); }
    int32_t GetMode() const { return mode; }
    int32_t GetDeadlineBlock() const { return deadlineBlock; }
    bool GetDeactivateWhenActivated() const { return deactivateWhenActivated; }
    void SetDeactivateWhenActivated(bool deactivate) { deactivateWhenActivated = deactivate; }

    // On the engine: books the cost and a mixer channel; active at once, or after a wait.
    virtual void Activate(bool mode);
    // Commits the booked cost and takes a mixer slot; whether both are held now.
    bool CompleteActivation();
    // Gives back slot, reservation and cost, and leaves the data inactive.
    void ReleaseResources();
    void ResetTransition(int32_t transitionMode) { Init(transitionMode); }

    virtual void OnActivated();
    virtual void Deactivate() { ReleaseResources(); }
    virtual bool IsReadyToActivate() { return CompleteActivation(); }

    virtual void OnDispose() {}
    virtual bool IsIdle() const = 0;
    virtual void RefreshChannelSwitches() {}
    virtual void Tick() {}
    // Once per block, through the track: release before activation, the activation wait,
    // the transition's block step.
    virtual void UpdateBlock();
    virtual void ProcessMixer() {}
    virtual const ChannelValues& GetChannelValues() const = 0;
    virtual const ChannelValues& GetCommonChannelValues() const = 0;
    virtual void HandleMidiEvent(uint64_t source, const MidiMessage& message);
    virtual void RefreshFromPrototype() {}
    virtual void ResetControllers() {}
    virtual void AllSoundOff() {}
    // The switches of controllers 7, 10 and 11 for the output, or none.
    virtual const MixerMidiControl* GetMixerMidiControl() const { return nullptr; }
    // The factor of the output gain that the data adds: 1.0 unless a program volume applies.
    virtual float GetLevelGain() const { return 1.0f; }
    virtual int32_t CountActiveInsertEffects() const { return 0; }
    virtual int32_t CountActivePatches() const { return 0; }

    // (0, 0, booked mixer cost) for the base; the kinds add their own.
    void GetCost(CostRecord& out) const override;
    int32_t GetMixerChannelCount() const override { return HoldsMixerChannel() ? 1 : 0; }

private:
    bool HasLedger() const;
    int32_t CurrentBlock() const;

    Track& track;
    FixedMixerCostAllocationTracker mixerCost{"SoundingTrackData"};
    std::atomic<int32_t> activationState{kInactive};
    const std::atomic<uint32_t>* blockCounter = nullptr;
    int32_t deadlineBlock = 0;
    int32_t mixerSlot = -1;
    int32_t mode = 0;
    bool reservation = false;
    bool deactivateWhenActivated = false;
};

using SoundingTrackDataList = std::vector<SoundingTrackData*>;

// Off the engine, after the data left their track: each lets go of what it holds, then goes.
void DisposeSoundingData(SoundingTrackDataList& list);

} // namespace Corvane
