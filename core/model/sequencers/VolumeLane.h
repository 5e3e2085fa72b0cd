#pragma once

#include <cstdint>

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A step of the volume lane: a level in tenths of a decibel, -85.0 dB and below silent.
class VolumeStep : public StorableServerObject<TavuProtocolMessage::VolumeStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    explicit VolumeStep(const char* name = "");
    ~VolumeStep() override;

    void WriteToMessage(TavuProtocolMessage::VolumeStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VolumeStep& message) override;

    // The voice's linear gain, its modulations taken into account.
    float GetGain(const ModulationSourceData* vector, int32_t voice) const noexcept;

    IntParameter& GetVolume() { return volume; }
    const IntParameter& GetVolume() const { return volume; }

private:
    IntParameter volume;
};

class VolumeStepList : public ValueStepList<VolumeStep>
{
public:
    using ValueStepList<VolumeStep>::ValueStepList;
    std::string GetChildTypeName() const override { return TavuProtocolMessage::VolumeStep::descriptor()->name(); }
};

// The volume lane of the wave sequencer: the current step's gain becomes the volume factor
// of the voice that plays it, scaled across the step by the shape lane with "Use Shape".
class VolumeLane : public StorableServerObject<
                       TavuProtocolMessage::VolumeLane,
                       RhythmicStepGeneratorLaneWithStepList<VolumeStepList, TavuProtocolMessage::VolumeLane>, 0>
{
public:
    VolumeLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~VolumeLane() override;

    std::string GetDisplayPrefix() const override { return "Volume Lane "; }
    void ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void OnGateEnd(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::VolumeLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VolumeLane& message) override;

    BoolParameter& GetUseShape() { return useShape; }

private:
    // The volume factor entry of the block's current voice, or none.
    static float* CurrentVoiceFactor(const RhythmicStepGeneratorSubRateParams& block) noexcept;

    BoolParameter useShape;
};

} // namespace Corvane
