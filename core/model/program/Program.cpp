/*
 * Assembles a program from its patches, modulators, macro modifiers, effect rack and voice
 * settings, stores and loads it, and turns a note-on into voice records. The patches are listed
 * twice: as children, for editing and storing, and in engineSlots, which the synthesis phases walk
 * and InstallEngineSlots swaps. soundingData is set from AttachSoundingTrackData to
 * DetachSoundingTrackData and decides whether an edit must also start or stop patches on the
 * engine. For a note, PrepareNoteOn collects the voices of the patches that may play, CopyVoices
 * multiplies them for chord and unison, and SpreadVoices tells them apart.
 */
#include "Program.h"

#include "NoteRequest.h"
#include "Voice.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "DynamicModulator.h"
#include "ChannelValues.h"
#include "CpuInfo.h"
#include "EngineContext.h"
#include "PanOutput.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "ProductBase.h"
#include "RelativeNote.h"
#include "SharedDescriptors.h"
#include "SoundingInstrumentTrackData.h"
#include "SynthLimits.h"
#include "Track.h"
#include "VectorEGPool.h"
#include "VoicePitch.h"
#include "VoiceRecordPool.h"
#include "WaveSequencerBase.h"
#include "WaveSequencerParamsPool.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

// The children are deleted here and not left to the base class, because the removal hooks below
// are virtual: from a base destructor the calls would no longer reach PatchList's versions.
Program::PatchList::~PatchList()
{
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

int Program::PatchList::GetMaxNumChildren() const
{
    return SynthLimits::GetMaxNumPatchesPerProgram();
}

// Two limits apply, the group's own and the performance's, and the smaller wins. If a performance
// may hold 16 patches and its tracks have 14, a request for 4 gives at most 2; one already over
// its limit gives 0. Without a performance only the group's limit counts.
int Program::PatchList::GetNumCreatableChildren(int requested) const
{
    int allowed = DynamicSizeObjectGroupBase::GetNumCreatableChildren(requested);
    if (Performance* performance = program.GetPerformance())
        allowed = std::min(allowed, std::max(0, SynthLimits::GetMaxNumPatchesPerPerformance()
                                                    - performance->GetTrackList().CountPatches()));
    return allowed;
}

ServerObject* Program::PatchList::CreateChild(int index)
{
    return new DynamicProgramPatch(GetChildName(index), &program, index);
}

// Entries from the given position on have moved and take the name of their new place, while the
// index is set on all of them. After entry 1 of four is removed, Renumber(1) renames the two
// entries that are now at 1 and 2.
void Program::PatchList::Renumber(int from)
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i)) {
            if (i >= from)
                slot->SetNameAndNotify(GetChildName(i));
            slot->SetPatchIndex(i);
        }
    // Whether a patch supports duo depends on which patches are in the list, so the choice is
    // renewed with each change that ends here.
    program.RefreshMonoPriorityChoice();
}

// Rebuilds the engine's list from the children, leaving out skipCount of them from skipStart on. A
// removal calls this while its children still exist and so has to name them: with four children, a
// start of 1 and a count of 2 leave children 0 and 3. Null children are not put in, which is why
// the walks over engineSlots use a slot without testing it.
void Program::PatchList::InstallEngineSlots(int skipStart, int skipCount, const std::function<void()>& engineWork)
{
    // Made here, so that the engine side only swaps: it allocates and frees nothing.
    std::vector<DynamicProgramPatch*> slots;
    slots.reserve(size_t(GetNumChildren()));
    for (int i = 0; i < GetNumChildren(); ++i)
        if (i < skipStart || i >= skipStart + skipCount)
            if (DynamicProgramPatch* slot = GetSlot(i))
                slots.push_back(slot);
    // The engine walks the slots of the programs that the performances of its transition
    // slots play; the slots change under the context write lock, as the children do.
    const Performance* performance = program.GetPerformance();
    // With no sounding data and no transition slot the swap is done directly. engineWork isn't run
    // on this path, and nothing is lost by it: the work that the callers pass does nothing unless
    // the program sounds.
    if (program.soundingData == nullptr && (performance == nullptr || !performance->IsInTransitionSlot())) {
        engineSlots.swap(slots);
        return;
    }
    RunOnEngine(program.context, [this, &slots, &engineWork] {
        // After the swap the old list is in the local vector, so its memory is freed on the
        // caller's side when this function returns. The lambda refers to locals, so it has to be
        // finished by then.
        engineSlots.swap(slots);
        if (engineWork)
            engineWork();
    });
}

void Program::PatchList::OnChildrenInserted(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenInserted(start, count);
    // CreateChild has already named the new entries, so only those behind them need new names: two
    // entries inserted at 1 rename from 3 on.
    Renumber(start + count);
    const bool sounding = program.soundingData != nullptr;
    InstallEngineSlots(0, 0, [this, start, count, sounding] {
        // The new patches start only if the program sounded when the insertion began and still
        // does when this work runs.
        if (!sounding || program.soundingData == nullptr)
            return;
        for (int i = start; i < start + count; ++i)
            if (DynamicProgramPatch* slot = GetSlot(i))
                slot->Activate(0);
    });
}

