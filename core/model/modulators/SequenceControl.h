#pragma once

#include <atomic>
#include <cstdint>

#include "ObjectIndex.h"
#include "Parameter.h"
#include "RhythmicStepGeneratorSubRateParams.h"
#include "StorableServerObject.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

class ModulationSourceData;
class RhythmicStepGeneratorStepBase;
class SequenceControl;

// Where a lane of a voice stands: nine 32-bit words, the last one left to the reader.
struct SequenceLaneStatus
{
    int32_t numSteps = 0;
    // The current step after the random order, and before it.
    int32_t mappedStep = -1;
    int32_t currentStep = -1;
    int32_t startStep = 0;
    int32_t endStep = 0;
    int32_t loopStartStep = 0;
    int32_t loopEndStep = 0;
    // The master control's only: the part of its duration that has passed.
    float loopProgress = 0.0f;
    int32_t spare = 0;
};
static_assert(sizeof(SequenceLaneStatus) == 9 * 4, "nine 32-bit words");

// A step index of a sequence control: -1 ("None") only where the control allows it, and
// kept inside the control's order rules before every change.
class SequenceControlStepIndex : public DynamicallyNullableObjectIndex
{
public:
    static constexpr int32_t kFixedMaximum = 63;

    SequenceControlStepIndex(SequenceControl& control, const char* name, bool fixedRange);

    int32_t GetMinimumIndex() const override;
    int32_t GetMaximumIndex() const override;
    void SetValue(const Value& value, int changeMode) override;
    using DynamicallyNullableObjectIndex::SetValue;

private:
    SequenceControl& control;
    bool fixedRange;
};

// The per-voice interface of a lane's step list: the list's steps walked under the lane's
// sequence control, the master control's sequence control bound beside it. Every
// per-voice operation runs on a synthesis thread and allocates nothing.
class SequenceControlledStepList
{
public:
    virtual ~SequenceControlledStepList() = default;
    virtual void SetListFlag(uint8_t flag) { listFlag = flag; }
    virtual ServerObject* GetStepGroup() const noexcept = 0;

    void SetSequenceControl(SequenceControl* control) { sequenceControl = control; }
    SequenceControl* GetSequenceControl() const noexcept { return sequenceControl; }
    void BindToMaster(SequenceControl* master) { masterControl = master; }
    SequenceControl* GetMasterControl() const noexcept { return masterControl; }
    uint8_t GetListFlag() const noexcept { return listFlag; }

    int32_t GetStepCount() const noexcept;
    // Null for an index outside the list.
    RhythmicStepGeneratorStepBase* GetStep(int32_t index) const noexcept;

