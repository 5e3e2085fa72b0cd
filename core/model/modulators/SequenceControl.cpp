/*
 * Computes which step a sequence lane plays first and next, from start, end and loop indexes that
 * modulation can shift per voice. The step list starts a lane with AdvanceStep and moves it on
 * with PickRandomStep; both ask SequenceControl for the position, which lives in the lane state of
 * the caller's block. Positions are kept in unshuffled order and pass through a pool row only when
 * a step is handed out in random order. A separate shared state carries the position that note-on
 * advance continues from. SetStepList must connect list and control before the list's per-voice
 * methods run, since they dereference the control untested.
 */
#include "SequenceControl.h"

#include <algorithm>

#include "EngineContext.h"
#include "RandomizedStepOrderPool.h"
#include "RhythmicStepGenerator.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StepRandom.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
// Stands for an index that is not set. The clamping rules let it pass unchanged and ignore it as a
// bound.
constexpr int32_t kNone = -1;

// Gives null when the block has no engine context, so callers test the result and fall back to the
// unshuffled step.
RandomizedStepOrderPool* PoolOf(const RhythmicStepGeneratorSubRateParams& block)
{
    return block.engineContext != nullptr ? block.engineContext->GetRandomizedStepOrderPool() : nullptr;
}

// The classic vector envelope stays on its step 3 once its loops are spent.
constexpr int32_t kClassicVectorEnvelopeKind = 1;
constexpr int32_t kHeldStep = 3;

// True only when three things meet: the generator is of the classic kind, the loops are spent, and
// the step is the held one. Both next-step methods ask this before anything else moves the
// position.
bool HoldsOnStep(const RhythmicStepGeneratorSubRateParams& block, const RhythmicStepGeneratorLaneState& state,
                 int32_t step)
{
    return block.owningGenerator != nullptr && block.owningGenerator->GetGeneratorKind() == kClassicVectorEnvelopeKind
           && state.loopsLeft < 1 && step == kHeldStep;
}
} // namespace

// Step indexes.

SequenceControlStepIndex::SequenceControlStepIndex(SequenceControl& owner, const char* name, bool fixed)
    : DynamicallyNullableObjectIndex(name, nullptr), control(owner), fixedRange(fixed)
{
    CreateIntensityDescriptor();
    // The base setter is named explicitly to go round this class's own SetValue, which would
    // consult the control. SequenceControl creates its indexes inside its constructor, so at this
    // point the control does not hold this index yet.
    if (fixedRange)
        DynamicallyNullableObjectIndex::SetValue(IntValue(0), kChangeModeDirect);
}

int32_t SequenceControlStepIndex::GetMinimumIndex() const
{
    return fixedRange ? 0 : DynamicallyNullableObjectIndex::GetMinimumIndex();
}

int32_t SequenceControlStepIndex::GetMaximumIndex() const
{
    return fixedRange ? kFixedMaximum : DynamicallyNullableObjectIndex::GetMaximumIndex();
}

// Values are bent to fit the neighbouring indexes before they are stored, not refused. With an end
// step of 8, setting the start step to 11 stores 8.
void SequenceControlStepIndex::SetValue(const Value& value, int changeMode)
{
    DynamicallyNullableObjectIndex::SetValue(control.AdjustStepIndex(*this, value), changeMode);
}

// The step list's per-voice operations.

int32_t SequenceControlledStepList::GetStepCount() const noexcept
{
    const ServerObject* group = GetStepGroup();
    return group != nullptr ? group->GetNumChildren() : 0;
}

// An index outside the list gives null, so callers may pass a position that has gone stale. The
// cast is unchecked and relies on the group holding nothing but step objects.
RhythmicStepGeneratorStepBase* SequenceControlledStepList::GetStep(int32_t index) const noexcept
{
    const ServerObject* group = GetStepGroup();
    if (group == nullptr || index < 0 || index >= group->GetNumChildren())
        return nullptr;
    return static_cast<RhythmicStepGeneratorStepBase*>(group->GetServerChild(index));
}

int32_t SequenceControlledStepList::StepProbability(int32_t step, const ModulationSourceData* vector,
                                                    int32_t voice) const noexcept
{
    const RhythmicStepGeneratorStepBase* found = GetStep(step);
    // A missing step counts as 100, so an index with no step behind it is not treated as one to
    // skip.
    return found != nullptr ? found->GetModulatedProbability(vector, voice) : 100;
}

