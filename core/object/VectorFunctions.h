#pragma once

#include <array>

namespace Corvane {

// Four single-precision lanes at once, as the voice code processes a voice vector. Pan
// laws and zone fades use these approximations; their results, not the exact functions,
// are what the instrument plays.
using FourLanes = std::array<float, 4>;

// sin(x * pi/2) and cos(x * pi/2) from one odd polynomial of the quarter turn.
FourLanes SinQuarterTurnsVector(const FourLanes& x);
FourLanes CosQuarterTurnsVector(const FourLanes& x);
// Natural and binary logarithms from the exponent and a rational fit of the mantissa,
// with the processor's approximate reciprocal; 0 and below read as the smallest normal.
FourLanes LnVector(const FourLanes& x);
FourLanes Log2Vector(const FourLanes& x);

} // namespace Corvane
