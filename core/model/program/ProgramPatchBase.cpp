/*
 * Carries a patch of a program from inactive through activating to active and back, and runs its
 * voices while it sounds. RequestActivation books cost and reserves a patch slot; ProcessPhase1
 * finishes a delayed activation or deactivation once its target block has passed, and OnActivated
 * and Deactivate fill and clear the slot record. PrepareNoteOn turns a note into voices with a
 * gain. Those voices sit in lanes of vectors listed per thread, which the phase 2 calls process
 * and the release and compaction methods thin out and repack. Bookings of cost and of slots share
 * the cost mutex.
 */
#include "ProgramPatchBase.h"

#include "MidiStatus.h"
#include "NoteRequest.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "VoicePool.h"
#include "VoiceVariationSettings.h"

#include <algorithm>
#include <cmath>

#include "DynamicTrack.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "QmtManager.h"
#include "SynthLimits.h"
#include "PerformanceDescriptors.h"
#include "Program.h"
#include "SharedDescriptors.h"
#include "SoundingInstrumentTrackData.h"
#include "SoundingTrackData.h"
#include "EngineCallQueue.h"
#include "TimbreVoiceAllocator.h"
#include "ChannelValues.h"
#include "Track.h"
#include "Engine.h"
#include "Voice.h"
#include "VoiceModelBase.h"
#include "VoiceModelManager.h"

namespace Corvane {

// The constructor adds no children; that is left to CreateChildren, which ProgramPatchOff calls in
// one of its constructors and not in the other. A null owner is allowed: the context and the
// modulation context are then null too, and the methods below check for that.
ProgramPatchBase::ProgramPatchBase(VoiceModelBase* voiceModel, Program* owner, bool randomPan)
    : ServerObject(""),
      DynamicModulatorOwner(*this, owner != nullptr ? owner->GetContext() : nullptr,
                            owner != nullptr ? owner->GetModulationContext() : nullptr, "Modulation Source Patch",
                            "Modulation Target Patch", kFirstModulatorSourceId, kLastModulatorSourceId, "Patch"),
      model(voiceModel),
      program(owner),
      output("Output", randomPan)
{
    // A count below 1 or above kMaxVoiceSlots is not clamped to the nearer bound: either way the
    // patch gets kMaxVoiceSlots.
    const int32_t voices = SynthLimits::GetMaxNumVoices();
    SetVoiceSlotCount(voices >= 1 && voices <= kMaxVoiceSlots ? voices : kMaxVoiceSlots);
}

ProgramPatchBase::~ProgramPatchBase()
{
    triggerOnKeyOff.RemoveListener(&quickReleaseListener);
    ReleaseModulatorList();
    NotifyDeletedOnce();
    // The settings belong to a unique_ptr of this class, so they leave the child list here, before
    // the member's destruction frees them.
    if (voiceVariation != nullptr)
        RemoveChildren(IndexOfChild(voiceVariation.get()), 1, false);
    // A vector still linked here must not point back into a patch that is gone.
    for (auto& list : threadVectors)
        while (auto* link = list.GetFirst())
            list.Remove(*link);
    while (auto* link = freeLaneVectors.GetFirst())
        freeLaneVectors.Remove(*link);
    while (auto* link = compactionVectors.GetFirst())
        compactionVectors.Remove(*link);
}

EngineContext* ProgramPatchBase::GetContext() const
{
    return program != nullptr ? program->GetContext() : nullptr;
}

Performance* ProgramPatchBase::GetPerformance() const
{
    return program != nullptr ? program->GetPerformance() : nullptr;
}

Track* ProgramPatchBase::GetTrack() const
{
    return program != nullptr ? program->GetTrack() : nullptr;
}

int32_t ProgramPatchBase::GetTotalTranspose() const
{
    return (program != nullptr ? program->GetTotalTranspose() : 0) + transpose.GetStoredValue();
}

// Must run before activation: it caches whether the model uses patch slots, which activation,
// phase 1 and the slot calls then rely on. The half-damper, key-off and variation children are
// added only if the matching Has method says so, so the set of children differs between patches.
// The enables come last because they are worked out from the stored values of parameters added
// above.
void ProgramPatchBase::CreateChildren()
{
    usesPatchSlots = model != nullptr && model->UsesPatchSlots();
    AddParameter(&transpose, "Transpose", &PatchPitchTransposeDescriptor, IntValue(0), 1);
    AddParameter(&damperControl, "Damper Control", &BoolNonModulatableDescriptor, IntValue(0), 1);
    if (HasHalfDamper())
        AddParameter(&enableHalfDamper, "Enable Half-Damper", &BoolNonModulatableDescriptor,
                     IntValue(GetHalfDamperDefault() ? 1 : 0), 1);
    if (HasTriggerOnKeyOff()) {
        AddParameter(&triggerOnKeyOff, "Trigger on Key Off", &BoolNonModulatableDescriptor, IntValue(0), 1);
        triggerOnKeyOff.AddListener(&quickReleaseListener);
    }
    AddParameter(&delay, "Delay", &PatchDelayTimeDescriptor, IntValue(0), 1);
    keyZone.InitAsKeyZone(&PatchKeyFadeRangeDescriptor);
    velocityZone.InitAsVelocityZone(&PatchVelocityFadeRangeDescriptor);
    AddChild(&keyZone);
    AddChild(&velocityZone);
    if (HasVoiceVariation()) {
        voiceVariation = std::make_unique<VoiceVariationSettings>();
        AddChild(voiceVariation.get());
    }
    AttachModulatorList();
    AddChild(&GetModulationMatrix());
    UpdateParameterEnables();
}

// "Trigger on Key Off" and "Damper Control" shut each other out: with the first set, both the
// delay and the damper control are disabled, and with the second set, the trigger is. A patch
// without the trigger parameter counts as having it off, whatever the member holds.
void ProgramPatchBase::UpdateParameterEnables()
{
    const bool triggerOff = HasTriggerOnKeyOff() && triggerOnKeyOff.GetStoredValue() != 0;
    delay.SetEnabled(!triggerOff);
    damperControl.SetEnabled(!triggerOff);
    triggerOnKeyOff.SetEnabled(damperControl.GetStoredValue() == 0);
}

void ProgramPatchBase::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    // These are the two parameters that UpdateParameterEnables reads, so a change of another child
    // needs no update.
    if (child == &damperControl || child == &triggerOnKeyOff)
        UpdateParameterEnables();
}

