/*
 * Registers a program's voice parameters with their descriptors and defaults, disables the ones
 * that do not fit the current play mode, and moves them to and from the stored message. A changed
 * value arrives in OnChildValueChanged, which renews the enabling when the mode changed; that step
 * asks IsEffectivelyMono, which looks past this object to the owning performance. Writing and
 * reading list the same fields, so a new parameter needs a line in the constructor and in both of
 * them.
 */
#include "VoiceAssignmentSettings.h"

#include "ChordProcessor.h"
#include "Performance.h"
#include "PerformanceDescriptors.h"
#include "SharedDescriptors.h"

namespace Corvane {

VoiceAssignmentSettings::VoiceAssignmentSettings(const char* name)
    : ServerObject(name), chord("Chord"), holdRange("Hold Range")
{
    AddParameter(&stealingPriority, "Stealing Priority", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&mode, "Voice Assign Mode", &VoiceAssignModeParameterDescriptor, IntValue(0), 1);
    AddParameter(&singleTrigger, "Single Trigger", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&maxNumNotes, "Max # of Notes", &VoiceAssignMaxNumNotesDescriptor, IntValue(0), 1);
    AddParameter(&monoLegato, "Mono Legato", &BoolNonModulatableDescriptor, IntValue(0), 1);
    // Index 2 is "Last" in the three-entry and in the four-entry list alike, so the default keeps
    // its meaning when SetMonoPriorityChoice swaps the descriptor.
    AddParameter(&monoPriority, "Mono Priority", &MonoPriorityThreeDescriptor, IntValue(2), 1);
    AddParameter(&numUnisonVoices, "# of Unison Voices", &NumUnisonVoicesDescriptor, IntValue(1), 1);
    AddParameter(&unisonDetune, "Unison Detune", &UnisonDetuneDescriptor, IntValue(0), 1);
    AddParameter(&unisonThickness, "Unison Thickness", &PercentUnsignedModulatableDescriptor, IntValue(0), 1);
    AddParameter(&unisonStereoSpread, "Unison Stereo Spread", &PercentUnsignedModulatableDescriptor, IntValue(0), 1);
    AddChild(&chord);
    AddParameter(&chordMode, "Chord Mode", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&hold, "Hold", &BoolNonModulatableDescriptor, IntValue(0), 1);
    holdRange.Init("Bottom Key", "Top Key", &NonModulatableStandardMidiKeyDescriptor);
    AddChild(&holdRange);
    // Has to follow the registration of mode, because it reads it: with the default 0 the note
    // limit starts enabled, legato and priority start disabled.
    UpdateEnablement();
}

VoiceAssignmentSettings::~VoiceAssignmentSettings()
{
    // The destructor body runs before the members are destroyed, so the notice goes out while the
    // parameters still exist.
    NotifyDeletedOnce();
}

bool VoiceAssignmentSettings::IsEffectivelyMono() const
{
    // Stored value 1 is "Mono"; for poly the search for a parent is skipped.
    if (mode.GetStoredValue() != 1)
        return false;
    Performance* performance = Performance::FindParentPerformance(this);
    // With no performance above this object, as during construction, the mode alone decides.
    return performance == nullptr || !performance->GetChordProcessor().IsChordModeEnabled();
}

void VoiceAssignmentSettings::UpdateEnablement()
{
    const bool mono = IsEffectivelyMono();
    maxNumNotes.SetEnabled(!mono);
    monoLegato.SetEnabled(mono);
    monoPriority.SetEnabled(mono);
}

void VoiceAssignmentSettings::SetMonoPriorityChoice(bool withDuo)
{
    ParameterDescriptor* wanted = withDuo ? &MonoPriorityFourDescriptor : &MonoPriorityThreeDescriptor;
    // Descriptors are compared by address, so asking again for the current choice leaves the
    // parameter untouched.
    if (monoPriority.GetParameterDescriptor() != wanted)
        monoPriority.SetDescriptor(wanted);
}

void VoiceAssignmentSettings::OnChildValueChanged(Object* child, int changeMode)
{
    ServerObject::OnChildValueChanged(child, changeMode);
    // Of the children only the mode affects the enabling. The chord processor affects it too but
    // is no child of this object, so a change there needs its own call of UpdateEnablement.
    if (child == &mode)
        UpdateEnablement();
}

void VoiceAssignmentSettings::WriteToMessage(TavuProtocolMessage::VoiceAssignmentSettings& message) const
{
    BoolParameter::WriteToMessage(stealingPriority, *message.mutable_stealing_priority());
    IntParameter::WriteToMessage(mode, *message.mutable_mode());
    BoolParameter::WriteToMessage(singleTrigger, *message.mutable_single_trigger());
    IntParameter::WriteToMessage(maxNumNotes, *message.mutable_max_num_notes());
    BoolParameter::WriteToMessage(monoLegato, *message.mutable_mono_legato());
    // The mutable accessor creates the submessage whatever the value is, so has_mono_priority
    // holds when a message written here is read back.
    IntParameter::WriteToMessage(monoPriority, *message.mutable_mono_priority());
    IntParameter::WriteToMessage(numUnisonVoices, *message.mutable_num_unison_voices());
    FloatParameter::WriteToMessage(unisonDetune, *message.mutable_unison_detune_cents());
    FloatParameter::WriteToMessage(unisonThickness, *message.mutable_unison_thickness_percent());
    FloatParameter::WriteToMessage(unisonStereoSpread, *message.mutable_unison_stereo_spread_unsigned_percent());
    chord.WriteToMessage(*message.mutable_chord());
    BoolParameter::WriteToMessage(chordMode, *message.mutable_chord_mode_on());
    BoolParameter::WriteToMessage(hold, *message.mutable_hold());
    holdRange.WriteToMessage(*message.mutable_hold_range());
}

void VoiceAssignmentSettings::ReadFromMessage(const TavuProtocolMessage::VoiceAssignmentSettings& message)
{
    BoolParameter::ReadFromMessage(stealingPriority, message.stealing_priority());
    IntParameter::ReadFromMessage(mode, message.mode());
    BoolParameter::ReadFromMessage(singleTrigger, message.single_trigger());
    IntParameter::ReadFromMessage(maxNumNotes, message.max_num_notes());
    BoolParameter::ReadFromMessage(monoLegato, message.mono_legato());
    // An absent submessage would be read as an empty one, so presence is tested first and a
    // missing priority is set to the constructor's default 2, "Last".
    if (&message == &TavuProtocolMessage::VoiceAssignmentSettings::default_instance() || !message.has_mono_priority()) {
        monoPriority.SetValue(IntValue(2), kChangeModeDirect);
        // Child objects attached to the parameter before this read would otherwise outlive the
        // value they belonged to.
        monoPriority.DeleteAllChildObjects();
    } else {
        IntParameter::ReadFromMessage(monoPriority, message.mono_priority());
    }
    IntParameter::ReadFromMessage(numUnisonVoices, message.num_unison_voices());
    FloatParameter::ReadFromMessage(unisonDetune, message.unison_detune_cents());
    FloatParameter::ReadFromMessage(unisonThickness, message.unison_thickness_percent());
    FloatParameter::ReadFromMessage(unisonStereoSpread, message.unison_stereo_spread_unsigned_percent());
    chord.ReadFromMessage(message.chord());
    BoolParameter::ReadFromMessage(chordMode, message.chord_mode_on());
    BoolParameter::ReadFromMessage(hold, message.hold());
    holdRange.ReadFromRangeMessage(message.hold_range());
}

} // namespace Corvane
