#pragma once

#include <cstdint>

namespace Corvane
{
// The fixed-point rules shared by the coded-sample decoder and coder and the
// signal-processing kit. Sample values are signed 32-bit with 31 fractional bits; full
// scale is +-2147483647 and -2147483648 never results.

constexpr int32_t kFullScale = 2147483647;

// A 127-bit two's-complement integer (high x 2^63 + low) with a binary point: the number
// is that integer / 2^exponent. Bit 63 of low is always 0. Products of two 31-fraction
// values are taken with exponent 62.
struct ExtendedValue
{
    int64_t high = 0;
    uint64_t low = 0;
    int32_t exponent = 0;
};

// One numbered intermediate value of a routine, captured for inspection when the
// selector names it (0 captures nothing).
struct ProbeRecord
{
    int32_t selector = 0;
    ExtendedValue captured;

    // Captures value when number is the selector.
    void Offer(int32_t number, const ExtendedValue& value)
    {
        if (selector != 0 && number == selector)
            captured = value;
    }
};

// x when |x| <= 2147483647, else +-2147483647 with the sign of x.
int32_t ClampToInt31(int64_t x);
// x / 2^n rounded toward zero, for 0 < n < 32, saturated to +-2147483647 when
// |x| > 2^(31 + n) - 1; with n = 0 the low 32 bits of x unchanged.
int32_t SaturatingShift(int64_t x, int n);

// The 64-bit helpers of the kit.
uint64_t Abs64(int64_t x);
// 1 for a negative x, else 0.
int SignBit64(int64_t x);

ExtendedValue ExtendedMake(int64_t x, int32_t exponent);
ExtendedValue ExtendedShiftLeft(const ExtendedValue& value, int bits);
// The operand with the smaller exponent is first shifted left by the difference; the
// sum has the larger exponent.
ExtendedValue ExtendedAdd(const ExtendedValue& a, const ExtendedValue& b);
ExtendedValue ExtendedNegate(const ExtendedValue& value);
ExtendedValue ExtendedSubtract(const ExtendedValue& a, const ExtendedValue& b);
ExtendedValue ExtendedAbs(const ExtendedValue& value);
// value / 2^(exponent - 31) rounded toward zero, saturated to +-2147483647.
int32_t ExtendedToInt31(const ExtendedValue& value);
// The integer saturated to +-(2^62 - 1).
int64_t ExtendedToInt63(const ExtendedValue& value);
// Mode 0: ExtendedToInt31; mode 1: that, one unit closer to zero; mode 2: a non-zero
// value first moved 2^shift units of its last bit toward zero, then converted; any
// other mode: 0. Leaky integrators use modes 1 and 2.
int32_t ExtendedToState(const ExtendedValue& value, int mode, int shift);

// A parameter moving by step toward target.
struct Ramp
{
    int32_t step = 0;
    int32_t target = 0;
    int32_t current = 0;
};

// Moves current by step toward target and lands exactly on it.
void RampStep(Ramp& ramp);
// values[0] is the current value; the ramp then advances two steps before values[1] and
// one before each later element. The ramp itself is left as it is.
void RampFill(const Ramp& ramp, int32_t* values, int count);
// Each sample times gain / 32768 (gain = 32768 is 1.0), the gain advancing one ramp step
// toward target after each sample; the caller's gain is not updated.
void GainRamp(int32_t* samples, int count, int32_t step, int32_t target, int32_t gain);

// The captured value as four words: bits 0-31, 32-63, 64-94 and 96-126 of the 127-bit
// integer, each right-aligned (bit 95 is not written). Nothing when the selector is 0.
void ProbeReadout(const ProbeRecord& probe, int32_t words[4]);
} // namespace Corvane
