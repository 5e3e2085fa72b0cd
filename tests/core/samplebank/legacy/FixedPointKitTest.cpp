// The fixed-point rules and the signal-processing kit: saturation and rounding, the
// extended accumulator, ramps, table lookups, resampling and the filter sections.

#include "FixedPointArithmetic.h"
#include "FixedPointFilters.h"
#include "FixedPointResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Corvane
{
namespace
{
TEST(FixedPointArithmetic, SaturatingShiftRoundsTowardZeroAndSaturates)
{
    struct Case
    {
        int64_t x;
        int n;
        int32_t expected;
    };
    // A plain right shift would turn -1 into -1 and -32769 into -2; rounding toward zero gives 0
    // and -1. 2^46 >> 15 is 2^31 and saturates, whereas 2^46 - 1 reaches full scale just by
    // truncation. A shift of 0 does not saturate: it keeps the low 32 bits.
    const Case cases[] = {
        {-1, 15, 0},
        {-32769, 15, -1},
        {32769, 15, 1},
        {int64_t(1) << 46, 15, kFullScale},
        {(int64_t(1) << 46) - 1, 15, kFullScale},
        {-(int64_t(1) << 46), 15, -kFullScale},
        {-(int64_t(1) << 62), 31, -kFullScale},
        {int64_t(0x123456789), 0, 0x23456789},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaturatingShift(c.x, c.n), c.expected) << c.x << " >> " << c.n;
}

TEST(FixedPointArithmetic, ClampIsSymmetric)
{
    // The lowest 32-bit value is pulled in by one, so a clamped value can be negated without
    // overflow.
    EXPECT_EQ(ClampToInt31(-2147483648LL), -kFullScale);
    EXPECT_EQ(ClampToInt31(INT64_MIN), -kFullScale);
    EXPECT_EQ(ClampToInt31(INT64_MAX), kFullScale);
    EXPECT_EQ(ClampToInt31(-5), -5);
}

TEST(FixedPointArithmetic, ExtendedValuesConvertWithSaturation)
{
    // A mantissa with exponent e reads as mantissa / 2^(e - 31) here. 2^62 with exponent 62 is
    // therefore 2^31, one too many for the result, while 2^61 gives 2^30.
    EXPECT_EQ(ExtendedToInt31(ExtendedMake(int64_t(1) << 62, 62)), kFullScale);
    EXPECT_EQ(ExtendedToInt31(ExtendedMake(int64_t(1) << 61, 62)), 1 << 30);
    // -1.5 rounds toward zero.
    EXPECT_EQ(ExtendedToInt31(ExtendedMake(-3, 32)), -1);
    // The operand with the smaller exponent is aligned: 1 (exponent 31) + 2^31 (exponent 62).
    const ExtendedValue sum = ExtendedAdd(ExtendedMake(1, 31), ExtendedMake(int64_t(1) << 31, 62));
    // Aligned to exponent 62, the 1 becomes 2^31, and the sum 2^32 reads back as 2.
    EXPECT_EQ(sum.exponent, 62);
    EXPECT_EQ(ExtendedToInt31(sum), 2);
    // The 63-bit result also saturates at the same magnitude on both sides.
    EXPECT_EQ(ExtendedToInt63(ExtendedShiftLeft(ExtendedMake(1, 0), 100)), (int64_t(1) << 62) - 1);
    EXPECT_EQ(ExtendedToInt63(ExtendedShiftLeft(ExtendedMake(-1, 0), 100)), -((int64_t(1) << 62) - 1));
    EXPECT_EQ(ExtendedToInt31(ExtendedAbs(ExtendedMake(-7, 31))), 7);
    EXPECT_EQ(ExtendedToInt31(ExtendedSubtract(ExtendedMake(5, 31), ExtendedMake(7, 31))), -2);
}

TEST(FixedPointArithmetic, StateConversionMovesTowardZero)
{
    // The second argument acts as a distance toward zero: 5 by 1 gives 4, 5 by 2 gives 3. The move
    // stops at 0, so 5 by 7 does not change sign.
    EXPECT_EQ(ExtendedToState(ExtendedMake(5, 31), 0, 0), 5);
    EXPECT_EQ(ExtendedToState(ExtendedMake(5, 31), 1, 0), 4);
    EXPECT_EQ(ExtendedToState(ExtendedMake(-5, 31), 1, 0), -4);
    EXPECT_EQ(ExtendedToState(ExtendedMake(5, 31), 2, 1), 3);
    EXPECT_EQ(ExtendedToState(ExtendedMake(-5, 31), 2, 1), -3);
    EXPECT_EQ(ExtendedToState(ExtendedMake(5, 31), 7, 0), 0);
}

TEST(FixedPointArithmetic, ProbeReadoutSplitsThe127BitInteger)
{
    ProbeRecord probe;
    // The words start with distinct values so that any write by a switched-off probe would show.
    int32_t words[4] = {1, 2, 3, 4};
    ProbeReadout(probe, words);
    EXPECT_EQ(words[0], 1) << "a probe that is off writes nothing";
    probe.selector = 3;
    probe.Offer(3, ExtendedMake(-1, 0));
    ProbeReadout(probe, words);
    // All bits of -1 are set. The two low words show that as -1, but the two high ones carry only
    // 31 bits each, so their top bit stays clear.
    EXPECT_EQ(words[0], -1);
    EXPECT_EQ(words[1], -1);
    EXPECT_EQ(words[2], 0x7FFFFFFF);
    EXPECT_EQ(words[3], 0x7FFFFFFF);
}

TEST(FixedPointRamps, StepLandsOnTheTarget)
{
    // The fields are step, target and current value. 95 + 10 would pass 100, so the step stops on
    // the target and further steps stay there.
    Ramp ramp{10, 100, 95};
    RampStep(ramp);
    EXPECT_EQ(ramp.current, 100);
    RampStep(ramp);
    EXPECT_EQ(ramp.current, 100);
    Ramp down{-3, 0, 10};
    std::vector<int32_t> values;
    for (int i = 0; i < 5; ++i)
    {
        RampStep(down);
        values.push_back(down.current);
    }
    // After 1 the next step would give -2, so it lands on 0; the limit works for falling ramps
    // too.
    EXPECT_EQ(values, (std::vector<int32_t>{7, 4, 1, 0, 0}));
}

TEST(FixedPointRamps, FillSkipsOneStepAfterTheFirstElement)
{
    const Ramp ramp{1, 10, 0};
    int32_t values[4] = {};
    RampFill(ramp, values, 4);
    // The first element is the current value 0, the second is already two steps on, and then each
    // element adds one step. Code that expects an even ramp from this fill would be one step off
    // from the second element on.
    EXPECT_EQ(std::vector<int32_t>(values, values + 4), (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(ramp.current, 0);
}

TEST(FixedPointRamps, GainRampScalesBy32768ToOne)
{
    int32_t samples[3] = {1000, 1000, 1000};
    // Step -16384, target 0 and start 32768 give the gains 1.0, 0.5 and 0. Each sample is scaled
    // before the ramp moves, so the first one is untouched.
    GainRamp(samples, 3, -16384, 0, 32768);
    EXPECT_EQ(samples[0], 1000);
    EXPECT_EQ(samples[1], 500);
    EXPECT_EQ(samples[2], 0);
}

TEST(FixedPointTables, OneDimensionalLookupInterpolatesAndClamps)
{
    int32_t table[kFilterTableSize];
    for (int i = 0; i < kFilterTableSize; ++i)
        table[i] = i * 1000;
    // One table entry spans 2^18 of the control, so 0x7C0000 is entry 31, the last. Higher
    // controls stay on it instead of reading past the table, and 3 << 17 is entry 1.5.
    EXPECT_EQ(TableLookup1D(0x7C0000, table), 31000);
    EXPECT_EQ(TableLookup1D(0x7E0000, table), 31000);
    EXPECT_EQ(TableLookup1D(0x800000, table), 31000);
    EXPECT_EQ(TableLookup1D(-1, table), 0);
    EXPECT_EQ(TableLookup1D(3 << 17, table), 1500);
}

TEST(FixedPointTables, TwoDimensionalLookupInterpolatesRows)
{
    static int32_t table[kFilterTableSize][kFilterTableSize];
    for (int r = 0; r < kFilterTableSize; ++r)
        for (int c = 0; c < kFilterTableSize; ++c)
            table[r][c] = r * 100 + c;
    // The first argument picks the column and the second the row: column 2, row 3.5 gives 350 + 2.
    // Rows outside the table are held at row 0 or row 31.
    EXPECT_EQ(TableLookup2D(2 << 18, (3 << 18) + (1 << 17), table), 352);
    EXPECT_EQ(TableLookup2D(2 << 18, -5, table), 2);
    EXPECT_EQ(TableLookup2D(2 << 18, 0x900000, table), 3102);
}

TEST(FixedPointTables, CutoffTapersInvertEachOther)
{
    EXPECT_EQ(ControlToCutoff(kMaxFilterControl), kMaxFilterControl);
    EXPECT_EQ(CutoffToControl(kMaxFilterControl), kMaxFilterControl);
    EXPECT_EQ(CutoffToControl(0), 0);
    // The two curves are inverse only to within one percent between the ends; the ends themselves
    // are exact.
    for (int32_t control : {1 << 20, 3 << 20, 6 << 20})
        EXPECT_NEAR(CutoffToControl(ControlToCutoff(control)), control, control / 100);
}

TEST(FixedPointTables, PresetPredictorsFallBackToRowSeven)
{
    EXPECT_EQ(PresetPredictor(0), (std::array<int16_t, 4>{-16384, 29632, -13419, 0}));
    EXPECT_EQ(PresetPredictor(12), PresetPredictor(7));
    EXPECT_EQ(PresetPredictor(-1), PresetPredictor(7));
    EXPECT_EQ(PresetPredictor(7)[1], 16368);
}

TEST(FixedPointTables, StageCoefficientsComeFromTheTypesTables)
{
    FilterStageState stage;
    StageCoefficients(stage, 0, 0, 0);
    EXPECT_EQ(stage.f, GetFilterCoefficientTables(0).frequency[0][0]);
    EXPECT_EQ(stage.inputCoefficient, GetFilterCoefficientTables(0).input[0]);
    // The selector has to be set before the coefficients are fetched, because it decides whether
    // the input coefficient comes from the table or is full scale.
    stage.outputSelector = kFilterHighPassBeforeLow;
    StageCoefficients(stage, 0, 0, 0);
    EXPECT_EQ(stage.inputCoefficient, kFullScale);
    // Type 1 and unknown types share the default tables.
    EXPECT_EQ(&GetFilterCoefficientTables(1), &GetFilterCoefficientTables(99));
    // Addresses are compared, so this shows which types share one set of tables, not merely equal
    // contents.
    EXPECT_NE(&GetFilterCoefficientTables(0), &GetFilterCoefficientTables(1));
}

TEST(FixedPointResampler, LinearStepOfOneCopiesTheInput)
{
    const std::vector<int32_t> input = {5, -100, 7000, 123456, -99};
    for (int type : {kResampleLinear, kResampleQuadratic})
    {
        std::vector<int32_t> output(input.size());
        // The state carries the read position between calls, so each type starts with its own
        // zero.
        int32_t state = 0;
        ASSERT_EQ(ResampleFixedStep(input.data(), output.data(), int(input.size()), int(output.size()), kResampleUnit,
                                    state, type, 0),
                  0);
        EXPECT_EQ(output, input) << "type " << type;
    }
}

TEST(FixedPointResampler, HalfStepsInterpolateLinearly)
{
    const std::vector<int32_t> input = {0, 1000, 3000};
    std::vector<int32_t> output(5);
    int32_t state = 0;
    // The five outputs read positions 0, 0.5, 1, 1.5 and 2. The last falls exactly on the final
    // input, so the 0 beyond it gets no weight.
    ResampleFixedStep(input.data(), output.data(), 3, 5, kResampleUnit / 2, state, kResampleLinear, 0);
    // Past the end the input reads as 0.
    EXPECT_EQ(output, (std::vector<int32_t>{0, 500, 1000, 2000, 3000}));
}

TEST(FixedPointResampler, PolyphaseKeepsTheLevelOfASteadySignal)
{
    const std::vector<int32_t> input(64, 1 << 28);
    std::vector<int32_t> output(40);
    int32_t state = 0;
    // The step is 1.125, so 40 outputs advance through about 45 of the 64 inputs and the end is
    // not reached.
    ResampleFixedStep(input.data(), output.data(), 64, 40, kResampleUnit + 1024, state, kResamplePolyphase, 0);
    // The first outputs are left out because the filter has no earlier input to work on there; the
    // rest must stay within two percent.
    for (size_t j = 10; j < output.size(); ++j)
        EXPECT_NEAR(output[j], 1 << 28, (1 << 28) / 50) << j;
}

TEST(FixedPointResampler, VariableStepsNeverPassTheEnd)
{
    const std::vector<int32_t> input = {10, 20, 30};
    // One step of 3.0 already leaves the three inputs. The outputs start at -1, so the zeros
    // checked below must have been written.
    const std::vector<int32_t> steps(6, 3 * kResampleUnit);
    std::vector<int32_t> output(6, -1);
    int32_t state = 0;
    ResampleVariableStep(input.data(), output.data(), 3, 6, steps.data(), state, kResamplePolyphase, 1);
    for (size_t j = 1; j < output.size(); ++j)
        EXPECT_EQ(output[j], 0) << "an output at the end is 0";
    Ramp ramp{0, kResampleUnit, kResampleUnit};
    std::vector<int32_t> linear(3);
    // The assignment inside the call yields the variable itself, so it resets the position and
    // still passes state by reference. The ramp has step 0, which keeps the resampling step at
    // 1.0.
    ASSERT_EQ(ResampleRampedStep(input.data(), linear.data(), 3, 3, ramp, state = 0, kResampleLinear, 0), 0);
    EXPECT_EQ(linear, input);
}

TEST(FixedPointResampler, PrototypesFollowTheStepAndTheInterval)
{
    // Steps below 1.0 take prototype 0; from 1.875 on family 0 has only its last one.
    EXPECT_EQ(&PrototypeForStep(4096, 0), &PrototypeForStep(8191, 0));
    // Prototypes are compared by address. Step 8192 is 1.0, where the second one begins.
    EXPECT_NE(&PrototypeForStep(8192, 0), &PrototypeForStep(8191, 0));
    EXPECT_EQ(&PrototypeForStep(15360, 0), &PrototypeForStep(30000, 0));
    // Family 2 still tells steps above 1.875 apart, and below, the unknown family 42 gets the same
    // prototype as family 1.
    EXPECT_NE(&PrototypeForStep(15360, 2), &PrototypeForStep(30000, 2));
    EXPECT_EQ(&PrototypeForStep(9000, 1), &PrototypeForStep(9000, 42));
    // 500 cents lies between 385 and 550: prototype 3, the one of steps 1.25 to 1.375.
    EXPECT_EQ(&PrototypeForCents(500), &PrototypeForStep(kResampleUnit + 2048, 0));
    // 1087 cents is a ratio of about 1.874. The last prototype holds up to and including 2400
    // cents; beyond that, and below 0, the choice falls back to the one for steps under 1.0.
    EXPECT_EQ(&PrototypeForCents(1087), &PrototypeForStep(15360, 0));
    EXPECT_EQ(&PrototypeForCents(2400), &PrototypeForStep(15360, 0));
    EXPECT_EQ(&PrototypeForCents(2401), &PrototypeForStep(0, 0));
    EXPECT_EQ(&PrototypeForCents(-1), &PrototypeForStep(0, 0));
}

TEST(FixedPointResampler, PhasesTakeEveryFourthCoefficient)
{
    const PolyphasePrototype& prototype = PrototypeForStep(kResampleUnit, 3);
    PolyphasePhases phases;
    SplitPrototype(prototype, phases);
    // Phase p holds coefficients p, p + 4, p + 8 and so on, so phases[3][2] is coefficient 3 + 4 x
    // 2 = 11.
    EXPECT_EQ(phases[1][0], prototype.coefficient[1]);
    EXPECT_EQ(phases[1][6], prototype.coefficient[25]);
    EXPECT_EQ(phases[3][2], prototype.coefficient[11]);
    // A symmetric low pass.
    EXPECT_EQ(prototype.coefficient[0], prototype.coefficient[kPrototypeTaps - 1]);
}

TEST(FixedPointResampler, CentsResamplerCarriesItsPhase)
{
    const std::vector<int32_t> input(32, 1 << 27);
    std::vector<int32_t> output(16);
    double phase = 0.0;
    // 700 cents is a ratio of about 1.498, so 16 outputs move through about 24 of the 32 inputs.
    // The phase is updated for the next call.
    ASSERT_EQ(ResampleByCents(input.data(), output.data(), 32, 16, 700.0, phase, PrototypeForCents(700)), 0);
    EXPECT_GE(phase, 0.0);
    EXPECT_LT(phase, 0.5);
    for (size_t j = 4; j < output.size(); ++j)
        EXPECT_NEAR(output[j], 1 << 27, (1 << 27) / 40) << j;
}

TEST(FixedPointFilters, UnitSectionsPassTheSignal)
{
    const std::vector<int32_t> input = {1000, -2000, 300000, kFullScale, -kFullScale};
    // 0x40000000 shifted left once is 1.0.
    BiquadCoefficients unit;
    // A 32-bit coefficient cannot hold 1.0, so it stores one half and the shift supplies the
    // factor of two.
    unit.coefficient[0] = 0x40000000;
    unit.shift[0] = 1;
    std::vector<int32_t> samples = input;
    ProbeRecord probe;
    // The section offers its output under this selector for each sample, and the last offer is the
    // one that remains.
    probe.selector = 18;
    BiquadSection(samples.data(), int(samples.size()), unit, &probe);
    EXPECT_EQ(samples, input);
    EXPECT_EQ(ExtendedToInt31(probe.captured), input.back()) << "the last output, captured with exponent 31";

    FirstOrderCoefficients echo;
    echo.coefficient[0] = 0x40000000;
    echo.shift[0] = 1;
    echo.coefficient[2] = 0x40000000; // y[n] = x[n] + y[n-1] / 2
    samples = {1 << 20, 0, 0};
    FirstOrderSection(samples.data(), 3, echo, nullptr);
    // Each output is half the one before, which shows that coefficient[2] is added as feedback and
    // not subtracted.
    EXPECT_EQ(samples, (std::vector<int32_t>{1 << 20, 1 << 19, 1 << 18}));
}

TEST(FixedPointFilters, BypassedStageAppliesOnlyItsOutputGain)
{
    FilterStageState stage;
    stage.bypass = true;
    stage.outputGain = 1 << 30; // 0.5
    EXPECT_EQ(FilterStage(stage, 1000, nullptr), 500);
}

TEST(FixedPointFilters, LowPassStageSettlesOnASteadyInput)
{
    TwoStageFilterState filter;
    // Both stages need coefficients before the filter runs, as the filter without ramps takes them
    // as they stand.
    StageCoefficients(filter.stage[0], 0, 20 << 18, 0);
    StageCoefficients(filter.stage[1], 0, 20 << 18, 0);
    std::vector<int32_t> samples(4000, 1 << 26);
    TwoStageFilter(samples.data(), int(samples.size()), filter, nullptr);
    EXPECT_NEAR(samples.back(), 1 << 26, (1 << 26) / 10);
}

TEST(FixedPointFilters, RampedFilterReportsEverySamplesCoefficients)
{
    TwoStageFilterState filter;
    FilterControlRamps controls[2];
    // Going up by 2^18 per sample from 0, the ramp needs 31 steps to 0x7C0000, so 40 samples are
    // enough to end on the limit.
    controls[0].cutoff = {1 << 18, 0x900000, 0}; // the target is limited to 0x7C0000
    // Step 0 with current equal to target holds this stage's cutoff still, so its coefficient can
    // be checked against one computed directly.
    controls[1].cutoff = {0, 5 << 18, 5 << 18};
    std::vector<int32_t> samples(40, 1 << 20);
    // There are three arrays per stage: index 0 is f of the first stage and index 3 is f of the
    // second.
    std::vector<std::vector<int32_t>> arrays(6, std::vector<int32_t>(samples.size()));
    int32_t* pointers[6];
    for (int i = 0; i < 6; ++i)
        pointers[i] = arrays[size_t(i)].data();
    TwoStageFilterRamped(samples.data(), int(samples.size()), filter, controls, pointers, nullptr);
    EXPECT_EQ(controls[0].cutoff.target, kMaxFilterControl);
    EXPECT_EQ(controls[0].cutoff.current, kMaxFilterControl);
    FilterStageState expected;
    StageCoefficients(expected, 0, 5 << 18, 0);
    // A sample is filtered before the ramps update the coefficients, so new ones first count at
    // sample 1.
    EXPECT_EQ(arrays[0][0], 0) << "the first sample runs with the stage as it was";
    EXPECT_EQ(arrays[3][1], expected.f);
}

TEST(FixedPointFilters, SoftKneeReducesOnlyAboveTheThreshold)
{
    std::vector<int32_t> quiet = {1 << 20, -(1 << 20)};
    SoftKneeShaper(quiet.data(), 2, 0, 0, 1 << 30, kFullScale, 0, nullptr);
    // Even below the threshold the signal passes two gain multiplications, each rounded toward
    // zero. The expected value repeats both, since a single product could differ in the last bits.
    const int32_t trimmed =
        SaturatingShift(int64_t(SaturatingShift(int64_t(1 << 20) * kUnityGain, 31)) * kUnityGain, 31);
    EXPECT_EQ(quiet[0], trimmed);
    EXPECT_EQ(quiet[1], -trimmed);

    std::vector<int32_t> loud = {kFullScale};
    SoftKneeShaper(loud.data(), 1, 0, 0, 1 << 29, kFullScale, 0, nullptr);
    // The threshold is a quarter of full scale. A full-scale input ends between a quarter and a
    // half: reduced, but not cut down to the threshold.
    EXPECT_LT(loud[0], kFullScale / 2);
    EXPECT_GT(loud[0], 1 << 29);
}
} // namespace
} // namespace Corvane
