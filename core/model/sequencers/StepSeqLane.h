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
    float GetValue(const ModulationSourceData* vector, int32_t voice) const noexcept;
    using ServerObject::GetValue;

    IntParameter& GetValueMode() { return valueMode; }
    const IntParameter& GetValueMode() const { return valueMode; }
    IntParameter& GetStepValue() { return stepValue; }
    IntParameter& GetTransitionType() { return transitionType; }
    const IntParameter& GetTransitionType() const { return transitionType; }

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
class StepSeqLane : public StorableServerObject<
                        TavuProtocolMessage::StepSeqLane,
                        RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, TavuProtocolMessage::StepSeqLane>, 0>
{
public:
    StepSeqLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~StepSeqLane() override;

    std::string GetDisplayPrefix() const override { return "Step Sequence Lane "; }
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::StepSeqLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::StepSeqLane& message) override;

    BoolParameter& GetUseShape() { return useShape; }

private:
    BoolParameter useShape;
};

// The fixed-mod step-sequence lane: glides from step to step over the gate and writes the
// voice's value into the fixed-modulation values of the block's output block (of the block
// itself while it has none), never into the generator's outputs.
class FixedModStepSeqLane
    : public StorableServerObject<
          TavuProtocolMessage::FixedModStepSeqLane,
          RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, TavuProtocolMessage::FixedModStepSeqLane>, 0>
{
public:
    FixedModStepSeqLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~FixedModStepSeqLane() override;

    std::string GetDisplayPrefix() const override { return "Fixed Mod Step Sequence Lane "; }
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::FixedModStepSeqLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::FixedModStepSeqLane& message) override;

    BoolParameter& GetUseShape() { return useShape; }
    IntParameter& GetStepSmoothing() { return stepSmoothing; }

private:
    // Silent without an owning generator, for a disabled voice and on a rest step.
    static bool IsSilenced(const ModulationSourceData* vector, int32_t voice,
                           const RhythmicStepGeneratorSubRateParams& block) noexcept;

    BoolParameter useShape;
    IntParameter stepSmoothing;
};

} // namespace Corvane
