#include "SharedDescriptors.h"

namespace Corvane {

BasicParameterDescriptor PercentUnsignedDescriptor("Percent Unsigned", 0, 100, nullptr,
                                                   ParameterDescriptor::kNumericInt,
                                                   &ScaledFloatParameterStorageConverter<1>::GetInstance(),
                                                   false, true);

} // namespace Corvane
