#pragma once

#include <cstdint>

#include "ParameterStorageConverter.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "Bank/AssignableMacroModifier.pb.h"

namespace Corvane {

// The "Type" of an assignable macro. The list order is not the order of the stored type
// values: each position stores its type's value, and an unknown value reads as the first.
class ParameterDescriptorAssignableMacroType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kNumTypes = 4;

    class StorageConverter
        : public TableMappingStorageConverter<TavuProtocolMessage::AssignableMacroModifier::Type, int32_t, kNumTypes, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ParameterDescriptorAssignableMacroType(const char* name);

    static const char* const kNames[kNumTypes];
};

} // namespace Corvane
