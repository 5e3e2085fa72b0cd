/*
 * Implements descriptors whose integer values count steps of 1/N unit, together with time texts,
 * separate modulation ranges and control tapers. Constructors convert bounds given in units to
 * steps and pass them to the basic descriptor with a text and a storage converter. Descriptors
 * with a wider modulation range own their intensity descriptor, which has to be created after that
 * range is set. The template bodies live here, so the instantiations in this file decide which N
 * can be linked.
 */
#include "ScaledValueParameterDescriptor.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ValueKinds.h"

namespace Corvane {

// Places control positions on an exponential curve from a to b, both in units, while the two end
// points come from the descriptor itself. Interpolation runs on magnitude plus 1, which keeps the
// logarithm defined at 0. With a = 0, b = 99 and N = 1 the quarter points are 2, 9 and 31. c must
// be positive and d nonzero; apart from rounding, both cancel out of the result.
template <int N>
ScaledValueParameterDescriptorSupport<N>::ExpPiecewiseControlTaper::ExpPiecewiseControlTaper(
    const ParameterDescriptor& descriptor, float a, float b, float c, float d)
{
    // All in single precision, as the instrument's own tapers are built.
    const auto point = [c, d](float arg, float sign) {
        // Undoes the logarithm and the added 1, then scales to steps; a negative sign mirrors the
        // curve below zero.
        return IntValue(int32_t(std::lroundf((std::exp(arg / d) * c - 1.0f) * sign)));
    };
    const float quarters[] = {0.25f, 0.5f, 0.75f};
    const float n = float(N);
    this->AddBreakPoint(0.0f, descriptor.GetMinimumValue(), 0.0f);
    if (a >= 0.0f) {
        const float e = d * std::log((a + 1.0f) / c);
        const float g = d * std::log((b + 1.0f) / c) - e;
        for (float k : quarters)
            this->AddBreakPoint(k, point(g * k + e, n), 0.0f);
    } else if (b >= 0.0f) {
        // m is the travel position of zero and equals -a / (b - a): a = -1 and b = 3 give 0.25.
        // The divisor is positive here because a is below zero and b is not.
        const float m = 0.5f - (a + b) * 0.5f / (b - a);
        const float f = d * std::log((1.0f - a) / c);
        const float h = -f - std::log(c) * d;
        // Runs from a towards 0, with the points squeezed into the travel below m. For -99 to 99
        // and N = 1 they are -31, -9 and -2, at 0.125, 0.25 and 0.375.
        for (float k : quarters)
            this->AddBreakPoint(m * k, point(h * k + f, -n), 0.0f);
        this->AddBreakPoint(m, IntValue(int32_t(std::lroundf(0.0f))), 0.0f);
        const float bigC = d * std::log(c);
        const float bigE = d * std::log((b + 1.0f) / c) + bigC;
        // Continues from 0 towards b over the rest of the travel, so the finest resolution lies on
        // both sides of zero.
        for (float k : quarters)
            this->AddBreakPoint(m + (1.0f - m) * k, point(bigE * k - bigC, n), 0.0f);
    } else {
        // Both bounds are negative: the curve is computed on magnitudes and mirrored, from a at
        // the start to b at the end.
        const float f = d * std::log((1.0f - a) / c);
        const float h = d * std::log((1.0f - b) / c) - f;
        for (float k : quarters)
            this->AddBreakPoint(k, point(h * k + f, -n), 0.0f);
    }
    this->AddBreakPoint(1.0f, descriptor.GetMaximumValue(), 0.0f);
}

// Shows a plus sign when the range reaches below zero; the longer constructor lets the caller
// decide.
template <int N>
ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor(const char* descriptorName, float bottom, float top,
                                                                  bool withIntensityDescriptor, bool realTime,
                                                                  const ParameterStorageConverter* storage)
    : ScaledValueParameterDescriptor(descriptorName, bottom, top, withIntensityDescriptor, realTime, storage,
                                     bottom < 0.0f)
{
}

// Bounds are given in units and kept in steps: -1.0 to 2.0 with N = 100 becomes -100 to 200. A
// null storage selects the scaled converter for the same N, so stored values follow the same
// scale.
template <int N>
ScaledValueParameterDescriptor<N>::ScaledValueParameterDescriptor(const char* descriptorName, float bottom, float top,
                                                                  bool withIntensityDescriptor, bool realTime,
                                                                  const ParameterStorageConverter* storage,
                                                                  bool showPlusSign)
    : ScaledValueParameterDescriptorSupport<N>(showPlusSign),
      BasicParameterDescriptor(descriptorName, ScaledValueParameterDescriptorSupport<N>::ToSteps(bottom),
                               ScaledValueParameterDescriptorSupport<N>::ToSteps(top), &this->defaultTextConverter,
                               kNumericInt,
                               storage != nullptr ? storage : &ScaledFloatParameterStorageConverter<N>::GetInstance(),
                               withIntensityDescriptor, realTime)
{
}

// The unit changes at one second: with 1000 steps per second, 1500 is shown in "sec" as 1.5 and
// 250 in "msec". stepsPerSecond must not be 0.
template <int N>
std::string LinearTimeParameterDescriptor<N>::SecondsText(const Value& value, int32_t stepsPerSecond)
{
    const double seconds = double(IntOfValue(value)) / double(stepsPerSecond);
    if (seconds >= 1.0)
        return TextParsing::FormatDefault(seconds) + " sec";
    return TextParsing::FormatDefault(seconds * 1000.0) + " msec";
}

template <int N>
Value LinearTimeParameterDescriptor<N>::ParseSeconds(const std::string& text, int32_t stepsPerSecond)
{
    // The number is the leading run of digits and dots. A sign or space in front leaves it empty,
    // so a parsed number is never negative.
    const size_t numberLength = text.find_first_not_of("0123456789.");
    const size_t end = numberLength == std::string::npos ? text.size() : numberLength;
    double number = 0.0;
    if (!TextParsing::TryParseDouble(text.substr(0, end), number))
        return IntValue(0);
    // Without "msec" after the number the text counts as seconds, so a bare "2" means two seconds.
    if (text.find("msec", end) != std::string::npos)
        number *= 0.001;
    const double steps = std::trunc(number * double(stepsPerSecond));
    // Limited before the cast, because converting a double beyond the int32 range is undefined. No
    // lower limit is needed, as the number can't be negative.
    return IntValue(steps > double(INT32_MAX) ? INT32_MAX : int32_t(steps));
}

// Another N needs its own line here before its users can link.
template class LinearTimeParameterDescriptor<2>;

// One step is one millisecond, so 999 stays in "msec" and 1000 is the first value shown in "sec".
void LagTimeParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const float x = float(IntOfValue(value));
    if (x * 0.001 >= 1.0)
        out = TextParsing::FormatDefault(x * 0.001) + " sec";
    else
        out = TextParsing::FormatDefault(x) + " msec";
}