int32_t SequenceControlledStepList::AdvanceStep(const ModulationSourceData* vector, int32_t voice,
                                                RhythmicStepGeneratorSubRateParams& block) noexcept
{
    SequenceControl& control = *sequenceControl;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(control.GetLaneIndex());
    // The lane is set up once. As long as valid stays set, further calls return the stored step
    // and change nothing.
    if (state.valid != 0)
        return state.step;
    const int32_t loops = control.GetLoopCount(vector, voice);
    // Must be stored before a step is picked below, because NextStepIndex reads and spends
    // loopsLeft to decide whether it turns back or runs on.
    state.loopsLeft = loops;
    const int32_t count = GetStepCount();
    int32_t start = 0;
    int32_t end = 0;
    // Two values come back: start is the position in unshuffled order, answer is the step after
    // the random order is applied. The lane state keeps the position, while the caller gets the
    // step to play.
    int32_t answer = control.GetStartStep(vector, voice, block, &state, false, &start, &end);
    // With no steps the lane is left without its valid mark, so the next call tries the setup
    // again.
    if (count <= 0)
        return answer;
    int32_t chosen = start;
    const int32_t probability = StepProbability(answer, vector, voice);
    if (!StepRandom::Passes(block.Random(), probability)) {
        // The picks go on from the start step.
        state.step = start;
        chosen = answer = PickRandomStep(vector, voice, block);
    }
    // A solo step overrides both the start and the random pick. It is capped to the last step:
    // solo 7 in a list of 4 steps plays step 3.
    if (control.GetSoloStepIndex().GetStoredValue() != kNone)
        chosen = answer = std::min(control.GetSoloStepIndex().GetStoredValue(), control.GetStepCount() - 1);
    state.step = chosen;
    state.inLoop = 0;
    // A lane that starts on its end step with no loops has nowhere to go and is stopped at once.
    // With loops left it keeps running even there.
    state.running = (chosen == end && state.loopsLeft == 0) ? 0 : 1;
    state.valid = 1;
    return answer;
}

// Moves the lane on to a step that passes its probability roll. Each try advances the lane state,
// so a rejected step is skipped and not rolled again: from step 2, if 3 fails and 4 passes, the
// lane stands on 4.
int32_t SequenceControlledStepList::PickRandomStep(const ModulationSourceData* vector, int32_t voice,
                                                   RhythmicStepGeneratorSubRateParams& block) noexcept
{
    SequenceControl& control = *sequenceControl;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(control.GetLaneIndex());
    const int32_t solo = control.GetSoloStepIndex().GetStoredValue();
    // Solo pins the lane to one step and leaves the loop count and the running flag as they are.
    if (solo != kNone) {
        state.step = std::min(solo, GetStepCount() - 1);
        return state.step;
    }
    int32_t step = 0;
    // The three tries bound the work for one call. If none passes, the last candidate is returned
    // anyway, so the caller gets a step even when all probabilities are low.
    for (int attempt = 0; attempt < 3; ++attempt) {
        step = control.NextStepIndex(vector, voice, block, state, &state);
        const int32_t probability = StepProbability(step, vector, voice);
        // A probability of 0 is rejected without drawing a random number.
        if (probability == 0)
            continue;
        if (StepRandom::Passes(block.Random(), probability))
            break;
    }
    return step;
}

// Jumps to a given step, capped by the stored end and not the modulated one, as the modulation
// arguments are unused here. Landing on the end stops the lane: with a stored end of 5, a request
// for 9 gives step 5 and running 0.
void SequenceControlledStepList::SetStepForVoice(const ModulationSourceData*, int32_t,
                                                 RhythmicStepGeneratorSubRateParams& block, int32_t step) noexcept
{
    if (GetStepCount() <= 0)
        return;
    SequenceControl& control = *sequenceControl;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(control.GetLaneIndex());
    const int32_t storedEnd = control.GetStoredEndStep();
    state.step = std::min(step, storedEnd);
    if (state.step == storedEnd)
        state.running = 0;
}

void SequenceControlledStepList::ResetStepForVoice(const ModulationSourceData* vector, int32_t voice,
                                                   RhythmicStepGeneratorSubRateParams& block) noexcept
{
    SequenceControl& control = *sequenceControl;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(control.GetLaneIndex());
    // The null row state asks for the plain position. A shuffled step must not be stored here,
    // because later moves count on from state.step in unshuffled order.
    state.step = control.GetStartStep(vector, voice, block, nullptr, false, nullptr, nullptr);
    state.loopsLeft = control.GetLoopCount(vector, voice);
}

// The control.

SequenceControl::SequenceControl(const char* name, int32_t lane, bool fixed, bool onlyLoop)
    : StorableServerObject(name), laneIndex(lane), fixedRange(fixed), loopOnly(onlyLoop)
{
    // In loop-only mode startStep and endStep stay null and the loop indexes serve as the whole
    // range. Code that dereferences the two must test loopOnly first.
    if (!loopOnly) {
        startStep = std::make_unique<SequenceControlStepIndex>(*this, "Start Step", fixedRange);
        endStep = std::make_unique<SequenceControlStepIndex>(*this, "End Step", fixedRange);
        AddChild(startStep.get());
        AddChild(endStep.get());
    }
    loopStartStep = std::make_unique<SequenceControlStepIndex>(*this, "Loop Start Step", fixedRange);
    loopEndStep = std::make_unique<SequenceControlStepIndex>(*this, "Loop End Step", fixedRange);
    AddChild(loopStartStep.get());
    AddChild(loopEndStep.get());
    AddParameter(&loopRepeatCount, "Loop Repeat Count", &SequenceLoopRepeatDescriptor, IntValue(0), 1);
    AddParameter(&loopType, "Loop Type", &LoopTypeDescriptor, IntValue(0), 1);
    AddParameter(&noteOnAdvance, "Note On Advance", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&randomization, "Randomization", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&soloStepIndex, "Solo Step Index", &SoloStepIndexDescriptor, IntValue(kNone), 1);
}

