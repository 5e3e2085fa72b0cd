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

} // namespace Corvane
