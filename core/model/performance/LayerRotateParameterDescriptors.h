#pragma once

#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "Bank/LayerRotate.pb.h"

namespace Corvane {

// The order in which the rotated layers take turns; each choice stores its own index,
// and a stored value outside the list reads as "Forward".
class ParameterDescriptorDirection : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumDirections = 4;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::LayerRotate::Direction, int32_t, kNumDirections, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorDirection(const char* name);

    static const char* const kNames[kNumDirections];
};

} // namespace Corvane
