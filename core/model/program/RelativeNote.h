#pragma once

#include "Parameter.h"
#include "StorableServerObject.h"

#include "MIDI/RelativeNote.pb.h"

namespace Corvane {

// One note of a program's chord: a semitone offset from the played key and a share of
// its velocity.
class RelativeNote : public StorableServerObject<TavuProtocolMessage::RelativeNote, ServerObject, 0>
{
public:
    explicit RelativeNote(const char* name = "");
    ~RelativeNote() override;

    IntParameter& GetNoteOffset() { return noteOffset; }
    IntParameter& GetVelocityScale() { return velocityScale; }
    int32_t GetNoteOffsetValue() const { return noteOffset.GetStoredValue(); }
    int32_t GetVelocityScaleValue() const { return velocityScale.GetStoredValue(); }

    void WriteToMessage(TavuProtocolMessage::RelativeNote& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::RelativeNote& message) override;

private:
    IntParameter noteOffset;
    IntParameter velocityScale;
};

} // namespace Corvane
