#pragma once

#include "ServerParameterDescriptor.h"

namespace Corvane {

// "Percent Unsigned": 0 to 100, stored as a float percentage.
extern BasicParameterDescriptor PercentUnsignedDescriptor;

} // namespace Corvane