// Reverses the display text: "3 msec" gives 3 and "1.5 sec" gives 1500. A number without a unit is
// read as seconds, fractions of a millisecond are cut off, and text without a leading number gives
// 0.
void LagTimeParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    const size_t numberLength = text.find_first_not_of("0123456789.");
    const size_t end = numberLength == std::string::npos ? text.size() : numberLength;
    double number = 0.0;
    if (!TextParsing::TryParseDouble(text.substr(0, end), number)) {
        out = IntValue(0);
        return;
    }
    const bool milliseconds = text.size() >= 4 && text.find("msec", end) != std::string::npos;
    // In milliseconds the number is the result itself; going through seconds would lose
    // the last step to rounding (3 msec as 2.9999 ms).
    const double steps = std::trunc(milliseconds ? number : number * 1000.0);
    out = IntValue(steps > double(INT32_MAX) ? INT32_MAX : int32_t(steps));
}

// The base class is told to make no intensity descriptor, since this class owns one that must
// cover the modulation range instead of the value range.
ExtendedModulationParameterDescriptor::ExtendedModulationParameterDescriptor(
    const char* descriptorName, int32_t minimum, int32_t maximum, int32_t modulationBottom, int32_t modulationTop,
    const ParameterTextConverter* text, const ParameterStorageConverter* storage, bool withIntensityDescriptor,
    bool realTime)
    : BasicParameterDescriptor(descriptorName, minimum, maximum, text, kNumericInt, storage, false, realTime),
      modulationMinimum(modulationBottom),
      modulationMaximum(modulationTop)
{
    // Created in the body, once both modulation limits are set and virtual calls on this object
    // reach this class's overrides.
    if (withIntensityDescriptor)
        intensity = std::make_unique<ModulationIntensityParameterDescriptor>(this, nullptr, nullptr, 0);
}

ExtendedModulationParameterDescriptor::~ExtendedModulationParameterDescriptor() = default;

// Takes ownership and destroys the previous descriptor, so pointers to the old one become invalid.
void ExtendedModulationParameterDescriptor::SetIntensityDescriptor(
    std::unique_ptr<ModulationIntensityParameterDescriptor> descriptor)
{
    intensity = std::move(descriptor);
}

