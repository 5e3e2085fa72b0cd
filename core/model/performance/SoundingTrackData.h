#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ChannelValues.h"
#include "QmtStateMachine.h"

namespace Corvane {

class MidiMessage;
class MixerMidiControl;
class Track;

// The run-time part of a sounding track: its transition state, its mixer channel slot and
// the channel values its modulated parameters are evaluated against. The kinds of track
// supply the concrete data; the track drives it through the operations below.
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

    SoundingTrackData(Track& owner, int32_t mode);
    ~SoundingTrackData() override;

    Track& GetTrack() const { return track; }
    int32_t GetActivationState() const { return activationState.load(std::memory_order_acquire); }
    void SetActivationState(int32_t state) { activationState.store(state, std::memory_order_release); }
    bool IsActiveOrDeactivating() const
    {
        const int32_t state = GetActivationState();
        return state == kActive || state == kDeactivating;
    }
    int32_t GetMixerSlot() const { return mixerSlot; }
    void SetMixerSlot(int32_t slot) { mixerSlot = slot; }

    // On the engine.
    virtual void Activate(bool mode);
    // Gives back the mixer slot.
    virtual void Deactivate();
    virtual void OnDispose() {}
    virtual bool IsIdle() const = 0;
    virtual void RefreshChannelSwitches() {}
    virtual void Tick() {}
    virtual void UpdateBlock() {}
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

private:
    Track& track;
    std::atomic<int32_t> activationState{kInactive};
    int32_t mixerSlot = -1;
};

using SoundingTrackDataList = std::vector<SoundingTrackData*>;

} // namespace Corvane