void Program::PatchList::OnChildrenAboutToBeRemoved(int start, int count)
{
    // The engine lets go of the slots before they are deleted.
    const bool sounding = program.soundingData != nullptr;
    // The children are still in the list at this point, so GetSlot in the work below finds them
    // although the engine's new list no longer holds them.
    InstallEngineSlots(start, count, [this, start, count, sounding] {
        if (!sounding)
            return;
        // Held clusters are released before the patches that are going away are deactivated.
        if (auto* data = dynamic_cast<SoundingInstrumentTrackData*>(program.soundingData))
            data->GetVoiceAllocator().ReleaseHeldClusters();
        for (int i = start; i < start + count; ++i)
            if (DynamicProgramPatch* slot = GetSlot(i))
                slot->Deactivate();
    });
    // Resources are given back after the engine work and not before it, since until then the
    // patches may still be sounding and using them.
    if (sounding)
        for (int i = start; i < start + count; ++i)
            if (DynamicProgramPatch* slot = GetSlot(i))
                slot->ReleaseResources();
    DynamicSizeObjectGroupBase::OnChildrenAboutToBeRemoved(start, count);
}

void Program::PatchList::OnChildrenRemoved(int start, int count)
{
    DynamicSizeObjectGroupBase::OnChildrenRemoved(start, count);
    Renumber(start);
}

void Program::PatchList::OnChildrenRearranged(const std::vector<int>& indices)
{
    DynamicSizeObjectGroupBase::OnChildrenRearranged(indices);
    Renumber(0);
    // The same slots in a new order; nothing starts or stops, so there is no engine work to pass.
    InstallEngineSlots(0, 0, nullptr);
}

bool Program::PatchList::AnySupportsDuo() const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i);
            slot != nullptr && slot->GetPatch() != nullptr && slot->GetPatch()->SupportsDuo())
            return true;
    return false;
}

// Walks engineSlots and not the children, since UpdateSubRate calls it while the program sounds.
bool Program::PatchList::AnySoloOn() const
{
    for (DynamicProgramPatch* slot : engineSlots)
        if (ProgramPatchBase* patch = slot->GetPatch(); patch != nullptr && patch->GetOutput().IsSoloOn())
            return true;
    return false;
}

namespace {
// A single list for the constructor and the destructor, so that the listener is removed from
// exactly the parameters it was added to.
std::array<Object*, 5> VoiceAssignWatched(VoiceAssignmentSettings& settings)
{
    return {&settings.GetHold(), &settings.GetHoldRange().GetBottom(), &settings.GetHoldRange().GetTop(),
            &settings.GetMode(), &settings.GetSingleTrigger()};
}
} // namespace

// Decides which changes of the voice assignment end the sounding voices: hold switched off, the
// hold range moved while hold is on, and a change of mode or of single trigger. Switching hold on,
// or moving the range while hold is off, lets the notes go on.
void Program::VoiceAssignListener::ObjectValueChanged(Object* object, int)
{
    VoiceAssignmentSettings& settings = program.voiceAssignment;
    const bool holdOn = settings.GetHold().GetStoredValue() != 0;
    const bool range = object == &settings.GetHoldRange().GetBottom() || object == &settings.GetHoldRange().GetTop();
    const bool ends = (object == &settings.GetHold() && !holdOn) || (range && holdOn) || object == &settings.GetMode()
                      || object == &settings.GetSingleTrigger();
    if (!ends || program.soundingData == nullptr)
        return;
    RunOnEngine(program.context, [this] {
        // The sounding data is fetched when the work runs, not when it is passed on. If it is gone
        // by then, the cast gives null and nothing is done.
        if (auto* data = dynamic_cast<SoundingInstrumentTrackData*>(program.soundingData))
            data->GetVoiceAllocator().ReleaseAllVoices();
    });
}

