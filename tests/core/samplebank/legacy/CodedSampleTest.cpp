// The coded sample form: the expansion table and companding curve, the decoder step with
// its worked values, and the coder with its predictor estimate and level reduction.

#include "CodedSample.h"
#include "PredictiveSampleCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace Corvane
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// The decoder replaces codes with samples in place, so the codes are taken by value and the
// caller's vector survives. Selector 0 goes with the null word arrays: nothing is probed.
std::vector<int32_t> Decode(std::vector<int32_t> codes, PredictorCoefficients coefficients)
{
    CodedSampleDecodeProbed(codes.data(), int(codes.size()), coefficients.c0, coefficients.c1, 0, nullptr, nullptr,
                            nullptr, nullptr);
    return codes;
}

// The amplitude is a fraction of full scale, and a frequency of 0.01 cycles per sample gives a
// period of 100 samples. The cast rounds toward zero.
std::vector<int32_t> Sine(int count, double amplitude, double cyclesPerSample)
{
    std::vector<int32_t> samples(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        samples[size_t(n)] = static_cast<int32_t>(amplitude * kFullScale * std::sin(2.0 * kPi * cyclesPerSample * n));
    return samples;
}

TEST(CodedSampleExpansion, TableEndsAndMirror)
{
    EXPECT_EQ(ExpandCode(0), 0);
    EXPECT_EQ(ExpandCode(1), 6);
    EXPECT_EQ(ExpandCode(127), 31378);
    EXPECT_EQ(ExpandCode(-1), -6);
    EXPECT_EQ(ExpandCode(-127), -31378);
    // Code -128 has no positive partner, so the mirror ends at 127 and this value stands alone.
    EXPECT_EQ(ExpandCode(-128), -32763);
    // With 1 as the second argument the curve runs backwards: a code in the top byte comes back as
    // its expansion times 65536.
    EXPECT_EQ(CompandSample(127 << 24, 1), 31378 * 65536);
    EXPECT_EQ(CompandSample(0, 5), 0);
}

TEST(CodedSampleExpansion, CompandingCurveWorkedValues)
{
    EXPECT_EQ(CompandSample(kFullScale, 0), 2147483646);
    // The right shift that leaves the code rounds down, not toward zero. Hence full scale gives
    // 127 but its negative gives -128, and further below 1 gives code 0 while -1 gives code -1.
    EXPECT_EQ(CompandSample(kFullScale, 0) >> 24, 127);
    EXPECT_EQ(CompandSample(-kFullScale, 0), -2147483646);
    EXPECT_EQ(CompandSample(-kFullScale, 0) >> 24, -128);
    EXPECT_EQ(CompandSample(1, 0), 45);
    EXPECT_EQ(CompandSample(1, 0) >> 24, 0);
    EXPECT_EQ(CompandSample(-1, 0), -45);
    EXPECT_EQ(CompandSample(-1, 0) >> 24, -1);
}

TEST(CodedSampleDecoder, WorkedValues)
{
    // With no past output there is nothing to predict from, so the coefficients have no effect on
    // zero codes.
    EXPECT_EQ(Decode({0, 0, 0}, {1234, -5678}), (std::vector<int32_t>{0, 0, 0}));
    // This is 31378 x 65536; the next line is -32763 x 65536, which still fits in 32 bits.
    EXPECT_EQ(Decode({127}, {0, 0}), (std::vector<int32_t>{2056388608}));
    EXPECT_EQ(Decode({-128}, {0, 0}), (std::vector<int32_t>{-2147155968}));
    // With c0 = 1.0 each code 127 adds its expansion until the value saturates.
    EXPECT_EQ(Decode({127, 127, 127}, {16384, 0}), (std::vector<int32_t>{2056388608, kFullScale, kFullScale}));
    // y[n] = y[n-1] / 2 + y[n-2] / 4 + T[code] x 65536.
    const int32_t first = 6 * 65536;
    // Coefficients count 16384 as 1.0, so 8192 is one half and 4096 one quarter. The three values
    // are 393216, then 196608 + 786432 = 983040, then 491520 + 98304 = 589824, the last from
    // prediction alone because its code is 0.
    const int32_t second = first / 2 + 12 * 65536;
    const int32_t third = second / 2 + first / 4;
    EXPECT_EQ(Decode({1, 2, 0}, {8192, 4096}), (std::vector<int32_t>{first, second, third}));
}

TEST(CodedSampleDecoder, PredictionAloneLeavesTheRing)
{
    int32_t ring[kCodedRingSize] = {};
    int32_t value = 127;
    // With the flag true, frame 0 expands the code and stores its output in the ring, where the
    // next step finds it as y[n-1].
    CodedSampleDecodeStep(value, 16384, 0, 2, ring, true, 0, nullptr);
    int32_t predicted = 0;
    const double fraction = CodedSampleDecodeStep(predicted, 16384, 0, 2, ring, false, 1, nullptr);
    EXPECT_EQ(predicted, 2056388608);
    // The step returns the prediction as a fraction of 2^46 - 1. Here that is about 0.9576, the
    // same as 31378 / 32768.
    EXPECT_NEAR(fraction, 2.0 * 16384.0 * 2056388608.0 / 70368744177663.0, 1e-12);
    EXPECT_EQ(ring[1], 0) << "frame 1 would have written slot 1";
}

TEST(CodedSampleDecoder, ProbesCaptureEachFramesSelectedValue)
{
    struct Case
    {
        int32_t selector;
        int64_t value; // frame 1 of codes {1, 2} with c0 = 1.0
    };
    // Frame 0 leaves 6 x 65536. Frame 1 has code 2 (selector 1), its expansion 12 x 65536 (2),
    // that times 32768 (3), the sum of expansion and prediction (5), the product of c0 and the
    // last output (6) and twice that product (7).
    const Case cases[] = {
        {1, 2},
        {2, 12 * 65536},
        {3, int64_t(12) * 65536 * 32768},
        {5, 18 * 65536},
        {6, int64_t(16384) * 6 * 65536},
        {7, int64_t(2) * 16384 * 6 * 65536},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> values = {1, 2};
        std::vector<int32_t> words[4];
        // Each word array holds one entry per frame, so index 1 below is frame 1.
        for (auto& w : words)
            w.assign(2, 0);
        CodedSampleDecodeProbed(values.data(), 2, 16384, 0, c.selector, words[0].data(), words[1].data(),
                                words[2].data(), words[3].data());
        // The value is split as unsigned so that the shift brings in no sign bits. Selector 3
        // shows why two words are compared: 12 x 2^31 is 6 x 2^32, so the low word is 0 and the
        // next is 6.
        const auto bits = static_cast<uint64_t>(c.value);
        EXPECT_EQ(words[0][1], static_cast<int32_t>(static_cast<uint32_t>(bits))) << "selector " << c.selector;
        EXPECT_EQ(words[1][1], static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))) << "selector " << c.selector;
    }
}