void ProgramPatchBase::GetFixedCost(CostRecord& out) const
{
    // The tracker fills the record first and the modulators' synthesis cost is added on top; the
    // other order would let the tracker's result replace the sum.
    costTracker.GetCost(out);
    out.synthesis += GetModulatorList().GetSynthesisCost();
}

namespace {
EngineContext* ContextOf(const ProgramPatchBase& patch)
{
    return patch.GetContext();
}
} // namespace

// Activation goes in steps: book the cost, allocate the modulators' fixed costs, reserve a patch
// slot, then post the loading of resources. If a step needs others to let go of something first,
// wait becomes true and ProcessPhase1 completes the activation later; otherwise the patch becomes
// active within this call. A refusal in the first two steps returns before the state changes.
void ProgramPatchBase::RequestActivation(int32_t hint, bool wait)
{
    EngineContext* context = ContextOf(*this);
    bool refused = false;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
        if (engine != nullptr && engine->GetSystemCost() != nullptr) {
            // Cost taken from others is free only after they let it go.
            bool exceeded = false;
            refused = !costTracker.RequestAllocation(context, GetModelFixedCost(), exceeded);
            wait = wait || exceeded;
        }
    }
    // Handled outside the block above, so that the cost mutex is already released when the track
    // is disabled.
    if (refused) {
        if (Track* track = GetTrack())
            track->DisableTrack(kInsufficientCostReason);
        return;
    }
    // The patch modulators run on the sounding data's channel state; a refusal leaves the
    // patch inactive (the modulator reports it).
    const SoundingTrackData* data = program != nullptr ? program->GetSoundingTrackData() : nullptr;
    if (!GetModulatorList().AllocateFixedCosts(this, data != nullptr ? &data->GetChannelValues() : nullptr))
        return;
    if (PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr) {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // When the reservations already use up what is available, one slot is asked back from the
        // transitions before this patch adds its own reservation.
        if (slots->GetReservations() >= slots->GetAvailable())
            if (QmtManager* qmt = context->GetQmtManager())
                qmt->ReclaimFromTransitions(0, 0, 1);
        slots->AddReservation();
        reservedSlot = true;
        // Slots in use cannot be taken yet, even if they are about to be freed. With 8 slots, 7 of
        // them used, a first reservation fits the one left, but a second gives 2 > 1 and has to
        // wait.
        if (slots->GetReservations() > slots->GetSlotCount() - slots->GetUsedCount())
            wait = true;
    }
    if (NeedsResourcesToActivate()) {
        // Set before the edit is posted, since IsReadyToActivate refuses as long as it is true.
        // Set afterwards, it could overwrite the false written by an edit that had already run,
        // and the patch would never become ready.
        acquiringResources = true;
        // The edit runs only while the patch lives; its track is looked up then, so that
        // the edit never names a track that went meanwhile.
        auto acquire = [this, hint] {
            AcquireResources(dynamic_cast<InstrumentTrack*>(GetTrack()), hint);
            acquiringResources = false;
        };
        if (context != nullptr)
            context->GetAudioThreadManager().PostEditTransaction(this, acquire);
        else
            acquire();
        // Waiting applies even where the resources were acquired at once for lack of a context, so
        // a patch that needs resources is not activated within this call.
        wait = true;
    }
    if (wait) {
        // ProcessPhase1 wants a block later than the target, not equal to it: a request in block
        // 100 sets 102, and the first attempt to activate comes in block 103.
        targetBlock = int32_t((context != nullptr ? context->GetBlockCounter() : 0) + 2);
        activationState = kActivating;
        return;
    }
    // The state is set before OnActivated, so the hooks called there find the patch active. A
    // deactivation asked for in the meantime runs after the activation is complete, so that
    // Deactivate undoes a finished activation and not half of one.
    activationState = kActive;
    OnActivated();
    if (deactivateWhenActivated)
        Deactivate();
}

