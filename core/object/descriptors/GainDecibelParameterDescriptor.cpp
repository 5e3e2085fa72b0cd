/*
 * Turns gains in tenths of a dB into text, stored values, control positions and linear factors.
 * Values at or below -850 count as silence for text, storage and factor alike, so the three agree
 * on where silence starts. GainToLinear and GainToLinearLanes take the parameter's value, sum its
 * modulations for the voice, move the value with ApplyModulation and convert the result. A
 * descriptor owns its text converter, taper and optional intensity descriptor, while the storage
 * converter is one shared object.
 */
#include "GainDecibelParameterDescriptor.h"

#include <algorithm>
#include <cmath>

#include "Parameter.h"
#include "ValueKinds.h"

#include "Parameter/Descriptors/Gain.pb.h"

namespace Corvane {

namespace {
bool AnyLaneModulated(const std::array<float, 4>& sums)
{
    return sums[0] != 0.0f || sums[1] != 0.0f || sums[2] != 0.0f || sums[3] != 0.0f;
}

} // namespace

std::string MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::ValueToText(int32_t value) const
{
    if (value <= kMinusInfinity)
        return "-Inf";
    return tenths.ValueToText(value);
}

int32_t MinusInfinityGainDecibelParameterDescriptor::GainParameterTextConverter::TextToValue(
    const std::string& text) const
{
    // Trimming and upper case let " -inf " match. Other texts reach the tenths converter in this
    // changed form too.
    const std::string upper = TextParsing::ToUpper(TextParsing::Trim(text));
    if (upper == "-INF")
        return kMinusInfinity;
    return tenths.TextToValue(upper);
}

void MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::ToStorage(Value& out,
                                                                                  const ParameterDescriptor* descriptor,
                                                                                  const Value& value) const
{
    // The bottom is replaced by the threshold instead of being scaled to -85.0 dB. A value that is
    // not an integer goes on to the base converter.
    if (value.GetTag() == Value::kInt && value.ToInt() <= kMinusInfinity) {
        out = FloatValue(float(TavuProtocolMessage::Gain::MINUS_INFINITY_THRESHOLD_DB));
        return;
    }
    ScaledFloatParameterStorageConverter<10>::ToStorage(out, descriptor, value);
}

const MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter&
MinusInfinityGainDecibelParameterDescriptor::GainStorageConverter::GetInstance()
{
    static const GainStorageConverter instance;
    return instance;
}

MinusInfinityGainDecibelParameterDescriptor::GainModulationIntensityParameterDescriptor::
    GainModulationIntensityParameterDescriptor(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 0), text(10, true)
{
    // The member text is built after the base, so the base first gets null converters and receives
    // this one here. The storage converter is handed back unchanged.
    SetConverters(&text, GetStorageConverter());
}

MinusInfinityGainDecibelParameterDescriptor::GainControlTaper::GainControlTaper(const ParameterDescriptor& descriptor,
                                                                                float topDb)
{
    // Positions run from 0 to 1, values are tenths of a dB. With a top of 0 dB, travel from 0.15
    // to 0.85 covers -40 to -6 dB and the last 0.15 covers the final 6 dB.
    AddBreakPoint(0.0f, descriptor.GetMinimumValue(), 0.0f);
    if (topDb <= 0.0f) {
        AddBreakPoint(0.15f, IntValue(-400), 0.0f);
        AddBreakPoint(0.85f, IntValue(-60), 0.0f);
    } else if (topDb <= 6.0f) {
        AddBreakPoint(0.15f, IntValue(-400), 0.0f);
        AddBreakPoint(0.75f, IntValue(-60), 0.0f);
    } else {
        // Above a 6 dB top, +6 dB gets its own point: with a top of 12 dB, the last 0.05 of travel
        // covers 6 to 12 dB.
        AddBreakPoint(0.1f, IntValue(-400), 0.0f);
        AddBreakPoint(0.7f, IntValue(-60), 0.0f);
        AddBreakPoint(0.95f, IntValue(60), 0.0f);
    }
    AddBreakPoint(1.0f, descriptor.GetMaximumValue(), 0.0f);
}

// The base takes the address of text before that member is built. The taper reads the range from
// this descriptor, so it relies on the base being constructed first. A topDb of 6 gives the range
// -850 to 60.
MinusInfinityGainDecibelParameterDescriptor::MinusInfinityGainDecibelParameterDescriptor(const char* descriptorName,
                                                                                         float topDb,
                                                                                         bool withIntensityDescriptor)
    : BasicParameterDescriptor(descriptorName, kMinusInfinity,
                               ScaledValueParameterDescriptorSupport<10>::ToSteps(topDb), &text, kNumericInt,
                               &GainStorageConverter::GetInstance(), false, true),
      taper(*this, topDb)
{
    // Made once this descriptor answers its own modulation range.
    if (withIntensityDescriptor)
        intensity = std::make_unique<GainModulationIntensityParameterDescriptor>(this);
}

MinusInfinityGainDecibelParameterDescriptor::~MinusInfinityGainDecibelParameterDescriptor() = default;

float MinusInfinityGainDecibelParameterDescriptor::ApplyModulation(const ParameterDescriptor& descriptor,
                                                                   int32_t tenthsDb, float modulation)
{
    // A sum of 0.25 moves the value by 250 tenths: -120 becomes 130, which the clamp holds at 60
    // if that is the top.
    const float d = modulation * float(-kModulationBottom);
    float start = float(tenthsDb);
    // From -1000, a sum of 0.1 reaches -900 and is clamped back to silence, while 0.5 reaches
    // -500, or -50 dB. A zero or negative sum leaves a silent value silent.
    if (tenthsDb <= kMinusInfinity && d > 0.0f)
        start = float(kModulationBottom);
    return std::clamp(start + d, float(descriptor.GetMinimumInt()), float(descriptor.GetMaximumInt()));
}

float MinusInfinityGainDecibelParameterDescriptor::TenthsDbToLinear(float tenthsDb)
{
    // The exponential alone would give a small nonzero factor at the bottom; this makes silence
    // exactly 0. For comparison, 60 tenths gives about 1.995.
    if (tenthsDb <= float(kMinusInfinity))
        return 0.0f;
    return std::exp(tenthsDb * kTenthsDbToNaturalExponent);
}

float MinusInfinityGainDecibelParameterDescriptor::GainToLinear(const ParameterBase& parameter,
                                                                const ModulationSourceData* voice)
{
    const int32_t value = IntOfValue(parameter.GetValue());
    const std::array<float, 4> sums = parameter.SumModulations(voice);
    // The first lane's sum decides for the whole result; GainToLinearLanes is the form for lanes
    // that differ. A zero sum skips the clamp.
    if (sums[0] != 0.0f)
        return TenthsDbToLinear(ApplyModulation(*parameter.GetParameterDescriptor(), value, sums[0]));
    return TenthsDbToLinear(float(value));
}

std::array<float, 4> MinusInfinityGainDecibelParameterDescriptor::GainToLinearLanes(const ParameterBase& parameter,
                                                                                    const ModulationSourceData* voice)
{
    const int32_t value = IntOfValue(parameter.GetValue());
    const std::array<float, 4> sums = parameter.SumModulations(voice);
    std::array<float, 4> gains;
    // Without modulation one conversion serves the four lanes. A single nonzero sum sends them all
    // through the loop.
    if (!AnyLaneModulated(sums)) {
        gains.fill(TenthsDbToLinear(float(value)));
        return gains;
    }
    for (size_t lane = 0; lane < 4; ++lane) {
        const float moved = ApplyModulation(*parameter.GetParameterDescriptor(), value, sums[lane]);
        // Same cutoff and curve as TenthsDbToLinear, as a power of two: -60 gives about 0.501. A
        // lane whose sum is zero keeps its value, held to the range.
        gains[lane] = moved <= float(kMinusInfinity) ? 0.0f : std::exp2(moved * kTenthsDbToBinaryExponent);
    }
    return gains;
}

// The bottom is an ordinary level here, with no minus infinity: a bottomDb of -12 is held as -120.
GainDecibelParameterDescriptor::GainDecibelParameterDescriptor(const char* descriptorName, float bottomDb, float topDb,
                                                               bool withIntensityDescriptor)
    : ScaledValueParameterDescriptor<10>(descriptorName, bottomDb, topDb, withIntensityDescriptor, true)
{
}

} // namespace Corvane
