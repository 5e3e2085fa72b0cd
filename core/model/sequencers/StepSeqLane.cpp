/*
 * Turns the steps of two kinds of sequence lane into modulation values, one voice at a time.
 * ApplyStep handles entry to a step: it looks the step up, draws or samples what must stay fixed,
 * and leaves that in the block or the lane state. EvaluateVoice then recomputes the value from the
 * live step parameters and that stored state, so it relies on an earlier ApplyStep for the same
 * voice. StepSeqLane jumps between values and writes the generator outputs; FixedModStepSeqLane
 * can glide towards the next step and writes one slot of the fixed-modulation values. The shape
 * factor scales results only and is never stored.
 */
#include "StepSeqLane.h"

#include "RhythmicStepGenerator.h"
#include "StepRandom.h"
#include "TimingLane.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
// In percent; GetValue turns it into a factor of 1.0.
constexpr int32_t kDefaultValue = 100;
}

StepSeqStep::StepSeqStep(const char* name) : StorableServerObject(name)
{
    AddParameter(&valueMode, "Value Mode", &ValueModeDescriptor, IntValue(0), 1);
    AddParameter(&stepValue, "Step Value", &PercentSignedModulatableDescriptor, IntValue(kDefaultValue), 1);
    AddParameter(&transitionType, "Step Transition Type", &StepTransitionDescriptor, IntValue(0), 1);
}

StepSeqStep::~StepSeqStep()
{
    // The child range is emptied in the destructor body, while the member parameters still exist;
    // they are destroyed only after the body ends.
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// The modulated result holds one value per voice position, and the low two bits of the voice pick
// it: voice 6 reads position 2. Percent becomes a factor, so -50 gives -0.5.
float StepSeqStep::GetValue(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return float(stepValue.GetModulatedValue(vector)[size_t(voice & 3)]) * 0.01f;
}

// Stored defaults win if they exist and load; a failed load falls through to the built-in values,
// so the result is true on either path. The qualified base call bypasses virtual dispatch, which
// would otherwise land in this override again. Step value and probability also lose their child
// objects, not just their numbers.
bool StepSeqStep::RecallDefaultSettings()
{
    if (HasDefaultSettings() && ServerObject::RecallDefaultSettings())
        return true;
    stepValue.SetValue(IntValue(kDefaultValue), kChangeModeDirect);
    stepValue.DeleteAllChildObjects();
    probability.SetValue(IntValue(kDefaultProbability), kChangeModeDirect);
    probability.DeleteAllChildObjects();
    valueMode.SetValue(IntValue(0), kChangeModeDirect);
    transitionType.SetValue(IntValue(0), kChangeModeDirect);
    return true;
}

void StepSeqStep::WriteToMessage(TavuProtocolMessage::StepSeqStep& message) const
{
    // The position in the mode list, not the schema's names.
    message.set_value_mode(TavuProtocolMessage::StepSeqStep_ValueMode(valueMode.GetStoredValue()));
    FloatParameter::WriteToMessage(stepValue, *message.mutable_value_signed_percent());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
    IntParameter::WriteToMessage(transitionType, *message.mutable_step_transition_type());
}

// Mode and value are read unconditionally, while probability and transition type keep their
// present settings when the message lacks them. The default instance is recognised by address and
// stops after the first two.
void StepSeqStep::ReadFromMessage(const TavuProtocolMessage::StepSeqStep& message)
{
    valueMode.SetValue(IntValue(int32_t(message.value_mode())), kChangeModeDirect);
    FloatParameter::ReadFromMessage(stepValue, message.value_signed_percent());
    if (&message == &TavuProtocolMessage::StepSeqStep::default_instance())
        return;
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
    if (message.has_step_transition_type())
        IntParameter::ReadFromMessage(transitionType, message.step_transition_type());
}

StepSeqLane::StepSeqLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    AddParameter(&useShape, "Use Shape", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

StepSeqLane::~StepSeqLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

void StepSeqLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                            RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const StepSeqStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    // Without a step the outputs and the held value stay as they were, whereas EvaluateVoice
    // clears output 0 in that case.
    if (step == nullptr)
        return;
    // Must come before output 0 is overwritten, or the previous step's value would be lost.
    block.outputs[1] = block.outputs[0];
    float v = step->GetValue(vector, voice);
    switch (step->GetValueMode().GetStoredValue()) {
    case ParameterDescriptorValueMode::kRandomBipolar: {
        const float r = StepRandom::Next(block.Random());
        v *= r;
        // Holds the factor, not the product, so that EvaluateVoice can apply the same draw to a
        // step value that is still being modulated. With a value of 0.8 and a draw of -0.5 the
        // output is -0.4; if the value then moves to 0.4, the output follows to -0.2.
        block.heldValue = r;
        break;
    }
    case ParameterDescriptorValueMode::kRandomUnipolar: {
        // Maps the bipolar draw to the range from 0 to 1: -0.5 becomes 0.25.
        const float r = (StepRandom::Next(block.Random()) + 1.0f) * 0.5f;
        v *= r;
        block.heldValue = r;
        break;
    }
    default:
        // Here the value itself is held, before the shape is applied. Sample-and-hold reads it
        // back; the continuous mode ignores it and follows the live parameter.
        block.heldValue = v;
        break;
    }
    if (useShape.GetStoredValue() != 0)
        v *= block.shapeOutput;
    block.outputs[0].values[0] = v;
    block.outputs[0].steps[0] = 0.0f;
}

// Draws no random numbers, so how often it is called does not change the sequence of draws that
// later steps see. Output 1 is left alone, as only a step entry or a gate end moves a value there.
void StepSeqLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                                RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const StepSeqStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block));
    if (step == nullptr) {
        block.outputs[0].values[0] = 0.0f;
        block.outputs[0].steps[0] = 0.0f;
        return;
    }
    float v = step->GetValue(vector, voice);
    switch (step->GetValueMode().GetStoredValue()) {
    case ParameterDescriptorValueMode::kRandomBipolar:
    case ParameterDescriptorValueMode::kRandomUnipolar:
        v *= block.heldValue;
        break;
    case ParameterDescriptorValueMode::kSampleAndHold:
        v = block.heldValue;
        break;
    default:
        break;
    }
    if (useShape.GetStoredValue() != 0)
        v *= block.shapeOutput;
    block.outputs[0].values[0] = v;
    block.outputs[0].steps[0] = 0.0f;
}