bool ProgramPatchBase::IsReadyToActivate()
{
    if (acquiringResources)
        return false;
    return CommitCostAndTakeSlot();
}

// May be called again and again until it succeeds: it commits only a cost that is still booked and
// takes a slot only if the patch has none, so a second call neither commits nor takes twice. True
// needs a slot and, where the engine keeps a system cost, a committed cost as well. A failed
// attempt keeps what it has gained for the next one.
bool ProgramPatchBase::CommitCostAndTakeSlot()
{
    EngineContext* context = ContextOf(*this);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (costTracker.GetState() == FixedCostAllocationTrackerBase::kStateBooked)
        costTracker.CommitAllocation(context);
    if (patchSlot < 0 && slots != nullptr) {
        patchSlot = slots->TakeSlot();
        // Taking the slot consumed the reservation.
        if (patchSlot >= 0)
            reservedSlot = false;
    }
    const bool budgeted =
        context != nullptr && context->GetEngine() != nullptr && context->GetEngine()->GetSystemCost() != nullptr;
    return (!budgeted || costTracker.GetState() == FixedCostAllocationTrackerBase::kStateCommitted) && patchSlot >= 0;
}

namespace {
// The owner bytes of a slot record: the track's place in its performance and the patch's
// place in its program, by which the slot's processing finds both again.
uint8_t TrackPlaceOf(const ProgramPatchBase& patch)
{
    // The result is 0 for the first place in the performance, but also for a patch without a track
    // or performance and for a track the list does not contain.
    if (Track* track = patch.GetTrack())
        if (Performance* performance = track->GetPerformance()) {
            const int index = performance->GetTrackList().IndexOfChild(&track->GetOwner());
            return index >= 0 ? uint8_t(index) : 0;
        }
    return 0;
}
} // namespace

// The thread is remembered even while the patch has no slot; OnActivated writes it to the record
// once there is one.
void ProgramPatchBase::SetSynthesisThread(int32_t thread)
{
    synthesisThread = thread;
    WriteSlotThreads();
}

void ProgramPatchBase::WriteSlotThreads()
{
    EngineContext* context = ContextOf(*this);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    if (slots == nullptr || patchSlot < 0 || patchSlot >= slots->GetNumRecords())
        return;
    // Both the processing before and the processing after the voices run on the one thread.
    PatchSlot& record = slots->GetSlot(patchSlot);
    // The two stores are relaxed and independent of each other: a reader may see the new value of
    // one and the old value of the other, and must not take them as a signal that other data is
    // ready.
    record.threadBeforeVoices.store(int8_t(synthesisThread), std::memory_order_relaxed);
    record.threadAfterVoices.store(int8_t(synthesisThread), std::memory_order_relaxed);
}

void ProgramPatchBase::OnActivated()
{
    // A patch activated without waiting takes its slot here. After a wait, IsReadyToActivate has
    // already done so and this call changes nothing. The result is not checked, which is why the
    // code below tests patchSlot again.
    CommitCostAndTakeSlot();
    EngineContext* context = ContextOf(*this);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (usesPatchSlots && patchSlot >= 0 && slots != nullptr && patchSlot < slots->GetNumRecords()) {
        const int32_t modelIndex = GetVoiceModelIndex();
        // The owner and model data go into the record before the model state is configured and
        // before the hooks at the end run, so those hooks find the slot already set up for this
        // patch.
        slots->SetSlotState(patchSlot, modelIndex, model != nullptr ? model->GetPatchSlotData(*this) : nullptr,
                            TrackPlaceOf(*this), uint8_t(patchIndex & 0xFF));
        if (models != nullptr)
            models->ConfigurePatchSlot(slots->GetModelState(patchSlot), modelIndex);
    }
    // The slot's last occupant may have run elsewhere: until the next balance query the
    // patch runs on the thread it had.
    WriteSlotThreads();
    OnPatchActivated();
    OnSampleDataActivated();
    OnModulatorsActivated();
    OnActivationCompleted();
}

