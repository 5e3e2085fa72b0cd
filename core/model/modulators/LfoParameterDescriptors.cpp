/*
 * Defines the rate, waveform, shape mode and note sync settings of an LFO: ranges, display names,
 * stored codes and the arithmetic of rate modulation. A stored rate in thousandths of a hertz is
 * first moved by the rate macro in the log domain, then multiplied in each lane by two to the
 * power of its modulation in octaves, and clamped to the range. The control position of a
 * modulated rate reuses that arithmetic with the macro at 0. The choice lists pair names with
 * stored codes by position alone.
 */
#include "LfoParameterDescriptors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Parameter.h"

namespace Corvane {

namespace {
// 1 / ln 2 with the tolerance that keeps exact powers of two on their own step.
constexpr double kOctavesPerLog = 1.4426950408889634;
constexpr double kBoundTolerance = 1e-6;

// The rate macro moves the log frequency toward the top (m > 0) or the bottom (m < 0).
constexpr float kLogTopFrequency = 10.373491f; // ln 32000
} // namespace

FourFloats Exp2Fast(const FourFloats& input)
{
    FourFloats result;
    for (size_t lane = 0; lane < 4; ++lane) {
        const float x = std::clamp(input[lane], -127.0f, 128.0f);
        // Rounds to the nearest integer, halves away from zero, which keeps t within -0.5 to 0.5
        // for the approximation. For x = 1.3, n is 1 and t is 0.3; p is about 454.72 and q about
        // 4389.20, so fraction is about 1.2311 and the result about 2.4623.
        const auto n = int32_t(x + std::copysign(0.5f, x));
        const float t = x - float(n);
        const float t2 = t * t;
        const float p = ((0.023093348f * t2 + 20.202066f) * t2 + 1513.9069f) * t;
        const float q = 233.1842f * t2 + 4368.2114f;
        const float fraction = 1.0f + 2.0f * p / (q - p);
        // 2^n straight into the exponent field: n + 127 of 0 gives 0, of 255 infinity.
        const auto bits = uint32_t(std::clamp(n + 127, 0, 255)) << 23;
        float power;
        std::memcpy(&power, &bits, sizeof power);
        result[lane] = fraction * power;
    }
    return result;
}

// The logs are taken of the integer bounds, so they are in units of 1/N Hz and both bounds must be
// above 0. The base is told not to make an intensity descriptor, because this class owns its own.
template <int N>
ExponentialLfoFrequencyParameterDescriptor<N>::ExponentialLfoFrequencyParameterDescriptor(const char* name,
                                                                                          float bottomHz, float topHz)
    : ScalableLinearLfoFrequencyParameterDescriptor<N>(name, bottomHz, topHz, false),
      logMinimum(std::log(float(this->GetMinimumInt()))),
      logMaximum(std::log(float(this->GetMaximumInt())))
{
    // The range is final here, and the intensity's range follows it.
    intensity = std::make_unique<Intensity>(this);
}

template <int N>
ExponentialLfoFrequencyParameterDescriptor<N>::~ExponentialLfoFrequencyParameterDescriptor() = default;

template <int N>
int32_t ExponentialLfoFrequencyParameterDescriptor<N>::GetModulationRangeMinimum() const
{
    // Rounded outward so that the lowest frequency stays reachable. With N = 1000 and a minimum of
    // 1, 0.001 Hz lies 9.96578 octaves below 1 Hz, which floors to -9966.
    const double octaves = std::log(double(this->GetMinimumInt()) / double(N)) * kOctavesPerLog * double(N);
    return int32_t(std::floor(octaves + kBoundTolerance));
}

template <int N>
int32_t ExponentialLfoFrequencyParameterDescriptor<N>::GetModulationRangeMaximum() const
{
    // A maximum of 32000 lies exactly 5 octaves above 1 Hz. Without the tolerance, a rounding
    // error just above 5000 would be raised to 5001.
    const double octaves = std::log(double(this->GetMaximumInt()) / double(N)) * kOctavesPerLog * double(N);
    return int32_t(std::ceil(octaves - kBoundTolerance));
}

// The member definitions are visible only here, so another N needs its own instantiation line.
template class ExponentialLfoFrequencyParameterDescriptor<1000>;

FrequencyParamDescriptor::FrequencyParamDescriptor()
    : ExponentialLfoFrequencyParameterDescriptor<1000>("LFO Frequency", 0.001f, 32.0f)
{
    // The values must rise with the position. Position 0.3 is 1 Hz and 0.5 is 3 Hz, while the last
    // tenth alone runs from 9.5 to 32 Hz.
    static constexpr int32_t kTaperValues[] = {1, 80, 400, 1000, 2000, 3000, 4200, 5700, 7500, 9500, 32000};
    for (int k = 0; k <= 10; ++k)
        taper.AddBreakPoint(float(k) * 0.1f, IntValue(kTaperValues[k]), 0.0f);
}

FourFloats FrequencyParamDescriptor::GetModulatedFrequency(float stored, float macro, const FourFloats& sums)
{
    float base = stored;
    // The bottom of the range is 1, whose log is 0, hence the 0.0f below. From 1000 (1 Hz), a
    // macro of 0.5 gives the geometric mean with 32000, about 5657, and -0.5 gives about 31.6. The
    // log needs a stored value above 0.
    if (macro != 0.0f) {
        const float c = std::log(base);
        const float moved = macro > 0.0f ? c + (kLogTopFrequency - c) * macro : c - (0.0f - c) * macro;
        base = std::clamp(std::exp(moved), float(kMinimum), float(kMaximum));
    }
    FourFloats result{base, base, base, base};
    if (sums[0] == 0.0f && sums[1] == 0.0f && sums[2] == 0.0f && sums[3] == 0.0f)
        return result;
    FourFloats octaves;
    // A sum of 0.1 becomes 996.6 thousandths of an octave, a factor of about 1.995. The limit is
    // the whole range in octaves, 9966 below 1 Hz plus 5000 above it, so a larger sum could move
    // no rate any further.
    for (size_t lane = 0; lane < 4; ++lane)
        octaves[lane] = 0.001f * std::clamp(kModulationScale * sums[lane], -kModulationLimit, kModulationLimit);
    const FourFloats factors = Exp2Fast(octaves);
    for (size_t lane = 0; lane < 4; ++lane)
        result[lane] = std::clamp(base * factors[lane], float(kMinimum), float(kMaximum));
    return result;
}

float FrequencyParamDescriptor::GetModulatedControlPosition(const ServerObject& parameter,
                                                            const ModulationSourceData* voice, int lane) const
{
    auto* frequency = dynamic_cast<const IntParameter*>(&parameter);
    // Another kind of parameter, or a lane outside 0 to 3, gets the position of the plain value. A
    // null voice is accepted and counts as no modulation.
    if (frequency == nullptr || lane < 0 || lane > 3)
        return ValueToControlPosition(parameter.GetValue());
    const FourFloats sums = voice != nullptr ? frequency->SumModulations(voice) : FourFloats{};
    const FourFloats hz = GetModulatedFrequency(float(frequency->GetStoredValue()), 0.0f, sums);
    return taper.ValueToPosition(IntValue(int32_t(std::lround(hz[size_t(lane)]))));
}

namespace {
// Built before the program's entry point and shared by every LFO.
FrequencyParamDescriptor lfoFrequencyDescriptor;
const ParameterDescriptorLfoWaveform::StorageConverter waveformConverter;
const ParameterDescriptorLfoShapeMode::StorageConverter shapeModeConverter;
const ParameterDescriptorLfoSyncNotesMode::StorageConverter syncNotesModeConverter;

std::array<int32_t, ParameterDescriptorLfoWaveform::kNumWaveforms> WaveformCodes()
{
    std::array<int32_t, ParameterDescriptorLfoWaveform::kNumWaveforms> codes{};
    for (int32_t i = 0; i < ParameterDescriptorLfoWaveform::kNumWaveforms; ++i)
        codes[size_t(i)] = i;
    return codes;
}
} // namespace

FrequencyParamDescriptor& FrequencyParamDescriptor::GetInstance()
{
    return lfoFrequencyDescriptor;
}

// The position is the stored code, as WaveformCodes maps i to i. Inserting or reordering names
// would change what stored objects mean.
const char* const ParameterDescriptorLfoWaveform::kNames[kNumWaveforms] = {
    "Triangle",
    "Saw Down",
    "Saw Up",
    "Square",
    "Sine",
    "Guitar",
    "Exponential Triangle",
    "Exponential Saw Down",
    "Exponential Saw Up",
    "Step Triangle-4",
    "Step Triangle-6",
    "Step Saw Down-4",
    "Step Saw Down-6",
    "Random1 (S/H)",
    "Random2 (S/H)",
    "Random3 (S/H)",
    "Random4 (Continuous)",
    "Random5 (Continuous)",
    "Random6 (Continuous)",
};

ParameterDescriptorLfoWaveform::StorageConverter::StorageConverter() : TableMappingStorageConverter(WaveformCodes()) {}

const ParameterDescriptorLfoWaveform::StorageConverter& ParameterDescriptorLfoWaveform::StorageConverter::GetInstance()
{
    return waveformConverter;
}

ParameterDescriptorLfoWaveform::ParameterDescriptorLfoWaveform(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, kNumWaveforms, &waveformConverter, true, 0)
{
}

const char* const ParameterDescriptorLfoShapeMode::kNames[2] = {"Symmetric", "Asymmetric"};

ParameterDescriptorLfoShapeMode::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {TavuProtocolMessage::LFO::SHAPE_MODE_SYMMETRIC, TavuProtocolMessage::LFO::SHAPE_MODE_ASYMMETRIC})
{
}

