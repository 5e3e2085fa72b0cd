#pragma once

#include "EnvelopeParameterDescriptors.h"
#include "KeyTrackSlopeParameterDescriptor.h"
#include "LfoParameterDescriptors.h"
#include "ModulationProcessParameterDescriptors.h"
#include "ModulatorTypeParameterDescriptors.h"
#include "ScaledValueParameterDescriptor.h"
#include "TimeParameterDescriptors.h"

// The static descriptors of modulators, built at start-up in the order of
// ModulationDescriptors.cpp. Each modulator class's descriptors join here, in their place
// in that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor; // "Common Modulator Type"
extern LoopCountParameterDescriptor LoopRepeatDescriptor;                    // "Loop Repeat", 0 to 127

extern ParameterDescriptorLfoWaveform LfoWaveformDescriptor;                 // "LFO Waveform"
extern ParameterDescriptorLfoShapeMode LfoShapeModeDescriptor;               // "LFO Shape Mode"
extern ParameterDescriptorLfoSyncNotesMode LfoSyncNotesModeDescriptor;       // "LFO Sync Notes Mode"
extern LfoParamDesc LfoShapeDescriptor;                                      // "LFO Shape"
extern LfoParamDesc LfoOffsetDescriptor;                                     // "LFO Offset"
extern PhaseDegreesParameterDescriptorTemplate<1> LfoPhaseDescriptor;        // "Phase", -180 to 180

extern AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;           // "Analog ADSR Time", 0 to 90000 ms
extern ParameterDescriptorEGStartFrom EGStartFromDescriptor;                 // "EG Start From"
extern ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor;   // "Analog ADSR Attack Overshoot"

extern KeyTrackSlopeParameterDescriptor KeyTrackSlopeDescriptor;            // "KeyTrack Slope"
extern ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor;   // "NumberGenerator Value"
extern ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;   // "Voice Modulator Type"

extern ParameterDescriptorEGCurve EGCurveIntegerDescriptor;                         // "EG Curve Integer"
extern ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;                    // "EG Curve Tenths"
extern ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor; // "EG Level Unipolar Extended"
extern ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;                  // "EG Level Bipolar"

// The modulation processor's processes.
extern ModulationProcessTypeParameterDescriptor ModulationProcessTypeDescriptor;
extern GateOutputModeParameterDescriptor GateOutputModeDescriptor;
extern GateControlSourceModeParameterDescriptor GateControlSourceModeDescriptor;
extern PercentHundredthsParameterDescriptor ModulationProcessOffsetLevelDescriptor;  // -200 % to 200 %
extern PercentHundredthsParameterDescriptor ModulationProcessOffsetOffsetDescriptor; // -200 % to 200 %
extern PercentHundredthsParameterDescriptor ModulationProcessScaleAmountDescriptor;  // -100 % to 100 %
extern ShapeModeParameterDescriptor ShapeModeDescriptor;
extern PercentHundredthsParameterDescriptor ModulationProcessSumAmountDescriptor;    // -100 % to 100 %
extern IntegerParameterDescriptor ModulationProcessQuantizeStepsDescriptor;         // 1 to 32

struct ModulationDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const ModulationDescriptorEntry kModulationDescriptors[];
extern const int kNumModulationDescriptors;

} // namespace Corvane
