#pragma once

#include <cstdint>
#include <string>

namespace Corvane {

// Shows an integer value as text and parses it back; shared, never owned by descriptors.
class ParameterTextConverter
{
public:
    virtual ~ParameterTextConverter() = default;
    virtual std::string ValueToText(int32_t value) const = 0;
    virtual int32_t TextToValue(const std::string& text) const = 0;
    virtual int32_t GetMaxTextLength() const { return 0; }
    virtual std::string GetUnitText() const { return std::string(); }
};

// Plain decimal integers; with ShowPlus, values of 1 and more carry a "+".
template <int ShowPlus>
class IntegerNumberParameterTextConverter : public ParameterTextConverter
{
public:
    std::string ValueToText(int32_t value) const override;
    int32_t TextToValue(const std::string& text) const override;
    static const IntegerNumberParameterTextConverter& GetInstance();
};

extern template class IntegerNumberParameterTextConverter<0>;
extern template class IntegerNumberParameterTextConverter<1>;

// Integers counting 1/scale of the shown unit, shown with as many decimals as the scale
// needs ("+" before positive values when asked) and read back rounded to the nearest step.
class DecimalNumberParameterTextConverter : public ParameterTextConverter
{
public:
    DecimalNumberParameterTextConverter(int32_t scale, bool showPlusSign);

    std::string ValueToText(int32_t value) const override;
    // Text that is not a number gives 0; numbers beyond the 32-bit range give its ends.
    int32_t TextToValue(const std::string& text) const override;

    int32_t GetDecimals() const { return decimals; }
    int32_t GetScale() const { return scale; }
    bool ShowsPlusSign() const { return showPlusSign; }

private:
    int32_t decimals;
    int32_t scale;
    bool showPlusSign;
};

// Helpers of the converters and of the descriptors that convert text themselves.
namespace TextParsing {
// A decimal integer as Poco reads it ("," as thousands separator, leading white space
// allowed); false for anything else.
bool TryParseInt(const std::string& text, int32_t& value);
bool TryParseInt64(const std::string& text, int64_t& value);
// A decimal number with "." as decimal and "," as thousands separator; false for
// anything else, including "nan" and "inf".
bool TryParseDouble(const std::string& text, double& value);
// The float rounded half away from zero, held to the 32-bit range first.
int32_t RoundToInt32(float value);
int32_t SaturateToInt32(int64_t value);
std::string Trim(const std::string& text);
std::string ToUpper(const std::string& text);
// Six significant digits without trailing zeros, as an output stream writes a number.
std::string FormatDefault(double value);
} // namespace TextParsing

} // namespace Corvane
