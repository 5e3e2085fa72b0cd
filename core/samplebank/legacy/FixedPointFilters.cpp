/*
 * Runs blocks of fixed-point samples in place through recursive sections, a two-stage
 * state-variable filter and a soft-knee shaper. The sections and the shaper begin each block with
 * zero history, while the two-stage filter keeps its states in the caller's object and so
 * continues across blocks. Its coefficients come from tables built on first use and interpolated
 * by cutoff and resonance; the ramped form refreshes them after each sample. A probe is
 * overwritten sample by sample, which is why the last one remains.
 */
#include "FixedPointFilters.h"

#include "FixedPointWide.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{
namespace
{
constexpr int kNumFilterTypes = 12;
constexpr int kDefaultFilterType = 1;
// Gives stage 2 the numbers 22 to 36, clear of stage 1's 1 to 15.
constexpr int kSecondStageProbeOffset = 21;
// Controls at and above this read the last table entry.
constexpr int32_t kControlEnd = 0x800000;
constexpr int32_t kControlFractionMask = (1 << kFilterControlShift) - 1;
// 0x7C0000 and its inverse, the scale of the cutoff tapers.
constexpr double kControlScale = 8126464.0;
constexpr double kInverseControlScale = 1.2305475050403225e-7;
constexpr double kTableSampleRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// 16384 stands for 1.0, so 29632 is about 1.81 and the 16368 of row 7 just under 1.
constexpr int16_t kPresetPredictors[10][4] = {
    {-16384, 29632, -13419, 0}, {-16384, 28589, -12688, 0}, {-16384, 26958, -14787, 0}, {-16384, 18777, -2953, 0},
    {-16384, 18002, -3518, 0},  {-16384, 13479, -7394, 0},  {-16384, 16384, 0, 0},      {-16384, 16368, 0, 0},
    {-16384, 16128, 0, 0},      {-16384, 0, 0, 0},
};
constexpr int kDefaultPresetRow = 7;

void Offer(ProbeRecord* probe, int number, const ExtendedValue& value)
{
    if (probe != nullptr)
        probe->Offer(number, value);
}

// coefficient x value with exponent 62, shifted left; the product and the shifted form
// are offered under their numbers (0: not offered).
ExtendedValue Tap(int32_t coefficient, int32_t value, int shift, ProbeRecord* probe, int productNumber,
                  int shiftedNumber)
{
    // Two factors with 31 fractional bits give 62. The shift below keeps that exponent, so a shift
    // of 1 doubles the tap.
    const ExtendedValue product = ExtendedMake(int64_t(coefficient) * value, 62);
    Offer(probe, productNumber, product);
    const ExtendedValue shifted = ExtendedShiftLeft(product, shift);
    if (shiftedNumber != 0)
        Offer(probe, shiftedNumber, shifted);
    return shifted;
}

int32_t Trim(int32_t sample)
{
    // Multiplies by 32767/32768 and rounds toward zero, so a non-zero sample loses at least one
    // unit: 1 becomes 0, and 2147483647 becomes 2147418111.
    return SaturatingShift(int64_t(sample) * kUnityGain, 31);
}

int32_t ToQ31(double value)
{
    return ClampWideToInt31(static_cast<__int128>(std::llround(std::clamp(value, -1.0, 1.0) * kFullScale)));
}

// Sweeps that differ from type to type in range and resonance: the numbers of the tables
// are ours, only their indexing is fixed.
FilterCoefficientTables BuildTables(int type)
{
    const double lowHz = 16.0 + 4.0 * type;
    const double highHz = 20000.0 - 400.0 * type;
    const double maxDamping = std::min(1.0, 0.7 + 0.02 * type);
    const double minDamping = 0.02 + 0.004 * type;
    const double inputAtFullResonance = 0.5 + 0.03 * type;
    const double steps = kFilterTableSize - 1;

    FilterCoefficientTables tables{};
    for (int row = 0; row < kFilterTableSize; ++row)
    {
        const double resonance = row / steps;
        // Falls geometrically from row to row: type 0 goes from 0.7 at row 0 to 0.02 at row 31.
        // Damping is constant along a row, while frequency depends on the column alone.
        const double damping = maxDamping * std::pow(minDamping / maxDamping, resonance);
        tables.input[row] = ToQ31(1.0 - (1.0 - inputAtFullResonance) * resonance);
        for (int column = 0; column < kFilterTableSize; ++column)
        {
            const double cutoffHz = lowHz * std::pow(highHz / lowHz, column / steps);
            tables.frequency[row][column] = ToQ31(std::sin(kPi * cutoffHz / kTableSampleRate));
            tables.damping[row][column] = ToQ31(damping);
        }
    }
    return tables;
}

int32_t Interpolate(int32_t low, int32_t high, int32_t fraction)
{
    // The difference of two entries can need 33 bits, hence the 64-bit subtraction. Entries 100
    // and 200 with fraction 131072, half of 2^18, give 150.
    return ClampToInt31(int64_t(low) + SaturatingShift(int64_t(fraction) * (int64_t(high) - low), kFilterControlShift));
}

int32_t TwoStageSample(TwoStageFilterState& filter, int32_t x, ProbeRecord* probe)
{
    const int32_t first = FilterStage(filter.stage[0], x, probe, 0);
    const int32_t second = FilterStage(filter.stage[1], filter.parallel ? x : first, probe, kSecondStageProbeOffset);
    return ClampToInt31(int64_t(second) + (filter.mixFirst ? first : 0));
}

void LimitControl(Ramp& ramp)
{
    // RampStep does not pass its target, so limiting both ends once per block keeps all later
    // values in range. The upper limit is 31 x 2^18, exactly the last table entry.
    ramp.current = std::clamp(ramp.current, 0, kMaxFilterControl);
    ramp.target = std::clamp(ramp.target, 0, kMaxFilterControl);
}
} // namespace

