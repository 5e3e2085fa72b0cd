/*
 * Supplies the saturating integer arithmetic on which the sample decoder and the filters rest.
 * Extended values carry full products and sums with a binary point: they are built from 64-bit
 * integers, aligned and added wide, then narrowed by a conversion, so rounding comes late. The
 * ramp functions move a parameter until it rests on its target. No routine here keeps state
 * between calls.
 */
#include "FixedPointArithmetic.h"

#include "FixedPointWide.h"

namespace Corvane
{
int32_t ClampToInt31(int64_t x)
{
    if (x > kFullScale)
        return kFullScale;
    if (x < -int64_t(kFullScale))
        return -kFullScale;
    return static_cast<int32_t>(x);
}

int32_t SaturatingShift(int64_t x, int n)
{
    // This path does not saturate: x = 2^31 comes out as -2147483648.
    if (n <= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x)));
    // Saturates exactly when |x| > 2^(31 + n) - 1; the division rounds toward zero.
    return SaturatingShiftWide(x, n);
}

uint64_t Abs64(int64_t x)
{
    // Unsigned negation yields 2^63 for the lowest int64_t, where a signed one would overflow.
    return x < 0 ? uint64_t(0) - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}

int SignBit64(int64_t x)
{
    return x < 0 ? 1 : 0;
}

ExtendedValue ExtendedMake(int64_t x, int32_t exponent)
{
    ExtendedValue value;
    // high holds only the sign, low the bottom 63 bits: -1 becomes high -1 and low 2^63 - 1.
    value.high = x < 0 ? -1 : 0;
    value.low = static_cast<uint64_t>(x) & kLow63Mask;
    value.exponent = exponent;
    return value;
}

// The exponent stays as it is, so the number itself grows by 2^bits.
ExtendedValue ExtendedShiftLeft(const ExtendedValue& value, int bits)
{
    if (bits <= 0)
        return value;
    if (bits >= 127)
        return FromWide(0, value.exponent);
    const auto shifted = static_cast<unsigned __int128>(ToWide(value)) << bits;
    return FromWide(static_cast<__int128>(shifted), value.exponent);
}

ExtendedValue ExtendedAdd(const ExtendedValue& a, const ExtendedValue& b)
{
    if (a.exponent >= b.exponent)
    {
        // Adding a state of exponent 31 to a product of exponent 62 shifts the state's integer
        // left by 31.
        const ExtendedValue aligned = ExtendedShiftLeft(b, a.exponent - b.exponent);
        return FromWide(WrapAdd(ToWide(a), ToWide(aligned)), a.exponent);
    }
    const ExtendedValue aligned = ExtendedShiftLeft(a, b.exponent - a.exponent);
    return FromWide(WrapAdd(ToWide(aligned), ToWide(b)), b.exponent);
}

ExtendedValue ExtendedNegate(const ExtendedValue& value)
{
    return FromWide(WrapAdd(0, -ToWide(value)), value.exponent);
}

ExtendedValue ExtendedSubtract(const ExtendedValue& a, const ExtendedValue& b)
{
    return ExtendedAdd(a, ExtendedNegate(b));
}

ExtendedValue ExtendedAbs(const ExtendedValue& value)
{
    return value.high < 0 ? ExtendedNegate(value) : value;
}

int32_t ExtendedToInt31(const ExtendedValue& value)
{
    return ClampWideToInt31(ScaleWide(ToWide(value), value.exponent - 31));
}

int64_t ExtendedToInt63(const ExtendedValue& value)
{
    constexpr __int128 kLimit = (__int128(1) << 62) - 1;
    const __int128 wide = ToWide(value);
    if (wide > kLimit)
        return int64_t(kLimit);
    if (wide < -kLimit)
        return -int64_t(kLimit);
    return static_cast<int64_t>(wide);
}

int32_t ExtendedToState(const ExtendedValue& value, int mode, int shift)
{
    switch (mode)
    {
    case 0:
        return ExtendedToInt31(value);
    case 1:
    {
        const int32_t converted = ExtendedToInt31(value);
        return converted > 0 ? converted - 1 : (converted < 0 ? converted + 1 : 0);
    }
    case 2:
    {
        __int128 wide = ToWide(value);
        if (wide != 0 && shift >= 0 && shift < 126)
        {
            // At exponent 62, a shift of 31 takes one unit of the converted result; smaller shifts
            // leak more slowly.
            const __int128 leak = __int128(1) << shift;
            // Never past zero: a leak larger than the value leaves nothing.
            if (wide > 0)
                wide = wide > leak ? wide - leak : 0;
            else
                wide = wide < -leak ? wide + leak : 0;
        }
        return ClampWideToInt31(ScaleWide(wide, value.exponent - 31));
    }
    default:
        return 0;
    }
}

void RampStep(Ramp& ramp)
{
    // With current 10, step 4 and target 15, the first call gives 14; the second reaches 18, which
    // is 3 beyond, and sets 15. A non-zero step pointing away from the target lands on it at once.
    const int64_t moved = int64_t(ramp.current) + ramp.step;
    const int64_t beyond = moved - ramp.target;
    // Still short of the target while the step and the remaining distance differ in sign.
    ramp.current = (ramp.step < 0) != (beyond < 0) ? static_cast<int32_t>(moved) : ramp.target;
}

void RampFill(const Ramp& ramp, int32_t* values, int count)
{
    Ramp moving = ramp;
    for (int i = 0; i < count; ++i)
    {
        // From 0 with step 10 and a distant target the values run 0, 20, 30, 40.
        if (i == 1)
            RampStep(moving);
        if (i >= 1)
            RampStep(moving);
        values[i] = moving.current;
    }
}

void GainRamp(int32_t* samples, int count, int32_t step, int32_t target, int32_t gain)
{
    Ramp ramp{step, target, gain};
    for (int i = 0; i < count; ++i)
    {
        // 32768 x 65536 = 2^31, so the shift by 31 leaves a gain of 32768 as 1.0. The three
        // factors together can exceed 64 bits.
        samples[i] = SaturatingShiftWide(__int128(ramp.current) * 65536 * samples[i], 31);
        RampStep(ramp);
    }
}

void ProbeReadout(const ProbeRecord& probe, int32_t words[4])
{
    if (probe.selector == 0)
        return;
    const auto bits = static_cast<unsigned __int128>(ToWide(probe.captured));
    words[0] = static_cast<int32_t>(static_cast<uint32_t>(bits));
    words[1] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    words[2] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 64) & 0x7FFFFFFFu);
    words[3] = static_cast<int32_t>(static_cast<uint32_t>(bits >> 96) & 0x7FFFFFFFu);
}
} // namespace Corvane
