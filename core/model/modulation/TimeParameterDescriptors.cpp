#include "TimeParameterDescriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Parameter.h"
#include "SequencerDescriptors.h"
#include "TimingLane.h"

namespace Corvane {

namespace {

constexpr float kLogOfThousandth = -6.9077554f; // ln 0.001

// A number with "." or "," as its decimal separator.
bool ParseDecimal(const std::string& text, double& number)
{
    std::string plain = TextParsing::Trim(text);
    std::replace(plain.begin(), plain.end(), ',', '.');
    return TextParsing::TryParseDouble(plain, number);
}

std::string FixedText(double x, int32_t decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", int(decimals), x);
    std::string text = buffer;
    // A value that rounds to zero is written without a sign.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

bool NearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

int32_t RoundHalfAway(float x)
{
    return TextParsing::RoundToInt32(x);
}

// Drops one leading "x", and the "x" and " (Off)" that the intensity texts end with.
std::string WithoutFactorMarks(const std::string& text)
{
    std::string plain = TextParsing::Trim(text);
    const std::string off = "(Off)";
    if (plain.size() >= off.size() && plain.compare(plain.size() - off.size(), off.size(), off) == 0)
        plain = TextParsing::Trim(plain.substr(0, plain.size() - off.size()));
    if (!plain.empty() && (plain.front() == 'x' || plain.front() == 'X'))
        plain.erase(0, 1);
    else if (!plain.empty() && (plain.back() == 'x' || plain.back() == 'X'))
        plain.pop_back();
    return plain;
}

} // namespace

// ---------------------------------------------------------------------------------------

QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::DefaultParameterTextConverter(
    float quantumValue, bool showPlus)
    : quantum(quantumValue), showPlusSign(showPlus)
{
    const double q = double(quantumValue);
    int32_t n = q > 0.0 ? DecimalsToShow(1.0 / q) : 0;
    const double power = std::pow(10.0, double(n));
    if (!NearlyEqual(power, q) && !NearlyEqual(power, 2.0 * q) && !NearlyEqual(power, 5.0 * q))
        ++n;
    decimals = n;
}

int32_t QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::DecimalsToShow(double x)
{
    double limit = 1.0;
    for (int32_t n = 0; n <= 8; ++n, limit *= 0.1)
        // Compared with a little slack so that 0.1 counts as "0.1 or more".
        if (x >= limit * (1.0 - 1e-9))
            return n;
    return 9;
}

std::string QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::ValueToText(int32_t value) const
{
    const std::string sign = showPlusSign && value > 0 ? "+" : "";
    return sign + FixedText(double(float(value) / quantum), decimals);
}

int32_t QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::TextToValue(
    const std::string& text) const
{
    double number = 0.0;
    if (!ParseDecimal(text, number))
        return 0;
    return RoundHalfAway(quantum * float(number));
}

void QuantizedValueParameterDescriptorSupport::StorageConverter::ToStorage(Value& out, const ParameterDescriptor*,
                                                                           const Value& value) const
{
    out = FloatValue(float(IntOfValue(value)) / quantum);
}

void QuantizedValueParameterDescriptorSupport::StorageConverter::FromStorage(Value& out, const ParameterDescriptor*,
                                                                             const Value& stored) const
{
    out = IntValue(RoundHalfAway(FloatOfValue(stored) * quantum));
}

// ---------------------------------------------------------------------------------------

template <int Base, int Steps>
ExponentialModulationIntensityParameterDescriptor<Base, Steps>::ExponentialModulationIntensityParameterDescriptor(
    ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, &IntegerNumberParameterTextConverter<0>::GetInstance(),
                                             &GenericParameterStorageConverter::GetInstance(), 0)
{
}

template <int Base, int Steps>
float ExponentialModulationIntensityParameterDescriptor<Base, Steps>::FactorOf(int32_t intensity)
{
    return std::exp(float(intensity) * kStepFactor);
}

template <int Base, int Steps>
int32_t ExponentialModulationIntensityParameterDescriptor<Base, Steps>::IntensityOf(float factor)
{
    return RoundHalfAway(std::log(factor) * kStepsPerLog);
}

template <int Base, int Steps>
void ExponentialModulationIntensityParameterDescriptor<Base, Steps>::ConvertValueToText(std::string& out,
                                                                                        const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    const int32_t v = IntOfValue(clipped);
    const double x = std::pow(double(Base), double(v) / double(Steps));
    const int32_t decimals =
        std::max(1, 1
                        + QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::DecimalsToShow(
                            x * kLogBase / double(Steps)));
    out = FixedText(x, decimals) + "x";
    if (v == 0)
        out += " (Off)";
}

template <int Base, int Steps>
void ExponentialModulationIntensityParameterDescriptor<Base, Steps>::ConvertTextToValue(Value& out,
                                                                                        const std::string& text) const
{
    double number = 0.0;
    if (!ParseDecimal(WithoutFactorMarks(text), number))
        out = IntValue(0);
    else if (number <= 0.0)
        // No power of the base reaches it: the strongest reduction.
        out = IntValue(GetMinimumInt());
    else
        out = IntValue(IntensityOf(float(number)));
    ClipValue(out);
}

template <int Base, int Steps>
void ExponentialModulationIntensityParameterDescriptor<Base, Steps>::ConvertValueToStorage(Value& out,
                                                                                           const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    out = FloatValue(std::pow(float(Base), float(IntOfValue(clipped)) / float(Steps)));
}

template <int Base, int Steps>
void ExponentialModulationIntensityParameterDescriptor<Base, Steps>::ConvertValueFromStorage(Value& out,
                                                                                             const Value& stored) const
{
    const float x = FloatOfValue(stored);
    out = IntValue(x > 0.0f ? IntensityOf(x) : GetMinimumInt());
    ClipValue(out);
}

template class ExponentialModulationIntensityParameterDescriptor<2, 100>;

template <>
void ExponentialModulationIntensityParameterDescriptor<2, 1000>::ConvertValueToText(std::string& out,
                                                                                    const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    const int32_t v = IntOfValue(clipped);
    const double x = std::pow(2.0, double(v) / 1000.0);
    const int32_t decimals =
        std::max(1, 1
                        + QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::DecimalsToShow(
                            x * kLogBase / 1000.0));
    out = "x" + FixedText(x, decimals);
    if (v == 0)
        out += " (Off)";
}

template class ExponentialModulationIntensityParameterDescriptor<2, 1000>;

// ---------------------------------------------------------------------------------------

MultiplicativelyModulatedQuantizedTimeParameterDescriptor::MultiplicativelyModulatedQuantizedTimeParameterDescriptor(
    const char* descriptorName, float minimumSeconds, float maximumSeconds, float modulationMinimumSeconds,
    float modulationMaximumSeconds, float floorSecondsValue, float scaleValue, bool withIntensityDescriptor)
    : BasicParameterDescriptor(descriptorName, int32_t(std::floor(scaleValue * minimumSeconds)),
                               int32_t(std::ceil(scaleValue * maximumSeconds)), nullptr, kNumericInt, nullptr, false,
                               false),
      scale(scaleValue),
      floorSeconds(floorSecondsValue),
      floorQuanta(scaleValue * floorSecondsValue),
      logLowerBound(std::log(std::max(floorQuanta, std::floor(scaleValue * modulationMinimumSeconds)))),
      logUpperBound(std::log(std::ceil(scaleValue * modulationMaximumSeconds))),
      defaultTextConverter(scaleValue, minimumSeconds < 0.0f),
      storageConverter(scaleValue)
{
    if (maximumSeconds >= 1.0f)
        textConverter = std::make_unique<SecondsTextConverter>(scaleValue);
    else
        textConverter = std::make_unique<MillisecondsTextConverter>(scaleValue * 0.001f);
    SetConverters(textConverter.get(), &storageConverter);
    // Made last: the intensity reads the modulation range of the finished descriptor.
    if (withIntensityDescriptor)
        intensity = std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 100>>(this);
}

MultiplicativelyModulatedQuantizedTimeParameterDescriptor::
    ~MultiplicativelyModulatedQuantizedTimeParameterDescriptor() = default;

int32_t MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulationRangeMinimum() const
{
    const float seconds = std::max(float(GetMinimumInt()) / scale, floorSeconds);
    return int32_t(std::floor(kStepsPerLog * std::log(seconds)));
}

int32_t MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulationRangeMaximum() const
{
    const float seconds = std::max(float(GetMaximumInt()) / scale, floorSeconds);
    return int32_t(std::ceil(kStepsPerLog * std::log(seconds)));
}

const ModulationIntensityParameterDescriptor*
MultiplicativelyModulatedQuantizedTimeParameterDescriptor::ModulationIntensity() const noexcept
{
    return intensity.get();
}

int32_t MultiplicativelyModulatedQuantizedTimeParameterDescriptor::ApplyModulation(float base, float sum) const noexcept
{
    const ModulationIntensityParameterDescriptor* range = ModulationIntensity();
    if (sum == 0.0f || range == nullptr)
        return std::min(GetMaximumInt(), std::max(RoundHalfAway(base), GetMinimumInt()));
    const float f =
        std::min(float(range->GetMaximumInt()), std::max(float(range->GetSpan()) * sum, float(range->GetMinimumInt())));
    const float g = std::exp(f * kStepFactor);
    // A zero time could never grow by a factor alone.
    const float m = g > 1.0f ? std::max(base, floorQuanta) : base;
    return std::min(GetMaximumInt(), std::max(RoundHalfAway(g * m), GetMinimumInt()));
}

int32_t MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulatedValue(const ParameterBase& parameter,
                                                                                     const ModulationSourceData* voices,
                                                                                     int lane) const noexcept
{
    return GetModulatedTime(parameter, voices)[size_t(std::min(3, std::max(lane, 0)))];
}

std::array<int32_t, 4> MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulatedTime(
    const ParameterBase& parameter, const ModulationSourceData* voices) const noexcept
{
    const int32_t stored = IntOfValue(parameter.GetValue());
    if (parameter.GetNumChildren() == 0 || voices == nullptr)
        return {stored, stored, stored, stored};
    const std::array<float, 4> sum = parameter.SumModulations(voices);
    std::array<int32_t, 4> result;
    for (size_t lane = 0; lane < 4; ++lane)
        result[lane] = sum[lane] == 0.0f ? stored : ApplyModulation(float(stored), sum[lane]);
    return result;
}

int32_t MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulatedTimeScaled(
    const ParameterBase& parameter, const ModulationSourceData* voices, int lane, float amount,
    bool reduce) const noexcept
{
    float t = float(IntOfValue(parameter.GetValue()));
    if (amount > 0.0f) {
        const float l = std::log(std::max(t, floorQuanta));
        t = std::exp(l + (logUpperBound - l) * amount);
    } else if (amount < 0.0f) {
        const float l = std::log(std::max(t, 0.001f));
        t = std::exp(l + (kLogOfThousandth - l) * -amount);
    }
    float s = 0.0f;
    if (parameter.GetNumChildren() != 0 && voices != nullptr)
        s = parameter.SumModulations(voices)[size_t(std::min(3, std::max(lane, 0)))];
    if (reduce) {
        if (s == 0.0f || amount >= 0.25f)
            return RoundHalfAway(t);
        s *= 1.0f - 4.0f * std::max(amount, 0.0f);
    }
    if (s == 0.0f)
        return RoundHalfAway(t);
    return ApplyModulation(t, s);
}

float MultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetModulatedControlPosition(
    const ServerObject& parameter, const ModulationSourceData* voice, int lane) const
{
    auto* base = dynamic_cast<const ParameterBase*>(&parameter);
    if (base == nullptr)
        return ValueToControlPosition(parameter.GetValue());
    const int32_t value = GetModulatedValue(*base, voice, lane);
    return ValueToControlPosition(IntValue(std::min(GetMaximumInt(), std::max(value, GetMinimumInt()))));
}

// ---------------------------------------------------------------------------------------

RhythmicStepGeneratorDurationParameterDescriptor::DurationTaper::DurationTaper(const ParameterDescriptor& descriptor,
                                                                               float seconds, float scaleValue)
{
    const float s = std::floor(seconds);
    AddBreakPoint(0.0f, IntValue(descriptor.GetMinimumInt()), 0.0f);
    AddBreakPoint(0.25f, IntValue(int32_t(std::floor(s * 0.006f * scaleValue))), 0.0f);
    AddBreakPoint(0.5f, IntValue(int32_t(std::floor(s * 0.033f * scaleValue))), 0.0f);
    AddBreakPoint(0.75f, IntValue(int32_t(std::floor(s * 0.17f * scaleValue))), 0.0f);
    AddBreakPoint(1.0f, IntValue(int32_t(std::floor(s * scaleValue))), 0.0f);
}

RhythmicStepGeneratorDurationParameterDescriptor::RhythmicStepGeneratorDurationParameterDescriptor(
    const char* descriptorName, float minimumSeconds, float maximumSeconds, float modulationMinimumSeconds,
    float modulationMaximumSeconds, float floorSecondsValue, float scaleValue, bool withIntensityDescriptor)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor(
        descriptorName, minimumSeconds, maximumSeconds, modulationMinimumSeconds, modulationMaximumSeconds,
        floorSecondsValue, scaleValue, withIntensityDescriptor),
      taper(*this, maximumSeconds, scaleValue)
{
}

// ---------------------------------------------------------------------------------------

LoopCountParameterDescriptor::LoopCountParameterDescriptor(const char* descriptorName, int32_t maximum)
    : BasicParameterDescriptor(descriptorName, 0, maximum, nullptr, kNumericInt, nullptr, true, false)
{
}

void LoopCountParameterDescriptor::ConvertValueToText(std::string& out, const Value& value) const
{
    const int32_t count = IntOfValue(value);
    if (count >= GetMaximumInt())
        out = "Inf";
    else if (count <= 0)
        out = "Off";
    else
        out = std::to_string(count);
}

void LoopCountParameterDescriptor::ConvertTextToValue(Value& out, const std::string& text) const
{
    const std::string word = TextParsing::ToUpper(TextParsing::Trim(text));
    if (word == "INF")
        out = IntValue(GetMaximumInt());
    else if (word == "OFF")
        out = IntValue(0);
    else
        BasicParameterDescriptor::ConvertTextToValue(out, text);
    ClipValue(out);
}

// ---------------------------------------------------------------------------------------

const char* const TempoResolutionParameterDescriptor::kNames[kNumResolutions] = {
    "1/32 triplet", "1/32", "1/16 triplet", "1/16", "1/8 triplet", "1/8", "1/4 triplet", "1/4"};

TempoResolutionParameterDescriptor::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_THIRTY_SECOND,
         TavuProtocolMessage::TEMPO_RESOLUTION_THIRTY_SECOND, TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_SIXTEENTH,
         TavuProtocolMessage::TEMPO_RESOLUTION_SIXTEENTH, TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_EIGHTH,
         TavuProtocolMessage::TEMPO_RESOLUTION_EIGHTH, TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_QUARTER,
         TavuProtocolMessage::TEMPO_RESOLUTION_QUARTER})
{
}

