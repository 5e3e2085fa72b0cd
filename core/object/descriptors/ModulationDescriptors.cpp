#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);

AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;
ParameterDescriptorEGStartFrom EGStartFromDescriptor;
ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor("Analog ADSR Attack Overshoot", 0.0f, 20.0f, true,
                                                                   true);

ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;

ParameterDescriptorEGCurve EGCurveIntegerDescriptor;
ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;
ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor;
ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;

const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&LoopRepeatDescriptor},

    {&AnalogAdsrTimeDescriptor},
    {&EGStartFromDescriptor},
    {&AnalogAdsrAttackOvershootDescriptor},

    {&VoiceModulatorTypeDescriptor},

    {&EGCurveIntegerDescriptor},
    {&EGCurveTenthsDescriptor},
    {&EGLevelUnipolarExtendedDescriptor},
    {&EGLevelBipolarDescriptor},
};
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
