#pragma once

#include <cstdint>
#include <string>

#include "ParameterStorageConverter.h"
#include "ParameterTextConverter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {

// An effect's balance of wet and dry in percent, stored as a float of the same number:
// 0 is "Dry", 100 "Wet", -100 "-Wet" and anything else shows both shares ("30:70").
class WetDryPercentParameterDescriptor : public BasicParameterDescriptor
{
public:
    class WetDryPercentParameterTextConverter : public ParameterTextConverter
    {
    public:
        std::string ValueToText(int32_t value) const override;
        // Upper-cased, surrounding white space gone; a text without a leading integer is 50.
        int32_t TextToValue(const std::string& text) const override;
    };

    WetDryPercentParameterDescriptor(const char* name, int32_t minimum, int32_t maximum);

private:
    WetDryPercentParameterTextConverter text;
};

} // namespace Corvane