Program::Program(const char* objectName, EngineContext* engineContext, Track* owner)
    : ProgramBase(objectName),
      DynamicModulatorOwner(*this, engineContext, nullptr, "Modulation Source Program", "Modulation Target Program",
                            kFirstModulatorSourceId, kLastModulatorSourceId, "Program"),
      context(engineContext),
      track(owner),
      macroModifiers(this),
      patches("Patches", *this),
      effectRack(engineContext, "Effect Rack", owner),
      scaleList("Scale List", false),
      scaleIndex("Scale", &scaleList),
      mixerMidiControl("Mixer MIDI Control", true, true),
      randomState(uint32_t(CpuInfo::ReadCycleCounter()) + uint32_t(uintptr_t(&randomState) >> 3))
{
    // A program built without a track has no parent context yet; AttachToTrack sets it later.
    if (Performance* performance = GetPerformance())
        SetParentContext(engineContext, performance->GetModulationContext());
    AddParameter(&name, "Name", &NameStringDescriptor, TextValue("Test Name"), 1);
    AddChild(&voiceAssignment);
    AddChild(&macroModifiers);
    AddChild(&patches);
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
    AddChild(&effectRack);
    AddChild(&scaleList);
    AddChild(&scaleIndex);
    scaleIndex.CreateIntensityDescriptor();
    AddParameter(&transpose, "Transpose", &PitchTransposeDescriptor, IntValue(0), 1);
    AddParameter(&randomPitchRange, "Random Pitch Range", &ProgramRandomPitchDescriptor, IntValue(0), 1);
    AddParameter(&volume, "Volume", &ProgramVolumeDescriptor, IntValue(0), 1);
    AddChild(&mixerMidiControl);
    for (Object* watched : VoiceAssignWatched(voiceAssignment))
        watched->AddListener(&assignListener);
}

// The order matters. The listener goes first, so that the teardown can't call it; the matrix is
// cleared while patches and modulators still exist. The patches are deleted here, while the
// members that their removal hooks use, such as voiceAssignment and soundingData, are still alive.
// The list's own destructor then finds nothing left to delete.
Program::~Program()
{
    for (Object* watched : VoiceAssignWatched(voiceAssignment))
        watched->RemoveListener(&assignListener);
    DetachFromTrack();
    ClearModulationMatrix();
    patches.DeleteAllChildObjects();
    ReleaseModulatorList();
    NotifyDeletedOnce();
}

int64_t Program::GetID() const
{
    return shownAs != nullptr ? shownAs->GetID() : ProgramBase::GetID();
}

const int* Program::GetDatabaseDataType() const
{
    // The zero ends the list, so a reader needs no count.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM,
                                TavuProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};
    return types;
}

// The macro modifiers' range of ids is tested first; other ids are left to the program's
// modulators.
ModulationSource* Program::FindLocalSource(int32_t sourceId) const
{
    if (sourceId >= ProgramMacroModifiers::kFirstFixedSourceId && sourceId <= ProgramMacroModifiers::kLastSourceId)
        return const_cast<ProgramMacroModifiers&>(macroModifiers).FindMacroSource(sourceId);
    return DynamicModulatorOwner::FindLocalSource(sourceId);
}

Performance* Program::GetPerformance() const
{
    return track != nullptr ? track->GetPerformance() : nullptr;
}

// The stored volume is in tenths of a decibel, hence the division by 200: 0 gives a gain of 1, and
// -60, which is -6 dB, gives about 0.5. The lowest value gives exactly 0 and not just a very small
// gain.
float Program::GetVolumeGain() const
{
    const int32_t v = volume.GetStoredValue();
    if (v <= MinusInfinityGainDecibelParameterDescriptor::kMinusInfinity)
        return 0.0f;
    return float(std::pow(10.0, double(v) / 200.0));
}

void Program::RefreshMonoPriorityChoice()
{
    voiceAssignment.SetMonoPriorityChoice(patches.AnySupportsDuo());
}

void Program::WriteToMessage(TavuProtocolMessage::Program& message) const
{
    message.set_name(TextOfValue(name.GetValueForStorage()));
    GetModulatorList().WriteModulators(*message.mutable_modulator());
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->WriteToMessage(*message.add_patch());
    effectRack.WriteToMessage(*message.mutable_effect_rack());
    voiceAssignment.WriteToMessage(*message.mutable_voice_assignment_settings());
    macroModifiers.WriteToMessage(*message.mutable_macro_modifiers());
    IntParameter::WriteToMessage(scaleIndex, *message.mutable_scale_selection());
    for (int i = 0; i < scaleList.GetNumChildren(); ++i)
        if (ScaleAndKey* entry = scaleList.GetEntry(i))
            entry->WriteToMessage(*message.add_scale_and_key());
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose_semitones());
    FloatParameter::WriteToMessage(randomPitchRange, *message.mutable_random_pitch_range());
    FloatParameter::WriteToMessage(volume, *message.mutable_volume_db());
    mixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
    std::string copiedFrom;
    GetCopiedFromUuidForStorage(copiedFrom);
    // The field is left unset when there is no such id.
    if (!copiedFrom.empty())
        message.set_copied_from_uuid(copiedFrom);
}

