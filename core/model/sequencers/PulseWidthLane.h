#pragma once

#include <cstdint>

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A step of the gate lane: the share of the step's length that its gate stays open.
class PulseWidthStep
    : public StorableServerObject<TavuProtocolMessage::PulseWidthStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    static constexpr int32_t kDefaultWidth = 100;

    explicit PulseWidthStep(const char* name = "");
    ~PulseWidthStep() override;

    void WriteToMessage(TavuProtocolMessage::PulseWidthStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PulseWidthStep& message) override;

    // The voice's modulated "Step Value" in percent.
    int32_t GetWidth(const ModulationSourceData* vector, int32_t voice) const noexcept;

    IntParameter& GetStepValue() { return stepValue; }
    const IntParameter& GetStepValue() const { return stepValue; }

private:
    IntParameter stepValue;
};

class PulseWidthStepList : public ValueStepList<PulseWidthStep>
{
public:
    using ValueStepList<PulseWidthStep>::ValueStepList;
    std::string GetChildTypeName() const override { return TavuProtocolMessage::PulseWidthStep::descriptor()->name(); }
};

// The gate lane: the timing lane opens each step's gate for the lane's current width, and
// a width of 0 closes the gate of the wave-sequence voice that plays the step.
class PulseWidthLane
    : public StorableServerObject<
          TavuProtocolMessage::PulseWidthLane,
          RhythmicStepGeneratorLaneWithStepList<PulseWidthStepList, TavuProtocolMessage::PulseWidthLane>, 0>
{
public:
    PulseWidthLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~PulseWidthLane() override;

    std::string GetDisplayPrefix() const override { return "Gate Lane "; }
    void ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::PulseWidthLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PulseWidthLane& message) override;

    // The width of the voice's current step, 100 without one.
    uint16_t CurrentStepValue(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept;

private:
    const PulseWidthStep* CurrentStep(const ModulationSourceData* vector, int32_t voice,
                                      RhythmicStepGeneratorSubRateParams& block) noexcept;
    void CheckGate(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept;
    // Only ever closes a gate: the voice's gate level at its position becomes 0.
    static void CloseGate(const Voice& voice) noexcept;
};

} // namespace Corvane