SequenceControl::~SequenceControl()
{
    NotifyDeletedOnce();
    // The children are members or owned by unique_ptr members, which are destroyed after this body
    // but before the base class. Taking them out here keeps the base from holding pointers to
    // objects that are gone.
    RemoveChildren(0, GetNumChildren(), false);
}

// Keeps a plain pointer and takes no ownership. Passing null detaches the control: the indexes
// lose their target list, and GetStepCount falls back to the stored range.
void SequenceControl::SetStepList(SequenceControlledStepList* list)
{
    stepList = list;
    if (list != nullptr)
        list->SetSequenceControl(this);
    Object* group = list != nullptr ? list->GetStepGroup() : nullptr;
    if (!loopOnly) {
        startStep->SetTargetList(group);
        endStep->SetTargetList(group);
    }
    loopStartStep->SetTargetList(group);
    loopEndStep->SetTargetList(group);
}

int32_t SequenceControl::Mod(const ModulatableIntParameterBase& parameter, const ModulationSourceData* vector,
                             int32_t voice) noexcept
{
    // The modulated value holds one entry for each of four voices, and the mask picks the entry:
    // voice 6 reads entry 2.
    return parameter.GetModulatedValue(vector)[size_t(voice & 3)];
}

// A connected list decides the count. Without one, it is the width of the stored range with both
// ends included, so a loop from 2 to 5 counts 4 steps.
int32_t SequenceControl::GetStepCount() const noexcept
{
    if (stepList != nullptr)
        return stepList->GetStepCount();
    if (loopOnly)
        return loopEndStep->GetStoredValue() - loopStartStep->GetStoredValue() + 1;
    return StoredEnd() - StoredStart() + 1;
}

int32_t SequenceControl::GetLoopCount(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    const int32_t count = Mod(loopRepeatCount, vector, voice);
    // Anything above the largest countable number means looping without limit, so modulation that
    // pushes the count past the maximum also ends up there.
    return count > kMaxLoopCount ? kUnlimited : count;
}

int32_t SequenceControl::GetEndStep(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    int32_t end = 0;
    // In loop-only mode modulation may shorten the range but not leave the stored one. With a
    // stored loop of 2 to 6, a modulated end of 9 gives 6 and a modulated end of 0 gives 2.
    if (loopOnly) {
        end = Mod(*loopEndStep, vector, voice);
        end = std::min(end, loopEndStep->GetStoredValue());
        end = std::max(end, loopStartStep->GetStoredValue());
    } else {
        end = Mod(*endStep, vector, voice);
    }
    // An empty list makes this cap -1, so the result is negative. Callers that need a usable index
    // check the step count first.
    return std::min(end, GetStepCount() - 1);
}

// In loop-only mode this applies the same limits as GetEndStep, so the loop end and the sequence
// end are the same step.
int32_t SequenceControl::GetLoopEndStep(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    int32_t end = Mod(*loopEndStep, vector, voice);
    if (loopOnly) {
        end = std::min(end, loopEndStep->GetStoredValue());
        end = std::max(end, loopStartStep->GetStoredValue());
    }
    return std::min(end, GetStepCount() - 1);
}

int32_t SequenceControl::GetLoopStartStep(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    const int32_t count = GetStepCount();
    if (count <= 1)
        return 0;
    // The loop start is held at or before the loop end, as both can be modulated apart from each
    // other. A start modulated to 6 with a loop end of 4 gives 4, a loop of one step.
    int32_t start =
        std::min(GetLoopEndStep(vector, voice), std::min(count - 1, std::max(Mod(*loopStartStep, vector, voice), 0)));
    if (loopOnly)
        start = std::max(start, loopStartStep->GetStoredValue());
    return start;
}

int32_t SequenceControl::GetStoredEndStep() const noexcept
{
    const int32_t end = loopOnly ? loopEndStep->GetStoredValue() : StoredEnd();
    return std::min(end, GetStepCount() - 1);
}

int32_t SequenceControl::GetSoloStep() const noexcept
{
    // An unset solo index of -1 passes through the minimum unchanged, so the result still tells
    // that no solo is chosen.
    return std::min(soloStepIndex.GetStoredValue(), GetStepCount() - 1);
}