// Takes activation back in reverse: the hooks run while the slot and the cost are still held, then
// the slot, the modulators' costs and the patch's own cost are given up. A patch that was still
// waiting has a reservation instead of a slot, and that is cancelled.
void ProgramPatchBase::Deactivate()
{
    OnPatchDeactivating();
    OnSampleDataDeactivating();
    EngineContext* context = ContextOf(*this);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        if (slots != nullptr) {
            if (patchSlot >= 0) {
                // The owner and the slot are cleared before FreeSlot, because from then on another
                // patch can take the slot and this one must no longer write to it.
                if (usesPatchSlots && patchSlot < slots->GetNumRecords())
                    slots->GetSlot(patchSlot).ClearOwner(slots->GetModelState(patchSlot));
                slots->ClearSlot(patchSlot);
                slots->FreeSlot(patchSlot);
            }
            if (reservedSlot)
                slots->CancelReservation();
        }
        patchSlot = -1;
        reservedSlot = false;
    }
    // Runs between the two locked blocks, so the cost mutex is not held during this call.
    GetModulatorList().CompleteFixedCostChanges();
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        costTracker.Release(context);
    }
    // All voice slots are dropped at once. A voice that still carries an index and is released
    // later finds its bit clear, so ReleaseVoiceIndex does not lower the count below zero.
    voiceSlots.fill(0);
    usedVoiceSlots = 0;
    activationState = kInactive;
    deactivateWhenActivated = false;
}

void ProgramPatchBase::ProcessPhase1(int32_t threadIndex)
{
    EngineContext* context = ContextOf(*this);
    const uint32_t now = context != nullptr ? context->GetBlockCounter() : 0;
    // The difference is taken unsigned and then read as signed, so the comparison survives a wrap
    // of the block counter. With the target at 0xFFFFFFFF and the counter at 1, the difference is
    // 2 and the target counts as passed.
    const bool passed = int32_t(now - uint32_t(targetBlock)) > 0;
    if (activationState == kActivating) {
        if (passed && IsReadyToActivate()) {
            activationState = kActive;
            OnActivated();
            if (deactivateWhenActivated)
                Deactivate();
        }
    } else if (activationState == kDeactivating && passed) {
        // Until the target block has passed, a deactivating patch goes through the rest of this
        // method like an active one, which lets its voices sound on for that time.
        Deactivate();
    }
    // The state is tested again because the lines above may have changed it: a patch just
    // activated is processed in this same block, one just deactivated is not.
    if (activationState != kActive && activationState != kDeactivating)
        return;
    CommonModulatorList& modulators = GetModulatorList();
    if (const ModulationSourceData* vector = modulators.GetOwnerVector())
        modulators.UpdateSubRate(*vector);
    // Modulators are updated first, then the first hook runs, then the slot is stamped with this
    // block, then the second hook runs. Work that must come before or after the stamp belongs in
    // the matching hook. A slot whose model state has no processor gets no stamp.
    OnPhase1BeforeStamp(threadIndex);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    if (usesPatchSlots && slots != nullptr && patchSlot >= 0 && patchSlot < slots->GetNumRecords()
        && slots->GetModelState(patchSlot).processor != nullptr)
        slots->GetSlot(patchSlot).blockStamp = int32_t(now);
    OnPhase1AfterStamp(threadIndex);
}

