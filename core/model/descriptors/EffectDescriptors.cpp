/*
 * Defines the shared descriptors that give effect, EQ, piano and multisample parameters their
 * names and ranges. They are global objects, which C++ constructs from top to bottom within a
 * file, so inserting or moving one changes the ids of those after it. The EQ entries come in pairs
 * with equal ranges, one modulatable and one not.
 */
#include "EffectDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
ParameterDescriptorEffectType EffectTypeDescriptor("Effect Type");
LinearFrequencyParameterDescriptor<1> ThreeBandEQMidFrequencyModulatableDescriptor("3 Band EQ Mid Freq", 100.0f,
                                                                                   10000.0f, true);
// Has the same name and range as the descriptor before it and differs only in the last flag, so
// the name alone does not tell the two apart.
LinearFrequencyParameterDescriptor<1> ThreeBandEQMidFrequencyDescriptor("3 Band EQ Mid Freq", 100.0f, 10000.0f, false);
MinusInfinityGainDecibelParameterDescriptor EQTrimMajorRangeDescriptor("EQ Trim Major Range", 0.0f, true);
EQMajorParameterDescriptors::QParameterDescriptor EQQMajorRangeDescriptor("EQ Q Major Range", 0.5f, 10.0f, true);
GainDecibelParameterDescriptor EQGainMajorRangeDescriptor("EQ Gain Major Range", -18.0f, 18.0f, true);
LinearFrequencyParameterDescriptor<1> EQMajorFrequencyDescriptor("EQ Major Frequency", 20.0f, 20000.0f, true);
// The non-modulatable set repeats the ranges of the modulatable one; a range changed in one set
// has to be changed in the other to keep them equal.
MinusInfinityGainDecibelParameterDescriptor EQTrimMajorRangeNonModDescriptor("EQ Trim Major Range Non-Mod", 0.0f,
                                                                             false);
EQMajorParameterDescriptors::QParameterDescriptor EQQMajorRangeNonModDescriptor("EQ Q Major Range Non-Mod", 0.5f, 10.0f,
                                                                                false);
GainDecibelParameterDescriptor EQGainMajorRangeNonModDescriptor("EQ Gain Major Range Non-Mod", -18.0f, 18.0f, false);
LinearFrequencyParameterDescriptor<1> EQMajorFrequencyNonModDescriptor("EQ Major Frequency Non-Mod", 20.0f, 20000.0f,
                                                                       false);
WetDryPercentParameterDescriptor WetDryUnipolarDescriptor("Wet/Dry Unipolar", 0, 100);
WetDryPercentParameterDescriptor WetDryBipolarDescriptor("Wet/Dry Bipolar", -100, 100);
ParameterDescriptorKeybedSize KeybedSizeDescriptor;
ParameterDescriptorOutputSelect OutputSelectDescriptor;
// The range is lopsided: 48 dB of cut, but only 6 dB of boost, which is about twice the amplitude.
GainDecibelParameterDescriptor TrimDescriptor("Trim", -48.0f, 6.0f, true);
MidiKeyParameterDescriptor LastDamperNoteDescriptor("Last Damper Note", 83, 108, false);
ParameterDescriptorVelocityZoneType VelocityZoneTypeDescriptor;
// A hundred cents make a semitone, so a zone can be detuned by one semitone either way.
CentsParameterDescriptorTemplate<1> VelocityZoneDetuneDescriptor("Velocity Zone Detune", -100.0f, 100.0f, false, true);
IntegerParameterDescriptor MSVelocityFadeRangeDescriptor("MS Velocity Fade Range", 0, 126, false, false);
IntegerParameterDescriptor MSVelocityFadeStateRangeDescriptor("MS Velocity Fade State Range", 0, 254, false, false);
StereoChannelSelectParameterDescriptor StereoChannelSelectDescriptor;
VolumeParameterDescriptor VolumeDecibelDescriptor("Volume Decibel", 0.0f, true);

} // namespace Corvane
