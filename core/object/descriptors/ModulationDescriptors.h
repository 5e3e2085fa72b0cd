#pragma once

#include "EnvelopeParameterDescriptors.h"
#include "ModulatorTypeParameterDescriptors.h"
#include "TimeParameterDescriptors.h"

// The static descriptors of modulators, built at start-up in the order of
// ModulationDescriptors.cpp. Each modulator class's descriptors join here, in their place
// in that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor; // "Common Modulator Type"
extern LoopCountParameterDescriptor LoopRepeatDescriptor;                    // "Loop Repeat", 0 to 127

extern AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;           // "Analog ADSR Time", 0 to 90000 ms
extern ParameterDescriptorEGStartFrom EGStartFromDescriptor;                 // "EG Start From"
extern ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor;   // "Analog ADSR Attack Overshoot"

extern ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;   // "Voice Modulator Type"

extern ParameterDescriptorEGCurve EGCurveIntegerDescriptor;                         // "EG Curve Integer"
extern ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;                    // "EG Curve Tenths"
extern ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor; // "EG Level Unipolar Extended"
extern ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;                  // "EG Level Bipolar"

struct ModulationDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const ModulationDescriptorEntry kModulationDescriptors[];
extern const int kNumModulationDescriptors;

} // namespace Corvane
