#pragma once

#include <cstdint>

#include "RhythmicStepGeneratorLaneBase.h"
#include "RhythmicStepGeneratorStepBase.h"
#include "StorableServerObject.h"
#include "ValueStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane {

// A step of the pitch lanes: a transposition in semitones and a fine tune in cents.
class PitchStep : public StorableServerObject<TavuProtocolMessage::PitchStep, RhythmicStepGeneratorStepBase, 0>
{
public:
    explicit PitchStep(const char* name = "");
    ~PitchStep() override;

    bool RecallDefaultSettings() override;
    void WriteToMessage(TavuProtocolMessage::PitchStep& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PitchStep& message) override;

    // The voice's pitch of the step in 16.16 fixed-point semitones.
    int32_t GetPitch16(const ModulationSourceData* vector, int32_t voice) const noexcept;
    int32_t GetModulatedTranspose(const ModulationSourceData* vector, int32_t voice) const noexcept;

    IntParameter& GetTranspose() { return transpose; }
    const IntParameter& GetTranspose() const { return transpose; }
    IntParameter& GetTune() { return tune; }
    const IntParameter& GetTune() const { return tune; }
    IntParameter& GetTransitionType() { return transitionType; }
    const IntParameter& GetTransitionType() const { return transitionType; }

private:
    IntParameter transpose;
    IntParameter tune;
    IntParameter transitionType;
};

class PitchStepList : public ValueStepList<PitchStep>
{
public:
    using ValueStepList<PitchStep>::ValueStepList;
    std::string GetChildTypeName() const override { return TavuProtocolMessage::PitchStep::descriptor()->name(); }
};

// What both pitch lanes share: the step pitch in 16.16 semitones and its correction to
// one of the scales relative to a base key.
namespace PitchLaneScales {
// The semitones added to a pitch whose pitch class above the base key is d, per scale in
// the order of the "Scale Type" list.
int32_t Correction(int32_t scale, int32_t d);
// f (16.16 semitones, unrounded) moved onto the scale for a voice playing the note.
float CorrectToScale(float f, int32_t note, int32_t baseKey, int32_t scale);
// A float to a 32-bit integer, toward zero, held at the integer's limits.
int32_t SaturatingToInt(float x);
// 16.16 fixed-point semitones to semitones.
constexpr float kFixedToSemitones = 1.52587890625e-05f;
} // namespace PitchLaneScales

// The wave sequencer's pitch lane: at each step entry (and every tick with "Use Shape")
// the step's pitch, scaled by the shape and snapped to the scale, becomes the pitch offset
// of the voice that plays the step. It jumps from step to step.
class PitchLane
    : public StorableServerObject<TavuProtocolMessage::PitchLane,
                                  RhythmicStepGeneratorLaneWithStepList<PitchStepList, TavuProtocolMessage::PitchLane>,
                                  0>
{
public:
    PitchLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~PitchLane() override;

    std::string GetDisplayPrefix() const override { return "Pitch Lane "; }
    void ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::PitchLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::PitchLane& message) override;

    // The sample lane's sample choice: the "Transpose" of the step the voice starts with,
    // and of its current step; 0 without a step.
    float GetTransposeAtVoiceStart(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept;
    float GetCurrentTranspose(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept;

    BoolParameter& GetUseShape() { return useShape; }
    BoolParameter& GetUseScale() { return useScale; }
    IntParameter& GetBaseKey() { return baseKey; }
    IntParameter& GetScaleType() { return scaleType; }

private:
    // A sample step with a fixed pitch keeps the voice's pitch.
    static bool IsHeldBySampleLane(const ModulationSourceData* vector, int32_t voice,
                                   RhythmicStepGeneratorSubRateParams& block) noexcept;
    void WritePitch(const PitchStep& step, bool applyShape, const ModulationSourceData* vector, int32_t voice,
                    const RhythmicStepGeneratorSubRateParams& block) const noexcept;

    BoolParameter useShape;
    BoolParameter useScale;
    IntParameter baseKey;
    IntParameter scaleType;
};

// The pitch lane that glides: from the pitch its current step had at entry towards the
// next step's pitch across the step's gate, by the lane's or the step's curve, into the
// pitch offset of the voice at the evaluated position; a rest step plays no offset.
class FixedModPitchLane
    : public StorableServerObject<
          TavuProtocolMessage::FixedModPitchLane,
          RhythmicStepGeneratorLaneWithStepList<PitchStepList, TavuProtocolMessage::FixedModPitchLane>, 0>
{
public:
    FixedModPitchLane(const char* name, int32_t laneIndex, bool loopOnly);
    ~FixedModPitchLane() override;

    std::string GetDisplayPrefix() const override { return "Fixed Mod Pitch Lane "; }
    void ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                     RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                       RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void ApplyStep(const ModulationSourceData* vector, int32_t voice,
                   RhythmicStepGeneratorSubRateParams& block) noexcept override;
    void WriteToMessage(TavuProtocolMessage::FixedModPitchLane& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::FixedModPitchLane& message) override;

    BoolParameter& GetUseShape() { return useShape; }
    IntParameter& GetStepSmoothing() { return stepSmoothing; }
    BoolParameter& GetUseScale() { return useScale; }
    IntParameter& GetBaseKey() { return baseKey; }
    IntParameter& GetScaleType() { return scaleType; }

private:
    // glide: the way from the entry pitch so far, in 16.16 units.
    void WriteFixedPitch(const PitchStep& step, float glide, const ModulationSourceData* vector, int32_t voice,
                         const RhythmicStepGeneratorSubRateParams& block) const noexcept;

    BoolParameter useShape;
    IntParameter stepSmoothing;
    BoolParameter useScale;
    IntParameter baseKey;
    IntParameter scaleType;
};

} // namespace Corvane
