/*
 * Steps voices through a pattern: on a tick a voice either restarts on a trigger or, once
 * triggered, has its timing lane and then its value lanes evaluated into its block. The lanes hold
 * settings that voices share, while positions, timing and flags live in the block. RestartLane
 * prepares the block and leads into RestartLanes, which begins the pattern afresh or joins that of
 * a leader block. Lanes are bound to the master's sequence control and need binding again when
 * they are created anew, as after loading. One paused lane holds back evaluation for the whole
 * generator.
 */
#include "RhythmicStepGenerator.h"

#include "PulseWidthLane.h"
#include "ZR3Lane.h"

#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

RhythmicStepGenerator::RhythmicStepGenerator(const char* name, ModulationContext* triggerContext,
                                             int32_t subRateMultiple, bool triggerFlag, bool loopOnly)
    : ModulatorWithTriggerBase(name, triggerContext, subRateMultiple, triggerFlag),
      masterControl("Master Control", loopOnly),
      timingLane("Timing Lane", this, loopOnly),
      laneList("Value Lanes", loopOnly)
{
    AddParameter(&useMaster, "Use Master", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddChild(&masterControl);
    AddChild(&timingLane);
    AddChild(&laneList);
    laneList.FillRanksAndOrder();
    BindLanesToMaster();
    // The duration parameters start out enabled or disabled to match the timing lane's stored
    // mode, so no mode change is needed first.
    OnTimingModeChanged(timingLane.GetMode().GetStoredValue());
}

// The block arrives as a ModulatorBaseSubRateParams and is taken as the derived type through Of,
// so the derived type must fit the reserved capacity. Adding fields beyond it stops the build
// here.
static_assert(sizeof(RhythmicStepGeneratorSubRateParams) <= ModulatorBase::kLaneBlockCapacity,
              "a voice slot keeps four blocks of a step generator");

// The lane slots are deleted first, while the master control they were bound to still exists. The
// remaining children are members of this object, so they are detached from the child list and left
// to their own destructors.
RhythmicStepGenerator::~RhythmicStepGenerator()
{
    NotifyDeletedOnce();
    laneList.DeleteAllChildObjects();
    RemoveChildren(0, GetNumChildren(), false);
}

const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& RhythmicStepGenerator::GetStepDurationDescriptor()
    const noexcept
{
    return StepTimeDescriptor;
}

// A voice that has no sounding vector yet is given a null context rather than being refused.
void RhythmicStepGenerator::InitVoice(Voice& voice, ModulatorBaseSubRateParams& block, int32_t) noexcept
{
    const SoundingVoiceVector* vector = voice.GetVector();
    Of(block).Init(vector != nullptr ? vector->GetContext() : nullptr);
}

// Asks the slots themselves, Off ones included, and stops at the first paused one. Callers then
// skip the timing lane as well, so the pattern stands still as a whole and lanes cannot drift
// apart.
bool RhythmicStepGenerator::IsAnyLanePaused() const noexcept
{
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (const DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            if (slot->IsPaused())
                return true;
    return false;
}

void RhythmicStepGenerator::ProcessSubRate(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                                           const FourInts& laneMask) noexcept
{
    Params& block = Of(base);
    block.outputBlock = &block;
    // The four lanes of a vector are four voices. A zero in the mask skips that voice before its
    // trigger is looked at.
    for (int32_t lane = 0; lane < 4; ++lane) {
        if (laneMask[size_t(lane)] == 0)
            continue;
        // The trigger is tested first, so a restart goes through even while a lane is paused. A
        // voice restarted on this tick is not evaluated in the same pass, and one that has not
        // fired yet is left alone.
        if (trigger.DetectTriggerLane(&vector, block.trigger, lane)) {
            RestartLane(vector, block, lane);
        } else if (block.trigger.fired[size_t(lane)] != 0 && !IsAnyLanePaused()) {
            timingLane.EvaluateVoice(&vector, lane, block);
            ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.EvaluateVoice(&vector, lane, block); });
        }
    }
}

