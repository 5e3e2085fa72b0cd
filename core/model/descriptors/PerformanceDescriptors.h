#pragma once

#include "AudioInputChannelSelectParameterDescriptor.h"
#include "GainDecibelParameterDescriptor.h"
#include "LinearFrequencyParameterDescriptor.h"
#include "ParameterDescriptorPatchVoiceType.h"
#include "ParameterDescriptorTrackType.h"
#include "PitchParameterDescriptors.h"
#include "ScaledValueParameterDescriptor.h"
#include "SequencerParameterDescriptors.h"
#include "TimeParameterDescriptors.h"
#include "ValueParameterDescriptors.h"
#include "VoiceAssignDescriptors.h"

// The static descriptors of performances, programs, tracks and voices, built at start-up in
// the order of PerformanceDescriptors.cpp. Each class's descriptors join here, in their
// place in that order, when the class joins the engine.
namespace Corvane {

extern IntegerParameterDescriptor KeyboardOctaveShiftDescriptor;              // "Keyboard Octave Shift", -2..2
extern IntegerParameterDescriptor KeyboardTransposeDescriptor;                // "Keyboard Transpose", -12..12
extern CentsParameterDescriptorTemplate<10> PerformanceRandomPitchDescriptor; // "Performance Random Pitch"
extern MinusInfinityGainDecibelParameterDescriptor VolumeDescriptor;          // "Volume", up to +6 dB
extern IntegerParameterDescriptor TrackKeyFadeRangeDescriptor;                // "Key Fade Range", 0..127
extern IntegerParameterDescriptor TrackVelocityFadeRangeDescriptor;           // "Velocity Fade Range", 0..126
extern MinusInfinityGainDecibelParameterDescriptor TrackVolumeDescriptor;     // "Track Volume", up to +6 dB
extern ParameterDescriptorTrackType TrackTypeDescriptor;                      // "Track Type"
extern IntegerParameterDescriptor PatchPitchTransposeDescriptor;              // "Pitch Transpose", -60..60
extern SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor PatchDelayTimeDescriptor; // "Patch Delay Time"
extern IntegerParameterDescriptor PatchKeyFadeRangeDescriptor;                       // "Key Fade Range", 0..127
extern IntegerParameterDescriptor PatchVelocityFadeRangeDescriptor;                  // "Velocity Fade Range", 0..126
extern IntegerParameterDescriptor PatchTriggerTypeDescriptor;                        // "TriggerType", 0..2
extern AudioInputChannelSelectParameterDescriptor AudioInputChannelSelectDescriptor; // "Original", "L", "R"
extern IntegerParameterDescriptor TrackOctaveShiftDescriptor;                        // "Track Octave Shift", -3..3
extern CentsParameterDescriptorTemplate<1> TrackTuneDescriptor;                      // "Track Tune", -100..100
extern IntegerParameterDescriptor PitchTransposeDescriptor;                          // "Pitch Transpose", -60..60
extern CentsParameterDescriptorTemplate<10> ProgramRandomPitchDescriptor;            // "Program Random Pitch"
extern MinusInfinityGainDecibelParameterDescriptor ProgramVolumeDescriptor;          // "Program Volume", up to 0 dB
extern MinusInfinityGainDecibelParameterDescriptor PanOutputLevelDescriptor;         // "PanOutput Level", up to 0 dB
extern LinearFrequencyParameterDescriptor<10> ZR3FrequencyOffsetDescriptor;          // "ZR-3 Freq Offset", -10..10 Hz
extern CentsParameterDescriptorTemplate<1> ZR3StepTuneDescriptor;                    // "ZR3 Step Tune", -99..99
extern PitchModParamDescriptors::TransposeSemitonesParameterDescriptor ZR3StepTransposeDescriptor; // "Pitch Transpose"
extern ParameterDescriptorFixedPitchSelect ZR3FixedPitchSelectDescriptor;   // "Fixed Pitch Select"
extern SlopeParameterDescriptor PitchSlopeDescriptor;                       // "Pitch Slope", -1.00..+2.00
extern PitchBendRangeSemitonesParameterDescriptor PitchBendRangeDescriptor; // "Pitch Bend Range", -60..60
extern ParameterDescriptorPatchVoiceType PatchVoiceTypeDescriptor;          // "Patch Voice Type"
extern BasicParameterDescriptor RelativeNoteOffsetDescriptor;               // "RelativeNoteOffset", -36..36
extern PercentParameterDescriptor RelativeNoteVelocityScaleDescriptor;      // "RelativeNoteVelocityScale"
extern VoiceAssignModeDescriptor VoiceAssignModeParameterDescriptor;        // "Voice Assign Mode"
extern MonoPriorityDescriptor MonoPriorityFourDescriptor;                   // "Mono Priority", with "Duo"
extern MonoPriorityDescriptor MonoPriorityThreeDescriptor;                  // "Mono Priority"
extern MaxNumNotesDescriptor VoiceAssignMaxNumNotesDescriptor;              // "Voice Assign Max Num Notes"
extern IntegerParameterDescriptor NumUnisonVoicesDescriptor;                // "Num Unison Voices", 1..16
extern CentsParameterDescriptorTemplate<1> UnisonDetuneDescriptor;          // "Unison Detune", 0..200
extern PitchModParamDescriptors::TransposeOctaveParameterDescriptor PitchOctaveDescriptor;          // "Pitch Octave"
extern PitchModParamDescriptors::TransposeSemitonesParameterDescriptor PitchModTransposeDescriptor; // "Pitch Transpose"
extern PitchModParamDescriptors::TuneParameterDescriptor PitchModTuneDescriptor;                    // "Pitch Mod Tune"

} // namespace Corvane
