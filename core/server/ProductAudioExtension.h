#pragma once

#include "MidiMessage.h"
#include "ServerObject.h"

namespace Corvane {

class EngineContext;

// A product's own audio processing beside the engine's. The engine owns it from its start
// to its stop and shows it below the object server; it sees the system-exclusive messages
// that neither the product's MIDI handler nor the engine answers, and runs once a block in
// the mixer phase.
class ProductAudioExtension : public ServerObject
{
public:
    ProductAudioExtension(const char* name, EngineContext* engineContext) : ServerObject(name), context(engineContext)
    {
    }

    EngineContext* GetContext() const override { return context; }

    // Once, when the engine starts, before the extension joins the object server.
    virtual void Initialise() {}
    // On the thread that delivers the input, after the system preferences had the message.
    virtual void HandleSysEx(const MidiMessage& /*message*/) {}
    // After the performances' mixer step and before the test signal: on the mixer thread,
    // or on the audio owner thread in single-threaded mode. Must not allocate, lock or wait.
    virtual void ProcessMixer() noexcept {}

private:
    EngineContext* context;
};

} // namespace Corvane
