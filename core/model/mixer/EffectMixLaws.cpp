/*
 * Holds stateless arithmetic for effects: laws that split one position into wet and dry gains,
 * percentage curves, and conversions to fixed point. The Q31 and Q14 variants scale their argument
 * to float, call the float version and convert the result, so each curve is defined in one place.
 * Out-of-range results are clamped or replaced before the cast, because casting an unrepresentable
 * float to an integer is undefined in C++.
 */
#include "EffectMixLaws.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane {

namespace {
constexpr int32_t kQ31Lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kQ31Highest = std::numeric_limits<int32_t>::max();
constexpr float kQ30ToFloat = 1.0f / 1073741824.0f;
constexpr float kQ14ToFloat = 6.1035156e-05f;

// Truncation toward zero; anything out of range, NaN included, gives the lowest integer
// (what the processor's own conversion answers).
int32_t TruncateOrLowest(float value)
{
    // -2147483904 is the next float below -2147483648, so the strict test still admits -2147483648
    // itself.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return kQ31Lowest;
    return int32_t(value);
}

// A product in single precision, truncated, saturating in both directions.
int32_t SaturatingQ31OfCurve(float curve)
{
    const float scaled = curve * 2147483648.0f;
    // The negated test also catches NaN, which gives the highest integer here but the lowest in
    // FloatToQ31.
    if (!(scaled < 2147483648.0f))
        return kQ31Highest;
    if (!(scaled > -2147483648.0f))
        return kQ31Lowest;
    return int32_t(scaled);
}
} // namespace

int32_t FloatToQ31(float value)
{
    // Double holds 2147483647 exactly, which float cannot. An input of 1.0 scales to 2147483648
    // and is clamped to 2147483647, while -1.0 fits exactly.
    const double scaled = double(value) * 2147483648.0;
    if (!(scaled >= -2147483648.0))
        return kQ31Lowest;
    return int32_t(std::min(scaled, 2147483647.0));
}

WetDryPair SplitWetDryLinear(float position)
{
    float w = position >= -1.0f ? position : -1.0f;
    w = std::min(w, 1.0f);
    // A position of -0.25 gives wet -0.25 and dry 0.75; the magnitudes add up to 1.
    return {w, 1.0f - std::fabs(w)};
}

// The segments meet at their bounds: both formulas give wet 0.75 and dry 0.75 at 0.5, and wet
// -0.75 and dry 0.75 at -0.5. In between, 0.25 gives wet 0.375 and dry 0.875, so the sum of the
// magnitudes exceeds 1.
WetDryPair SplitWetDryPiecewise(float x)
{
    if (!(x >= -1.0f))
        return {-1.0f, 0.0f};
    if (x < -0.5f)
        return {(x - 1.0f) * 0.5f, (x + 1.0f) * 1.5f};
    if (x < 0.0f)
        return {x * 1.5f, x * 0.5f + 1.0f};
    if (x < 0.5f)
        return {x * 1.5f, (2.0f - x) * 0.5f};
    if (x < 1.0f)
        return {(x + 1.0f) * 0.5f, (1.0f - x) * 1.5f};
    return {1.0f, 0.0f};
}

WetDryPair SplitWetDrySquared(float x)
{
    const float square = x * x;
    // Squaring loses the sign, so it is put back on the wet gain: -0.5 gives wet -0.25 and dry
    // 0.75.
    return {x >= 0.0f ? square : -square, 1.0f - square};
}

WetDryPairQ31 SplitWetDryLinearQ31(int32_t position)
{
    // A Q30 integer spans -2 to just under 2, so the clamp inside the law matters. 536870912 is
    // 0.5 and gives 1073741824 for both gains.
    const WetDryPair pair = SplitWetDryLinear(float(position) * kQ30ToFloat);
    return {FloatToQ31(pair.wet), FloatToQ31(pair.dry)};
}

WetDryPairQ31 SplitWetDryPiecewiseQ31(int32_t position)
{
    const WetDryPair pair = SplitWetDryPiecewise(float(position) * kQ30ToFloat);
    return {FloatToQ31(pair.wet), FloatToQ31(pair.dry)};
}

int32_t LookupSizeByIndex(int32_t index)
{
    switch (index) {
    case 0:
        return 8192;
    case 1:
        return 4096;
    case 2:
        return 1024;
    default:
        return 0;
    }
}

