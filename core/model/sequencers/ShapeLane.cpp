/*
 * Holds the steps of a shape lane and turns the current one into the voice's shapeOutput. On
 * entering a step, ApplyStep, or ApplyToVoice for a starting voice, writes a first output and
 * fixes the start phase in the voice's block. EvaluateVoice then recomputes the output from the
 * timing phases and that start phase, and OnGateEnd sets it to zero. A step must be entered before
 * it is evaluated, because EvaluateVoice reads shapeStartPhase but does not set it.
 */
#include "ShapeLane.h"

#include "ShapeTables.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
int32_t Modulated(const IntParameter& parameter, const ModulationSourceData* vector, int32_t voice)
{
    // The modulated result holds one value for each of four voices; the mask keeps the position in
    // 0 to 3, so voice 6 reads entry 2.
    return parameter.GetModulatedValue(vector)[size_t(voice & 3)];
}

// The shape's value serves directly as the table row. A value outside the table falls back to the
// triangle, so Point is not asked for a row that does not exist.
int32_t RowOf(const ShapeStep& step)
{
    const int32_t row = step.GetShape().GetStoredValue();
    return row < 0 || row >= ShapeTables::kNumShapeTables ? ShapeTables::kTriangle : row;
}
} // namespace

ShapeStep::ShapeStep(const char* name) : StorableServerObject(name)
{
    AddParameter(&shape, "Shape", &ShapeDescriptor, IntValue(0), 1);
    AddParameter(&offset, "Offset", &ShapeOffsetDescriptor, IntValue(0), 1);
    // Offset and level are integers in hundredths: the default level of 100 scales the curve by
    // 1.0.
    AddParameter(&level, "Level", &ShapeLevelDescriptor, IntValue(kDefaultLevel), 1);
    AddParameter(&startPhase, "Start Phase", &ShapePhaseDescriptor, IntValue(0), 1);
    AddParameter(&scaleByGate, "Scale by Gate", &BoolNonModulatableDescriptor, IntValue(1), 1);
}

ShapeStep::~ShapeStep()
{
    // The parameters are members, so they are removed as children here, while they still exist;
    // they are destroyed once this body ends.
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

bool ShapeStep::RecallDefaultSettings()
{
    // Saved defaults win. The built-in values below apply if there are none or if recalling them
    // fails, so the result is true either way.
    if (HasDefaultSettings() && ServerObject::RecallDefaultSettings())
        return true;
    shape.SetValue(IntValue(0), kChangeModeDirect);
    for (IntParameter* parameter : {&offset, &level, &startPhase, &probability})
        parameter->DeleteAllChildObjects();
    offset.SetValue(IntValue(0), kChangeModeDirect);
    level.SetValue(IntValue(kDefaultLevel), kChangeModeDirect);
    startPhase.SetValue(IntValue(0), kChangeModeDirect);
    probability.SetValue(IntValue(kDefaultProbability), kChangeModeDirect);
    scaleByGate.SetValue(IntValue(1), kChangeModeDirect);
    return true;
}

void ShapeStep::WriteToMessage(TavuProtocolMessage::ShapeStep& message) const
{
    IntParameter::WriteToMessage(shape, *message.mutable_shape());
    // Offset, level, start phase and probability are integer parameters but travel as float
    // fields. Each mutable_ call also marks its field as present, which the reader relies on for
    // the last two.
    FloatParameter::WriteToMessage(offset, *message.mutable_offset());
    FloatParameter::WriteToMessage(level, *message.mutable_level());
    FloatParameter::WriteToMessage(startPhase, *message.mutable_start_phase_degrees());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
    BoolParameter::WriteToMessage(scaleByGate, *message.mutable_scale_by_gate());
}

void ShapeStep::ReadFromMessage(const TavuProtocolMessage::ShapeStep& message)
{
    IntParameter::ReadFromMessage(shape, message.shape());
    FloatParameter::ReadFromMessage(offset, message.offset());
    FloatParameter::ReadFromMessage(level, message.level());
    FloatParameter::ReadFromMessage(startPhase, message.start_phase_degrees());
    if (&message == &TavuProtocolMessage::ShapeStep::default_instance())
        return;
    // A message without these two fields leaves the current values alone. The four fields above
    // are read even when unset, from the default submessage that protobuf returns.
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
    if (message.has_scale_by_gate())
        BoolParameter::ReadFromMessage(scaleByGate, message.scale_by_gate());
}

ShapeLane::ShapeLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
}

