/*
 * Provides arithmetic, comparisons and bit operations on four 32-bit lanes at once, and picks at
 * compile time the class that the name LaneVector4 stands for. Values enter through the Broadcast
 * and Load functions, pass through static functions that return new vectors, and leave through the
 * Store functions or AnySet; Transpose alone rewrites its arguments. Nothing records whether a
 * lane holds a float or an integer, so the caller has to choose matching operations. Comparisons
 * give lanes of all ones or all zeros, which Select takes as its mask. The two classes have to
 * change together to keep their results equal.
 */
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
// Stays undefined elsewhere, which the #if further down reads as 0, so that only the portable
// class is built there.
#define CORVANE_LANE_VECTOR_SSE2 1
#include <emmintrin.h>
#endif

namespace Corvane
{

// Four 32-bit lanes, seen as floats or as integers, one lane per rendered voice. Two
// implementations with the same operations: SSE2 where the compiler offers it, plain arrays
// elsewhere. Both round and truncate the same way, so they render bit-identical output.

class LaneVector4Portable
{
public:
    // Left unset like the SSE2 type; every use assigns first.
    LaneVector4Portable() = default;

    // Keeps the bit pattern and not the number: 1.0f fills the lanes with 0x3F800000, whereas
    // BroadcastInt(1) fills them with 0x00000001.
    static LaneVector4Portable BroadcastFloat(float value)
    {
        LaneVector4Portable v;
        for (auto& lane : v.bits)
            lane = FloatBits(value);
        return v;
    }

    static LaneVector4Portable BroadcastInt(int32_t value)
    {
        LaneVector4Portable v;
        for (auto& lane : v.bits)
            lane = static_cast<uint32_t>(value);
        return v;
    }

    // All bits clear is both the integer 0 and the float +0.0, so one function serves both views.
    static LaneVector4Portable Zero() { return BroadcastInt(0); }

    static LaneVector4Portable LoadFloats(const float* values)
    {
        LaneVector4Portable v;
        std::memcpy(v.bits, values, sizeof v.bits);
        return v;
    }

    static LaneVector4Portable LoadInts(const int32_t* values)
    {
        LaneVector4Portable v;
        std::memcpy(v.bits, values, sizeof v.bits);
        return v;
    }

    // 16 bytes from any address, as four 32-bit integers.
    static LaneVector4Portable LoadBytes(const void* bytes)
    {
        LaneVector4Portable v;
        std::memcpy(v.bits, bytes, sizeof v.bits);
        return v;
    }

    // Four consecutive signed 16-bit words from any address, sign-extended.
    static LaneVector4Portable LoadInt16x4(const void* words)
    {
        int16_t w[4];
        std::memcpy(w, words, sizeof w);
        LaneVector4Portable v;
        // The cast through int32_t extends the sign: the word 0xFFFE is -2 and becomes 0xFFFFFFFE,
        // not 0x0000FFFE.
        for (int i = 0; i < 4; ++i)
            v.bits[i] = static_cast<uint32_t>(static_cast<int32_t>(w[i]));
        return v;
    }

    void StoreFloats(float* values) const { std::memcpy(values, bits, sizeof bits); }
    void StoreInts(int32_t* values) const { std::memcpy(values, bits, sizeof bits); }

    // Tests bits and not float values, so a lane holding -0.0f (0x80000000) counts as set.
    bool AnySet() const { return (bits[0] | bits[1] | bits[2] | bits[3]) != 0; }

    // (l0 + l2) + (l1 + l3) in every lane, the order the SSE2 shuffles give.
    static LaneVector4Portable HorizontalSum(const LaneVector4Portable& a)
    {
        // Float addition rounds, so the grouping matters: lanes 1e8, 1, -1e8, 1 give 0 + 2 = 2
        // here, while adding from left to right loses the first 1 and gives 1.
        const float sum = (a.Float(0) + a.Float(2)) + (a.Float(1) + a.Float(3));
        return BroadcastFloat(sum);
    }

    static LaneVector4Portable ToFloat(const LaneVector4Portable& a)
    {
        return MapInt(a, [](int32_t x) { return FloatBits(static_cast<float>(x)); });
    }