// Replaces the whole content. The matrix is cleared before the patches and modulators are deleted,
// as in the destructor, and both lists are empty before anything is created, so stored patch 0
// becomes slot 0.
void Program::ReadFromMessage(const TavuProtocolMessage::Program& message)
{
    ClearModulationMatrix();
    patches.DeleteAllChildObjects();
    GetModulatorList().DeleteAllChildObjects();
    name.SetValueFromStorage(TextValue(message.name()));
    macroModifiers.ReadFromMessage(message.macro_modifiers());
    GetModulatorList().ReadModulators(message.modulator());
    // Fewer patches may be created than the message holds, because GetNumCreatableChildren limits
    // them. With six stored and room for four, patches 0 to 3 are read and the last two are
    // dropped.
    const int created = patches.CreateChildObjects(-1, message.patch_size(), kChangeModeDirect);
    for (int i = 0; i < created; ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->ReadFromMessage(message.patch(i));
    effectRack.ReadFromMessage(message.effect_rack());
    voiceAssignment.ReadFromMessage(message.voice_assignment_settings());
    // The entries come back before the index, because scaleIndex is built on this list and selects
    // from it.
    scaleList.ReadEntries(message.scale_and_key());
    IntParameter::ReadFromMessage(scaleIndex, message.scale_selection());
    IntParameter::ReadFromMessage(transpose, message.transpose_semitones());
    FloatParameter::ReadFromMessage(randomPitchRange, message.random_pitch_range());
    FloatParameter::ReadFromMessage(volume, message.volume_db());
    mixerMidiControl.ReadFromMessage(message.mixer_midi_control());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
    ProductBase* product = ProductBase::GetProduct();
    // Queued modulators, the program's own and those of its patches, are deleted at once when
    // there is no product or when the product asks for it.
    if (product == nullptr || product->PurgesQueuedModulatorsAfterRead()) {
        GetModulatorList().DeleteQueuedChildren();
        for (int i = 0; i < patches.GetNumChildren(); ++i)
            if (DynamicProgramPatch* slot = patches.GetSlot(i); slot != nullptr && slot->GetPatch() != nullptr)
                slot->GetPatch()->DeleteQueuedModulators();
    }
}

// Binds the program to a track and first cuts it down to what the performance still has room for.
// The program it replaces is passed as previous, because its patches make room for the new ones.
void Program::AttachToTrack(Track* owner, const Program* previous)
{
    Performance* performance = owner != nullptr ? owner->GetPerformance() : nullptr;
    if (performance != nullptr) {
        const int32_t previousPatches = previous != nullptr ? previous->patches.GetNumChildren() : 0;
        // An example with a limit of 16: the tracks hold 15 patches, this program has 5 and the
        // previous one 2, so the excess is 15 + 5 - 16 - 2 = 2. The last two patches, 3 and 4, are
        // deleted. Both arguments are bounded, so an excess above the patch count deletes all
        // patches and no more.
        const int32_t excess = performance->GetTrackList().CountPatches() + patches.GetNumChildren()
                               - SynthLimits::GetMaxNumPatchesPerPerformance() - previousPatches;
        if (excess > 0)
            patches.DeleteChildObjects(std::max(0, patches.GetNumChildren() - excess),
                                       std::min(excess, patches.GetNumChildren()), kChangeModeDirect);
    }
    track = owner;
    effectRack.SetOwnerTrack(owner);
    SetParentContext(context, performance != nullptr ? performance->GetModulationContext() : nullptr);
}

// Does nothing without a track, so it can be called again, as the destructor does whether or not
// the program was detached before.
void Program::DetachFromTrack()
{
    if (track == nullptr)
        return;
    track = nullptr;
    effectRack.SetOwnerTrack(nullptr);
    SetParentContext(context, nullptr);
}

// The data must not be null, as its channel values are used at once. It is stored first because
// patches reach it through the program, and the modulators' costs are allocated before the patches
// and the effect rack are activated.
void Program::AttachSoundingTrackData(SoundingTrackData* data, int32_t mode)
{
    soundingData = data;
    // A modulator without room for its cost reports that itself.
    GetModulatorList().AllocateFixedCosts(this, &data->GetChannelValues());
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->Activate(mode);
    effectRack.Activate(data);
}

void Program::DetachSoundingTrackData()
{
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->Deactivate();
    effectRack.Deactivate();
    GetModulatorList().CompleteFixedCostChanges();
    // Cleared last, so that the patches and the effect rack can still reach the data while they
    // are deactivated.
    soundingData = nullptr;
}

void Program::AcquirePatchResources(PoolObject::LoadStatusListener* listener, int32_t hint)
{
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->AcquireResources(listener, hint);
}

void Program::ReleasePatchResources()
{
    for (int i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetSlot(i))
            slot->ReleaseResources();
}

// A patch counts once it has a slot, numbered from 0, or holds one in reserve. Entries without a
// patch don't count.
int32_t Program::PatchList::CountActivePatches() const
{
    int32_t count = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i);
            slot != nullptr && slot->GetPatch() != nullptr
            && (slot->GetPatch()->GetPatchSlot() >= 0 || slot->GetPatch()->HoldsReservedSlot()))
            ++count;
    return count;
}

// Entries without a patch are passed over, so a list that is empty or has no patches gives true.
bool Program::PatchList::AllHaveAllocationKind(int32_t kind) const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i);
            slot != nullptr && slot->GetPatch() != nullptr && slot->GetPatch()->GetAllocationKind() != kind)
            return false;
    return true;
}

