#include "FixedExp2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

constexpr int32_t kSemitone = 65536;

struct Exp2Probe
{
    int32_t semitones;
    uint32_t ratio;
};

TEST(FixedExp2, KnownPoints)
{
    const Exp2Probe probes[] = {
        {0, 16777216u},              // unison
        {12 * kSemitone, 33554432u}, // one octave up
        {-12 * kSemitone, 8388608u}, // one octave down
        {-24 * kSemitone, 4194304u},
    };
    for (const auto& p : probes)
        EXPECT_EQ(Corvane::FixedExp2(p.semitones), p.ratio) << p.semitones;
}

TEST(FixedExp2, ClampsToTheTableRange)
{
    const uint32_t lowest = Corvane::FixedExp2(-128 * kSemitone);
    const uint32_t highest = Corvane::FixedExp2(69 * kSemitone);
    for (int32_t x : {-128 * kSemitone - 1, -200 * kSemitone, INT32_MIN})
        EXPECT_EQ(Corvane::FixedExp2(x), lowest) << x;
    for (int32_t x : {69 * kSemitone + 1, 100 * kSemitone, INT32_MAX})
        EXPECT_EQ(Corvane::FixedExp2(x), highest) << x;

    EXPECT_EQ(Corvane::FixedExp2Saturated(INT32_MIN), Corvane::FixedExp2Saturated(-128 * kSemitone));
}

TEST(FixedExp2, HalfSemitoneUsesTheFractionEntryExactly)
{
    // x = 0x8000 is j = 128, k = 0: no interpolation between fraction entries.
    const uint64_t base = 16777216u;
    const uint32_t expected = static_cast<uint32_t>(base + ((base * Corvane::kSemitoneFractionTable[128]) >> 20));
    EXPECT_EQ(Corvane::FixedExp2(0x8000), expected);
}

TEST(FixedExp2, FollowsTheExponentialAcrossTheWholeRange)
{
    // Every 1/64 of a semitone from -128 to +69: the integer result stays within a few parts per
    // million of 2^(x/12), so interpolation and table indexing agree for negative inputs too.
    for (int32_t x = -128 * kSemitone; x <= 69 * kSemitone; x += kSemitone / 64 + 3)
    {
        const double exact = std::ldexp(std::pow(2.0, x / (12.0 * kSemitone)), 24);
        const double got = Corvane::FixedExp2(x);
        // Rounding down in the tables and the product costs at most a few units.
        ASSERT_NEAR(got, exact, exact * 4e-6 + 3.0) << x;
    }
}

TEST(FixedExp2Saturated, PhaseIncrementOf440HzAt48kHz)
{
    EXPECT_EQ(Corvane::FixedExp2Saturated(0), 39370533);
    // The largest increment stays below the saturation bound.
    EXPECT_EQ(Corvane::FixedExp2Saturated(69 * kSemitone), 2118818593);
    EXPECT_EQ(Corvane::FixedExp2Saturated(INT32_MAX), 2118818593);

    // One octave up is twice the increment, within the tables' rounding.
    EXPECT_NEAR(Corvane::FixedExp2Saturated(12 * kSemitone), 2.0 * 39370533, 2.0);
    for (int32_t x = -128 * kSemitone; x <= 69 * kSemitone; x += 7 * kSemitone + 12345)
    {
        const double exact = 440.0 * 4294967296.0 / 48000.0 * std::pow(2.0, x / (12.0 * kSemitone));
        ASSERT_NEAR(Corvane::FixedExp2Saturated(x), exact, exact * 4e-6 + 3.0) << x;
    }
}

} // namespace
