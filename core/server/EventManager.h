#pragma once

#include <cstdint>

#include "MidiInputDevice.h"
#include "MidiMessage.h"

namespace Corvane {

class EngineContext;

// Notes and raw MIDI that clients play into the engine. Channels count from 1.
class EventManagerBase
{
public:
    virtual ~EventManagerBase() = default;
    virtual void NoteOn(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void NoteOff(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void RawMidiMessage(const uint8_t* bytes, int32_t length) = 0;
};

// The engine's MIDI input "Event Manager", with no hardware behind it: what clients send
// through the event service arrives at the engine as messages of this device.
class EventManager : public EventManagerBase, public MidiInputDevice
{
public:
    static constexpr const char* kDeviceName = "Event Manager";
    static constexpr uint8_t kNoteOffStatus = 0x80;
    static constexpr uint8_t kNoteOnStatus = 0x90;

    explicit EventManager(EngineContext* context);

    void NoteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void NoteOff(int32_t channel, int32_t note, int32_t velocity) override;
    void RawMidiMessage(const uint8_t* bytes, int32_t length) override;

    // The three bytes of a note message: the channel (from 1) limited to 1..16, the note's
    // low seven bits, and 127 for a velocity whose bit 7 is set.
    static MidiMessage BuildNoteMessage(uint8_t status, int32_t channel, int32_t note, int32_t velocity);
};

} // namespace Corvane
