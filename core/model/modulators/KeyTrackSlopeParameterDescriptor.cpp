/*
 * Defines the slope's range and its two-way text conversion, handling the infinite ends here and
 * leaving the numbers between them to the scaled base class.
 */
#include "KeyTrackSlopeParameterDescriptor.h"

#include "ValueKinds.h"

namespace Corvane {

KeyTrackSlopeParameterDescriptor::KeyTrackSlopeParameterDescriptor()
    : ScaledValueParameterDescriptor<100>("KeyTrack Slope", -12.01f, 12.01f, false, true)
{
}

void KeyTrackSlopeParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t v = IntOfValue(value);
    // Compares with <= and >= so that a value past an end also shows as infinite.
    if (v <= -kInfinite)
        out = "-Inf";
    else if (v >= kInfinite)
        out = "+Inf";
    else
        ScaledValueParameterDescriptor<100>::ConvertValueToText(out, value);
}

void KeyTrackSlopeParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    // The match is exact, including case and sign; other text goes to the number parser.
    if (text == "-Inf")
        out = IntValue(-kInfinite);
    else if (text == "+Inf")
        out = IntValue(kInfinite);
    else
        ScaledValueParameterDescriptor<100>::ConvertTextToValue(out, text);
}

} // namespace Corvane
