#pragma once

#include <cstdint>

namespace Corvane {

// Note and raw MIDI events into an instrument: in process on the instrument, or as
// requests from a client. Values pass unchecked.
class EventManagerBase
{
public:
    virtual ~EventManagerBase() = default;
    virtual void NoteOn(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void NoteOff(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void RawMidiMessage(const uint8_t* bytes, int32_t length) = 0;
};

} // namespace Corvane
