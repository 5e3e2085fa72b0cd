#include "SharedDescriptors.h"

namespace Corvane {

BasicParameterDescriptor PercentUnsignedDescriptor("Percent Unsigned", 0, 100, nullptr,
                                                   ParameterDescriptor::kNumericInt,
                                                   &ScaledFloatParameterStorageConverter<1>::GetInstance(),
                                                   false, true);

StringParameterDescriptor ModulationNoteDescriptor("Modulation Note", 256);

} // namespace Corvane