void OneHotOfType(int32_t type, std::array<float, 4>& out)
{
    out.fill(0.0f);
    out[size_t(type >= 0 && type <= 2 ? type : 3)] = 1.0f;
}

float PercentCurveToUnit(float x)
{
    if (!(x >= 40.0f))
        return x * 0.0035714286f;
    if (!(x >= 80.0f))
        return (x - 20.0f) * 0.007142857f;
    // At 80 this gives 15/35, the 3/7 that the middle segment reaches; at 100 it gives 35/35.
    return (x - 65.0f) * 0.028571429f;
}

float PercentCurveTo480(float x)
{
    if (!(x >= 40.0f))
        return x * 1.7142859f;
    if (!(x >= 80.0f))
        return x * 3.4285717f - 68.571434f;
    return x * 13.714287f - 891.4286f;
}

float PercentCurveTo1200(float x)
{
    if (!(x >= 40.0f))
        return x * 4.2857146f;
    if (!(x >= 80.0f))
        return x * 8.571429f - 171.42857f;
    return x * 34.285717f - 2228.5715f;
}

float PercentCurveTo720(float x)
{
    if (!(x >= 40.0f))
        return x * 2.5714288f;
    if (!(x >= 80.0f))
        return x * 5.1428576f - 103.00001f;
    if (!(x >= 101.0f))
        return x * 20.57143f - 1337.0f;
    // From 101 upward the slope is steeper: 101 itself gives about 799.2.
    return x * 79.200005f - 7200.0f;
}

int32_t PercentCurveToUnitQ31(int32_t a)
{
    // A Q14 position of 655360 is 40, which gives 1/7, or about 306.8 million in Q31. Positions
    // beyond 100 saturate.
    return SaturatingQ31OfCurve(PercentCurveToUnit(float(a) * kQ14ToFloat));
}

int32_t PercentCurveTo480Q31(int32_t a)
{
    return SaturatingQ31OfCurve(PercentCurveTo480(float(a) * kQ14ToFloat));
}

int32_t PercentCurveTo1200Q31(int32_t a)
{
    return SaturatingQ31OfCurve(PercentCurveTo1200(float(a) * kQ14ToFloat));
}

int32_t PercentCurveTo720Int(float a)
{
    // For 1638400, which is position 100, the curve gives about 720.14 and the result is 720.
    return TruncateOrLowest(PercentCurveTo720(a * kQ14ToFloat));
}

float PercentCurveTo720FromQ14(int32_t a)
{
    return PercentCurveTo720(float(a) * kQ14ToFloat);
}

float PercentCurveTo720Scaled(float a)
{
    return PercentCurveTo720(a * kQ14ToFloat);
}

void SplitLevelDifference(float a, float b, int32_t route, std::array<float, 4>& out)
{
    // With a = 30, b = 80 and route 1, out[0] is just under 0.7, out[2] is 0.5 and the other two
    // are 0. The difference is negative when b is below a.
    const float remaining = (100.0f - a) * 0.01f;
    out[0] = float(double(remaining) * 0.99993896484);
    const float difference = (b - a) * 0.01f;
    out[1] = route == 0 ? difference : 0.0f;
    out[2] = route == 1 ? difference : 0.0f;
    out[3] = route != 0 && route != 1 ? difference : 0.0f;
}

void LevelCoefficientPair(bool flag, int32_t level, std::array<float, 2>& out)
{
    const bool low = level < 50;
    // Both slopes give about 0.001526 at level 50, so w has no jump there; above it w rises five
    // times as fast. Only the flagged case uses w.
    const float w = low ? float(level) * 3.0517578e-05f : float(level - 40) * 0.00015258789f;
    out[0] = flag ? 1.0f - w : 1.0f - float(level) * 1.5258789e-05f;
    if (low) {
        out[1] = 0.99990845f;
    } else {
        // Counting from 49 makes the quadratic term start at 1 for level 50; at level 100 it is 51
        // squared, which lowers out[1] to about 0.99951.
        const float above = float(level - 49);
        const float product = above * above * 1.5258789e-07f;
        out[1] = float(0.99990844773 - double(product));
    }
}

} // namespace Corvane
