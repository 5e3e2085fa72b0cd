#include "MidiChannelParameterDescriptor.h"

#include <climits>
#include <cstdlib>

namespace Corvane {

std::string MidiChannelParameterDescriptor::ParameterTextConverter::ValueToText(int32_t value) const
{
    if (value == -1)
        return "None";
    return std::to_string(int64_t(value) + 1);
}

int32_t MidiChannelParameterDescriptor::ParameterTextConverter::TextToValue(const std::string& text) const
{
    if (text == "None")
        return -1;
    // strtoll saturates at its limits; subtracting after the range check keeps it from wrapping.
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (number <= INT32_MIN)
        return INT32_MIN;
    const long long parsed = number - 1;
    if (parsed > INT32_MAX)
        return INT32_MAX;
    if (parsed < INT32_MIN)
        return INT32_MIN;
    return int32_t(parsed);
}

// The base keeps the converter's address only, so handing it over before the member is
// constructed is safe.
MidiChannelParameterDescriptor::MidiChannelParameterDescriptor(const char* name, int32_t minimum, int32_t maximum)
    : BasicParameterDescriptor(name, minimum, maximum, &channelText, kNumericInt, nullptr, false, false)
{
}

} // namespace Corvane
