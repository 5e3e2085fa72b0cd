/*
 * Holds the settings of one step of a timing lane, hands out their modulated values for a voice,
 * and moves them to and from storage, along with the list that creates such steps. A step keeps a
 * pointer to its lane, which supplies the duration descriptor and the modes that decide which
 * parameters are enabled. Length and crossfade each exist in two forms, as a time and as a note
 * with a multiplier. Both forms are kept and stored whatever the mode, so a mode change only
 * enables or disables parameters. The getters return parameter values and leave the conversion to
 * ticks or note units to their caller.
 */
#include "TimingStep.h"

#include <cmath>

#include "TimingLane.h"
#include "SequencerDescriptors.h"
#include "descriptors/SharedDescriptors.h"

namespace Corvane {

namespace {
constexpr int32_t kDefaultNote = 9;          // "1/8"
constexpr int32_t kDefaultTime = 250;        // 1/3 s
constexpr int32_t kDefaultCrossfadeNote = 6; // "1/16"
constexpr int32_t kDefaultCrossfadeTime = 50;

// Old whole-millisecond times in quanta of the descriptor.
int32_t QuantaOfMilliseconds(int32_t milliseconds, float quantaPerSecond)
{
    // The product is rounded first, then scaled by 0.001 and cut, not rounded again. At 750 quanta
    // per second, 333 ms gives 249750, then 249.75, and ends as 249.
    return int32_t(float(std::lroundf(float(milliseconds) * quantaPerSecond)) * 0.001f);
}
} // namespace

// The lane is set in the initializer list because the body already needs it: DurationDescriptor()
// picks the descriptor of durationTime through it, and ApplyLaneMode() reads its modes. A null
// owner is allowed.
TimingStep::TimingStep(const char* name, TimingLane* owner) : StorableServerObject(name), lane(owner)
{
    AddParameter(&stepType, "Step Type", &StepTypeDescriptor, IntValue(0), 1);
    AddParameter(&durationNote, "Duration Note", &NoteLengthDescriptor, IntValue(kDefaultNote), 1);
    AddParameter(&durationMultiplier, "Duration Note Multiplier", &BaseNoteMultiplierDescriptor, IntValue(1), 1);
    AddParameter(&durationTime, "Duration Time",
                 const_cast<MultiplicativelyModulatedQuantizedTimeParameterDescriptor*>(&DurationDescriptor()),
                 IntValue(kDefaultTime), 1);
    AddParameter(&crossfadeNote, "XFade Duration Note", &NoteLengthWithOffDescriptor, IntValue(kDefaultCrossfadeNote),
                 1);
    AddParameter(&crossfadeMultiplier, "XFade Duration Note Multiplier", &BaseNoteMultiplierDescriptor, IntValue(1), 1);
    AddParameter(&crossfadeTime, "XFade Duration Time", &CrossfadeDurationDescriptor, IntValue(kDefaultCrossfadeTime),
                 1);
    AddParameter(&fadeInShape, "Fade-in Shape", &CrossfadeShapeDescriptor, IntValue(0), 1);
    AddParameter(&fadeOutShape, "Fade-out Shape", &CrossfadeShapeDescriptor, IntValue(0), 1);
    ApplyLaneMode();
}

// The parameters are members of this object, so the child list lets go of them here, before the
// members are destroyed and the base destructors run.
TimingStep::~TimingStep()
{
    NotifyDeletedOnce();
    RemoveChildren(0, GetNumChildren(), false);
}

// Without a lane the shared StepTimeDescriptor stands in, so callers get a valid reference either
// way.
const MultiplicativelyModulatedQuantizedTimeParameterDescriptor& TimingStep::DurationDescriptor() const noexcept
{
    return lane != nullptr ? lane->GetDurationDescriptor() : StepTimeDescriptor;
}

int32_t TimingStep::GetDuration(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return DurationDescriptor().GetModulatedValue(durationTime, vector, voice);
}

// The modulated value comes as a group of four lanes and voice & 3 picks one, so voice 6 reads
// lane 2. The mask drops the group number, so the vector has to be the one for the voice's own
// group.
int32_t TimingStep::GetDurationNote(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return durationNote.GetModulatedValue(vector)[size_t(voice & 3)];
}

int32_t TimingStep::GetDurationMultiplier(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return durationMultiplier.GetModulatedValue(vector)[size_t(voice & 3)];
}

// Unlike the duration, this goes through one shared descriptor that does not depend on the lane.
int32_t TimingStep::GetCrossfadeTime(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return CrossfadeDurationDescriptor.GetModulatedValue(crossfadeTime, vector, voice);
}

int32_t TimingStep::GetCrossfadeNote(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return crossfadeNote.GetModulatedValue(vector)[size_t(voice & 3)];
}

int32_t TimingStep::GetCrossfadeMultiplier(const ModulationSourceData* vector, int32_t voice) const noexcept
{
    return crossfadeMultiplier.GetModulatedValue(vector)[size_t(voice & 3)];
}

// Brings the enabled flags in line with the lane's stored mode and crossfade type. It does nothing
// without a lane and leaves the two fade shapes alone; those are switched in ApplyCrossfadeType().
void TimingStep::ApplyLaneMode()
{
    if (lane == nullptr)
        return;
    const bool time = lane->GetMode().GetStoredValue() == ParameterDescriptorSequenceMode::kTime;
    durationTime.SetEnabled(time);
    durationNote.SetEnabled(!time);
    durationMultiplier.SetEnabled(!time);
    const bool crossfadeTimeMode = lane->GetCrossfadeType().GetStoredValue() == ParameterDescriptorXFadeType::kTime;
    crossfadeTime.SetEnabled(crossfadeTimeMode);
    crossfadeNote.SetEnabled(!crossfadeTimeMode);
    crossfadeMultiplier.SetEnabled(!crossfadeTimeMode);
}

// Takes the mode as an argument instead of reading it from the lane, so it also works on a step
// without one. Mode 0 enables the time; any other value enables the note and its multiplier.
void TimingStep::ApplyDurationMode(int32_t mode)
{
    durationNote.SetEnabled(mode != 0);
    durationMultiplier.SetEnabled(mode != 0);
    durationTime.SetEnabled(mode == 0);
}

// With kOff all five crossfade parameters end up disabled, since none of the comparisons holds.
// The fade shapes apply to both kTempo and kTime.
void TimingStep::ApplyCrossfadeType(int32_t type)
{
    crossfadeNote.SetEnabled(type == ParameterDescriptorXFadeType::kTempo);
    crossfadeMultiplier.SetEnabled(type == ParameterDescriptorXFadeType::kTempo);
    crossfadeTime.SetEnabled(type == ParameterDescriptorXFadeType::kTime);
    fadeInShape.SetEnabled(type != ParameterDescriptorXFadeType::kOff);
    fadeOutShape.SetEnabled(type != ParameterDescriptorXFadeType::kOff);
}

bool TimingStep::RecallDefaultSettings()
{
    // Default settings kept for this object win. The fixed values below are used only if there are
    // none or recalling them fails, so the method returns true on both paths.
    if (HasDefaultSettings() && ServerObject::RecallDefaultSettings())
        return true;
    stepType.SetValue(IntValue(0), kChangeModeDirect);
    durationNote.SetValue(IntValue(kDefaultNote), kChangeModeDirect);
    durationMultiplier.SetValue(IntValue(1), kChangeModeDirect);
    durationTime.SetValue(IntValue(kDefaultTime), kChangeModeDirect);
    crossfadeNote.SetValue(IntValue(kDefaultCrossfadeNote), kChangeModeDirect);
    crossfadeMultiplier.SetValue(IntValue(1), kChangeModeDirect);
    crossfadeTime.SetValue(IntValue(kDefaultCrossfadeTime), kChangeModeDirect);
    fadeInShape.SetValue(IntValue(0), kChangeModeDirect);
    fadeOutShape.SetValue(IntValue(0), kChangeModeDirect);
    probability.SetValue(IntValue(kDefaultProbability), kChangeModeDirect);
    // Resetting the value does not touch what hangs below the parameter, so its child objects are
    // deleted separately.
    probability.DeleteAllChildObjects();
    return true;
}

void TimingStep::WriteToMessage(TavuProtocolMessage::TimingStep& message) const
{
    // The index itself: a Gate step is stored as 2.
    message.set_step_type(TavuProtocolMessage::StepType(stepType.GetStoredValue()));
    IntParameter::WriteToMessage(durationNote, *message.mutable_step_tempo_duration());
    FloatParameter::WriteToMessage(durationTime, *message.mutable_step_time_duration_seconds());
    IntParameter::WriteToMessage(durationMultiplier, *message.mutable_step_duration_multiplier());
    IntParameter::WriteToMessage(crossfadeNote, *message.mutable_crossfade_tempo_duration());
    FloatParameter::WriteToMessage(crossfadeTime, *message.mutable_crossfade_time_duration_seconds());
    IntParameter::WriteToMessage(fadeInShape, *message.mutable_fade_in_shape());
    IntParameter::WriteToMessage(fadeOutShape, *message.mutable_fade_out_shape());
    FloatParameter::WriteToMessage(probability, *message.mutable_probability_unsigned_percent());
    IntParameter::WriteToMessage(crossfadeMultiplier, *message.mutable_crossfade_duration_multiplier());
}

void TimingStep::ReadFromMessage(const TavuProtocolMessage::TimingStep& message)
{
    // An unset submessage reads as protobuf's shared default instance. The address comparison
    // tells such a message from one that was really stored, and the presence checks below count
    // only for the latter.
    const bool stored = &message != &TavuProtocolMessage::TimingStep::default_instance();
    const float quanta = DurationDescriptor().GetScale();
    stepType.SetValue(IntValue(int32_t(message.step_type())), kChangeModeDirect);
    IntParameter::ReadFromMessage(durationNote, message.step_tempo_duration());
    // The whole-millisecond field takes precedence when it is present; otherwise the field in
    // seconds is read. WriteToMessage() fills only the seconds, so a step saved again moves to
    // that form.
    if (stored && message.has_step_time_duration())
        durationTime.SetValue(IntValue(QuantaOfMilliseconds(message.step_time_duration().value(), quanta)),
                              kChangeModeDirect);
    else
        FloatParameter::ReadFromMessage(durationTime, message.step_time_duration_seconds());
    if (stored && message.has_crossfade_time_duration())
        crossfadeTime.SetValue(IntValue(QuantaOfMilliseconds(message.crossfade_time_duration().value(), quanta)),
                               kChangeModeDirect);
    else
        FloatParameter::ReadFromMessage(crossfadeTime, message.crossfade_time_duration_seconds());
    IntParameter::ReadFromMessage(durationMultiplier, message.step_duration_multiplier());
    IntParameter::ReadFromMessage(crossfadeNote, message.crossfade_tempo_duration());
    IntParameter::ReadFromMessage(fadeInShape, message.fade_in_shape());
    IntParameter::ReadFromMessage(fadeOutShape, message.fade_out_shape());
    // If the field is missing, the probability keeps its current value, whereas the other
    // parameters are read even from an empty submessage.
    if (stored && message.has_probability_unsigned_percent())
        FloatParameter::ReadFromMessage(probability, message.probability_unsigned_percent());
    IntParameter::ReadFromMessage(crossfadeMultiplier, message.crossfade_duration_multiplier());
}

TimingStepList::TimingStepList(RhythmicStepGeneratorLaneBase* lane) : DynamicSizeObjectGroup("Step List"), owner(lane)
{
}

TimingStepList::~TimingStepList()
{
    NotifyDeletedOnce();
}

// The cast is unchecked: the list must have been built with a lane that really is a TimingLane.
// The new step receives that lane at once, because its constructor reads descriptor and modes from
// it.
ServerObject* TimingStepList::CreateChild(int index)
{
    return new TimingStep(GetChildName(index), static_cast<TimingLane*>(owner));
}

// The cast relies on CreateChild() making nothing but TimingStep objects; a null from GetStep()
// stays null.
TimingStep* TimingStepList::GetTimingStep(int32_t index) const noexcept
{
    return static_cast<TimingStep*>(GetStep(index));
}

} // namespace Corvane
