#pragma once

// Internal to the fixed-point library: the 127-bit integer of an extended value held in a
// native 128-bit integer, and the saturating steps built on it.

#include "FixedPointArithmetic.h"

#include <cstdint>

namespace Corvane
{
constexpr uint64_t kLow63Mask = (uint64_t(1) << 63) - 1;

inline __int128 ToWide(const ExtendedValue& value)
{
    return __int128(value.high) * (__int128(1) << 63) + __int128(value.low & kLow63Mask);
}

// Keeps the low 127 bits of wide, sign-extended from bit 126, as the extended value does.
inline ExtendedValue FromWide(__int128 wide, int32_t exponent)
{
    const auto bits = static_cast<unsigned __int128>(wide);
    ExtendedValue value;
    value.low = static_cast<uint64_t>(bits) & kLow63Mask;
    const auto highBits = static_cast<uint64_t>(bits >> 63) & ((uint64_t(1) << 63) - 1);
    // Bit 63 of highBits is bit 126 of the integer: its sign.
    value.high = (highBits & (uint64_t(1) << 62)) != 0 ? static_cast<int64_t>(highBits | (uint64_t(1) << 63))
                                                       : static_cast<int64_t>(highBits);
    value.exponent = exponent;
    return value;
}

// Two's-complement addition without overflow traps.
inline __int128 WrapAdd(__int128 a, __int128 b)
{
    return static_cast<__int128>(static_cast<unsigned __int128>(a) + static_cast<unsigned __int128>(b));
}

// wide / 2^shift rounded toward zero for shift > 0, wide x 2^-shift (saturated far beyond
// any 32-bit result) for shift < 0.
inline __int128 ScaleWide(__int128 wide, int shift)
{
    if (shift == 0 || wide == 0)
        return wide;
    if (shift > 0)
    {
        if (shift >= 127)
            return 0;
        const __int128 magnitude = wide < 0 ? -wide : wide;
        const __int128 quotient = magnitude >> shift;
        return wide < 0 ? -quotient : quotient;
    }
    constexpr __int128 kHuge = __int128(1) << 100;
    if (-shift >= 100)
        return wide < 0 ? -kHuge : kHuge;
    const __int128 limit = kHuge >> -shift;
    if (wide > limit)
        return kHuge;
    if (wide < -limit)
        return -kHuge;
    return wide * (__int128(1) << -shift);
}

inline int32_t ClampWideToInt31(__int128 wide)
{
    if (wide > kFullScale)
        return kFullScale;
    if (wide < -__int128(kFullScale))
        return -kFullScale;
    return static_cast<int32_t>(wide);
}

// SaturatingShift for sums and products that may not fit 64 bits.
inline int32_t SaturatingShiftWide(__int128 x, int n)
{
    return ClampWideToInt31(ScaleWide(x, n));
}
} // namespace Corvane
