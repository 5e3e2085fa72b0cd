#pragma once

#include "KeptStoredFormObject.h"

#include "MIDI/ChordProcessor.pb.h"

namespace Corvane {

class ChannelValues;
class MidiMessage;
struct MidiMessageContext;

// The chord generation of a performance ("Chord Processor").
class ChordProcessor : public KeptStoredFormObject<TavuProtocolMessage::ChordProcessor, ServerObject, 0>
{
public:
    explicit ChordProcessor(const char* name);
    ~ChordProcessor() override;

    bool IsChordModeEnabled() const { return GetKeptMessage().enable_chord_mode().value(); }
    // A note-on or note-off of the performance: true when a chord was played through emit
    // (called with the context and each chord message), and the event is then dropped.
    // No chords are generated yet: every note passes unchanged.
    template <typename Emit>
    bool ProcessMidiEvent(const ChannelValues&, const MidiMessageContext&, const MidiMessage&, Emit&&)
    {
        return false;
    }
};

} // namespace Corvane
