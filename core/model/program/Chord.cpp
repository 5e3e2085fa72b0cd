/*
 * Holds two kinds of chord as parameter objects and carries them to and from their protocol
 * messages. Chord is itself the group of its notes, while ChordWithTrigger keeps its notes in a
 * child list beside two parameters of its own. Reading replaces the old content: the old notes are
 * deleted, then one note is created and filled for each stored one, in stored order. A note or
 * trigger value of -1 stands for "off".
 */
#include "Chord.h"

#include "SequencerDescriptors.h"

namespace Corvane {

Chord::Chord(const char* name) : StorableServerObject(name) {}

// The notes are deleted in this body, while the object is still a complete Chord and its group
// functions still work.
Chord::~Chord()
{
    DeleteAllChildObjects();
    NotifyDeletedOnce();
}

bool Chord::IncludesRootNote() const
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (RelativeNote* note = GetNote(i); note != nullptr && note->GetNoteOffsetValue() == 0)
            return true;
    return false;
}

void Chord::WriteToMessage(TavuProtocolMessage::Chord& message) const
{
    // Null children are skipped, so the message holds entries only for notes that exist.
    for (int i = 0; i < GetNumChildren(); ++i)
        if (RelativeNote* note = GetNote(i))
            note->WriteToMessage(*message.add_note());
}

void Chord::ReadFromMessage(const TavuProtocolMessage::Chord& message)
{
    DeleteAllChildObjects();
    for (const auto& stored : message.note()) {
        // A result other than 1 means that the group took no further note. The rest of the stored
        // notes is then dropped, and those already read stay.
        if (CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (RelativeNote* note = GetNote(GetNumChildren() - 1))
            note->ReadFromMessage(stored);
    }
}

ChordWithTrigger::NoteAndVelocity::NoteAndVelocity(const char* name) : StorableServerObject(name)
{
    // The default of -1 leaves a new entry off, so it doesn't count for HasNotes until its note is
    // set.
    AddParameter(&note, "Note", &ChordNoteDescriptor, IntValue(-1), 1);
    AddParameter(&velocity, "Velocity", &ChordVelocityDescriptor, IntValue(127), 1);
}

ChordWithTrigger::NoteAndVelocity::~NoteAndVelocity()
{
    NotifyDeletedOnce();
}

void ChordWithTrigger::NoteAndVelocity::WriteToMessage(
    TavuProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) const
{
    IntParameter::WriteToMessage(note, *message.mutable_note());
    IntParameter::WriteToMessage(velocity, *message.mutable_velocity());
}

void ChordWithTrigger::NoteAndVelocity::ReadFromMessage(
    const TavuProtocolMessage::ChordWithTrigger_NoteAndVelocity& message)
{
    IntParameter::ReadFromMessage(note, message.note());
    IntParameter::ReadFromMessage(velocity, message.velocity());
}

ChordWithTrigger::ChordWithTrigger(const char* name) : StorableServerObject(name), notes("Notes")
{
    AddChild(&notes);
    AddParameter(&triggerNote, "Trigger Note", &ChordNoteDescriptor, IntValue(-1), 1);
    AddParameter(&triggerAdvanceGroup, "Trigger Advance Group", &TriggerAdvanceGroupParameterDescriptor, IntValue(0),
                 1);
}

ChordWithTrigger::~ChordWithTrigger()
{
    notes.DeleteAllChildObjects();
    NotifyDeletedOnce();
}

// Entries alone don't count: a list of three entries whose notes are all -1 gives false, and so
// does an empty list.
bool ChordWithTrigger::HasNotes() const
{
    for (int i = 0; i < notes.GetNumChildren(); ++i)
        if (NoteAndVelocity* note = notes.GetMember(i); note != nullptr && note->GetNoteValue() != -1)
            return true;
    return false;
}

void ChordWithTrigger::WriteToMessage(TavuProtocolMessage::ChordWithTrigger& message) const
{
    for (int i = 0; i < notes.GetNumChildren(); ++i)
        if (NoteAndVelocity* note = notes.GetMember(i))
            note->WriteToMessage(*message.add_notes());
    const int32_t trigger = triggerNote.GetStoredValue();
    // "Off" is carried by the type alone. The value is written only with TRIGGER_TYPE_NOTE, and
    // ReadFromMessage looks at it only then.
    if (trigger == -1) {
        message.set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_OFF);
    } else {
        message.set_trigger_type(TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
        IntParameter::WriteToMessage(triggerNote, *message.mutable_trigger_value());
    }
    IntParameter::WriteToMessage(triggerAdvanceGroup, *message.mutable_trigger_advance_group());
}

void ChordWithTrigger::ReadFromMessage(const TavuProtocolMessage::ChordWithTrigger& message)
{
    notes.DeleteAllChildObjects();
    for (const auto& stored : message.notes()) {
        if (notes.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (NoteAndVelocity* note = notes.GetMember(notes.GetNumChildren() - 1))
            note->ReadFromMessage(stored);
    }
    // With a type other than TRIGGER_TYPE_NOTE the trigger is set back to -1, so an earlier
    // trigger note doesn't outlive the reading.
    if (message.trigger_type() == TavuProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE)
        IntParameter::ReadFromMessage(triggerNote, message.trigger_value());
    else
        triggerNote.SetValue(IntValue(-1), kChangeModeDirect);
    IntParameter::ReadFromMessage(triggerAdvanceGroup, message.trigger_advance_group());
}

} // namespace Corvane
