#pragma once

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A step of the shape lane: one curve of the shape table, shifted, scaled and rotated.
class ShapeStep : public StorableServerObject<TavuProtocolMessage::ShapeStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    static constexpr int32_t kDefaultLevel = 100;

    explicit ShapeStep(const char* name = "");
    ~ShapeStep() override;

    bool RecallDefaultSettings() override;
    void WriteToMessage(TavuProtocolMessage::ShapeStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ShapeStep& message) override;

    IntParameter& GetShape() { return shape; }
    const IntParameter& GetShape() const { return shape; }
    IntParameter& GetOffset() { return offset; }
    const IntParameter& GetOffset() const { return offset; }
    IntParameter& GetLevel() { return level; }
    const IntParameter& GetLevel() const { return level; }
    IntParameter& GetStartPhase() { return startPhase; }
    const IntParameter& GetStartPhase() const { return startPhase; }
    BoolParameter& GetScaleByGate() { return scaleByGate; }
    const BoolParameter& GetScaleByGate() const { return scaleByGate; }

private:
    IntParameter shape;
    IntParameter offset;
    IntParameter level;
    IntParameter startPhase;
    BoolParameter scaleByGate;
};

class ShapeStepList : public ValueStepList<ShapeStep>
{
public:
    using ValueStepList<ShapeStep>::ValueStepList;
};

// Plays one curve across each step (or its gate) as the voice's shape output, which the
// lanes with "Use Shape" multiply into their values.
class ShapeLane
    : public StorableServerObject<TavuProtocolMessage::ShapeLane,
                                  RhythmicStepGeneratorLaneWithStepList<ShapeStepList, TavuProtocolMessage::ShapeLane>,
                                  0>
{
public:
    ShapeLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~ShapeLane() override;

    std::string GetDisplayPrefix() const override { return "Shape Lane "; }
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    // The entry value of the step the voice starts with, before its generator runs.
    void ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::ShapeLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ShapeLane& message) override;

    // The curve at a phase of the step: point i of row 0 to 359 over phase 0 to 1.
    static float CurveAt(int32_t shape, float phase, float startPhase) noexcept;

private:
    void ApplyEntryValue(const ShapeStep& step, const ModulationSourceData* vector, int32_t voice,
                         RhythmicStepGeneratorSubRateParams& block) const noexcept;
};

} // namespace Corvane
