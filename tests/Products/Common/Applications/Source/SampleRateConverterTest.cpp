#include "SampleRateConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{

using Corvane::Common::SampleRateConverter;

struct RateCase
{
    double rate;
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
    EXPECT_EQ(capacity, static_cast<int>(65.0f * static_cast<float>(c.rate / 48000.0)) + 1);

    std::vector<float> left(64, 0.5f), right(64, -0.5f);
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
    const double seconds = (out.size() - skip - 1) / 44100.0;
    EXPECT_NEAR(crossings / (2.0 * seconds), 1000.0, 2.0);
    EXPECT_NEAR(peak, 0.5f * 0.95f, 0.01f);
}

TEST(SampleRateConverter, KaiserWindowIsSymmetricAndPeaksAtTheCentre)
{
    std::vector<float> w(768);
    SampleRateConverter::BuildKaiserWindow(w.data(), 8.0, 768);
    for (int i = 0; i < 384; ++i)
        ASSERT_EQ(w[i], w[767 - i]);
    EXPECT_NEAR(w[384], 1.0f, 1e-4f);
    EXPECT_LT(w[0], 0.01f);
    EXPECT_NEAR(SampleRateConverter::BesselI0(0.0), 1.0, 1e-12);
    EXPECT_NEAR(SampleRateConverter::BesselI0(1.0), 1.2660658777520082, 1e-12);
}

// The converter's algorithm written out plainly, one 48-tap dot product per channel and phase,
// on plain histories that keep whatever lies past the newest frame.
class DirectConverter
{
public:
    explicit DirectConverter(double outputRate)
        : ratio(static_cast<float>(outputRate / 48000.0)), step(1.0 / ratio),
          left(std::max(836, 385 + 64 + static_cast<int>(std::ceil(step)) + 2), 0.0f), right(left.size(), 0.0f)
    {
        float window[768];
        SampleRateConverter::BuildKaiserWindow(window, 8.0, 768);
        const double w = static_cast<float>(std::min(48000.0, outputRate) * 0.85 / (48000.0 * 16)) * 3.1415927f;
        float sum = 0.0f;
        for (int i = 0; i < 768; ++i)
        {
            const double t = (i + 0.5 - 384) * w;
            coefficients[i] = static_cast<float>(std::sin(t) / t) * window[i];
            sum += coefficients[i];
        }
        const float scale = 15.2f / sum;
        for (float& c : coefficients)
            c *= scale;
    }

    int Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight)
    {
        std::memcpy(left.data() + fill, inLeft, 64 * sizeof(float));
        std::memcpy(right.data() + fill, inRight, 64 * sizeof(float));
        fill += 64;
        const int available = fill - static_cast<int>(position) - 385;
        if (available <= 0)
            return 0;
        const int count = static_cast<int>(static_cast<float>(available) * ratio);
        double x = position + 385;
        for (int i = 0; i < count; ++i, x += step)
        {
            const double phase = x * 16;
            const int k = static_cast<int>(phase) & 15;
            const int l = (static_cast<int>(phase) + 1) & 15;
            const double frac = phase - static_cast<int>(phase);
            const int j0 = static_cast<int>(x);
            const int j1 = static_cast<int>(x + 0.0625);
            outLeft[i] = static_cast<float>(Dot(k, left, j0) * (1.0 - frac) + Dot(l, left, j1) * frac);
            outRight[i] = static_cast<float>(Dot(k, right, j0) * (1.0 - frac) + Dot(l, right, j1) * frac);
        }
        position += count * step;
        const int consumed = static_cast<int>(position);
        std::copy(left.begin() + consumed, left.begin() + fill, left.begin());
        std::copy(right.begin() + consumed, right.begin() + fill, right.begin());
        fill -= consumed;
        position -= consumed;
        return count;
    }

private:
    float Dot(int phase, const std::vector<float>& history, int newest) const
    {
        float sum = 0.0f;
        for (int t = 0; t < 48; ++t)
            sum += coefficients[phase + 16 * t] * history[newest - t];
        return sum;
    }

    float ratio;
    double step;
    float coefficients[768];
    std::vector<float> left, right;
    int fill = 385;
    double position = 0.0;
};

TEST(SampleRateConverter, RendersTheBitsOfThePlainDotProducts)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (const double rate : {44100.0, 48000.5, 96000.0, 192000.0, 22050.0, 8000.0})
    {
        SampleRateConverter converter;
        converter.Prepare(rate);
        DirectConverter direct(rate);
        std::vector<float> inLeft(64), inRight(64), left(512), right(512), expectedLeft(512), expectedRight(512);
        for (int call = 0; call < 400; ++call)
        {
            for (int i = 0; i < 64; ++i)
            {
                inLeft[i] = sample(random);
                inRight[i] = call % 5 == 0 ? 0.0f : std::sin(0.2f * (64 * call + i));
            }
            const int count = converter.Process(inLeft.data(), inRight.data(), left.data(), right.data());
            ASSERT_EQ(count, direct.Process(inLeft.data(), inRight.data(), expectedLeft.data(), expectedRight.data()));
            ASSERT_EQ(std::memcmp(left.data(), expectedLeft.data(), count * sizeof(float)), 0) << rate << " " << call;
            ASSERT_EQ(std::memcmp(right.data(), expectedRight.data(), count * sizeof(float)), 0) << rate << " " << call;
        }
    }
}

} // namespace
