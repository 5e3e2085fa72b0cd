/*
 * Limits text values to the maximum length and turns values into strings. Both methods look for
 * the two text tags first: any other kind passes the limit unchanged and converts to an empty
 * string.
 */
#include "StringParameterDescriptor.h"

namespace Corvane {

void StringParameterDescriptor::ClipValue(Value& value) const
{
    if (maximumLength == 0 || (value.GetTag() != Value::kInlineText && value.GetTag() != Value::kHeapText))
        return;
    const std::string text = value.ToText();
    // Text of exactly maximumLength bytes is left alone; the value is rebuilt only when something
    // is cut off.
    if (text.size() > size_t(maximumLength))
        value = TextValue(text.substr(0, size_t(maximumLength)));
}

void StringParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const bool isText = value.GetTag() == Value::kInlineText || value.GetTag() == Value::kHeapText;
    out = isText ? value.ToText() : std::string();
}

} // namespace Corvane