ShapeLane::~ShapeLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// Expects phase in 0 to 1 and startPhase in 0 to below 360, so the sum stays below 720 and one
// subtraction wraps it. Phase 0.5 with start 270 gives 449.5, then 89.5, halfway between points 89
// and 90.
float ShapeLane::CurveAt(int32_t shape, float phase, float startPhase) noexcept
{
    float pos = phase * 359.0f + startPhase;
    if (pos >= 360.0f)
        pos -= 360.0f;
    const auto i = int32_t(pos);
    // Point 359 is the row's last, so it is returned without blending; reading i + 1 would run
    // past the row.
    if (i >= 359)
        return ShapeTables::Point(shape, 359);
    if (i < 0)
        return ShapeTables::Point(shape, 0);
    const float a = ShapeTables::Point(shape, i);
    const float b = ShapeTables::Point(shape, i + 1);
    return a + (b - a) * (pos - float(i));
}

// Uses point 0 of the row with the same formula as EvaluateVoice. With a point of 1.0, offset 25
// and level 50 the output is (0.25 + 1.0) * 0.5 = 0.625.
void ShapeLane::ApplyEntryValue(const ShapeStep& step, const ModulationSourceData* vector, int32_t voice,
                                RhythmicStepGeneratorSubRateParams& block) const noexcept
{
    const float off = float(Modulated(step.GetOffset(), vector, voice)) * 0.01f;
    const float lev = float(Modulated(step.GetLevel(), vector, voice)) * 0.01f;
    float out = ShapeTables::Point(RowOf(step), 0);
    out = off + out;
    out = lev * out;
    block.shapeOutput = out;
    float phase = float(Modulated(step.GetStartPhase(), vector, voice));
    // CurveAt wraps only at the top, so a negative angle is moved up one turn here: -90 becomes
    // 270.
    if (phase < 0.0f)
        phase += 360.0f;
    block.shapeStartPhase = phase;
}

void ShapeLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                          RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    // If the mapping yields no step, the block keeps its previous output and start phase.
    if (const ShapeStep* step =
            stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state)))
        ApplyEntryValue(*step, vector, voice, block);
}

void ShapeLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                              RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const ShapeStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block));
    if (step == nullptr) {
        // Other lanes multiply by this output, so 1 leaves their values unchanged when there is no
        // step.
        block.shapeOutput = 1.0f;
        return;
    }
    // The gate phase fits the curve into the gate; the step phase stretches it over the whole
    // step.
    const float phase = step->GetScaleByGate().GetStoredValue() != 0 ? block.timing.gatePhase : block.timing.stepPhase;
    const float v = CurveAt(RowOf(*step), phase, block.shapeStartPhase);
    // Offset and level are modulated afresh on each call, while the start phase stays as it was on
    // entering the step.
    const float off = float(Modulated(step->GetOffset(), vector, voice)) * 0.01f;
    const float lev = float(Modulated(step->GetLevel(), vector, voice)) * 0.01f;
    block.shapeOutput = (off + v) * lev;
}

void ShapeLane::ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (stepList.GetStepCount() == 0)
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    const int32_t lane = voice.GetLane();
    // The starting step comes from AdvanceStep, not from the stored lane state as in ApplyStep.
    // With an empty list or no step, the block is left untouched.
    if (const ShapeStep* step = stepList.GetTypedStep(stepList.AdvanceStep(vector, lane, block)))
        ApplyEntryValue(*step, vector, lane, block);
}

void ShapeLane::OnGateEnd(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // Lanes that multiply by the shape get zero from here until a step is entered or evaluated
    // again.
    block.shapeOutput = 0.0f;
}

void ShapeLane::WriteToMessage(TavuProtocolMessage::ShapeLane& message) const
{
    WriteSteps(*message.mutable_steps());
}

void ShapeLane::ReadFromMessage(const TavuProtocolMessage::ShapeLane& message)
{
    ReadSteps(message.steps());
}

} // namespace Corvane
