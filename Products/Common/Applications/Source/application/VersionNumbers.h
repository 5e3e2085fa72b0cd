#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Corvane::Common
{
// The dot-separated numbers of a version text: "1.10.0" gives 1, 10, 0. Each part is read
// as a decimal integer (its leading digits; none give 0).
std::vector<int> SplitVersionNumbers(const juce::String& version);

// Compares two versions number by number from the left, a missing number counting as 0:
// negative when a is lower, 0 when equal, positive when a is higher. "1.10.0" is higher
// than "1.2.6".
int CompareVersionNumbers(const juce::String& a, const juce::String& b);
} // namespace Corvane::Common