    // Truncates toward zero; out-of-range values and NaN give INT32_MIN, as the hardware does.
    static LaneVector4Portable ToInt(const LaneVector4Portable& a)
    {
        LaneVector4Portable v;
        for (int i = 0; i < 4; ++i)
        {
            const float x = a.Float(i);
            // The lower bound is the next float below -2147483648, so that value itself still
            // passes. NaN fails both comparisons. The test has to come before the cast, because
            // casting an out-of-range float is undefined in C++; 3e9f therefore gives 0x80000000,
            // and -1.9f gives -1.
            const bool inRange = x > -2147483904.0f && x < 2147483648.0f;
            v.bits[i] = inRange ? static_cast<uint32_t>(static_cast<int32_t>(x)) : 0x80000000u;
        }
        return v;
    }

    static LaneVector4Portable AddFloat(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapFloat2(a, b, [](float x, float y) { return x + y; });
    }

    static LaneVector4Portable SubFloat(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapFloat2(a, b, [](float x, float y) { return x - y; });
    }

    static LaneVector4Portable MulFloat(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapFloat2(a, b, [](float x, float y) { return x * y; });
    }

    // a < b ? a : b and a > b ? a : b, which also settles NaN the way the hardware does.
    static LaneVector4Portable MinFloat(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        // Argument order matters: when the comparison is false, b is returned. MinFloat(NaN, 1)
        // gives 1 but MinFloat(1, NaN) gives NaN, and for zeros of opposite sign b also wins.
        // MaxFloat follows the same rule.
        return MapFloat2(a, b, [](float x, float y) { return x < y ? x : y; });
    }

    static LaneVector4Portable MaxFloat(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapFloat2(a, b, [](float x, float y) { return x > y ? x : y; });
    }

    // Adding as unsigned makes overflow wrap, which signed addition would leave undefined:
    // 0x7FFFFFFF + 1 gives 0x80000000, as in the SSE2 class. SubInt relies on the same.
    static LaneVector4Portable AddInt(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x + y; });
    }

    static LaneVector4Portable SubInt(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x - y; });
    }

    // Compares bit patterns, so on float lanes +0.0 and -0.0 differ and two identical NaNs are
    // equal.
    static LaneVector4Portable EqualInt(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x == y ? ~0u : 0u; });
    }

    // The casts make the comparison signed: 0xFFFFFFFF is -1 and not greater than 0, though as an
    // unsigned number it would be.
    static LaneVector4Portable GreaterInt(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(
            a, b, [](uint32_t x, uint32_t y) { return static_cast<int32_t>(x) > static_cast<int32_t>(y) ? ~0u : 0u; });
    }

    // Shift has to lie in 0 to 31, since C++ leaves wider shifts of a 32-bit value undefined.
    template <int Shift>
    static LaneVector4Portable ShiftLeft(const LaneVector4Portable& a)
    {
        return MapBits2(a, a, [](uint32_t x, uint32_t) { return x << Shift; });
    }

    // Rounds toward negative infinity, unlike a division: -5 shifted by 1 gives -3, where -5 / 2
    // gives -2.
    template <int Shift>
    static LaneVector4Portable ShiftRightArithmetic(const LaneVector4Portable& a)
    {
        // Right shift of a negative value is arithmetic on every compiler we build with (and
        // defined so from C++20).
        return MapInt(a, [](int32_t x) { return static_cast<uint32_t>(x >> Shift); });
    }

    static LaneVector4Portable Not(const LaneVector4Portable& a)
    {
        return MapBits2(a, a, [](uint32_t x, uint32_t) { return ~x; });
    }

    static LaneVector4Portable And(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x & y; });
    }

    static LaneVector4Portable Or(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x | y; });
    }

    static LaneVector4Portable Xor(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x ^ y; });
    }

    // a and not b.
    static LaneVector4Portable AndNot(const LaneVector4Portable& a, const LaneVector4Portable& b)
    {
        return MapBits2(a, b, [](uint32_t x, uint32_t y) { return x & ~y; });
    }

    // Works bit by bit: where a mask bit is 1 the bit of a is taken, elsewhere that of b. Whole
    // lanes are chosen only if each mask lane is all ones or all zeros, as EqualInt and GreaterInt
    // give.
    static LaneVector4Portable Select(const LaneVector4Portable& mask, const LaneVector4Portable& a,
                                      const LaneVector4Portable& b)
    {
        return Or(And(mask, a), AndNot(b, mask));
    }

    // Rows become columns: a[i], b[i], c[i], d[i] end up in the i-th vector.
    static void Transpose(LaneVector4Portable& a, LaneVector4Portable& b, LaneVector4Portable& c,
                          LaneVector4Portable& d)
    {
        // The result is gathered in m before anything is written back, because the arguments are
        // both source and target. Lane 0 of b, for example, goes through m[0][1] to lane 1 of a.
        LaneVector4Portable* rows[4] = {&a, &b, &c, &d};
        uint32_t m[4][4];
        for (int r = 0; r < 4; ++r)
            for (int i = 0; i < 4; ++i)
                m[i][r] = rows[r]->bits[i];
        for (int r = 0; r < 4; ++r)
            std::memcpy(rows[r]->bits, m[r], sizeof m[r]);
    }