// Finds the first position of a voice. startOut gets the plain position and the return value is
// the shuffled step, but only if rowState is given; with null both are the same. MapStepForVoice
// calls back here with a null rowState, which is what keeps the two from recursing without end.
int32_t SequenceControl::GetStartStep(const ModulationSourceData* vector, int32_t voice,
                                      RhythmicStepGeneratorSubRateParams& block,
                                      RhythmicStepGeneratorLaneState* rowState, bool ignoreNoteOnAdvance,
                                      int32_t* startOut, int32_t* endOut) noexcept
{
    const int32_t count = GetStepCount();
    if (count <= 1) {
        if (startOut != nullptr)
            *startOut = 0;
        if (endOut != nullptr)
            *endOut = 0;
        return 0;
    }
    int32_t c = loopOnly ? std::max(Mod(*loopStartStep, vector, voice), loopStartStep->GetStoredValue())
                         : Mod(*startStep, vector, voice);
    c = std::min(std::max(c, 0), count - 1);
    const int32_t e = std::min(GetEndStep(vector, voice), count - 1);
    if (endOut != nullptr)
        *endOut = e;
    // With note-on advance a new note continues from the shared position. CheckRestart and
    // MapStepForVoice switch this off, as they need the configured start: the one to reset the
    // shared position, the other to get a row range that does not move with each note.
    if (!ignoreNoteOnAdvance && Mod(noteOnAdvance, vector, voice) != 0)
        c = shared.step;
    int32_t g = std::max(std::min(c, e), 0);
    // A start behind the loop would never enter it, so it is pulled back to the loop end while
    // loops are set. With start 6, loop end 4 and two loops the voice begins on 4; with no loops
    // it begins on 6.
    if (GetLoopCount(vector, voice) != 0 && GetLoopEndStep(vector, voice) < g)
        g = GetLoopEndStep(vector, voice);
    if (startOut != nullptr)
        *startOut = g;
    return rowState != nullptr ? MapStepForVoice(g, vector, voice, block, rowState) : g;
}

void SequenceControl::GetRangeInfo(const ModulationSourceData* vector, SequenceLaneStatus& status) const noexcept
{
    // One status can show only one voice, so voice 0 stands for the lane.
    GetRangeInfoForVoice(status, vector, 0);
}

void SequenceControl::GetRangeInfoForVoice(SequenceLaneStatus& status, const ModulationSourceData* vector,
                                           int32_t voice) const noexcept
{
    status = SequenceLaneStatus();
    const int32_t count = GetStepCount();
    status.numSteps = count;
    const int32_t storedStart = loopOnly ? loopStartStep->GetStoredValue() : StoredStart();
    const int32_t storedEnd = loopOnly ? loopEndStep->GetStoredValue() : StoredEnd();
    const int32_t storedLoopStart = loopStartStep->GetStoredValue();
    const int32_t storedLoopEnd = loopEndStep->GetStoredValue();
    // Without modulation data there is nothing to evaluate, and the stored indexes are reported as
    // they are.
    if (vector == nullptr) {
        status.startStep = storedStart;
        status.endStep = storedEnd;
        status.loopStartStep = storedLoopStart;
        status.loopEndStep = storedLoopEnd;
        return;
    }
    int32_t start = 0;
    // Repeats the limits of GetStartStep, which cannot be called from a const method and needs a
    // block. Note-on advance is left out, so this reports the configured start and not the shared
    // position. A change to the limits there has to be made here too.
    if (count > 1) {
        start =
            loopOnly ? std::max(Mod(*loopStartStep, vector, voice), storedLoopStart) : Mod(*startStep, vector, voice);
        start = std::min(std::max(start, 0), count - 1);
        start = std::max(std::min(start, std::min(GetEndStep(vector, voice), count - 1)), 0);
        if (GetLoopCount(vector, voice) != 0 && GetLoopEndStep(vector, voice) < start)
            start = GetLoopEndStep(vector, voice);
    }
    // A negative stored index means not set and is passed on as such. The modulated getters would
    // turn it into a real-looking step number.
    status.startStep = storedStart < 0 ? storedStart : start;
    status.endStep = storedEnd < 0 ? storedEnd : GetEndStep(vector, voice);
    status.loopStartStep = storedLoopStart < 0 ? storedLoopStart : GetLoopStartStep(vector, voice);
    status.loopEndStep = storedLoopEnd < 0 ? storedLoopEnd : GetLoopEndStep(vector, voice);
}

// Looks ahead to the step after the first without moving the lane or the shared position. At most
// it takes or reshuffles a row for rowState. The result is capped at the end, so with start and
// end both on 3 the second step is 3 again.
int32_t SequenceControl::GetSecondStep(const ModulationSourceData* vector, int32_t voice,
                                       RhythmicStepGeneratorSubRateParams& block,
                                       RhythmicStepGeneratorLaneState* rowState) noexcept
{
    const int32_t count = GetStepCount();
    if (count <= 1)
        return 0;
    int32_t s = loopOnly ? std::max(Mod(*loopStartStep, vector, voice), loopStartStep->GetStoredValue())
                         : Mod(*startStep, vector, voice);
    s = std::min(std::max(s, 0), count - 1);
    const int32_t e = std::min(GetEndStep(vector, voice), count - 1);
    int32_t f = s + 1;
    if (Mod(noteOnAdvance, vector, voice) != 0)
        f = NextStepIndexFrom(shared.step, vector, voice, block, rowState, shared);
    else if (GetLoopCount(vector, voice) != 0 && s == GetLoopEndStep(vector, voice))
        f = s;
    return MapStepForVoice(std::min(e, f), vector, voice, block, rowState);
}

