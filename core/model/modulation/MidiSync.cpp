/*
 * Holds a sync switch, a note length and a multiplier, evaluates them for four voice lanes at a
 * time and converts a note index and a multiple into a period. It keeps no clock or phase of its
 * own.
 */
#include "MidiSync.h"

#include "NoteLengthParameterDescriptor.h"
#include "SharedDescriptors.h"

namespace Corvane {

MidiSync::MidiSync(const char* name) : StorableServerObject(name)
{
    AddParameter(&tempoSync, "Tempo Sync", &BoolModulatableDescriptor, IntValue(0), 1);
    AddParameter(&noteLength, "Note Length", &NoteLengthDescriptor, IntValue(kDefaultNoteLength), 1);
    AddParameter(&multiplier, "Note Length Multiplier", &MidiSyncNoteLengthMultiplierDescriptor, IntValue(1), 1);
}

MidiSync::~MidiSync()
{
    // Announced here because the parameters are destroyed once this body has ended.
    NotifyDeletedOnce();
}

std::array<int32_t, 4> MidiSync::GetTempoSyncValues(const ModulationSourceData* voices) const noexcept
{
    return tempoSync.GetModulatedValue(voices);
}

std::array<int32_t, 4> MidiSync::GetNoteLengthValues(const ModulationSourceData* voices) const noexcept
{
    return noteLength.GetModulatedValue(voices);
}

std::array<int32_t, 4> MidiSync::GetMultiplierValues(const ModulationSourceData* voices) const noexcept
{
    return multiplier.GetModulatedValue(voices);
}

float MidiSync::GetClocks(int32_t noteLengthIndex) noexcept
{
    return NoteLengthParameterDescriptor::GetClocks(noteLengthIndex);
}

// With a note of 24 clocks, a multiplier of 3 gives 72; a multiplier of 0 gives a period of 0.
double MidiSync::GetPeriodClocks(int32_t noteLengthIndex, int32_t times) noexcept
{
    return double(times) * double(GetClocks(noteLengthIndex));
}

void MidiSync::WriteToMessage(TavuProtocolMessage::MidiSync& message) const
{
    BoolParameter::WriteToMessage(tempoSync, *message.mutable_midi_sync_on());
    IntParameter::WriteToMessage(noteLength, *message.mutable_duration());
    IntParameter::WriteToMessage(multiplier, *message.mutable_times());
}

void MidiSync::ReadFromMessage(const TavuProtocolMessage::MidiSync& message)
{
    BoolParameter::ReadFromMessage(tempoSync, message.midi_sync_on());
    // Protobuf returns the shared default instance for a sub-message that is not set, so comparing
    // addresses tells a missing message from a stored one.
    if (&message != &TavuProtocolMessage::MidiSync::default_instance() && message.has_duration()) {
        IntParameter::ReadFromMessage(noteLength, message.duration());
    } else {
        // Objects stored before the note length existed run at a quarter note.
        noteLength.SetValue(IntValue(kDefaultNoteLength), kChangeModeDirect);
        // Modulations are children of the parameter and not part of its value, so they are deleted
        // separately; otherwise those from before the load would still act on the default.
        if (noteLength.GetNumChildren() > 0)
            noteLength.DeleteAllChildObjects();
    }
    IntParameter::ReadFromMessage(multiplier, message.times());
}

} // namespace Corvane
