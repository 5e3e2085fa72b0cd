#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Corvane::Common
{
// A byte count as the bank editor shows it: "999 B", then one decimal in units of 1000
// ("1.0 KB", "50.0 MB", "9.2 EB"). A count that would print as 1000.0 of a unit is
// shown in the next unit.
juce::String FormatByteSize(int64_t count);
} // namespace Corvane::Common