TEST(PredictiveSampleCoder, SilenceGivesZeroCoefficientsAndGainOne)
{
    std::vector<int32_t> samples(64, 0);
    // Starting at 99 shows that the coder writes the zeros itself.
    PredictorCoefficients coefficients{99, 99};
    EXPECT_EQ(CodedSampleEncodeWithGain(samples.data(), 64, coefficients), 1.0);
    EXPECT_EQ(coefficients.c0, 0);
    EXPECT_EQ(coefficients.c1, 0);
    // The carried rounding offset dithers silence by the smallest code at most.
    for (int32_t value : Decode(samples, coefficients))
        EXPECT_LE(std::abs(value), ExpandCode(1) * 65536);
    // Null samples are reported by a gain of -1.0, a value no successful call in these tests
    // returns.
    EXPECT_EQ(CodedSampleEncodeWithGain(nullptr, 64, coefficients), -1.0);
}

TEST(PredictiveSampleCoder, QuietSineDecodesCloseToTheInput)
{
    const std::vector<int32_t> input = Sine(2000, 0.5, 0.01);
    std::vector<int32_t> samples = input;
    PredictorCoefficients coefficients;
    const double gain = CodedSampleEncodeWithGain(samples.data(), int(samples.size()), coefficients);
    // The gain has to be exactly 1.0 here, since the decoded values are compared with the input as
    // it was, without undoing a level change.
    EXPECT_EQ(gain, 1.0);
    EXPECT_NE(coefficients.c0, 0);
    for (int32_t code : samples)
    {
        EXPECT_GE(code, -128);
        EXPECT_LE(code, 127);
    }
    const std::vector<int32_t> decoded = Decode(samples, coefficients);
    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR(decoded[n], input[n], 0.02 * kFullScale) << n;
}

TEST(PredictiveSampleCoder, LoudInputIsReducedUntilNothingExceedsFullScale)
{
    // A full-scale square: its predictor overshoots at every edge.
    std::vector<int32_t> input(400);
    // Each half period is 50 samples long, so the 400 samples hold eight plateaus and seven edges.
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = (n / 50) % 2 == 0 ? kFullScale : -kFullScale;
    std::vector<int32_t> samples = input;
    PredictorCoefficients coefficients;
    const double gain = CodedSampleEncodeWithGain(samples.data(), int(samples.size()), coefficients);
    ASSERT_GT(gain, 1.0);
    std::vector<int32_t> scaled(input.size());
    // Repeats the coder's last pass: the returned gain is the divisor of the input. Multiplying by
    // the reciprocal and truncating matter, because the codes are compared exactly and another
    // rounding could change one.
    for (size_t n = 0; n < input.size(); ++n)
        scaled[n] = static_cast<int32_t>(std::trunc(input[n] * (1.0 / gain)));
    // The block coder overwrites scaled with codes, which is why scaled can be compared with
    // samples afterwards.
    EXPECT_LE(CodedSampleEncodeBlock(scaled.data(), int(scaled.size()), coefficients), 1.0);
    EXPECT_EQ(scaled, samples) << "the codes are those of the last pass";
}

