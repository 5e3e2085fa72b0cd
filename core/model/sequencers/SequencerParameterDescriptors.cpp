#include "SequencerParameterDescriptors.h"

namespace Corvane {

const char* const ParameterDescriptorLoopType::kNames[kNumTypes] = {"Forward", "Backward/Forward", "Backward"};

ParameterDescriptorLoopType::ParameterDescriptorLoopType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumTypes, nullptr, false, 0)
{
}

} // namespace Corvane