bool Program::PatchList::AllHaveNonzeroAllocationKind() const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i);
            slot != nullptr && slot->GetPatch() != nullptr && slot->GetPatch()->GetAllocationKind() == 0)
            return false;
    return true;
}

// A priority of 0 means that the patch has none, so it doesn't take part: 0, 5 and 3 give 3. The
// result is 0 only when no patch has a priority.
int32_t Program::PatchList::GetSmallestVoicePriority(int32_t flag) const
{
    int32_t smallest = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i); slot != nullptr && slot->GetPatch() != nullptr) {
            const int32_t priority = slot->GetPatch()->GetVoicePriority(flag);
            if (priority != 0 && (smallest == 0 || priority < smallest))
                smallest = priority;
        }
    return smallest;
}

bool Program::PatchList::AnyHasPendingWork() const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i);
            slot != nullptr && slot->GetPatch() != nullptr && slot->GetPatch()->HasPendingWork())
            return true;
    return false;
}

// The record is reset first, so whatever the caller had in it is lost. GetCost therefore calls
// this before it adds the other costs.
void Program::PatchList::SumFixedCosts(CostRecord& out) const
{
    out = CostRecord{};
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = GetSlot(i); slot != nullptr && slot->GetPatch() != nullptr) {
            CostRecord patchCost;
            slot->GetPatch()->GetFixedCost(patchCost);
            out += patchCost;
        }
}

// Gives each patch that uses slots the thread chosen for its synthesis cost. A false result means
// that such a patch has no slot yet; patches before it in the list have their new thread by then,
// those after it are untouched.
bool Program::PatchList::AssignSynthesisThreads(LoadBalancer::BalanceQuery& query)
{
    for (DynamicProgramPatch* slot : engineSlots) {
        ProgramPatchBase* patch = slot->GetPatch();
        // A patch that keeps nothing in its slot stays on the thread it has.
        if (patch == nullptr || !patch->UsesPatchSlots())
            continue;
        if (patch->GetPatchSlot() < 0)
            return false;
        CostRecord cost;
        patch->GetFixedCost(cost);
        patch->SetSynthesisThread(LoadBalancer::SelectLeastLoaded(query, cost.synthesis));
    }
    return true;
}

// Each thread handles only the patches assigned to it. A paused entry skips ProcessPhase1, but the
// work on its slot goes on.
void Program::PatchList::ProcessSynthesisPhase1(int32_t threadIndex)
{
    for (DynamicProgramPatch* slot : engineSlots) {
        ProgramPatchBase* patch = slot->GetPatch();
        if (patch == nullptr || patch->GetSynthesisThread() != threadIndex)
            continue;
        if (slot->GetPauseCount() == 0)
            patch->ProcessPhase1(threadIndex);
        patch->ProcessSlotPhase1(threadIndex);
    }
}

// Unlike phases 1 and 3, this one doesn't compare the patch's thread: the call goes to each patch,
// with the thread index passed along. A pause leaves out only the velocities.
void Program::PatchList::ProcessSynthesisPhase2(int32_t threadIndex)
{
    for (DynamicProgramPatch* slot : engineSlots) {
        ProgramPatchBase* patch = slot->GetPatch();
        if (patch == nullptr)
            continue;
        if (slot->GetPauseCount() == 0)
            patch->ProcessPhase2Velocities(threadIndex);
        patch->ProcessPhase2Vectors(threadIndex);
    }
}

// Back to the patches of this thread alone, paused or not.
void Program::PatchList::ProcessSynthesisPhase3(int32_t threadIndex)
{
    for (DynamicProgramPatch* slot : engineSlots) {
        ProgramPatchBase* patch = slot->GetPatch();
        if (patch != nullptr && patch->GetSynthesisThread() == threadIndex)
            patch->ProcessSlotPhase3(threadIndex);
    }
}

int32_t Program::GetUnisonVoiceCount() const
{
    bool chords = true;
    return UnisonVoicesAndChords(chords);
}

// Finds how many unison voices a note gets and, through chords, whether chord mode may be used. A
// single patch that isn't inactive and lacks the support rules it out for the whole program;
// inactive patches have no say. chords is set even when unison is refused, because the loop
// finishes before the early return.
int32_t Program::UnisonVoicesAndChords(bool& chords) const
{
    bool unison = true;
    chords = true;
    for (DynamicProgramPatch* slot : patches.GetEngineSlots())
        if (const ProgramPatchBase* patch = slot->GetPatch();
            patch != nullptr && patch->GetActivationState() != ProgramPatchBase::kInactive) {
            unison = unison && patch->SupportsUnison();
            chords = chords && patch->SupportsChords();
        }
    if (!unison)
        return 1;
    const ModulationSourceData* channel = soundingData != nullptr ? &soundingData->GetChannelValues() : nullptr;
    const int32_t voices =
        const_cast<Program*>(this)->voiceAssignment.GetNumUnisonVoices().GetModulatedValue(channel)[0];
    // Modulation can push the value out of range, so it is held between 1 and the largest count
    // that the spread table covers.
    return std::clamp(voices, 1, UnisonSpreadRow::kMaximumVoices);
}