TEST(PredictiveSampleCoder, ShapingTypeTwoCodesThePlainCompandedSignal)
{
    const std::vector<int32_t> input = {1 << 20, -(1 << 24), 1 << 29, -5, 0};
    std::vector<int32_t> samples = input;
    // Zero coefficients remove the prediction, and with this shaping type no error is carried on,
    // so each code depends on its own input alone.
    CodedSampleEncodeShaped(samples.data(), int(samples.size()), {0, 0}, 2);
    for (size_t n = 0; n < input.size(); ++n)
        EXPECT_EQ(samples[n], CompandSample(input[n], 0) >> 24) << n;
}

// An AR(2) impulse response with poles at the radius: least squares finds it exactly.
std::vector<double> Resonance(double radius, double angle, int count)
{
    // A pole pair at radius r and angle t gives a1 = -2 r cos t and a2 = r x r, so the radius can
    // be read back as the square root of a2.
    const double a1 = -2.0 * radius * std::cos(angle);
    const double a2 = radius * radius;
    std::vector<double> signal(static_cast<size_t>(count));
    for (size_t n = 0; n < signal.size(); ++n)
    {
        const double previous = n >= 1 ? signal[n - 1] : 0.0;
        const double beforePrevious = n >= 2 ? signal[n - 2] : 0.0;
        // Only n = 0 gets an impulse, of 0.5; from there on each value follows exactly from the
        // two before it.
        signal[n] = (n == 0 ? 0.5 : 0.0) - a1 * previous - a2 * beforePrevious;
    }
    return signal;
}

TEST(PredictiveSampleCoder, PoleRadiusLimit)
{
    struct Case
    {
        double radius;
        double expected;
    };
    // A radius of 1.0 comes back as 0.95, so a2 is 0.9025 instead of 1. Radii 0.9 and 0.89 pass
    // unchanged, and the angle is kept in each case.
    const Case cases[] = {{1.0, 0.95}, {0.9, 0.9}, {0.89, 0.89}};
    const double angle = 0.3;
    for (const Case& c : cases)
    {
        const std::vector<double> signal = Resonance(c.radius, angle, 400);
        double result[3] = {};
        ASSERT_EQ(EstimatePredictor(result, 3, nullptr, 0, signal.data(), int(signal.size())), 0);
        EXPECT_EQ(result[0], 1.0);
        EXPECT_NEAR(result[2], c.expected * c.expected, 1e-6) << c.radius;
        EXPECT_NEAR(result[1], -2.0 * c.expected * std::cos(angle), 1e-6) << c.radius;
    }
}

TEST(PredictiveSampleCoder, OnlyTheSecondOrderPredictorExists)
{
    const std::vector<double> signal = Resonance(0.5, 0.2, 50);
    double result[3] = {7.0, 7.0, 7.0};
    double extra[1] = {};
    // The result needs three slots, a leading 1 and two coefficients. A length of 2 or any extra
    // term is refused, and the 7.0 checked below shows that a refused call writes nothing.
    EXPECT_EQ(EstimatePredictor(result, 2, nullptr, 0, signal.data(), 50), -1);
    EXPECT_EQ(EstimatePredictor(result, 3, extra, 1, signal.data(), 50), -1);
    EXPECT_EQ(result[1], 7.0);
    const std::vector<double> zeros(50, 0.0);
    double kept[3] = {1.0, 0.25, 0.01};
    // Silence still returns 0, so the return value does not tell a caller that nothing was solved.
    // Callers must put usable values in the result beforehand.
    EXPECT_EQ(EstimatePredictor(kept, 3, nullptr, 0, zeros.data(), 50), 0);
    EXPECT_EQ(kept[1], 0.25) << "a singular system leaves the result";
    EXPECT_EQ(kept[2], 0.01);
}

TEST(PredictiveSampleCoder, SolverFitsExtraTerms)
{
    // s[n] = 0.5 s[n-1] exactly, except row 0, which the unit column absorbs.
    std::vector<double> signal = {3.0, 1.5, 0.75, 0.375, 0.1875};
    double result[2] = {};
    double extra[1] = {};
    ASSERT_EQ(SolveLinearPredictor(result, 2, extra, 1, signal.data(), int(signal.size())), 0);
    EXPECT_DOUBLE_EQ(result[0], 1.0);
    // The coefficients belong to s[n] + a s[n-1], hence -0.5 for a signal that halves. Row 0 has
    // no predecessor, so its whole value 3.0 goes to the extra term.
    EXPECT_NEAR(result[1], -0.5, 1e-12);
    EXPECT_NEAR(extra[0], 3.0, 1e-12);
}
} // namespace
} // namespace Corvane
