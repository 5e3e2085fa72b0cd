#pragma once

#include "RegistryIndexParameterDescriptor.h"

namespace Corvane {

// "Patch Voice Type": the index of a registered voice model, stored as the model's id; an
// index without a model is stored as the null id.
class ParameterDescriptorPatchVoiceType : public RegistryIndexParameterDescriptor
{
public:
    using RegistryIndexParameterDescriptor::RegistryIndexParameterDescriptor;

    int32_t GetEntryCount() const override;
    const char* GetEntryName(int32_t index) const override;
    ObjectId GetEntryId(int32_t index) const override;
    int32_t IndexOfEntryId(const ObjectId& id) const override;
    Value GetMissingEntryValue() const override;
};

} // namespace Corvane