namespace {
// A patch under "Damper Control" plays only while the damper is down this far.
constexpr float kDamperControlDown = 80.0f;

// One step of a linear congruential generator. The unsigned arithmetic wraps at 2^32, which is the
// modulus it needs.
uint32_t NextRandom(uint32_t state)
{
    return state * 196314165u + 907633515u;
}
} // namespace

// Fills the request with one entry for each patch that plays the note and returns whether there
// are voices at all. For each entry the order is fixed: the patch makes its own records, these get
// their timing, CopyVoices multiplies them, and SpreadVoices sets what differs between them.
bool Program::PrepareNoteOn(const MidiMessage& message, NoteRequest& request)
{
    request.Clear();
    const ModulationSourceData* channel = soundingData != nullptr ? &soundingData->GetChannelValues() : nullptr;
    bool chords = true;
    const int32_t unison = UnisonVoicesAndChords(chords);
    request.unisonCount = unison;
    ChordShape chord;
    // The chord's shape is taken over only if all patches that count support chords. withRoot
    // tells that the chord already has a note at offset 0, so that SpreadVoices doesn't add the
    // played key a second time.
    if (chords && voiceAssignment.GetChordMode().GetModulatedValue(channel)[0] != 0) {
        const Chord& notes = voiceAssignment.GetChord();
        chord.withRoot = notes.IncludesRootNote();
        chord.notes = notes.GetNumChildren();
    }
    const float damper = soundingData != nullptr
                             ? soundingData->GetChannelValues().GetController(ChannelValues::kDamperController).value
                             : 0.0f;
    for (int i = 0; i < patches.GetNumChildren(); ++i) {
        DynamicProgramPatch* slot = patches.GetSlot(i);
        ProgramPatchBase* patch = slot != nullptr ? slot->GetPatch() : nullptr;
        if (patch == nullptr || patch->GetActivationState() == ProgramPatchBase::kInactive)
            continue;
        // With the damper at 79 such a patch is left out, at 80 it plays. Without sounding data
        // the damper counts as 0.
        if (patch->GetDamperControl().GetStoredValue() != 0 && damper < kDamperControlDown)
            continue;
        const int32_t made = patch->PrepareNoteOn(message, unison, request);
        if (made <= 0)
            continue;
        // The entry is counted only now that the patch has made voices for it, so a patch that
        // makes none leaves the place to the next one.
        NoteRequestEntry& entry = request.entries[request.entryCount++];
        const int32_t delayBlocks = patch->GetDelayBlocks();
        VoiceRecord::TriggerMode mode = VoiceRecord::kStartAtNoteOn;
        // Start at note-off takes precedence over a delay. A patch that is still activating, or
        // whose entry is paused, is put under kStartAfterDelay even when its delay is 0.
        if (patch->HasTriggerOnKeyOff() && patch->GetTriggerOnKeyOff().GetStoredValue() != 0)
            mode = VoiceRecord::kStartAtNoteOff;
        else if (delayBlocks > 0 || patch->GetActivationState() == ProgramPatchBase::kActivating
                 || slot->GetPauseCount() != 0)
            mode = VoiceRecord::kStartAfterDelay;
        // Set before CopyVoices runs, since the copies take over the delay and the trigger mode
        // from these records.
        for (VoiceRecord* record = entry.first; record != nullptr; record = record->nextInRequest) {
            record->delayBlocks = delayBlocks;
            record->triggerMode = mode;
            request.costTotal += record->cost;
        }
        // Two voices of the patch, three notes for each key and a unison of 4 make 3 * 2 * 4 = 24
        // voices.
        const int32_t wanted = chord.NotesPerKey() * made * unison;
        request.voiceTotal += wanted;
        VoiceRecord& first = *entry.first;
        // A wave-sequence note uses the random value that its block already has, so both run from
        // the same seed; other notes draw a new one.
        if (first.waveSequenceState != nullptr)
            first.seed = first.waveSequenceState->laneRandom[0];
        else
            first.seed = NextRandom(uint32_t(CpuInfo::ReadCycleCounter()) + uint32_t(uintptr_t(&first) / 8u));
        CopyVoices(entry, wanted);
        SpreadVoices(entry, made, unison, chord);
        // Runs after the copying, so that the buffers of the copies are counted too.
        for (VoiceRecord* record = entry.first; record != nullptr; record = record->nextInRequest)
            request.streamingBuffers += record->streamingBuffers;
    }
    return request.voiceTotal > 0;
}

