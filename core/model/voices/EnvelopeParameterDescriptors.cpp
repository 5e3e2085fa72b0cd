/*
 * Builds the descriptors that give envelope parameters their range, text and control taper. The
 * two extended level kinds each own an intensity descriptor that points back at them and hand it
 * out as their modulation intensity. Curves come as whole numbers or tenths, and only the whole
 * ones get their own text here. The two time kinds each own a taper that maps a control position
 * from 0 to 1 onto ticks, denser at short times.
 */
#include "EnvelopeParameterDescriptors.h"

#include <cmath>

#include "ValueKinds.h"

namespace Corvane {

ParameterDescriptorEGBipolarLevel::EGBipolarLevelModulationIntensityParameterDescriptor::
    EGBipolarLevelModulationIntensityParameterDescriptor(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0)
{
}

ParameterDescriptorEGBipolarLevel::ParameterDescriptorEGBipolarLevel()
    : ParameterDescriptorEGLevelBase("EG Level Bipolar", -100.0f, 100.0f, false, true), intensity(this)
{
}

ParameterDescriptor* ParameterDescriptorEGBipolarLevel::GetModulationIntensityDescriptor() const
{
    // The getter is const but its result is not, hence the cast. The object returned is a member,
    // so it lives exactly as long as this descriptor and must not be deleted by the caller.
    return const_cast<EGBipolarLevelModulationIntensityParameterDescriptor*>(&intensity);
}

ParameterDescriptorEGUnipolarExtendedLevel::EGUnipolarExtendedLevelModulationIntensityParameterDescriptor::
    EGUnipolarExtendedLevelModulationIntensityParameterDescriptor(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0)
{
}

ParameterDescriptorEGUnipolarExtendedLevel::ParameterDescriptorEGUnipolarExtendedLevel()
    : ParameterDescriptorEGLevelBase("EG Level Unipolar Extended", 0.0f, 100.0f, false, true), intensity(this)
{
}

ParameterDescriptor* ParameterDescriptorEGUnipolarExtendedLevel::GetModulationIntensityDescriptor() const
{
    return const_cast<EGUnipolarExtendedLevelModulationIntensityParameterDescriptor*>(&intensity);
}

ParameterDescriptorEGCurve::ParameterDescriptorEGCurve() : ParameterDescriptorEGCurveBase("EG Curve Integer", false) {}

std::string ParameterDescriptorEGCurve::CurveText(int32_t curve)
{
    std::string text = std::to_string(curve);
    // Both ends are open, so values beyond the range still get a label: 0 gives "0 (linear)", 3
    // gives plain "3" and 10 gives "10 (exp/log)".
    if (curve <= 0)
        text += " (linear)";
    else if (curve >= 10)
        text += " (exp/log)";
    return text;
}

void ParameterDescriptorEGCurve::ConvertValueToText(std::string& out, const Value& value) const
{
    out = CurveText(IntOfValue(value));
}

ParameterDescriptorEGCurveTenths::ParameterDescriptorEGCurveTenths()
    : ParameterDescriptorEGCurveBase("EG Curve Tenths", true)
{
}

EGTimeParameterDescriptor::ControlTaper::ControlTaper(const ParameterDescriptor& descriptor, float ticksPerSecond,
                                                      int32_t subRateMultiple)
{
    // With a multiple of 1 there are 750 ticks per second, and the points are 75, 750 and 3750
    // ticks. With 8 there are 93.75, where 0.1 s would be only 9 ticks; 0.5 s gives 46, followed
    // by 93 and 468.
    const float shortTime = subRateMultiple < 8 ? 0.1f : 0.5f;
    AddBreakPoint(0.0f, IntValue(descriptor.GetMinimumInt()), 0.0f);
    AddBreakPoint(0.25f, IntValue(int32_t(std::floor(shortTime * ticksPerSecond))), 0.0f);
    AddBreakPoint(0.5f, IntValue(int32_t(std::floor(ticksPerSecond))), 0.0f);
    AddBreakPoint(0.75f, IntValue(int32_t(std::floor(5.0f * ticksPerSecond))), 0.0f);
    AddBreakPoint(1.0f, IntValue(descriptor.GetMaximumInt()), 0.0f);
}

// The base is constructed before the taper member, which matters because the taper asks *this for
// its minimum and maximum.
EGTimeParameterDescriptor::EGTimeParameterDescriptor(float maximumSeconds, float modulationMaximumSeconds,
                                                     int32_t subRateMultiple)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor("EG Time", 0.0f, maximumSeconds, 0.0f,
                                                                       modulationMaximumSeconds, kFloorSeconds,
                                                                       TicksPerSecond(subRateMultiple), true),
      taper(*this, TicksPerSecond(subRateMultiple), subRateMultiple)
{
}

AnalogAdsrTimeParameterDescriptor::ControlTaper::ControlTaper()
{
    // One tick is a millisecond here, so the points are 0, 0.1 s, 1 s, 5 s and 90 s. The last one
    // has to agree with the 90.0f maximum and the rate of 1000 in the constructor below.
    AddBreakPoint(0.0f, IntValue(0), 0.0f);
    AddBreakPoint(0.25f, IntValue(100), 0.0f);
    AddBreakPoint(0.5f, IntValue(1000), 0.0f);
    AddBreakPoint(0.75f, IntValue(5000), 0.0f);
    AddBreakPoint(1.0f, IntValue(90000), 0.0f);
}

AnalogAdsrTimeParameterDescriptor::AnalogAdsrTimeParameterDescriptor()
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor("Analog ADSR Time", 0.0f, 90.0f, 0.0f, 90.0f,
                                                                       0.001f, 1000.0f, true)
{
}

// Indexed by kZero and kCurrentValue, so the order of the names must follow those constants.
const char* const ParameterDescriptorEGStartFrom::kNames[2] = {"Zero", "Current Value"};

ParameterDescriptorEGStartFrom::ParameterDescriptorEGStartFrom()
    : FixedStringListParameterDescriptor("EG Start From", kNames, 2, &storage, true, 0)
{
}

} // namespace Corvane
