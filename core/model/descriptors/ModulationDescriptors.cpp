/*
 * Defines the descriptors for modulators, envelopes, LFOs, pad physics and modulation processes,
 * then lists their addresses in one table with its length. Each descriptor is a global object that
 * C++ constructs in the order written here, and the table repeats that order. Code that walks the
 * table therefore meets the descriptors in the order they were built. A new descriptor needs both
 * a definition and a table entry, because nothing in this file adds it to the table by itself.
 */
#include "ModulationDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorCommonModulatorType CommonModulatorTypeDescriptor;
// Inserting a descriptor between existing ones shifts the ids of all that follow in this file, so
// the position of a new definition matters as much as its arguments.
ParameterDescriptorAssignableMacroType AssignableMacroTypeDescriptor("Assignable Macro Type");
// At the lowest rate of 0.02 Hz one cycle takes 50 seconds; at 20 Hz it takes 50 milliseconds.
ScalableLinearLfoFrequencyParameterDescriptor<1000> CommonEffectLfoFrequencyDescriptor("Common Effect Lfo Frequency",
                                                                                       0.02f, 20.0f, true);

// Whole percents of the pad's travel, stored as fractions of it.
BasicParameterDescriptor PhysicsPositionDescriptor("Position", 0, 100,
                                                   &IntegerNumberParameterTextConverter<0>::GetInstance(),
                                                   ParameterDescriptor::kNumericInt,
                                                   &ScaledFloatParameterStorageConverter<100>::GetInstance(), true,
                                                   true);
// Uses the range and converters of the position above, so 25 is stored as 0.25 here too. Only the
// name and the two closing flags differ, and a change to the storage scale has to be made in both
// to keep them alike.
BasicParameterDescriptor PhysicsNonModPositionDescriptor("Non-mod Position", 0, 100,
                                                         &IntegerNumberParameterTextConverter<0>::GetInstance(),
                                                         ParameterDescriptor::kNumericInt,
                                                         &ScaledFloatParameterStorageConverter<100>::GetInstance(),
                                                         false, false);
FrameRateParameterDescriptor PhysicsTimeDescriptor("Time", 0.0f, 1.0f, true, true);
// Both ends belong to the range, so the same direction can be held as 0 or as 360.
ScaledValueParameterDescriptor<1> PhysicsDegreesDescriptor("Degrees", 0.0f, 360.0f, false, false);
ParameterDescriptorGravityContour GravityContourDescriptor("Gravity Contour");
// Modulatable, yet not real-time.
LagTimeParameterDescriptor TumbraPhysicsLagTimeDescriptor("Tumbra Physics Lag Time", 0.0f, 10.0f, true, false);

// The names given to these three descriptors do not mention the envelope they serve, so look them
// up by variable rather than by a longer name.
ParameterDescriptorClassicVEGVolumeMode ClassicVEGVolumeModeDescriptor("Volume Mode");
ParameterDescriptorClassicVEGLoopType ClassicVEGLoopTypeDescriptor("Loop Type");
LoopCountParameterDescriptor LoopRepeatDescriptor("Loop Repeat", 127);

ParameterDescriptorDirection LayerRotateDirectionDescriptor("Layer Rotate Direction");
// The lowest value is 1, so a note always has at least one layer within this range.
IntegerParameterDescriptor LayerRotateLayersPerNoteDescriptor("Layer Rotate Layers Per Note", 1, 3, false, false);

ParameterDescriptorLfoWaveform LfoWaveformDescriptor("LFO Waveform");
ParameterDescriptorLfoShapeMode LfoShapeModeDescriptor("LFO Shape Mode");
ParameterDescriptorLfoSyncNotesMode LfoSyncNotesModeDescriptor("LFO Sync Notes Mode");
// Shape and offset are separate objects with equal ranges, centred on 0, so each takes its own id
// and can be changed without touching the other.
LfoParamDesc LfoShapeDescriptor("LFO Shape", -100.0f, 100.0f);
LfoParamDesc LfoOffsetDescriptor("LFO Offset", -100.0f, 100.0f);
// Modulatable, yet not real-time.
PhaseDegreesParameterDescriptorTemplate<1> LfoPhaseDescriptor("Phase", -180.0f, 180.0f, true, false);

