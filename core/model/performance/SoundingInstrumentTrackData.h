#pragma once

#include <memory>

#include "ChannelValues.h"
#include "SoundingTrackData.h"
#include "TimbreVoiceAllocator.h"

namespace Corvane {

class InstrumentTrack;
class Program;

// The sounding part of an instrument track: it plays one program through its voice
// allocator while it sounds, and keeps the program alive until it is gone.
class SoundingInstrumentTrackData : public SoundingTrackData
{
public:
    class SoundingInstrumentTrackDataChannelValues : public ChannelValues
    {
    public:
        SoundingInstrumentTrackDataChannelValues(SoundingInstrumentTrackData& data, bool common);
        Performance* GetPerformance() const override;

    private:
        SoundingInstrumentTrackData& data;
    };

    // The program's unison values for the block: thickness and stereo spread normalised,
    // detune as the parameter's value.
    struct UnisonValues
    {
        float thickness = 0.0f;
        int32_t detune = 0;
        float stereoSpread = 0.0f;
    };

    SoundingInstrumentTrackData(InstrumentTrack& track, std::shared_ptr<Program> program, int32_t mode);
    ~SoundingInstrumentTrackData() override;

    const std::shared_ptr<Program>& GetProgram() const { return program; }
    TimbreVoiceAllocator& GetVoiceAllocator() { return allocator; }

    void OnActivated() override;
    // The second channel values take the whole channel state of the first.
    void Tick() override;
    // Both channel values follow the track's "Enable Damper" and "Enable Other
    // Controllers"; an active data's allocator re-reads the pedals.
    void RefreshChannelSwitches() override;
    // Both channel values take the defaults; an active data ends its voices and re-reads
    // the pedals.
    void RefreshFromPrototype() override;
    void ResetControllers() override;
    // The booked mixer cost and the program's cost.
    void GetCost(CostRecord& out) const override;
    // The base step, the smoothing of the first channel values, then the program's
    // per-block step while the data is active.
    void UpdateBlock() override;
    const UnisonValues& GetUnisonValues() const { return unison; }
    void SetUnisonValues(const UnisonValues& values) { unison = values; }
    void Deactivate() override;
    void OnDispose() override;
    bool IsIdle() const override;
    bool IsReleased() const override { return GetState() >= kWaitingForRelease; }
    const ChannelValues& GetChannelValues() const override { return voiceValues; }
    const ChannelValues& GetCommonChannelValues() const override { return commonValues; }
    void HandleMidiEvent(uint64_t source, const MidiMessage& message) override;
    void AllSoundOff() override;
    // A transition that takes the track back takes its held voices with it.
    void StealHeldVoices(StealRequest* request) override { allocator.ApplyToHeldVoices(request); }
    const MixerMidiControl* GetMixerMidiControl() const override;
    float GetLevelGain() const override;
    int32_t CountActivePatches() const override;
    int32_t CountActiveInsertEffects() const override;
    // While the data sounds: the program's effect rack writes the channel's inserts and EQ.
    void ProcessMixer() override;
    // When the data waits for its notes to end, the hold starts.
    void StartHoldIfWaiting();
    void ReleaseAllVoices();

private:
    InstrumentTrack& instrumentTrack;
    std::shared_ptr<Program> program;
    SoundingInstrumentTrackDataChannelValues voiceValues;
    SoundingInstrumentTrackDataChannelValues commonValues;
    TimbreVoiceAllocator allocator;
    UnisonValues unison;
};

} // namespace Corvane