// Multiplies the fades of the patch's zones, the unison gain and, with a track, the fades of the
// track's zones. A single zero factor makes the result 0, which PrepareNoteOn takes as "do not
// play". Four unison voices give a factor of 0.5; from 16 voices up it stays at 0.25.
float ProgramPatchBase::ComputeNoteGain(int32_t note, int32_t velocity, int32_t unisonVoices) const
{
    // Entry u is 1/sqrt(u); entry 0 stands for no unison.
    static const std::array<float, 17> kUnisonGain = [] {
        std::array<float, 17> table{};
        table[0] = 1.0f;
        for (int u = 1; u <= 16; ++u)
            table[size_t(u)] = float(1.0 / std::sqrt(double(u)));
        return table;
    }();
    float gain = keyZone.GetFadeGain(note) * velocityZone.GetFadeGain(velocity)
                 * kUnisonGain[size_t(std::clamp(unisonVoices, 0, 16))];
    if (Track* track = GetTrack()) {
        // The track's key zone is tested with the note as it was before the track's transposition,
        // while the patch's own zone above uses the note as passed in.
        const int32_t shift = track->GetTransposeSemitones();
        gain *= track->GetKeyZone().GetFadeGain(note - shift) * track->GetVelocityZone().GetFadeGain(velocity);
    }
    return gain;
}

// A damper above 63 takes 8 to 15 off the velocity, rising with the damper value: 64 gives 8 + (7
// >> 6) = 8, and 127 gives 8 + (448 >> 6) = 15. So velocity 100 becomes 85 at full damper. The
// floor is 1 because a note-on with velocity 0 means note-off in MIDI.
int32_t ProgramPatchBase::DamperReducedVelocity(int32_t velocity, int32_t damper)
{
    if (damper <= 63)
        return velocity;
    const int32_t reduction = 8 + ((7 * (damper - 63)) >> 6);
    return velocity > reduction ? velocity - reduction : 1;
}

uint8_t ProgramPatchBase::PearsonHash(const uint8_t* bytes, int count)
{
    // A fixed permutation of 0..255: the first sixteen entries as given, then the values
    // they leave out in rising order.
    static const std::array<uint8_t, 256> kTable = [] {
        // These entries must all differ. A repeated value would leave more than 240 values for the
        // loop below, and next would run past the end of the table.
        const uint8_t head[16] = {43, 48, 233, 65, 213, 119, 74, 232, 86, 75, 134, 78, 27, 7, 126, 11};
        std::array<uint8_t, 256> table{};
        std::array<bool, 256> used{};
        for (int i = 0; i < 16; ++i) {
            table[size_t(i)] = head[i];
            used[head[i]] = true;
        }
        int next = 16;
        for (int v = 0; v < 256; ++v)
            if (!used[size_t(v)])
                table[size_t(next++)] = uint8_t(v);
        return table;
    }();
    uint8_t h = 0;
    // Each byte is mixed with the hash so far, so the order of the bytes matters; a count of 0
    // returns 0.
    for (int i = 0; i < count; ++i)
        h = kTable[size_t(bytes[i] ^ h)];
    return h;
}

// Depends on nothing but the two places, so the same patch position yields the same seed every
// time, and moving the track or the patch can change it.
uint8_t ProgramPatchBase::GetSeedByte() const
{
    const uint8_t bytes[2] = {TrackPlaceOf(*this), uint8_t(patchIndex & 0xFF)};
    return PearsonHash(bytes, 2);
}

float ProgramPatchBase::ComputeVoicePitch(const Voice& voice) const
{
    return float(voice.GetNote());
}

int32_t ProgramPatchBase::GetVectorCost() const
{
    return model != nullptr ? model->GetVectorCost(*this) : 0;
}

int32_t ProgramPatchBase::GetVoiceModelIndex() const
{
    return model != nullptr ? model->GetIndex() : 0;
}

// Takes the lowest free slot, one bit per slot in 64-bit words: slot 70 is bit 6 of word 1. If all
// are taken, the voice gets -1, which ReleaseVoiceIndex accepts and ignores.
void ProgramPatchBase::AllocateVoiceIndex(Voice& voice)
{
    for (int32_t slot = 0; slot < voiceSlotCount && slot < kMaxVoiceSlots; ++slot) {
        uint64_t& word = voiceSlots[size_t(slot / 64)];
        const uint64_t bit = uint64_t(1) << (slot % 64);
        if ((word & bit) == 0) {
            word |= bit;
            ++usedVoiceSlots;
            voice.SetSlotIndex(slot);
            return;
        }
    }
    voice.SetSlotIndex(-1);
}

void ProgramPatchBase::ReleaseVoiceIndex(Voice& voice)
{
    const int32_t slot = voice.GetSlotIndex();
    if (slot < 0 || slot >= kMaxVoiceSlots)
        return;
    uint64_t& word = voiceSlots[size_t(slot / 64)];
    const uint64_t bit = uint64_t(1) << (slot % 64);
    // The count drops only if the bit was really set, which keeps usedVoiceSlots equal to the
    // number of set bits. The voice's index becomes -1 afterwards, so a second release does
    // nothing.
    if ((word & bit) != 0) {
        word &= ~bit;
        --usedVoiceSlots;
    }
    voice.SetSlotIndex(-1);
}

