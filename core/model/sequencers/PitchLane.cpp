/*
 * Computes the pitch offset that a wave sequence's pitch lane gives a voice, from the current
 * step's transpose and tune, optionally scaled by the shape and corrected to a scale. Pitches are
 * carried as 16.16 fixed-point semitones, held in floats for the arithmetic, and turned into
 * semitones when written to the voice's slot in the patch. Entering a step goes through ApplyStep
 * and later blocks through EvaluateVoice. In the fixed-mod lane ApplyStep also records the next
 * step and the starting pitch, which EvaluateVoice needs for its glide, so it has to run first.
 */
#include "PitchLane.h"

#include <cmath>
#include <limits>

#include "ProgramPatchBase.h"
#include "RhythmicStepGenerator.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "PerformanceDescriptors.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace PitchLaneScales {

namespace {
// One row per scale, in the order of the "Scale Type" list.
constexpr int8_t kScaleCorrections[kNumChromaticScaleTypes][12] = {
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      // Major
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Minor
    {0, -1, 0, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Hrmnic Maj
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},    // Hrmnic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     // Melodic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},    // Dorian
    {0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 0, -1},     // Phrygian
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      // Lydian
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},     // Mixolydian
    {0, 0, 1, 0, 1, 0, 0, -1, 0, -1, 0, -1},    // Locrian
    {0, -1, 0, -1, 0, -1, 1, 0, -1, 0, -1, -2}, // Penta Maj
    {0, -1, 1, 0, -1, 0, -1, 0, -1, 1, 0, -1},  // Penta Min
    {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0},   // Diminished
    {0, -1, 0, 0, 1, 0, 0, -1, 0, -1, 0, -1},   // Half Dim
    {0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0},    // Augmented
    {0, -1, 0, 1, 0, 1, 0, 1, 0, 1, 0, -1},     // Whole Tone
    {0, 0, -1, 1, 0, 1, 0, 0, -1, 1, 0, -1},    // Tritone
    {0, -1, 1, 0, -1, 0, 0, 0, -1, 1, 0, -1},   // Blues
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},      // Bebop Dom
    {0, 0, -1, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Flamenco
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 0, -1},   // Romani
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 1, 0},    // Hungarian
    {0, 0, -1, 1, 0, 0, 0, -1, 0, -1, 1, 0},    // Persian
    {0, -1, 1, 0, 0, 0, 1, 0, -1, 0, -1, -2},   // Harmonics
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 0, -1},     // Acoustic
    {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0},      // Enigmatic
};
} // namespace

// Gives the shift in whole semitones for pitch class d, counted from the scale's base key. An
// unknown scale or pitch class gives 0, which leaves the pitch as it is.
int32_t Correction(int32_t scale, int32_t d)
{
    if (scale < 0 || scale >= kNumChromaticScaleTypes || d < 0 || d >= 12)
        return 0;
    return kScaleCorrections[scale][d];
}

// Converting a float outside the int32_t range is undefined in C++, so such values are pinned to
// the limits and NaN becomes 0. The bounds are written as powers of two because a float cannot
// hold 2147483647 exactly. Values in range are truncated toward zero.
int32_t SaturatingToInt(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

// With Major, base key 0 and note 60, an offset of 1.3 semitones rounds to s = 1 and d = 61 % 12 =
// 1. The correction there is -1, so the result is 0.3 semitones: the note moves into the scale and
// the detuning survives.
float CorrectToScale(float f, int32_t note, int32_t baseKey, int32_t scale)
{
    // The nearest semitone, halves away from zero, gives the pitch class; the correction
    // moves the unrounded pitch.
    const auto s = int32_t(std::lround(float(SaturatingToInt(f)) * kFixedToSemitones));
    // The remainder takes the sign of the dividend, so note 0 with base key 5 gives -5, which the
    // next lines turn into pitch class 7. Without that, Correction would reject it and return 0.
    int32_t d = (s + note - baseKey) % 12;
    if (d < 0)
        d += 12;
    return f + float(Correction(scale, d) * 65536);
}

} // namespace PitchLaneScales

using PitchLaneScales::kFixedToSemitones;
using PitchLaneScales::SaturatingToInt;

PitchStep::PitchStep(const char* name) : StorableServerObject(name)
{
    AddParameter(&transpose, "Transpose", &StepPitchTransposeDescriptor, IntValue(0), 1);
    AddParameter(&tune, "Tune", &PitchModTuneDescriptor, IntValue(0), 1);
    AddParameter(&transitionType, "Step Transition Type", &SecondStepTransitionDescriptor, IntValue(0), 1);
}