// Descriptors defined without arguments, like this one, take their name and range from their own
// class; change them there and not here.
AnalogAdsrTimeParameterDescriptor AnalogAdsrTimeDescriptor;
ParameterDescriptorEGStartFrom EGStartFromDescriptor;
// Overshoot starts at 0 and has no negative side, unlike the bipolar LFO amounts above.
ParameterDescriptorEGLevelBase AnalogAdsrAttackOvershootDescriptor("Analog ADSR Attack Overshoot", 0.0f, 20.0f, true,
                                                                   true);

KeyTrackSlopeParameterDescriptor KeyTrackSlopeDescriptor;
ScaledValueParameterDescriptor<100> NumberGeneratorValueDescriptor("NumberGenerator Value", -100.0f, 100.0f, true,
                                                                   true);
ParameterDescriptorVoiceModulatorType VoiceModulatorTypeDescriptor;
ParameterDescriptorVectorEGOutputSelect VEGOutputSelectDescriptor("VEG Output Select");

ParameterDescriptorEGCurve EGCurveIntegerDescriptor;
ParameterDescriptorEGCurveTenths EGCurveTenthsDescriptor;
ParameterDescriptorEGUnipolarExtendedLevel EGLevelUnipolarExtendedDescriptor;
ParameterDescriptorEGBipolarLevel EGLevelBipolarDescriptor;

ModulationProcessTypeParameterDescriptor ModulationProcessTypeDescriptor;
GateOutputModeParameterDescriptor GateOutputModeDescriptor;
GateControlSourceModeParameterDescriptor GateControlSourceModeDescriptor;
// Level and offset reach 200 percent either way, twice the span of the scale and sum amounts
// below. All four carry the flags false and true, the reverse of the LFO phase, which is
// modulatable but not real-time.
PercentHundredthsParameterDescriptor ModulationProcessOffsetLevelDescriptor("Modulation Process Offset Level", -200.0f,
                                                                            200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessOffsetOffsetDescriptor("Modulation Process Offset Offset",
                                                                             -200.0f, 200.0f, false, true);
PercentHundredthsParameterDescriptor ModulationProcessScaleAmountDescriptor("Modulation Process Scale Amount", -100.0f,
                                                                            100.0f, false, true);
// Stands between the scale and sum amounts both here and in the table; moving it in one place only
// would break the match between the two orders.
ShapeModeParameterDescriptor ShapeModeDescriptor;
PercentHundredthsParameterDescriptor ModulationProcessSumAmountDescriptor("Modulation Process Sum Amount", -100.0f,
                                                                          100.0f, false, true);
// Starts at 1, so a step count of 0 lies outside the range.
IntegerParameterDescriptor ModulationProcessQuantizeStepsDescriptor("Modulation Process Quantize Steps", 1, 32, false,
                                                                    false);

// Holds pointers to the globals above and owns none of them; they live until the program ends. The
// blank lines group entries for reading only and have no effect on the table.
const ModulationDescriptorEntry kModulationDescriptors[] = {
    {&CommonModulatorTypeDescriptor},
    {&AssignableMacroTypeDescriptor},
    {&CommonEffectLfoFrequencyDescriptor},

    {&PhysicsPositionDescriptor},
    {&PhysicsNonModPositionDescriptor},
    {&PhysicsTimeDescriptor},
    {&PhysicsDegreesDescriptor},
    {&GravityContourDescriptor},
    {&TumbraPhysicsLagTimeDescriptor},

    {&ClassicVEGVolumeModeDescriptor},
    {&ClassicVEGLoopTypeDescriptor},
    {&LoopRepeatDescriptor},

    {&LayerRotateDirectionDescriptor},
    {&LayerRotateLayersPerNoteDescriptor},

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
    {&VEGOutputSelectDescriptor},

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
// Dividing the table's size by the size of one entry keeps the count right when entries are added
// or removed. It is worked out here because sizeof needs the complete array, whose length comes
// from the list of entries above.
const int kNumModulationDescriptors = int(sizeof kModulationDescriptors / sizeof kModulationDescriptors[0]);

} // namespace Corvane