ProgramPatchOff::ProgramPatchOff(VoiceModelBase* voiceModel, Program* owner) : ProgramPatchBase(voiceModel, owner, true)
{
    CreateChildren();
    AddChild(&GetOutput());
}

// Leaves CreateChildren and the adding of the output to the caller, unlike the constructor above.
ProgramPatchOff::ProgramPatchOff(VoiceModelBase* voiceModel, Program* owner, ChildrenLater)
    : ProgramPatchBase(voiceModel, owner, true)
{
}

ProgramPatchOff::~ProgramPatchOff()
{
    // Called here while the object is still a complete ProgramPatchOff; the base destructor calls
    // it too, when this part is already gone.
    NotifyDeletedOnce();
}

} // namespace Corvane

namespace Corvane {

namespace {
constexpr int kDamperController = 64;
constexpr int32_t kDamperDownAbove = 63;
} // namespace

// Returns the number of voices made, or 0 if the patch does not play the note: no entry left, a
// channel beyond the model's count, a gain of zero, or no voice started. The gain comes from the
// note and velocity as received, so neither the transposition nor the damper reduction that
// follows shifts the note within the zones.
int32_t ProgramPatchBase::PrepareNoteOn(const MidiMessage& message, int32_t unisonVoices, NoteRequest& request)
{
    NoteRequestEntry* entry = request.NextEntry(this);
    if (entry == nullptr)
        return 0;
    // The model plays only the channels below its count; system messages count as -1.
    const int32_t channel =
        message.GetStatus() >= MidiStatus::kSystemExclusive ? -1 : int32_t(message.GetStatus() & 0x0F);
    const int32_t channels = model != nullptr ? model->QueryCount(VoiceModelBase::kCountMidiChannels) : 1;
    // Status 0x92 is channel 2 and is refused by a model with one or two channels. The -1 of
    // system messages passes this test.
    if (channel >= channels)
        return 0;
    const float gain = ComputeNoteGain(message.GetData1(), message.GetData2(), unisonVoices);
    if (gain == 0.0f)
        return 0;
    MidiMessage played = message.Transposed(GetTotalTranspose());
    const SoundingTrackData* data = program != nullptr ? program->GetSoundingTrackData() : nullptr;
    // Where HandlesDamperVelocity returns true, the velocity is passed on unreduced, so that the
    // damper is not applied twice.
    if (data != nullptr && !HandlesDamperVelocity(data->GetChannelValues())) {
        const int32_t damper = int32_t(data->GetChannelValues().GetController(kDamperController).value);
        if (damper > kDamperDownAbove && MidiStatus::KindOf(played.GetStatus()) == MidiStatus::kNoteOn) {
            const uint8_t bytes[] = {played.GetStatus(), played.GetData1(),
                                     uint8_t(DamperReducedVelocity(played.GetData2(), damper))};
            played = MidiMessage(bytes, 3);
        }
    }
    const int32_t made = StartVoices(played, *entry);
    if (made <= 0)
        return 0;
    // StartVoices links the voices it makes to the entry, and the gain is written to them only
    // now, after they exist.
    for (VoiceRecord* record = entry->first; record != nullptr; record = record->nextInRequest)
        record->gainScale = gain;
    return made;
}

int32_t ProgramPatchBase::GetDelayBlocks() const
{
    // "Delay" counts quanta of 1/750 s, one sub-rate block each.
    return delay.GetStoredValue();
}

float ProgramPatchBase::GetVoiceLevel(const Voice& voice) const
{
    return float(voice.GetVelocity()) / 127.0f;
}

void ProgramPatchBase::ReleaseFinishedVoices()
{
    if (activationState != kActive && activationState != kDeactivating)
        return;
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr)
        return;
    // A lane may hold a voice of another patch or one that is already free, so both are ruled out
    // before the voice is asked whether it is finishing; otherwise a free voice would be released
    // again.
    for (IntrusiveList<SoundingVoiceVector>& vectors : threadVectors)
        for (auto* link = vectors.GetFirst(); link != nullptr;) {
            // Freeing the vector's last voice moves it out of this list.
            auto* next = link->next;
            SoundingVoiceVector& vector = *link->element;
            for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
                Voice* voice = vector.GetVoice(lane);
                if (voice != nullptr && voice->GetPatch() == this
                    && !pool->GetVoiceUsage().IsIn(*voice, VoicePool::UsageFree) && IsVoiceFinishing(*voice, 0))
                    pool->ReleaseVoice(*voice, false);
            }
            link = next;
        }
}

