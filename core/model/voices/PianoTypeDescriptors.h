#pragma once

#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// "Keybed Size" of a piano type: the number of keys its strings span.
class ParameterDescriptorKeybedSize : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t k88Keys = 0;
    static constexpr int32_t k92Keys = 1;
    static constexpr int32_t k97Keys = 2;

    ParameterDescriptorKeybedSize();
    static const char* const kNames[3];

private:
    IndexStorageConverter<3, k88Keys> storage;
};

// "Output Select" of a piano type: which outputs its voices feed.
class ParameterDescriptorOutputSelect : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kStereo = 0;
    static constexpr int32_t kLeft = 1;
    static constexpr int32_t kRight = 2;
    static constexpr int32_t kLeftPlusRight = 3;

    ParameterDescriptorOutputSelect();
    static const char* const kNames[4];

private:
    IndexStorageConverter<4, kStereo> storage;
};

} // namespace Corvane