void FirstOrderSection(int32_t* samples, int count, const FirstOrderCoefficients& c, ProbeRecord* probe)
{
    int32_t previousInput = 0;
    int32_t previousOutput = 0;
    for (int n = 0; n < count; ++n)
    {
        const int32_t input = samples[n];
        ExtendedValue sum = ExtendedMake(0, 62);
        sum = ExtendedAdd(sum, Tap(c.coefficient[0], input, c.shift[0], probe, 1, 2));
        sum = ExtendedAdd(sum, Tap(c.coefficient[1], previousInput, c.shift[1], probe, 3, 4));
        sum = ExtendedAdd(sum, Tap(c.coefficient[2], previousOutput, 0, probe, 5, 0));
        Offer(probe, 6, sum);
        const int32_t output = ExtendedToInt31(sum);
        Offer(probe, 7, ExtendedMake(output, 31));
        samples[n] = output;
        previousInput = input;
        previousOutput = output;
    }
}

void BiquadSection(int32_t* samples, int count, const BiquadCoefficients& c, ProbeRecord* probe)
{
    int32_t x1 = 0;
    int32_t x2 = 0;
    int32_t y1 = 0;
    int32_t y2 = 0;
    for (int n = 0; n < count; ++n)
    {
        const int32_t input = samples[n];
        ExtendedValue sum = ExtendedMake(0, 62);
        sum = ExtendedAdd(sum, Tap(c.coefficient[0], input, c.shift[0], probe, 8, 9));
        sum = ExtendedAdd(sum, Tap(c.coefficient[1], x1, c.shift[1], probe, 10, 11));
        sum = ExtendedAdd(sum, Tap(c.coefficient[2], x2, c.shift[2], probe, 12, 13));
        sum = ExtendedAdd(sum, Tap(c.coefficient[3], y1, c.shift[3], probe, 14, 15));
        sum = ExtendedAdd(sum, Tap(c.coefficient[4], y2, c.shift[4], probe, 16, 0));
        Offer(probe, 17, sum);
        const int32_t output = ExtendedToInt31(sum);
        Offer(probe, 18, ExtendedMake(output, 31));
        samples[n] = output;
        // The older value moves first; setting x1 before x2 would lose x[n-1]. The same holds for
        // y.
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = output;
    }
}

