#pragma once

#include "DynamicModulatorOwner.h"
#include "MixerMidiControl.h"
#include "MixerSignalSelector.h"
#include "Parameter.h"
#include "StorableServerObject.h"
#include "Track.h"
#include "TrackEffectRack.h"

#include "Bank/AudioTrack.pb.h"
#include "Bank/AuxTrack.pb.h"

namespace Corvane {

class ModulationSourceData;

// What audio and aux tracks share: no program, an effect rack of their own, their own
// modulators and matrix, and the mixer MIDI control switches. They sound through one
// sounding data at a time.
class AudioTrackBase : public SingleSoundingTrack, public DynamicModulatorOwner<CommonModulatorList>
{
public:
    static constexpr int32_t kFirstModulatorSourceId = 451;
    static constexpr int32_t kLastModulatorSourceId = 578;

    AudioTrackBase(DynamicTrack& owner, bool withSolo);
    ~AudioTrackBase() override;

    // Every object below the track finds the track's modulators and matrix.
    ModulationContext* GetModulationContext() const override { return const_cast<AudioTrackBase*>(this); }
    EngineContext* GetEngineContext() const override { return GetContext(); }

    virtual InputSignalSelector* GetInputSignalSelector() { return nullptr; }
    virtual IntParameter* GetAudioInputChannelSelect() { return nullptr; }
    virtual bool IsInputMonitorEnabled() const { return false; }

    int32_t GetNumInsertEffects() const override { return effectRack.CountInsertEffects(); }
    SoundingTrackData* CreateSoundingData(int32_t mode) override;
    void OnSoundingDataAttached() override;
    void OnSoundingDataDetached(SoundingTrackDataList& list) override;
    void OnBlockUpdate() override;
    void OnMixerProcess() override;
    bool IsQuietForTransition() const override { return true; }

    TrackEffectRack& GetEffectRack() { return effectRack; }
    const TrackEffectRack& GetEffectRack() const { return effectRack; }
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }
    const MixerMidiControl& GetMixerMidiControl() const { return mixerMidiControl; }

protected:
    // The parts of the stored form both kinds share, in their order.
    void WriteSharedToMessage(TavuProtocolMessage::TrackCommon& common,
                              google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>& modulators,
                              TavuProtocolMessage::TrackEffectRack& rack,
                              TavuProtocolMessage::MixerMidiControl& control) const;
    void ReadSharedFromMessage(const TavuProtocolMessage::TrackCommon& common,
                               const google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>& modulators,
                               const TavuProtocolMessage::TrackEffectRack& rack,
                               const TavuProtocolMessage::MixerMidiControl& control);

private:
    TrackEffectRack effectRack;
    MixerMidiControl mixerMidiControl;
    // Set while the modulators hold their costs for a sounding data.
    const ModulationSourceData* sourceData = nullptr;
};

// A track that processes a live signal: an audio input, a bus or an output.
class AudioTrack : public StorableServerObject<TavuProtocolMessage::AudioTrack, AudioTrackBase, 0>
{
public:
    explicit AudioTrack(DynamicTrack& owner);
    ~AudioTrack() override;

    InputSignalSelector* GetInputSignalSelector() override { return &inputSource; }
    IntParameter* GetAudioInputChannelSelect() override { return &inputChannelSelect; }
    bool IsInputMonitorEnabled() const override { return monitorInput.GetStoredValue() != 0; }
    BoolParameter& GetMonitorAudioInput() { return monitorInput; }

    void WriteToMessage(TavuProtocolMessage::AudioTrack& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AudioTrack& message) override;

private:
    InputSignalSelector inputSource;
    IntParameter inputChannelSelect;
    BoolParameter monitorInput;
};

// A track fed only by the outputs and sends of other tracks that select it.
class AuxTrack : public StorableServerObject<TavuProtocolMessage::AuxTrack, AudioTrackBase, 0>
{
public:
    explicit AuxTrack(DynamicTrack& owner);
    ~AuxTrack() override;

    void WriteToMessage(TavuProtocolMessage::AuxTrack& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::AuxTrack& message) override;
};

} // namespace Corvane
