#include "PerformanceDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.

// Performances.
IntegerParameterDescriptor KeyboardOctaveShiftDescriptor("Keyboard Octave Shift", -2, 2, false, false,
                                                         &IntegerNumberParameterTextConverter<1>::GetInstance());
IntegerParameterDescriptor KeyboardTransposeDescriptor("Keyboard Transpose", -12, 12, false, false,
                                                       &IntegerNumberParameterTextConverter<1>::GetInstance());
CentsParameterDescriptorTemplate<10> PerformanceRandomPitchDescriptor("Performance Random Pitch", 0.0f, 50.0f, false,
                                                                      true);
MinusInfinityGainDecibelParameterDescriptor VolumeDescriptor("Volume", 6.0f, true);

// Tracks.
IntegerParameterDescriptor TrackKeyFadeRangeDescriptor("Key Fade Range", 0, 127, false, false,
                                                       &IntegerNumberParameterTextConverter<0>::GetInstance());
IntegerParameterDescriptor TrackVelocityFadeRangeDescriptor("Velocity Fade Range", 0, 126, false, false,
                                                            &IntegerNumberParameterTextConverter<0>::GetInstance());
MinusInfinityGainDecibelParameterDescriptor TrackVolumeDescriptor("Track Volume", 6.0f, true);
ParameterDescriptorTrackType TrackTypeDescriptor("Track Type");

// Patches.
IntegerParameterDescriptor PatchPitchTransposeDescriptor("Pitch Transpose", -60, 60, false, false,
                                                         &IntegerNumberParameterTextConverter<1>::GetInstance());
// Whole sub-rate ticks, 750 a second; the floor keeps the logarithmic control travel finite at 0.
SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor PatchDelayTimeDescriptor("Patch Delay Time", 0.0f,
                                                                                          5.0f, 0.0f, 5.0f, 0.001f,
                                                                                          750.0f, false);
IntegerParameterDescriptor PatchKeyFadeRangeDescriptor("Key Fade Range", 0, 127, false, false,
                                                       &IntegerNumberParameterTextConverter<0>::GetInstance());
IntegerParameterDescriptor PatchVelocityFadeRangeDescriptor("Velocity Fade Range", 0, 126, false, false,
                                                            &IntegerNumberParameterTextConverter<0>::GetInstance());
IntegerParameterDescriptor PatchTriggerTypeDescriptor("TriggerType", 0, 2, false, false,
                                                      &IntegerNumberParameterTextConverter<0>::GetInstance());

// Audio and instrument tracks.
AudioInputChannelSelectParameterDescriptor AudioInputChannelSelectDescriptor("Audio Input Channel Select");
IntegerParameterDescriptor TrackOctaveShiftDescriptor("Track Octave Shift", -3, 3, false, false,
                                                      &IntegerNumberParameterTextConverter<1>::GetInstance());
CentsParameterDescriptorTemplate<1> TrackTuneDescriptor("Track Tune", -100.0f, 100.0f, false, true);

// Programs.
IntegerParameterDescriptor PitchTransposeDescriptor("Pitch Transpose", -60, 60, false, false,
                                                    &IntegerNumberParameterTextConverter<1>::GetInstance());
CentsParameterDescriptorTemplate<10> ProgramRandomPitchDescriptor("Program Random Pitch", 0.0f, 50.0f, false, true);
MinusInfinityGainDecibelParameterDescriptor ProgramVolumeDescriptor("Program Volume", 0.0f, false);
MinusInfinityGainDecibelParameterDescriptor PanOutputLevelDescriptor("PanOutput Level", 0.0f, true);

// The PCM oscillator and the steps of the sample lane.
LinearFrequencyParameterDescriptor<10> ZR3FrequencyOffsetDescriptor("ZR-3 Freq Offset", -10.0f, 10.0f, true);
CentsParameterDescriptorTemplate<1> ZR3StepTuneDescriptor("ZR3 Step Tune", -99.0f, 99.0f, false, true);
PitchModParamDescriptors::TransposeSemitonesParameterDescriptor ZR3StepTransposeDescriptor(
    "Pitch Transpose", -12, 12, false, false, &IntegerNumberParameterTextConverter<1>::GetInstance());
ParameterDescriptorFixedPitchSelect ZR3FixedPitchSelectDescriptor("Fixed Pitch Select");

// Voices.
SlopeParameterDescriptor PitchSlopeDescriptor("Pitch Slope", -1.0f, 2.0f, true, true);
PitchBendRangeSemitonesParameterDescriptor PitchBendRangeDescriptor(
    "Pitch Bend Range", -60, 60, false, false, &IntegerNumberParameterTextConverter<1>::GetInstance());
ParameterDescriptorPatchVoiceType PatchVoiceTypeDescriptor("Patch Voice Type");
BasicParameterDescriptor RelativeNoteOffsetDescriptor("RelativeNoteOffset", -36, 36,
                                                      &IntegerNumberParameterTextConverter<0>::GetInstance(),
                                                      ParameterDescriptor::kNumericInt, nullptr, false, false);
PercentParameterDescriptor RelativeNoteVelocityScaleDescriptor("RelativeNoteVelocityScale", 1.0f, 200.0f, false, false);
VoiceAssignModeDescriptor VoiceAssignModeParameterDescriptor("Voice Assign Mode");
MonoPriorityDescriptor MonoPriorityFourDescriptor("Mono Priority", true);
MonoPriorityDescriptor MonoPriorityThreeDescriptor("Mono Priority", false);
MaxNumNotesDescriptor VoiceAssignMaxNumNotesDescriptor("Voice Assign Max Num Notes");
IntegerParameterDescriptor NumUnisonVoicesDescriptor("Num Unison Voices", 1, 16, true, false,
                                                     &IntegerNumberParameterTextConverter<0>::GetInstance());
CentsParameterDescriptorTemplate<1> UnisonDetuneDescriptor("Unison Detune", 0.0f, 200.0f, true, true);
PitchModParamDescriptors::TransposeOctaveParameterDescriptor PitchOctaveDescriptor(
    "Pitch Octave", -2, 2, true, false, &IntegerNumberParameterTextConverter<1>::GetInstance());
PitchModParamDescriptors::TransposeSemitonesParameterDescriptor PitchModTransposeDescriptor(
    "Pitch Transpose", -12, 12, true, false, &IntegerNumberParameterTextConverter<1>::GetInstance());
PitchModParamDescriptors::TuneParameterDescriptor PitchModTuneDescriptor("Pitch Mod Tune");

} // namespace Corvane
