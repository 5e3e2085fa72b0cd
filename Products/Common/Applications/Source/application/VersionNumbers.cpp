/*
 * Splits version texts at the dots into integers and orders two versions by the first number that
 * differs.
 */
#include "VersionNumbers.h"

#include <algorithm>

namespace Corvane::Common
{
std::vector<int> SplitVersionNumbers(const juce::String& version)
{
    std::vector<int> numbers;
    for (const auto& part : juce::StringArray::fromTokens(version, ".", ""))
        numbers.push_back(part.getIntValue());
    return numbers;
}

int CompareVersionNumbers(const juce::String& a, const juce::String& b)
{
    const auto left = SplitVersionNumbers(a), right = SplitVersionNumbers(b);
    // Running to the longer length makes 1.2 equal to 1.2.0, yet lower than 1.2.1, where 0 meets
    // 1.
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i)
    {
        const int l = i < left.size() ? left[i] : 0;
        const int r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}
} // namespace Corvane::Common
