/*
 * Keeps the channel state of an audio track and hands its input to the mixer. MIDI messages change
 * the first channel values and a tick copies these into the second, so the second lag until the
 * next tick. The mixer phase turns the selected input signal into fields of the track's mixer
 * channel record, with a gain of 1 or 0 as its switch. Costs are summed on demand from the base,
 * the modulators and the effect rack.
 */
#include "SoundingAudioTrackData.h"

#include "AudioTrack.h"
#include "DynamicModulator.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "Performance.h"

namespace Corvane {

SoundingAudioTrackData::SoundingAudioTrackDataChannelValues::SoundingAudioTrackDataChannelValues(
    SoundingAudioTrackData& owner, bool common)
    : ChannelValues(owner.GetTrack().GetContext(), 0, common), data(owner)
{
}

Performance* SoundingAudioTrackData::SoundingAudioTrackDataChannelValues::GetPerformance() const
{
    return data.GetPerformance();
}

SoundingAudioTrackData::SoundingAudioTrackData(AudioTrackBase& track, int32_t mode)
    : SoundingTrackData(track, mode),
      audioTrack(track),
      first(*this, false),
      second(*this, true),
      modulators(&track.GetModulatorList())
{
}

SoundingAudioTrackData::~SoundingAudioTrackData() = default;

bool SoundingAudioTrackData::IsIdle() const
{
    constexpr int kSostenutoController = 66;
    constexpr int kSostenutoDownFrom = 64;
    // Idle means no held note and both pedals up: a sostenuto value of 63 still counts as up, 64
    // as down.
    return first.GetHeldNotes().empty() && !first.IsDamperDown()
           && first.GetController(kSostenutoController).value < kSostenutoDownFrom;
}

void SoundingAudioTrackData::RefreshChannelSwitches()
{
    ChannelValuesBase::ReceiveFlags flags;
    flags.damper = audioTrack.GetEnableDamper().GetStoredValue() != 0;
    flags.controllers = audioTrack.GetEnableOtherControllers().GetStoredValue() != 0;
    const ChannelValuesBase& source = audioTrack.GetChannelValues();
    first.UpdateReceiveFlags(flags, source);
    second.UpdateReceiveFlags(flags, source);
}

void SoundingAudioTrackData::Tick()
{
    second.CopyStateFrom(first);
}

void SoundingAudioTrackData::UpdateBlock()
{
    SoundingTrackData::UpdateBlock();
    first.UpdateSmoothing();
}

void SoundingAudioTrackData::ProcessMixer()
{
    InputSignalSelector* selector = audioTrack.GetInputSignalSelector();
    if (selector == nullptr)
        return;
    EngineContext* context = audioTrack.GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    MixerChannelState* state = mixer != nullptr ? mixer->GetChannelState(GetMixerSlot()) : nullptr;
    if (state == nullptr)
        return;
    Performance* performance = GetPerformance();
    if (!audioTrack.IsInputMonitorEnabled() || performance == nullptr
        || performance->GetState() != QmtStateMachine::kSounding) {
        // Only the gain is cleared; the other input fields keep their last values until the input
        // is monitored again.
        state->input.gain = 0.0f;
        return;
    }
    const EngineSignal signal = selector->GetEngineSignal();
    const IntParameter* channelSelect = audioTrack.GetAudioInputChannelSelect();
    state->input.performanceSlot = performance->GetSlotIndex();
    state->input.type = signal.type;
    state->input.index = signal.index;
    state->input.extra = signal.extra;
    state->input.channelSelect = uint8_t(channelSelect != nullptr ? channelSelect->GetStoredValue() : 0);
    state->input.gain = signal.type != EngineSignal::kNone ? 1.0f : 0.0f;
}

void SoundingAudioTrackData::HandleMidiEvent(uint64_t source, const MidiMessage& message)
{
    // The channel values take the message before the base tests for idleness, so the note-off that
    // empties the held notes can start the hold at once.
    first.ProcessMidiMessage(message);
    SoundingTrackData::HandleMidiEvent(source, message);
}

void SoundingAudioTrackData::RefreshFromPrototype()
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance();
    first.CopyStateFrom(prototype);
    second.CopyStateFrom(prototype);
}

void SoundingAudioTrackData::ResetControllers()
{
    first.ClearPolyPressure();
    second.ClearPolyPressure();
}

const MixerMidiControl* SoundingAudioTrackData::GetMixerMidiControl() const
{
    return &audioTrack.GetMixerMidiControl();
}

int32_t SoundingAudioTrackData::CountActiveInsertEffects() const
{
    // Outside the active and deactivating states the rack's effects count as 0, whatever it
    // contains.
    return IsActiveOrDeactivating() ? audioTrack.GetEffectRack().GetInsertEffects().CountActiveEffects() : 0;
}

void SoundingAudioTrackData::GetCost(CostRecord& out) const
{
    out = CostRecord();
    CostRecord base;
    SoundingTrackData::GetCost(base);
    out += base;
    // A slot that is empty or holds another kind of modulator fails the cast and is skipped. Only
    // the synthesis share of a modulator's cost is added.
    for (int i = 0; i < modulators->GetNumChildren(); ++i)
        if (auto* modulator = dynamic_cast<DynamicCommonModulator*>(modulators->GetSlot(i))) {
            CostRecord modulatorCost;
            modulator->GetCostTracker().GetCost(modulatorCost);
            out.synthesis += modulatorCost.synthesis;
        }
    out += audioTrack.GetEffectRack().GetTotalCost();
}

} // namespace Corvane
