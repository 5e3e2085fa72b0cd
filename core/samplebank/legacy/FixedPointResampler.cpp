/*
 * Converts blocks of fixed-point samples to another rate or pitch by linear, quadratic or
 * polyphase interpolation. The filter prototypes are designed once, on first use, and shared by
 * later calls; a prototype picked by step or by cents is split into four phases before it filters
 * anything. The fixed, variable and ramped routines walk a 19.13 position through the input and
 * share one per-output routine, which also updates the caller's state. The cents routine instead
 * tabulates the four phases for each input position and interpolates between table entries.
 */
#include "FixedPointResampler.h"

#include "FixedPointWide.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace Corvane
{
namespace fixed_point_resampler
{
namespace
{
constexpr int kFractionBits = 13;
constexpr int64_t kFractionMask = kResampleUnit - 1;
// The top two bits of a position's fraction choose the phase, the other 11 interpolate.
constexpr int kPhaseFractionBits = 11;
constexpr int64_t kPhaseFractionMask = (1 << kPhaseFractionBits) - 1;

constexpr int kFirstFamilySize = 9;
constexpr int kFamilySize = 16;
constexpr int kFurtherFamilies = 9;
// Steps from this on leave prototype 0; each further 1024 (an eighth) takes the next one.
constexpr int32_t kFirstNarrowStep = 7168;
constexpr int kStepsPerPrototypeShift = 10;
// The interval bounds, in cents, of prototypes 1 to 8 of the first family.
constexpr int32_t kCentBounds[7] = {203, 385, 550, 701, 840, 968, 1087};
constexpr int32_t kMaxCents = 2400;
constexpr double kCentsToOctaves = 0.0008333333333333334;
// Input positions past a block's end that the cents resampler still computes.
constexpr int kExtraPositions = 6;
constexpr double kPi = 3.14159265358979323846;

struct PrototypeSets
{
    PolyphasePrototype first[kFirstFamilySize];
    PolyphasePrototype further[kFurtherFamilies][kFamilySize];
};

// Sums the power series of the modified Bessel function of order zero, getting each term from the
// one before by the factor (x / 2k)^2. For the largest beta used here, 7.5, that factor is down to
// about 0.015 at k = 31, so the terms left out are negligible.
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 32; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A Kaiser-windowed sinc at four times the input rate whose pass band is the given share
// of the input's Nyquist frequency, scaled so that each phase sums to about 1.0.
PolyphasePrototype Design(double passband, double beta)
{
    // The cutoff is a share of the oversampled rate, and the input's Nyquist frequency is one
    // eighth of that rate: a pass band of 0.9 gives 0.1125.
    const double cutoff = passband / 8.0;
    const double centre = (kPrototypeTaps - 1) / 2.0;
    double taps[kPrototypeTaps];
    double sum = 0.0;
    for (int n = 0; n < kPrototypeTaps; ++n)
    {
        // With 28 taps the centre is 13.5, so t is a half-integer and never 0. An odd tap count
        // would put a tap at t = 0 and need the limit of the sinc there.
        const double t = n - centre;
        const double ideal = std::sin(2.0 * kPi * cutoff * t) / (kPi * t);
        const double position = (n - centre) / centre;
        const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - position * position))) / BesselI0(beta);
        taps[n] = ideal * window;
        sum += taps[n];
    }
    PolyphasePrototype prototype{};
    for (int n = 0; n < kPrototypeTaps; ++n)
    {
        // The scaling makes all 28 coefficients sum to about 4.0, with 32768 standing for 1.0.
        // Since 32768 itself does not fit 16 signed bits, the clamp must come before the
        // multiplication by 65536, which then cannot overflow 32 bits.
        const long value = std::clamp(std::lround(taps[n] * kPolyphasePhases / sum * 32768.0), -32768L, 32767L);
        prototype.coefficient[n] = static_cast<int32_t>(value) * 65536;
    }
    return prototype;
}

// Prototype 0 serves steps below 1.0; prototype p the steps up to 1 + p / 8.
double Passband(int prototype)
{
    return 0.9 / (1.0 + prototype / 8.0);
}

const PrototypeSets& Sets()
{
    // The static's initializer runs once even with concurrent first callers. The sets are never
    // deleted, so the references handed out by the PrototypeFor functions stay valid until the
    // process ends.
    static const PrototypeSets* const sets = [] {
        auto* built = new PrototypeSets;
        for (int p = 0; p < kFirstFamilySize; ++p)
            built->first[p] = Design(Passband(p), 5.0);
        for (int f = 0; f < kFurtherFamilies; ++f)
            for (int p = 0; p < kFamilySize; ++p)
                built->further[f][p] = Design(Passband(p), 3.5 + 0.5 * f);
        return built;
    }();
    return *sets;
}

int64_t At(const int32_t* input, int count, int64_t index)
{
    // Returning 64 bits lets callers subtract or double samples without overflowing.
    return index >= 0 && index < count ? input[index] : 0;
}