PitchStep::~PitchStep()
{
    NotifyDeletedOnce();
    // The parameters are members of the step, so they leave the child list here, while they still
    // exist.
    RemoveChildren(0, GetNumChildren(), false);
}

// A modulated value comes as four results, one for each voice of a vector. Masking with 3 picks
// the voice's own, so voice 6 uses result 2.
int32_t PitchStep::GetModulatedTranspose(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return transpose.GetModulatedValue(vector)[size_t(voice & 3)];
}

// Transpose fills the upper 16 bits and tune, in cents, adds the fraction: transpose 2 with tune
// 50 gives 131072 + 32768 = 163840, or 2.5 semitones.
int32_t PitchStep::GetPitch16(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    const int32_t t = GetModulatedTranspose(vector, voice);
    const float semitones = float(tune.GetModulatedValue(vector)[size_t(voice & 3)]) * 0.01f;
    // The shift is done unsigned because a negative transpose cannot be portably shifted left as a
    // signed value before C++20. -1 becomes 0xFFFF0000, which converts back to -65536.
    return int32_t(uint32_t(t) << 16) + SaturatingToInt(semitones * 65536.0f);
}

// Stored defaults win if they exist and can be recalled; otherwise the built-in values below
// apply. The built-in reset also deletes the children of the three numeric parameters, and it
// reports success in either case.
bool PitchStep::RecallDefaultSettings()
{
    if (HasDefaultSettings() && ServerObject::RecallDefaultSettings())
        return true;
    for (IntParameter* parameter : {&transpose, &tune, &probability}) {
        parameter->SetValue(IntValue(parameter == &probability ? kDefaultProbability : 0), kChangeModeDirect);
        parameter->DeleteAllChildObjects();
    }
    transitionType.SetValue(IntValue(0), kChangeModeDirect);
    return true;
}

void PitchStep::WriteToMessage(TavuProtocolMessage::PitchStep& message) const
{
    IntParameter::WriteToMessage(transpose, *message.mutable_transpose());
    FloatParameter::WriteToMessage(tune, *message.mutable_tune_cents());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
    IntParameter::WriteToMessage(transitionType, *message.mutable_step_transition_type());
}

void PitchStep::ReadFromMessage(const TavuProtocolMessage::PitchStep& message)
{
    IntParameter::ReadFromMessage(transpose, message.transpose());
    FloatParameter::ReadFromMessage(tune, message.tune_cents());
    // Protobuf hands out the default instance when a submessage is not set. In that case transpose
    // and tune have taken their default values, while probability and transition type stay as they
    // were.
    if (&message == &TavuProtocolMessage::PitchStep::default_instance())
        return;
    // A message without these fields leaves the current values alone rather than overwriting them
    // with zero.
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
    if (message.has_step_transition_type())
        IntParameter::ReadFromMessage(transitionType, message.step_transition_type());
}

// The plain pitch lane.

PitchLane::PitchLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    AddParameter(&useShape, "Use Shape", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&useScale, "Use Scale", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&baseKey, "Base Key", &NonModulatableKeySignatureDescriptor, IntValue(0), 1);
    AddParameter(&scaleType, "Scale Type", &ScaleTypeDescriptor, IntValue(PitchLaneScales::kMajor), 1);
}

PitchLane::~PitchLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// While the sample lane's current step does not follow pitch, the pitch lane must not write, so
// the voice keeps the pitch already in its slot. Without a generator or a sample lane nothing
// holds it back.
bool PitchLane::IsHeldBySampleLane(const ModulationSourceData* vector, int32_t voice,
                                   RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const RhythmicStepGenerator* generator = block.owningGenerator;
    RhythmicStepGeneratorLaneBase* sample = generator != nullptr ? generator->FindLaneByType(kLaneTypeSample) : nullptr;
    return sample != nullptr && !sample->IsCurrentStepPitchFollowing(vector, voice, block);
}

// The target is the block's current voice; if the voice, its patch or the patch's pitch array is
// missing, nothing is written. The shape is applied before the scale, so it is the shaped pitch
// that gets corrected. In the other order the shape could pull a corrected note out of the scale
// again.
void PitchLane::WritePitch(const PitchStep& step, bool applyShape, const ModulationSourceData* vector, int32_t voice,
                           const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    const Voice* current = block.GetCurrentVoice();
    ProgramPatchBase* patch = current != nullptr ? current->GetPatch() : nullptr;
    std::array<float, 4>* pitches = patch != nullptr ? patch->GetWaveSequenceVoiceParts(*current).pitch : nullptr;
    if (pitches == nullptr)
        return;
    float f = float(step.GetPitch16(vector, voice));
    if (applyShape)
        f *= block.shapeOutput;
    if (useScale.GetStoredValue() != 0)
        f = PitchLaneScales::CorrectToScale(f, current->GetNote(), baseKey.GetStoredValue(),
                                            scaleType.GetStoredValue());
    (*pitches)[size_t(current->GetLane())] = float(SaturatingToInt(f)) * kFixedToSemitones;
}

void PitchLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                          RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (IsHeldBySampleLane(vector, voice, block))
        return;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    if (const PitchStep* step =
            stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state)))
        WritePitch(*step, useShape.GetStoredValue() != 0, vector, voice, block);
}

// A resumed voice is treated like one entering the step: its pitch is written at once, even
// without the shape, when EvaluateVoice would write nothing.
void PitchLane::ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                            RhythmicStepGeneratorSubRateParams& block) noexcept
{
    ApplyStep(vector, voice, block);
}

void PitchLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // Without the shape the offset of the step's entry holds for the whole step.
    if (useShape.GetStoredValue() == 0 || IsHeldBySampleLane(vector, voice, block))
        return;
    // The lane state is only read here: the step is mapped with the row already stored in it,
    // whereas ApplyStep hands the whole state to the mapping.
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    if (const PitchStep* step =
            stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block)))
        WritePitch(*step, true, vector, voice, block);
}

// Takes the step that AdvanceStep returns, while GetCurrentTranspose maps the step the lane state
// already holds. Both give whole semitones from the transpose alone, without tune, shape or scale,
// and 0 when there is no step.
float PitchLane::GetTransposeAtVoiceStart(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const SoundingVoiceVector* vector = voice.GetVector();
    const PitchStep* step = stepList.GetTypedStep(stepList.AdvanceStep(vector, voice.GetLane(), block));
    return step != nullptr ? float(step->GetModulatedTranspose(vector, voice.GetLane())) : 0.0f;
}

float PitchLane::GetCurrentTranspose(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const SoundingVoiceVector* vector = voice.GetVector();
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const PitchStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice.GetLane(), block, &state));
    return step != nullptr ? float(step->GetModulatedTranspose(vector, voice.GetLane())) : 0.0f;
}

void PitchLane::WriteToMessage(TavuProtocolMessage::PitchLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    BoolParameter::WriteToMessage(useScale, *message.mutable_use_scale());
    IntParameter::WriteToMessage(baseKey, *message.mutable_base_key());
    IntParameter::WriteToMessage(scaleType, *message.mutable_scale_type());
    WriteSteps(*message.mutable_steps());
}

void PitchLane::ReadFromMessage(const TavuProtocolMessage::PitchLane& message)
{
    // The shape switch is taken from the message even if it is absent there, unlike the scale
    // settings below.
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    // Older lanes without the scale keep the lane's scale settings.
    if (&message != &TavuProtocolMessage::PitchLane::default_instance()) {
        if (message.has_use_scale())
            BoolParameter::ReadFromMessage(useScale, message.use_scale());
        if (message.has_base_key())
            IntParameter::ReadFromMessage(baseKey, message.base_key());
        if (message.has_scale_type())
            IntParameter::ReadFromMessage(scaleType, message.scale_type());
    }
    ReadSteps(message.steps());
}

// The fixed-mod pitch lane.

FixedModPitchLane::FixedModPitchLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    // By default the lane's smoothing defers to the transition type of each step; any other
    // setting overrides the steps.
    AddParameter(&useShape, "Use Shape", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&stepSmoothing, "Step Smoothing", &SecondLaneStepTransitionDescriptor,
                 IntValue(LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps), 1);
    AddParameter(&useScale, "Use Scale", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&baseKey, "Base Key", &NonModulatableKeySignatureDescriptor, IntValue(0), 1);
    AddParameter(&scaleType, "Scale Type", &SecondScaleTypeDescriptor, IntValue(PitchLaneScales::kMajor), 1);
}

