#pragma once

#include "ModulatorTypeParameterDescriptors.h"
#include "TimeParameterDescriptors.h"

// The static descriptors of modulators, built at start-up in the order of
// ModulationDescriptors.cpp. Each modulator class's descriptors join here, in their place
// in that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor; // "Common Modulator Type"
extern LoopCountParameterDescriptor LoopRepeatDescriptor;                    // "Loop Repeat", 0 to 127
extern ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;   // "Voice Modulator Type"

struct ModulationDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const ModulationDescriptorEntry kModulationDescriptors[];
extern const int kNumModulationDescriptors;

} // namespace Corvane