void RhythmicStepGenerator::RestartLane(const ModulationSourceData& vector, ModulatorBaseSubRateParams& base,
                                        int32_t lane) noexcept
{
    Params& block = Of(base);
    // ProcessSubRate evaluates a voice only where this mark is nonzero, so without it the voice
    // would restart and then stand still.
    block.trigger.fired[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
    // The first restart claims the block. RestartLanes later compares this owner with the leader's
    // to tell whether both blocks belong to one generator.
    if (block.owningGenerator == nullptr)
        block.owningGenerator = this;
    masterControl.GetSequenceControl().CheckRestart(&vector, lane, block);
    // The flag belongs to the block, not to a lane number. While it stays set, further triggers
    // leave out this first setup of the timing lane but still check the master and the value
    // lanes.
    if (!block.voiceStarted) {
        timingLane.GetSequenceControl().CheckRestart(&vector, lane, block);
        timingLane.GetSteps().GetStepForVoice(&vector, lane, block);
        block.voiceStarted = true;
    }
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.CheckRestart(&vector, lane, block); });
    RestartLanes(&vector, lane, block, false);
}

// Does the same preparation as RestartLane but neither marks the trigger as fired nor calls
// RestartLanes, so `running` and the master's step keep their values until the caller starts the
// lanes.
void RhythmicStepGenerator::ResetVoice(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept
{
    if (block.owningGenerator == nullptr)
        block.owningGenerator = this;
    masterControl.GetSequenceControl().CheckRestart(vector, voice, block);
    if (!block.voiceStarted) {
        timingLane.GetSequenceControl().CheckRestart(vector, voice, block);
        timingLane.GetSteps().GetStepForVoice(vector, voice, block);
        block.voiceStarted = true;
    }
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.CheckRestart(vector, voice, block); });
}

// Reports positions without moving them: the block is const, the steps come from its lane states
// and the ranges from each lane's sequence control. An entry whose list position has no typed lane
// stays as the caller passed it.
void RhythmicStepGenerator::EvaluateLanesToVectorEG(std::array<SequenceLaneStatus, 8>& record,
                                                    const ModulationSourceData* vector, int32_t voice,
                                                    const Params& block) const noexcept
{
    const auto fill = [&](SequenceLaneStatus& status, const SequenceControl& control,
                          const RhythmicStepGeneratorLaneState& state) {
        // GetRangeInfoForVoice gets the whole status to write to, so the caller's `spare` is put
        // aside and restored afterwards.
        const int32_t spare = status.spare;
        control.GetRangeInfoForVoice(status, vector, voice);
        status.spare = spare;
        status.currentStep = state.step;
        status.mappedStep = control.MapStepIndex(state.step, vector, voice, state.row, block);
    };
    // Runs by list position, not evaluation order, so entry i of the record belongs to slot i.
    for (int32_t i = 0; i < Params::kMasterLaneIndex; ++i) {
        const DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i);
        const RhythmicStepGeneratorLaneBase* lane = slot != nullptr ? slot->GetTypedObject() : nullptr;
        if (lane != nullptr)
            fill(record[size_t(i)], lane->GetSequenceControl(), block.GetLaneState(i));
    }
    SequenceLaneStatus& master = record[size_t(Params::kMasterLaneIndex)];
    fill(master, masterControl.GetSequenceControl(), block.GetLaneState(Params::kMasterLaneIndex));
    // Turns time left into progress: a total of 4 with 1 remaining gives 1 - 1/4 = 0.75. A total
    // of zero reports 0 instead of dividing by it.
    master.loopProgress = block.masterTotal != 0.0 ? float(1.0 - block.masterRemaining / block.masterTotal) : 0.0f;
    SequenceLaneStatus& timing = record[size_t(Params::kTimingLaneIndex)];
    // The timing lane cannot go through `fill`: its state is kept apart from `laneStates`, and its
    // mapped step is the one recorded as playing rather than one worked out by MapStepIndex.
    const int32_t spare = timing.spare;
    timingLane.GetSequenceControl().GetRangeInfoForVoice(timing, vector, voice);
    timing.spare = spare;
    timing.currentStep = block.timingLaneState.step;
    timing.mappedStep = block.playingTimingStep;
}

