#pragma once

#include <cstdint>

#include "EventManagerBase.h"
#include "MidiInputDevice.h"
#include "MidiMessage.h"

namespace Corvane {

class MidiDeviceGroup;

class EngineContext;

// The engine's MIDI input "Event Manager", with no hardware behind it: what clients send
// through the event service arrives at the engine as messages of this device.
class EventManager : public EventManagerBase, public MidiInputDevice
{
public:
    static constexpr const char* kDeviceName = "Event Manager";

    // Joins the engine's "External MIDI" for its life.
    explicit EventManager(EngineContext* context);
    ~EventManager() override;

    void NoteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void NoteOff(int32_t channel, int32_t note, int32_t velocity) override;
    void RawMidiMessage(const uint8_t* bytes, int32_t length) override;

    // The three bytes of a note message: the channel (from 1) limited to 1..16, the note's
    // low seven bits, and 127 for a velocity whose bit 7 is set.
    static MidiMessage BuildNoteMessage(uint8_t status, int32_t channel, int32_t note, int32_t velocity);

private:
    MidiDeviceGroup* group = nullptr;
};

} // namespace Corvane
