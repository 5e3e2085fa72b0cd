#pragma once

#include "LfoParameterDescriptors.h"
#include "ModulatorTypeParameterDescriptors.h"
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
extern ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor;   // "NumberGenerator Value"
extern ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;   // "Voice Modulator Type"

struct ModulationDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const ModulationDescriptorEntry kModulationDescriptors[];
extern const int kNumModulationDescriptors;

} // namespace Corvane