const TempoResolutionParameterDescriptor::StorageConverter&
TempoResolutionParameterDescriptor::StorageConverter::GetInstance()
{
    static const StorageConverter instance;
    return instance;
}

TempoResolutionParameterDescriptor::TempoResolutionParameterDescriptor(const char* descriptorName,
                                                                       bool withIntensityDescriptor)
    : FixedStringListParameterDescriptor(descriptorName, kNames, kNumResolutions, &StorageConverter::GetInstance(),
                                         withIntensityDescriptor, 0)
{
}

// ---------------------------------------------------------------------------------------

TimingLane::SpeedScaleParameterIntensity::SpeedScaleParameterIntensity(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, kNoEffect)
{
    taper.AddBreakPoint(0.0f, IntValue(0), 0.0f);
    taper.AddBreakPoint(0.33f, IntValue(100), 0.0f);
    taper.AddBreakPoint(0.67f, IntValue(1000), 0.0f);
    taper.AddBreakPoint(1.0f, IntValue(kMaximum), 0.0f);
}

void TimingLane::SpeedScaleParameterIntensity::ConvertValueToText(std::string& out, const Value& value) const
{
    Value clipped = value;
    ClipValue(clipped);
    const float factor = float(IntOfValue(clipped)) * 0.01f;
    out = FixedText(double(factor), 2) + "x";
    if (factor == 1.0f)
        out += " (Off)";
}

