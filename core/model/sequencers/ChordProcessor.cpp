/*
 * Replaces a played key with the notes of a stored chord. Each event first releases whatever its
 * key still holds, then a note-on looks for a chord triggered by that key, and failing that chord
 * mode moves the current chord onto the key. The notes sent are recorded per key in keyStates,
 * which is what lets the key's next message end exactly those notes. The current and last
 * triggered chord persist between events and drive the advance groups.
 */
#include "ChordProcessor.h"

#include <cmath>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "MidiStatus.h"
#include "SharedDescriptors.h"
#include "SystemPreferences.h"

namespace Corvane {

ChordProcessor::ChordProcessor(const char* name) : StorableServerObject(name), chords("Chords")
{
    AddChild(&chords);
    AddParameter(&chordMode, "Chord Mode", &BoolNonModulatableDescriptor, IntValue(0), 1);
    AddParameter(&fixedVelocity, "Fixed Velocity", &BoolModulatableDescriptor, IntValue(0), 1);
    ClearKeyStates();
}

ChordProcessor::~ChordProcessor()
{
    chords.DeleteAllChildObjects();
    NotifyDeletedOnce();
}

// A slot of -1 holds no note, and active tells whether the key has a chord to release.
void ChordProcessor::ClearKeyStates()
{
    for (KeyState& state : keyStates) {
        for (int32_t& key : state.keys)
            key = -1;
        state.active = 0;
    }
}

// The clamp to 0..15 keeps the result within the low four bits of a status byte, where the caller
// ORs it in. Without a context or preferences the channel is 0.
int32_t ChordProcessor::GlobalChannel() const
{
    EngineContext* context = GetContext();
    const SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    const int32_t channel = preferences != nullptr ? preferences->GetGlobalChannelValue() : 0;
    return channel < 0 ? 0 : (channel > 15 ? 15 : channel);
}

bool ChordProcessor::ProcessMidiEvent(const ChannelValues& state, const MidiMessageContext& event,
                                      const MidiMessage& message, OutputFunction output, void* outputContext)
{
    AssertEngineSide(GetContext());
    const int32_t key = message.GetData1() & 0x7F;
    KeyState& keyState = keyStates[key];
    // A key's chord ends with the next message of that key, note-off or note-on.
    if (keyState.active != 0) {
        const uint8_t status = uint8_t(MidiStatus::kNoteOff | GlobalChannel());
        for (int32_t& chordKey : keyState.keys) {
            if (chordKey == -1)
                continue;
            const uint8_t bytes[3] = {status, uint8_t(chordKey & 0x7F), 0};
            output(outputContext, event, MidiMessage(bytes, 3));
            chordKey = -1;
        }
        keyState.active = 0;
    }
    // A note-on with velocity 0 is a release in MIDI, so it ends here like a note-off. The result
    // is false even if chord notes were just released, which leaves the event itself to the
    // caller.
    const bool noteOn = MidiStatus::KindOf(message.GetStatus()) == MidiStatus::kNoteOn && message.GetData2() > 0;
    if (!noteOn)
        return false;

    const int32_t count = chords.GetNumChildren();
    for (int32_t i = 0; i < count; ++i) {
        ChordWithTrigger* chord = chords.GetMember(i);
        if (chord == nullptr || chord->GetTriggerNote().GetStoredValue() != key || !chord->HasNotes())
            continue;
        const int32_t group = chord->GetTriggerAdvanceGroup().GetStoredValue();
        // Pressing the same trigger again moves on from the current chord to the next one of the
        // group that has notes, wrapping at the end. With chords 0, 2 and 5 of eight in one group,
        // repeated presses of chord 0's trigger play 0, 2, 5, then 0. Group 0 never advances.
        if (i == lastTriggeredChord && group != 0) {
            for (int32_t step = 1; step < count; ++step) {
                const int32_t candidate = (currentChord + step) % count;
                if (candidate == currentChord)
                    break;
                ChordWithTrigger* other = chords.GetMember(candidate);
                if (other != nullptr && other->GetTriggerAdvanceGroup().GetStoredValue() == group
                    && other->HasNotes()) {
                    currentChord = candidate;
                    break;
                }
            }
        } else {
            currentChord = i;
        }
        lastTriggeredChord = i;
        // If nothing could be sent, the search goes on to a later chord with the same trigger
        // note.
        if (PlayCurrentChord(state, event, message, key, false, output, outputContext))
            return true;
    }
    if (chordMode.GetStoredValue() != 0 && PlayCurrentChord(state, event, message, key, true, output, outputContext))
        return true;
    return false;
}

bool ChordProcessor::PlayCurrentChord(const ChannelValues& state, const MidiMessageContext& event,
                                      const MidiMessage& message, int32_t key, bool transposed, OutputFunction output,
                                      void* outputContext)
{
    // The index outlives a reload of the chord list, so it can point past the end of a shorter
    // list.
    if (currentChord < 0 || currentChord >= chords.GetNumChildren())
        return false;
    ChordWithTrigger* chord = chords.GetMember(currentChord);
    if (chord == nullptr)
        return false;
    ChordWithTrigger::NoteList& notes = chord->GetNotes();
    const int32_t numNotes = notes.GetNumChildren();
    if (numNotes == 0)
        return false;
    // 128 lies above every MIDI note, so the first real note replaces it. The lowest chord note
    // lands on the played key: chord 60, 64, 67 on key 62 becomes 62, 66, 69.
    int32_t lowest = 128;
    if (transposed) {
        for (int32_t j = 0; j < numNotes; ++j)
            if (ChordWithTrigger::NoteAndVelocity* note = notes.GetMember(j))
                if (note->GetNoteValue() != -1 && note->GetNoteValue() < lowest)
                    lowest = note->GetNoteValue();
    }
    const bool fixed = fixedVelocity.GetModulatedValue(&state)[0] != 0;
    // The factor is about 1/127, so a stored velocity is scaled by how hard the key was played:
    // 100 with a played velocity of 64 gives 50.
    const float scale = float(message.GetData2()) * 0.007874016f;
    const uint8_t channel = message.IsSystemMessage() ? 0 : uint8_t(message.GetStatus() & 0x0F);
    KeyState& keyState = keyStates[key];
    int32_t sent = 0;
    // The limit on sent keeps the writes to keyState.keys within the array.
    for (int32_t j = 0; j < numNotes && sent < ChordWithTrigger::kMaxNotes; ++j) {
        ChordWithTrigger::NoteAndVelocity* note = notes.GetMember(j);
        if (note == nullptr || note->GetNoteValue() == -1)
            continue;
        int32_t velocity = note->GetVelocity().GetStoredValue();
        if (!fixed)
            velocity = int32_t(std::lround(float(velocity) * scale));
        uint8_t velocityByte = uint8_t(velocity);
        if (velocityByte >= 128)
            velocityByte = 127;
        int32_t chordKey = note->GetNoteValue();
        if (transposed) {
            // Notes outside 0..127 are folded back by octaves and keep their pitch class: -1
            // becomes 11, 128 becomes 116 and 140 also becomes 116.
            const int32_t h = chordKey + key - lowest;
            if (h < 0)
                chordKey = ((h % 12) + 12) % 12;
            else if (h > 127)
                chordKey = ((h - 128) % 12) + 116;
            else
                chordKey = h;
        }
        const uint8_t bytes[3] = {uint8_t(MidiStatus::kNoteOn | channel), uint8_t(chordKey & 0x7F), velocityByte};
        output(outputContext, event, MidiMessage(bytes, 3));
        keyState.keys[sent++] = chordKey;
    }
    if (sent == 0)
        return false;
    keyState.active = 1;
    return true;
}

void ChordProcessor::WriteToMessage(TavuProtocolMessage::ChordProcessor& message) const
{
    const int count = chords.GetNumChildren();
    for (int i = 0; i < count; ++i) {
        // Entries already in the message are reused and cleared first, so no old content shows
        // through. A null member still leaves an empty entry, which keeps the later chords at
        // their positions; surplus entries are cut off after the loop.
        TavuProtocolMessage::ChordWithTrigger* entry =
            i < message.chord_size() ? message.mutable_chord(i) : message.add_chord();
        entry->Clear();
        if (ChordWithTrigger* chord = chords.GetMember(i))
            chord->WriteToMessage(*entry);
    }
    if (message.chord_size() > count)
        message.mutable_chord()->DeleteSubrange(count, message.chord_size() - count);
    BoolParameter::WriteToMessage(chordMode, *message.mutable_enable_chord_mode());
    BoolParameter::WriteToMessage(fixedVelocity, *message.mutable_fixed_velocity());
}

void ChordProcessor::ReadFromMessage(const TavuProtocolMessage::ChordProcessor& message)
{
    chords.DeleteAllChildObjects();
    for (const auto& stored : message.chord()) {
        // Reading stops as soon as the list does not accept another chord, and the remaining
        // stored chords are dropped.
        if (chords.CreateChildObjects(-1, 1, kChangeModeDirect) != 1)
            break;
        if (ChordWithTrigger* chord = chords.GetMember(chords.GetNumChildren() - 1))
            chord->ReadFromMessage(stored);
    }
    BoolParameter::ReadFromMessage(chordMode, message.enable_chord_mode());
    BoolParameter::ReadFromMessage(fixedVelocity, message.fixed_velocity());
}

} // namespace Corvane
