/*
 * Runs the common part of a track: its stored settings, the sounding data that plays for it, the
 * MIDI it receives and the mixer entries it fills. A piece of sounding data enters as `current`,
 * moves to `released` when it is replaced, fades there beside its successor, and is finally
 * collected or handed back to the caller. MIDI updates the track's channel values first and then
 * reaches the sounding data, with released data getting only a subset. For the mixer, each
 * sounding data yields an output matrix, and the sends are derived from that matrix, so the output
 * has to be computed before them. Subclasses join in through the `On...` hooks, which run before
 * the shared step they belong to.
 */
#include "Track.h"

#include <algorithm>

#include "AudioThreadManager.h"
#include "ControlChangeDescriptorTable.h"
#include "DynamicTrack.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "GainDecibelParameterDescriptor.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Mixer.h"
#include "MixerMidiControl.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"
#include "SystemPreferences.h"
#include "VectorFunctions.h"

namespace Corvane {

namespace {
// Volume at which sends start, in the parameter's stored units; the main output starts at 0
// instead.
constexpr int32_t kSilentVolume = -850;
constexpr int32_t kFirstAudioOutput = 1;
} // namespace

// Pan 0 takes the second branch with a = 1, so cosine is 0 and sine is 1, giving {gain, 0, 0,
// gain}: both channels pass straight through. Pan 0.5 gives about {0.71 * gain, 0.71 * gain, 0,
// gain}, and pan -1 gives {gain, 0, gain, 0}, everything on the left.
std::array<float, 4> PanGainMatrix(float pan, float gain)
{
    // Modulation can push the pan past its ends, and beyond a quarter turn the cosine would go
    // negative and invert a channel.
    const float p = std::clamp(pan, -1.0f, 1.0f);
    const float a = p > 0.0f ? p : p + 1.0f;
    const float c = CosQuarterTurnsVector({a, a, a, a})[0];
    const float s = SinQuarterTurnsVector({a, a, a, a})[0];
    if (p > 0.0f)
        return {c * gain, s * gain, 0.0f, gain};
    return {gain, 0.0f, c * gain, s * gain};
}

// A product of two 2x2 matrices stored as left-left, left-right, right-left, right-right, with the
// output applied first. An output at centre with gain 0.5, {0.5, 0, 0, 0.5}, and a send hard right
// at gain 1, {0, 1, 0, 1}, give {0, 0.5, 0, 0.5}.
std::array<float, 4> CombineSendMatrix(const std::array<float, 4>& m, const std::array<float, 4>& s)
{
    return {m[0] * s[0] + m[1] * s[2], m[0] * s[1] + m[1] * s[3], m[3] * s[2] + m[2] * s[0], m[3] * s[3] + m[2] * s[1]};
}

// Every path starts silent, whether it is an output or a send; InitCommonChildren raises the main
// output to 0 afterwards.
Track::OutputPath::OutputPath(const char* name, Track& owner)
    : TypedStorableObjectBase(name), track(owner), selector("Bus", nullptr, 1, &owner)
{
    AddChild(&selector);
    AddParameter(&volume, "Volume", &TrackVolumeDescriptor, IntValue(kSilentVolume), 1);
    AddParameter(&pan, "Pan", &PanModulatableDescriptor, IntValue(0), 1);
}

Track::OutputPath::~OutputPath()
{
    NotifyDeletedOnce();
}

EngineContext* Track::OutputPath::GetContext() const
{
    return track.GetContext();
}

void Track::OutputPath::WriteToMessage(TavuProtocolMessage::TrackCommon_OutputPath& message) const
{
    selector.WriteIdentifier(*message.mutable_target_signal());
    FloatParameter::WriteToMessage(volume, *message.mutable_volume_db());
    FloatParameter::WriteToMessage(pan, *message.mutable_pan());
}

// The form used for sends: without the flag, a missing target is read as the message's default
// target and not replaced by the first output.
void Track::OutputPath::ReadFromMessage(const TavuProtocolMessage::TrackCommon_OutputPath& message)
{
    ReadMainOutputFromMessage(message, false);
}

// Volume and pan are read in both cases, so a path stored without a target still takes them from
// the message, or from the message defaults.
void Track::OutputPath::ReadMainOutputFromMessage(const TavuProtocolMessage::TrackCommon_OutputPath& message,
                                                  bool defaultBusWhenMissing)
{
    // Comparing addresses recognises a message that was never set, since protobuf returns its
    // shared default instance for an unset submessage.
    const bool missing =
        &message == &TavuProtocolMessage::TrackCommon_OutputPath::default_instance() || !message.has_target_signal();
    if (defaultBusWhenMissing && missing)
        selector.SetValue(IntValue(kFirstAudioOutput), kChangeModeDirect);
    else
        selector.ReadIdentifier(message.target_signal());
    FloatParameter::ReadFromMessage(volume, message.volume_db());
    FloatParameter::ReadFromMessage(pan, message.pan());
}

// Recall start and completion stay paired even when the read fails; the result is only returned
// after the completion notice. ReadFromStream keeps the same order.
bool Track::OutputPath::ReadFromBuffer(const std::string& bytes)
{
    NotifyRecallStarted();
    PostEngineUpdate(this, GetContext(), false);
    const bool result = TypedStorableObjectBase::ReadFromBuffer(bytes);
    NotifyRecallCompleted();
    return result;
}

bool Track::OutputPath::ReadFromStream(CodedStreamInput& stream)
{
    NotifyRecallStarted();
    PostEngineUpdate(this, GetContext(), false);
    const bool result = TypedStorableObjectBase::ReadFromStream(stream);
    NotifyRecallCompleted();
    return result;
}

namespace {
// The children of a parameter are its modulations. Setting a value leaves them in place, so resets
// call this as well to get a plain value.
void DeleteModulations(ServerObject& parameter)
{
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
}
} // namespace

void Track::OutputPath::SetVolume(int32_t value)
{
    volume.SetValue(IntValue(value), kChangeModeDirect);
    DeleteModulations(volume);
}

// Leaves the pan and its modulations as they are, unlike ResetMainOutputDefaults, which also sets
// the selector to 0 and not to the first audio output.
void Track::OutputPath::ResetAsMainOutput()
{
    SetVolume(0);
    selector.SetValue(IntValue(kFirstAudioOutput), kChangeModeDirect);
}

void Track::OutputPath::ResetAsSend()
{
    SetVolume(kSilentVolume);
    AttachToPerformance();
}

// Resets target, volume and pan together and drops the modulations of both parameters; the two
// callers differ only in the volume they pass.
void Track::OutputPath::ResetDefaults(int32_t volumeValue)
{
    selector.SetValue(IntValue(0), kChangeModeDirect);
    volume.SetValue(IntValue(volumeValue), kChangeModeDirect);
    pan.SetValue(IntValue(0), kChangeModeDirect);
    DeleteModulations(volume);
    DeleteModulations(pan);
}

void Track::OutputPath::ResetMainOutputDefaults()
{
    ResetDefaults(0);
}

void Track::OutputPath::ResetSendDefaults()
{
    ResetDefaults(kSilentVolume);
}

// Hands the selector the performance the track belongs to at this moment; a later change of
// performance needs another call.
void Track::OutputPath::AttachToPerformance()
{
    selector.SetPerformance(track.GetPerformance());
}

// Fills the target and matrix of one sounding data's mixer entry. Called once per sounding data
// with the same track settings, so the data's own level gain is what tells a fading one from its
// successor here.
void Track::OutputPath::ComputeOutput(const ModulationSourceData* sourceData, MixerSignalEntry& out,
                                      const SoundingTrackData& data, bool muted)
{
    const EngineSignal signal = selector.GetEngineSignal();
    out.type = signal.type;
    out.index = signal.index;
    out.extra = signal.extra;
    // Muting works by a zero gain, which the sends inherit because their matrix is multiplied by
    // this one.
    float gain =
        muted ? 0.0f
              : MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, sourceData) * data.GetLevelGain();
    // The pan parameter counts in hundredths: a value of -50 becomes -0.5, half way to the left.
    float panValue = float(pan.GetModulatedValue(sourceData)[0]) * 0.01f;
    // Controllers 7, 10 and 11 are MIDI channel volume, pan and expression. They are applied on
    // top of the track's own gain and pan, and only when both a control and channel values exist.
    if (const MixerMidiControl* control = data.GetMixerMidiControl()) {
        const ChannelValuesBase* values = sourceData != nullptr ? sourceData->GetChannelValues() : nullptr;
        if (values != nullptr)
            control->Apply(values->GetController(7).value, values->GetController(10).value,
                           values->GetController(11).value, gain, panValue);
    }
    // Taken after the MIDI controllers, so it includes them. With several sounding data it holds
    // the value of the last one computed.
    lastOutputGain = gain;
    out.matrix = PanGainMatrix(panValue, gain);
}