void RhythmicStepGenerator::RestartLanes(const ModulationSourceData* vector, int32_t voice, Params& block,
                                         bool clear) noexcept
{
    // Old states are marked invalid before any lane restarts, the timing lane's separate state
    // included.
    if (clear) {
        for (RhythmicStepGeneratorLaneState& state : block.laneStates)
            state.valid = 0;
        block.timingLaneState.valid = 0;
    }
    const Params* leader = block.leaderBlock;
    // Joining a leader takes a leader that is running, has the same owner, and either started
    // under another serial or follows a leader itself. With the leader at serial 7, this block at
    // 8, the same owner and `clear` false, the voice joins. If both are at 8 and the leader has no
    // leader of its own, it starts afresh. `clear` rules out joining.
    const bool restart = leader == nullptr || leader->owningGenerator != block.owningGenerator || !leader->running
                         || (leader->startSerial == block.startSerial && leader->leaderBlock == nullptr) || clear;
    if (restart) {
        SequenceControl& master = masterControl.GetSequenceControl();
        RhythmicStepGeneratorLaneState& state = block.laneStates[size_t(Params::kMasterLaneIndex)];
        // The master's step and loop count go into the block before the lanes restart, so a lane
        // that looks at the master state finds the new pattern, not the previous one. The timing
        // lane follows last.
        state.step = master.GetStartStep(vector, voice, block, nullptr, false, nullptr, nullptr);
        state.loopsLeft = master.GetLoopCount(vector, voice);
        state.running = 1;
        ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.RestartVoice(vector, voice, block, clear); });
        timingLane.RestartVoice(vector, voice, block, clear);
    } else {
        // No start step or loop count is computed on this path. The block first takes over its
        // state, and then the value lanes resume from it; the timing lane is not called.
        block.CopyFromMaster();
        ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.ResumeVoice(vector, voice, block); });
    }
    // Set on both paths, since a later block that has this one as its leader tests it before
    // joining.
    block.running = true;
}

void RhythmicStepGenerator::AdvanceValueLanes(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept
{
    // The hook comes first, so a derived generator can change the block before the value lanes
    // pick their steps from it.
    OnStepAdvance(block);
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.PickNextStep(vector, voice, block); });
}

