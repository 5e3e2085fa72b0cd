#pragma once

#include "EQMajorParameterDescriptors.h"
#include "GainDecibelParameterDescriptor.h"
#include "LinearFrequencyParameterDescriptor.h"
#include "MultiSampleDescriptors.h"
#include "ParameterDescriptorEffectType.h"
#include "PianoTypeDescriptors.h"
#include "ScaledValueParameterDescriptor.h"
#include "ValueParameterDescriptors.h"
#include "WetDryPercentParameterDescriptor.h"

// The static descriptors of effects, EQs, the piano model and multisample sets, built at
// start-up in the order of EffectDescriptors.cpp. Each class's descriptors join here, in
// their place in that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorEffectType EffectTypeDescriptor;                                 // "Effect Type"
extern LinearFrequencyParameterDescriptor<1> ThreeBandEQMidFrequencyModulatableDescriptor; // "3 Band EQ Mid Freq"
extern LinearFrequencyParameterDescriptor<1> ThreeBandEQMidFrequencyDescriptor;            // "3 Band EQ Mid Freq"
extern MinusInfinityGainDecibelParameterDescriptor EQTrimMajorRangeDescriptor;             // "EQ Trim Major Range"
extern EQMajorParameterDescriptors::QParameterDescriptor EQQMajorRangeDescriptor;          // "EQ Q Major Range"
extern GainDecibelParameterDescriptor EQGainMajorRangeDescriptor;                          // "EQ Gain Major Range"
extern LinearFrequencyParameterDescriptor<1> EQMajorFrequencyDescriptor;                   // "EQ Major Frequency"
extern MinusInfinityGainDecibelParameterDescriptor EQTrimMajorRangeNonModDescriptor;
extern EQMajorParameterDescriptors::QParameterDescriptor EQQMajorRangeNonModDescriptor;
extern GainDecibelParameterDescriptor EQGainMajorRangeNonModDescriptor;
extern LinearFrequencyParameterDescriptor<1> EQMajorFrequencyNonModDescriptor;
extern WetDryPercentParameterDescriptor WetDryUnipolarDescriptor;            // "Wet/Dry Unipolar"
extern WetDryPercentParameterDescriptor WetDryBipolarDescriptor;             // "Wet/Dry Bipolar"
extern ParameterDescriptorKeybedSize KeybedSizeDescriptor;                   // "Vyl Keybed Size"
extern ParameterDescriptorOutputSelect OutputSelectDescriptor;               // "Vyl Output Select"
extern GainDecibelParameterDescriptor TrimDescriptor;                        // "Trim"
extern MidiKeyParameterDescriptor LastDamperNoteDescriptor;                  // "Last Damper Note"
extern ParameterDescriptorVelocityZoneType VelocityZoneTypeDescriptor;       // "Velocity Zone Types"
extern CentsParameterDescriptorTemplate<1> VelocityZoneDetuneDescriptor;     // "Velocity Zone Detune"
extern IntegerParameterDescriptor MSVelocityFadeRangeDescriptor;             // "MS Velocity Fade Range"
extern IntegerParameterDescriptor MSVelocityFadeStateRangeDescriptor;        // "MS Velocity Fade State Range"
extern StereoChannelSelectParameterDescriptor StereoChannelSelectDescriptor; // "StereoChannelSelectParameterDescriptor"
extern VolumeParameterDescriptor VolumeDecibelDescriptor;                    // "Volume Decibel"

} // namespace Corvane
