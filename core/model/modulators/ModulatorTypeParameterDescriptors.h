#pragma once

#include "ModulatorKinds.h"
#include "descriptors/ValueParameterDescriptors.h"

#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Corvane {

// The "Type" of a modulator slot: the eleven kinds, each stored as the member number of
// its alternative in the stored modulator; an unknown number reads as "Off".
class ModulatorTypeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    class StorageConverter : public TableMappingStorageConverter<TavuProtocolMessage::Modulator::ModulatorTypeCase,
                                                                 int32_t, ModulatorKinds::kNumKinds, 0>
    {
    public:
        StorageConverter();
        static const StorageConverter& GetInstance();
    };

    explicit ModulatorTypeParameterDescriptor(const char* name);
};

// The kinds of common modulator lists.
class ParameterDescriptorCommonModulatorType : public ModulatorTypeParameterDescriptor
{
public:
    ParameterDescriptorCommonModulatorType() : ModulatorTypeParameterDescriptor("Common Modulator Type") {}
};

// The kinds of voice modulator lists.
class ParameterDescriptorVoiceModulatorType : public ModulatorTypeParameterDescriptor
{
public:
    ParameterDescriptorVoiceModulatorType() : ModulatorTypeParameterDescriptor("Voice Modulator Type") {}
};

} // namespace Corvane
