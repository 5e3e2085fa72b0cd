/*
 * Manages the storage of a message and builds transposed copies of it. Construction and assignment
 * share CopyBytes, which chooses between the inline array and a heap block, and Free returns the
 * object to the empty inline state.
 */
#include "MidiMessage.h"

#include <cstring>

#include "MidiStatus.h"

namespace Corvane {

MidiMessage::MidiMessage(const uint8_t* bytes, int32_t count)
{
    CopyBytes(bytes, count);
}

MidiMessage::MidiMessage(const MidiMessage& other)
{
    CopyBytes(other.data, other.length);
}

MidiMessage& MidiMessage::operator=(const MidiMessage& other)
{
    // Without this test, self-assignment would free the bytes before copying them.
    if (this != &other) {
        Free();
        CopyBytes(other.data, other.length);
    }
    return *this;
}

MidiMessage::~MidiMessage()
{
    Free();
}

// Overwrites the data pointer without freeing it, so a heap block must be released through Free
// first.
void MidiMessage::CopyBytes(const uint8_t* bytes, int32_t count)
{
    length = bytes != nullptr && count > 0 ? count : 0;
    data = length <= kInlineSize ? inlineBytes : new uint8_t[size_t(length)];
    if (data != inlineBytes)
        std::memset(inlineBytes, 0, sizeof(inlineBytes));
    if (length > 0)
        std::memcpy(data, bytes, size_t(length));
}

void MidiMessage::Free()
{
    if (data != inlineBytes)
        delete[] data;
    data = inlineBytes;
    length = 0;
}

int32_t FoldNoteIntoRange(int32_t note)
{
    // The remainder of a negative number is negative or zero in C++: -1 gives -1, then 11, while
    // -12 gives 0, then 12, which the last remainder brings back to 0.
    if (note < 0)
        return ((note % 12) + 12) % 12;
    if (note <= 127)
        return note;
    // Folds into the top octave, 116 to 127: 128 becomes 116, 139 becomes 127 and 140 becomes 116
    // again.
    return (note - 128) % 12 + 116;
}

MidiMessage MidiMessage::Transposed(int32_t semitones) const
{
    const uint8_t status = GetStatus();
    const uint8_t channel = status >= MidiStatus::kSystemExclusive ? 0 : uint8_t(status & MidiStatus::kChannelMask);
    const uint8_t kind = MidiStatus::KindOf(status);
    const uint8_t note = uint8_t(FoldNoteIntoRange(int32_t(GetData1()) + semitones));
    // Raw bytes may exceed 127. A velocity of 200 is clamped to 127, whereas key pressure below is
    // masked, so 200 becomes 72.
    const uint8_t value = GetData2() > 127 ? 127 : GetData2();
    uint8_t bytes[3] = {0, note, value};
    if (kind == MidiStatus::kNoteOn && value > 0) {
        bytes[0] = uint8_t(MidiStatus::kNoteOn | channel);
    } else if (kind == MidiStatus::kNoteOn || kind == MidiStatus::kNoteOff) {
        bytes[0] = uint8_t(MidiStatus::kNoteOff | channel);
        bytes[2] = kind == MidiStatus::kNoteOn ? 64 : value;
    } else if (kind == MidiStatus::kPolyPressure) {
        bytes[0] = uint8_t(MidiStatus::kPolyPressure | channel);
        bytes[2] = uint8_t(GetData2() & 0x7F);
    } else {
        return *this;
    }
    return MidiMessage(bytes, 3);
}

} // namespace Corvane
