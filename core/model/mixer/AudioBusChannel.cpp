/*
 * Builds the mixer channels that a performance keeps for audio ports, stores and restores their
 * settings, and turns an output channel's settings into its slice for the block. Activate clears
 * the slice and both sets of channel values, ProcessMixer then refills the slice, and Deactivate
 * empties its effect slots. MIDI messages handed to a channel go into channelValues, while gain,
 * EQ and effects are worked out from commonChannelValues. An input channel keeps only its MIDI
 * settings and channel values and writes nothing for the mixer.
 */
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
// Falls back to 0 when there is no context or no preferences, so a storage prototype can be asked
// for its channel too.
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
    // Looked up from the channel at each call and not kept, so the answer follows the channel's
    // place in the object tree.
    return Performance::FindParentPerformance(&channel);
}

AudioBusChannel::AudioBusChannel() : channelValues(nullptr, *this, false), commonChannelValues(nullptr, *this, true)
{
    // The values 1 and 0 appear again in the attached constructor and in ResetMidiSettings; a
    // changed default has to be changed in all three.
    useGlobalMidiChannel.Init("Use Global MIDI Channel", &BoolNonModulatableDescriptor, IntValue(1), 1);
    midiChannel.Init("MIDI Channel", &MidiChannelDescriptor, IntValue(0), 1);
}

// Members are initialised in the order of their declaration, so context has to stay declared ahead
// of the two channel value members that take it here.
AudioBusChannel::AudioBusChannel(Performance* performance, AudioBus* channelPort)
    : context(performance != nullptr ? performance->GetContext() : nullptr),
      port(channelPort),
      channelName(channelPort != nullptr ? channelPort->GetName() : std::string()),
      channelValues(context, *this, false),
      commonChannelValues(context, *this, true)
{
    SetName(channelName.c_str());
    AddParameter(&useGlobalMidiChannel, "Use Global MIDI Channel", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&midiChannel, "MIDI Channel", &MidiChannelDescriptor, IntValue(0), 1);
}

AudioBusChannel::~AudioBusChannel()
{
    // Each destructor in this class family makes this call itself, because the most derived one
    // runs first, while its own members are still alive.
    NotifyDeletedOnce();
}

int32_t AudioBusChannel::GetEffectiveMidiChannel() const
{
    // With a global channel of 5 and a midiChannel of 2, the result is 5 while the switch is on
    // and 2 once it is off.
    if (useGlobalMidiChannel.GetStoredValue() != 0)
        return GlobalChannelOf(context);
    return midiChannel.GetStoredValue();
}

bool AudioBusChannel::IsOnGlobalMidiChannel() const
{
    // A channel with the switch off still counts as global when its own number happens to match:
    // midiChannel 3 with a global channel of 3 gives true.
    return useGlobalMidiChannel.GetStoredValue() != 0 || midiChannel.GetStoredValue() == GlobalChannelOf(context);
}

void AudioBusChannel::ProcessMidiMessage(const MidiMessage& message)
{
    channelValues.ProcessMidiMessage(message);
}

void AudioBusChannel::DeleteModulations(ServerObject& parameter)
{
    // Every child of the parameter goes, so this suits only parameters whose children are all
    // modulations.
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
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
    // A newly constructed slice holds zeros in its slot arrays, and 0 is not kNoEffect (255), so a
    // slice reads as empty only after this has run.
    preFaderSlots.fill(kNoEffect);
    postFaderSlots.fill(kNoEffect);
    eq = EqBlockState();
    gain = 0.0f;
}

void AudioInputChannel::Activate(uint8_t&, int32_t)
{
    // Both sets start from the shared prototype, so controller values left from an earlier
    // activation do not carry over.
    GetChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
    GetCommonChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
}

void AudioInputChannel::ResetToDefaults()
{
    ResetMidiSettings();
    // Has to follow ResetMidiSettings, which turns the switch on. An input channel therefore
    // defaults to its own channel 0 and not to the global one.
    GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
}

