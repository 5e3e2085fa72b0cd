/*
 * Drives the converter with blocks of 64 frames per channel at 48 kHz and checks how many frames
 * come back, the level they settle at, the pitch of a tone and the window helper. Each streaming
 * test calls Prepare with the device rate first, then Process again and again on the same object,
 * since history and fractional position carry over from call to call. The results therefore depend
 * on the number and order of calls.
 */
#include "SampleRateConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{

using Corvane::Common::SampleRateConverter;

struct RateCase
{
    double rate;
    // Counts a call after the first may return: 64 frames at 44100 / 48000 make 58.8, so a call
    // gives 58 or 59, while 96000 gives exactly 128.
    std::set<int> steadyCounts;
};

class SampleRateConverterRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(SampleRateConverterRates, YieldsTheFramesTheRatioAllows)
{
    const RateCase& c = GetParam();
    SampleRateConverter converter;
    converter.Prepare(c.rate);
    const int capacity = converter.GetMaxOutputFrames();
    // The bound covers 65 input frames, truncated, plus one: at 44100 Hz 65 * 0.91875 is 59.7, so
    // it is 60.
    EXPECT_EQ(capacity, static_cast<int>(65.0f * static_cast<float>(c.rate / 48000.0)) + 1);

    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    // The 99s from index capacity on are guard values: a write beyond the promised maximum changes
    // the first of them.
    std::vector<float> outLeft(capacity + 16, 99.0f), outRight(capacity + 16, 99.0f);
    const int first = converter.Process(left.data(), right.data(), outLeft.data(), outRight.data());
    EXPECT_EQ(first, static_cast<int>(64 * converter.GetRatio()));
    EXPECT_NEAR(outLeft[0], 0.0f, 1e-3f) << "the first frames come from the zeroed history";

    long total = first;
    for (int call = 1; call < 2000; ++call)
    {
        const int n = converter.Process(left.data(), right.data(), outLeft.data(), outRight.data());
        ASSERT_LE(n, capacity);
        ASSERT_TRUE(c.steadyCounts.count(n)) << "call " << call << " gave " << n;
        ASSERT_EQ(outLeft[capacity], 99.0f) << "wrote past the largest possible result";
        total += n;
    }
    // Over many calls the output keeps pace with the input at the ratio.
    EXPECT_NEAR(total, 2000 * 64 * c.rate / 48000.0, 2.0);
}

INSTANTIATE_TEST_SUITE_P(DeviceRates, SampleRateConverterRates,
                         ::testing::Values(RateCase{44100.0, {58, 59}}, RateCase{96000.0, {128}},
                                           RateCase{192000.0, {256}}, RateCase{384000.0, {512}},
                                           RateCase{22050.0, {29, 30}}));

TEST(SampleRateConverter, ConstantInputSettlesAtTheConvertersGain)
{
    SampleRateConverter converter;
    converter.Prepare(44100.0);
    std::vector<float> ones(64, 1.0f);
    std::vector<float> outLeft(128), outRight(128);
    int n = 0;
    for (int call = 0; call < 50; ++call)
        n = converter.Process(ones.data(), ones.data(), outLeft.data(), outRight.data());
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NEAR(outLeft[i], 0.95f, 0.005f);
        EXPECT_EQ(outLeft[i], outRight[i]);
    }
}

TEST(SampleRateConverter, KeepsTheFrequencyOfATone)
{
    // 1000 Hz at 48 kHz in, 44.1 kHz out: still 1000 Hz, measured by zero crossings.
    SampleRateConverter converter;
    converter.Prepare(44100.0);
    std::vector<float> in(64), out, outLeft(128), outRight(128);
    // Runs on across the calls, so the sine has no phase jump at block edges that would add
    // crossings.
    long t = 0;
    for (int call = 0; call < 1500; ++call)
    {
        for (float& v : in)
            v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * t++ / 48000.0));
        const int n = converter.Process(in.data(), in.data(), outLeft.data(), outRight.data());
        out.insert(out.end(), outLeft.begin(), outLeft.begin() + n);
    }
    int crossings = 0;
    float peak = 0.0f;
    const size_t skip = 2000;
    for (size_t i = skip + 1; i < out.size(); ++i)
    {
        crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f);
        peak = std::max(peak, std::fabs(out[i]));
    }
    // A cycle crosses zero twice. 1500 blocks are 2 s of input, which leaves about 1.95 s after
    // the skipped start.
    const double seconds = (out.size() - skip - 1) / 44100.0;
    EXPECT_NEAR(crossings / (2.0 * seconds), 1000.0, 2.0);
    EXPECT_NEAR(peak, 0.5f * 0.95f, 0.01f);
}

TEST(SampleRateConverter, KaiserWindowIsSymmetricAndPeaksAtTheCentre)
{
    std::vector<float> w(768);
    SampleRateConverter::BuildKaiserWindow(w.data(), 8.0, 768);
    // An even length has no middle sample: the centre lies between 383 and 384, which share the
    // top value.
    for (int i = 0; i < 384; ++i)
        ASSERT_EQ(w[i], w[767 - i]);
    EXPECT_NEAR(w[384], 1.0f, 1e-4f);
    EXPECT_LT(w[0], 0.01f);
    EXPECT_NEAR(SampleRateConverter::BesselI0(0.0), 1.0, 1e-12);
    EXPECT_NEAR(SampleRateConverter::BesselI0(1.0), 1.2660658777520082, 1e-12);
}

} // namespace