private:
    // Copying the bytes reinterprets the float without breaking the aliasing rules; a static_cast
    // would convert the number instead. Float does the reverse.
    static uint32_t FloatBits(float x)
    {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }

    float Float(int lane) const
    {
        float x;
        std::memcpy(&x, &bits[lane], sizeof x);
        return x;
    }

    // f receives the lane as a signed integer but has to return raw bits, which is why ToFloat
    // wraps its result in FloatBits.
    template <typename F>
    static LaneVector4Portable MapInt(const LaneVector4Portable& a, F f)
    {
        LaneVector4Portable v;
        for (int i = 0; i < 4; ++i)
            v.bits[i] = f(static_cast<int32_t>(a.bits[i]));
        return v;
    }

    template <typename F>
    static LaneVector4Portable MapBits2(const LaneVector4Portable& a, const LaneVector4Portable& b, F f)
    {
        LaneVector4Portable v;
        for (int i = 0; i < 4; ++i)
            v.bits[i] = f(a.bits[i], b.bits[i]);
        return v;
    }

    template <typename F>
    static LaneVector4Portable MapFloat2(const LaneVector4Portable& a, const LaneVector4Portable& b, F f)
    {
        LaneVector4Portable v;
        for (int i = 0; i < 4; ++i)
            v.bits[i] = FloatBits(f(a.Float(i), b.Float(i)));
        return v;
    }

    // Unsigned storage lets sums wrap and bit operations apply directly; floats are kept here as
    // their bit patterns.
    uint32_t bits[4];
};

#if CORVANE_LANE_VECTOR_SSE2

// Offers the public operations of LaneVector4Portable on one SSE2 register, so code written
// against LaneVector4 builds with either class.
class LaneVector4Sse2
{
public:
    // Left unset, like the register it stands for: arrays of lane vectors cost nothing to declare.
    LaneVector4Sse2() = default;

    static LaneVector4Sse2 BroadcastFloat(float value) { return LaneVector4Sse2(_mm_set1_ps(value)); }
    static LaneVector4Sse2 BroadcastInt(int32_t value) { return FromInt(_mm_set1_epi32(value)); }
    static LaneVector4Sse2 Zero() { return LaneVector4Sse2(_mm_setzero_ps()); }
    // The unaligned load accepts any float address; _mm_load_ps would demand a multiple of 16. The
    // integer loads and both stores make the same choice.
    static LaneVector4Sse2 LoadFloats(const float* values) { return LaneVector4Sse2(_mm_loadu_ps(values)); }

    static LaneVector4Sse2 LoadInts(const int32_t* values)
    {
        return FromInt(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }

    static LaneVector4Sse2 LoadBytes(const void* bytes)
    {
        return FromInt(_mm_loadu_si128(static_cast<const __m128i*>(bytes)));
    }

    static LaneVector4Sse2 LoadInt16x4(const void* words)
    {
        // Reads just 8 bytes, so the four words may be the last ones of a buffer.
        const __m128i w = _mm_loadl_epi64(static_cast<const __m128i*>(words));
        // SSE2 has no widening instruction for signed words, so each word is doubled into both
        // halves of a lane and shifted down: 0xFFFE becomes 0xFFFEFFFE, then 0xFFFFFFFE, which is
        // -2.
        return FromInt(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
    }

    void StoreFloats(float* values) const { _mm_storeu_ps(values, v); }
    void StoreInts(int32_t* values) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(values), Int()); }

    // Zero lanes turn into all ones, and the byte mask is 0xFFFF only when all four were zero. If
    // lane 0 alone is set, the mask is 0xFFF0 and the answer true.
    bool AnySet() const { return _mm_movemask_epi8(_mm_cmpeq_epi32(Int(), _mm_setzero_si128())) != 0xFFFF; }

