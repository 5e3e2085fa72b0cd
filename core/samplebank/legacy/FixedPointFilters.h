#pragma once

#include "FixedPointArithmetic.h"

#include <array>
#include <cstdint>

namespace Corvane
{
// Fixed-point filters of the sample library: recursive sections, a state-variable stage
// with table-driven coefficients, a soft-knee shaper and their tables. Samples are signed
// 32-bit with 31 fractional bits, processed in place; a probe (or null) captures one
// numbered intermediate value of the last sample.

// Coefficients carry 31 fractional bits and are scaled up by their left shift, so that
// magnitudes of 1.0 and more are possible. Feedback coefficients carry their sign.
struct FirstOrderCoefficients
{
    int32_t coefficient[3] = {}; // for x[n], x[n-1], y[n-1]
    int32_t shift[2] = {};       // for the first two
};

struct BiquadCoefficients
{
    int32_t coefficient[5] = {}; // for x[n], x[n-1], x[n-2], y[n-1], y[n-2]
    int32_t shift[5] = {};
};

// Both start each block from a zero history. Probe numbers: first order 1 and 2 the first
// product and its shifted form, 3 and 4 the second, 5 the y[n-1] product, 6 the
// accumulator, 7 the output; biquad 8 to 11 the first two taps alike, 12 and 13 the x[n-2]
// tap, 14 and 15 the y[n-1] tap, 16 the y[n-2] product, 17 the accumulator, 18 the output.
void FirstOrderSection(int32_t* samples, int count, const FirstOrderCoefficients& coefficients, ProbeRecord* probe);
void BiquadSection(int32_t* samples, int count, const BiquadCoefficients& coefficients, ProbeRecord* probe);
// Input trim, first order (probes 1-7), biquad (8-18), first order (19-25), output trim.
void EqualiserChain(int32_t* samples, int count, const FirstOrderCoefficients& first, const BiquadCoefficients& middle,
                    const FirstOrderCoefficients& last, ProbeRecord* probe);

// Output selectors of a filter stage.
enum FilterOutput : int32_t
{
    kFilterHighPassBeforeLow = 0,
    kFilterHighPass = 1,
    kFilterBandPass = 2,
    kFilterLowPass = 3,
};

// About 0.99997: the trims and gains of the two-stage set-up.
constexpr int32_t kUnityGain = 0x7FFF0000;

struct FilterStageState
{
    int32_t f = 0; // frequency coefficient
    int32_t q = 0; // damping coefficient
    int32_t inputCoefficient = kFullScale;
    int32_t outputSelector = kFilterLowPass;
    int32_t inputGain = kUnityGain; // a 16-bit value in the top half
    int32_t postGain = kUnityGain;
    int32_t outputGain = kUnityGain;
    int32_t stateMode = 0; // ExtendedToState's mode for the two states
    int32_t leakShift = 0;
    int32_t s1 = 0; // band state
    int32_t s2 = 0; // low state
    bool bypass = false;
};

// One sample through the state-variable stage. Probe numbers from probeBase + 1: the
// input product and its shift, the damping and input products, the two high-pass sums,
// their conversions, the band sum and output, the low sum and output, the selected
// output, its post and output gains (15 in all).
int32_t FilterStage(FilterStageState& stage, int32_t x, ProbeRecord* probe, int probeBase = 0);

struct TwoStageFilterState
{
    FilterStageState stage[2];
    bool parallel = false; // stage 2 takes the input instead of stage 1's output
    bool mixFirst = false; // stage 1's output is added to stage 2's
    int32_t filterType[2] = {};
};

// The second stage's probe numbers are the first's plus 21.
void TwoStageFilter(int32_t* samples, int count, TwoStageFilterState& filter, ProbeRecord* probe);

// Cutoff and resonance controls of both stages, each limited to 0 to 0x7C0000, advanced
// after every sample, the coefficients recomputed from them. Every sample's coefficients
// go into six arrays of count values (f, q and input coefficient of stage 1, then of
// stage 2); a null array is skipped.
struct FilterControlRamps
{
    Ramp cutoff;
    Ramp resonance;
};
void TwoStageFilterRamped(int32_t* samples, int count, TwoStageFilterState& filter, FilterControlRamps controls[2],
                          int32_t* coefficients[6], ProbeRecord* probe);

// f, q and the input coefficient of a stage of filter type t from its tables; types 9 and
// 10 sweep the cutoff with a fourth-power taper. Types 0 and 2 to 11 have tables of their
// own; any other type uses the default set (that of type 1).
void StageCoefficients(FilterStageState& stage, int filterType, int32_t cutoff, int32_t resonance);

constexpr int kFilterTableSize = 32;
// Controls from 0 to 0x7C0000: 31 steps of 2^18.
constexpr int32_t kMaxFilterControl = 0x7C0000;
constexpr int kFilterControlShift = 18;

struct FilterCoefficientTables
{
    int32_t frequency[kFilterTableSize][kFilterTableSize]; // [resonance row][cutoff]
    int32_t damping[kFilterTableSize][kFilterTableSize];
    int32_t input[kFilterTableSize]; // by resonance
};
const FilterCoefficientTables& GetFilterCoefficientTables(int filterType);

// Linear interpolation between the entries of control >> 18, the upper neighbour capped
// at 31; below 0 the first entry, from 0x800000 the last.
int32_t TableLookup1D(int32_t control, const int32_t table[kFilterTableSize]);
// TableLookup1D over the row of b >> 18 and the next, interpolated by b's fraction.
int32_t TableLookup2D(int32_t a, int32_t b, const int32_t table[kFilterTableSize][kFilterTableSize]);

// The square-root-of-square-root taper of a cutoff control and its inverse, over
// 0 to 0x7C0000.
int32_t CutoffToControl(int32_t cutoff);
int32_t ControlToCutoff(int32_t control);

// y = x + (g x x << d) + w x y[n-1]; above the threshold k the excess is reduced by c times
// its square; the result is trimmed twice. Probe numbers 1 to 16 follow the steps.
void SoftKneeShaper(int32_t* samples, int count, int32_t inputGain, int32_t feedback, int32_t threshold, int32_t knee,
                    int shift, ProbeRecord* probe);

// A predictor preset: four signed 16-bit values with 14 fractional bits. Rows 0 to 9;
// any other row gives row 7.
std::array<int16_t, 4> PresetPredictor(int row);
} // namespace Corvane
