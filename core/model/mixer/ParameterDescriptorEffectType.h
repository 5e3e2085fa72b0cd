#pragma once

#include "RegistryIndexParameterDescriptor.h"

namespace Corvane {

// "Effect Type": the index of a registered effect algorithm, stored as its uuid; a hidden
// algorithm is not a valid value.
class ParameterDescriptorEffectType : public RegistryIndexParameterDescriptor
{
public:
    using StorageConverter = RegistryIndexParameterDescriptor::StorageConverter;
    using RegistryIndexParameterDescriptor::RegistryIndexParameterDescriptor;

    int32_t GetEntryCount() const override;
    const char* GetEntryName(int32_t index) const override;
    ObjectId GetEntryId(int32_t index) const override;
    int32_t IndexOfEntryId(const ObjectId& id) const override;
    bool IsEntryUsable(int32_t index) const override;
};

} // namespace Corvane
