#include "MidiDeviceManager.h"

#include <cstring>

#include <boost/ptr_container/exception.hpp>

namespace Corvane {

MidiDeviceManager::MidiDeviceManager() : dummyType(std::make_unique<DummyMidiDeviceType>())
{
    defaultType = dummyType.get();
}

// The members go in reverse order: the dummy type first, then every added type.
MidiDeviceManager::~MidiDeviceManager() = default;

void MidiDeviceManager::AddDeviceType(MidiDeviceType* type, bool makeDefault)
{
    if (type == nullptr)
        throw boost::bad_pointer();
    std::unique_ptr<MidiDeviceType> owned(type);
    owned->RefreshDeviceLists();
    types.push_back(owned.release());
    if (makeDefault)
        defaultType = type;
}

MidiDeviceType* MidiDeviceManager::GetDeviceType(int index) const
{
    if (index < 0 || size_t(index) >= types.size())
        return nullptr;
    return const_cast<MidiDeviceType*>(&types[size_t(index)]);
}

MidiDeviceType* MidiDeviceManager::FindDeviceType(const std::string& name) const
{
    for (const MidiDeviceType& type : types)
        if (name == type.GetName())
            return const_cast<MidiDeviceType*>(&type);
    return nullptr;
}

void FormatMidiBytesHex(const uint8_t* bytes, int32_t count, std::string& text)
{
    static const char kDigits[] = "0123456789abcdef";
    text.clear();
    if (bytes == nullptr || count <= 0)
        return;
    text.reserve(size_t(count) * 3 - 1);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
}

Matrix2x2 Multiply2x2(const Matrix2x2& l, const Matrix2x2& r)
{
    return Matrix2x2{l.m00 * r.m00 + l.m01 * r.m10, l.m00 * r.m01 + l.m01 * r.m11, l.m10 * r.m00 + l.m11 * r.m10,
                     l.m10 * r.m01 + l.m11 * r.m11};
}

} // namespace Corvane
