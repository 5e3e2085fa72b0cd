#pragma once

#include "ServerParameterDescriptor.h"

namespace Corvane {

// Text values, cut to a maximum length in bytes (0: no limit).
class StringParameterDescriptor : public ServerParameterDescriptor
{
public:
    StringParameterDescriptor(const char* name, int32_t maximumTextLength)
        : ServerParameterDescriptor(name), maximumLength(maximumTextLength)
    {
    }

    int32_t GetMaximumInt() const override { return maximumLength; }
    ParameterType GetParameterType() const override { return kString; }
    int32_t GetMaxTextLength() const override { return maximumLength; }
    void ClipValue(Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override { out = TextValue(text); }
    void ConvertValueToText(std::string& out, const Value& value) const override;

private:
    int32_t maximumLength;
};

// The names of objects: text values like every string, a kind of its own for clients.
class NameStringParameterDescriptor : public StringParameterDescriptor
{
public:
    using StringParameterDescriptor::StringParameterDescriptor;
};

} // namespace Corvane
