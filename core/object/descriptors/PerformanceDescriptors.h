#pragma once

#include "GainDecibelParameterDescriptor.h"
#include "ParameterDescriptorPatchVoiceType.h"
#include "ParameterDescriptorTrackType.h"
#include "PitchParameterDescriptors.h"
#include "ScaledValueParameterDescriptor.h"
#include "TimeParameterDescriptors.h"
#include "ValueParameterDescriptors.h"
#include "VoiceAssignDescriptors.h"

// The static descriptors of performances, programs, tracks and voices, built at start-up in
// the order of PerformanceDescriptors.cpp. Each class's descriptors join here, in their
// place in that order, when the class joins the engine.
namespace Corvane {

extern IntegerParameterDescriptor KeyboardOctaveShiftDescriptor;                // "Keyboard Octave Shift", -2..2
extern IntegerParameterDescriptor KeyboardTransposeDescriptor;                  // "Keyboard Transpose", -12..12
extern CentsParameterDescriptorTemplate<10> PerformanceRandomPitchDescriptor;    // "Performance Random Pitch"
extern MinusInfinityGainDecibelParameterDescriptor VolumeDescriptor;             // "Volume", up to +6 dB
extern IntegerParameterDescriptor TrackKeyFadeRangeDescriptor;                  // "Key Fade Range", 0..127
extern IntegerParameterDescriptor TrackVelocityFadeRangeDescriptor;             // "Velocity Fade Range", 0..126
extern MinusInfinityGainDecibelParameterDescriptor TrackVolumeDescriptor;        // "Track Volume", up to +6 dB
extern ParameterDescriptorTrackType TrackTypeDescriptor;                         // "Track Type"
extern MinusInfinityGainDecibelParameterDescriptor ProgramVolumeDescriptor;      // "Program Volume", up to 0 dB
extern MinusInfinityGainDecibelParameterDescriptor PanOutputLevelDescriptor;     // "PanOutput Level", up to 0 dB
extern SlopeParameterDescriptor PitchSlopeDescriptor;                           // "Pitch Slope", -1.00..+2.00
extern PitchBendRangeSemitonesParameterDescriptor PitchBendRangeDescriptor;      // "Pitch Bend Range", -60..60
extern ParameterDescriptorPatchVoiceType PatchVoiceTypeDescriptor;               // "Patch Voice Type"
extern BasicParameterDescriptor RelativeNoteOffsetDescriptor;                    // "RelativeNoteOffset", -36..36
extern PercentParameterDescriptor RelativeNoteVelocityScaleDescriptor;           // "RelativeNoteVelocityScale"
extern VoiceAssignModeDescriptor VoiceAssignModeParameterDescriptor;             // "Voice Assign Mode"
extern MonoPriorityDescriptor MonoPriorityFourDescriptor;                        // "Mono Priority", with "Duo"
extern MonoPriorityDescriptor MonoPriorityThreeDescriptor;                       // "Mono Priority"
extern MaxNumNotesDescriptor VoiceAssignMaxNumNotesDescriptor;                   // "Voice Assign Max Num Notes"
extern IntegerParameterDescriptor NumUnisonVoicesDescriptor;                    // "Num Unison Voices", 1..16
extern CentsParameterDescriptorTemplate<1> UnisonDetuneDescriptor;               // "Unison Detune", 0..200
extern PitchModParamDescriptors::TransposeOctaveParameterDescriptor PitchOctaveDescriptor;  // "Pitch Octave"
extern PitchModParamDescriptors::TransposeSemitonesParameterDescriptor PitchModTransposeDescriptor; // "Pitch Transpose"
extern PitchModParamDescriptors::TuneParameterDescriptor PitchModTuneDescriptor; // "Pitch Mod Tune"
extern NoteWithOffDescriptor ChordNoteDescriptor;                                // "NoteWithOffDescriptor"
extern TriggerAdvanceGroupDescriptor TriggerAdvanceGroupParameterDescriptor;     // "NoteWithOffDescriptor", 0..4
extern IntegerParameterDescriptor PitchTransposeDescriptor;                     // "Pitch Transpose", -60..60
extern CentsParameterDescriptorTemplate<10> ProgramRandomPitchDescriptor;        // "Program Random Pitch"
extern SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor PatchDelayTimeDescriptor;  // "Patch Delay Time"
extern IntegerParameterDescriptor ChordVelocityDescriptor;                      // "VelocityParamDesc", 0..127
extern IntegerParameterDescriptor TrackOctaveShiftDescriptor;                   // "Track Octave Shift", -3..3
extern CentsParameterDescriptorTemplate<1> TrackTuneDescriptor;                  // "Track Tune", -100..100
extern FixedStringListParameterDescriptor AudioInputChannelSelectDescriptor;     // "Original", "L", "R"

} // namespace Corvane
