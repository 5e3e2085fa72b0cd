#pragma once

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A step of a step-sequence lane: a signed value, formed live, sampled at the step's start
// or times a random factor drawn there.
class StepSeqStep : public StorableServerObject<TavuProtocolMessage::StepSeqStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    explicit StepSeqStep(const char* name = "");
    ~StepSeqStep() override;

    bool RecallDefaultSettings() override;
    void WriteToMessage(TavuProtocolMessage::StepSeqStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::StepSeqStep& message) override;

    // The voice's modulated "Step Value" as a fraction.
    float GetValue(const ModulationSourceData* vector, int32_t voice) const;

    IntParameter& GetValueMode() { return valueMode; }
    const IntParameter& GetValueMode() const { return valueMode; }
    IntParameter& GetStepValue() { return stepValue; }
    IntParameter& GetTransitionType() { return transitionType; }

private:
    IntParameter valueMode;
    IntParameter stepValue;
    IntParameter transitionType;
};

class StepSeqStepList : public ValueStepList<StepSeqStep>
{
public:
    using ValueStepList<StepSeqStep>::ValueStepList;
};

// The step-sequence lane: each step's value becomes output 0 of the generator, the
// previous step's output 1.
class StepSeqLane
    : public StorableServerObject<
          TavuProtocolMessage::StepSeqLane,
          RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, TavuProtocolMessage::StepSeqLane>, 0>
{
public:
    StepSeqLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~StepSeqLane() override;

    std::string GetDisplayPrefix() const override { return "Step Sequence Lane "; }
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block) override;
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block) override;
    void WriteToMessage(TavuProtocolMessage::StepSeqLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::StepSeqLane& message) override;

    BoolParameter& GetUseShape() { return useShape; }

private:
    BoolParameter useShape;
};

} // namespace Corvane
