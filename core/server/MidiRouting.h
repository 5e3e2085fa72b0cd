#pragma once

#include <cstdint>

#include "MidiMessage.h"

namespace Corvane {

class MidiInputDevice;

// Where one incoming MIDI message comes from and how the engine treats it, computed for
// that message alone.
struct MidiRouting
{
    // The instrument's own keyboard and controls, another source on another channel (or a
    // system message), another source on the "Global Channel".
    static constexpr int32_t kRouteInternal = 0;
    static constexpr int32_t kRouteOther = 1;
    static constexpr int32_t kRouteGlobalChannel = 2;

    MidiInputDevice* source = nullptr;
    int32_t route = kRouteOther;
    // The instrument's own keys while "Local Control" is off.
    uint8_t localControlOff = 0;
    // Of notes: the note-on velocity, 64 for a note-on of velocity 0, the release velocity
    // of a note-off; 0 for every other message.
    uint8_t velocity = 0;
    // "Convert Position", 1 where the preferences have none.
    uint8_t convertPosition = 1;

    // The form the sounding performances take it in.
    MidiMessageContext ToMessageContext() const
    {
        MidiMessageContext context;
        context.sourceId = int64_t(reinterpret_cast<intptr_t>(source));
        context.sourceKind = route;
        context.releaseOnly = localControlOff;
        context.velocity = velocity;
        context.transposeFlag = convertPosition;
        return context;
    }
};

} // namespace Corvane
