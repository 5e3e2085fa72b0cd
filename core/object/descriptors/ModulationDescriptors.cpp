#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);
ParameterDescriptorLfoWaveform LfoWaveformDescriptor("LFO Waveform");
ParameterDescriptorLfoShapeMode LfoShapeModeDescriptor("LFO Shape Mode");
ParameterDescriptorLfoSyncNotesMode LfoSyncNotesModeDescriptor("LFO Sync Notes Mode");
LfoParamDesc LfoShapeDescriptor("LFO Shape", -100.0f, 100.0f);
LfoParamDesc LfoOffsetDescriptor("LFO Offset", -100.0f, 100.0f);
// Modulatable, yet not real-time.
PhaseDegreesParameterDescriptorTemplate<1> LfoPhaseDescriptor("Phase", -180.0f, 180.0f, true, false);
ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor("NumberGenerator Value", -100.0f, 100.0f, true, true);
ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;

const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&LoopRepeatDescriptor},
    {&LfoWaveformDescriptor},
    {&LfoShapeModeDescriptor},
    {&LfoSyncNotesModeDescriptor},
    {&LfoShapeDescriptor},
    {&LfoOffsetDescriptor},
    {&LfoPhaseDescriptor},
    {&NumberGeneratorValueDescriptor},
    {&VoiceModulatorTypeDescriptor},
};
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