// The output matrix passed in already holds fader, pan, mute, level gain and MIDI control, so none
// of them is applied again here.
void Track::OutputPath::ComputeSendOutput(const ModulationSourceData* sourceData,
                                          const std::array<float, 4>& outputMatrix, MixerSignalEntry& out) const
{
    const EngineSignal signal = selector.GetEngineSignal();
    out.type = signal.type;
    out.index = signal.index;
    out.extra = signal.extra;
    const float gain = MinusInfinityGainDecibelParameterDescriptor::GainToLinear(volume, sourceData);
    const float panValue = float(pan.GetModulatedValue(sourceData)[0]) * 0.01f;
    out.matrix = CombineSendMatrix(outputMatrix, PanGainMatrix(panValue, gain));
}

// The sends go first, while this object is still a SendList and its track reference is in place.
Track::SendList::~SendList()
{
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

// A new send starts silent, so adding one does not change the sound until its volume is raised.
ServerObject* Track::SendList::CreateChild(int index)
{
    auto* send = new OutputPath(GetChildName(index), track);
    send->SetVolume(kSilentVolume);
    send->AttachToPerformance();
    return send;
}

Performance* Track::TrackChannelValues::GetPerformance() const
{
    return track.GetPerformance();
}

Track::Track(DynamicTrack& holder)
    : owner(holder),
      context(holder.GetContext()),
      output("Output", *this),
      sends("Sends", *this),
      channelValues(context, *this)
{
}

// Members are destroyed in reverse order of declaration, which would take channelValues before the
// sounding data. Clearing the sounding data here ends it while the output, sends and channel
// values all still exist.
Track::~Track()
{
    released.clear();
    current.reset();
    NotifyDeletedOnce();
}

EngineContext* Track::GetContext() const
{
    return context;
}

Performance* Track::GetPerformance() const
{
    return owner.GetPerformance();
}

// With withSolo false the solo parameter is never attached. HasSolo tests exactly that, so
// storing, loading and muting then all pass over it.
void Track::InitCommonChildren(bool withSolo)
{
    output.SetVolume(0);
    output.GetSelector().SetValue(IntValue(kFirstAudioOutput), kChangeModeDirect);
    AddChild(&output);
    AddChild(&sends);
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&mute, "Mute", &BoolModulatableDescriptor, IntValue(0), 1);
    if (withSolo)
        AddParameter(&solo, "Solo", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&enableDamper, "Enable Damper", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&enableOtherControllers, "Enable Other Controllers", &BoolNonModulatableDescriptor, IntValue(1), 1);
    keyZone.InitAsKeyZone(&TrackKeyFadeRangeDescriptor);
    velocityZone.InitAsVelocityZone(&TrackVelocityFadeRangeDescriptor);
    AddChild(&keyZone);
    AddChild(&velocityZone);
    AddParameter(&useGlobalMidiChannel, "Use Global MIDI Channel", &BoolNonModulatableDescriptor, IntValue(1), 1);
    AddParameter(&midiInputChannel, "MIDI Input Channel", &NullableMidiChannelDescriptor, IntValue(-1), 1);
    // Matches the initial "Use Global MIDI Channel" of 1; OnChildValueChanged keeps the two in
    // step later.
    midiInputChannel.SetEnabled(false);
}

