/*
 * Describes the four macro types as a fixed list of names and maps each list position to the value
 * stored in messages. Position i of kNames belongs to entry i of the converter's table, so both
 * must be changed together.
 */
#include "AssignableMacroTypeParameterDescriptor.h"

namespace Corvane {

const char* const ParameterDescriptorAssignableMacroType::kNames[kNumTypes] = {"Continuous (-/+)", "Continuous (+)",
                                                                               "Switch (-/+)", "Switch (0/+)"};

ParameterDescriptorAssignableMacroType::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TavuProtocolMessage::AssignableMacroModifier::CONTINUOUS_MINUS_PLUS,
                                    TavuProtocolMessage::AssignableMacroModifier::CONTINUOUS_ZERO_PLUS,
                                    TavuProtocolMessage::AssignableMacroModifier::SWITCH_MINUS_PLUS,
                                    TavuProtocolMessage::AssignableMacroModifier::SWITCH_ZERO_PLUS})
{
}

const ParameterDescriptorAssignableMacroType::StorageConverter&
ParameterDescriptorAssignableMacroType::StorageConverter::GetInstance()
{
    // Built on first use: the static descriptors of other files may come first.
    static const StorageConverter instance;
    return instance;
}

// GetInstance finishes building the converter before this constructor completes, so a static
// descriptor is destroyed before the converter it points to.
ParameterDescriptorAssignableMacroType::ParameterDescriptorAssignableMacroType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumTypes, &StorageConverter::GetInstance(), false, 0)
{
}

} // namespace Corvane