void EqualiserChain(int32_t* samples, int count, const FirstOrderCoefficients& first, const BiquadCoefficients& middle,
                    const FirstOrderCoefficients& last, ProbeRecord* probe)
{
    for (int n = 0; n < count; ++n)
        samples[n] = Trim(samples[n]);
    FirstOrderSection(samples, count, first, probe);
    BiquadSection(samples, count, middle, probe);
    // The last section answers 19 to 25 with its own numbers 1 to 7.
    ProbeRecord lastProbe;
    // Both first-order sections number their values 1 to 7. Selector 21 reaches the last section
    // as 3, and its capture is copied back. For other selectors the section gets no probe, since
    // it would replace a capture made by the first one.
    const bool forLast = probe != nullptr && probe->selector >= 19 && probe->selector <= 25;
    if (forLast)
        lastProbe.selector = probe->selector - 18;
    FirstOrderSection(samples, count, last, forLast ? &lastProbe : nullptr);
    if (forLast)
        probe->captured = lastProbe.captured;
    for (int n = 0; n < count; ++n)
        samples[n] = Trim(Trim(samples[n]));
}

int32_t FilterStage(FilterStageState& stage, int32_t x, ProbeRecord* probe, int base)
{
    // Bypass applies the output gain alone: the input and post gains are skipped, s1 and s2 stay
    // frozen, and nothing is offered to the probe.
    if (stage.bypass)
        return SaturatingShift(int64_t(x) * stage.outputGain, 31);

    const int64_t inputProduct = int64_t(x) * stage.inputGain;
    Offer(probe, base + 1, ExtendedMake(inputProduct, 62));
    const int32_t input = SaturatingShift(inputProduct, 31);
    Offer(probe, base + 2, ExtendedMake(input, 31));

    // State-variable core: high = input - 2 q band - low.
    const ExtendedValue damping = ExtendedShiftLeft(ExtendedMake(int64_t(stage.s1) * stage.q, 62), 1);
    Offer(probe, base + 3, damping);
    const ExtendedValue scaled = ExtendedMake(int64_t(input) * stage.inputCoefficient, 62);
    Offer(probe, base + 4, scaled);
    const ExtendedValue h0 = ExtendedSubtract(scaled, damping);
    Offer(probe, base + 5, h0);
    const ExtendedValue h1 = ExtendedSubtract(h0, ExtendedMake(stage.s2, 31));
    Offer(probe, base + 6, h1);
    const int32_t high0 = ExtendedToInt31(h0);
    const int32_t high1 = ExtendedToInt31(h1);
    Offer(probe, base + 7, ExtendedMake(high0, 31));
    Offer(probe, base + 8, ExtendedMake(high1, 31));

    // The shift of 1 doubles f, so the table entry is half the effective coefficient. From zero
    // states with f = 0.5 and high1 = 0.25, band becomes 2 x 0.5 x 0.25 = 0.25. low is computed
    // from this new band, not from the old state, and also becomes 0.25.
    const ExtendedValue bandSum =
        ExtendedAdd(ExtendedMake(stage.s1, 31), ExtendedShiftLeft(ExtendedMake(int64_t(stage.f) * high1, 62), 1));
    Offer(probe, base + 9, bandSum);
    const int32_t band = ExtendedToInt31(bandSum);
    Offer(probe, base + 10, ExtendedMake(band, 31));
    const ExtendedValue lowSum =
        ExtendedAdd(ExtendedMake(stage.s2, 31), ExtendedShiftLeft(ExtendedMake(int64_t(stage.f) * band, 62), 1));
    Offer(probe, base + 11, lowSum);
    const int32_t low = ExtendedToInt31(lowSum);
    Offer(probe, base + 12, ExtendedMake(low, 31));
    // Taken from the wide sums, so the leak of modes 1 and 2 affects the next sample but not this
    // one's output. In mode 0 the states equal band and low; a mode outside 0 to 2 clears them.
    stage.s1 = ExtendedToState(bandSum, stage.stateMode, stage.leakShift);
    stage.s2 = ExtendedToState(lowSum, stage.stateMode, stage.leakShift);

    int32_t result = low;
    switch (stage.outputSelector)
    {
    case kFilterHighPassBeforeLow:
        result = high0;
        break;
    case kFilterHighPass:
        result = high1;
        break;
    case kFilterBandPass:
        result = band;
        break;
    default:
        break;
    }
    Offer(probe, base + 13, ExtendedMake(result, 31));
    result = SaturatingShift(int64_t(result) * stage.postGain, 31);
    Offer(probe, base + 14, ExtendedMake(result, 31));
    result = SaturatingShift(int64_t(result) * stage.outputGain, 31);
    Offer(probe, base + 15, ExtendedMake(result, 31));
    return result;
}