const ParameterDescriptorLfoShapeMode::StorageConverter&
ParameterDescriptorLfoShapeMode::StorageConverter::GetInstance()
{
    return shapeModeConverter;
}

ParameterDescriptorLfoShapeMode::ParameterDescriptorLfoShapeMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 2, &shapeModeConverter, false, 0)
{
}

const char* const ParameterDescriptorLfoSyncNotesMode::kNames[2] = {"Sync Notes", "Free Run"};

// The codes follow the order of kNames, and the converter's last template argument, 0, makes an
// unknown code read as "Sync Notes".
ParameterDescriptorLfoSyncNotesMode::StorageConverter::StorageConverter()
    : TableMappingStorageConverter(
        {TavuProtocolMessage::LFO::SYNC_NOTES_MODE_ORIGINAL, TavuProtocolMessage::LFO::SYNC_NOTES_MODE_FREE_RUN})
{
}

const ParameterDescriptorLfoSyncNotesMode::StorageConverter&
ParameterDescriptorLfoSyncNotesMode::StorageConverter::GetInstance()
{
    return syncNotesModeConverter;
}

ParameterDescriptorLfoSyncNotesMode::ParameterDescriptorLfoSyncNotesMode(const char* name)
    : FixedStringListParameterDescriptor(name, kNames, 2, &syncNotesModeConverter, false, 0)
{
}

} // namespace Corvane
