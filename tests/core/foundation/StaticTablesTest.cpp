/*
 * Checks the constant tables: the silent block, the source curve, the LFO waves built with extra
 * entries past the cycle, and a few single constants. Values that must match bit for bit use exact
 * comparison, computed ones a tolerance.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "StaticTables.h"

namespace Corvane {
namespace {

using namespace StaticTables;

// What an LFO reads between entry i and i + 1.
float ReadAt(const WaveTable& table, float phase)
{
    // Linear interpolation: with a cycle of 128, phase 0.255 gives position 32.64, so entry 32
    // plus 0.64 of the step to entry 33. From entry 127 it reads entry 128, and a phase of exactly
    // 1 reads 129, hence the two extra entries.
    const float position = phase * float(kWaveCycleSize);
    const int i = int(position);
    const float fraction = position - float(i);
    return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * fraction;
}

TEST(StaticTablesTest, TheSilentBlockIsSilent)
{
    for (float sample : GetSilentBlock())
        EXPECT_EQ(sample, 0.0f);
    EXPECT_EQ(GetSilentBlock().size(), 128u);
}

TEST(StaticTablesTest, TheSourceCurveRisesConvexlyFromMinusOneToOne)
{
    const auto& s = GetSourceCurve();
    EXPECT_FLOAT_EQ(s[0], -1.0f);
    EXPECT_FLOAT_EQ(s[127], 1.0f);
    EXPECT_NEAR(s[1], -0.9998779f, 1e-4f);
    // A straight line would be near 0 here; the low value shows the convex bend.
    EXPECT_NEAR(s[64], -0.4921110f, 1e-4f);
    EXPECT_NEAR(s[126], 0.9686270f, 1e-4f);
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_LT(s[i - 1], s[i]);
}

TEST(StaticTablesTest, EachWaveStartsWhereItsReaderDoesAndWrapsOrHolds)
{
    struct Case
    {
        LfoWave wave;
        bool periodic;
    };
    for (const Case& c : {Case{kRisingCurve, false}, Case{kFallingCurve, false}, Case{kUpDownCurve, true},
                          Case{kBump, true}, Case{kSine, true}}) {
        const WaveTable& table = GetLfoWaveTable(c.wave);
        EXPECT_EQ(ReadAt(table, 0.0f), table[0]) << c.wave;
        if (c.periodic) {
            EXPECT_EQ(table[128], table[0]) << c.wave;
            EXPECT_EQ(table[129], table[1]) << c.wave;
        } else {
            // One-shot waves repeat their last value, as a wrap would blend the end back towards
            // the start.
            EXPECT_EQ(table[128], table[127]) << c.wave;
            EXPECT_EQ(table[129], table[127]) << c.wave;
        }
    }
}

TEST(StaticTablesTest, TheShapesOfTheWaves)
{
    const WaveTable& sine = GetLfoWaveTable(kSine);
    EXPECT_EQ(sine[32], 1.0f);
    EXPECT_EQ(sine[96], -1.0f);
    EXPECT_EQ(sine[0], 0.0f);
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR(sine[size_t(i)], std::sin(2.0 * M_PI * i / 128.0), 1e-6) << i;

    const WaveTable& upDown = GetLfoWaveTable(kUpDownCurve);
    const auto& s = GetSourceCurve();
    EXPECT_FLOAT_EQ(upDown[0], -1.0f);
    EXPECT_FLOAT_EQ(upDown[64], 1.0f);
    // One step short of the low point, which comes at entry 128 by wrapping to entry 0.
    EXPECT_EQ(upDown[127], s[1]);

    const WaveTable& falling = GetLfoWaveTable(kFallingCurve);
    EXPECT_EQ(falling[0], s[127]);
    EXPECT_EQ(falling[127], s[0]);

    const WaveTable& bump = GetLfoWaveTable(kBump);
    for (int i = 0; i <= 13; ++i)
        EXPECT_EQ(bump[size_t(i)], 0.0f) << i;
    for (int i = 123; i < 128; ++i)
        EXPECT_EQ(bump[size_t(i)], 0.0f) << i;
    EXPECT_NEAR(bump[85], 0.988447f, 1e-6f);
    // At 14 the neighbour is the last zero of the flat start, so the rise begins exactly there.
    for (int i = 14; i <= 85; ++i)
        EXPECT_GT(bump[size_t(i)], bump[size_t(i) - 1]) << i;
}

TEST(StaticTablesTest, TheRoundingGapBelowOneIsTwoToTheMinus24)
{
    // The largest float below one is 1 - 2^-24, and a power of two is exact, so no tolerance is
    // needed.
    EXPECT_EQ(GetUnitRoundingGap(), std::ldexp(1.0f, -24));
    EXPECT_TRUE(GetEmptyString().empty());
    EXPECT_TRUE(GetEmptyStringList().empty());
}

} // namespace
} // namespace Corvane
