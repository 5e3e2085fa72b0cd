#pragma once

#include "BPMParameterDescriptors.h"
#include "MidiChannelParameterDescriptor.h"
#include "KeySignatureParameterDescriptor.h"
#include "NoteLengthParameterDescriptor.h"
#include "PanParameterDescriptor.h"
#include "ParameterDescriptorScaleTypes.h"
#include "ScaledValueParameterDescriptor.h"
#include "ServerParameterDescriptor.h"
#include "StringParameterDescriptor.h"
#include "ValueParameterDescriptors.h"

// The descriptors that parameters of many classes share, built at start-up in this order
// (each modulatable one directly followed by its intensity descriptor).
namespace Corvane {

extern PercentParameterDescriptor PercentSignedModulatableDescriptor;   // "Percent Signed"
extern PercentParameterDescriptor PercentUnsignedModulatableDescriptor; // "Percent Unsigned"
extern PercentParameterDescriptor PercentSignedDescriptor;              // "Percent Signed"
extern PercentParameterDescriptor PercentUnsignedDescriptor;            // "Percent Unsigned"
extern PercentTenthsParameterDescriptor PercentTenthsSignedModulatableDescriptor;
extern PercentTenthsParameterDescriptor PercentTenthsUnsignedModulatableDescriptor;
extern PercentTenthsParameterDescriptor PercentTenthsSignedDescriptor;
extern PercentTenthsParameterDescriptor PercentTenthsUnsignedDescriptor;
extern PercentHundredthsParameterDescriptor PercentHundredthsSignedModulatableDescriptor;
extern PercentHundredthsParameterDescriptor PercentHundredthsUnsignedModulatableDescriptor;
extern PercentHundredthsParameterDescriptor PercentHundredthsSignedDescriptor;
extern PercentHundredthsParameterDescriptor PercentHundredthsUnsignedDescriptor;
extern NameStringParameterDescriptor NameStringDescriptor;            // "Name String"
extern ObjectIdParameterDescriptor ObjectIdDescriptor;                // "Object ID"
extern BoolParameterDescriptor BoolModulatableDescriptor;             // "Bool Modulatable"
extern BoolParameterDescriptor BoolNonModulatableDescriptor;          // "Bool Non-Modulatable"
extern BPMParameterDescriptors::BPMParameterDescriptor BpmDescriptor; // "BPM"
extern BPMParameterDescriptors::SyncSwitchParameterDescriptor BpmMidiSwitchDescriptor;
extern NoteLengthParameterDescriptor NoteLengthFromFirstDescriptor;       // "Note Length", 1 to 24
extern BPMParameterDescriptors::TimesParameterDescriptor TimesDescriptor; // "Times"
extern StringParameterDescriptor ModulationNoteDescriptor;                // "Modulation Note"
extern MidiKeyParameterDescriptor StandardMidiKeyDescriptor;              // "Standard Midi Key"
extern MidiKeyParameterDescriptor NonModulatableStandardMidiKeyDescriptor;
// MidiChannelDescriptor ("MIDI Channel") is declared with its class.
extern MidiChannelParameterDescriptor NullableMidiChannelDescriptor; // "Nullable MIDI Channel"
extern KeySignatureParameterDescriptor NonModulatableKeySignatureDescriptor;
extern ParameterDescriptorCurveType CurveTypeDescriptor;                      // "SlopedDiscreteRange Curve Type"
extern VelocityParameterDescriptor ModulatableVelocityDescriptor;             // "Modulatable Velocity"
extern VelocityParameterDescriptor NonModulatableVelocityDescriptor;          // "Non-Modulatable Velocity"
extern PanParameterDescriptor PanModulatableDescriptor;                       // "Pan"
extern PanParameterDescriptor PanDescriptor;                                  // "Pan"
extern NoteLengthParameterDescriptor NoteLengthWithOffDescriptor;             // "Note Length", 0 to 24
extern NoteLengthParameterDescriptor NoteLengthDescriptor;                    // "Note Length", 1 to 24
extern StringParameterDescriptor SoundListNotesDescriptor;                    // "Sound List Notes"
extern BPMParameterDescriptors::BPMParameterDescriptor SystemTempoDescriptor; // "System Tempo"
extern CrossfadeShapeParameterDescriptor CrossfadeShapeDescriptor;            // "Crossfade Shape"
extern IntegerParameterDescriptor MidiSyncNoteLengthMultiplierDescriptor;
extern ParameterDescriptorScaleTypes ScaleTypeDescriptor;       // "Scale Type"
extern ParameterDescriptorScaleTypes SecondScaleTypeDescriptor; // "Scale Type"

// The catalogue in start-up order, for code that walks it (the exit check among others).
struct SharedDescriptorEntry
{
    ServerParameterDescriptor* descriptor;
};
extern const SharedDescriptorEntry kSharedDescriptors[];
extern const int kNumSharedDescriptors;

} // namespace Corvane
