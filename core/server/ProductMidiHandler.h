#pragma once

#include "MidiMessage.h"
#include "MidiRouting.h"

namespace Corvane {

// A product's own share of the engine's MIDI input: it sees system-exclusive messages
// before the engine does and hears of program changes.
class ProductMidiHandler
{
public:
    virtual ~ProductMidiHandler() = default;
    // True when the product took the message.
    virtual bool HandleSysEx(const MidiMessage&) { return false; }
    virtual void HandleProgramChange(const MidiRouting&, const MidiMessage&) {}
};

} // namespace Corvane
