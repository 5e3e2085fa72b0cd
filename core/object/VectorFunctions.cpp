/*
 * Approximates sine, cosine and logarithms for four floats at a time, each lane independent of the
 * others. Sine and cosine fold the angle into one quarter turn and share a polynomial, while both
 * logarithms share a split into exponent and mantissa and differ only in how they scale the parts.
 * The logarithms go through an approximate reciprocal under SSE and a real division elsewhere, so
 * their low bits depend on the build.
 */
#include "VectorFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace Corvane {

namespace {

FourLanes ApproximateReciprocal(const FourLanes& x)
{
    FourLanes out;
#if defined(__SSE__)
    // Unaligned load and store, because a std::array of floats guarantees only the alignment of a
    // float.
    _mm_storeu_ps(out.data(), _mm_rcp_ps(_mm_loadu_ps(x.data())));
#else
    for (size_t i = 0; i < 4; ++i)
        out[i] = 1.0f / x[i];
#endif
    return out;
}

// Expects a non-negative count of quarter turns. Odd quarters run backwards and quarters 2 and 3
// are negative: 1.25 folds to 0.75 without inversion, 2.5 to 0.5 with it.
float QuarterTurnPolynomial(float a, bool& invert)
{
    invert = false;
    // Beyond 2^24 quarter turns a float holds no fraction; only finite values have turns.
    if (!(a < 16777216.0f))
        return 0.0f;
    const float q = std::trunc(a);
    float f = std::min(a - q, 1.0f);
    const int64_t turns = int64_t(q);
    if ((turns & 1) != 0)
        f = 1.0f - f;
    invert = (turns & 2) != 0;
    const float f2 = f * f;
    // At f = 1 the coefficients add up to about 1, the peak of the sine.
    return f * (1.5710428f + f2 * (-0.6460654f + f2 * (0.07970513f - 0.0046824883f * f2)));
}

// ln of the mantissa's fit without the exponent part, and the exponent.
void LogParts(const FourLanes& x, FourLanes& polynomial, FourLanes& exponent)
{
    FourLanes mantissa;
    FourLanes denominatorInput;
    FourLanes s;
    for (size_t i = 0; i < 4; ++i) {
        const float v = std::max(x[i], FLT_MIN); // NaN compares false and becomes FLT_MIN too
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Removes the exponent bias: 10 is 1.25 times 2^3, stored as 130, and gives 3.
        exponent[i] = float(int32_t((bits >> 23) & 0xFF) - 127);
        // Setting the exponent field to 127 leaves a mantissa from 1 up to, but not including, 2.
        const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
        std::memcpy(&mantissa[i], &mantissaBits, sizeof mantissaBits);
        denominatorInput[i] = mantissa[i] + 1.0f;
    }
    const FourLanes inverse = ApproximateReciprocal(denominatorInput);
    FourLanes denominator;
    for (size_t i = 0; i < 4; ++i) {
        // With s = 2(m - 1)/(m + 1), ln m is s plus a small cubic correction: m = 1.25 gives s of
        // about 0.2222, and ln m is about 0.2231.
        s[i] = 2.0f * (mantissa[i] - 1.0f) * inverse[i];
        const float s2 = s[i] * s[i];
        denominator[i] = (-35.67228f * s2 + 312.09378f) * s2 - 769.69196f;
    }
    const FourLanes inverseDenominator = ApproximateReciprocal(denominator);
    for (size_t i = 0; i < 4; ++i) {
        const float s2 = s[i] * s[i];
        const float numerator = (-0.7895803f * s2 + 16.386665f) * s2 - 64.141f;
        polynomial[i] = s[i] + s[i] * s2 * numerator * inverseDenominator[i];
    }
}

} // namespace

FourLanes SinQuarterTurnsVector(const FourLanes& x)
{
    FourLanes out;
    for (size_t i = 0; i < 4; ++i) {
        bool invert = false;
        const float p = QuarterTurnPolynomial(std::fabs(x[i]), invert);
        // Sine is odd, so a negative input flips the sign once more: -2.5 inverts twice and comes
        // out positive.
        const bool negative = (x[i] < 0.0f) != invert;
        out[i] = negative ? -p : p;
    }
    return out;
}

FourLanes CosQuarterTurnsVector(const FourLanes& x)
{
    FourLanes out;
    for (size_t i = 0; i < 4; ++i) {
        bool invert = false;
        // Cosine is the sine one quarter turn later, and being even it can drop the input's sign.
        const float p = QuarterTurnPolynomial(std::fabs(x[i]) + 1.0f, invert);
        out[i] = invert ? -p : p;
    }
    return out;
}

FourLanes LnVector(const FourLanes& x)
{
    FourLanes polynomial;
    FourLanes exponent;
    LogParts(x, polynomial, exponent);
    FourLanes out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = polynomial[i] + exponent[i] * 0.6931472f;
    return out;
}

FourLanes Log2Vector(const FourLanes& x)
{
    FourLanes polynomial;
    FourLanes exponent;
    LogParts(x, polynomial, exponent);
    FourLanes out;
    // The factor is 1/ln 2 and applies to the mantissa part alone, as the exponent is already
    // binary: 10 gives about 3.3219.
    for (size_t i = 0; i < 4; ++i)
        out[i] = polynomial[i] * 1.442695f + exponent[i];
    return out;
}

} // namespace Corvane
