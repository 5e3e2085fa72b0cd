#include "StepSeqLane.h"

#include "StepRandom.h"
#include "descriptors/SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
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
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

float StepSeqStep::GetValue(const ModulationSourceData* vector, int32_t voice) const
{
    return float(stepValue.GetModulatedValue(vector)[size_t(voice & 3)]) * 0.01f;
}

bool StepSeqStep::RecallDefaultSettings()
{
    if (HasDefaultSettings() && ServerObject::RecallDefaultSettings())
        return true;
    stepValue.SetValue(IntValue(kDefaultValue), kChangeModeDirect);
    stepValue.DeleteChildObjects(0, stepValue.GetNumChildren(), kChangeModeDirect);
    probability.SetValue(IntValue(kDefaultProbability), kChangeModeDirect);
    probability.DeleteChildObjects(0, probability.GetNumChildren(), kChangeModeDirect);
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

void StepSeqLane::ApplyStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block)
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const StepSeqStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    if (step == nullptr)
        return;
    block.outputs[1] = block.outputs[0];
    float v = step->GetValue(vector, voice);
    switch (step->GetValueMode().GetStoredValue()) {
    case ParameterDescriptorValueMode::kRandomBipolar: {
        const float r = StepRandom::Next(block.Random());
        v *= r;
        block.heldValue = r;
        break;
    }
    case ParameterDescriptorValueMode::kRandomUnipolar: {
        const float r = (StepRandom::Next(block.Random()) + 1.0f) * 0.5f;
        v *= r;
        block.heldValue = r;
        break;
    }
    default:
        block.heldValue = v;
        break;
    }
    if (useShape.GetStoredValue() != 0)
        v *= block.shapeOutput;
    block.outputs[0].values[0] = v;
    block.outputs[0].steps[0] = 0.0f;
}

void StepSeqLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                                RhythmicStepGeneratorSubRateParams& block)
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

void StepSeqLane::OnGateEnd(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& block)
{
    block.outputs[1] = block.outputs[0];
    block.outputs[0].values[0] = 0.0f;
    block.outputs[0].steps[0] = 0.0f;
}

void StepSeqLane::WriteToMessage(TavuProtocolMessage::StepSeqLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    for (int i = 0; i < stepList.GetNumChildren(); ++i)
        if (const StepSeqStep* step = stepList.GetTypedStep(i))
            step->WriteToMessage(*message.add_steps());
}

void StepSeqLane::ReadFromMessage(const TavuProtocolMessage::StepSeqLane& message)
{
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    stepList.DeleteChildObjects(0, stepList.GetNumChildren(), kChangeModeDirect);
    const int created = stepList.CreateChildObjects(0, message.steps_size(), kChangeModeDirect);
    for (int i = 0; i < created; ++i)
        if (StepSeqStep* step = stepList.GetTypedStep(i))
            step->ReadFromMessage(message.steps(i));
    sequenceControl.SetStepList(&stepList);
}

} // namespace Corvane