void AudioInputChannel::WriteToMessage(TavuProtocolMessage::AudioInputChannel& message) const
{
    message.set_target_port_name(GetName());
    message.set_midi_channel(IntOfValue(GetMidiChannel().GetValueForStorage()));
}

void AudioInputChannel::ReadFromMessage(const TavuProtocolMessage::AudioInputChannel& message)
{
    // The message has no field for the switch, so a restored input channel listens on its own
    // stored number. The stored port name is not applied either, as the channel keeps the name of
    // its port.
    GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
    GetMidiChannel().SetValueFromStorage(IntValue(message.midi_channel()));
}

AudioOutputChannel::AudioOutputEffectRack::AudioOutputEffectRack(EngineContext* engineContext, const char* name)
    : StorableServerObject(name),
      group("Insert Effects", engineContext, InsertEffectContainerInfo::kKindOutputRack, false)
{
}

AudioOutputChannel::AudioOutputEffectRack::~AudioOutputEffectRack()
{
    NotifyDeletedOnce();
}

void AudioOutputChannel::AudioOutputEffectRack::AttachToPerformance(Performance* performance)
{
    // The context is set before the group joins the tree, so the group already knows its
    // performance when it becomes a child.
    group.SetModulationContext(performance);
    AddChild(&group);
}

void AudioOutputChannel::AudioOutputEffectRack::WriteEffectSlots(
    const ModulationSourceData* voices, std::array<uint8_t, AudioOutputChannelSlice::kMaxInsertEffects>& slots)
{
    EffectRackStorage::ProcessEffects(group, voices, slots.data(), int(slots.size()));
}

void AudioOutputChannel::AudioOutputEffectRack::WriteToMessage(TavuProtocolMessage::TrackEffectRack& message) const
{
    // Only a rack whose GetEq returns an EQ fills the eq field; a post-fader rack leaves it unset.
    EffectRackStorage::WriteEffects(group, message);
    if (const EffectRackThreeBandEQ* eq = GetEq())
        eq->WriteToMessage(*message.mutable_eq());
}

void AudioOutputChannel::AudioOutputEffectRack::ReadFromMessage(const TavuProtocolMessage::TrackEffectRack& message)
{
    EffectRackStorage::ReadEffects(group, message);
    // When the field is unset, message.eq() yields the default message, so the EQ is still read,
    // from default values.
    if (EffectRackThreeBandEQ* eq = GetEq())
        eq->ReadFromMessage(message.eq());
}

AudioOutputChannel::PreFaderEffectRack::PreFaderEffectRack(EngineContext* engineContext, const char* name)
    : AudioOutputEffectRack(engineContext, name), eq(false, nullptr)
{
}

AudioOutputChannel::PreFaderEffectRack::~PreFaderEffectRack()
{
    NotifyDeletedOnce();
}

void AudioOutputChannel::PreFaderEffectRack::AttachToPerformance(Performance* performance)
{
    AudioOutputEffectRack::AttachToPerformance(performance);
    AddChild(&eq);
}

AudioOutputChannel::PostFaderEffectRack::~PostFaderEffectRack()
{
    NotifyDeletedOnce();
}

AudioOutputChannel::AudioOutputChannel()
    : preFaderRack(nullptr, "Pre-Fader Effects"),
      postFaderRack(nullptr, "Post-Fader Effects"),
      mixerMidiControl("Mixer MIDI Control", false, false)
{
    volume.Init("Volume", &VolumeDescriptor, IntValue(0), 1);
}

AudioOutputChannel::AudioOutputChannel(Performance* performance, AudioBus* port)
    : StorableServerObject(performance, port),
      preFaderRack(GetContext(), "Pre-Fader Effects"),
      postFaderRack(GetContext(), "Post-Fader Effects"),
      mixerMidiControl("Mixer MIDI Control", false, false)
{
    // The racks get their own children first and are added to the channel afterwards, so each
    // joins the tree complete. The pre-fader rack brings its EQ along through its override.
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
    // Insert effects are deleted, while the EQ is a fixed member of the pre-fader rack and can
    // only be set flat. GetEq is never null for that rack.
    EffectRackStorage::DeleteEffects(preFaderRack.GetInsertEffects());
    EffectRackStorage::DeleteEffects(postFaderRack.GetInsertEffects());
    preFaderRack.GetEq()->ResetToFlat();
    mixerMidiControl.ResetToDefaults();
}

