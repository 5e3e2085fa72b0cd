/*
 * Supplies the four direction names and the table that ties each one to its value in the stored
 * message; the two lists are matched by position and must keep the same order.
 */
#include "LayerRotateParameterDescriptors.h"

namespace Corvane {

const char* const ParameterDescriptorDirection::kNames[kNumDirections] = {"Forward", "Backward", "Forward/Backward",
                                                                          "Random"};

using LayerRotateMessage = TavuProtocolMessage::LayerRotate;

ParameterDescriptorDirection::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({LayerRotateMessage::FORWARD, LayerRotateMessage::BACKWARD,
                                    LayerRotateMessage::FORWARD_BACKWARD, LayerRotateMessage::RANDOM})
{
}

const ParameterDescriptorDirection::StorageConverter& ParameterDescriptorDirection::StorageConverter::GetInstance()
{
    // One converter serves every descriptor; it is built on first use, so a descriptor created
    // during static initialization gets a finished one.
    static const StorageConverter instance;
    return instance;
}

ParameterDescriptorDirection::ParameterDescriptorDirection(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumDirections, &StorageConverter::GetInstance(), false, 0)
{
}

} // namespace Corvane
