#pragma once

#include <cstdint>

#include "MidiStatus.h"

namespace Corvane {

// One MIDI message: its bytes, inline when they fit, else in a block of its own. Built
// from raw bytes it copies exactly those bytes, without any check; the first byte is the
// status byte.
class MidiMessage
{
public:
    static constexpr int32_t kInlineSize = 4;

    MidiMessage() = default;
    MidiMessage(const uint8_t* bytes, int32_t length);
    MidiMessage(const MidiMessage& other);
    MidiMessage& operator=(const MidiMessage& other);
    ~MidiMessage();

    const uint8_t* GetData() const { return data; }
    int32_t GetLength() const { return length; }
    // 0 for an empty message; the data bytes read 0 when the message is shorter.
    uint8_t GetStatus() const { return ByteAt(0); }
    uint8_t GetData1() const { return ByteAt(1); }
    uint8_t GetData2() const { return ByteAt(2); }
    // The upper four bits of the first byte are 0xF.
    bool IsSystemMessage() const { return length > 0 && data[0] >= MidiStatus::kSystemExclusive; }
    // -1 for a system message, else the low nibble of the status.
    int GetChannel() const { return IsSystemMessage() ? -1 : int(GetStatus() & MidiStatus::kChannelMask); }
    // Notes and key pressure moved by the semitones (folded into the key range); a note-on
    // of velocity 0 becomes a note-off of velocity 64; every other message is copied.
    MidiMessage Transposed(int32_t semitones) const;

private:
    void CopyBytes(const uint8_t* bytes, int32_t count);
    void Free();
    uint8_t ByteAt(int32_t index) const { return index < length ? data[index] : 0; }

    uint8_t inlineBytes[kInlineSize] = {0, 0, 0, 0};
    uint8_t* data = inlineBytes;
    int32_t length = 0;
};

// A note number folded into 0..127 by octaves, keeping its pitch class.
int32_t FoldNoteIntoRange(int32_t note);

// Where a MIDI event comes from. Kind 0: notes that always take the performance's
// transposition; kind 1: channel-addressed events; kind 2: generated or routed events.
struct MidiMessageContext
{
    int64_t sourceId = 0;
    int32_t sourceKind = 0;
    uint8_t releaseOnly = 0;
    uint8_t velocity = 0;
    uint8_t transposeFlag = 0;
};

} // namespace Corvane
