/*
 * Pairs the gravity contours' display names with their stored message values, both in the order of
 * TumbraPhysics::Contour.
 */
#include "TumbraPhysicsParameterDescriptors.h"

namespace Corvane {

const char* const ParameterDescriptorGravityContour::kNames[kNumContours] = {"Gravity", "Linear", "Shallow", "Steep"};

using TumbraPhysicsMessage = TavuProtocolMessage::TumbraPhysics;

// Must keep the order of kNames: index 3, shown as Steep, is stored as DEEP.
ParameterDescriptorGravityContour::StorageConverter::StorageConverter()
    : TableMappingStorageConverter({TumbraPhysicsMessage::GRAVITY, TumbraPhysicsMessage::LINEAR,
                                    TumbraPhysicsMessage::SHALLOW, TumbraPhysicsMessage::DEEP})
{
}

const ParameterDescriptorGravityContour::StorageConverter&
ParameterDescriptorGravityContour::StorageConverter::GetInstance()
{
    // Built on the first call and kept until exit, because descriptors pass its address to their
    // base.
    static const StorageConverter instance;
    return instance;
}

ParameterDescriptorGravityContour::ParameterDescriptorGravityContour(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumContours, &StorageConverter::GetInstance(), false, 0)
{
}

} // namespace Corvane