int32_t Between(int64_t a, int64_t b, int64_t fraction)
{
    // From a = 1000 to b = 3000 at fraction 2048 (a quarter) this gives 1000 + 2000 * 2048 / 8192
    // = 1500. The fraction stays below 8192, so b itself is only reached as the next interval's a.
    return ClampToInt31(a + SaturatingShift((b - a) * fraction, kFractionBits));
}

// One output at position; what the state keeps of it goes to kept.
int32_t Resample(const int32_t* input, int count, int64_t position, int type, const PolyphasePhases phases,
                 int32_t& kept)
{
    const int64_t i = position >> kFractionBits;
    const int64_t fraction = position & kFractionMask;
    if (type == kResamplePolyphase)
    {
        // Position 21000 is input 2 with fraction 4616: phase 2 (4616 >> 11), remainder 520. The
        // shift by 2 rescales the 11-bit remainder to the 13 bits Between expects, here 2080.
        const int64_t phase = fraction >> kPhaseFractionBits;
        const int64_t between = (fraction & kPhaseFractionMask) << 2;
        // Stored ahead of the early return, so the state follows the last output even when that
        // lies past the block.
        kept = static_cast<int32_t>(between);
        if (i >= count)
            return 0;
        const int32_t a = PolyphaseTap(phases[phase], input, count, i);
        // After the last phase comes phase 0 of the next input position, which keeps the
        // interpolation continuous across input samples.
        const int32_t b = phase + 1 < kPolyphasePhases ? PolyphaseTap(phases[phase + 1], input, count, i)
                                                       : PolyphaseTap(phases[0], input, count, i + 1);
        return Between(a, b, between);
    }
    const int64_t x0 = At(input, count, i);
    const int64_t x1 = At(input, count, i + 1);
    const int32_t linear = Between(x0, x1, fraction);
    if (type != kResampleQuadratic)
    {
        kept = static_cast<int32_t>(fraction);
        return linear;
    }
    // This is t * (t - 1) with 15 fractional bits, from 0 down to -8192 (-0.25) at mid-sample.
    // Adding it times half the second difference to the linear value gives the parabola through
    // three inputs. For inputs 0, 100, 400 at fraction 4096: linear 50, curvature 100, correction
    // -8192 * 100 / 32768 = -25, result 25.
    const int32_t weight = SaturatingShift(fraction * (fraction - kResampleUnit), 11);
    const int32_t curvature = SaturatingShift(At(input, count, i + 2) + x0 - 2 * x1, 1);
    kept = weight;
    return ClampToInt31(int64_t(linear) + SaturatingShift(int64_t(weight) * curvature, 15));
}
} // namespace
} // namespace fixed_point_resampler

const PolyphasePrototype& PrototypeForStep(int32_t step, int family)
{
    // The shift rounds down, so steps 7168 to 8191 give -1 + 1 = 0, while 8192 gives 1 and 9216
    // gives 2.
    int index = step >= fixed_point_resampler::kFirstNarrowStep
                    ? ((step - kResampleUnit) >> fixed_point_resampler::kStepsPerPrototypeShift) + 1
                    : 0;
    index = std::clamp(index, 0, fixed_point_resampler::kFamilySize - 1);
    const fixed_point_resampler::PrototypeSets& sets = fixed_point_resampler::Sets();
    if (family == 0)
        return sets.first[std::min(index, fixed_point_resampler::kFirstFamilySize - 1)];
    // Families 1 to 9 map to rows 0 to 8; a negative family or one above 9 falls back to row 0, so
    // the lookup stays in bounds.
    const int further = family >= 2 && family <= fixed_point_resampler::kFurtherFamilies ? family - 1 : 0;
    return sets.further[further][index];
}

const PolyphasePrototype& PrototypeForCents(int32_t cents)
{
    const fixed_point_resampler::PrototypeSets& sets = fixed_point_resampler::Sets();
    if (cents < 0 || cents > fixed_point_resampler::kMaxCents)
        return sets.first[0];
    // Counts the bounds at or below the interval, so kCentBounds has to stay ascending with seven
    // entries to end between 1 and 8. At 702 cents four bounds are reached, which selects
    // prototype 5; from 1087 on it is 8.
    int prototype = 1;
    for (int32_t bound : fixed_point_resampler::kCentBounds)
        if (cents >= bound)
            ++prototype;
    return sets.first[prototype];
}

void SplitPrototype(const PolyphasePrototype& prototype, PolyphasePhases phases)
{
    for (int phase = 0; phase < kPolyphasePhases; ++phase)
        for (int tap = 0; tap < kPhaseTaps; ++tap)
            phases[phase][tap] = prototype.coefficient[phase + kPolyphasePhases * tap];
}

int32_t PolyphaseTap(const int32_t phase[kPhaseTaps], const int32_t* input, int count, int64_t index)
{
    // Each product can reach 2^62 in magnitude and seven of them can exceed 64 bits, hence the
    // 128-bit sum. Coefficients count 2^31 as 1.0, so the shift by 31 brings the result back to
    // sample scale.
    __int128 sum = 0;
    for (int tap = 0; tap < kPhaseTaps; ++tap)
        sum += __int128(phase[tap]) * fixed_point_resampler::At(input, count, index - tap);
    return SaturatingShiftWide(sum, 31);
}

int ResampleFixedStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, int32_t step,
                      int32_t& state, int type, int family)
{
    PolyphasePhases phases;
    SplitPrototype(PrototypeForStep(step, family), phases);
    // The start position is copied out first because every output overwrites state. Being 64 bits
    // wide, it can also run far past the block without wrapping.
    int64_t position = state & fixed_point_resampler::kFractionMask;
    for (int j = 0; j < outputCount; ++j)
    {
        output[j] = fixed_point_resampler::Resample(input, inputCount, position, type, phases, state);
        position += step;
    }
    return 0;
}

int ResampleVariableStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, const int32_t* steps,
                         int32_t& state, int type, int family)
{
    const int64_t end = int64_t(std::max(inputCount, 0)) << fixed_point_resampler::kFractionBits;
    int64_t position = state & fixed_point_resampler::kFractionMask;
    for (int j = 0; j < outputCount; ++j)
    {
        // At the upper limit the integer part equals the input count, so further outputs are 0
        // until a negative step moves back into the block. The first step moves nothing but still
        // selects output 0's prototype.
        if (j > 0)
            position = std::clamp<int64_t>(position + steps[j], 0, end);
        PolyphasePhases phases;
        // The phases stay uninitialized for the other types, which is fine only as long as
        // Resample reads them for kResamplePolyphase alone.
        if (type == kResamplePolyphase)
            SplitPrototype(PrototypeForStep(steps[j], family), phases);
        output[j] = fixed_point_resampler::Resample(input, inputCount, position, type, phases, state);
    }
    return 0;
}

int ResampleRampedStep(const int32_t* input, int32_t* output, int inputCount, int outputCount, const Ramp& ramp,
                       int32_t& state, int type, int family)
{
    try
    {
        std::vector<int32_t> steps(static_cast<size_t>(std::max(outputCount, 0)));
        RampFill(ramp, steps.data(), outputCount);
        return ResampleVariableStep(input, output, inputCount, outputCount, steps.data(), state, type, family);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
}

int ResampleByCents(const int32_t* input, int32_t* output, int inputCount, int outputCount, double cents,
                    double& phaseState, const PolyphasePrototype& prototype)
{
    PolyphasePhases phases;
    SplitPrototype(prototype, phases);
    const double ratio = std::exp2(cents * fixed_point_resampler::kCentsToOctaves);
    const int64_t positions = int64_t(std::max(inputCount, 0)) + fixed_point_resampler::kExtraPositions;
    std::vector<int32_t> phaseOutputs;
    try
    {
        // The table is the only buffer needed, and it is obtained before any output or phaseState
        // is written, so -1 leaves both as they were.
        phaseOutputs.resize(static_cast<size_t>(positions) * kPolyphasePhases);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    for (int64_t k = 0; k < positions; ++k)
        for (int phase = 0; phase < kPolyphasePhases; ++phase)
            phaseOutputs[size_t(k) * kPolyphasePhases + size_t(phase)] =
                PolyphaseTap(phases[phase], input, inputCount, k);
    // Large ratios and the k + 1 lookup can go beyond the table; those positions count as silence.
    const auto phaseOutput = [&](int64_t k, int phase) -> int64_t {
        return k >= 0 && k < positions ? phaseOutputs[size_t(k) * kPolyphasePhases + size_t(phase)] : 0;
    };

    int64_t lastFraction = 0;
    for (int j = 0; j < outputCount; ++j)
    {
        // The first output lies one ratio past phaseState, not at it. Multiplying by j + 1 instead
        // of adding up the ratio keeps rounding errors from accumulating over the block.
        const double x = (j + 1) * ratio + phaseState;
        double whole = std::floor(x);
        double rest = x - whole;
        // For an x barely below 0, such as -1e-20, the floor is -1 and the difference rounds to
        // exactly 1.0. Carrying it into whole keeps rest below 1.
        if (rest >= 1.0)
        {
            whole += 1.0;
            rest = 0.0;
        }
        const auto k = static_cast<int64_t>(whole);
        const double quarter = rest * kPolyphasePhases;
        // With x = 1.3, rest is 0.3 and quarter 1.2, so phase 1 is blended towards phase 2 with
        // fraction 1638 (0.2 * 8192).
        const int phase = std::min(static_cast<int>(quarter), kPolyphasePhases - 1);
        lastFraction = static_cast<int64_t>((quarter - phase) * kResampleUnit);
        const int64_t a = phaseOutput(k, phase);
        const int64_t b = phase + 1 < kPolyphasePhases ? phaseOutput(k, phase + 1) : phaseOutput(k + 1, 0);
        output[j] = fixed_point_resampler::Between(a, b, lastFraction);
    }
    phaseState = static_cast<double>(lastFraction) * (1.0 / 16384.0);
    return 0;
}
} // namespace Corvane
