/*
 * Defines the static descriptors of modulators and a table that points to them. The objects are
 * constructed from top to bottom before the table is of use to a reader, and the table repeats
 * their order. Because ids follow construction, a definition inserted in the middle shifts the ids
 * of those after it. C++ does not fix the order relative to statics in other source files, so
 * constructors here cannot count on those being ready.
 */
#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
// The argument is the top of the range; the bottom of 0 comes from the class.
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);

ParameterDescriptorLfoWaveform LfoWaveformDescriptor("LFO Waveform");
ParameterDescriptorLfoShapeMode LfoShapeModeDescriptor("LFO Shape Mode");
ParameterDescriptorLfoSyncNotesMode LfoSyncNotesModeDescriptor("LFO Sync Notes Mode");
// Shape and offset share a type and a range but are separate objects, so each has its own name and
// id.
LfoParamDesc LfoShapeDescriptor("LFO Shape", -100.0f, 100.0f);
LfoParamDesc LfoOffsetDescriptor("LFO Offset", -100.0f, 100.0f);
// Modulatable, yet not real-time.
PhaseDegreesParameterDescriptorTemplate<1> LfoPhaseDescriptor("Phase", -180.0f, 180.0f, true, false);

// Descriptors defined without arguments, like this one, get their name and range from their class.
AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;
ParameterDescriptorEGStartFrom EGStartFromDescriptor;
ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor("Analog ADSR Attack Overshoot", 0.0f, 20.0f, true,
                                                                   true);

KeyTrackSlopeParameterDescriptor KeyTrackSlopeDescriptor;
// Held in hundredths, so the range of -100 to 100 spans -10000 to 10000 steps.
ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor("NumberGenerator Value", -100.0f, 100.0f, true, true);
ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;

ParameterDescriptorEGCurve EGCurveIntegerDescriptor;
ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;
ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor;
ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;

ModulationProcessTypeParameterDescriptor ModulationProcessTypeDescriptor;
GateOutputModeParameterDescriptor GateOutputModeDescriptor;
GateControlSourceModeParameterDescriptor GateControlSourceModeDescriptor;
// Level and offset reach from -200 to 200, twice the span of the scale and sum amounts below.
PercentHundredthsParameterDescriptor ModulationProcessOffsetLevelDescriptor("Modulation Process Offset Level", -200.0f,
                                                                            200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessOffsetOffsetDescriptor("Modulation Process Offset Offset", -200.0f,
                                                                             200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessScaleAmountDescriptor("Modulation Process Scale Amount", -100.0f,
                                                                            100.0f, false, true);
ShapeModeParameterDescriptor ShapeModeDescriptor;
PercentHundredthsParameterDescriptor ModulationProcessSumAmountDescriptor("Modulation Process Sum Amount", -100.0f,
                                                                          100.0f, false, true);
// The range starts at 1, so a step count of zero lies outside it.
IntegerParameterDescriptor ModulationProcessQuantizeStepsDescriptor("Modulation Process Quantize Steps", 1, 32, false,
                                                                    false);

// The entries are plain pointers to the objects above and own nothing. Keep them in definition
// order when adding one. The extern declaration in the header gives this const array external
// linkage; without it, the array would be local to this source file.
const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&LoopRepeatDescriptor},

    {&LfoWaveformDescriptor},
    {&LfoShapeModeDescriptor},
    {&LfoSyncNotesModeDescriptor},
    {&LfoShapeDescriptor},
    {&LfoOffsetDescriptor},
    {&LfoPhaseDescriptor},

    {&AnalogAdsrTimeDescriptor},
    {&EGStartFromDescriptor},
    {&AnalogAdsrAttackOvershootDescriptor},

    {&KeyTrackSlopeDescriptor},
    {&NumberGeneratorValueDescriptor},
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
// Counted from the array itself, so a new entry needs no change here.
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
