/*
 * Turns the current step's decibel level into a linear gain and writes it to one of the four
 * entries of the voice's volume block, which the patch hands out. ApplyStep writes the entry for a
 * step, EvaluateVoice rewrites it while the shape is in use, OnGateEnd sets it to zero and
 * ResumeVoice brings the step's gain back. These go through the block's current voice, while
 * ApplyToVoice is given the voice itself and advances the step list. When no step or volume entry
 * is found, nothing is written.
 */
#include "VolumeLane.h"

#include "GainDecibelParameterDescriptor.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

VolumeStep::VolumeStep(const char* name) : StorableServerObject(name)
{
    // The stored value counts tenths of a decibel, so the initial 0 means 0.0 dB.
    AddParameter(&volume, "Volume", &VolumeLaneVolumeDescriptor, IntValue(0), 1);
}

VolumeStep::~VolumeStep()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

float VolumeStep::GetGain(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    // The conversion yields the gains of four lanes at once, and the mask keeps the index among
    // them: voice 6 reads lane 2.
    return MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(volume, vector)[size_t(voice & 3)];
}

void VolumeStep::WriteToMessage(TavuProtocolMessage::VolumeStep& message) const
{
    FloatParameter::WriteToMessage(volume, *message.mutable_volume_db());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
}

void VolumeStep::ReadFromMessage(const TavuProtocolMessage::VolumeStep& message)
{
    FloatParameter::ReadFromMessage(volume, message.volume_db());
    if (&message == &TavuProtocolMessage::VolumeStep::default_instance())
        return;
    // A message without a probability leaves the parameter as it stands, while the volume above is
    // read in either case.
    if (message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
}

VolumeLane::VolumeLane(const char* name, int32_t laneIndex, bool loopOnly)
    : StorableServerObject(name, laneIndex, loopOnly)
{
    AddParameter(&useShape, "Use Shape", &BoolNonModulatableDescriptor, IntValue(0), 1);
}

VolumeLane::~VolumeLane()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

float* VolumeLane::CurrentVoiceFactor(const RhythmicStepGeneratorSubRateParams& block) noexcept
{
    const Voice* voice = block.GetCurrentVoice();
    ProgramPatchBase* patch = voice != nullptr ? voice->GetPatch() : nullptr;
    std::array<float, 4>* factors = patch != nullptr ? patch->GetVolumeBlock(*voice) : nullptr;
    // The voice's lane is used unmasked, so it has to be 0 to 3.
    return factors != nullptr ? &(*factors)[size_t(voice->GetLane())] : nullptr;
}

void VolumeLane::ApplyStep(const ModulationSourceData* vector, int32_t voice,
                           RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (stepList.GetStepCount() == 0)
        return;
    RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const VolumeStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepForVoice(state.step, vector, voice, block, &state));
    if (step == nullptr)
        return;
    float* factor = CurrentVoiceFactor(block);
    if (factor == nullptr)
        return;
    float gain = step->GetGain(vector, voice);
    if (useShape.GetStoredValue() != 0)
        gain *= block.shapeOutput;
    *factor = gain;
}

void VolumeLane::ResumeVoice(const ModulationSourceData* vector, int32_t voice,
                             RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // OnGateEnd left the factor at zero, so the step has to be applied again for the voice to be
    // heard.
    ApplyStep(vector, voice, block);
}

void VolumeLane::EvaluateVoice(const ModulationSourceData* vector, int32_t voice,
                               RhythmicStepGeneratorSubRateParams& block) noexcept
{
    // Without the shape the factor of the step's entry holds for the whole step.
    if (useShape.GetStoredValue() == 0)
        return;
    const RhythmicStepGeneratorLaneState& state = block.GetLaneState(sequenceControl.GetLaneIndex());
    const VolumeStep* step =
        stepList.GetTypedStep(sequenceControl.MapStepIndex(state.step, vector, voice, state.row, block));
    if (step == nullptr)
        return;
    // The product starts from the step's own gain, not from the stored factor, so the shape
    // doesn't pile up: with a gain of 0.8, shape outputs of 0.5 and then 0.25 give 0.4 and then
    // 0.2.
    if (float* factor = CurrentVoiceFactor(block))
        *factor = step->GetGain(vector, voice) * block.shapeOutput;
}

void VolumeLane::OnGateEnd(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (float* factor = CurrentVoiceFactor(block))
        *factor = 0.0f;
}

void VolumeLane::ApplyToVoice(const Voice& voice, RhythmicStepGeneratorSubRateParams& block) noexcept
{
    if (stepList.GetStepCount() == 0)
        return;
    const SoundingVoiceVector* vector = voice.GetVector();
    const int32_t lane = voice.GetLane();
    // An empty list has returned before this, so the advance has steps to work on. The gain is
    // written without the shape output even with "Use Shape" on; EvaluateVoice brings the shape
    // in.
    const VolumeStep* step = stepList.GetTypedStep(stepList.AdvanceStep(vector, lane, block));
    ProgramPatchBase* patch = voice.GetPatch();
    std::array<float, 4>* factors = patch != nullptr ? patch->GetVolumeBlock(voice) : nullptr;
    if (step != nullptr && factors != nullptr)
        (*factors)[size_t(lane)] = step->GetGain(vector, lane);
}

void VolumeLane::WriteToMessage(TavuProtocolMessage::VolumeLane& message) const
{
    BoolParameter::WriteToMessage(useShape, *message.mutable_use_shape());
    WriteSteps(*message.mutable_steps());
}

void VolumeLane::ReadFromMessage(const TavuProtocolMessage::VolumeLane& message)
{
    BoolParameter::ReadFromMessage(useShape, message.use_shape());
    ReadSteps(message.steps());
}

} // namespace Corvane
