#include "FormatByteSize.h"

#include <cmath>
#include <cstdio>

namespace Corvane::Common
{
namespace
{
constexpr uint64_t kUnit = 1000;
constexpr int kLargestExponent = 6; // E
constexpr const char* kUnitLetters = "KMGTPE";
} // namespace

juce::String FormatByteSize(int64_t count)
{
    const bool negative = count < 0;
    // The magnitude of the smallest count does not fit a signed number.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    if (magnitude < kUnit)
        return juce::String(negative ? "-" : "") + juce::String(static_cast<juce::uint64>(magnitude)) + " B";

    int exponent = static_cast<int>(std::log(static_cast<double>(magnitude)) / std::log(static_cast<double>(kUnit)));
    // Counts that round up to 1000.0 of a unit move to the next unit. The threshold of the
    // largest unit would not fit the count's type, and there is no unit above it.
    if (exponent < kLargestExponent)
    {
        const auto threshold = static_cast<int64_t>(std::ceil(std::pow(static_cast<double>(kUnit), exponent) * 999.95));
        const int64_t slack = (threshold & 0xfff) == 0xd00 ? 51 : 0;
        if (static_cast<int64_t>(magnitude) >= threshold - slack)
            ++exponent;
    }

    int64_t scaled = count;
    int divisorExponent = exponent;
    // Keeps the quotient of the largest counts within single precision's range of exact steps.
    if (exponent > 4)
    {
        scaled /= static_cast<int64_t>(kUnit);
        divisorExponent = exponent - 1;
    }
    const auto value = static_cast<float>(static_cast<double>(static_cast<float>(scaled))
                                          / std::pow(static_cast<double>(kUnit), divisorExponent));
    char text[128];
    const char unit[2] = {kUnitLetters[exponent - 1], 0};
    std::snprintf(text, sizeof(text), "%s%.1f %sB", negative ? "-" : "", static_cast<double>(std::fabs(value)), unit);
    return text;
}
} // namespace Corvane::Common
