#pragma once

#include "ObjectGroups.h"
#include "Parameter.h"
#include "RelativeNote.h"
#include "StorableServerObject.h"

#include "MIDI/Chord.pb.h"
#include "MIDI/ChordWithTrigger.pb.h"

namespace Corvane {

// The chord a program plays on each key: relative notes named by position, any number.
class Chord : public StorableServerObject<TavuProtocolMessage::Chord, DynamicSizeObjectGroup<RelativeNote, 0>, 0>
{
public:
    explicit Chord(const char* name = "");
    ~Chord() override;

    std::string GetChildTypeName() const override { return "RelativeNote"; }
    RelativeNote* GetNote(int index) const { return GetMember(index); }
    // Whether a note of the chord is the played key itself (offset 0).
    bool IncludesRootNote() const;

    void WriteToMessage(TavuProtocolMessage::Chord& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Chord& message) override;
};

// A chord of the performance's chord processor: up to eight absolute notes with their
// velocities, the note that triggers it and its trigger advance group.
class ChordWithTrigger : public StorableServerObject<TavuProtocolMessage::ChordWithTrigger, ServerObject, 0>
{
public:
    class NoteAndVelocity
        : public StorableServerObject<TavuProtocolMessage::ChordWithTrigger_NoteAndVelocity, ServerObject, 0>
    {
    public:
        explicit NoteAndVelocity(const char* name = "");
        ~NoteAndVelocity() override;

        std::string GetTypeName() const override { return "NoteAndVelocity"; }
        IntParameter& GetNote() { return note; }
        IntParameter& GetVelocity() { return velocity; }
        int32_t GetNoteValue() const { return note.GetStoredValue(); }

        void WriteToMessage(TavuProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) const override;
        void ReadFromMessage(const TavuProtocolMessage::ChordWithTrigger_NoteAndVelocity& message) override;

    private:
        IntParameter note;
        IntParameter velocity;
    };

    static constexpr int kMaxNotes = 8;
    using NoteList = DynamicSizeObjectGroup<NoteAndVelocity, kMaxNotes>;

    explicit ChordWithTrigger(const char* name = "");
    ~ChordWithTrigger() override;

    NoteList& GetNotes() { return notes; }
    IntParameter& GetTriggerNote() { return triggerNote; }
    IntParameter& GetTriggerAdvanceGroup() { return triggerAdvanceGroup; }
    // Whether any note is set (not "Off").
    bool HasNotes() const;

    void WriteToMessage(TavuProtocolMessage::ChordWithTrigger& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ChordWithTrigger& message) override;

private:
    NoteList notes;
    IntParameter triggerNote;
    IntParameter triggerAdvanceGroup;
};

} // namespace Corvane