// Appends copies until the entry has the wanted number of voices. The source walks the entry in
// step with the copies: from voices A and B, six wanted voices become A, B, A, B, A, B, the last
// pair copied from the first copies. SpreadVoices relies on this order to split the entry into
// groups. Without a pool no copies are made.
void Program::CopyVoices(NoteRequestEntry& entry, int32_t wanted)
{
    VoiceRecordPool* pool = context != nullptr ? context->GetVoiceRecordPool() : nullptr;
    VoiceRecord* source = entry.first;
    // The copies of a wave-sequence note's pair of voices share a block of their own,
    // seeded as the pair's block and reading its random step orders.
    WaveSequencerSubRateParams* copyBlock = nullptr;
    while (pool != nullptr && entry.count < wanted && source != nullptr) {
        VoiceRecord* copy = pool->Acquire();
        copy->voice = nullptr;
        copy->patch = source->patch;
        copy->source = source;
        // The copy must not share its source's block; it gets one below if the source has one.
        copy->waveSequenceState = nullptr;
        if (WaveSequencerSubRateParams* from = source->waveSequenceState; from != nullptr) {
            if (from->holders[0] == source) {
                // A copy of a copy reads the note's own orders too.
                RhythmicStepGeneratorSubRateParams* leader = from->orderLeaderBlock;
                WaveSequencerSubRateParams* noteBlock = leader != nullptr ? leader->AsWaveSequencerBlock() : from;
                copyBlock = TakeWaveSequenceBlock(from->owningGenerator, from->laneRandom[0],
                                                  noteBlock != nullptr ? noteBlock : from);
                if (copyBlock != nullptr)
                    copyBlock->AttachVoice(*copy, 0);
            } else if (from->holders[1] == source && copyBlock != nullptr) {
                // The second voice of the pair directly follows the first, so the block taken for
                // the first is still at hand. It is forgotten afterwards, so that the next pair
                // takes its own.
                copyBlock->AttachVoice(*copy, 1);
                copyBlock = nullptr;
            }
        }
        // Not taken from the source: SpreadVoices registers the copy with a vector envelope where
        // the patch's voice has one.
        copy->vectorEG = nullptr;
        copy->startListener = source->startListener;
        copy->triggerMessage = source->triggerMessage;
        copy->secondMessage = source->secondMessage;
        copy->startClass = source->startClass;
        copy->triggerMode = source->triggerMode;
        copy->delayBlocks = source->delayBlocks;
        copy->cost = source->cost;
        copy->streamingBuffers = source->streamingBuffers;
        copy->equivalentVoices = source->equivalentVoices;
        copy->gainScale = source->gainScale;
        copy->retrigger = source->retrigger;
        copy->ownCluster = source->ownCluster;
        entry.Append(copy);
        // On through the entry, its copies included.
        source = source->nextInRequest != nullptr ? source->nextInRequest : entry.first;
    }
}

// Goes through the records in three nested steps: chord notes, unison voices, and the voices that
// the patch made. With 2 made, a unison of 2 and two notes, records 0 to 3 belong to the first
// note and 4 to 7 to the second, and records 0 and 1 are its first unison voice. The loops also
// end when the records run out, as they do if fewer copies were made.
void Program::SpreadVoices(NoteRequestEntry& entry, int32_t made, int32_t unison, const ChordShape& chord)
{
    const Chord& notes = voiceAssignment.GetChord();
    VectorEGPool* vectorEGs = VectorEGPool::OfProduct(context);
    VoiceRecord* record = entry.first;
    bool own = true;
    // The step at -1 is the played key itself, with offset 0 and velocity scale 100. A chord of 4
    // and 7 starts there and sounds 0, 4 and 7; a chord of 0, 4 and 7 has its root and starts at
    // 0. With no chord notes the key alone is left.
    for (int32_t j = chord.withRoot ? 0 : -1; j < chord.notes && record != nullptr; ++j) {
        const RelativeNote* note = j >= 0 ? notes.GetNote(j) : nullptr;
        const int32_t offset = note != nullptr ? note->GetNoteOffsetValue() : 0;
        const int32_t scale = note != nullptr ? note->GetVelocityScaleValue() : 100;
        // Drawn once for each chord note, so all unison voices of that note share the value. The
        // state read as a signed number and scaled by 2^-31 lies between -1 and 1: 0x40000000
        // gives 0.5.
        randomState = NextRandom(randomState);
        const float random = float(int32_t(randomState)) * 0x1p-31f;
        for (int32_t w = 0; w < unison && record != nullptr; ++w) {
            const int16_t* row = UnisonSpreadRow::Get(w, unison);
            const float side = AlternatePanPosition(w, unison);
            // The patch's own voices lead each group; the copies follow them in order.
            const VoiceRecord* patchVoice = entry.first;
            for (int32_t i = 0; i < made && record != nullptr; ++i, record = record->nextInRequest) {
                record->transpose = offset;
                record->velocityScale = scale;
                record->randomValue = random;
                record->unisonRow = row;
                record->panSide = side;
                // Only the first unison voice carries the number of those that follow: a unison of
                // 4 gives 3, 0, 0, 0.
                record->furtherUnisonVoices = w == 0 ? unison - 1 : 0;
                if (record != entry.first)
                    record->seed = 0;
                // The first group holds the patch's own voices, which have no source. Each later
                // record joins a vector envelope only if the patch voice at the same position in
                // the first group has one.
                if (own)
                    record->source = nullptr;
                else if (vectorEGs != nullptr && patchVoice->vectorEG != nullptr && entry.patch != nullptr)
                    if (PerformanceVectorEG* vectorEG = vectorEGs->AcquireEntry(*entry.patch))
                        vectorEGs->AddUser(*vectorEG, *record);
                patchVoice = patchVoice->nextInRequest;
            }
            own = false;
        }
    }
}

