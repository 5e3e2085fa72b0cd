#include "WetDryPercentParameterDescriptor.h"

#include <cctype>
#include <cstdlib>

namespace Corvane {

std::string WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ValueToText(int32_t value) const
{
    if (value == 0)
        return "Dry";
    if (value == 100)
        return "Wet";
    if (value == -100)
        return "-Wet";
    return std::to_string(value) + ":" + std::to_string(100 - std::abs(value));
}

int32_t WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::TextToValue(
    const std::string& text) const
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    std::string upper = text.substr(begin, end - begin);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "DRY")
        return 0;
    if (upper == "WET")
        return 100;
    if (upper == "-WET")
        return -100;
    size_t digits = 0;
    if (digits < upper.size() && (upper[digits] == '-' || upper[digits] == '+'))
        ++digits;
    const size_t first = digits;
    int64_t magnitude = 0;
    while (digits < upper.size() && std::isdigit(static_cast<unsigned char>(upper[digits])) && magnitude < 100000) {
        magnitude = magnitude * 10 + (upper[digits] - '0');
        ++digits;
    }
    if (digits == first)
        return 50;
    return int32_t(upper[0] == '-' ? -magnitude : magnitude);
}

WetDryPercentParameterDescriptor::WetDryPercentParameterDescriptor(const char* name, int32_t minimum, int32_t maximum)
    : BasicParameterDescriptor(name, minimum, maximum, &text, kNumericInt,
                               &ScaledFloatParameterStorageConverter<1>::GetInstance(), true, true)
{
}

} // namespace Corvane