void TwoStageFilter(int32_t* samples, int count, TwoStageFilterState& filter, ProbeRecord* probe)
{
    for (int n = 0; n < count; ++n)
        samples[n] = TwoStageSample(filter, samples[n], probe);
}

void TwoStageFilterRamped(int32_t* samples, int count, TwoStageFilterState& filter, FilterControlRamps controls[2],
                          int32_t* coefficients[6], ProbeRecord* probe)
{
    for (int s = 0; s < 2; ++s)
    {
        LimitControl(controls[s].cutoff);
        LimitControl(controls[s].resonance);
    }
    for (int n = 0; n < count; ++n)
    {
        for (int s = 0; s < 2; ++s)
        {
            const FilterStageState& stage = filter.stage[s];
            // Recorded before the sample is filtered, so entry n holds the coefficients that
            // sample n used.
            const int32_t values[3] = {stage.f, stage.q, stage.inputCoefficient};
            for (int k = 0; k < 3; ++k)
                if (coefficients != nullptr && coefficients[3 * s + k] != nullptr)
                    coefficients[3 * s + k][n] = values[k];
        }
        // The first sample runs on the coefficients already in filter, so a caller starting afresh
        // sets them beforehand; the ramps act from the second sample on. On return, filter and
        // controls are ready for the first sample of the next block.
        samples[n] = TwoStageSample(filter, samples[n], probe);
        for (int s = 0; s < 2; ++s)
        {
            RampStep(controls[s].cutoff);
            RampStep(controls[s].resonance);
            StageCoefficients(filter.stage[s], filter.filterType[s], controls[s].cutoff.current,
                              controls[s].resonance.current);
        }
    }
}

void StageCoefficients(FilterStageState& stage, int filterType, int32_t cutoff, int32_t resonance)
{
    const FilterCoefficientTables& tables = GetFilterCoefficientTables(filterType);
    // With the taper, a cutoff of 4063232, half the range, reads the tables at 507904, a sixteenth
    // of it: between columns 1 and 2 instead of 15 and 16.
    const int32_t control = filterType == 9 || filterType == 10 ? ControlToCutoff(cutoff) : cutoff;
    stage.f = TableLookup2D(control, resonance, tables.frequency);
    stage.q = TableLookup2D(control, resonance, tables.damping);
    // outputSelector must be set before this call. With selector 0 the input stays at full scale;
    // otherwise it drops as resonance rises, for type 0 down to 0.5.
    stage.inputCoefficient =
        stage.outputSelector != kFilterHighPassBeforeLow ? TableLookup1D(resonance, tables.input) : kFullScale;
}

const FilterCoefficientTables& GetFilterCoefficientTables(int filterType)
{
    // The first call builds the sets of all twelve types, and concurrent first callers wait for
    // it, so it costs far more than later ones. The array is not deleted, which keeps returned
    // references valid.
    static const auto* const all = [] {
        auto* tables = new FilterCoefficientTables[kNumFilterTypes];
        for (int type = 0; type < kNumFilterTypes; ++type)
            tables[type] = BuildTables(type);
        return tables;
    }();
    const bool own = filterType >= 0 && filterType < kNumFilterTypes;
    return all[own ? filterType : kDefaultFilterType];
}

int32_t TableLookup1D(int32_t control, const int32_t table[kFilterTableSize])
{
    if (control < 0)
        return table[0];
    if (control >= kControlEnd)
        return table[kFilterTableSize - 1];
    // Control 0x60000 gives index 1 and fraction 0x20000, halfway between entries 1 and 2. From
    // 0x7C0000 on the index is 31, and the cap keeps the upper neighbour inside the table.
    const int index = control >> kFilterControlShift;
    const int upper = std::min(index + 1, kFilterTableSize - 1);
    return Interpolate(table[index], table[upper], control & kControlFractionMask);
}

int32_t TableLookup2D(int32_t a, int32_t b, const int32_t table[kFilterTableSize][kFilterTableSize])
{
    if (b < 0)
        return TableLookup1D(a, table[0]);
    if (b >= kControlEnd)
        return TableLookup1D(a, table[kFilterTableSize - 1]);
    const int row = b >> kFilterControlShift;
    const int next = std::min(row + 1, kFilterTableSize - 1);
    // a selects the position along the columns in both rows, then b blends the two results.
    return Interpolate(TableLookup1D(a, table[row]), TableLookup1D(a, table[next]), b & kControlFractionMask);
}

