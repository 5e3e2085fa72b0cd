#pragma once

#include <cstdint>

namespace Corvane {

// Notes and raw MIDI played into an instrument: in process by its engine's event manager,
// or as requests from a client. Channels count from 1.
class EventManagerBase
{
public:
    virtual ~EventManagerBase() = default;
    virtual void NoteOn(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void NoteOff(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void RawMidiMessage(const uint8_t* bytes, int32_t length) = 0;
};

} // namespace Corvane
