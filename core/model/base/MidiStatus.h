#pragma once

#include <cstdint>

// The status bytes of the MIDI messages the engine reads and writes. A channel message
// carries its kind in the upper four bits and its channel in the lower four.
namespace Corvane::MidiStatus {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kPolyPressure = 0xA0;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
// Statuses below this one are note-offs and note-ons.
constexpr uint8_t kFirstNonNote = kPolyPressure;

// System messages: every status from here on addresses no channel.
constexpr uint8_t kSystemExclusive = 0xF0;
constexpr uint8_t kEndOfExclusive = 0xF7;
// System real-time messages, from the timing clock on.
constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kFirstRealTime = kTimingClock;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kContinue = 0xFB;
constexpr uint8_t kStop = 0xFC;
constexpr uint8_t kActiveSensing = 0xFE;

constexpr uint8_t kKindMask = 0xF0;
constexpr uint8_t kChannelMask = 0x0F;

// The kind of a channel message (its status without the channel).
constexpr uint8_t KindOf(uint8_t status)
{
    return uint8_t(status & kKindMask);
}

} // namespace Corvane::MidiStatus
