/*
 * Closes the gate of a wave-sequence voice whose current gate step has a modulated width of
 * exactly 0; other widths are only reported, through CurrentStepValue. ApplyStep and ResumeVoice
 * look up the step from the lane state in the block and act on the block's current voice.
 * ApplyToVoice instead advances the step list itself and acts on the voice it is given. Nothing
 * here reopens a gate.
 */
#include "PulseWidthLane.h"

#include <algorithm>

#include "ProgramPatchBase.h"
#include "RhythmicStepGenerator.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

PulseWidthStep::PulseWidthStep(const char* name) : StorableServerObject(name)
{
    // The last argument aside, a new step starts at the same width of 100 that CurrentStepValue
    // reports when there is no step.
    AddParameter(&stepValue, "Step Value", &PercentUnsignedModulatableDescriptor, IntValue(kDefaultWidth), 1);
}

PulseWidthStep::~PulseWidthStep()
{
    // Done in this body because stepValue is destroyed before any base destructor runs.
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

int32_t PulseWidthStep::GetWidth(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    // The mask keeps the index within the four values of a voice vector: voice 6 reads element 2.
    return stepValue.GetModulatedValue(vector)[size_t(voice & 3)];
}

void PulseWidthStep::WriteToMessage(TavuProtocolMessage::PulseWidthStep& message) const
{
    FloatParameter::WriteToMessage(stepValue, *message.mutable_value_unsigned_percent());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
}

void PulseWidthStep::ReadFromMessage(const TavuProtocolMessage::PulseWidthStep& message)
{
    FloatParameter::ReadFromMessage(stepValue, message.value_unsigned_percent());
    // An absent protobuf field reads as a default message, so without this test a message lacking
    // the probability would overwrite the present one.
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
}

PulseWidthLane::PulseWidthLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
}

PulseWidthLane::~PulseWidthLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

const PulseWidthStep* PulseWidthLane::CurrentStep(const ModulationSourceData* vector, int32_t voice,
                                                  RhythmicStepGeneratorSubRateParams& block) noexcept
{
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    // state.step is a position in the sequence; the mapping turns it into the index of the step to
    // play for this voice.
    return stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
}

uint16_t PulseWidthLane::CurrentStepValue(const ModulationSourceData* vector, int32_t voice,
                                          RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const PulseWidthStep* step = CurrentStep(vector, voice, block);
    return step != nullptr ? uint16_t(step->GetWidth(vector, voice)) : uint16_t(PulseWidthStep::kDefaultWidth);
}

void PulseWidthLane::CloseGate(const Voice& voice) noexcept
{
    ProgramPatchBase* patch = voice.GetPatch();
    if (patch == nullptr)
        return;
    // The pointer is null when the voice has no gate level to close. The lane indexes four floats
    // unmasked, so it must be 0 to 3.
    if (std::array<float, 4>* gate = patch->GetWaveSequenceVoiceParts(voice).gateLevel)
        (*gate)[size_t(voice.GetLane())] = 0.0f;
}

void PulseWidthLane::CheckGate(const ModulationSourceData* vector, int32_t voice,
                               RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const PulseWidthStep* step = CurrentStep(vector, voice, block);
    // A missing step counts as open, in line with the default width, and a width of 1 also leaves
    // the gate alone.
    if (step == nullptr || step->GetWidth(vector, voice) != 0)
        return;
    if (const Voice* current = block.GetCurrentVoice())
        CloseGate(*current);
}

void PulseWidthLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                               RhythmicStepGeneratorSubRateParams& block) noexcept
{
    CheckGate(vector, voice, block);
}

void PulseWidthLane::ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                                 RhythmicStepGeneratorSubRateParams& block) noexcept
{
    CheckGate(vector, voice, block);
}

void PulseWidthLane::ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const int32_t count = stepList.GetStepCount();
    // Also keeps count - 1 below from becoming -1.
    if (count == 0)
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    const int32_t lane = voice.GetLane();
    int32_t index = stepList.AdvanceStep(vector, lane, block);
    if (block.owningGenerator != nullptr && block.owningGenerator->UsesExternalTiming()) {
        // With external timing the index is held at the last step, so 9 in a list of 8 becomes 7.
        // Storing it makes later CurrentStep lookups start from the same position.
        index = std::min(index, count - 1);
        block.GetLaneState(sequenceControl.GetLaneIndex()).step = index;
    }
    const PulseWidthStep* step = stepList.GetTypedStep(index);
    if (step != nullptr && step->GetWidth(vector, lane) == 0)
        CloseGate(voice);
}

void PulseWidthLane::WriteToMessage(TavuProtocolMessage::PulseWidthLane& message) const
{
    WriteSteps(*message.mutable_steps());
}

void PulseWidthLane::ReadFromMessage(const TavuProtocolMessage::PulseWidthLane& message)
{
    ReadSteps(message.steps());
}

} // namespace Corvane