void StepSeqLane::OnGateEnd(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // The closing value moves to output 1 before output 0 drops to zero; the reverse order would
    // put zero in both.
    block.outputs[1] = block.outputs[0];
    block.outputs[0].values[0] = 0.0f;
    block.outputs[0].steps[0] = 0.0f;
}

void StepSeqLane::WriteToMessage(TavuProtocolMessage::StepSeqLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    WriteSteps(*message.mutable_steps());
}

void StepSeqLane::ReadFromMessage(const TavuProtocolMessage::StepSeqLane& message)
{
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    ReadSteps(message.steps());
}

FixedModStepSeqLane::FixedModStepSeqLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    AddParameter(&useShape, "Use Shape", &BoolNonModulatableDescriptor, IntValue(0), 1);
    // Starts by deferring to the steps, so each step's own transition type applies until the lane
    // is given one.
    AddParameter(&stepSmoothing, "Step Smoothing", &LaneStepTransitionDescriptor,
                 IntValue(LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps), 1);
}

FixedModStepSeqLane::~FixedModStepSeqLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

namespace {

// Only the fixed-modulation values are redirected. Lane state, random state and shape output still
// come from the block that was passed in.
FixedModulationValues& FixedValuesOf(RhythmicStepGeneratorSubRateParams& block)
{
    return (block.outputBlock != nullptr ? *block.outputBlock : block).fixedModulation;
}

} // namespace

bool FixedModStepSeqLane::IsSilenced(const ModulationSourceData* vector, int32_t voice,
                                     const RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const RhythmicStepGenerator* generator = block.owningGenerator;
    // The null test has to stay first, since the two tests after it dereference the generator.
    return generator == nullptr || !generator->IsVoiceEnabled(vector, voice)
           || generator->GetTimingLane().IsPlayingStepRest(block);
}

void FixedModStepSeqLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                                    RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const StepSeqStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    if (step == nullptr)
        return;
    // Chosen on entry and kept, so that EvaluateVoice aims at the same target for the whole glide.
    state.nextStep = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
    FixedModulationValues& fixed = FixedValuesOf(block);
    const auto position = size_t(voice & 3);
    float v = step->GetValue(vector, voice);
    const int32_t mode = step->GetValueMode().GetStoredValue();
    if (mode == ParameterDescriptorValueMode::kRandomBipolar || mode == ParameterDescriptorValueMode::kRandomUnipolar) {
        float r = 0.0f;
        // A glide into this step may already have drawn its factor. Using that one makes the step
        // start where the glide was heading; a fresh draw would cause a jump. It was mapped to the
        // unipolar range when drawn, so it is taken unchanged.
        if (fixed.predrawnFlag[position] != 0.0f) {
            r = fixed.predrawnRandom[position];
        } else {
            r = StepRandom::Next(block.Random());
            if (mode == ParameterDescriptorValueMode::kRandomUnipolar)
                r = (r + 1.0f) * 0.5f;
        }
        v *= r;
        fixed.held[position] = r;
    } else {
        fixed.held[position] = v;
    }
    // Cleared whatever the mode, so that a factor drawn for this step cannot be taken for a later
    // one.
    fixed.predrawnFlag[position] = 0.0f;
    // The start of the glide is stored before shape and silencing. EvaluateVoice applies the shape
    // itself, so a shaped value here would be scaled twice: 0.8 with a shape of 0.5 must give 0.4,
    // not 0.2.
    state.fromValue = v;
    if (useShape.GetStoredValue() != 0)
        v *= block.shapeOutput;
    if (IsSilenced(vector, voice, block))
        v = 0.0f;
    fixed.value[position] = v;
}

void FixedModStepSeqLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                                        RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    FixedModulationValues& fixed = FixedValuesOf(block);
    const auto position = size_t(voice & 3);
    const StepSeqStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block));
    if (step == nullptr) {
        fixed.value[position] = 0.0f;
        return;
    }
    // In the continuous mode the start of the glide follows modulation of the step; the other
    // modes keep the start that ApplyStep stored.
    if (step->GetValueMode().GetStoredValue() == ParameterDescriptorValueMode::kContinuous)
        state.fromValue = step->GetValue(vector, voice);
    // A transition type set on the lane overrides those of the steps; kUseSteps hands the choice
    // to the current step, not to the one being approached.
    int32_t curve = stepSmoothing.GetStoredValue();
    if (curve == LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps)
        curve = step->GetTransitionType().GetStoredValue();
    const StepSeqStep* next = stepList.GetTypedStep(state.nextStep);
    const bool shaped = useShape.GetStoredValue() != 0;
    // With the step curve or no next step there is nothing to glide to, so the start value is held
    // for the gate. A rest gives zero here but leaves fromValue intact.
    if (curve == StepTransitionTypeParameterDescriptor::kStep || next == nullptr) {
        float v = block.owningGenerator != nullptr && block.owningGenerator->GetTimingLane().IsPlayingStepRest(block)
                      ? 0.0f
                      : state.fromValue;
        if (shaped)
            v *= block.shapeOutput;
        fixed.value[position] = v;
        return;
    }
    // Read again on each call, so the target moves with its modulation while the glide is under
    // way.
    float target = next->GetValue(vector, voice);
    switch (next->GetValueMode().GetStoredValue()) {
    case ParameterDescriptorValueMode::kRandomBipolar:
    case ParameterDescriptorValueMode::kRandomUnipolar:
        // Draws once per glide. The flag keeps the factor in place for later calls, as a new draw
        // each time would make the target jump about; ApplyStep uses the factor up and clears the
        // flag.
        if (fixed.predrawnFlag[position] == 0.0f) {
            float r = StepRandom::Next(block.Random());
            if (next->GetValueMode().GetStoredValue() == ParameterDescriptorValueMode::kRandomUnipolar)
                r = (r + 1.0f) * 0.5f;
            fixed.predrawnRandom[position] = r;
            fixed.predrawnFlag[position] = 1.0f;
        }
        target *= fixed.predrawnRandom[position];
        break;
    case ParameterDescriptorValueMode::kSampleAndHold:
        target = fixed.held[position];
        break;
    default:
        break;
    }
    // Interpolates from the start value to the target: from 0.2 to 0.8, a curve result of 0.5
    // gives 0.5.
    float v = (target - state.fromValue) * StepTransitionTypeParameterDescriptor::Curve(curve, block.timing.gatePhase)
              + state.fromValue;
    if (IsSilenced(vector, voice, block))
        v = 0.0f;
    if (shaped)
        v *= block.shapeOutput;
    fixed.value[position] = v;
}

void FixedModStepSeqLane::WriteToMessage(TavuProtocolMessage::FixedModStepSeqLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    IntParameter::WriteToMessage(stepSmoothing, *message.mutable_lane_level_step_transition_type());
    WriteSteps(*message.mutable_steps());
}

void FixedModStepSeqLane::ReadFromMessage(const TavuProtocolMessage::FixedModStepSeqLane& message)
{
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    IntParameter::ReadFromMessage(stepSmoothing, message.lane_level_step_transition_type());
    ReadSteps(message.steps());
}

} // namespace Corvane
