/*
 * Declares two integer descriptors from -100 to 100 that replace the numeric text of their base
 * classes with side letters or curve names.
 */
#pragma once

#include "ScaledValueParameterDescriptor.h"
#include "ValueParameterDescriptors.h"

namespace Corvane {

// Balance from "L100" through "C0" to "R100".
class PanParameterDescriptor : public ScaledValueParameterDescriptor<1>
{
public:
    PanParameterDescriptor(const char* name, bool withIntensityDescriptor);

    // Ten coarse steps lead from the centre to either end.
    int32_t GetCoarseStep() const override { return 10; }
    // Fits the longest texts in range, "L100" and "R100"; a wider range would need more.
    int32_t GetMaxTextLength() const override { return 4; }
    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

// Crossfade curves from -100 "Log" through 0 "Linear" to 100 "Exp".
class CrossfadeShapeParameterDescriptor : public IntegerParameterDescriptor
{
public:
    // The range is fixed here because the text conversions name exactly -100, 0 and 100.
    CrossfadeShapeParameterDescriptor(const char* name, bool withIntensityDescriptor, bool realTime)
        : IntegerParameterDescriptor(name, -100, 100, withIntensityDescriptor, realTime)
    {
    }

    void ConvertValueToText(std::string& out, const Value& value) const override;
    void ConvertTextToValue(Value& out, const std::string& text) const override;
};

} // namespace Corvane