// Draws a new order when a loop pass begins, so that repeats differ. Without a row there is
// nothing to do, because MapStepForVoice takes a freshly shuffled one when it first needs it.
void SequenceControl::Reshuffle(const ModulationSourceData* vector, int32_t voice,
                                RhythmicStepGeneratorSubRateParams& block, RhythmicStepGeneratorLaneState* rowState,
                                int32_t end) noexcept
{
    if (rowState == nullptr || rowState->row == RhythmicStepGeneratorLaneState::kNoRow)
        return;
    if (RandomizedStepOrderPool* pool = PoolOf(block)) {
        const int32_t first = GetStartStep(vector, voice, block, nullptr, false, nullptr, nullptr);
        pool->ShuffleRow(block.Random(), rowState->row, first, end);
    }
}

// Moves state one position on and returns the step to play. With loop 2 to 5, one repeat, start 0
// and end 9, a forward loop plays 0 to 5, then 2 3 4 5 6. A backward loop plays 0 to 5, then 4 3 2
// 6. A backward-forward loop plays 0 to 5, then 4 3 2 3 4 5 6.
int32_t SequenceControl::NextStepIndex(const ModulationSourceData* vector, int32_t voice,
                                       RhythmicStepGeneratorSubRateParams& block, RhythmicStepGeneratorLaneState& state,
                                       RhythmicStepGeneratorLaneState* rowState) noexcept
{
    const int32_t count = GetStepCount();
    // With one step or none each call is a full pass. Two loops left become 1 on the first call,
    // and the second call brings them to 0 and stops the lane.
    if (count < 2) {
        state.loopsLeft -= 1;
        if (state.loopsLeft < 1) {
            state.running = 0;
            state.inLoop = 0;
        }
        return 0;
    }
    if (HoldsOnStep(block, state, state.step))
        return kHeldStep;
    int32_t end = std::min(GetEndStep(vector, voice), count - 1);
    // The loop end is capped by the sequence end, so below it is either equal to the end or before
    // it. The two cases are handled differently.
    int32_t loopEnd = std::min(GetLoopEndStep(vector, voice), end);
    const int32_t loopStart = std::max(GetLoopStartStep(vector, voice), 0);
    int32_t begin = loopOnly ? GetLoopStartStep(vector, voice) : Mod(*startStep, vector, voice);
    begin = std::min(std::max(begin, 0), GetEndStep(vector, voice));
    end = std::max(end, 0);
    loopEnd = std::max(loopEnd, 0);
    const int32_t type = loopType.GetStoredValue();
    int32_t s = state.step;
    int32_t s0 = s;

    // Re-entering the loop region.
    if (state.inLoop != 0) {
        // Modulation can move the loop bounds away from a position that was inside. The position
        // is put back on the bound from which the code below turns. In a forward loop from 2 whose
        // end shrinks from 8 to 5, step 7 becomes 5, and with a loop left the same call goes on to
        // 2.
        if (s > loopEnd) {
            if (type != ParameterDescriptorLoopType::kForward) {
                state.backward = 1;
                s = loopStart;
            } else {
                s = loopEnd;
            }
        } else if (s >= loopStart) {
            state.inLoop = state.loopsLeft != 0 ? 1 : 0;
        } else if (type == ParameterDescriptorLoopType::kBackwardForward) {
            s = loopEnd;
            state.backward = 0;
        } else if (type == ParameterDescriptorLoopType::kBackward) {
            s = loopStart;
            state.backward = 1;
        } else {
            s = loopEnd;
        }
        state.step = s0 = s;
    }

    bool checkLoop = true;
    // Applies only if the loop ends before the sequence does. When both share the last step, that
    // step may still turn back into the loop and is handled further down.
    if (s >= end && loopEnd < end) {
        // The end, reached after the loop region.
        state.step = s = end;
        state.running = 0;
        checkLoop = false;
    } else if (s == loopStart && state.backward != 0) {
        // A downward pass has arrived at the loop start with no loops left. The backward type has
        // played the region and jumps behind it, from 2 to 6 in a loop of 2 to 5. The
        // backward-forward type still has to climb out through 3, 4 and 5.
        if (state.loopsLeft < 1) {
            state.inLoop = 0;
            state.backward = 0;
            if (type == ParameterDescriptorLoopType::kBackward)
                state.step = loopEnd + 1;
            else if (type == ParameterDescriptorLoopType::kBackwardForward)
                state.step = std::min(loopStart + 1, loopEnd);
            s = state.step;
            if (s >= end) {
                state.step = s = end;
                state.running = 0;
            }
        } else {
            state.inLoop = 1;
            // The backward type spends a loop here, as it jumps straight to the loop end for its
            // next descent. The backward-forward type only turns round here and spends its loops
            // at the loop end.
            if (type == ParameterDescriptorLoopType::kBackward) {
                state.loopsLeft -= 1;
                Reshuffle(vector, voice, block, rowState, end);
                state.step = s = loopEnd;
            } else {
                state.backward = 0;
                s = s0;
                if (type == ParameterDescriptorLoopType::kBackwardForward)
                    state.step = s = std::min(loopStart + 1, loopEnd);
            }
        }
    } else {
        bool advance = false;
        bool endCheck = true;
        bool loopEndCase = false;
        if (s == loopEnd) {
            // Running on past the loop needs both no loops left and an upward direction. A
            // downward pass that has just jumped to the loop end must still descend, even if its
            // count is used up.
            if (state.loopsLeft < 1 && state.backward == 0) {
                advance = true;
            } else {
                loopEndCase = true;
                state.inLoop = 1;
                state.loopsLeft -= 1;
                if (type != ParameterDescriptorLoopType::kBackward)
                    Reshuffle(vector, voice, block, rowState, end);
                if (type != ParameterDescriptorLoopType::kForward) {
                    state.step -= 1;
                    state.backward = 1;
                    // In a loop of a single step the move down would leave the region, so the
                    // position stays on the loop start.
                    if (state.step < loopStart)
                        state.step = loopStart;
                } else {
                    state.backward = 0;
                    state.step = loopEnd < loopStart ? loopEnd : loopStart;
                }
                s = state.step;
            }
        } else if (s > loopStart && s < loopEnd) {
            state.inLoop = 1;
            if (state.backward != 0) {
                state.step = s = s - 1;
                // A move down cannot reach the end, so the end test is skipped.
                endCheck = false;
            } else {
                advance = true;
            }
        } else {
            advance = true;
        }
        if (advance)
            state.step = s = s + 1;
        // Reaching the end stops the lane only when the loops are spent. If the loop shares its
        // last step with the sequence, a lane with loops left keeps running, and the next call
        // takes it back into the loop.
        if (endCheck && s >= end) {
            state.step = end;
            if (!loopEndCase)
                s = end;
            if (state.loopsLeft < 1)
                state.running = 0;
        }
    }
    // Marks the new position as inside the region, so that the next call notices if modulation has
    // moved the bounds away from it.
    if (checkLoop && s >= loopStart && s <= loopEnd && state.running != 0)
        state.inLoop = 1;
    // Lifts only the returned step if modulation has raised the lower bound; state.step is kept.
    // With begin 3, loop start 5 and a position of 1, the result is 3.
    s = std::max(s, std::min(begin, loopStart));
    return rowState != nullptr ? MapStepForVoice(s, vector, voice, block, rowState) : s;
}