// Takes a block from the pool for this sequencer and prepares it, or gives null when there is no
// pool, sequencer or free block; callers must cope with that. orderLeader is null for a note's own
// block, and for copies it is the block whose step orders they read. Without a performance, slot 0
// is used.
WaveSequencerSubRateParams* Program::TakeWaveSequenceBlock(const RhythmicStepGenerator* sequencer, uint32_t seed,
                                                           WaveSequencerSubRateParams* orderLeader)
{
    WaveSequencerParamsPool* pool = context != nullptr ? context->GetWaveSequencerParamsPool() : nullptr;
    if (pool == nullptr || sequencer == nullptr)
        return nullptr;
    const Performance* performance = GetPerformance();
    const int32_t slot = performance != nullptr ? performance->GetSlotIndex() : 0;
    WaveSequencerSubRateParams* block = pool->TakeBlockForGenerator(slot, sequencer);
    if (block == nullptr)
        return nullptr;
    block->clockIndex = slot;
    block->state = WaveSequencerSubRateParams::kTaken;
    block->SeedRandom(seed, block->blockRandom);
    block->orderLeaderBlock = orderLeader;
    return block;
}

// Gives the two voices of a wave-sequence note one shared block. The positions 0 and 1 matter
// later: CopyVoices takes a new block at the voice in holder 0 and adds the voice in holder 1 to
// it.
WaveSequencerSubRateParams* Program::StartWaveSequenceNote(const RhythmicStepGenerator* sequencer, VoiceRecord& first,
                                                           VoiceRecord& second)
{
    // One LCG step over the cycle counter and a stack address, as for any fresh seed.
    const uint32_t mixed = uint32_t(CpuInfo::ReadCycleCounter()) + uint32_t(uintptr_t(&first) / 8u);
    const uint32_t seed = mixed * 196314165u + 907633515u;
    WaveSequencerSubRateParams* block = TakeWaveSequenceBlock(sequencer, seed, nullptr);
    if (block == nullptr)
        return nullptr;
    block->AttachVoice(first, 0);
    block->AttachVoice(second, 1);
    return block;
}

// Both ranges are stored in thousandths of a semitone and add up: 500 in the performance and 1500
// in the program give 2 semitones. Without a performance the program's own range remains.
float Program::GetRandomPitchRangeSemitones() const
{
    Performance* performance = GetPerformance();
    const int32_t performanceRange = performance != nullptr ? performance->GetRandomPitchRange().GetStoredValue() : 0;
    return float(performanceRange) * 0.001f + float(randomPitchRange.GetStoredValue()) * 0.001f;
}

void Program::GetCost(CostRecord& out) const
{
    // Has to come first, because it overwrites the record; the effect rack and the modulators are
    // added to it.
    patches.SumFixedCosts(out);
    out += effectRack.GetTotalCost();
    // The modulators add to the synthesis part only.
    out.synthesis += GetModulatorList().GetSynthesisCost();
}

// Refreshes the values that hold for the whole program: whether a patch is soloed, the program's
// modulators, and the unison thickness, detune and spread, which are worked out once here and
// handed to the track data for the voices.
void Program::UpdateSubRate(SoundingInstrumentTrackData& data)
{
    static const std::array<float, 4> kUnitScales = {1.0f, 1.0f, 1.0f, 1.0f};
    anyPatchSoloed = patches.AnySoloOn();
    CommonModulatorList& modulators = GetModulatorList();
    // Without an owner vector the modulators have nothing to be updated from and are left out.
    if (const ModulationSourceData* vector = modulators.GetOwnerVector())
        modulators.UpdateSubRate(*vector);
    const ModulationSourceData* channel = &data.GetChannelValues();
    SoundingInstrumentTrackData::UnisonValues unison;
    unison.thickness = voiceAssignment.GetUnisonThickness().GetModulatedNormalizedValue(channel, kUnitScales)[0];
    unison.detune = voiceAssignment.GetUnisonDetune().GetModulatedValue(channel)[0];
    unison.stereoSpread = voiceAssignment.GetUnisonStereoSpread().GetModulatedNormalizedValue(channel, kUnitScales)[0];
    data.SetUnisonValues(unison);
    macroModifiers.UpdateSubRate(channel);
}

} // namespace Corvane