    int32_t GetStepForVoice(const ModulationSourceData* vector, int32_t voice,
                            RhythmicStepGeneratorSubRateParams& block) noexcept
    {
        return AdvanceStep(vector, voice, block);
    }
    // The voice's current step of the lane; the start step on the voice's first use.
    int32_t AdvanceStep(const ModulationSourceData* vector, int32_t voice,
                        RhythmicStepGeneratorSubRateParams& block) noexcept;
    // The next step, honouring the steps' probabilities.
    int32_t PickRandomStep(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept;
    void SetStepForVoice(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                         int32_t step) noexcept;
    void ResetStepForVoice(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept;
    // 100 for a step that does not exist.
    int32_t StepProbability(int32_t step, const ModulationSourceData* vector, int32_t voice) const noexcept;

private:
    SequenceControl* sequenceControl = nullptr;
    SequenceControl* masterControl = nullptr;
    uint8_t listFlag = 0;
};

// How a lane walks its steps: start and end, a loop region with a count and a direction,
// a solo step, random order and "Note On Advance". Works on the lane state of its lane
// index in a voice's block.
class SequenceControl : public StorableServerObject<TavuProtocolMessage::SequenceControlParams, ServerObject, 0>
{
public:
    static constexpr int32_t kUnlimited = INT32_MAX;
    static constexpr int32_t kMaxLoopCount = 100;

    SequenceControl(const char* name, int32_t laneIndex, bool fixedRange, bool loopOnly);
    ~SequenceControl() override;

    void SetStepList(SequenceControlledStepList* list);
    SequenceControlledStepList* GetStepList() const noexcept { return stepList; }
    int32_t GetLaneIndex() const noexcept { return laneIndex; }
    bool IsLoopOnly() const noexcept { return loopOnly; }
    bool HasFixedRange() const noexcept { return fixedRange; }

    int32_t GetStepCount() const noexcept;
    int32_t GetEndStep(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetLoopEndStep(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetLoopStartStep(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetStoredEndStep() const noexcept;
    int32_t GetSoloStep() const noexcept;
    // The voice's loop count as lane states hold it: above 100 unlimited.
    int32_t GetLoopCount(const ModulationSourceData* vector, int32_t voice) const noexcept;

    // The start step; mapped through the voice's random order when rowState is given.
    int32_t GetStartStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                         RhythmicStepGeneratorLaneState* rowState, bool ignoreNoteOnAdvance, int32_t* startOut,
                         int32_t* endOut) noexcept;
    int32_t GetSecondStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                          RhythmicStepGeneratorLaneState* rowState) noexcept;
    // Moves the lane state one step on and answers the new step.
    int32_t NextStepIndex(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                          RhythmicStepGeneratorLaneState& state, RhythmicStepGeneratorLaneState* rowState) noexcept;
    // The step that would follow from, the lane state unchanged.
    int32_t NextStepIndexFrom(int32_t from, const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block, RhythmicStepGeneratorLaneState* rowState,
                              const RhythmicStepGeneratorLaneState& state) noexcept;
    // Through the voice's random order, taking or reshuffling its row when needed.
    int32_t MapStepForVoice(int32_t step, const ModulationSourceData* vector, int32_t voice,
                            RhythmicStepGeneratorSubRateParams& block,
                            RhythmicStepGeneratorLaneState* rowState) noexcept;
    // Through an existing row only.
    int32_t MapStepIndex(int32_t step, const ModulationSourceData* vector, int32_t voice, int32_t row,
                         const RhythmicStepGeneratorSubRateParams& block) const noexcept;
    // The number of steps and the range, the current steps -1. Without a vector the
    // stored indexes.
    void GetRangeInfo(const ModulationSourceData* vector, SequenceLaneStatus& status) const noexcept;
    void GetRangeInfoForVoice(SequenceLaneStatus& status, const ModulationSourceData* vector,
                              int32_t voice) const noexcept;
    // The "Note On Advance" position at a voice start.
    int32_t CheckRestart(const ModulationSourceData* vector, int32_t voice,
                         RhythmicStepGeneratorSubRateParams& block) noexcept;

    bool IsRestartPending() const noexcept { return pendingRestart.load() != 0; }
    const RhythmicStepGeneratorLaneState& GetSharedLaneState() const noexcept { return shared; }

    void WriteToMessage(TavuProtocolMessage::SequenceControlParams& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::SequenceControlParams& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

    // The value a step index takes under the order rules.
    Value AdjustStepIndex(const SequenceControlStepIndex& index, const Value& value) const;

    SequenceControlStepIndex* GetStartStepIndex() { return startStep.get(); }
    SequenceControlStepIndex* GetEndStepIndex() { return endStep.get(); }
    SequenceControlStepIndex& GetLoopStartStepIndex() { return *loopStartStep; }
    SequenceControlStepIndex& GetLoopEndStepIndex() { return *loopEndStep; }
    IntParameter& GetLoopRepeatCount() { return loopRepeatCount; }
    IntParameter& GetLoopType() { return loopType; }
    BoolParameter& GetNoteOnAdvance() { return noteOnAdvance; }
    BoolParameter& GetRandomization() { return randomization; }
    IntParameter& GetSoloStepIndex() { return soloStepIndex; }

private:
    static int32_t Mod(const ModulatableIntParameterBase& parameter, const ModulationSourceData* vector,
                       int32_t voice) noexcept;
    int32_t StoredStart() const noexcept { return startStep ? startStep->GetStoredValue() : 0; }
    int32_t StoredEnd() const noexcept { return endStep ? endStep->GetStoredValue() : 0; }
    void Reshuffle(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                   RhythmicStepGeneratorLaneState* rowState, int32_t end) noexcept;
    int32_t RowOfOrderLeader(const RhythmicStepGeneratorSubRateParams& block) const noexcept;

    int32_t laneIndex;
    bool fixedRange;
    bool loopOnly;
    SequenceControlledStepList* stepList = nullptr;
    std::unique_ptr<SequenceControlStepIndex> startStep;
    std::unique_ptr<SequenceControlStepIndex> endStep;
    std::unique_ptr<SequenceControlStepIndex> loopStartStep;
    std::unique_ptr<SequenceControlStepIndex> loopEndStep;
    IntParameter loopRepeatCount;
    IntParameter loopType;
    BoolParameter noteOnAdvance;
    BoolParameter randomization;
    IntParameter soloStepIndex;
    RhythmicStepGeneratorLaneState shared;
    std::atomic<uint8_t> pendingRestart{1};
    // Stored indexes are read without the order rules, which the read applies at its end.
    bool reading = false;
};

} // namespace Corvane
