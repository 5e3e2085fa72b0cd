#include "AudioBusChannel.h"

#include "EngineContext.h"
#include "GainDecibelParameterDescriptor.h"
#include "Mixer.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"
#include "SystemPreferences.h"

namespace Corvane {

namespace {
int32_t GlobalChannelOf(EngineContext* context)
{
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    return preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
}
} // namespace

AudioBusChannel::AudioBusChannelChannelValues::AudioBusChannelChannelValues(EngineContext* context,
                                                                           AudioBusChannel& owner, bool common)
    : ChannelValues(context, 0, common), channel(owner)
{
}

Performance* AudioBusChannel::AudioBusChannelChannelValues::GetPerformance() const
{
    return Performance::FindParentPerformance(&channel);
}

AudioBusChannel::AudioBusChannel() : channelValues(nullptr, *this, false), commonChannelValues(nullptr, *this, true)
{
    useGlobalMidiChannel.Init("Use Global MIDI Channel", &BoolNonModulatableDescriptor, IntValue(1), 1);
    midiChannel.Init("MIDI Channel", &MidiChannelDescriptor, IntValue(0), 1);
}

AudioBusChannel::AudioBusChannel(Performance* performance, AudioBus* channelPort)
    : context(performance != nullptr ? performance->GetContext() : nullptr), port(channelPort),
      channelName(channelPort != nullptr ? channelPort->GetName() : std::string()),
      channelValues(context, *this, false), commonChannelValues(context, *this, true)
{
    SetName(channelName.c_str());
    AddParameter(&useGlobalMidiChannel, "Use Global MIDI Channel", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&midiChannel, "MIDI Channel", &MidiChannelDescriptor, IntValue(0), 1);
}

AudioBusChannel::~AudioBusChannel()
{
    NotifyDeletedOnce();
}

int32_t AudioBusChannel::GetEffectiveMidiChannel() const
{
    if (useGlobalMidiChannel.GetStoredValue() != 0)
        return GlobalChannelOf(context);
    return midiChannel.GetStoredValue();
}

bool AudioBusChannel::IsOnGlobalMidiChannel() const
{
    return useGlobalMidiChannel.GetStoredValue() != 0 || midiChannel.GetStoredValue() == GlobalChannelOf(context);
}

void AudioBusChannel::ProcessMidiMessage(const MidiMessage& message)
{
    channelValues.ProcessMidiMessage(message);
}

void AudioBusChannel::DeleteModulations(ServerObject& parameter)
{
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteChildObjects(0, parameter.GetNumChildren(), kChangeModeDirect);
}

void AudioBusChannel::ResetMidiSettings()
{
    useGlobalMidiChannel.SetValue(IntValue(1), kChangeModeDirect);
    midiChannel.SetValue(IntValue(0), kChangeModeDirect);
    DeleteModulations(useGlobalMidiChannel);
    DeleteModulations(midiChannel);
}

AudioInputChannel::AudioInputChannel(Performance* performance, AudioBus* port) : StorableServerObject(performance, port)
{
}

AudioInputChannel::~AudioInputChannel()
{
    NotifyDeletedOnce();
}

void AudioOutputChannelSlice::Reset()
{
    preFaderSlots.fill(kNoEffect);
    postFaderSlots.fill(kNoEffect);
    eq.enable = 0;
    eq.values = {1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    gain = 0.0f;
}

void AudioInputChannel::Activate(uint8_t&, int32_t)
{
    GetChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
    GetCommonChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
}

void AudioInputChannel::ResetToDefaults()
{
    ResetMidiSettings();
    GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
}

void AudioInputChannel::WriteToMessage(TavuProtocolMessage::AudioInputChannel& message) const
{
    message.set_target_port_name(GetName());
    message.set_midi_channel(IntOfValue(GetMidiChannel().GetValueForStorage()));
}

void AudioInputChannel::ReadFromMessage(const TavuProtocolMessage::AudioInputChannel& message)
{
    GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    GetMidiChannel().SetValueFromStorage(IntValue(message.midi_channel()));
}

AudioOutputChannel::AudioOutputEffectRack::AudioOutputEffectRack(EngineContext* engineContext, const char* name,
                                                                 bool eq)
    : KeptStoredFormObject(name), context(engineContext), withEq(eq)
{
}

EngineContext* AudioOutputChannel::AudioOutputEffectRack::GetContext() const
{
    return context != nullptr ? context : KeptStoredFormObject::GetContext();
}

void AudioOutputChannel::AudioOutputEffectRack::WriteEffectSlots(
    std::array<uint8_t, AudioOutputChannelSlice::kMaxInsertEffects>& slots) const
{
    slots.fill(AudioOutputChannelSlice::kNoEffect);
}

AudioOutputChannel::AudioOutputEffectRack::~AudioOutputEffectRack()
{
    NotifyDeletedOnce();
}

void AudioOutputChannel::AudioOutputEffectRack::WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const
{
    KeptStoredFormObject::WriteToMessage(message);
    if (!withEq)
        message.clear_eq();
}

void AudioOutputChannel::AudioOutputEffectRack::ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message)
{
    KeptStoredFormObject::ReadFromMessage(message);
    if (!withEq) {
        TavuProtocolMessage::TrackEffectRack withoutEq(message);
        withoutEq.clear_eq();
        KeptStoredFormObject::ReadFromMessage(withoutEq);
    }
}

AudioOutputChannel::AudioOutputChannel()
    : preFaderRack(nullptr, "Pre-Fader Effects"), postFaderRack(nullptr, "Post-Fader Effects"),
      mixerMidiControl("Mixer MIDI Control", false, false)
{
    volume.Init("Volume", &VolumeDescriptor, IntValue(0), 1);
}

AudioOutputChannel::AudioOutputChannel(Performance* performance, AudioBus* port)
    : StorableServerObject(performance, port), preFaderRack(GetContext(), "Pre-Fader Effects"),
      postFaderRack(GetContext(), "Post-Fader Effects"), mixerMidiControl("Mixer MIDI Control", false, false)
{
    preFaderRack.AttachToPerformance(performance);
    postFaderRack.AttachToPerformance(performance);
    AddChild(&mixerMidiControl);
    AddChild(&preFaderRack);
    AddParameter(&volume, "Volume", &VolumeDescriptor, IntValue(0), 1);
    AddChild(&postFaderRack);
}

AudioOutputChannel::~AudioOutputChannel()
{
    NotifyDeletedOnce();
}

void AudioOutputChannel::ResetToDefaults()
{
    ResetMidiSettings();
    volume.SetValue(IntValue(0), kChangeModeDirect);
    DeleteModulations(volume);
    preFaderRack.ClearKeptMessage();
    postFaderRack.ClearKeptMessage();
    mixerMidiControl.ResetToDefaults();
}

float AudioOutputChannel::ComputeGain() const
{
    const AudioBusChannelChannelValues& source = GetCommonChannelValues();
    float gain = MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, &source);
    float pan = 0.0f;
    mixerMidiControl.Apply(source.GetController(7).value, 64, source.GetController(11).value, gain, pan);
    return gain;
}

