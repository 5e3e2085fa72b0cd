/*
 * Moves a voice's point across an x/y plane and turns it into four outputs. ApplyStep stores a
 * step's position in the block as the start point and picks the next step; EvaluateVoice then
 * glides between the two by gate phase, so it depends on that stored state. SetStep and
 * ApplyToVoice place a voice on a step outside that cycle. Points are written through
 * WriteVectorOutputs, which adds the controller offset without changing the stored point.
 */
#include "VectorEGLane.h"

#include <algorithm>

#include "ChannelValues.h"
#include "ModulationSource.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "SequencerDescriptors.h"

namespace Corvane {

namespace {
constexpr float kControllerToPosition = 2.0158732f; // 127 / 63
constexpr float kPositionToOutput = 0.007874016f;   // 1 / 127
constexpr float kPositionLimit = 127.0f;
} // namespace

// Both axes start at 0, the centre of the plane.
VectorEGStep::VectorEGStep(const char* name) : StorableServerObject(name)
{
    AddParameter(&xPosition, "X Position", &VectorEGPositionDescriptor, IntValue(0), 1);
    AddParameter(&yPosition, "Y Position", &VectorEGPositionDescriptor, IntValue(0), 1);
}

VectorEGStep::~VectorEGStep()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

int32_t VectorEGStep::GetX(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return xPosition.GetModulatedValue(vector)[size_t(voice & 3)];
}

int32_t VectorEGStep::GetY(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return yPosition.GetModulatedValue(vector)[size_t(voice & 3)];
}

void VectorEGStep::WriteToMessage(TavuProtocolMessage::VectorEGStep& message) const
{
    IntParameter::WriteToMessage(xPosition, *message.mutable_x_position());
    IntParameter::WriteToMessage(yPosition, *message.mutable_y_position());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
}

// A message without a probability leaves the present one in place, while both positions are read
// in any case.
void VectorEGStep::ReadFromMessage(const TavuProtocolMessage::VectorEGStep& message)
{
    IntParameter::ReadFromMessage(xPosition, message.x_position());
    IntParameter::ReadFromMessage(yPosition, message.y_position());
    if (&message == &TavuProtocolMessage::VectorEGStep::default_instance())
        return;
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
}

VectorEGLane::VectorEGLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    stepList.CreateChildObjects(0, kInitialSteps, kChangeModeDirect);
}

VectorEGLane::~VectorEGLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// Takes the point in position units, from -127 to 127 on each axis. A null vector or missing
// channel values count as centred controllers, which add no offset.
void VectorEGLane::WriteVectorOutputs(float x, float y, const ModulationSourceData* vector,
                                      RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // Controllers 16 and 17 around their centre 64 span the whole plane; 0 acts like 1.
    const ChannelValuesBase* channel = vector != nullptr ? vector->GetChannelValues() : nullptr;
    const float h16 = channel != nullptr ? float(channel->GetSmoothedLane(1).current) : 64.0f;
    const float h17 = channel != nullptr ? float(channel->GetSmoothedLane(2).current) : 64.0f;
    // Controller 127 lies 63 above the centre and gives an offset of 127; 1 gives -127. The lower
    // bound keeps 0, which lies 64 below, from going past that.
    const float dx = std::max(h16 - 64.0f, -63.0f) * kControllerToPosition;
    const float dy = std::max(h17 - 64.0f, -63.0f) * kControllerToPosition;
    // Point and offset can add up to 254, so the sum is limited again before scaling.
    const float px = std::min(std::max(x + dx, -kPositionLimit), kPositionLimit);
    const float py = std::min(std::max(y + dy, -kPositionLimit), kPositionLimit);
    // Each axis feeds a pair of outputs with opposite signs: a y of 127 gives about 1 on output 2
    // and -1 on output 3.
    const float values[4] = {px * kPositionToOutput, px * -kPositionToOutput, py * kPositionToOutput,
                             py * -kPositionToOutput};
    for (size_t output = 0; output < 4; ++output) {
        block.outputs[output].values[0] = values[output];
        block.outputs[output].steps[0] = 0.0f;
    }
}