FixedModPitchLane::~FixedModPitchLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// Unlike WritePitch, this finds the voice through the modulation vector and always adds a glide,
// which is in the same 16.16 units as the step's pitch. The glide goes in before shape and scale,
// so with the scale on, a glide moves through corrected pitches.
void FixedModPitchLane::WriteFixedPitch(const PitchStep& step, float glide, const ModulationSourceData* vector,
                                        int32_t voice, const RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    float f = float(step.GetPitch16(vector, voice)) + glide;
    if (useShape.GetStoredValue() != 0)
        f *= block.shapeOutput;
    const SoundingVoiceVector* voices = vector != nullptr ? vector->GetVoiceVector() : nullptr;
    const Voice* sounding = voices != nullptr ? voices->GetVoice(voice & 3) : nullptr;
    if (sounding == nullptr)
        return;
    if (useScale.GetStoredValue() != 0)
        f = PitchLaneScales::CorrectToScale(f, sounding->GetNote(), baseKey.GetStoredValue(),
                                            scaleType.GetStoredValue());
    const RhythmicStepGenerator* generator = block.owningGenerator;
    // The rest is handled after the scale correction so that the offset is exactly 0. Done
    // earlier, a note outside the scale would still be shifted, for example by -1 semitone for
    // note 61 in Major on base key 0.
    if (generator != nullptr && generator->GetTimingLane().IsPlayingStepRest(block))
        f = 0.0f;
    ProgramPatchBase* patch = sounding->GetPatch();
    std::array<float, 4>* pitches = patch != nullptr ? patch->GetWaveSequenceVoiceParts(*sounding).pitch : nullptr;
    if (pitches == nullptr)
        return;
    // A voice the generator does not enable, or one without a generator, gets 0 written rather
    // than keeping its last offset.
    const bool enabled = generator != nullptr && generator->IsVoiceEnabled(vector, voice);
    (*pitches)[size_t(sounding->GetLane())] = enabled ? float(SaturatingToInt(f)) * kFixedToSemitones : 0.0f;
}

void FixedModPitchLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                                  RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const PitchStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    if (step == nullptr)
        return;
    // Both values are fixed at step entry for the glide. fromValue is the bare step pitch, before
    // shape and scale, because WriteFixedPitch applies those to the sum later.
    state.nextStep = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
    state.fromValue = float(step->GetPitch16(vector, voice));
    WriteFixedPitch(*step, 0.0f, vector, voice, block);
}

void FixedModPitchLane::ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                                    RhythmicStepGeneratorSubRateParams& block) noexcept
{
    ApplyStep(vector, voice, block);
}

// Runs with or without the shape, since glide, rests and voice enabling can each change the result
// within a step.
void FixedModPitchLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                                      RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const PitchStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block));
    if (step == nullptr)
        return;
    // The lane's own curve applies unless it is set to use the steps, in which case the current
    // step decides.
    int32_t curve = stepSmoothing.GetStoredValue();
    if (curve == LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps)
        curve = step->GetTransitionType().GetStoredValue();
    // A next step that is not in the list (the sequence control always names one) does
    // not glide.
    const PitchStep* next = stepList.GetTypedStep(state.nextStep);
    float glide = 0.0f;
    // The distance runs from the pitch at step entry to the next step's pitch as modulated now,
    // scaled by the curve at the current gate phase. From 0 to 12 semitones (786432), a curve
    // value of 0.5 adds 393216, or 6 semitones. The current step's pitch is evaluated afresh too,
    // so modulation during the step shifts the base the glide is added to.
    if (curve != StepTransitionTypeParameterDescriptor::kStep && next != nullptr)
        glide = (float(next->GetPitch16(vector, voice)) - state.fromValue)
                * StepTransitionTypeParameterDescriptor::Curve(curve, block.timing.gatePhase);
    WriteFixedPitch(*step, glide, vector, voice, block);
}

void FixedModPitchLane::WriteToMessage(TavuProtocolMessage::FixedModPitchLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    IntParameter::WriteToMessage(stepSmoothing, *message.mutable_lane_level_step_transition_type());
    BoolParameter::WriteToMessage(useScale, *message.mutable_use_scale());
    IntParameter::WriteToMessage(baseKey, *message.mutable_base_key());
    IntParameter::WriteToMessage(scaleType, *message.mutable_scale_type());
    WriteSteps(*message.mutable_steps());
}

// There are no presence checks here: a field missing from the message is read as its default and
// replaces the lane's setting, whereas PitchLane keeps its scale settings in that case.
void FixedModPitchLane::ReadFromMessage(const TavuProtocolMessage::FixedModPitchLane& message)
{
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    IntParameter::ReadFromMessage(stepSmoothing, message.lane_level_step_transition_type());
    BoolParameter::ReadFromMessage(useScale, message.use_scale());
    IntParameter::ReadFromMessage(baseKey, message.base_key());
    IntParameter::ReadFromMessage(scaleType, message.scale_type());
    ReadSteps(message.steps());
}

} // namespace Corvane