// Answers what would follow a given position without changing state, so it can be used to look
// ahead. It spends no loops and turns no direction, and so must be kept in step with
// NextStepIndex. In a forward loop of 2 to 5, position 5 gives 2 with loops left and 6 without.
int32_t SequenceControl::NextStepIndexFrom(int32_t from, const ModulationSourceData* vector, int32_t voice,
                                           RhythmicStepGeneratorSubRateParams& block,
                                           RhythmicStepGeneratorLaneState* rowState,
                                           const RhythmicStepGeneratorLaneState& state) noexcept
{
    const int32_t count = GetStepCount();
    if (count < 2)
        return 0;
    if (HoldsOnStep(block, state, from))
        return from;
    const int32_t end = std::min(GetEndStep(vector, voice), count - 1);
    const int32_t loopEnd = std::min(GetLoopEndStep(vector, voice), end);
    const int32_t type = loopType.GetStoredValue();
    const bool loopsLeft = state.loopsLeft > 0;
    int32_t next = 0;
    if (from >= end && loopEnd < end) {
        next = end;
    } else {
        const int32_t loopStart = std::min(std::max(Mod(*loopStartStep, vector, voice), 0), count - 1);
        if (from == loopStart && state.backward != 0) {
            if (type == ParameterDescriptorLoopType::kBackwardForward)
                next = std::min(from + 1, end);
            else if (type == ParameterDescriptorLoopType::kBackward)
                next = loopsLeft ? loopEnd : std::min(loopEnd + 1, end);
            else
                next = from;
        } else if (from == loopEnd && loopsLeft) {
            // The loop start is limited here only by the list size, so a modulated one can lie
            // behind the loop end. The minimum keeps a forward jump inside: loop start 7 with loop
            // end 5 gives 5.
            next = type != ParameterDescriptorLoopType::kForward ? std::max(from - 1, loopStart)
                                                                 : std::min(loopStart, loopEnd);
        } else if (from > loopStart && from < loopEnd) {
            next = state.backward != 0 ? from - 1 : from + 1;
        } else {
            next = std::min(from + 1, end);
        }
    }
    return MapStepForVoice(next, vector, voice, block, rowState);
}

