/*
 * Turns note and raw MIDI calls into messages of one virtual input device and passes each to
 * HandleIncomingMessage, with the device itself as the source and a time stamp that means due at
 * once. Notes are first packed and limited by BuildNoteMessage, while raw bytes go in without a
 * check here. The device belongs to the group from construction to destruction.
 */
#include "EventManager.h"

#include <algorithm>

#include "Engine.h"
#include "EngineContext.h"
#include "MidiDeviceGroup.h"
#include "MidiStatus.h"

namespace Corvane {

namespace {
constexpr int64_t kImmediate = 0; // time stamp of a message that is due at once
constexpr int32_t kLastChannelIndex = 15;
constexpr int32_t kMaxDataByte = 0x7F;
constexpr int32_t kVelocityOverflowBit = 0x80;
} // namespace

EventManager::EventManager(EngineContext* context) : MidiInputDevice(context, nullptr, kDeviceName, 0)
{
    // A null context or engine leaves group null: the device then joins nothing, and the
    // destructor has nothing to leave.
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    group = engine != nullptr ? engine->GetExternalMidi() : nullptr;
    if (group != nullptr)
        group->AddInput(this);
}

EventManager::~EventManager()
{
    if (group != nullptr)
        group->RemoveInput(this);
}

MidiMessage EventManager::BuildNoteMessage(uint8_t status, int32_t channel, int32_t note, int32_t velocity)
{
    // Channel 1 gives index 0, and 0 or 20 are clamped to 0 and 15, so the sum below cannot spill
    // into another status.
    const int32_t channelIndex = std::clamp(channel - 1, 0, kLastChannelIndex);
    const uint8_t bytes[3] = {
        uint8_t(status + channelIndex),
        uint8_t(note & kMaxDataByte),
        uint8_t((velocity & kVelocityOverflowBit) != 0 ? kMaxDataByte : velocity),
    };
    return MidiMessage(bytes, 3);
}

void EventManager::NoteOn(int32_t channel, int32_t note, int32_t velocity)
{
    HandleIncomingMessage(this, BuildNoteMessage(MidiStatus::kNoteOn, channel, note, velocity), kImmediate);
}

void EventManager::NoteOff(int32_t channel, int32_t note, int32_t velocity)
{
    HandleIncomingMessage(this, BuildNoteMessage(MidiStatus::kNoteOff, channel, note, velocity), kImmediate);
}

void EventManager::RawMidiMessage(const uint8_t* bytes, int32_t length)
{
    HandleIncomingMessage(this, MidiMessage(bytes, length), kImmediate);
}

} // namespace Corvane
