#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);

AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;
ParameterDescriptorEGStartFrom EGStartFromDescriptor;
ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor("Analog ADSR Attack Overshoot", 0.0f, 20.0f, true,
                                                                   true);

KeyTrackSlopeParameterDescriptor KeyTrackSlopeDescriptor;
ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;

ParameterDescriptorEGCurve EGCurveIntegerDescriptor;
ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;
ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor;
ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;

ModulationProcessTypeParameterDescriptor ModulationProcessTypeDescriptor;
GateOutputModeParameterDescriptor GateOutputModeDescriptor;
GateControlSourceModeParameterDescriptor GateControlSourceModeDescriptor;
PercentHundredthsParameterDescriptor ModulationProcessOffsetLevelDescriptor("Modulation Process Offset Level", -200.0f,
                                                                            200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessOffsetOffsetDescriptor("Modulation Process Offset Offset", -200.0f,
                                                                             200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessScaleAmountDescriptor("Modulation Process Scale Amount", -100.0f,
                                                                            100.0f, false, true);
ShapeModeParameterDescriptor ShapeModeDescriptor;
PercentHundredthsParameterDescriptor ModulationProcessSumAmountDescriptor("Modulation Process Sum Amount", -100.0f,
                                                                          100.0f, false, true);
IntegerParameterDescriptor ModulationProcessQuantizeStepsDescriptor("Modulation Process Quantize Steps", 1, 32, false,
                                                                    false);

const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&LoopRepeatDescriptor},

    {&AnalogAdsrTimeDescriptor},
    {&EGStartFromDescriptor},
    {&AnalogAdsrAttackOvershootDescriptor},

    {&KeyTrackSlopeDescriptor},
    {&VoiceModulatorTypeDescriptor},

    {&EGCurveIntegerDescriptor},
    {&EGCurveTenthsDescriptor},
    {&EGLevelUnipolarExtendedDescriptor},
    {&EGLevelBipolarDescriptor},

    {&ModulationProcessTypeDescriptor},
    {&GateOutputModeDescriptor},
    {&GateControlSourceModeDescriptor},
    {&ModulationProcessOffsetLevelDescriptor},
    {&ModulationProcessOffsetOffsetDescriptor},
    {&ModulationProcessScaleAmountDescriptor},
    {&ShapeModeDescriptor},
    {&ModulationProcessSumAmountDescriptor},
    {&ModulationProcessQuantizeStepsDescriptor},
};
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