int32_t AudioOutputChannel::CountActiveInsertEffects() const
{
    return preFaderRack.GetInsertEffects().CountActiveEffects() + postFaderRack.GetInsertEffects().CountActiveEffects();
}

CostRecord AudioOutputChannel::GetTotalCost() const
{
    CostRecord total = preFaderRack.GetInsertEffects().GetTotalCost();
    total += postFaderRack.GetInsertEffects().GetTotalCost();
    // The post-fader rack has no EQ to add. With mixer costs of 10 and 5 for the racks' effects
    // and 3 for the EQ, the mixer member ends at 18.
    total.mixer += preFaderRack.GetEq()->GetCostTracker().GetAmount();
    return total;
}

float AudioOutputChannel::ComputeGain() const
{
    const AudioBusChannelChannelValues& source = GetCommonChannelValues();
    float gain = MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, &source);
    float pan = 0.0f;
    // Apply works on gain and pan together; the pan result is dropped here because the slice holds
    // only a gain.
    mixerMidiControl.Apply(source.GetController(7).value, 64, source.GetController(11).value, gain, pan);
    return gain;
}

void AudioOutputChannel::Activate(AudioOutputChannelSlice& slice, int32_t state)
{
    AssertEngineSide(GetContext());
    // Clears what an earlier activation left, so the slice is silent and without effects until the
    // first ProcessMixer.
    slice.Reset();
    GetChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
    GetCommonChannelValues().CopyStateFrom(ChannelValuesPrototype::GetInstance());
    preFaderRack.GetInsertEffects().SetEffectsState(state);
    preFaderRack.GetEq()->Activate();
    postFaderRack.GetInsertEffects().SetEffectsState(state);
}

void AudioOutputChannel::Deactivate(AudioOutputChannelSlice& slice)
{
    AssertEngineSide(GetContext());
    preFaderRack.GetInsertEffects().CompletePendingChanges();
    // Only the slot bytes are cleared on stopping. The gain and the EQ state keep their last
    // values until the next Activate resets the whole slice.
    slice.preFaderSlots.fill(AudioOutputChannelSlice::kNoEffect);
    preFaderRack.GetEq()->Deactivate();
    postFaderRack.GetInsertEffects().CompletePendingChanges();
    slice.postFaderSlots.fill(AudioOutputChannelSlice::kNoEffect);
}

void AudioOutputChannel::ProcessMixer(AudioOutputChannelSlice& slice, const ThreeBandEQState* eqInput)
{
    AssertEngineSide(GetContext());
    // Effects, EQ and gain all draw on the common channel values, ComputeGain by fetching the same
    // object itself, so one block's slice is consistent.
    const AudioBusChannelChannelValues& source = GetCommonChannelValues();
    preFaderRack.WriteEffectSlots(&source, slice.preFaderSlots);
    preFaderRack.GetEq()->ProcessSubRate(&source, slice.eq, eqInput);
    slice.gain = ComputeGain();
    postFaderRack.WriteEffectSlots(&source, slice.postFaderSlots);
}

void AudioOutputChannel::WriteToMessage(TavuProtocolMessage::AudioOutputChannel& message) const
{
    message.set_target_port_name(GetName());
    BoolParameter::WriteToMessage(GetUseGlobalMidiChannel(), *message.mutable_use_global_midi_channel());
    // The MIDI channel is stored as a plain number, whereas the switch and the volume go through
    // their parameter messages.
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
        // A message without the switch means the global channel. The modulations go as well, so
        // nothing from before the read still acts on the default.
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