int32_t CutoffToControl(int32_t cutoff)
{
    if (cutoff <= 0)
        return 0;
    // 507904 is a sixteenth of the range; its fourth root is a half, which gives about 4063232.
    const double taper = std::sqrt(std::sqrt(cutoff * kInverseControlScale)) * kControlScale;
    return static_cast<int32_t>(std::min(std::trunc(taper), double(kFullScale)));
}

int32_t ControlToCutoff(int32_t control)
{
    const auto scale = static_cast<__int128>(kControlScale);
    // Takes the fourth power as two squarings, each scaled back and cut to an integer: 4063232
    // gives 2031616, then 507904. The second square can exceed 64 bits. The sign is lost, so
    // -4063232 also gives 507904.
    const __int128 square = __int128(control) * control / scale;
    return ClampWideToInt31(square * square / scale);
}

void SoftKneeShaper(int32_t* samples, int count, int32_t inputGain, int32_t feedback, int32_t threshold, int32_t knee,
                    int shift, ProbeRecord* probe)
{
    int32_t previous = 0;
    for (int n = 0; n < count; ++n)
    {
        const int32_t x = samples[n];
        const ExtendedValue product = ExtendedMake(int64_t(inputGain) * x, 62);
        Offer(probe, 1, product);
        const ExtendedValue shifted = ExtendedShiftLeft(product, shift);
        Offer(probe, 2, shifted);
        ExtendedValue sum = ExtendedAdd(ExtendedMake(x, 31), shifted);
        Offer(probe, 3, sum);
        const ExtendedValue fed = ExtendedMake(int64_t(previous) * feedback, 62);
        Offer(probe, 16, fed);
        sum = ExtendedAdd(sum, fed);
        Offer(probe, 4, sum);

        // Limits the sum to just under 1.0 in 62 fractional bits, so its magnitude also fits the
        // int64_t cast below.
        const int64_t d = ExtendedToInt63(sum);
        Offer(probe, 5, ExtendedMake(d, 62));
        const uint64_t magnitude = Abs64(d);
        Offer(probe, 7, ExtendedMake(static_cast<int64_t>(magnitude), 62));
        const __int128 excess = __int128(magnitude) - __int128(threshold) * (__int128(1) << 31);
        Offer(probe, 8, FromWide(excess, 62));
        // At or below the threshold this is 0 and no reduction follows. Above it the value is at
        // most 2^31 - 1, so its square fits in 64 bits.
        const int64_t over = std::max<int64_t>(SaturatingShiftWide(excess, 31), 0);
        Offer(probe, 9, ExtendedMake(over, 31));
        int64_t square = over * over;
        Offer(probe, 10, ExtendedMake(square, 62));
        // Giving the square the sign of d makes a positive knee pull both polarities toward zero.
        if (d < 0)
            square = -square;
        Offer(probe, 12, ExtendedMake(square, 62));
        const int32_t reduced = SaturatingShift(square, 31);
        Offer(probe, 13, ExtendedMake(reduced, 31));
        const int64_t reduction = int64_t(reduced) * knee;
        Offer(probe, 14, ExtendedMake(reduction, 62));
        // With d = 0.75 and threshold and knee at 0.5, the excess is 0.25, its square 0.0625 and
        // the reduction 0.03125, leaving 0.71875.
        const __int128 difference = __int128(d) - reduction;
        Offer(probe, 15, FromWide(difference, 62));

        // The feedback takes the value before the two trims, so they do not build up in the loop.
        previous = SaturatingShiftWide(difference, 31);
        samples[n] = Trim(Trim(previous));
    }
}

std::array<int16_t, 4> PresetPredictor(int row)
{
    // Limiting the row first keeps the index inside the table: -1 and 10 both end at row 7.
    const int chosen = row >= 0 && row < 10 ? row : kDefaultPresetRow;
    const int16_t* values = kPresetPredictors[chosen];
    return {values[0], values[1], values[2], values[3]};
}
} // namespace Corvane
