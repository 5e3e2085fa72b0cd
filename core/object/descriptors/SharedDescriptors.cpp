/*
 * Defines the descriptors that parameters of many classes share, then lists their addresses in a
 * table with a count. Construction at start-up runs from top to bottom and decides the ids, so the
 * position of a definition matters as much as its arguments. The table repeats that order by hand,
 * and code that walks the catalogue relies on the two agreeing. Several descriptors carry the same
 * name text, so it is the object or its id that identifies one, not the name.
 */
#include "SharedDescriptors.h"

namespace Corvane {

// Definition order is start-up order: the ids the descriptors take follow it.
PercentParameterDescriptor PercentSignedModulatableDescriptor("Percent Signed", -100, 100, true, true);
PercentParameterDescriptor PercentUnsignedModulatableDescriptor("Percent Unsigned", 0, 100, true, true);
// Same name and range as the modulatable one, but without an intensity descriptor. A modulatable
// descriptor is directly followed by its intensity descriptor in the start-up order, so changing
// this flag would move the descriptors after it.
PercentParameterDescriptor PercentSignedDescriptor("Percent Signed", -100, 100, false, true);
PercentParameterDescriptor PercentUnsignedDescriptor("Percent Unsigned", 0, 100, false, true);
// Bounds are still percent: at ten steps per percent this range is -1000 to 1000 in raw values.
PercentTenthsParameterDescriptor PercentTenthsSignedModulatableDescriptor("PercentTenths Signed", -100, 100, true,
                                                                          true);
PercentTenthsParameterDescriptor PercentTenthsUnsignedModulatableDescriptor("PercentTenths Unsigned", 0, 100, true,
                                                                            true);
PercentTenthsParameterDescriptor PercentTenthsSignedDescriptor("PercentTenths Signed", -100, 100, false, true);
PercentTenthsParameterDescriptor PercentTenthsUnsignedDescriptor("PercentTenths Unsigned", 0, 100, false, true);
// Here -100 to 100 % is -10000 to 10000 steps, so raw values cannot be exchanged with the whole or
// tenth percent descriptors.
PercentHundredthsParameterDescriptor PercentHundredthsSignedModulatableDescriptor("PercentHundredths Signed", -100, 100,
                                                                                  true, true);
PercentHundredthsParameterDescriptor PercentHundredthsUnsignedModulatableDescriptor("PercentHundredths Unsigned", 0,
                                                                                    100, true, true);
PercentHundredthsParameterDescriptor PercentHundredthsSignedDescriptor("PercentHundredths Signed", -100, 100, false,
                                                                       true);
PercentHundredthsParameterDescriptor PercentHundredthsUnsignedDescriptor("PercentHundredths Unsigned", 0, 100, false,
                                                                         true);
// Names longer than 256 bytes are cut to their first 256 when clipped.
NameStringParameterDescriptor NameStringDescriptor("Name String", 256);
ObjectIdParameterDescriptor ObjectIdDescriptor("Object ID");
BoolParameterDescriptor BoolModulatableDescriptor("Bool Modulatable", true);
BoolParameterDescriptor BoolNonModulatableDescriptor("Bool Non-Modulatable", false);
BPMParameterDescriptors::BPMParameterDescriptor BpmDescriptor("BPM", 40.0f, 300.0f, true, false);
BPMParameterDescriptors::SyncSwitchParameterDescriptor BpmMidiSwitchDescriptor("BPM Midi Switch", false);
// The last argument is the first value allowed. NoteLengthDescriptor further down has equal
// arguments but is an object of its own with its own id, so the two are not interchangeable where
// ids count.
NoteLengthParameterDescriptor NoteLengthFromFirstDescriptor("Note Length", true, 1);
BPMParameterDescriptors::TimesParameterDescriptor TimesDescriptor("Times", 1.0f, 32.0f, true, true);
StringParameterDescriptor ModulationNoteDescriptor("Modulation Note", 256);
MidiKeyParameterDescriptor StandardMidiKeyDescriptor("Standard Midi Key", 0, 127, true);
MidiKeyParameterDescriptor NonModulatableStandardMidiKeyDescriptor("Non-Modulatable Standard Midi Key", 0, 127, false);
MidiChannelParameterDescriptor MidiChannelDescriptor("MIDI Channel", 0, 15);
// Same class as the plain channel descriptor, with the range extended by -1 below the first
// channel, 0.
MidiChannelParameterDescriptor NullableMidiChannelDescriptor("Nullable MIDI Channel", -1, 15);
KeySignatureParameterDescriptor NonModulatableKeySignatureDescriptor("Non-Modulatable Key Signature", false);
ParameterDescriptorCurveType CurveTypeDescriptor("SlopedDiscreteRange Curve Type");
VelocityParameterDescriptor ModulatableVelocityDescriptor("Modulatable Velocity", true);
VelocityParameterDescriptor NonModulatableVelocityDescriptor("Non-Modulatable Velocity", false);
PanParameterDescriptor PanModulatableDescriptor("Pan", true);
PanParameterDescriptor PanDescriptor("Pan", false);
// Starts at 0, one value below the other two note lengths, so its range has an extra entry at the
// bottom.
NoteLengthParameterDescriptor NoteLengthWithOffDescriptor("Note Length", true, 0);
NoteLengthParameterDescriptor NoteLengthDescriptor("Note Length", true, 1);
// Allows 1024 bytes, four times the limit of the other text descriptors here.
StringParameterDescriptor SoundListNotesDescriptor("Sound List Notes", 1024);
// A wider range than BpmDescriptor: a tempo of 20 fits here but lies below that one's minimum of
// 40.
BPMParameterDescriptors::BPMParameterDescriptor SystemTempoDescriptor("System Tempo", 0.0f, 1000.0f, false, false);
CrossfadeShapeParameterDescriptor CrossfadeShapeDescriptor("Crossfade Shape", false, true);
IntegerParameterDescriptor MidiSyncNoteLengthMultiplierDescriptor("MidiSync Note Length Multiplier", 1, 32, true,
                                                                  false);
ParameterDescriptorScaleTypes ScaleTypeDescriptor("Scale Type", false);
// Equal in name and arguments to the one before it; being a separate object, it takes a separate
// id.
ParameterDescriptorScaleTypes SecondScaleTypeDescriptor("Scale Type", false);

// Must list the descriptors in the order of their definitions, so a new one is added at the same
// place in both. The entries are plain addresses, fixed before any constructor runs, but what they
// point to is ready only after start-up construction.
const SharedDescriptorEntry kSharedDescriptors[] = {
    {&PercentSignedModulatableDescriptor},
    {&PercentUnsignedModulatableDescriptor},
    {&PercentSignedDescriptor},
    {&PercentUnsignedDescriptor},
    {&PercentTenthsSignedModulatableDescriptor},
    {&PercentTenthsUnsignedModulatableDescriptor},
    {&PercentTenthsSignedDescriptor},
    {&PercentTenthsUnsignedDescriptor},
    {&PercentHundredthsSignedModulatableDescriptor},
    {&PercentHundredthsUnsignedModulatableDescriptor},
    {&PercentHundredthsSignedDescriptor},
    {&PercentHundredthsUnsignedDescriptor},
    {&NameStringDescriptor},
    {&ObjectIdDescriptor},
    {&BoolModulatableDescriptor},
    {&BoolNonModulatableDescriptor},
    {&BpmDescriptor},
    {&BpmMidiSwitchDescriptor},
    {&NoteLengthFromFirstDescriptor},
    {&TimesDescriptor},
    {&ModulationNoteDescriptor},
    {&StandardMidiKeyDescriptor},
    {&NonModulatableStandardMidiKeyDescriptor},
    {&MidiChannelDescriptor},
    {&NullableMidiChannelDescriptor},
    {&NonModulatableKeySignatureDescriptor},
    {&CurveTypeDescriptor},
    {&ModulatableVelocityDescriptor},
    {&NonModulatableVelocityDescriptor},
    {&PanModulatableDescriptor},
    {&PanDescriptor},
    {&NoteLengthWithOffDescriptor},
    {&NoteLengthDescriptor},
    {&SoundListNotesDescriptor},
    {&SystemTempoDescriptor},
    {&CrossfadeShapeDescriptor},
    {&MidiSyncNoteLengthMultiplierDescriptor},
    {&ScaleTypeDescriptor},
    {&SecondScaleTypeDescriptor},
};
// Counted here because the array's size is known in this file alone; the header declares it
// without a bound, so code elsewhere cannot apply sizeof and needs this number.
const int kNumSharedDescriptors = int(sizeof kSharedDescriptors / sizeof kSharedDescriptors[0]);

} // namespace Corvane