void RhythmicStepGenerator::StartStepTiming(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept
{
    timingLane.StartStepTiming(vector, voice, block);
}

void RhythmicStepGenerator::OnChildValueChanged(Object* child, int changeMode)
{
    ModulatorWithTriggerBase::OnChildValueChanged(child, changeMode);
    if (child != &useMaster)
        return;
    // Switching the master on or off affects how the lanes run, so the timing lane and the value
    // lanes that are not Off are marked for refresh. Changes of other children end above, after
    // the base class has seen them.
    timingLane.RefreshStepList(false);
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            if (slot->GetLaneType() != kLaneTypeOff)
                if (RhythmicStepGeneratorLaneBase* lane = slot->GetTypedObject())
                    lane->RefreshStepList(false);
}

void RhythmicStepGenerator::AddValueLane(int32_t type)
{
    // Off and the two types below Sample are refused, as is anything beyond the last type.
    if (type < kLaneTypeSample || type > kLaneTypeFixedModStepSequencer)
        return;
    // The count before the insertion is the index of the appended slot. When the list has no room,
    // creation returns 0 and nothing is added.
    const int32_t index = laneList.GetNumLanes();
    if (laneList.CreateChildObjects(index, 1, kChangeModeDirect) != 1)
        return;
    DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(index);
    if (slot == nullptr)
        return;
    // The type decides which lane object the slot holds, so it is set before the object is fetched
    // and bound. Binding earlier would reach the lane of the slot's initial Off type.
    slot->GetTypeParameter().SetValue(IntValue(type), kChangeModeDirect);
    if (RhythmicStepGeneratorLaneBase* lane = slot->GetTypedObject())
        lane->BindToMaster(&masterControl.GetSequenceControl());
}

RhythmicStepGeneratorLaneBase* RhythmicStepGenerator::FindLaneByType(int32_t type) const noexcept
{
    return laneList.FindLaneByType(type);
}

// Counts from zero in list order: with slots Gate, Pitch, Gate, asking for Gate with n = 1 returns
// the lane of slot 2. `seen` advances only on slots of the wanted type. A negative or too large n
// gives null.
RhythmicStepGeneratorLaneBase* RhythmicStepGenerator::FindNthLaneOfType(int32_t type, int32_t n) const noexcept
{
    int32_t seen = 0;
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            if (slot->GetLaneType() == type && seen++ == n)
                return slot->GetTypedObject();
    return nullptr;
}

// Returns the list position of the first match, not its place in the evaluation order, or -1 when
// the type is absent.
int32_t RhythmicStepGenerator::IndexOfLaneType(int32_t type) const noexcept
{
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            if (slot->GetLaneType() == type)
                return i;
    return -1;
}

void RhythmicStepGenerator::BindLanesToMaster()
{
    SequenceControl* master = &masterControl.GetSequenceControl();
    timingLane.BindToMaster(master);
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            if (slot->GetLaneType() != kLaneTypeOff)
                if (RhythmicStepGeneratorLaneBase* lane = slot->GetTypedObject())
                    lane->BindToMaster(master);
}

void RhythmicStepGenerator::OnTimingModeChanged(int32_t mode)
{
    // Mode 1 takes the duration as a note with a multiplier, and the other modes take it as a
    // time, so one of the two ways of entry is enabled at once.
    masterControl.GetDurationTime().SetEnabled(mode != 1);
    masterControl.GetDurationNote().SetEnabled(mode == 1);
    masterControl.GetDurationMultiplier().SetEnabled(mode == 1);
    timingLane.ApplyModeToSteps(mode);
}

float RhythmicStepGenerator::GetGatePercent(const ModulationSourceData* vector, int32_t voice,
                                            Params& block) const noexcept
{
    // Without a gate lane every step gates fully.
    auto* gate = dynamic_cast<PulseWidthLane*>(FindLaneByType(kLaneTypeGate));
    // dynamic_cast of null is null, so a missing gate lane needs no test of its own. With several
    // gate lanes the first in the list decides.
    return gate != nullptr ? float(gate->CurrentStepValue(vector, voice, block)) : 100.0f;
}

void RhythmicStepGenerator::ResetSampleLaneVoices(Params& block) noexcept
{
    if (auto* samples = dynamic_cast<ZR3Lane*>(FindLaneByType(kLaneTypeSample)))
        samples->ResetSampleVoices(block);
}

// Moves the master's position inside the block and hands back the resulting step. The caller's
// flag is cleared, so it need not be set beforehand.
int32_t RhythmicStepGenerator::AdvanceMasterStep(const ModulationSourceData* vector, int32_t voice, Params& block,
                                                 uint8_t& flag) noexcept
{
    flag = 0;
    RhythmicStepGeneratorLaneState& state = block.laneStates[size_t(Params::kMasterLaneIndex)];
    masterControl.GetSequenceControl().NextStepIndex(vector, voice, block, state, nullptr);
    return state.step;
}

void RhythmicStepGenerator::RestartMasterLoop(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept
{
    if (!IsUsingMaster())
        return;
    // Ends the current step's time and invalidates the timing state before a step is asked for, so
    // that the old position is marked as stale. RestartLanes then runs with `clear` true, which
    // starts the pattern afresh even if a leader block is running.
    block.timing.remaining = 0.0;
    OnStepAdvance(block);
    block.timingLaneState.valid = 0;
    timingLane.GetSteps().GetStepForVoice(vector, voice, block);
    RestartLanes(vector, voice, block, true);
}

void RhythmicStepGenerator::ForEachEnabledLane(const ModulationSourceData* vector, int32_t voice,
                                               Params& block) noexcept
{
    // Unlike ProcessSubRate, this looks at neither trigger nor `fired`, so the caller decides
    // whether the voice is due.
    if (IsAnyLanePaused())
        return;
    timingLane.EvaluateVoice(vector, voice, block);
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.EvaluateVoice(vector, voice, block); });
}

