/*
 * Plays one shared program through a voice allocator and ties both to the track's activation.
 * Activation attaches this data to the program and deactivation detaches it. Another data may take
 * the program over in between, so the block, mixer and detaching steps first check that the
 * program still points here. MIDI messages pass through the first channel values, the base's idle
 * test and then the allocator.
 */
#include "SoundingInstrumentTrackData.h"

#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "Program.h"

namespace Corvane {

SoundingInstrumentTrackData::SoundingInstrumentTrackDataChannelValues::SoundingInstrumentTrackDataChannelValues(
    SoundingInstrumentTrackData& owner, bool common)
    : ChannelValues(owner.GetTrack().GetContext(), 0, common), data(owner)
{
}

Performance* SoundingInstrumentTrackData::SoundingInstrumentTrackDataChannelValues::GetPerformance() const
{
    return data.GetPerformance();
}

SoundingInstrumentTrackData::SoundingInstrumentTrackData(InstrumentTrack& track, std::shared_ptr<Program> played,
                                                         int32_t mode)
    : SoundingTrackData(track, mode),
      instrumentTrack(track),
      program(std::move(played)),
      voiceValues(*this, false),
      commonValues(*this, true),
      allocator(track.GetContext(), *this)
{
    // The constructor's parameter was moved from above and is empty by now, so the member is what
    // gets attached.
    allocator.AttachProgram(program.get());
}

SoundingInstrumentTrackData::~SoundingInstrumentTrackData()
{
    ContextWriteLock lock(GetTrack().GetContext());
    allocator.FreeAllVoices();
    // The program may go with the reset below; its patches must not call back meanwhile.
    allocator.DetachProgram();
    // If another data has attached itself to the shared program since, detaching here would cut
    // that one off.
    if (program != nullptr && program->GetSoundingTrackData() == this)
        program->DetachSoundingTrackData();
    // Dropped by hand so that, if this was the last owner, the program is destroyed under the
    // lock; members are destroyed only after the body has let the lock go.
    program.reset();
}

void SoundingInstrumentTrackData::OnActivated()
{
    // The base goes first: it commits the cost and takes the mixer slot before the program is
    // attached.
    SoundingTrackData::OnActivated();
    if (program != nullptr)
        program->AttachSoundingTrackData(this, GetMode());
    allocator.MarkDirty();
    allocator.UpdatePedalState();
}

void SoundingInstrumentTrackData::Tick()
{
    commonValues.CopyStateFrom(voiceValues);
}

void SoundingInstrumentTrackData::RefreshChannelSwitches()
{
    ChannelValuesBase::ReceiveFlags flags;
    flags.damper = instrumentTrack.GetEnableDamper().GetStoredValue() != 0;
    flags.controllers = instrumentTrack.GetEnableOtherControllers().GetStoredValue() != 0;
    const ChannelValuesBase& source = instrumentTrack.GetFirstChannelValues();
    voiceValues.UpdateReceiveFlags(flags, source);
    commonValues.UpdateReceiveFlags(flags, source);
    // The flags are updated in any state, but the allocator re-reads the pedals only once the data
    // is active.
    if (GetActivationState() == kActive)
        allocator.RefreshPedalState();
}

void SoundingInstrumentTrackData::RefreshFromPrototype()
{
    const ChannelValuesBase& prototype = ChannelValuesPrototype::GetInstance();
    voiceValues.CopyStateFrom(prototype);
    commonValues.CopyStateFrom(prototype);
    if (GetActivationState() == kActive) {
        allocator.ReleaseAllVoices();
        allocator.RefreshPedalState();
    }
}

void SoundingInstrumentTrackData::ResetControllers()
{
    voiceValues.ClearPolyPressure();
    commonValues.ClearPolyPressure();
}

void SoundingInstrumentTrackData::GetCost(CostRecord& out) const
{
    // The base assigns the whole record, so it has to run before the program's cost is added; the
    // other way round that cost would be lost.
    SoundingTrackData::GetCost(out);
    if (program != nullptr) {
        CostRecord programCost;
        program->GetCost(programCost);
        out += programCost;
    }
}

void SoundingInstrumentTrackData::UpdateBlock()
{
    SoundingTrackData::UpdateBlock();
    voiceValues.UpdateSmoothing();
    if (program != nullptr && GetActivationState() == kActive && program->GetSoundingTrackData() == this)
        program->UpdateSubRate(*this);
}

void SoundingInstrumentTrackData::Deactivate()
{
    // The held clusters and the program are let go while the data still has its mixer slot; the
    // base call at the end frees the slot and sets the state to inactive.
    allocator.ReleaseHeldClusters();
    if (program != nullptr && program->GetSoundingTrackData() == this)
        program->DetachSoundingTrackData();
    SoundingTrackData::Deactivate();
}

void SoundingInstrumentTrackData::OnDispose()
{
    // Its patches give up their resources: no voice of them may be left.
    allocator.FreeAllVoices();
    if (program != nullptr)
        program->ReleasePatchResources();
}

bool SoundingInstrumentTrackData::IsIdle() const
{
    constexpr int kSostenutoController = 66;
    constexpr int kSostenutoDownFrom = 64;
    // No active voice is enough for idleness, even with a key held or a pedal down. While voices
    // still sound, for example two in their release, the data is idle only with no held note, the
    // damper up and the sostenuto value below 64.
    return allocator.GetActiveVoiceCount() == 0
           || (voiceValues.GetHeldNotes().empty() && !voiceValues.IsDamperDown()
               && voiceValues.GetController(kSostenutoController).value < kSostenutoDownFrom);
}

void SoundingInstrumentTrackData::HandleMidiEvent(uint64_t source, const MidiMessage& message)
{
    // The order matters: the base's idle test reads the held notes and pedals that this call has
    // just updated.
    voiceValues.ProcessMidiMessage(message);
    SoundingTrackData::HandleMidiEvent(source, message);
    // Messages reach the allocator while an activation is still waiting too; only an inactive data
    // keeps them from it.
    if (GetActivationState() != kInactive)
        allocator.HandleMidiEvent(source, message);
}

void SoundingInstrumentTrackData::AllSoundOff()
{
    if (IsActiveOrDeactivating())
        allocator.ReleaseAllVoices();
}

const MixerMidiControl* SoundingInstrumentTrackData::GetMixerMidiControl() const
{
    return program != nullptr ? &program->GetMixerMidiControl() : nullptr;
}

float SoundingInstrumentTrackData::GetLevelGain() const
{
    return program != nullptr ? program->GetVolumeGain() : 1.0f;
}

int32_t SoundingInstrumentTrackData::CountActivePatches() const
{
    // Without a program, or outside the active and deactivating states, no patch counts as active.
    return program != nullptr && IsActiveOrDeactivating() ? program->GetPatches().CountActivePatches() : 0;
}

int32_t SoundingInstrumentTrackData::CountActiveInsertEffects() const
{
    if (program == nullptr || !IsActiveOrDeactivating())
        return 0;
    return program->GetEffectRack().GetInsertEffects().CountActiveEffects();
}

void SoundingInstrumentTrackData::ProcessMixer()
{
    // A program serves one sounding data at a time; a released data's program is its own.
    if (program == nullptr || program->GetSoundingTrackData() != this)
        return;
    const int32_t state = GetActivationState();
    if (state == kActive)
        program->GetEffectRack().ProcessSubRate(0);
    else if (state == kDeactivating)
        program->GetEffectRack().ProcessSubRate(1);
}

void SoundingInstrumentTrackData::StartHoldIfWaiting()
{
    if (GetState() == kWaitingForRelease)
        StartHold();
}

void SoundingInstrumentTrackData::ReleaseAllVoices()
{
    allocator.ReleaseAllVoices();
}

} // namespace Corvane
