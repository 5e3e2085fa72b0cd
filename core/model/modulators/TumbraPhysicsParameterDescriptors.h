#pragma once

#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/Modulator/TumbraPhysics/TumbraPhysics.pb.h"

namespace Corvane {

// The shape of the pull toward the gravity point, stored as its contour value; the
// deepest contour is shown as "Steep". An unknown value reads as "Gravity".
class ParameterDescriptorGravityContour : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumContours = 4;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::TumbraPhysics::Contour, int32_t, kNumContours, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorGravityContour(const char* name);

    static const char* const kNames[kNumContours];
};

} // namespace Corvane
