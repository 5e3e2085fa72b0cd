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

} // namespace Corvane