namespace {
// A lane can still point to a voice the pool counts as free, so a non-null pointer alone does not
// make it busy.
bool IsBusyLane(const VoicePool& pool, Voice* voice)
{
    return voice != nullptr && !pool.GetVoiceUsage().IsIn(*voice, VoicePool::UsageFree);
}

int32_t CountBusyLanesOf(const VoicePool& pool, const SoundingVoiceVector& vector)
{
    int32_t busy = 0;
    for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
        if (IsBusyLane(pool, vector.GetVoice(lane)))
            ++busy;
    return busy;
}
} // namespace

// Releases the voices for which ShouldReleaseVoice is true and collects the vectors that keep at
// least one voice of this patch. Moving voices between vectors waits until the loop is over,
// because it can take vectors out of the lists being walked.
void ProgramPatchBase::RetireVoices()
{
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr)
        return;
    bool stamped = false;
    for (IntrusiveList<SoundingVoiceVector>& vectors : threadVectors)
        for (auto* link = vectors.GetFirst(); link != nullptr;) {
            // Releasing the vector's last voice hands it back to the pool's free list.
            auto* next = link->next;
            SoundingVoiceVector& vector = *link->element;
            bool keeps = false;
            for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
                Voice* voice = vector.GetVoice(lane);
                if (!IsBusyLane(*pool, voice) || voice->GetPatch() != this)
                    continue;
                if (ShouldReleaseVoice(*voice))
                    pool->ReleaseVoice(*voice, false);
                else
                    keeps = true;
            }
            if (keeps) {
                PatchSlotManager::StampBlockCounter(vector);
                compactionVectors.Append(vector.compactionLink);
                stamped = true;
            }
            link = next;
        }
    if (stamped)
        CompactVoiceVectors();
}

// Empties the vectors with the fewest voices into the fullest ones that still have room, so that
// fewer vectors need processing. Were there 4 lanes to a vector and 1, 2 and 3 voices in three of
// them, the single voice would fill the third, the first would go back to the pool, and vectors
// with 2 and 4 voices would remain. With fewer than two vectors listed there is nothing to merge.
void ProgramPatchBase::CompactVoiceVectors()
{
    if (compactionVectors.GetCount() <= 1)
        return;
    EngineContext* context = GetContext();
    VoicePool* pool = context != nullptr ? context->GetVoicePool() : nullptr;
    if (pool == nullptr)
        return;
    // A patch never has more vectors than the pool, which holds at most this many.
    constexpr int32_t kMaxVectors = kMaxVoiceSlots / SoundingVoiceVector::kNumLanes;
    std::array<SoundingVoiceVector*, kMaxVectors> sorted{};
    std::array<int32_t, kMaxVectors> busy{};
    int32_t count = 0;
    while (auto* link = compactionVectors.GetFirst()) {
        // Unlinked even if it is not sorted in below: the loop ends only when the list is empty,
        // and the link must be free before it can be appended again at the end.
        compactionVectors.Remove(*link);
        if (count == kMaxVectors)
            continue;
        const int32_t active = CountBusyLanesOf(*pool, *link->element);
        // Fewest voices first; a vector goes before the first one with at least as many.
        int32_t at = 0;
        while (at < count && busy[size_t(at)] < active)
            ++at;
        for (int32_t i = count; i > at; --i) {
            sorted[size_t(i)] = sorted[size_t(i - 1)];
            busy[size_t(i)] = busy[size_t(i - 1)];
        }
        sorted[size_t(at)] = link->element;
        busy[size_t(at)] = active;
        ++count;
    }
    int32_t freeLanes = 0;
    for (int32_t i = 0; i < count; ++i)
        freeLanes += SoundingVoiceVector::kNumLanes - busy[size_t(i)];
    int32_t low = 0;
    int32_t high = count - 1;
    // Full vectors stand at the end of the order and cannot take a voice, so the first destination
    // is the fullest one with a free lane.
    while (high > low && busy[size_t(high)] == SoundingVoiceVector::kNumLanes)
        --high;
    while (low < high) {
        const int32_t voices = busy[size_t(low)];
        const int32_t ownFree = SoundingVoiceVector::kNumLanes - voices;
        // A source is emptied completely or left alone: if the other vectors cannot hold all its
        // voices, moving some would cost work without freeing a vector. Later sources have at
        // least as many voices, so the search ends here.
        if (voices > freeLanes - ownFree)
            break;
        SoundingVoiceVector& source = *sorted[size_t(low)];
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes && low < high; ++lane) {
            Voice* voice = source.GetVoice(lane);
            if (!IsBusyLane(*pool, voice))
                continue;
            // Looked up anew for each voice, since high moves down as soon as a destination is
            // full. The busy counts are adjusted by hand because they were taken before the moves.
            SoundingVoiceVector& destination = *sorted[size_t(high)];
            pool->MoveVoiceToVector(destination, *voice);
            ++busy[size_t(high)];
            --busy[size_t(low)];
            if (busy[size_t(high)] == SoundingVoiceVector::kNumLanes) {
                // A full vector takes no more and leaves the patch's free-lane list.
                destination.freeLanesLink.Unlink();
                --high;
            }
        }
        // The emptied vector went back to the pool; its lanes no longer count as free.
        freeLanes -= SoundingVoiceVector::kNumLanes;
        ++low;
    }
    // Partly filled vectors stay listed, so the next compaction considers them again; full and
    // emptied ones do not.
    for (int32_t i = low; i < count; ++i)
        if (busy[size_t(i)] > 0 && busy[size_t(i)] < SoundingVoiceVector::kNumLanes)
            compactionVectors.Append(sorted[size_t(i)]->compactionLink);
}

