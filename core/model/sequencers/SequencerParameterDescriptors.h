#pragma once

#include <cstdint>

#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {

// "Forward", "Backward/Forward", "Backward".
class ParameterDescriptorLoopType : public FixedStringListParameterDescriptor
{
public:
    static constexpr int32_t kForward = 0;
    static constexpr int32_t kBackwardForward = 1;
    static constexpr int32_t kBackward = 2;
    static constexpr int32_t kNumTypes = 3;

    explicit ParameterDescriptorLoopType(const char* name);

    static const char* const kNames[kNumTypes];
};

} // namespace Corvane