void TimingLane::SpeedScaleParameterIntensity::ConvertTextToValue(Value& out, const std::string& text) const
{
    double number = 0.0;
    out = IntValue(ParseDecimal(WithoutFactorMarks(text), number) ? RoundHalfAway(float(number * 100.0)) : 0);
    ClipValue(out);
}

TimingLane::SpeedScaleParameterDescriptor::SpeedScaleParameterDescriptor()
    : ScaledValueParameterDescriptor<100>("Speed Scaling", 0.01f, 100.0f, true, true)
{
    taper.AddBreakPoint(0.0f, IntValue(1), 0.0f);
    taper.AddBreakPoint(0.5f, IntValue(100), 0.0f);
    taper.AddBreakPoint(0.75f, IntValue(1000), 0.0f);
    taper.AddBreakPoint(1.0f, IntValue(10000), 0.0f);
}

ParameterDescriptor* TimingLane::SpeedScaleParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return &GetIntensity();
}

TimingLane::SpeedScaleParameterDescriptor& TimingLane::SpeedScaleParameterDescriptor::GetInstance()
{
    return SpeedScalingDescriptor;
}

TimingLane::SpeedScaleParameterIntensity& TimingLane::SpeedScaleParameterDescriptor::GetIntensity()
{
    return SpeedScalingIntensityDescriptor;
}

} // namespace Corvane