// The damper and controller switches act on sounding data only while the track is active. The hook
// runs first, then the current data is refreshed; released data is not.
void Track::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    if ((child == &enableDamper || child == &enableOtherControllers) && IsActive()) {
        OnControllerSwitchChanged(static_cast<ServerObject*>(child));
        if (current != nullptr)
            current->RefreshChannelSwitches();
    } else if (child == &useGlobalMidiChannel) {
        midiInputChannel.SetEnabled(useGlobalMidiChannel.GetStoredValue() == 0);
    }
}

// Works on a message that may already hold sends: existing entries are overwritten, missing ones
// added and surplus ones trimmed. With one send and a message of three entries, one entry remains.
void Track::WriteCommonToMessage(TavuProtocolMessage::TrackCommon& message) const
{
    output.WriteToMessage(*message.mutable_output());
    for (int i = 0; i < sends.GetNumChildren(); ++i) {
        TavuProtocolMessage::TrackCommon_OutputPath* entry =
            i < message.send_size() ? message.mutable_send(i) : message.add_send();
        if (const OutputPath* send = sends.GetSend(i))
            send->WriteToMessage(*entry);
    }
    while (message.send_size() > sends.GetNumChildren())
        message.mutable_send()->RemoveLast();
    BoolParameter::WriteToMessage(enable, *message.mutable_enable_track());
    BoolParameter::WriteToMessage(mute, *message.mutable_mute());
    if (HasSolo())
        BoolParameter::WriteToMessage(solo, *message.mutable_solo());
    BoolParameter::WriteToMessage(enableDamper, *message.mutable_enable_midi_damper());
    BoolParameter::WriteToMessage(enableOtherControllers, *message.mutable_enable_midi_other_controllers());
    keyZone.WriteToMessage(*message.mutable_key_zone());
    velocityZone.WriteToMessage(*message.mutable_velocity_zone());
    BoolParameter::WriteToMessage(useGlobalMidiChannel, *message.mutable_use_global_midi_channel());
    IntParameter::WriteToMessage(midiInputChannel, *message.mutable_midi_input_channel());
}

