#pragma once

#include "ArpeggiatorSlotDescriptors.h"
#include "GainDecibelParameterDescriptor.h"
#include "SequencerParameterDescriptors.h"
#include "TimeParameterDescriptors.h"
#include "TimingLane.h"
#include "VoiceAssignDescriptors.h"
#include "descriptors/ScaledValueParameterDescriptor.h"
#include "descriptors/ValueParameterDescriptors.h"

// The static descriptors of the arpeggiator, timing lanes and step sequencers, built at start-up in the
// order of SequencerDescriptors.cpp. Each class's descriptors join here, in their place in
// that order, when the class joins the engine.
namespace Corvane {

extern ParameterDescriptorArpeggiatorType ArpeggiatorTypeDescriptor;                 // "Arpeggiator Type"
extern ParameterDescriptorSequenceMode SequenceModeDescriptor;                       // "Modes", Time/Tempo
extern ParameterDescriptorXFadeType XFadeTypeDescriptor;                             // "Modes", Off/Time/Tempo
extern PercentParameterDescriptor SwingPercentDescriptor;                            // "Swing Percent"
extern SpeedRatioParameterDescriptor SpeedRatioDescriptor;                           // "Speed Ratio"
extern TimingLane::SpeedScaleParameterDescriptor SpeedScalingDescriptor;             // "Speed Scaling"
extern TimingLane::SpeedScaleParameterIntensity SpeedScalingIntensityDescriptor;     // its modulations' intensity
extern TempoResolutionParameterDescriptor SwingResolutionDescriptor;                 // "Swing Resolution"
extern RhythmicStepGeneratorDurationParameterDescriptor StepTimeDescriptor;          // "RSG Step Time", 10 s
extern ParameterDescriptorSequenceMode SecondSequenceModeDescriptor;                 // "Modes", Time/Tempo
extern RhythmicStepGeneratorDurationParameterDescriptor LongStepTimeDescriptor;      // "RSG Step Time", 60 s
extern ParameterDescriptorLoopType LoopTypeDescriptor;                               // "Loop Types"
extern LoopCountParameterDescriptor SequenceLoopRepeatDescriptor;                    // "Loop Repeat", 0 to 101
extern IntegerParameterDescriptor SoloStepIndexDescriptor;                           // "Solo Step Index", -1 to 64
extern IntegerParameterDescriptor BaseNoteMultiplierDescriptor;                      // "Base Note Multiplier"
extern RhythmicStepGeneratorDurationParameterDescriptor CrossfadeDurationDescriptor; // "Duration seconds"
extern ParameterDescriptorStepType StepTypeDescriptor;                               // "Step Types"
extern ArpeggiatorSlotDescriptors::ArpOctaveParameterDescriptor ArpOctaveDescriptor; // "Arp Octave"
extern TempoResolutionParameterDescriptor ArpResolutionDescriptor;                   // "Arp Resolution"
extern ArpeggiatorSlotDescriptors::ArpTypeParameterDescriptor ArpTypeDescriptor;     // "Arp Type"
extern ArpeggiatorSlotDescriptors::ArpOctaveMotionParameterDescriptor ArpOctaveMotionDescriptor; // "Arp Octave Motion"
extern ArpeggiatorSlotDescriptors::ArpStepsPerBeatParameterDescriptor ArpStepsPerBeatDescriptor; // "Arp Steps Per Beat"
extern ArpeggiatorSlotDescriptors::ArpToneModeParameterDescriptor ArpToneModeDescriptor;         // "Arp Tone Mode"
extern ArpeggiatorSlotDescriptors::ArpFixedMotionParameterDescriptor ArpFixedMotionDescriptor;   // "Arp Fixed Motion"
extern ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor ArpModeDescriptor;                 // "Arp Mode"
extern ScaledValueParameterDescriptor<1> ArpLengthDescriptor;                                    // "Arp Length"
extern ScaledValueParameterDescriptor<1> ArpVelocityDescriptor;                                  // "Arp Velocity"
extern ScaledValueParameterDescriptor<1> ArpVelocityNonModDescriptor;               // "Arp Velocity Non Mod"
extern ScaledValueParameterDescriptor<1> ArpFlamDescriptor;                         // "Arp Flam"
extern ScaledValueParameterDescriptor<1> ArpStepModDescriptor;                      // "Arp Step Mod"
extern PitchTuneParameterDescriptorTemplate<1> ArpStepPitchDescriptor;              // "Arp Step Pitch"
extern NoteWithOffDescriptor ChordNoteDescriptor;                                   // "NoteWithOffDescriptor"
extern IntegerParameterDescriptor ChordVelocityDescriptor;                          // "VelocityParamDesc", 0..127
extern TriggerAdvanceGroupDescriptor TriggerAdvanceGroupParameterDescriptor;        // "NoteWithOffDescriptor", 0..4
extern RhythmicStepGeneratorDurationParameterDescriptor MasterDurationDescriptor;   // "Master Duration ms"
extern IntegerParameterDescriptor MasterNoteMultiplierDescriptor;                   // "Base Note Multiplier"
extern ParameterDescriptorGeneratorMasterMode GeneratorMasterModeDescriptor;        // "Master Modes"
extern LaneLevelStepTransitionTypeParameterDescriptor LaneStepTransitionDescriptor; // "Types", 5 names
extern LaneLevelStepTransitionTypeParameterDescriptor SecondLaneStepTransitionDescriptor; // "Types", 5 names
extern PitchModParamDescriptors::TransposeSemitonesParameterDescriptor
    StepPitchTransposeDescriptor;                                              // "Pitch Transpose"
extern StepTransitionTypeParameterDescriptor StepTransitionDescriptor;         // "Types", 4 names
extern ParameterDescriptorValueMode ValueModeDescriptor;                       // "Value Mode"
extern StepTransitionTypeParameterDescriptor SecondStepTransitionDescriptor;   // "Types", 4 names
extern ParameterDescriptorShape ShapeDescriptor;                               // "Shape"
extern ShapeOffsetAndLevelParameterDescriptor ShapeOffsetDescriptor;           // "Shape Offset"
extern ShapeOffsetAndLevelParameterDescriptor ShapeLevelDescriptor;            // "Shape Level"
extern PhaseDegreesParameterDescriptorTemplate<1> ShapePhaseDescriptor;        // "Phase"
extern VectorEGPositionParamDesc VectorEGPositionDescriptor;                   // "Position", -127 to 127
extern MinusInfinityGainDecibelParameterDescriptor VolumeLaneVolumeDescriptor; // "Volume", up to +6 dB

} // namespace Corvane
