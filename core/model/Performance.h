#pragma once

#include <cstdint>

#include "MidiMessage.h"
#include "ServerObject.h"

namespace Corvane {

class EngineContext;

// The top-level sound of the instrument. So far it holds the MIDI state that carries
// across a change of performance: the damper pedal.
class Performance : public ServerObject
{
public:
    Performance(const char* name, EngineContext* context);
    ~Performance() override;

    // A pooled performance has no parent, so it keeps the context it was built for.
    EngineContext* GetContext() const override { return context; }

    // The entry point of every MIDI event for this performance. System messages are
    // ignored. damperHandOver is set when a new performance takes over the damper of the
    // one it replaces.
    void DispatchMidiEvent(const MidiMessageContext& source, const MidiMessage& message, bool damperHandOver);

    // The value of controller 64 in the performance's own channel state; down from 80.
    uint8_t GetDamperPedalState() const { return damperPedalState; }

private:
    // What the performance's own channel state takes from an event.
    void ApplyToChannelState(const MidiMessage& message);

    EngineContext* context;
    uint8_t damperPedalState = 0;  // controller 64; its reset value is 0
};

} // namespace Corvane
