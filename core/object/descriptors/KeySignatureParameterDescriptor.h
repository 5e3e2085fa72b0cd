#pragma once

#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// The keys of a scale, "C" to "B"; stored as the index itself.
class KeySignatureParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    KeySignatureParameterDescriptor(const char* name, bool withIntensityDescriptor);
};

} // namespace Corvane
