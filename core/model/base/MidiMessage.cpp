#include "MidiMessage.h"

#include <cstring>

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
    if (this != &other)
    {
        Free();
        CopyBytes(other.data, other.length);
    }
    return *this;
}

MidiMessage::~MidiMessage()
{
    Free();
}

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
    if (note < 0)
        return ((note % 12) + 12) % 12;
    if (note <= 127)
        return note;
    return (note - 128) % 12 + 116;
}

MidiMessage MidiMessage::Transposed(int32_t semitones) const
{
    const uint8_t status = GetStatus();
    const uint8_t channel = status >= 0xF0 ? 0 : uint8_t(status & 0x0F);
    const uint8_t kind = status & 0xF0;
    const uint8_t note = uint8_t(FoldNoteIntoRange(int32_t(GetData1()) + semitones));
    const uint8_t value = GetData2() > 127 ? 127 : GetData2();
    uint8_t bytes[3] = {0, note, value};
    if (kind == 0x90 && value > 0) {
        bytes[0] = uint8_t(0x90 | channel);
    } else if (kind == 0x90 || kind == 0x80) {
        bytes[0] = uint8_t(0x80 | channel);
        bytes[2] = kind == 0x90 ? 64 : value;
    } else if (kind == 0xA0) {
        bytes[0] = uint8_t(0xA0 | channel);
        bytes[2] = uint8_t(GetData2() & 0x7F);
    } else {
        return *this;
    }
    return MidiMessage(bytes, 3);
}

} // namespace Corvane
