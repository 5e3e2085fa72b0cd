#include "ParameterTextConverter.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

#include <Poco/NumberParser.h>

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

namespace {
int32_t DecimalsForScale(int32_t scale)
{
    if (scale <= 10)
        return 1;
    int32_t decimals = 0;
    for (int64_t power = 1; power < scale; power *= 10)
        ++decimals;
    return decimals;
}
} // namespace

DecimalNumberParameterTextConverter::DecimalNumberParameterTextConverter(int32_t scaleValue, bool showPlus)
    : decimals(DecimalsForScale(scaleValue)), scale(scaleValue), showPlusSign(showPlus)
{
}

std::string DecimalNumberParameterTextConverter::ValueToText(int32_t value) const
{
    std::string text = showPlusSign && value > 0 ? "+" : "";
    if (scale == 1)
        return text + std::to_string(value);
    const float x = float(value) / float(scale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", int(decimals), double(x));
    std::string number = buffer;
    // A value that rounds to zero is written without a sign.
    if (number[0] == '-' && number.find_first_not_of("-0.") == std::string::npos)
        number.erase(0, 1);
    return text + number;
}

int32_t DecimalNumberParameterTextConverter::TextToValue(const std::string& text) const
{
    double number = 0.0;
    if (!TextParsing::TryParseDouble(text, number))
        return 0;
    return TextParsing::RoundToInt32(float(number * double(scale)));
}

namespace TextParsing {

bool TryParseInt(const std::string& text, int32_t& value)
{
    int parsed = 0;
    if (!Poco::NumberParser::tryParse(text, parsed, ','))
        return false;
    value = parsed;
    return true;
}

bool TryParseInt64(const std::string& text, int64_t& value)
{
    Poco::Int64 parsed = 0;
    if (!Poco::NumberParser::tryParse64(text, parsed, ','))
        return false;
    value = parsed;
    return true;
}

bool TryParseDouble(const std::string& text, double& value)
{
    double parsed = 0.0;
    if (!Poco::NumberParser::tryParseFloat(text, parsed, '.', ',') || std::isnan(parsed))
        return false;
    value = parsed;
    return true;
}

int32_t RoundToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is the first float beyond the range; every float below it rounds within it.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(std::lroundf(value));
}

int32_t SaturateToInt32(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

std::string Trim(const std::string& text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string ToUpper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string FormatDefault(double value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << value;
    return stream.str();
}

} // namespace TextParsing

} // namespace Corvane
