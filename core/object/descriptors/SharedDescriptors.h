#pragma once

#include "ServerParameterDescriptor.h"
#include "StringParameterDescriptor.h"

namespace Corvane {

// "Percent Unsigned": 0 to 100, stored as a float percentage.
extern BasicParameterDescriptor PercentUnsignedDescriptor;
// "Modulation Note": the notes text of a modulation, at most 256 bytes.
extern StringParameterDescriptor ModulationNoteDescriptor;

} // namespace Corvane