// Distinguishes two cases that callers must not mix up: kNoRow - 1 means there is no running
// leader to follow, while kNoRow means there is one whose lane holds no row.
int32_t SequenceControl::RowOfOrderLeader(const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    const RhythmicStepGeneratorSubRateParams* leader = block.orderLeaderBlock;
    if (leader == nullptr || !leader->running)
        return RhythmicStepGeneratorLaneState::kNoRow - 1;
    return leader->GetLaneState(laneIndex).row;
}

// Turns a position into the step to play. A running leader comes before the voice's own
// randomization setting, so a follower uses the leader's row and takes none itself.
int32_t SequenceControl::MapStepForVoice(int32_t step, const ModulationSourceData* vector, int32_t voice,
                                         RhythmicStepGeneratorSubRateParams& block,
                                         RhythmicStepGeneratorLaneState* rowState) noexcept
{
    RandomizedStepOrderPool* pool = PoolOf(block);
    const int32_t leaderRow = RowOfOrderLeader(block);
    if (leaderRow != RhythmicStepGeneratorLaneState::kNoRow - 1)
        return pool != nullptr ? pool->MapStep(leaderRow, step) : step;
    if (Mod(randomization, vector, voice) == 0 || rowState == nullptr || pool == nullptr)
        return step;
    const int32_t first = GetStartStep(vector, voice, block, nullptr, true, nullptr, nullptr);
    const int32_t last = GetEndStep(vector, voice);
    // A row orders only the steps from first to last, so a position outside is played as it is.
    if (step < first || step > last)
        return step;
    if (rowState->row == RhythmicStepGeneratorLaneState::kNoRow) {
        rowState->row = pool->AcquireRow(block.Random(), first, last);
        // The pool may have no row to give. The voice then plays in plain order, and the next call
        // tries again.
        if (rowState->row == RhythmicStepGeneratorLaneState::kNoRow)
            return step;
    } else {
        const RandomizedStepOrderPool::Row& row = pool->GetRow(rowState->row);
        // A row shuffled for another range would no longer match. If modulation moves the end from
        // 3 to 5, a row made for 0 to 3 is shuffled again for 0 to 5.
        if (row.firstStep != first || row.lastStep != last)
            pool->ShuffleRow(block.Random(), rowState->row, first, last);
    }
    return pool->MapStep(rowState->row, step);
}

// A pure lookup for callers that already hold a row number: unlike MapStepForVoice it neither
// takes a row nor shuffles one.
int32_t SequenceControl::MapStepIndex(int32_t step, const ModulationSourceData* vector, int32_t voice, int32_t row,
                                      const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    if (Mod(randomization, vector, voice) == 0)
        return step;
    RandomizedStepOrderPool* pool = PoolOf(block);
    if (pool == nullptr)
        return step;
    const int32_t leaderRow = RowOfOrderLeader(block);
    return pool->MapStep(leaderRow != RhythmicStepGeneratorLaneState::kNoRow - 1 ? leaderRow : row, step);
}

// Moves the shared position that note-on advance reads, one step per call. With steps 0 to 3 and
// no loops the calls after a restart reach 1, 2 and 3; the call that reaches 3 sets the flag, and
// the one after it goes back to 0.
int32_t SequenceControl::CheckRestart(const ModulationSourceData* vector, int32_t voice,
                                      RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // A block that follows a leader leaves both the flag and the shared state alone, so the
    // restart remains for a block without one. The flag is cleared only after the shared position,
    // loops and direction have been written.
    if (pendingRestart.load() != 0) {
        if (block.orderLeaderBlock != nullptr)
            return 1;
        shared.step = GetStartStep(vector, voice, block, nullptr, true, nullptr, nullptr);
        shared.loopsLeft = GetLoopCount(vector, voice);
        shared.backward = 0;
        pendingRestart.exchange(0);
        return kUnlimited;
    }
    // The null row state keeps the shared position in plain order. Each voice applies its own
    // shuffle when it starts from it.
    if (block.orderLeaderBlock == nullptr)
        NextStepIndex(vector, voice, block, shared, nullptr);
    const int32_t end = GetEndStep(vector, voice);
    if (shared.step >= end && shared.loopsLeft < 1)
        return pendingRestart.exchange(1);
    return end;
}

// Keeps start at or before end, and the loop inside them. A bound that does not exist or is not
// set has no effect, and clearing an index is always allowed. While a message is read the rules
// are off.
Value SequenceControl::AdjustStepIndex(const SequenceControlStepIndex& index, const Value& value) const
{
    if (reading || value.GetTag() != Value::kInt)
        return value;
    int32_t v = value.ToInt();
    if (v == kNone)
        return value;
    auto bounded = [&](const SequenceControlStepIndex* reference, bool above) {
        if (reference == nullptr)
            return;
        const int32_t r = reference->GetStoredValue();
        if (r == kNone)
            return;
        v = above ? std::min(v, r) : std::max(v, r);
    };
    if (&index == startStep.get()) {
        bounded(endStep.get(), true);
    } else if (&index == endStep.get()) {
        bounded(startStep.get(), false);
    } else if (&index == loopStartStep.get()) {
        // The loop start is not held back by the loop end here. OnChildValueChanged moves the loop
        // end up instead, so a user can shift the loop start freely.
        if (!loopOnly)
            bounded(endStep.get(), true);
    } else if (&index == loopEndStep.get()) {
        if (!loopOnly)
            bounded(endStep.get(), true);
        // Applied last, so the loop start wins over the end. With end 8 and loop start 3, a loop
        // end of 12 becomes 8 and one of 1 becomes 3.
        bounded(loopStartStep.get(), false);
    }
    return IntValue(v);
}

