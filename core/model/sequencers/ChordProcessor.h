#pragma once

#include <cstdint>
#include <type_traits>

#include "Chord.h"
#include "MidiMessage.h"
#include "ObjectGroups.h"
#include "Parameter.h"
#include "StorableServerObject.h"

#include "MIDI/ChordProcessor.pb.h"

namespace Corvane {

class ChannelValues;

// The chord generation of a performance ("Chord Processor"): a played key sounds as one of
// up to eight stored chords, chosen by trigger keys (chords of one trigger advance group
// in turn) or, in chord mode, the current chord moved onto the played key.
class ChordProcessor : public StorableServerObject<TavuProtocolMessage::ChordProcessor, ServerObject, 0>
{
public:
    static constexpr int kMaxChords = 8;
    using ChordList = DynamicSizeObjectGroup<ChordWithTrigger, kMaxChords>;
    // Receives the event record and each generated 3-byte message.
    using OutputFunction = void (*)(void* output, const MidiMessageContext& event, const MidiMessage& message);

    explicit ChordProcessor(const char* name);
    ~ChordProcessor() override;

    // For note-ons and note-offs of the performance's channel, on the engine side; true
    // when a chord was played (the played message is then dropped). Allocates nothing.
    bool ProcessMidiEvent(const ChannelValues& state, const MidiMessageContext& event, const MidiMessage& message,
                          OutputFunction output, void* outputContext); // engine side
    // The same with any callable taking (event, message).
    template <typename Output>
    bool ProcessMidiEvent(const ChannelValues& state, const MidiMessageContext& event, const MidiMessage& message,
                          Output&& output)
    {
        using Callable = std::remove_reference_t<Output>;
        return ProcessMidiEvent(
            state, event, message,
            [](void* context, const MidiMessageContext& e, const MidiMessage& m) {
                (*static_cast<Callable*>(context))(e, m);
            },
            const_cast<void*>(static_cast<const void*>(&output)));
    }

    bool IsChordModeEnabled() const { return chordMode.GetStoredValue() != 0; }
    ChordList& GetChords() { return chords; }
    BoolParameter& GetChordMode() { return chordMode; }
    BoolParameter& GetFixedVelocity() { return fixedVelocity; }
    int32_t GetCurrentChordIndex() const { return currentChord; }

    void WriteToMessage(TavuProtocolMessage::ChordProcessor& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::ChordProcessor& message) override;

private:
    struct KeyState
    {
        int32_t keys[ChordWithTrigger::kMaxNotes];
        uint8_t active = 0;
    };

    void ClearKeyStates();
    // Sends the current chord for the key; false when no note was sent.
    bool PlayCurrentChord(const ChannelValues& state, const MidiMessageContext& event, const MidiMessage& message,
                          int32_t key, bool transposed, OutputFunction output, void* outputContext);
    int32_t GlobalChannel() const;

    ChordList chords;
    BoolParameter chordMode;
    BoolParameter fixedVelocity;
    KeyState keyStates[128];
    int32_t lastTriggeredChord = -1;
    int32_t currentChord = 0;
};

} // namespace Corvane
