#pragma once

#include <array>
#include <cstdint>

namespace Corvane {

// An effect's wet and dry gains, wet first.
struct WetDryPair
{
    float wet;
    float dry;
};

// The same in Q31 (2147483648 stands for 1.0).
struct WetDryPairQ31
{
    int32_t wet;
    int32_t dry;
};

// Wet/dry laws over a position of -1 to 1 (negative positions invert the wet signal).
// The linear and piecewise laws clamp, and a NaN position counts as below -1; the squared
// law does not clamp. The Q31 forms take a Q30 position and saturate.
WetDryPair SplitWetDryLinear(float position);
WetDryPair SplitWetDryPiecewise(float position);
WetDryPair SplitWetDrySquared(float position);
WetDryPairQ31 SplitWetDryLinearQ31(int32_t position);
WetDryPairQ31 SplitWetDryPiecewiseQ31(int32_t position);

// A float in Q31: below -1 (or NaN) gives the lowest integer, at 1 or above the highest.
int32_t FloatToQ31(float value);

// Self-contained value maps that effects use. Each test is "x >= bound", so NaN falls
// into the first segment.
//
// 8192, 4096 or 1024 for index 0, 1 or 2; 0 for any other index.
int32_t LookupSizeByIndex(int32_t index);
// 1 in the output of the type (0, 1, 2, anything else to the fourth), 0 in the others.
void OneHotOfType(int32_t type, std::array<float, 4>& out);
// Piecewise-linear curves over a 0 to 100 position through (40, 1/7), (80, 3/7) and
// (100, 1), and their multiples.
float PercentCurveToUnit(float x);
float PercentCurveTo480(float x);
float PercentCurveTo1200(float x);
float PercentCurveTo720(float x);
// The curves of a Q14 position, in Q31.
int32_t PercentCurveToUnitQ31(int32_t a);
int32_t PercentCurveTo480Q31(int32_t a);
int32_t PercentCurveTo1200Q31(int32_t a);
// The 720 curve of a Q14 position: truncated to an int, or as a float.
int32_t PercentCurveTo720Int(float a);
float PercentCurveTo720FromQ14(int32_t a);
float PercentCurveTo720Scaled(float a);
// First output the remaining level (100 - a) %, the difference (b - a) % into output
// 1, 2 or 3 by route (0, 1, anything else), 0 into the other two.
void SplitLevelDifference(float a, float b, int32_t route, std::array<float, 4>& out);
// A pair of coefficients of an integer level.
void LevelCoefficientPair(bool flag, int32_t level, std::array<float, 2>& out);

} // namespace Corvane