// Returns false without touching x or y when there is no next step, so callers must initialise
// both.
bool VectorEGLane::GlidePoint(const ModulationSourceData* vector, int32_t voice,
                              const RhythmicStepGeneratorSubRateParams& block, float& x, float& y) const noexcept
{
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const VectorEGStep* next = stepList.GetTypedStep(state.nextStep);
    if (next == nullptr)
        return false;
    const float g = block.timing.gatePhase;
    // Phase 0 gives the stored start and phase 1 the next step: from 20 to 60, a phase of 0.25
    // gives 30. The next position is read live, the start is not.
    x = float(next->GetX(vector, voice) - block.vectorX) * g + float(block.vectorX);
    y = float(next->GetY(vector, voice) - block.vectorY) * g + float(block.vectorY);
    return true;
}

void VectorEGLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                             RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const VectorEGStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    if (step == nullptr)
        return;
    // Together with the start point stored below, this is what GlidePoint works from until the
    // next step is entered.
    state.nextStep = sequenceControl.NextStepIndexFrom(state.step, vector, voice, block, &state, state);
    block.vectorX = step->GetX(vector, voice);
    block.vectorY = step->GetY(vector, voice);
    WriteVectorOutputs(float(block.vectorX), float(block.vectorY), vector, block);
}

void VectorEGLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                                 RhythmicStepGeneratorSubRateParams& block) noexcept
{
    float x = 0.0f;
    float y = 0.0f;
    // Without a next step the voice rests at the centre, still shifted by the controllers.
    if (!GlidePoint(vector, voice, block, x, y)) {
        WriteVectorOutputs(0.0f, 0.0f, vector, block);
        return;
    }
    WriteVectorOutputs(x, y, vector, block);
}

// The end index is capped to the steps that exist: an end of 7 in a list of 4 gives 3, and an
// empty list gives -1. Loop-only lanes take their range from the loop indices, others from the
// start and end indices, where a missing one counts as 0.
int32_t VectorEGLane::LastStep() noexcept
{
    SequenceControl& control = sequenceControl;
    const SequenceControlStepIndex* start =
        control.IsLoopOnly() ? &control.GetLoopStartStepIndex() : control.GetStartStepIndex();
    const SequenceControlStepIndex* end =
        control.IsLoopOnly() ? &control.GetLoopEndStepIndex() : control.GetEndStepIndex();
    const int32_t s = start != nullptr ? start->GetStoredValue() : 0;
    const int32_t e = end != nullptr ? end->GetStoredValue() : 0;
    const SequenceControlledStepList* bound = control.GetStepList();
    const int32_t n = bound != nullptr ? bound->GetStepCount() : e - s + 1;
    return e < n ? e : n - 1;
}

void VectorEGLane::SetStep(const ModulationSourceData* vector, int32_t voice, RhythmicStepGeneratorSubRateParams& block,
                           int32_t step) noexcept
{
    if (step != LastStep()) {
        stepList.SetStepForVoice(vector, voice, block, step);
        ApplyStep(vector, voice, block);
        return;
    }
    // Sent to the last step, the voice glides on from the point it has reached, not from
    // the step it entered last.
    float x = 0.0f;
    float y = 0.0f;
    // Has to run before the assignments below, because it reads the next step and the start point
    // that they replace. If there is no next step, x and y stay 0 and the glide starts from the
    // centre.
    GlidePoint(vector, voice, block, x, y);
    stepList.SetStepForVoice(vector, voice, block, step);
    block.GetLaneState(sequenceControl.GetLaneIndex()).nextStep = step;
    // The start point is stored in whole units, so the fraction is cut off towards zero: 30.75
    // becomes 30 and -30.75 becomes -30. The outputs are not written here; the next EvaluateVoice
    // does that.
    block.vectorX = int32_t(x);
    block.vectorY = int32_t(y);
}

void VectorEGLane::ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // An empty list returns before AdvanceStep, so neither the stored point nor the outputs
    // change.
    if (stepList.GetStepCount() == 0)
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    const int32_t lane = voice.GetLane();
    const VectorEGStep* step = stepList.GetTypedStep(stepList.AdvanceStep(vector, lane, block));
    if (step == nullptr)
        return;
    // The voice is put straight on the step's position, with no glide from its former point.
    block.vectorX = step->GetX(vector, lane);
    block.vectorY = step->GetY(vector, lane);
    WriteVectorOutputs(float(block.vectorX), float(block.vectorY), vector, block);
}

void VectorEGLane::WriteToMessage(TavuProtocolMessage::VectorEGLane& message) const
{
    WriteSteps(*message.mutable_steps());
}

void VectorEGLane::ReadFromMessage(const TavuProtocolMessage::VectorEGLane& message)
{
    ReadSteps(message.steps());
}

} // namespace Corvane