// Passes the same index to lanes that may have different step counts, without limiting it here.
// The timing lane moves after the value lanes.
void RhythmicStepGenerator::SetAllLaneSteps(const ModulationSourceData* vector, int32_t voice, Params& block,
                                            int32_t step) noexcept
{
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.SetStep(vector, voice, block, step); });
    timingLane.SetStep(vector, voice, block, step);
}

void RhythmicStepGenerator::OnGateEnd(const ModulationSourceData* vector, int32_t voice, Params& block) noexcept
{
    ForEachLane([&](RhythmicStepGeneratorLaneBase& value) { value.OnGateEnd(vector, voice, block); });
}

void RhythmicStepGenerator::SetChildrenEnabled(bool flag)
{
    useMaster.SetEnabled(flag);
    masterControl.GetDurationTime().SetEnabled(flag);
    masterControl.GetDurationNote().SetEnabled(flag);
    masterControl.GetDurationMultiplier().SetEnabled(flag);
    masterControl.GetSequenceControl().SetEnabled(flag);
    timingLane.SetEnabled(flag);
    laneList.SetEnabled(flag);
}

void RhythmicStepGenerator::WriteGeneratorMessage(TavuProtocolMessage::RhythmicStepGenerator& message) const
{
    BoolParameter::WriteToMessage(useMaster, *message.mutable_use_master());
    masterControl.WriteToMessage(*message.mutable_master_control());
    timingLane.WriteToMessage(*message.mutable_timing_lane());
    // Slots are written in list order, Off ones included, so ReadGeneratorMessage can rebuild slot
    // i from stored lane i.
    for (int32_t i = 0; i < laneList.GetNumLanes(); ++i)
        if (const DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            slot->WriteToMessage(*message.add_value_lanes());
    trigger.WriteToMessage(*message.mutable_trigger());
}

void RhythmicStepGenerator::ReadGeneratorMessage(const TavuProtocolMessage::RhythmicStepGenerator& message)
{
    BoolParameter::ReadFromMessage(useMaster, message.use_master());
    masterControl.ReadFromMessage(message.master_control());
    timingLane.ReadFromMessage(message.timing_lane());
    laneList.DeleteAllChildObjects();
    // The list may create fewer slots than are stored, and the loop runs to the number created:
    // with 8 stored and 6 created, stored lanes 6 and 7 are dropped.
    const int created = laneList.CreateChildObjects(0, message.value_lanes_size(), kChangeModeDirect);
    for (int i = 0; i < created; ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = laneList.GetLane(i))
            slot->ReadFromMessage(message.value_lanes(i));
    // Reading changed the slots' types, and the evaluation order depends on types, so it is
    // rebuilt once they are in place.
    laneList.RefreshLaneIndices();
    // A message without a trigger leaves the present trigger settings as they are.
    if (&message != &TavuProtocolMessage::RhythmicStepGenerator::default_instance() && message.has_trigger())
        trigger.ReadFromMessage(message.trigger());
    // Both calls need the loaded state: the mode has just been read, and the value lanes are new
    // objects that have no binding to the master yet.
    OnTimingModeChanged(timingLane.GetMode().GetStoredValue());
    BindLanesToMaster();
}

} // namespace Corvane
