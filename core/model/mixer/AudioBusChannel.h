#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ChannelValues.h"
#include "KeptStoredFormObject.h"
#include "MixerMidiControl.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "Bank/AudioInputChannel.pb.h"
#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/TrackEffectRack.pb.h"

namespace Corvane {

class AudioBus;
class MidiMessage;
class Performance;

// A performance's mixer channel for one audio port of the engine: the MIDI channel its
// mixer controls listen on and the channel values that hear them. Named after its port
// for its whole life.
class AudioBusChannel : public ServerObject
{
public:
    class AudioBusChannelChannelValues : public ChannelValues
    {
    public:
        AudioBusChannelChannelValues(EngineContext* context, AudioBusChannel& channel, bool common);
        Performance* GetPerformance() const override;

    private:
        AudioBusChannel& channel;
    };

    // Without a performance and port: a storage prototype, with no children attached.
    AudioBusChannel();
    AudioBusChannel(Performance* performance, AudioBus* port);
    ~AudioBusChannel() override;

    EngineContext* GetContext() const override { return context; }
    AudioBus* GetPort() const { return port; }

    int32_t GetEffectiveMidiChannel() const;
    bool IsOnGlobalMidiChannel() const;
    void ProcessMidiMessage(const MidiMessage& message);
    // Both switches back to their defaults, directly and without modulations.
    void ResetMidiSettings();

    BoolParameter& GetUseGlobalMidiChannel() { return useGlobalMidiChannel; }
    IntParameter& GetMidiChannel() { return midiChannel; }
    const BoolParameter& GetUseGlobalMidiChannel() const { return useGlobalMidiChannel; }
    const IntParameter& GetMidiChannel() const { return midiChannel; }
    const AudioBusChannelChannelValues& GetCommonChannelValues() const { return commonChannelValues; }
    AudioBusChannelChannelValues& GetChannelValues() { return channelValues; }
    AudioBusChannelChannelValues& GetCommonChannelValues() { return commonChannelValues; }

protected:
    bool IsAttached() const { return port != nullptr; }
    static void DeleteModulations(ServerObject& parameter);

private:
    EngineContext* context = nullptr;
    AudioBus* port = nullptr;
    std::string channelName;
    BoolParameter useGlobalMidiChannel;
    IntParameter midiChannel;
    AudioBusChannelChannelValues channelValues;
    AudioBusChannelChannelValues commonChannelValues;
};

class AudioInputChannel : public StorableServerObject<TavuProtocolMessage::AudioInputChannel, AudioBusChannel, 0>
{
public:
    AudioInputChannel() = default;
    AudioInputChannel(Performance* performance, AudioBus* port);
    ~AudioInputChannel() override;

    void Activate();
    void ResetToDefaults();

    void WriteToMessage(TavuProtocolMessage::AudioInputChannel& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AudioInputChannel& message) override;
};

class AudioOutputChannel : public StorableServerObject<TavuProtocolMessage::AudioOutputChannel, AudioBusChannel, 0>
{
public:
    // The effect racks of the channel. Their effects and EQ come with the effect racks;
    // until then a rack keeps its stored form, the post-fader rack without an EQ.
    class AudioOutputEffectRack : public KeptStoredFormObject<TavuProtocolMessage::TrackEffectRack, ServerObject, 1>
    {
    public:
        AudioOutputEffectRack(const char* name, bool withEq);
        ~AudioOutputEffectRack() override;

        void WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message) override;
        int32_t GetNumInsertEffects() const { return GetKeptMessage().effect_size(); }

    private:
        bool withEq;
    };

    AudioOutputChannel();
    AudioOutputChannel(Performance* performance, AudioBus* port);
    ~AudioOutputChannel() override;

    void ResetToDefaults();
    // The channel's output gain for the block: the volume, then controllers 7 and 11 where
    // their switches are on, from the common channel values.
    float ComputeGain() const;

    IntParameter& GetVolume() { return volume; }
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }
    AudioOutputEffectRack& GetPreFaderRack() { return preFaderRack; }
    AudioOutputEffectRack& GetPostFaderRack() { return postFaderRack; }
    int32_t CountInsertEffects() const
    {
        return preFaderRack.GetNumInsertEffects() + postFaderRack.GetNumInsertEffects();
    }

    void WriteToMessage(TavuProtocolMessage::AudioOutputChannel& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AudioOutputChannel& message) override;

private:
    AudioOutputEffectRack preFaderRack;
    AudioOutputEffectRack postFaderRack;
    IntParameter volume;
    MixerMidiControl mixerMidiControl;
};

} // namespace Corvane
