#include "SequencerDescriptors.h"

#include "ParameterTextConverter.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorArpeggiatorType ArpeggiatorTypeDescriptor("Arpeggiator Type");
ParameterDescriptorSequenceMode SequenceModeDescriptor("Modes");
ParameterDescriptorXFadeType XFadeTypeDescriptor("Modes");
PercentParameterDescriptor SwingPercentDescriptor("Swing Percent", -300, 300, true, true);
SpeedRatioParameterDescriptor SpeedRatioDescriptor("Speed Ratio");
TimingLane::SpeedScaleParameterDescriptor SpeedScalingDescriptor;
TimingLane::SpeedScaleParameterIntensity SpeedScalingIntensityDescriptor(&SpeedScalingDescriptor);
TempoResolutionParameterDescriptor SwingResolutionDescriptor("Swing Resolution", true);
RhythmicStepGeneratorDurationParameterDescriptor StepTimeDescriptor("RSG Step Time", 0.0f, 10.0f, 0.0f, 10.0f, 0.001f,
                                                                    750.0f, true);
ParameterDescriptorSequenceMode SecondSequenceModeDescriptor("Modes");
RhythmicStepGeneratorDurationParameterDescriptor LongStepTimeDescriptor("RSG Step Time", 0.0f, 60.0f, 0.0f, 60.0f,
                                                                        0.001f, 750.0f, true);
ParameterDescriptorLoopType LoopTypeDescriptor("Loop Types");
LoopCountParameterDescriptor SequenceLoopRepeatDescriptor("Loop Repeat", 101);
IntegerParameterDescriptor SoloStepIndexDescriptor("Solo Step Index", -1, 64, false, false,
                                                   &IntegerNumberParameterTextConverter<1>::GetInstance());
IntegerParameterDescriptor BaseNoteMultiplierDescriptor("Base Note Multiplier", 1, 32, true, false,
                                                        &IntegerNumberParameterTextConverter<0>::GetInstance());
RhythmicStepGeneratorDurationParameterDescriptor CrossfadeDurationDescriptor("Duration seconds", 0.0f, 10.0f, 0.0f,
                                                                             10.0f, 0.001f, 750.0f, true);
ParameterDescriptorStepType StepTypeDescriptor("Step Types");
ArpeggiatorSlotDescriptors::ArpOctaveParameterDescriptor ArpOctaveDescriptor("Arp Octave");
TempoResolutionParameterDescriptor ArpResolutionDescriptor("Arp Resolution", true);
ArpeggiatorSlotDescriptors::ArpTypeParameterDescriptor ArpTypeDescriptor("Arp Type");
ArpeggiatorSlotDescriptors::ArpOctaveMotionParameterDescriptor ArpOctaveMotionDescriptor("Arp Octave Motion");
ArpeggiatorSlotDescriptors::ArpStepsPerBeatParameterDescriptor ArpStepsPerBeatDescriptor("Arp Steps Per Beat");
ArpeggiatorSlotDescriptors::ArpToneModeParameterDescriptor ArpToneModeDescriptor("Arp Tone Mode");
ArpeggiatorSlotDescriptors::ArpFixedMotionParameterDescriptor ArpFixedMotionDescriptor("Arp Fixed Motion");
ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor ArpModeDescriptor("Arp Mode");
ScaledValueParameterDescriptor<1> ArpLengthDescriptor("Arp Length", 1.0f, 64.0f, true, true);
ScaledValueParameterDescriptor<1> ArpVelocityDescriptor("Arp Velocity", 0.0f, 127.0f, true, true);
ScaledValueParameterDescriptor<1> ArpVelocityNonModDescriptor("Arp Velocity Non Mod", 0.0f, 127.0f, false, true);
ScaledValueParameterDescriptor<1> ArpFlamDescriptor("Arp Flam", -99.0f, 99.0f, false, true);
ScaledValueParameterDescriptor<1> ArpStepModDescriptor("Arp Step Mod", -64.0f, 64.0f, true, true);
PitchTuneParameterDescriptorTemplate<1> ArpStepPitchDescriptor("Arp Step Pitch", -4800.0f, 4800.0f, -4800.0f, 4800.0f,
                                                               false);
NoteWithOffDescriptor ChordNoteDescriptor("NoteWithOffDescriptor");
IntegerParameterDescriptor ChordVelocityDescriptor("VelocityParamDesc", 0, 127, false, false,
                                                   &IntegerNumberParameterTextConverter<0>::GetInstance());
TriggerAdvanceGroupDescriptor TriggerAdvanceGroupParameterDescriptor("NoteWithOffDescriptor");
RhythmicStepGeneratorDurationParameterDescriptor MasterDurationDescriptor("Master Duration ms", 1.0f / 750.0f, 120.0f,
                                                                          1.0f / 750.0f, 120.0f, 0.001f, 750.0f, true);
IntegerParameterDescriptor MasterNoteMultiplierDescriptor("Base Note Multiplier", 1, 32, true, false,
                                                          &IntegerNumberParameterTextConverter<0>::GetInstance());
ParameterDescriptorGeneratorMasterMode GeneratorMasterModeDescriptor("Master Modes");
LaneLevelStepTransitionTypeParameterDescriptor LaneStepTransitionDescriptor("Types");
LaneLevelStepTransitionTypeParameterDescriptor SecondLaneStepTransitionDescriptor("Types");
PitchModParamDescriptors::TransposeSemitonesParameterDescriptor StepPitchTransposeDescriptor(
    "Pitch Transpose", -24, 24, true, false, &IntegerNumberParameterTextConverter<1>::GetInstance());
StepTransitionTypeParameterDescriptor StepTransitionDescriptor("Types");
ParameterDescriptorValueMode ValueModeDescriptor("Value Mode");
StepTransitionTypeParameterDescriptor SecondStepTransitionDescriptor("Types");
ParameterDescriptorShape ShapeDescriptor("Shape");
ShapeOffsetAndLevelParameterDescriptor ShapeOffsetDescriptor("Shape Offset", -1.0f, 1.0f);
ShapeOffsetAndLevelParameterDescriptor ShapeLevelDescriptor("Shape Level", -2.0f, 2.0f);
PhaseDegreesParameterDescriptorTemplate<1> ShapePhaseDescriptor("Phase", -180.0f, 180.0f, true, true);
VectorEGPositionParamDesc VectorEGPositionDescriptor("Position");
MinusInfinityGainDecibelParameterDescriptor VolumeLaneVolumeDescriptor("Volume", 6.0f, true);

} // namespace Corvane
