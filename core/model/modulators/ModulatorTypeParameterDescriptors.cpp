/*
 * Builds the "Type" parameter's list from the kinds table and translates between a kind's index
 * and its stored member number. The index can thus differ from what is saved: kind 4, "Analog
 * ADSR", is stored as 23.
 */
#include "ModulatorTypeParameterDescriptors.h"

namespace Corvane {

namespace {
std::array<int32_t, ModulatorKinds::kNumKinds> FieldNumbers()
{
    std::array<int32_t, ModulatorKinds::kNumKinds> numbers{};
    for (int32_t kind = 0; kind < ModulatorKinds::kNumKinds; ++kind)
        numbers[size_t(kind)] = ModulatorKinds::Get(kind).fieldNumber;
    return numbers;
}
} // namespace

ModulatorTypeParameterDescriptor::StorageConverter::StorageConverter() : TableMappingStorageConverter(FieldNumbers()) {}

const ModulatorTypeParameterDescriptor::StorageConverter&
ModulatorTypeParameterDescriptor::StorageConverter::GetInstance()
{
    // Built on first use and kept until the program ends, so the address handed to the descriptors
    // stays valid.
    static const StorageConverter instance;
    return instance;
}

ModulatorTypeParameterDescriptor::ModulatorTypeParameterDescriptor(const char* name)
    : FixedStringListParameterDescriptor(name, ModulatorKinds::kTypeTexts, ModulatorKinds::kNumKinds,
                                         &StorageConverter::GetInstance(), false, 0)
{
}

} // namespace Corvane