namespace {
// Files written before the sloped zones keep the key zone as a plain range.
const TavuProtocolMessage::DiscreteRange* OldKeyZoneOf(const TavuProtocolMessage::TrackCommon& message)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return message.has_key_zone_deprecated() ? &message.key_zone_deprecated() : nullptr;
#pragma GCC diagnostic pop
}

// A missing field has to set its default explicitly, as the parameter may still hold a value and
// modulations from what was loaded before.
void ReadBoolOr(BoolParameter& parameter, bool present, const TavuProtocolMessage::BoolParameter& field,
                int32_t missingValue)
{
    if (present) {
        BoolParameter::ReadFromMessage(parameter, field);
    } else {
        parameter.SetValue(IntValue(missingValue), kChangeModeDirect);
        DeleteModulations(parameter);
    }
}
} // namespace

// Brings every shared child to a defined state, whatever the message contains: each field is
// either read or reset to its default.
void Track::ReadCommonFromMessage(const TavuProtocolMessage::TrackCommon& message)
{
    const bool absent = &message == &TavuProtocolMessage::TrackCommon::default_instance();
    ReadBoolOr(enable, !absent && message.has_enable_track(), message.enable_track(), 1);
    ReadBoolOr(mute, message.has_mute(), message.mute(), 0);
    if (HasSolo())
        ReadBoolOr(solo, message.has_solo(), message.solo(), 0);
    ReadBoolOr(enableDamper, message.has_enable_midi_damper(), message.enable_midi_damper(), 1);
    ReadBoolOr(enableOtherControllers, message.has_enable_midi_other_controllers(),
               message.enable_midi_other_controllers(), 1);
    // The sloped zone wins when both forms are present; the old plain range is used only in its
    // absence, and the defaults when neither is there.
    if (message.has_key_zone())
        keyZone.ReadFromMessage(message.key_zone());
    else if (!absent && OldKeyZoneOf(message) != nullptr)
        keyZone.ReadFromRangeMessage(*OldKeyZoneOf(message));
    else
        keyZone.ResetToDefaults();
    if (message.has_velocity_zone())
        velocityZone.ReadFromMessage(message.velocity_zone());
    else
        velocityZone.ResetToDefaults();
    ReadBoolOr(useGlobalMidiChannel, message.has_use_global_midi_channel(), message.use_global_midi_channel(), 1);
    if (message.has_midi_input_channel()) {
        IntParameter::ReadFromMessage(midiInputChannel, message.midi_input_channel());
    } else {
        midiInputChannel.SetValue(IntValue(-1), kChangeModeDirect);
        DeleteModulations(midiInputChannel);
    }
    output.ReadMainOutputFromMessage(message.output(), true);
    // Sends are rebuilt and not matched to the existing ones. Of six stored sends only the first
    // four are loaded, and the loop ends early if a child cannot be created.
    sends.DeleteAllChildObjects();
    const int count = std::min(message.send_size(), SendList::kMaxSends);
    for (int i = 0; i < count; ++i) {
        if (sends.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (OutputPath* send = sends.GetSend(sends.GetNumChildren() - 1))
            send->ReadFromMessage(message.send(i));
    }
}

// Deactivating counts as active, so a track on its way out still receives MIDI and refreshes.
bool Track::IsActive() const
{
    const int32_t state = owner.GetActivationState();
    return state == SoundingTrackData::kActive || state == SoundingTrackData::kDeactivating;
}

// Returns -1 for a track that cannot sound, and also for one whose own channel is still at its
// initial -1. Without preferences the global channel counts as 0.
int32_t Track::GetEffectiveMidiChannel() const
{
    if (!CanSound())
        return -1;
    if (useGlobalMidiChannel.GetStoredValue() != 0) {
        EngineContext* context = GetContext();
        SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
        return preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    }
    return midiInputChannel.GetStoredValue();
}

// A track with its own channel also counts when that channel equals the global one: own channel 3
// with global channel 3 gives true.
bool Track::IsOnGlobalMidiChannel() const
{
    if (!CanSound())
        return false;
    if (useGlobalMidiChannel.GetStoredValue() != 0)
        return true;
    EngineContext* context = GetContext();
    SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    const int32_t global = preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    return midiInputChannel.GetStoredValue() == global;
}

// True when there is no sounding data at all.
bool Track::AllSoundingDataIdle() const
{
    for (const auto& data : released)
        if (!data->IsIdle())
            return false;
    return current == nullptr || current->IsIdle();
}

// Swaps ownership through the reference: the track takes `incoming`, and the caller gets back the
// previous data, possibly null, which it then owns. If the track cannot sound, nothing changes and
// the caller still owns what it passed. The previous data is not deactivated here.
void Track::AttachSoundingData(SoundingTrackData*& incoming, bool mode)
{
    if (!CanSound())
        return;
    SoundingTrackData* previous = current.release();
    current.reset(incoming);
    incoming = previous;
    // The hook sees the new data already in place but not yet activated.
    OnSoundingDataAttached();
    if (current != nullptr)
        current->Activate(mode);
}

// Moves the current data to the end of `released`, so the list runs from oldest to newest. More
// than three released data make the surplus fade out quickly, but nothing is removed here; that is
// left to DisposeFinishedSoundingData.
void Track::ReleaseCurrentSoundingData(std::list<std::unique_ptr<SoundingTrackData>>* node)
{
    if (current == nullptr)
        return;
    current->Release();
    if (node != nullptr && !node->empty()) {
        node->front() = std::move(current);
        // Splicing relinks the caller's node without allocating and leaves the caller's list
        // without it.
        released.splice(released.end(), *node, node->begin());
    } else {
        released.push_back(std::move(current));
    }
    // Negative or zero while there are at most three, and then neither walk does anything. With
    // five released data it is 2: if one of them is already fading, the first walk forces that one
    // and the second forces the oldest other one.
    int32_t excess = int32_t(released.size()) - 3;
    // Those already quiet or fading first; a forced fade is fast, which tells them apart
    // in the second walk.
    for (auto& data : released) {
        if (excess <= 0)
            break;
        const int32_t state = data->GetState();
        if (state == QmtStateMachine::kHolding || state == QmtStateMachine::kFadingOut
            || state == QmtStateMachine::kFinished || data->IsIdle()) {
            data->ForceFadeOut();
            --excess;
        }
    }
    for (auto& data : released) {
        if (excess <= 0)
            break;
        if (data->IsFastFade() || data->IsKilled() || data->GetState() == QmtStateMachine::kFinished)
            continue;
        data->ForceFadeOut();
        --excess;
    }
}

// Gives all sounding data to the caller, who owns the raw pointers afterwards. Slot 0 is reserved
// for the current data even if it is null: with no current and released B and C, an empty list
// becomes {null, B, C}.
void Track::DetachAllSoundingData(SoundingTrackDataList& out)
{
    OnSoundingDataDetached(out);
    if (current != nullptr)
        current->Deactivate();
    for (auto& data : released)
        data->Deactivate();
    if (out.empty())
        out.push_back(nullptr);
    out[0] = current.release();
    for (auto& data : released)
        out.push_back(data.release());
    // After release() the list still holds null pointers, which the other walks over `released`
    // would dereference.
    released.clear();
}

// Takes finished data out of the list on the engine but disposes of it on the calling side, where
// `finished` destroys it at the end of the method.
void Track::DisposeFinishedSoundingData()
{
    if (released.empty())
        return;
    std::list<std::unique_ptr<SoundingTrackData>> finished;
    // Captures the local `finished` by reference, so the call through RunOnEngine must have
    // completed before this method reads the list.
    auto collect = [this, &finished] {
        for (auto it = released.begin(); it != released.end();) {
            const int32_t state = (*it)->GetState();
            if (state == QmtStateMachine::kIdle || state == QmtStateMachine::kFinished) {
                (*it)->Deactivate();
                // The successor is taken before the splice, because `it` then belongs to
                // `finished` and stepping on from it would walk the wrong list.
                auto next = std::next(it);
                finished.splice(finished.end(), released, it);
                it = next;
            } else {
                ++it;
            }
        }
    };
    RunOnEngine(GetContext(), collect);
    for (auto& data : finished)
        data->OnDispose();
}

void Track::ForceTransitions()
{
    if (current != nullptr)
        current->ForceFadeOut();
    for (auto& data : released)
        data->ForceFadeOut();
}

void Track::TickSoundingData()
{
    OnTick();
    if (current != nullptr)
        current->Tick();
    for (auto& data : released)
        data->Tick();
}

// Released data is updated before the current one, the reverse of the tick and mixer steps. The
// result comes from the kind's FinishBlockUpdate.
bool Track::UpdateSoundingData()
{
    OnBlockUpdate();
    for (auto& data : released)
        data->UpdateBlock();
    if (current != nullptr)
        current->UpdateBlock();
    return FinishBlockUpdate();
}

// All sounding data is processed before the outputs are computed, so the mixer entries see this
// block's state.
bool Track::ProcessSoundingDataMixer()
{
    OnMixerProcess();
    if (current != nullptr)
        current->ProcessMixer();
    for (auto& data : released)
        data->ProcessMixer();
    return ComputeMixerOutputs();
}

void Track::RefreshChannelValues()
{
    channelValues.CopyStateFrom(ChannelValuesPrototype::GetInstance());
    // The hook is told 0 for an active track and 1 for a deactivating one.
    if (IsActive())
        OnChannelValuesRefreshed(owner.GetActivationState() == SoundingTrackData::kActive ? 0 : 1);
    if (current != nullptr)
        current->RefreshFromPrototype();
    for (auto& data : released)
        data->RefreshFromPrototype();
}

void Track::ResetControllers()
{
    channelValues.ClearPolyPressure();
    if (IsActive())
        OnControllersReset();
    if (current != nullptr)
        current->ResetControllers();
    for (auto& data : released)
        data->ResetControllers();
}

// While a solo is active in the performance, only the track's own solo switch decides and mute is
// ignored: a track with both solo and mute on is heard. A track without solo always follows its
// mute.
void Track::ComputeOutputs(const ModulationSourceData* sourceData)
{
    bool muted = false;
    Performance* performance = GetPerformance();
    if (HasSolo() && performance != nullptr && performance->IsSoloActive())
        muted = solo.GetStoredValue() == 0;
    else
        muted = mute.GetModulatedValue(sourceData)[0] != 0;
    if (current != nullptr)
        ComputeSoundingDataOutputs(sourceData, *current, muted);
    for (auto& data : released)
        ComputeSoundingDataOutputs(sourceData, *data, muted);
}

void Track::ComputeSoundingDataOutputs(const ModulationSourceData* sourceData, SoundingTrackData& data, bool muted)
{
    // Data that is neither active nor deactivating, or has no mixer channel, leaves the mixer
    // state untouched.
    if (!data.IsActiveOrDeactivating())
        return;
    EngineContext* context = GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    MixerChannelState* channel = mixer != nullptr ? mixer->GetChannelState(data.GetMixerSlot()) : nullptr;
    if (channel == nullptr)
        return;
    output.ComputeOutput(sourceData, channel->output, data, muted);
    const int numSends = std::min(sends.GetNumChildren(), MixerChannelState::kNumSends);
    // Reads the matrix that ComputeOutput has just written to this channel.
    for (int i = 0; i < numSends; ++i)
        if (OutputPath* send = sends.GetSend(i))
            send->ComputeSendOutput(sourceData, channel->output.matrix, channel->sends[size_t(i)]);
    // The channel has a fixed set of send entries, so the unused ones are cleared; otherwise a
    // deleted send would keep its last target and matrix.
    for (int i = numSends; i < MixerChannelState::kNumSends; ++i)
        channel->sends[size_t(i)].Clear();
    // The fade follows the square of the level: 2^30 gives 1.0 and 2^29 gives 0.25. Squaring in
    // double keeps a product as large as 2^60 from overflowing an integer.
    const double level = double(data.GetLevel());
    channel->fadeGain = float(level * level * 8.673617379884035e-19); // 2^-60
    if (data.IsKilled())
        channel->flags |= MixerChannelState::kFlagReset;
}

// The current data gets every event. Released data gets only those that end, hold or bend notes it
// already plays, so new notes do not start on data that is fading out.
void Track::DispatchMidiEvent(uint64_t source, const MidiMessage& message)
{
    OnMidiEvent(source, message);
    if (current != nullptr)
        current->HandleMidiEvent(source, message);
    const uint8_t status = MidiStatus::KindOf(message.GetStatus());
    const uint8_t controller = message.GetData1();
    // A note-on with velocity 0 is a note-off in MIDI. Controllers 64 and 66 are the damper and
    // sostenuto pedals, 120 and 123 are all sound off and all notes off.
    const bool forReleased = status == MidiStatus::kNoteOff
                             || (status == MidiStatus::kNoteOn && message.GetData2() == 0)
                             || status == MidiStatus::kPitchBend
                             || (status == MidiStatus::kControlChange
                                 && (controller == 64 || controller == 66 || controller == 120 || controller == 123));
    if (!forReleased)
        return;
    for (auto& data : released)
        data->HandleMidiEvent(source, message);
}

// Controllers from 120 up are MIDI channel mode messages and get their special action first. The
// message itself then still passes to the channel values and, on an active track, to the sounding
// data.
void Track::HandleChannelMessage(uint64_t source, const MidiMessage& message)
{
    const uint8_t status = message.GetStatus();
    if (MidiStatus::KindOf(status) == MidiStatus::kControlChange && message.GetData1() >= 120) {
        const uint8_t channel = status & 0x0F;
        switch (message.GetData1()) {
        case 120:
            if (current != nullptr)
                current->AllSoundOff();
            for (auto& data : released)
                data->AllSoundOff();
            break;
        // Reset all controllers is played back as ordinary messages, so channel values and
        // sounding data follow the usual path. That is 118 controllers, one pitch bend, one
        // channel pressure and 128 key pressures, 248 messages in all. The recursion goes one
        // level deep, since no number sent reaches 120.
        case 121: {
            const ControlChangeDescriptorTable& table = ControlChangeDescriptorTable::GetInstance();
            for (uint8_t number = 1; number < 120; ++number) {
                // Controller 32 is the low part of bank select; the high part, 0, is left out by
                // starting at 1, so a reset does not touch the bank.
                if (number == 32)
                    continue;
                const uint8_t bytes[3] = {uint8_t(MidiStatus::kControlChange | channel), number,
                                          table.GetEntry(number).defaultValue};
                HandleChannelMessage(source, MidiMessage(bytes, 3));
            }
            // The low seven bits come first: 0x40 * 128 + 0 = 8192, the centre of the 14-bit
            // range.
            const uint8_t bend[3] = {uint8_t(MidiStatus::kPitchBend | channel), 0x00, 0x40};
            HandleChannelMessage(source, MidiMessage(bend, 3));
            const uint8_t pressure[2] = {uint8_t(MidiStatus::kChannelPressure | channel), 0};
            HandleChannelMessage(source, MidiMessage(pressure, 2));
            for (uint8_t key = 0; key < 128; ++key) {
                const uint8_t keyPressure[3] = {uint8_t(MidiStatus::kPolyPressure | channel), key, 0};
                HandleChannelMessage(source, MidiMessage(keyPressure, 3));
            }
            break;
        }
        case 122:
            break;
        // Numbers 123 to 127: the MIDI mode changes 124 to 127 also imply all notes off. The
        // performance takes the channel counted from 1, while the status byte counts from 0.
        default:
            if (Performance* performance = GetPerformance())
                performance->SendNoteOffsForSource(source, channel + 1);
            break;
        }
    }
    channelValues.ProcessMidiMessage(message);
    if (IsActive())
        DispatchMidiEvent(source, message);
}

bool Track::IsOnAudioThread() const
{
    EngineContext* context = GetContext();
    return context != nullptr && context->GetAudioThreadManager().IsAudioThread();
}

// Only the pointer is kept, so the reason must outlive the track, as a string literal does. It is
// stored before the switch goes off, and the release order pairs with the acquire in
// GetDisableReason.
void Track::DisableTrack(const char* reason)
{
    disableReason.store(reason, std::memory_order_release);
    if (IsOnAudioThread())
        enable.PostValueEdit(IntValue(0), kChangeModeDirect);
    else
        enable.SetValue(IntValue(0), kChangeModeDirect);
}

OffTrack::OffTrack(DynamicTrack& holder) : Track(holder)
{
    InitCommonChildren(false);
}

// Notifies while the object is still an OffTrack; in the base destructor, virtual calls would
// already resolve to Track.
OffTrack::~OffTrack()
{
    NotifyDeletedOnce();
}

// Released data is evaluated against the current data's channel values too, so both sides of a
// transition follow the same modulation. When only released data is left, the source is null and
// ComputeOutput skips the MIDI controllers.
bool SingleSoundingTrack::ComputeMixerOutputs()
{
    SoundingTrackData* data = GetCurrentSoundingData();
    ComputeOutputs(data != nullptr ? &data->GetCommonChannelValues() : nullptr);
    return true;
}

} // namespace Corvane
