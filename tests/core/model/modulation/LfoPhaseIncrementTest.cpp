// The LFO's phase increment per sample from its rate settings: free running, fixed tempo
// with the carried remainder, and the clamp of an infinite quotient.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "LfoPhaseIncrement.h"

namespace Corvane {
namespace LfoPhaseIncrementTests {
namespace {

struct FreeCase
{
    const char* name;
    int32_t syncMode;
    float hz;
};

// Each case runs as a test of its own, under the name the suite below takes from it.
class FreeRunning : public ::testing::TestWithParam<FreeCase>
{
};

TEST_P(FreeRunning, IsTheFrequencyTimesTwoToThe32OverTheSampleRateTruncated)
{
    // The remainder starts at 0.25, so the check for 0.0 below shows that a free running call
    // clears it and does not just leave it alone.
    double remainder = 0.25;
    const int32_t increment =
        ComputeLfoPhaseIncrement(nullptr, remainder, GetParam().syncMode, GetParam().hz, 120.0f, 12, 1);
    // 89478.484 is 2^32 / 48000, the phase step per sample of a 1 Hz wave. The cast drops the
    // fraction: 20 Hz gives 1789569.7, so 1789569.
    EXPECT_EQ(increment, int32_t(GetParam().hz * 89478.484f));
    EXPECT_EQ(remainder, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeRunning,
                         ::testing::Values(FreeCase{"OneHertz", 0, 1.0f}, FreeCase{"HalfHertz", 0, 0.5f},
                                           FreeCase{"TwentyHertz", 0, 20.0f}, FreeCase{"UnknownModeRunsFree", 3, 1.0f},
                                           FreeCase{"NegativeModeRunsFree", -1, 7.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeRunningLfo, OneHertzIs89478)
{
    double remainder = 0.0;
    // Tempo, note length and count are all 0 here, so the result can only come from the frequency.
    EXPECT_EQ(ComputeLfoPhaseIncrement(nullptr, remainder, 0, 1.0f, 0.0f, 0, 0), 89478);
}

// The call gets noteLength as an index; lengthTicks serves only the test's own expected period.
struct TempoCase
{
    const char* name;
    float bpm;
    int32_t noteLength;
    float lengthTicks; // that index's note length
    int32_t times;
};

class FixedTempo : public ::testing::TestWithParam<TempoCase>
{
};

// One block's ticks at the tempo, over the period, in 2^26 steps of a cycle.
TEST_P(FixedTempo, FollowsTheTicksPerBlockAndCarriesTheRemainder)
{
    const TempoCase& c = GetParam();
    // The tempo is rounded to 32 fractional bits before use. 120 BPM gives 120 / 1875 = 0.064
    // ticks per block, and 24 / 0.064 = 375 blocks to a quarter note.
    const double ticks = double(std::llround(double(c.bpm) * 4294967296.0 / 1875.0)) / 4294967296.0;
    const double period = double(c.times) * double(c.lengthTicks);
    double remainder = 0.0;
    double expectedRemainder = 0.0;
    // Several blocks are needed: the first starts from a remainder of 0 and cannot show that the
    // rest is added in.
    for (int block = 0; block < 4; ++block) {
        const double b = ticks + expectedRemainder;
        // 0.03125 x 2^31 is 2^26. For the quarter at 120 BPM, 0.064 / 24 x 2^26 is 178956.97, cut
        // to 178956.
        const int32_t expected = int32_t(float(b / period) * 0.03125f * 2147483648.0f);
        const int32_t increment = ComputeLfoPhaseIncrement(nullptr, remainder, 2, 0.0f, c.bpm, c.noteLength, c.times);
        ASSERT_EQ(increment, expected) << block;
        // The part of the step lost by the cut is turned back into ticks and joins the next block,
        // here about 0.97 of a step.
        expectedRemainder = b - double(expected) * std::ldexp(1.0, -26) * period;
        ASSERT_DOUBLE_EQ(remainder, expectedRemainder) << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FixedTempo,
                         ::testing::Values(TempoCase{"Quarter120", 120.0f, 12, 24.0f, 1},
                                           TempoCase{"ThirtySecondTriplet90", 90.0f, 1, 2.0f, 1},
                                           TempoCase{"DottedWhole133Times3", 133.0f, 20, 144.0f, 3},
                                           TempoCase{"TwoBreves60", 60.0f, 24, 384.0f, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FixedTempoLfo, QuarterAt120Is178956WithTheRestKept)
{
    double remainder = 0.0;
    EXPECT_EQ(ComputeLfoPhaseIncrement(nullptr, remainder, 2, 0.0f, 120.0f, 12, 1), 178956);
    EXPECT_GT(remainder, 0.0);
    // One step is 24 ticks / 2^26, and the rest stays below it because a whole step would have
    // gone into the increment.
    EXPECT_LT(remainder, 24.0 * std::ldexp(1.0, -26));
}

TEST(FixedTempoLfo, RepeatedBlocksSumToWholeCyclesWithoutDrift)
{
    // At 120 BPM a quarter note lasts 375 blocks, so 375,000 blocks are 1000 cycles.
    double remainder = 0.0;
    // 1000 cycles of 2^26 are about 6.7 x 10^10, too large for 32 bits.
    int64_t phase = 0;
    for (int block = 0; block < 375000; ++block)
        phase += ComputeLfoPhaseIncrement(nullptr, remainder, 2, 0.0f, 120.0f, 12, 1);
    // The increment is per sample of 64: a cycle is 2^32 / 64 summed block increments.
    const double cycles = double(phase) / std::ldexp(1.0, 26);
    // Without the carried rest, 0.97 of a step would be lost per block, about 0.0054 cycles in all
    // and far outside this tolerance.
    EXPECT_NEAR(cycles, 1000.0, 1e-5);
}

TEST(FixedTempoLfo, AZeroPeriodGivesTheLargestIncrement)
{
    // A length index of 0 and a count of 0 both make the period 0 and the quotient infinite.
    // Casting that to int32_t unclamped would be undefined.
    for (const auto& [length, times] : {std::pair<int32_t, int32_t>{0, 1}, {12, 0}}) {
        double remainder = 0.0;
        EXPECT_EQ(ComputeLfoPhaseIncrement(nullptr, remainder, 2, 0.0f, 120.0f, length, times),
                  std::numeric_limits<int32_t>::max())
            << length << " x " << times;
    }
}

TEST(ClockSyncedLfo, WithoutAPerformanceTheClockStandsStill)
{
    double remainder = 0.0;
    EXPECT_EQ(GetPerformanceClockIncrement(nullptr), 0);
    // Mode 1 takes its step from the performance clock, so neither the 5 Hz nor the 120 BPM passed
    // here gives any movement.
    EXPECT_EQ(ComputeLfoPhaseIncrement(nullptr, remainder, 1, 5.0f, 120.0f, 12, 1), 0);
    EXPECT_EQ(remainder, 0.0);
}

} // namespace
} // namespace LfoPhaseIncrementTests
} // namespace Corvane
