#pragma once

#include "KeptStoredFormObject.h"

#include "MIDI/ChordProcessor.pb.h"

namespace Corvane {

// The chord generation of a performance ("Chord Processor").
class ChordProcessor : public KeptStoredFormObject<TavuProtocolMessage::ChordProcessor, ServerObject, 0>
{
public:
    explicit ChordProcessor(const char* name);
    ~ChordProcessor() override;

    bool IsChordModeEnabled() const { return GetKeptMessage().enable_chord_mode().value(); }
};

} // namespace Corvane
