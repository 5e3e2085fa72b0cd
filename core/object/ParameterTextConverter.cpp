/*
 * Turns integers into decimal text and back, through one shared instance for each ShowPlus
 * setting.
 */
#include "ParameterTextConverter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Corvane {

template <int ShowPlus>
std::string IntegerNumberParameterTextConverter<ShowPlus>::ValueToText(int32_t value) const
{
    std::string text = std::to_string(value);
    if (ShowPlus != 0 && value >= 1)
        text.insert(text.begin(), '+');
    return text;
}

template <int ShowPlus>
int32_t IntegerNumberParameterTextConverter<ShowPlus>::TextToValue(const std::string& text) const
{
    // Parsing stops at the first character that does not fit, so "12 ms" gives 12 and text without
    // a leading number gives 0. Since long may be wider than 32 bits, larger results are clamped
    // below instead of wrapping in the cast.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed > INT32_MAX)
        return INT32_MAX;
    if (parsed < INT32_MIN)
        return INT32_MIN;
    return int32_t(parsed);
}

template <int ShowPlus>
const IntegerNumberParameterTextConverter<ShowPlus>& IntegerNumberParameterTextConverter<ShowPlus>::GetInstance()
{
    static const IntegerNumberParameterTextConverter instance;
    return instance;
}

template class IntegerNumberParameterTextConverter<0>;
template class IntegerNumberParameterTextConverter<1>;

} // namespace Corvane
