/*
 * Gives lanes their shared way of moving a voice: the step list, if the lane has one, changes the
 * voice's position in the block, and ApplyStep then lets the lane act on it. A lane without a list
 * still gets the ApplyStep call. Derived lanes supply the list through GetStepList and the effect
 * through ApplyStep.
 */
#include "RhythmicStepGeneratorLaneBase.h"

namespace Corvane {

RhythmicStepGeneratorLaneBase::RhythmicStepGeneratorLaneBase(const char* name, int32_t laneIndex, bool loopOnly)
    : ServerObject(name), sequenceControl("Sequence Control", laneIndex, false, loopOnly)
{
    AddChild(&sequenceControl);
}

// The sequence control is a member, so it is detached here and not deleted as a child.
RhythmicStepGeneratorLaneBase::~RhythmicStepGeneratorLaneBase()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

void RhythmicStepGeneratorLaneBase::CheckRestart(const ModulationSourceData* vector, int32_t voice,
                                                 RhythmicStepGeneratorSubRateParams& block) noexcept
{
    sequenceControl.CheckRestart(vector, voice, block);
}

// `clear` is ignored at this level; a lane that must tell the two kinds of restart apart overrides
// this method.
void RhythmicStepGeneratorLaneBase::RestartVoice(const ModulationSourceData* vector, int32_t voice,
                                                 RhythmicStepGeneratorSubRateParams& block, bool) noexcept
{
    if (SequenceControlledStepList* list = GetStepList())
        list->GetStepForVoice(vector, voice, block);
    ApplyStep(vector, voice, block);
}

void RhythmicStepGeneratorLaneBase::PickNextStep(const ModulationSourceData* vector, int32_t voice,
                                                 RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // The list moves first, because ApplyStep is given no step index and has to find the new
    // position in the block.
    if (SequenceControlledStepList* list = GetStepList())
        list->PickRandomStep(vector, voice, block);
    ApplyStep(vector, voice, block);
}

void RhythmicStepGeneratorLaneBase::SetStep(const ModulationSourceData* vector, int32_t voice,
                                            RhythmicStepGeneratorSubRateParams& block, int32_t step) noexcept
{
    if (SequenceControlledStepList* list = GetStepList())
        list->SetStepForVoice(vector, voice, block, step);
    ApplyStep(vector, voice, block);
}

void RhythmicStepGeneratorLaneBase::ResetStep(const ModulationSourceData* vector, int32_t voice,
                                              RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (SequenceControlledStepList* list = GetStepList())
        list->ResetStepForVoice(vector, voice, block);
    ApplyStep(vector, voice, block);
}

void RhythmicStepGeneratorLaneBase::RefreshStepList(bool flag)
{
    // Raised even for a lane without a step list. The exchange is atomic, so another thread can
    // poll it through IsRefreshPending.
    refresh.exchange(1);
    if (SequenceControlledStepList* list = GetStepList())
        list->SetListFlag(flag ? 1 : 0);
}

ServerObject* RhythmicStepGeneratorLaneBase::GetStepGroup() const
{
    SequenceControlledStepList* list = GetStepList();
    return list != nullptr ? list->GetStepGroup() : nullptr;
}

int32_t RhythmicStepGeneratorLaneBase::GetStepCount() const noexcept
{
    SequenceControlledStepList* list = GetStepList();
    return list != nullptr ? list->GetStepCount() : 0;
}

// Without a step list there is nothing to bind, and the call does nothing.
void RhythmicStepGeneratorLaneBase::BindToMaster(SequenceControl* master)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->BindToMaster(master);
}

} // namespace Corvane
