#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);
ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;

const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&LoopRepeatDescriptor},
    {&VoiceModulatorTypeDescriptor},
};
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