void SequenceControl::OnChildValueChanged(Object* child, int changeMode)
{
    StorableServerObject::OnChildValueChanged(child, changeMode);
    // Comes before the change mode test, so these two parameters ask for a restart in direct mode
    // as well. CheckRestart carries it out later.
    if (child == &noteOnAdvance || child == &loopRepeatCount) {
        pendingRestart.exchange(1);
        return;
    }
    // The corrections below are themselves made in direct mode, so a notification from them ends
    // here and does not start another round.
    if (changeMode == kChangeModeDirect || reading)
        return;
    if (child == endStep.get()) {
        const int32_t end = endStep->GetStoredValue();
        // The loop start must come first, because AdjustStepIndex lifts the loop end to the loop
        // start. With a loop of 5 to 7 and a new end of 3, taking the loop end first would leave
        // it on 5.
        for (SequenceControlStepIndex* loop : {loopStartStep.get(), loopEndStep.get()}) {
            const int32_t value = loop->GetStoredValue();
            if (value != kNone && end != kNone && value > end)
                loop->SetValue(IntValue(end), kChangeModeDirect);
        }
    } else if (child == loopStartStep.get()) {
        const int32_t start = loopStartStep->GetStoredValue();
        const int32_t end = loopEndStep->GetStoredValue();
        // Completes the rule that AdjustStepIndex leaves open: a loop start of 6 with a loop end
        // of 4 pulls the loop end up to 6.
        if (start != kNone && end != kNone && end < start)
            loopEndStep->SetValue(IntValue(start), kChangeModeDirect);
    }
}

void SequenceControl::WriteToMessage(TavuProtocolMessage::SequenceControlParams& message) const
{
    // A loop-only control has no start and end of its own, so the loop bounds are written to those
    // fields too and a reader finds a range in either mode. ReadFromMessage skips the two fields
    // in this mode.
    if (loopOnly) {
        IntParameter::WriteToMessage(*loopStartStep, *message.mutable_start_step());
        IntParameter::WriteToMessage(*loopEndStep, *message.mutable_end_step());
    } else {
        IntParameter::WriteToMessage(*startStep, *message.mutable_start_step());
        IntParameter::WriteToMessage(*endStep, *message.mutable_end_step());
    }
    IntParameter::WriteToMessage(*loopStartStep, *message.mutable_loop_start_step());
    IntParameter::WriteToMessage(*loopEndStep, *message.mutable_loop_end_step());
    IntParameter::WriteToMessage(loopRepeatCount, *message.mutable_loop_repeat_count());
    IntParameter::WriteToMessage(loopType, *message.mutable_loop_type());
    BoolParameter::WriteToMessage(noteOnAdvance, *message.mutable_note_on_advance());
    BoolParameter::WriteToMessage(randomization, *message.mutable_randomization());
}

void SequenceControl::ReadFromMessage(const TavuProtocolMessage::SequenceControlParams& message)
{
    // The solo step is not part of the message, so loading clears it and does not carry an old
    // solo over to the new sequence.
    soloStepIndex.SetValue(IntValue(kNone), kChangeModeDirect);
    // Read in full first: the order rules against the indexes of before would bend the
    // stored ones.
    reading = true;
    if (!loopOnly) {
        IntParameter::ReadFromMessage(*endStep, message.end_step());
        IntParameter::ReadFromMessage(*startStep, message.start_step());
    }
    IntParameter::ReadFromMessage(*loopEndStep, message.loop_end_step());
    IntParameter::ReadFromMessage(*loopStartStep, message.loop_start_step());
    // Must be off again before the loop indexes are corrected, so that those calls obey the order
    // rules against the newly read values.
    reading = false;
    if (!loopOnly) {
        const int32_t end = endStep->GetStoredValue();
        // Loop start before loop end, for the same reason as in OnChildValueChanged: the loop end
        // cannot go below a loop start that has not been lowered yet.
        for (SequenceControlStepIndex* loop : {loopStartStep.get(), loopEndStep.get()}) {
            const int32_t value = loop->GetStoredValue();
            if (value != kNone && value > end)
                loop->SetValue(IntValue(end), kChangeModeDirect);
        }
    }
    IntParameter::ReadFromMessage(loopRepeatCount, message.loop_repeat_count());
    IntParameter::ReadFromMessage(loopType, message.loop_type());
    BoolParameter::ReadFromMessage(noteOnAdvance, message.note_on_advance());
    BoolParameter::ReadFromMessage(randomization, message.randomization());
}

} // namespace Corvane
