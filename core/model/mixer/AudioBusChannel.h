#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ChannelValues.h"
#include "InsertEffectGroup.h"
#include "MixerMidiControl.h"
#include "Parameter.h"
#include "StorableServerObject.h"
#include "TrackEffectRack.h"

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

    // Written by the EQ's sub-rate step: its switch and twelve coefficients, flat when new.
    using EqBlockState = ThreeBandEQSettings;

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
    // The effect racks of the channel: insert effects, and before the fader an EQ.
    class AudioOutputEffectRack : public StorableServerObject<TavuProtocolMessage::TrackEffectRack, ServerObject, 1>
    {
    public:
        AudioOutputEffectRack(EngineContext* context, const char* name);
        ~AudioOutputEffectRack() override;

        EngineContext* GetContext() const override { return group.GetContext(); }
        // The performance whose modulation context the rack's effects use; puts the
        // rack's children in place.
        virtual void AttachToPerformance(Performance* performance);
        Performance* GetAttachedPerformance() const { return group.GetPerformance(); }
        virtual EffectRackThreeBandEQ* GetEq() { return nullptr; }
        virtual const EffectRackThreeBandEQ* GetEq() const { return nullptr; }
        bool HasEq() const { return GetEq() != nullptr; }
        InsertEffectGroup& GetInsertEffects() { return group; }
        const InsertEffectGroup& GetInsertEffects() const { return group; }
        int32_t GetNumInsertEffects() const { return group.GetNumChildren(); }

        void WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message) override;
        // The slot byte of each insert position, 255 where no effect runs.
        void WriteEffectSlots(const ModulationSourceData* voices,
                              std::array<uint8_t, AudioOutputChannelSlice::kMaxInsertEffects>& slots);

    private:
        InsertEffectGroup group;
    };

    class PreFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        PreFaderEffectRack(EngineContext* context, const char* name);
        ~PreFaderEffectRack() override;
        void AttachToPerformance(Performance* performance) override;
        EffectRackThreeBandEQ* GetEq() override { return &eq; }
        const EffectRackThreeBandEQ* GetEq() const override { return &eq; }

    private:
        EffectRackThreeBandEQ eq;
    };

    class PostFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        using AudioOutputEffectRack::AudioOutputEffectRack;
        ~PostFaderEffectRack() override;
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
    // input is what the mixer kept of the channel's EQ in the last block (its meters).
    void Activate(AudioOutputChannelSlice& slice, int32_t state);                       // engine side
    void Deactivate(AudioOutputChannelSlice& slice);                                    // engine side
    void ProcessMixer(AudioOutputChannelSlice& slice, const ThreeBandEQState* eqInput); // engine side

    IntParameter& GetVolume() { return volume; }
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }
    PreFaderEffectRack& GetPreFaderRack() { return preFaderRack; }
    PostFaderEffectRack& GetPostFaderRack() { return postFaderRack; }
    int32_t CountInsertEffects() const
    {
        return preFaderRack.GetNumInsertEffects() + postFaderRack.GetNumInsertEffects();
    }
    // Those of both racks that hold an effect slot now.
    int32_t CountActiveInsertEffects() const;
    // Both racks' effects, with the EQ's fixed cost in the mixer member.
    CostRecord GetTotalCost() const;

    void WriteToMessage(TavuProtocolMessage::AudioOutputChannel& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AudioOutputChannel& message) override;

private:
    PreFaderEffectRack preFaderRack;
    PostFaderEffectRack postFaderRack;
    IntParameter volume;
    MixerMidiControl mixerMidiControl;
};

} // namespace Corvane