// Compacts without releasing voices first. The vectors are all gathered before the compaction
// starts, because that unlinks filled vectors from the very list walked here.
void ProgramPatchBase::PackVoiceVectors()
{
    if (freeLaneVectors.GetCount() <= 1)
        return;
    for (auto* link = freeLaneVectors.GetFirst(); link != nullptr; link = link->next)
        compactionVectors.Append(link->element->compactionLink);
    CompactVoiceVectors();
}

void ProgramPatchBase::QuickRelease()
{
    // A patch that does not sound has nothing to end (a stored program being read, say);
    // the engine call checks again.
    if (activationState != kActive && activationState != kDeactivating)
        return;
    // The state can change between the request and its run on the engine, so it is tested again
    // there. The sounding data is also looked up at that point; if it is missing or not of an
    // instrument track, nothing is released.
    auto release = [this] {
        if ((activationState != kActive && activationState != kDeactivating) || patchIndex < 0)
            return;
        auto* data =
            dynamic_cast<SoundingInstrumentTrackData*>(program != nullptr ? program->GetSoundingTrackData() : nullptr);
        if (data != nullptr)
            data->GetVoiceAllocator().ReleaseVoicesOfList(*this);
    };
    RunOnEngine(GetContext(), release);
}

// The model's slot processing runs before the hook, so OnSlotPhase1 can build on its results.
// Without a slot manager the hook still runs.
void ProgramPatchBase::ProcessSlotPhase1(int32_t threadIndex)
{
    if (!usesPatchSlots || patchSlot < 0)
        return;
    EngineContext* context = ContextOf(*this);
    if (PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr) {
        PatchSlotRecord record;
        record.blockCount = context->GetBlockCounter();
        VoiceModelManager::RunPatchSlot(*slots, patchSlot, *this, record);
    }
    OnSlotPhase1(threadIndex);
}

void ProgramPatchBase::SendSlotEvent(int32_t event, int32_t value)
{
    EngineContext* context = ContextOf(*this);
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    if (usesPatchSlots && slots != nullptr)
        VoiceModelManager::SendPatchSlotEvent(*slots, patchSlot, *this, event, value);
}

void ProgramPatchBase::ProcessSlotPhase3(int32_t threadIndex)
{
    if (usesPatchSlots && patchSlot >= 0)
        OnSlotPhase3(threadIndex);
}

// A thread handles the list of its own index and leaves the others alone; an index outside the
// lists is ignored.
void ProgramPatchBase::ProcessPhase2Velocities(int32_t threadIndex)
{
    if (threadIndex >= 0 && threadIndex < int32_t(threadVectors.size()))
        OnPhase2Velocities(threadVectors[size_t(threadIndex)]);
}

void ProgramPatchBase::ProcessPhase2Vectors(int32_t threadIndex)
{
    if (threadIndex < 0 || threadIndex >= int32_t(threadVectors.size()))
        return;
    IntrusiveList<SoundingVoiceVector>& vectors = threadVectors[size_t(threadIndex)];
    // The next link is read after the vector has been processed, unlike in the releasing loops, so
    // ProcessVoiceVector must not take the vector out of this list.
    for (auto* link = vectors.GetFirst(); link != nullptr; link = link->next)
        if (link->element->IsAnyLaneRunning())
            ProcessVoiceVector(*link->element);
    // The hook gets the whole list, including vectors skipped above because no lane was running.
    OnPhase2Vectors(vectors);
}

} // namespace Corvane
