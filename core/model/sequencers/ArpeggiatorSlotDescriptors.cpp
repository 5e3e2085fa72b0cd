/*
 * Holds the display names of the arpeggiator's choice parameters. A name's position in its table
 * is the parameter's value, so reordering a table gives values already in use a different meaning.
 */
#include "ArpeggiatorSlotDescriptors.h"

namespace Corvane {

const char* const ParameterDescriptorArpeggiatorType::kNames[2] = {"Off", "Standard"};

// The base is constructed before the storage member, so at this point &storage is only an address
// to keep, not yet a converter to call.
ParameterDescriptorArpeggiatorType::ParameterDescriptorArpeggiatorType(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 2, &storage, false, 0)
{
}

namespace ArpeggiatorSlotDescriptors {

const char* const ArpOctaveParameterDescriptor::kNames[4] = {"1", "2", "3", "4"};
const char* const ArpTypeParameterDescriptor::kNames[4] = {"As Played", "As Played(fill)", "Running up", "Up & Down"};
const char* const ArpOctaveMotionParameterDescriptor::kNames[4] = {"Up", "Down", "Both", "Parallel"};
const char* const ArpStepsPerBeatParameterDescriptor::kNames[3] = {"x1", "x2", "x4"};
const char* const ArpToneModeParameterDescriptor::kNames[2] = {"Normal", "Fixed"};
const char* const ArpFixedMotionParameterDescriptor::kNames[2] = {"Trigger As Played", "Trigger All Tones"};
const char* const ArpModeParameterDescriptor::kNames[5] = {"Up", "Down", "Alt1", "Alt2", "Random"};

} // namespace ArpeggiatorSlotDescriptors

} // namespace Corvane
