#pragma once

#include <string>

#include "MidiInputDevice.h"

namespace Corvane {

class EngineContext;

// A product's own MIDI device. The engine owns it from its start to its stop: the device
// is an output of "Internal MIDI", and what it receives flows into "External MIDI".
class ProductMidiDevice : public MidiInputDevice, public MidiOutputDevice
{
public:
    ProductMidiDevice(EngineContext* context, const std::string& name, int flags = 0)
        : MidiInputDevice(context, nullptr, name, flags), MidiOutputDevice(nullptr, name)
    {
    }
};

} // namespace Corvane
