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

// An output channel's record in the block that the engine keeps for a sounding
// performance: the insert-effect slots before and after the fader, the EQ's block state
// and the channel's gain for the block.
struct AudioOutputChannelSlice
{
    static constexpr int kMaxInsertEffects = 4;
    static constexpr uint8_t kNoEffect = 255;
    static constexpr int kEqValues = 12;

    // Written by the EQ's sub-rate step. Places 4, 7 and 12 hold integers; their reset
    // value 0 has the same bits as 0.0f.
    struct EqBlockState
    {
        uint8_t enable = 0;
        std::array<float, kEqValues> values{};
    };

    std::array<uint8_t, kMaxInsertEffects> preFaderSlots{};
    EqBlockState eq;
    float gain = 0.0f;
    std::array<uint8_t, kMaxInsertEffects> postFaderSlots{};

    // No effects, a flat EQ and silence: the state of a channel that starts sounding.
    void Reset();
};

class AudioInputChannel : public StorableServerObject<TavuProtocolMessage::AudioInputChannel, AudioBusChannel, 0>
{
public:
    AudioInputChannel() = default;
    AudioInputChannel(Performance* performance, AudioBus* port);
    ~AudioInputChannel() override;

    // When the performance starts sounding; the record byte is not used.
    void Activate(uint8_t& record, int32_t state);
    void Deactivate(uint8_t&) {}
    void ProcessMixer(uint8_t&) {}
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
        AudioOutputEffectRack(EngineContext* context, const char* name, bool withEq);
        ~AudioOutputEffectRack() override;

        EngineContext* GetContext() const override;
        // The performance whose modulation context the rack's effects use.
        void AttachToPerformance(Performance* performance) { attachedPerformance = performance; }
        Performance* GetAttachedPerformance() const { return attachedPerformance; }
        bool HasEq() const { return withEq; }

        void WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message) override;
        int32_t GetNumInsertEffects() const { return GetKeptMessage().effect_size(); }
        // The slot byte of each insert position; kept effects run in no slot.
        void WriteEffectSlots(std::array<uint8_t, AudioOutputChannelSlice::kMaxInsertEffects>& slots) const;

    private:
        EngineContext* context;
        bool withEq;
        Performance* attachedPerformance = nullptr;
    };

    class PreFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        PreFaderEffectRack(EngineContext* context, const char* name) : AudioOutputEffectRack(context, name, true) {}
    };

    class PostFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        PostFaderEffectRack(EngineContext* context, const char* name) : AudioOutputEffectRack(context, name, false) {}
    };

    AudioOutputChannel();
    AudioOutputChannel(Performance* performance, AudioBus* port);
    ~AudioOutputChannel() override;

    void ResetToDefaults();
    // The channel's output gain for the block: the volume, then controllers 7 and 11 where
    // their switches are on, from the common channel values.
    float ComputeGain() const;

    // Engine side, while the performance sounds: the slice reset when it starts, emptied
    // of effects when it stops, and written once per block in the mixer phase. The EQ
    // input is the mixer DSP's record of the channel's EQ.
    void Activate(AudioOutputChannelSlice& slice, int32_t state);
    void Deactivate(AudioOutputChannelSlice& slice);
    void ProcessMixer(AudioOutputChannelSlice& slice, const void* eqInput);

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
    PreFaderEffectRack preFaderRack;
    PostFaderEffectRack postFaderRack;
    IntParameter volume;
    MixerMidiControl mixerMidiControl;
};

} // namespace Corvane