// All four bounds are converted to steps by the same N. A null text selects the object's own
// default converter, whose plus sign follows the value range, not the modulation range.
template <int N>
ExtendedModulationScaledValueParameterDescriptor<N>::ExtendedModulationScaledValueParameterDescriptor(
    const char* descriptorName, float bottom, float top, float modulationBottom, float modulationTop,
    const ParameterTextConverter* text, bool withIntensityDescriptor, bool realTime)
    : ScaledValueParameterDescriptorSupport<N>(bottom < 0.0f),
      ExtendedModulationParameterDescriptor(descriptorName, ScaledValueParameterDescriptorSupport<N>::ToSteps(bottom),
                                            ScaledValueParameterDescriptorSupport<N>::ToSteps(top),
                                            ScaledValueParameterDescriptorSupport<N>::ToSteps(modulationBottom),
                                            ScaledValueParameterDescriptorSupport<N>::ToSteps(modulationTop),
                                            text != nullptr ? text : &this->defaultTextConverter,
                                            &ScaledFloatParameterStorageConverter<N>::GetInstance(),
                                            withIntensityDescriptor, realTime)
{
}

PitchTuneParameterDescriptorTemplate<1>::PitchTuneModulationIntensityParameterDescriptor::ControlTaper::ControlTaper(
    const ParameterDescriptor& intensity)
{
    constexpr float kSemitoneSpan = 200.0f;
    constexpr float kOctave = 1200.0f;
    const float m = float(intensity.GetMaximumInt());
    // True for maxima above 500 cents: the first 40% of travel then covers only 200 cents, which
    // leaves fine control near the centre.
    if (m > kSemitoneSpan && (m - kSemitoneSpan) * 3.3333333f > 1000.0f)
        AddSymmetricBreakPoints(0.4f, IntValue(200), 0.0f);
    if (m > kOctave) {
        // Position of the octave point. A maximum of 1300 gives about 0.93, while 7200 gives 0.5
        // and is raised to 0.8. For maxima above 1200 q stays below 1, so the point lies between
        // the 0.4 point and the end.
        const float q = ((m - kOctave) * 0.4f + 1004.0f + (m - 2400.0f) * 0.02f) / (m - kSemitoneSpan);
        AddSymmetricBreakPoints(std::max(q, 0.8f), IntValue(1200), 0.02f);
    }
    AddSymmetricBreakPoints(1.0f, IntValue(intensity.GetMaximumInt()), 0.0f);
    for (int32_t step : {1, 5, 10, 50, 100, 1200})
        AddQuantization(step);
}

// The taper reads this object's maximum, so it has to be initialised after the base class has set
// the range. It is computed once and does not follow a later range change.
PitchTuneParameterDescriptorTemplate<1>::PitchTuneModulationIntensityParameterDescriptor::
    PitchTuneModulationIntensityParameterDescriptor(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0), taper(*this)
{
}

PitchTuneParameterDescriptorTemplate<1>::PitchTuneParameterDescriptorTemplate(const char* descriptorName,
                                                                              float bottomCents, float topCents,
                                                                              float modulationBottomCents,
                                                                              float modulationTopCents,
                                                                              bool withIntensityDescriptor)
    : ExtendedModulationScaledValueParameterDescriptor<1>(descriptorName, bottomCents, topCents, modulationBottomCents,
                                                          modulationTopCents, &pitchText, false, true),
      pitchText(std::lroundf(modulationBottomCents) < 0)
{
    // The base received false for its intensity descriptor, so the pitch-specific one is made
    // here, when pitchText and the modulation range are ready.
    if (withIntensityDescriptor)
        SetIntensityDescriptor(std::make_unique<PitchTuneModulationIntensityParameterDescriptor>(this));
}

// A descriptor with a scale not listed here compiles but fails to link, because the constructor
// bodies are visible only in this source file.
template class ScaledValueParameterDescriptorSupport<1>;
template class ScaledValueParameterDescriptorSupport<2>;
template class ScaledValueParameterDescriptorSupport<10>;
template class ScaledValueParameterDescriptorSupport<100>;
template class ScaledValueParameterDescriptorSupport<1000>;
template class ScaledValueParameterDescriptor<1>;
template class ScaledValueParameterDescriptor<2>;
template class ScaledValueParameterDescriptor<10>;
template class ScaledValueParameterDescriptor<100>;
template class ScaledValueParameterDescriptor<1000>;
template class ExtendedModulationScaledValueParameterDescriptor<1>;

} // namespace Corvane
