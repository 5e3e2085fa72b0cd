#pragma once

#include "ChannelValues.h"
#include "SoundingTrackData.h"

namespace Corvane {

class AudioTrackBase;
class CommonModulatorList;

// The sounding part of an audio or aux track: its two channel-value sets and, for a
// track that monitors its input, the input routing of its mixer channel.
class SoundingAudioTrackData : public SoundingTrackData
{
public:
    class SoundingAudioTrackDataChannelValues : public ChannelValues
    {
    public:
        SoundingAudioTrackDataChannelValues(SoundingAudioTrackData& data, bool common);
        Performance* GetPerformance() const override;

    private:
        SoundingAudioTrackData& data;
    };

    SoundingAudioTrackData(AudioTrackBase& track, int32_t mode);
    ~SoundingAudioTrackData() override;

    bool IsIdle() const override;
    void RefreshChannelSwitches() override;
    void Tick() override;
    void UpdateBlock() override;
    // Engine, mixer phase: the input of a monitoring audio track into its channel record.
    void ProcessMixer() override;
    const ChannelValues& GetChannelValues() const override { return first; }
    const ChannelValues& GetCommonChannelValues() const override { return second; }
    void HandleMidiEvent(uint64_t source, const MidiMessage& message) override;
    void RefreshFromPrototype() override;
    void ResetControllers() override;
    const MixerMidiControl* GetMixerMidiControl() const override;
    // The booked mixer cost, the modulators' synthesis cost and the effect rack's cost.
    void GetCost(CostRecord& out) const override;
    int32_t CountActiveInsertEffects() const override;

    AudioTrackBase& GetAudioTrack() const { return audioTrack; }

private:
    AudioTrackBase& audioTrack;
    SoundingAudioTrackDataChannelValues first;
    SoundingAudioTrackDataChannelValues second;
    CommonModulatorList* modulators;
};

} // namespace Corvane
