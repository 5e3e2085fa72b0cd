/*
 * Turns balance and crossfade-curve values into display text and parses typed text back. Both
 * values are integers from -100 to 100 with named points, and text that can't be parsed falls back
 * to 0, the middle of either range. Parsing does not clip to that range.
 */
#include "PanParameterDescriptor.h"

#include "ParameterTextConverter.h"
#include "ValueKinds.h"

namespace Corvane {

PanParameterDescriptor::PanParameterDescriptor(const char* descriptorName, bool withIntensityDescriptor)
    : ScaledValueParameterDescriptor<1>(descriptorName, -100.0f, 100.0f, withIntensityDescriptor, true,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), true)
{
}

// The value is widened to 64 bits, so negating it can't overflow. -35 becomes "L35" and 20 becomes
// "R20".
void PanParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int64_t v = IntOfValue(value);
    if (v < 0)
        out = "L" + std::to_string(-v);
    else if (v > 0)
        out = "R" + std::to_string(v);
    else
        out = "C0";
}

// Case and outer spaces don't matter: " l35 " becomes "L35" and gives -35. A plain number is taken
// with its own sign.
void PanParameterDescriptor::ConvertTextToValue(Value& out, const std::string& typed) const
{
    const std::string text = TextParsing::ToUpper(TextParsing::Trim(typed));
    int64_t number = 0;
    if (text == "C0") {
        number = 0;
    } else if (!text.empty() && (text[0] == 'L' || text[0] == 'R')) {
        if (!TextParsing::TryParseInt64(text.substr(1), number))
            number = 0;
        // The sign is applied in 64 bits, before the result is saturated to int32.
        if (text[0] == 'L')
            number = -number;
    } else if (!TextParsing::TryParseInt64(text, number)) {
        number = 0;
    }
    out = IntValue(TextParsing::SaturateToInt32(number));
}

void CrossfadeShapeParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t v = IntOfValue(value);
    if (v == -100)
        out = "Log";
    else if (v == 0)
        out = "Linear";
    else if (v == 100)
        out = "Exp";
    else
        out = v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

// Names are matched first, case-sensitively and anywhere in the text, so "Log 50" gives -100.
// Other text is read as a number and rounded: "49.6" gives 50.
void CrossfadeShapeParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    int32_t result = 0;
    double number = 0.0;
    if (text.find("Log") != std::string::npos)
        result = -100;
    else if (text.find("Linear") != std::string::npos)
        result = 0;
    else if (text.find("Exp") != std::string::npos)
        result = 100;
    else if (TextParsing::TryParseDouble(text, number))
        result = TextParsing::RoundToInt32(float(number));
    out = IntValue(result);
}

} // namespace Corvane
