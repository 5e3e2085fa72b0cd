#pragma once

#include <cstdint>

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A point of a vector envelope: X and Y from -127 to 127.
class VectorEGStep : public StorableServerObject<TavuProtocolMessage::VectorEGStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    explicit VectorEGStep(const char* name = "");
    ~VectorEGStep() override;

    void WriteToMessage(TavuProtocolMessage::VectorEGStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VectorEGStep& message) override;

    int32_t GetX(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetY(const ModulationSourceData* vector, int32_t voice) const noexcept;

    IntParameter& GetXPosition() { return xPosition; }
    const IntParameter& GetXPosition() const { return xPosition; }
    IntParameter& GetYPosition() { return yPosition; }
    const IntParameter& GetYPosition() const { return yPosition; }

private:
    IntParameter xPosition;
    IntParameter yPosition;
};

class VectorEGStepList : public ValueStepList<VectorEGStep>
{
public:
    using ValueStepList<VectorEGStep>::ValueStepList;
    std::string GetChildTypeName() const override { return TavuProtocolMessage::VectorEGStep::descriptor()->name(); }
};

// The vector envelope lane: each voice glides from its current step's point to the next
// step's across the step's gate; the point, moved by controllers 16 and 17 of the channel,
// becomes the generator's outputs X+, X-, Y+ and Y-.
class VectorEGLane : public StorableServerObject<
                         TavuProtocolMessage::VectorEGLane,
                         RhythmicStepGeneratorLaneWithStepList<VectorEGStepList, TavuProtocolMessage::VectorEGLane>, 0>
{
public:
    static constexpr int32_t kInitialSteps = 5;

    VectorEGLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~VectorEGLane() override;

    std::string GetDisplayPrefix() const override { return "Vector EG Lane "; }
    void SetStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                 int32_t step) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept override;
    // Only the steps are stored; the message's centre values and equal-power switch are
    // neither written nor read.
    void WriteToMessage(TavuProtocolMessage::VectorEGLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VectorEGLane& message) override;

    // The outputs of a point (x, y), moved by the channel's controllers 16 and 17.
    static void WriteVectorOutputs(float x, float y, const ModulationSourceData* vector,
                                   RhythmicStepGeneratorSubRateParams& block) noexcept;

private:
    // The point reached on the glide towards the next step at the voice's gate phase.
    bool GlidePoint(const ModulationSourceData* vector, int32_t voice, const RhythmicStepGeneratorSubRateParams& block,
                    float& x, float& y) const noexcept;
    // The step the sequence ends on: the loop end in loop-only lanes, else the end step,
    // held inside the list.
    int32_t LastStep() noexcept;
};

} // namespace Corvane
