#pragma once

#include "AssignableMacroTypeParameterDescriptor.h"
#include "ClassicVectorEGParameterDescriptors.h"
#include "EnvelopeParameterDescriptors.h"
#include "KeyTrackSlopeParameterDescriptor.h"
#include "LayerRotateParameterDescriptors.h"
#include "LfoParameterDescriptors.h"
#include "ModulationProcessParameterDescriptors.h"
#include "ModulatorTypeParameterDescriptors.h"
#include "ScaledValueParameterDescriptor.h"
#include "TimeParameterDescriptors.h"
#include "TumbraPhysicsParameterDescriptors.h"

// The static descriptors of modulators, built at start-up in the order of
// ModulationDescriptors.cpp. Each modulator class's descriptors join here, in their place
// in that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor; // "Common Modulator Type"
extern ParameterDescriptorAssignableMacroType AssignableMacroTypeDescriptor; // "Assignable Macro Type"
extern ScalableLinearLfoFrequencyParameterDescriptor<1000> CommonEffectLfoFrequencyDescriptor; // 0.02 to 20 Hz

// The XY physics modulator.
extern BasicParameterDescriptor PhysicsPositionDescriptor;         // "Position", 0 to 100
extern BasicParameterDescriptor PhysicsNonModPositionDescriptor;   // "Non-mod Position", 0 to 100
extern FrameRateParameterDescriptor PhysicsTimeDescriptor;         // "Time", 0 to 1
extern ScaledValueParameterDescriptor<1> PhysicsDegreesDescriptor; // "Degrees", 0 to 360
extern ParameterDescriptorGravityContour GravityContourDescriptor; // "Gravity Contour"
extern LagTimeParameterDescriptor TumbraPhysicsLagTimeDescriptor;  // 0 to 10 s

// The classic vector envelope.
extern ParameterDescriptorClassicVEGVolumeMode ClassicVEGVolumeModeDescriptor; // "Volume Mode"
extern ParameterDescriptorClassicVEGLoopType ClassicVEGLoopTypeDescriptor;     // "Loop Type"
extern LoopCountParameterDescriptor LoopRepeatDescriptor;                      // "Loop Repeat", 0 to 127

extern ParameterDescriptorDirection LayerRotateDirectionDescriptor;   // "Layer Rotate Direction"
extern IntegerParameterDescriptor LayerRotateLayersPerNoteDescriptor; // 1 to 3

extern ParameterDescriptorLfoWaveform LfoWaveformDescriptor;           // "LFO Waveform"
extern ParameterDescriptorLfoShapeMode LfoShapeModeDescriptor;         // "LFO Shape Mode"
extern ParameterDescriptorLfoSyncNotesMode LfoSyncNotesModeDescriptor; // "LFO Sync Notes Mode"
extern LfoParamDesc LfoShapeDescriptor;                                // "LFO Shape"
extern LfoParamDesc LfoOffsetDescriptor;                               // "LFO Offset"
extern PhaseDegreesParameterDescriptorTemplate<1> LfoPhaseDescriptor;  // "Phase", -180 to 180

extern AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;         // "Analog ADSR Time", 0 to 90000 ms
extern ParameterDescriptorEGStartFrom EGStartFromDescriptor;               // "EG Start From"
extern ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor; // "Analog ADSR Attack Overshoot"

extern KeyTrackSlopeParameterDescriptor KeyTrackSlopeDescriptor;           // "KeyTrack Slope"
extern ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor; // "NumberGenerator Value"
extern ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor; // "Voice Modulator Type"
extern ParameterDescriptorVectorEGOutputSelect VEGOutputSelectDescriptor;  // "VEG Output Select"

extern ParameterDescriptorEGCurve EGCurveIntegerDescriptor;                          // "EG Curve Integer"
extern ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;                     // "EG Curve Tenths"
extern ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor; // "EG Level Unipolar Extended"
extern ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;                   // "EG Level Bipolar"

// The modulation processor's processes.
extern ModulationProcessTypeParameterDescriptor ModulationProcessTypeDescriptor;
extern GateOutputModeParameterDescriptor GateOutputModeDescriptor;
extern GateControlSourceModeParameterDescriptor GateControlSourceModeDescriptor;
extern PercentHundredthsParameterDescriptor ModulationProcessOffsetLevelDescriptor;  // -200 % to 200 %
extern PercentHundredthsParameterDescriptor ModulationProcessOffsetOffsetDescriptor; // -200 % to 200 %
extern PercentHundredthsParameterDescriptor ModulationProcessScaleAmountDescriptor;  // -100 % to 100 %
extern ShapeModeParameterDescriptor ShapeModeDescriptor;
extern PercentHundredthsParameterDescriptor ModulationProcessSumAmountDescriptor; // -100 % to 100 %
extern IntegerParameterDescriptor ModulationProcessQuantizeStepsDescriptor;       // 1 to 32

struct ModulationDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const ModulationDescriptorEntry kModulationDescriptors[];
extern const int kNumModulationDescriptors;

} // namespace Corvane
