/*
 * Gives audio and aux tracks their shared body: an effect rack, modulators with their matrix, MIDI
 * control switches and one sounding data at a time. Attaching sounding data allocates modulator
 * costs on its channel values and activates the rack; the block update and the mixer step then
 * work on that data until it is detached. Storage goes through one shared write and read pair, to
 * which the audio track adds its input source, channel choice and monitor switch.
 */
#include "AudioTrack.h"

#include "DynamicTrack.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"
#include "SoundingAudioTrackData.h"
#include "ValueKinds.h"

namespace Corvane {

namespace {
ModulationContext* PerformanceContextOf(DynamicTrack& owner)
{
    // A holder without a performance yields null, so the modulator owner is then built with a null
    // performance context.
    Performance* performance = owner.GetPerformance();
    return performance != nullptr ? performance->GetModulationContext() : nullptr;
}

} // namespace

AudioTrackBase::AudioTrackBase(DynamicTrack& owner, bool withSolo)
    : SingleSoundingTrack(owner),
      DynamicModulatorOwner(*this, owner.GetContext(), PerformanceContextOf(owner), "Modulation Source Track",
                            "Modulation Target Track", kFirstModulatorSourceId, kLastModulatorSourceId, "Track"),
      effectRack(owner.GetContext(), "Effect Rack", this),
      mixerMidiControl("Mixer MIDI Control", true, false)
{
    AddChild(&effectRack);
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
    AddChild(&mixerMidiControl);
    InitCommonChildren(withSolo);
}

AudioTrackBase::~AudioTrackBase()
{
    // Empties the matrix before the modulator list is released, the same order that
    // ReadSharedFromMessage keeps.
    ClearModulationMatrix();
    ReleaseModulatorList();
}

SoundingTrackData* AudioTrackBase::CreateSoundingData(int32_t mode)
{
    return new SoundingAudioTrackData(*this, mode);
}

void AudioTrackBase::OnSoundingDataAttached()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    if (data == nullptr)
        return;
    // A modulator without room for its cost reports that itself.
    GetModulatorList().AllocateFixedCosts(this, &data->GetChannelValues());
    // Kept so that OnBlockUpdate can reach the channel values; it stays null while no data is
    // attached.
    sourceData = &data->GetChannelValues();
    effectRack.Activate(data);
}

void AudioTrackBase::OnSoundingDataDetached(SoundingTrackDataList&)
{
    // The rack and the modulator costs are dealt with first; once the pointer is null,
    // OnBlockUpdate does nothing.
    effectRack.Deactivate();
    GetModulatorList().CompleteFixedCostChanges();
    sourceData = nullptr;
}

void AudioTrackBase::OnBlockUpdate()
{
    if (sourceData != nullptr)
        GetModulatorList().UpdateSubRate(*sourceData);
}

void AudioTrackBase::OnMixerProcess()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    if (data == nullptr)
        return;
    // The rack gets 0 for active data and 1 for deactivating data; in any other state it is not
    // processed.
    const int32_t state = data->GetActivationState();
    if (state == SoundingTrackData::kActive)
        effectRack.ProcessSubRate(0);
    else if (state == SoundingTrackData::kDeactivating)
        effectRack.ProcessSubRate(1);
}

void AudioTrackBase::WriteSharedToMessage(
    TavuProtocolMessage::TrackCommon& common,
    google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>& modulators,
    TavuProtocolMessage::TrackEffectRack& rack, TavuProtocolMessage::MixerMidiControl& control) const
{
    WriteCommonToMessage(common);
    GetModulatorList().WriteModulators(modulators);
    effectRack.WriteToMessage(rack);
    mixerMidiControl.WriteToMessage(control);
}

void AudioTrackBase::ReadSharedFromMessage(
    const TavuProtocolMessage::TrackCommon& common,
    const google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>& modulators,
    const TavuProtocolMessage::TrackEffectRack& rack, const TavuProtocolMessage::MixerMidiControl& control)
{
    // The old matrix and modulators go before the stored modulators are read, so a read replaces
    // what the track held instead of adding to it.
    ClearModulationMatrix();
    if (GetModulatorList().GetNumChildren() > 0)
        GetModulatorList().DeleteChildObjects(0, GetModulatorList().GetNumChildren(), kChangeModeDirect);
    GetModulatorList().ReadModulators(modulators);
    ReadCommonFromMessage(common);
    effectRack.ReadFromMessage(rack);
    mixerMidiControl.ReadFromMessage(control);
    // Children queued for deletion are disposed of only after every part has been read.
    GetModulatorList().DeleteQueuedChildren();
}

AudioTrack::AudioTrack(DynamicTrack& owner)
    : StorableServerObject(owner, true),
      inputSource(owner.GetContext(), "Audio Input Source", owner.GetPerformance(), 1, "None")
{
    AddChild(&inputSource);
    AddParameter(&inputChannelSelect, "Audio Input Channel Select", &AudioInputChannelSelectDescriptor, IntValue(0), 1);
    AddParameter(&monitorInput, "Monitor Audio Input", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

AudioTrack::~AudioTrack()
{
    // Called in the destructor body, while the input members still exist.
    NotifyDeletedOnce();
}

void AudioTrack::WriteToMessage(TavuProtocolMessage::AudioTrack& message) const
{
    // The mutable accessors create the sub-messages they return, so a part is present in the
    // stored form even when it holds only defaults.
    WriteSharedToMessage(*message.mutable_common(), *message.mutable_modulator(), *message.mutable_effect_rack(),
                         *message.mutable_mixer_midi_control());
    inputSource.WriteIdentifier(*message.mutable_audio_input_source());
    IntParameter::WriteToMessage(inputChannelSelect, *message.mutable_audio_input_channel_select());
    BoolParameter::WriteToMessage(monitorInput, *message.mutable_monitor_audio_input());
}

void AudioTrack::ReadFromMessage(const TavuProtocolMessage::AudioTrack& message)
{
    // Protobuf returns a default instance for an unset sub-message, so a part absent from the
    // message is read as defaults.
    ReadSharedFromMessage(message.common(), message.modulator(), message.effect_rack(), message.mixer_midi_control());
    inputSource.ReadIdentifier(message.audio_input_source());
    IntParameter::ReadFromMessage(inputChannelSelect, message.audio_input_channel_select());
    BoolParameter::ReadFromMessage(monitorInput, message.monitor_audio_input());
}

// Passes false where AudioTrack passes true, and adds no children or parameters of its own.
AuxTrack::AuxTrack(DynamicTrack& owner) : StorableServerObject(owner, false) {}

AuxTrack::~AuxTrack()
{
    NotifyDeletedOnce();
}

void AuxTrack::WriteToMessage(TavuProtocolMessage::AuxTrack& message) const
{
    WriteSharedToMessage(*message.mutable_common(), *message.mutable_modulator(), *message.mutable_effect_rack(),
                         *message.mutable_mixer_midi_control());
}

void AuxTrack::ReadFromMessage(const TavuProtocolMessage::AuxTrack& message)
{
    ReadSharedFromMessage(message.common(), message.modulator(), message.effect_rack(), message.mixer_midi_control());
}

} // namespace Corvane