    static LaneVector4Sse2 HorizontalSum(const LaneVector4Sse2& a)
    {
        // The first shuffle swaps the halves, the second swaps neighbours. Lanes 1, 2, 3, 4 give
        // 4, 6, 4, 6 here and then 10 in every lane.
        const __m128 halves = _mm_add_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
        return LaneVector4Sse2(_mm_add_ps(halves, _mm_shuffle_ps(halves, halves, _MM_SHUFFLE(2, 3, 0, 1))));
    }

    static LaneVector4Sse2 ToFloat(const LaneVector4Sse2& a) { return LaneVector4Sse2(_mm_cvtepi32_ps(a.Int())); }
    // The extra t in cvttps means truncation; _mm_cvtps_epi32 would round by the current mode and
    // turn 1.9 into 2 by default.
    static LaneVector4Sse2 ToInt(const LaneVector4Sse2& a) { return FromInt(_mm_cvttps_epi32(a.v)); }

    static LaneVector4Sse2 AddFloat(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_add_ps(a.v, b.v));
    }
    static LaneVector4Sse2 SubFloat(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_sub_ps(a.v, b.v));
    }
    static LaneVector4Sse2 MulFloat(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_mul_ps(a.v, b.v));
    }
    static LaneVector4Sse2 MinFloat(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_min_ps(a.v, b.v));
    }
    static LaneVector4Sse2 MaxFloat(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_max_ps(a.v, b.v));
    }
    static LaneVector4Sse2 AddInt(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return FromInt(_mm_add_epi32(a.Int(), b.Int()));
    }
    static LaneVector4Sse2 SubInt(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return FromInt(_mm_sub_epi32(a.Int(), b.Int()));
    }
    static LaneVector4Sse2 EqualInt(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return FromInt(_mm_cmpeq_epi32(a.Int(), b.Int()));
    }
    static LaneVector4Sse2 GreaterInt(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return FromInt(_mm_cmpgt_epi32(a.Int(), b.Int()));
    }

    template <int Shift>
    static LaneVector4Sse2 ShiftLeft(const LaneVector4Sse2& a)
    {
        return FromInt(_mm_slli_epi32(a.Int(), Shift));
    }
    template <int Shift>
    static LaneVector4Sse2 ShiftRightArithmetic(const LaneVector4Sse2& a)
    {
        return FromInt(_mm_srai_epi32(a.Int(), Shift));
    }

    // SSE2 has no complement instruction; exclusive-or with all ones flips each bit.
    static LaneVector4Sse2 Not(const LaneVector4Sse2& a) { return FromInt(_mm_xor_si128(a.Int(), _mm_set1_epi32(-1))); }
    static LaneVector4Sse2 And(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        // The float form of the instruction only combines bits, so integer lanes and masks pass
        // through unaltered.
        return LaneVector4Sse2(_mm_and_ps(a.v, b.v));
    }
    static LaneVector4Sse2 Or(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_or_ps(a.v, b.v));
    }
    static LaneVector4Sse2 Xor(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        return LaneVector4Sse2(_mm_xor_ps(a.v, b.v));
    }
    static LaneVector4Sse2 AndNot(const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        // The operands are swapped because _mm_andnot_ps inverts its first one: this gives a & ~b.
        return LaneVector4Sse2(_mm_andnot_ps(b.v, a.v));
    }

    static LaneVector4Sse2 Select(const LaneVector4Sse2& mask, const LaneVector4Sse2& a, const LaneVector4Sse2& b)
    {
        // The mask comes first in the andnot, so it is the mask that gets inverted and b that is
        // kept where the mask is 0.
        return LaneVector4Sse2(_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)));
    }

    static void Transpose(LaneVector4Sse2& a, LaneVector4Sse2& b, LaneVector4Sse2& c, LaneVector4Sse2& d)
    {
        // The macro assigns to its arguments, so the members are passed directly and all four
        // vectors change.
        _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
    }

private:
    explicit LaneVector4Sse2(__m128 value) : v(value) {}
    // The casts here and in Int reinterpret the register without changing a bit, whereas ToFloat
    // and ToInt convert the numbers.
    static LaneVector4Sse2 FromInt(__m128i value) { return LaneVector4Sse2(_mm_castsi128_ps(value)); }
    __m128i Int() const { return _mm_castps_si128(v); }

    // Held in float form for both views; integer operations take it out through Int and put their
    // result back through FromInt.
    __m128 v;
};

using LaneVector4 = LaneVector4Sse2;
#else
using LaneVector4 = LaneVector4Portable;
#endif

} // namespace Corvane
