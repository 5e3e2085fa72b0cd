// The wet/dry laws of effects at several positions, their fixed-point forms, and the
// value maps beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "EffectMixLaws.h"

namespace Corvane {
namespace EffectMixLawsTests {
namespace {

// The ends of the 32-bit range, where Q31 results saturate. The lowest value is also the expected
// result for NaN.
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// The piecewise law as a function of |x|: wet rises with slope 1.5 to 0.75 at the middle,
// then with slope 0.5 to 1; dry falls with slope 0.5 to 0.75, then with slope 1.5 to 0.
float PiecewiseWetMagnitude(float m)
{
    // Takes |x| already clamped to 0 to 1. Both pieces give 0.75 at 0.5, so the branch taken there
    // does not matter; 0.75 gives 0.875.
    return m < 0.5f ? 1.5f * m : 0.75f + 0.5f * (m - 0.5f);
}
float PiecewiseDry(float m)
{
    // Mirrors the wet law with the slopes swapped: 0.25 gives 0.875 and 0.75 gives 0.375.
    return m < 0.5f ? 1.0f - 0.5f * m : 0.75f - 1.5f * (m - 0.5f);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct MixCase
{
    const char* name;
    float position;
};

class MixLaws : public ::testing::TestWithParam<MixCase>
{
};

TEST_P(MixLaws, GiveTheGainsOfEachLaw)
{
    const float x = GetParam().position;
    // Positions outside -1 to 1 count as the nearest end, so -3 is expected to act like -1.
    const float clamped = std::fmin(std::fmax(x, -1.0f), 1.0f);
    // Zero counts as positive. The sign goes to the wet gain only; the dry gain depends on the
    // magnitude alone.
    const float sign = clamped < 0.0f ? -1.0f : 1.0f;
    const float m = std::fabs(clamped);

    const WetDryPair linear = SplitWetDryLinear(x);
    EXPECT_FLOAT_EQ(linear.wet, clamped);
    EXPECT_FLOAT_EQ(linear.dry, 1.0f - m);

    const WetDryPair piecewise = SplitWetDryPiecewise(x);
    EXPECT_NEAR(piecewise.wet, sign * PiecewiseWetMagnitude(m), 1e-6f);
    EXPECT_NEAR(piecewise.dry, PiecewiseDry(m), 1e-6f);

    // The squared law does not clamp.
    const WetDryPair squared = SplitWetDrySquared(x);
    // Without the clamp, position 3 gives a wet gain of 9 and a dry gain of -8.
    EXPECT_FLOAT_EQ(squared.wet, (x < 0.0f ? -1.0f : 1.0f) * x * x);
    EXPECT_FLOAT_EQ(squared.dry, 1.0f - x * x);
}

// The positions cover both signs, the bend of the piecewise law at one half, both ends and values
// beyond them.
INSTANTIATE_TEST_SUITE_P(Positions, MixLaws,
                         ::testing::Values(MixCase{"MinusThree", -3.0f}, MixCase{"MinusOne", -1.0f},
                                           MixCase{"MinusThreeQuarters", -0.75f}, MixCase{"MinusHalf", -0.5f},
                                           MixCase{"MinusTenth", -0.1f}, MixCase{"Zero", 0.0f},
                                           MixCase{"Quarter", 0.25f}, MixCase{"Half", 0.5f},
                                           MixCase{"ThreeQuarters", 0.75f}, MixCase{"AlmostOne", 0.999f},
                                           MixCase{"One", 1.0f}, MixCase{"Three", 3.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// This plain test can share the fixture's name because the instantiated suite runs as
// Positions/MixLaws, so the two do not mix.
TEST(MixLaws, NamedPointsOfTheLaws)
{
    struct Point
    {
        float x;
        float wet;
        float dry;
    };
    // The inputs and gains here are exact binary fractions, so they are compared for equality
    // without a tolerance.
    for (const Point& p : {Point{-2.0f, -1.0f, 0.0f}, Point{0.25f, 0.25f, 0.75f}, Point{3.0f, 1.0f, 0.0f}}) {
        EXPECT_EQ(SplitWetDryLinear(p.x).wet, p.wet) << p.x;
        EXPECT_EQ(SplitWetDryLinear(p.x).dry, p.dry) << p.x;
    }
    for (const Point& p : {Point{-0.5f, -0.75f, 0.75f}, Point{0.25f, 0.375f, 0.875f}, Point{0.75f, 0.875f, 0.375f},
                           Point{1.0f, 1.0f, 0.0f}, Point{7.0f, 1.0f, 0.0f}, Point{0.0f, 0.0f, 1.0f}}) {
        EXPECT_EQ(SplitWetDryPiecewise(p.x).wet, p.wet) << p.x;
        EXPECT_EQ(SplitWetDryPiecewise(p.x).dry, p.dry) << p.x;
    }
}

TEST(MixLaws, NaNCountsAsBelowMinusOne)
{
    // Comparisons with NaN are false, so the order in which a clamp tests its bounds decides the
    // result. These checks pin it to the lower end: wet -1, dry 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SplitWetDryLinear(nan).wet, -1.0f);
    EXPECT_EQ(SplitWetDryLinear(nan).dry, 0.0f);
    EXPECT_EQ(SplitWetDryPiecewise(nan).wet, -1.0f);
    EXPECT_EQ(SplitWetDryPiecewise(nan).dry, 0.0f);
    // An integer position has no NaN; the lowest one stands for -2.0 and must clamp to the same
    // end.
    EXPECT_EQ(SplitWetDryPiecewiseQ31(kLowest).wet, kLowest);
}

// The reference conversion: widen, scale by 2^31, saturate, truncate.
int32_t ReferenceQ31(float f)
{
    // Widening first makes the product exact, as a double holds any float times 2^31 without
    // rounding.
    const double d = double(f) * 2147483648.0;
    // NaN needs its own test because it fails both range comparisons, and casting it to an integer
    // is undefined. Exactly -2^31 passes through and converts to the lowest value.
    if (std::isnan(d) || d < -2147483648.0)
        return kLowest;
    // 1.0 becomes 2147483648, one more than fits, and so saturates.
    if (d > 2147483647.0)
        return kHighest;
    return int32_t(std::trunc(d));
}

TEST(MixLawsQ31, FollowTheFloatLawsThroughTheQ31Conversion)
{
    // Positions are in Q30, where 1073741824 is 1.0 and -805306368 is -0.75. The lowest integer is
    // written as a subtraction because its magnitude does not fit an int literal.
    for (int32_t p : {-2147483647 - 1, -1073741824 - 5, -1073741824, -805306368, -536870912, -1, 0, 1, 268435456,
                      536870912, 805306368, 1073741823, 1073741824, 2147483647}) {
        // A float holds 24 significant bits, so 1073741823 rounds to 1073741824 and becomes
        // exactly 1.0, the same as its neighbour in the list.
        const float x = float(p) / 1073741824.0f;
        const WetDryPairQ31 linear = SplitWetDryLinearQ31(p);
        EXPECT_EQ(linear.wet, ReferenceQ31(SplitWetDryLinear(x).wet)) << p;
        EXPECT_EQ(linear.dry, ReferenceQ31(SplitWetDryLinear(x).dry)) << p;
        const WetDryPairQ31 piecewise = SplitWetDryPiecewiseQ31(p);
        EXPECT_EQ(piecewise.wet, ReferenceQ31(SplitWetDryPiecewise(x).wet)) << p;
        EXPECT_EQ(piecewise.dry, ReferenceQ31(SplitWetDryPiecewise(x).dry)) << p;
    }
}

TEST(MixLawsQ31, SaturateAtTheEnds)
{
    // Full scale is uneven: -1.0 is reached exactly as the lowest value, while 1.0 can only
    // saturate one step below 2^31.
    EXPECT_EQ(SplitWetDryLinearQ31(1073741824).wet, kHighest);
    EXPECT_EQ(SplitWetDryLinearQ31(1073741824).dry, 0);
    EXPECT_EQ(SplitWetDryLinearQ31(-1073741824).wet, kLowest);
    EXPECT_EQ(SplitWetDryLinearQ31(-1073741824).dry, 0);
    EXPECT_EQ(SplitWetDryLinearQ31(0).wet, 0);
    EXPECT_EQ(SplitWetDryLinearQ31(0).dry, kHighest);
    EXPECT_EQ(SplitWetDryPiecewiseQ31(kLowest).dry, 0);
    EXPECT_EQ(SplitWetDryPiecewiseQ31(kHighest).wet, kHighest);
    EXPECT_EQ(SplitWetDryPiecewiseQ31(kHighest).dry, 0);
    EXPECT_EQ(FloatToQ31(0.5f), 1073741824);
    EXPECT_EQ(FloatToQ31(-0.5f), -1073741824);
    EXPECT_EQ(FloatToQ31(std::numeric_limits<float>::quiet_NaN()), kLowest);
}

TEST(ValueMaps, SizeAndOneHot)
{
    EXPECT_EQ(LookupSizeByIndex(0), 8192);
    EXPECT_EQ(LookupSizeByIndex(1), 4096);
    EXPECT_EQ(LookupSizeByIndex(2), 1024);
    EXPECT_EQ(LookupSizeByIndex(3), 0);
    EXPECT_EQ(LookupSizeByIndex(-1), 0);
    // Types 0 to 2 set their own element; any other, such as -4, 3 or 9, sets the last.
    for (int32_t type : {-4, 0, 1, 2, 3, 9}) {
        // Starting from 7 shows that all four elements are written, including the zeros.
        std::array<float, 4> out{7.0f, 7.0f, 7.0f, 7.0f};
        OneHotOfType(type, out);
        const int hot = type >= 0 && type <= 2 ? type : 3;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[size_t(i)], i == hot ? 1.0f : 0.0f) << type << " " << i;
    }
}

// The unit curve through (0, 0), (40, 1/7), (80, 3/7), (100, 1), extended linearly.
double UnitCurve(double x)
{
    // The slopes are 1/280, 1/140 and 1/35 per percent. 55 gives 1/7 + 15/140 = 0.25, which is 120
    // on the curve to 480 and 300 on the curve to 1200.
    if (x < 40.0)
        return x / 280.0;
    if (x < 80.0)
        return 1.0 / 7.0 + (x - 40.0) / 140.0;
    return 3.0 / 7.0 + (x - 80.0) * (4.0 / 7.0) / 20.0;
}

TEST(ValueMaps, PercentCurvesAreMultiplesOfTheUnitCurve)
{
    // Includes values just below and exactly at the bends at 40 and 80. The tolerances widen with
    // the larger multiples.
    for (float x : {0.0f, 10.0f, 39.5f, 40.0f, 55.0f, 79.9f, 80.0f, 90.0f, 100.0f}) {
        const double unit = UnitCurve(x);
        EXPECT_NEAR(PercentCurveToUnit(x), unit, 2e-6) << x;
        EXPECT_NEAR(PercentCurveTo480(x), 480.0 * unit, 2e-3) << x;
        EXPECT_NEAR(PercentCurveTo1200(x), 1200.0 * unit, 4e-3) << x;
    }
    EXPECT_NEAR(PercentCurveToUnit(40.0f), 0.142857, 1e-6);
    EXPECT_NEAR(PercentCurveToUnit(80.0f), 0.428571, 1e-6);
    EXPECT_NEAR(PercentCurveToUnit(100.0f), 1.0, 1e-6);
}

TEST(ValueMaps, TheCurveOf720HasAFourthSegmentFrom101)
{
    EXPECT_NEAR(PercentCurveTo720(20.0f), 20.0 * 2.5714288, 1e-3);
    EXPECT_NEAR(PercentCurveTo720(60.0f), 60.0 * 5.1428576 - 103.00001, 1e-3);
    EXPECT_NEAR(PercentCurveTo720(100.0f), 100.0 * 20.57143 - 1337.0, 1e-3);
    // The curve jumps here: the third segment would give about 740.7 at 101, but the fourth gives
    // about 799.2.
    EXPECT_NEAR(PercentCurveTo720(101.0f), 101.0 * 79.200005 - 7200.0, 1e-2);
    // Q14 inputs: 16384 is 1.0.
    EXPECT_FLOAT_EQ(PercentCurveTo720FromQ14(50 * 16384), PercentCurveTo720(50.0f));
    EXPECT_FLOAT_EQ(PercentCurveTo720Scaled(50.0f * 16384.0f), PercentCurveTo720(50.0f));
    // The integer form drops the fraction toward zero: 50 gives about 154.14 and so 154.
    EXPECT_EQ(PercentCurveTo720Int(50.0f * 16384.0f), int32_t(PercentCurveTo720(50.0f)));
    EXPECT_EQ(PercentCurveTo720Int(-10.0f * 16384.0f), int32_t(PercentCurveTo720(-10.0f)));
    // Too large a result gives the lowest integer, not the highest, unlike the saturating Q31
    // curves below.
    EXPECT_EQ(PercentCurveTo720Int(1e12f), kLowest);
    EXPECT_EQ(PercentCurveTo720Int(std::numeric_limits<float>::quiet_NaN()), kLowest);
}

TEST(ValueMaps, Q31CurvesScaleAndSaturate)
{
    // Position 40 in Q14: the unit curve gives 1/7 of full scale.
    const int32_t forty = 40 * 16384;
    // One seventh of 2^31 is about 306.8 million. The expected product stays in single precision,
    // since the results are compared exactly.
    EXPECT_EQ(PercentCurveToUnitQ31(forty), int32_t(PercentCurveToUnit(40.0f) * 2147483648.0f));
    EXPECT_EQ(PercentCurveToUnitQ31(0), 0);
    // Any multiple curve beyond 1.0 saturates.
    EXPECT_EQ(PercentCurveTo480Q31(forty), kHighest);
    // Below zero the first segment runs on, so -40 gives about -171 on this curve, far below -1.0,
    // and saturates at the low end.
    EXPECT_EQ(PercentCurveTo1200Q31(-forty), kLowest);
    EXPECT_EQ(PercentCurveToUnitQ31(200 * 16384), kHighest);
}

TEST(ValueMaps, SplitLevelDifferenceRoutesTheDifference)
{
    for (int32_t route : {0, 1, 2, -1}) {
        std::array<float, 4> out{9.0f, 9.0f, 9.0f, 9.0f};
        SplitLevelDifference(30.0f, 70.0f, route, out);
        // The first output follows the second level, 70 percent, scaled by a factor just under 1.
        EXPECT_NEAR(out[0], 0.7 * 0.99993896484, 1e-6);
        // The difference of 40 percent lands as 0.4 in one output: route 0 picks the second, 1 the
        // third and any other the fourth. The remaining ones must be 0.
        const int target = route == 0 ? 1 : route == 1 ? 2 : 3;
        for (int i = 1; i < 4; ++i)
            EXPECT_NEAR(out[size_t(i)], i == target ? 0.4 : 0.0, 1e-6) << route << " " << i;
    }
}

TEST(ValueMaps, LevelCoefficientPairBelowAndFromFifty)
{
    std::array<float, 2> out{};
    LevelCoefficientPair(true, 20, out);
    EXPECT_NEAR(out[0], 1.0 - 20.0 / 32768.0, 1e-7);
    EXPECT_FLOAT_EQ(out[1], 0.99990845f);
    // With false the same level has half the effect on the first coefficient: 20/65536 instead of
    // 20/32768.
    LevelCoefficientPair(false, 20, out);
    EXPECT_NEAR(out[0], 1.0 - 20.0 / 65536.0, 1e-7);
    // At level 60 the first coefficient falls by 100/32768, to about 0.99695, and the second also
    // drops slightly, to about 0.99989.
    LevelCoefficientPair(true, 60, out);
    EXPECT_NEAR(out[0], 1.0 - 20.0 * 5.0 / 32768.0, 1e-7);
    EXPECT_NEAR(out[1], 0.99990844773 - 121.0 * 1.5258789e-07, 1e-7);
}

} // namespace
} // namespace EffectMixLawsTests
} // namespace Corvane