void AudioOutputChannel::Activate(AudioOutputChannelSlice& slice, int32_t)
{
    slice.Reset();
    GetChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
    GetCommonChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
}

void AudioOutputChannel::Deactivate(AudioOutputChannelSlice& slice)
{
    slice.preFaderSlots.fill(AudioOutputChannelSlice::kNoEffect);
    slice.postFaderSlots.fill(AudioOutputChannelSlice::kNoEffect);
}

void AudioOutputChannel::ProcessMixer(AudioOutputChannelSlice& slice, const void*)
{
    preFaderRack.WriteEffectSlots(slice.preFaderSlots);
    slice.gain = ComputeGain();
    postFaderRack.WriteEffectSlots(slice.postFaderSlots);
}

void AudioOutputChannel::WriteToMessage(TavuProtocolMessage::AudioOutputChannel& message) const
{
    message.set_target_port_name(GetName());
    BoolParameter::WriteToMessage(GetUseGlobalMidiChannel(), *message.mutable_use_global_midi_channel());
    message.set_midi_channel(IntOfValue(GetMidiChannel().GetValueForStorage()));
    FloatParameter::WriteToMessage(volume, *message.mutable_volume_db());
    preFaderRack.WriteToMessage(*message.mutable_pre_fader_effect_rack());
    postFaderRack.WriteToMessage(*message.mutable_post_fader_effect_rack());
    mixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
}

void AudioOutputChannel::ReadFromMessage(const TavuProtocolMessage::AudioOutputChannel& message)
{
    if (message.has_use_global_midi_channel()) {
        BoolParameter::ReadFromMessage(GetUseGlobalMidiChannel(), message.use_global_midi_channel());
    } else {
        GetUseGlobalMidiChannel().SetValue(IntValue(1), kChangeModeDirect);
        DeleteModulations(GetUseGlobalMidiChannel());
    }
    GetMidiChannel().SetValueFromStorage(IntValue(message.midi_channel()));
    FloatParameter::ReadFromMessage(volume, message.volume_db());
    preFaderRack.ReadFromMessage(message.pre_fader_effect_rack());
    postFaderRack.ReadFromMessage(message.post_fader_effect_rack());
    mixerMidiControl.ReadFromMessage(message.mixer_midi_control());
}

} // namespace Corvane
