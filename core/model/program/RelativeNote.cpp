/*
 * Sets up the two stored values of a chord note, its offset and its velocity scale, and copies
 * them to and from the protocol message. The defaults, 0 and 100, are set at registration.
 */
#include "RelativeNote.h"

#include "PerformanceDescriptors.h"

namespace Corvane {

RelativeNote::RelativeNote(const char* name) : StorableServerObject(name)
{
    AddParameter(&noteOffset, "Note Offset", &RelativeNoteOffsetDescriptor, IntValue(0), 1);
    AddParameter(&velocityScale, "Velocity Scale", &RelativeNoteVelocityScaleDescriptor, IntValue(100), 1);
}

RelativeNote::~RelativeNote()
{
    // Runs while both parameters still exist; members are destroyed after this body.
    NotifyDeletedOnce();
}

void RelativeNote::WriteToMessage(TavuProtocolMessage::RelativeNote& message) const
{
    IntParameter::WriteToMessage(noteOffset, *message.mutable_note_offset());
    FloatParameter::WriteToMessage(velocityScale, *message.mutable_velocity_scale());
}

void RelativeNote::ReadFromMessage(const TavuProtocolMessage::RelativeNote& message)
{
    IntParameter::ReadFromMessage(noteOffset, message.note_offset());
    FloatParameter::ReadFromMessage(velocityScale, message.velocity_scale());
}

} // namespace Corvane
