// The EQ's audio path against a double-precision reference of the same filters computed
// here, its flat setting as identity, the trim ramp and the on/off crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "ThreeBandEQDsp.h"

namespace Corvane {
namespace ThreeBandEQDspTests {

// Feeds interleaved stereo blocks of 64 frames through the float EQ and compares the result with a
// double-precision cascade built from the same formulas. SettingsOf turns a Design into the float
// coefficients the processing call takes, while Reference turns the same Design into double
// biquads. The state object carries filter history, mix and trim from block to block, so a test
// keeps one state and processes its blocks in order. OnState starts with the crossfade finished
// and the trim settled; the last two tests then change a setting on such a state to watch the trim
// ramp and the crossfade.
constexpr int kFrames = 64;
constexpr int kSamples = 2 * kFrames;
constexpr double kPiD = 3.14159265358979323846;

// The EQ's design in double precision, from the same formulas.
struct ReferenceBiquad
{
    // The defaults form an identity filter: with b0 = 1 and the rest 0, Run returns its input. The
    // shelf design leaves b2 and a2 at 0, which makes it a first-order section.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double Run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        // The older history slots are filled before the newer ones; the other order would put the
        // current sample in both.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2: H = B(z) / (1 - a1 z^-1 - a2 z^-2).
    double Magnitude(double hz) const
    {
        // z^-1 on the unit circle at the frequency hz, for a sample rate of 48 kHz.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPiD * hz / 48000.0);
        const std::complex<double> z2 = z1 * z1;
        return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 - a1 * z1 - a2 * z2));
    }
};

// With low set, the gain is g at 0 Hz and 1 at half the sample rate; otherwise the two ends change
// places. For g = 2 the low shelf gives 2ag / 2a = 2 at 0 Hz.
ReferenceBiquad ReferenceShelf(double a, double g, bool low)
{
    ReferenceBiquad f;
    double k;
    // Boost scales the zero's term by g, cut scales the pole's term by 1 / g. A cut by g is
    // therefore the exact reciprocal of a boost by 1 / g, and both branches agree at g = 1.
    if (g >= 1) {
        k = 1 / (1 + a);
        f.b0 = (1 + a * g) * k;
        f.b1 = (1 - a * g) * k;
        f.a1 = (1 - a) * k;
    } else {
        k = 1 / (1 + a / g);
        f.b0 = (1 + a) * k;
        f.b1 = (1 - a) * k;
        f.a1 = (1 - a / g) * k;
    }
    // The formulas above leave the signs open: negating b1 puts the gain at the low end, negating
    // a1 puts it at the high end.
    if (low)
        f.b1 = -f.b1;
    else
        f.a1 = -f.a1;
    return f;
}

ReferenceBiquad ReferencePeaking(double hz, double g)
{
    const double w = hz * 2 * kPiD / 48000;
    // The limit keeps the half angle below pi / 2, where the tangent runs to infinity. At 3200 Hz
    // the half angle is about 0.209, far below it.
    const double t = std::tan(std::min(0.5 * w, 1.4922565));
    // The cosine takes the unlimited angle, so the limit affects t alone.
    const double c = std::cos(w);
    ReferenceBiquad f;
    if (g >= 1) {
        const double k = 1 / (1 + t);
        f.b0 = (1 + t * g) * k;
        f.b2 = (1 - t * g) * k;
        f.a2 = -(1 - t) * k;
    } else {
        const double k = 1 / (1 + t / g);
        f.b0 = (1 + t) * k;
        f.b2 = (1 - t) * k;
        f.a2 = -(1 - t / g) * k;
    }
    // The normaliser is worked out again because each branch's k ends with its scope. b1 and a1
    // are exact opposites in both branches.
    const double k = g >= 1 ? 1 / (1 + t) : 1 / (1 + t / g);
    f.b1 = -2 * c * k;
    f.a1 = 2 * c * k;
    return f;
}

// Gains are in dB and midHz in Hz, but trim is a linear factor: 0.5 halves the amplitude.
struct Design
{
    double lowDb, midHz, midDb, highDb, trim;
};

ThreeBandEQSettings SettingsOf(const Design& d)
{
    using namespace ThreeBandEQMath;
    ThreeBandEQSettings s;
    s.enabled = 1;
    s.trim = float(d.trim);
    // The gain helper takes tenths of a dB, hence the factor 10: 6.0 dB goes in as 60. The corners
    // of 80 Hz and 10 kHz must stay equal to those in Reference, or the two sides describe
    // different filters.
    const Shelf low = LowShelf(LowShelfFactor(80.0f), GainOfTenthsDb(float(d.lowDb * 10)));
    const Shelf high = HighShelf(HighShelfFactor(10000.0f), GainOfTenthsDb(float(d.highDb * 10)));
    const Peaking mid = PeakingCoefficients(PeakingPrewarp(float(d.midHz), 1.0f), GainOfTenthsDb(float(d.midDb * 10)));
    s.lowB0 = low.b0, s.lowB1 = low.b1, s.lowA1 = low.a1;
    s.highB0 = high.b0, s.highB1 = high.b1, s.highA1 = high.a1;
    s.midB0 = mid.b0, s.midB1 = mid.b1, s.midB2 = mid.b2, s.midA1 = mid.a1, s.midA2 = mid.a2;
    return s;
}

// One instance holds the history of one channel, so it must be fed the consecutive samples of that
// channel.
struct Reference
{
    explicit Reference(const Design& d)
        : low(ReferenceShelf(std::tan(80 * kPiD / 48000), std::pow(10.0, d.lowDb / 20), true)),
          high(ReferenceShelf(std::tan(kPiD / 2 - 10000 * kPiD / 48000), std::pow(10.0, d.highDb / 20), false)),
          mid(ReferencePeaking(d.midHz, std::pow(10.0, d.midDb / 20))),
          trim(d.trim)
    {
    }
    // Trim comes first, then low shelf, high shelf and mid. The sections are linear and in series,
    // which is why Magnitude can simply multiply their gains.
    double Run(double x) { return mid.Run(high.Run(low.Run(trim * x))); }
    double Magnitude(double hz) const { return trim * low.Magnitude(hz) * high.Magnitude(hz) * mid.Magnitude(hz); }

    ReferenceBiquad low, high, mid;
    double trim;
};

// An EQ that is already on: mix 1, trim at its target.
ThreeBandEQState OnState(const ThreeBandEQSettings& settings)
{
    ThreeBandEQState state;
    state.mix = 1.0f;
    // With any other start value the first frames would contain the ramp towards the target and
    // miss the reference.
    state.trimNow = settings.trim;
    return state;
}

// Between them the designs boost and cut each band, so both branches of the shelf and peaking
// formulas run. They also include a flat high band and a trim other than 1.
const Design kDesigns[] = {
    {6.0, 1000.0, -9.0, 12.0, 1.0},
    {-18.0, 3200.0, 18.0, -18.0, 0.5},
    {12.0, 200.0, 4.5, 0.0, 1.0},
};

TEST(ThreeBandEQ, TheImpulseResponseMatchesADoublePrecisionReference)
{
    // Single-precision coefficients and state against double: within 1e-4 of full scale.
    for (const Design& design : kDesigns) {
        const ThreeBandEQSettings settings = SettingsOf(design);
        // State and reference live outside the block loop, so the tail of the impulse runs on
        // through 16 * 64 = 1024 frames.
        ThreeBandEQState state = OnState(settings);
        Reference left(design);
        double worst = 0;
        float input[kSamples];
        float output[kSamples];
        for (int block = 0; block < 16; ++block) {
            for (int frame = 0; frame < kFrames; ++frame) {
                input[2 * frame] = block == 0 && frame == 0 ? 1.0f : 0.0f;
                input[2 * frame + 1] = 0.0f;
            }
            ProcessThreeBandEQ(state, settings, input, output);
            for (int frame = 0; frame < kFrames; ++frame) {
                worst = std::max(worst, std::fabs(output[2 * frame] - left.Run(input[2 * frame])));
                // The right input is silent and must stay exactly 0, which shows that the left
                // channel's history does not leak into it.
                EXPECT_EQ(output[2 * frame + 1], 0.0f);
            }
        }
        EXPECT_LT(worst, 1e-4) << design.lowDb << " " << design.midHz;
    }
}

TEST(ThreeBandEQ, ASineComesOutWithTheReferencesMagnitude)
{
    // After 2 s the sine's amplitude over whole cycles is within 0.1 % of |H|.
    const double frequencies[] = {50.0, 1000.0, 3200.0, 12000.0};
    for (const Design& design : kDesigns)
        for (double hz : frequencies) {
            const ThreeBandEQSettings settings = SettingsOf(design);
            ThreeBandEQState state = OnState(settings);
            const Reference reference(design);
            const int blocks = 1500;
            const int measured = 750; // the last 1 s: whole cycles of every frequency above
            double sinSum = 0, cosSum = 0;
            float input[kSamples];
            float output[kSamples];
            for (int block = 0; block < blocks; ++block) {
                for (int frame = 0; frame < kFrames; ++frame) {
                    // The phase comes from the absolute frame number, so the sine continues
                    // without a jump at block borders.
                    const double phase = 2 * kPiD * hz * double(block * kFrames + frame) / 48000;
                    input[2 * frame] = input[2 * frame + 1] = float(0.5 * std::sin(phase));
                }
                ProcessThreeBandEQ(state, settings, input, output);
                // The first 750 blocks, 48000 frames, let the filters' starting transient die away
                // before the sums begin.
                if (block < blocks - measured)
                    continue;
                for (int frame = 0; frame < kFrames; ++frame) {
                    const double phase = 2 * kPiD * hz * double(block * kFrames + frame) / 48000;
                    sinSum += output[2 * frame] * std::sin(phase);
                    cosSum += output[2 * frame] * std::cos(phase);
                }
            }
            // Correlating with sine and cosine makes the result independent of the filter's phase
            // shift. Each sum grows by half the amplitude per frame: at unity gain sinSum is 0.25
            // * 48000 = 12000, and 2 * 12000 / 48000 / 0.5 = 1.
            const double amplitude = 2 * std::hypot(sinSum, cosSum) / (measured * kFrames) / 0.5;
            const double expected = reference.Magnitude(hz);
            EXPECT_NEAR(amplitude / expected, 1.0, 1e-3) << hz << " Hz, low " << design.lowDb;
        }
}

TEST(ThreeBandEQ, FlatBandsMakeTheTrimmedInputAndTheirCoefficientsCancel)
{
    using namespace ThreeBandEQMath;
    const Shelf low = LowShelf(LowShelfFactor(80.0f), 1.0f);
    const Shelf high = HighShelf(HighShelfFactor(10000.0f), 1.0f);
    const Peaking mid = PeakingCoefficients(PeakingPrewarp(3200.0f, 1.0f), 1.0f);
    // These comparisons are exact on purpose. With b0 = 1 and each b the negative of its a, a
    // filter starting from rest returns its input, apart from rounding.
    EXPECT_EQ(low.b0, 1.0f);
    EXPECT_EQ(low.b1, -low.a1);
    EXPECT_EQ(high.b0, 1.0f);
    EXPECT_EQ(high.b1, -high.a1);
    EXPECT_EQ(mid.b0, 1.0f);
    EXPECT_EQ(mid.b1, -mid.a1);
    EXPECT_EQ(mid.b2, -mid.a2);

    for (float trim : {1.0f, 0.5f}) {
        const ThreeBandEQSettings settings = SettingsOf({0.0, 3200.0, 0.0, 0.0, trim});
        ThreeBandEQState state = OnState(settings);
        float input[kSamples];
        float output[kSamples];
        uint32_t x = 1;
        double worst = 0;
        for (int block = 0; block < 20; ++block) {
            for (float& sample : input) {
                // Repeatable noise: the unsigned product wraps by definition, and the scale brings
                // the signed 32-bit range to about -1 to 1.
                x = x * 196314165u + 907633515u;
                sample = float(int32_t(x)) * 4.656613e-10f;
            }
            ProcessThreeBandEQ(state, settings, input, output);
            for (int i = 0; i < kSamples; ++i)
                worst = std::max(worst, double(std::fabs(output[i] - trim * input[i])));
        }
        EXPECT_LT(worst, 1e-6) << trim;
    }
}

TEST(ThreeBandEQ, TheMidPrewarpAngleIsLimitedAboveAbout22800Hz)
{
    using namespace ThreeBandEQMath;
    EXPECT_NEAR(0.5f * 10000.0f * kRadiansPerHz, 0.6545f, 1e-4f);
    EXPECT_EQ(PeakingPrewarp(10000.0f, 1.0f).t, std::tan(0.5f * 10000.0f * kRadiansPerHz));
    // Unlimited, 30000 Hz would give an angle of 1.96, beyond pi / 2, where the tangent is
    // negative. At 24000 Hz, checked next, the angle would be pi / 2 itself.
    EXPECT_EQ(PeakingPrewarp(30000.0f, 1.0f).t, std::tan(1.4922565f));
    EXPECT_TRUE(std::isfinite(PeakingPrewarp(24000.0f, 0.1f).t));
    EXPECT_NEAR(GainOfTenthsDb(60.0f), std::pow(10.0, 0.3), 1e-5);
}

TEST(ThreeBandEQ, TheTrimMovesAFractionOfTheWayEveryFrame)
{
    ThreeBandEQSettings settings = SettingsOf({0.0, 3200.0, 0.0, 0.0, 1.0});
    ThreeBandEQState state = OnState(settings);
    // The target moves after the state was made, so the ramp starts at 1 and heads for 2.
    settings.trim = 2.0f;
    float input[kSamples];
    float output[kSamples];
    for (float& sample : input)
        sample = 0.25f;
    double trim = 1.0;
    for (int block = 0; block < 3; ++block) {
        ProcessThreeBandEQ(state, settings, input, output);
        for (int frame = 0; frame < kFrames; ++frame) {
            // The step comes before the comparison, so the first frame already has 1 + 1/256 =
            // 1.00390625. After 192 frames the trim has reached about 1.53, still short of 2.
            trim += (2.0 - trim) / 256.0;
            EXPECT_NEAR(output[2 * frame], 0.25 * trim, 1e-6) << block << " " << frame;
        }
    }
    // The tolerance is far finer than a float's spacing near 1.5, about 1.2e-7, so the ramp has to
    // be accumulated in double precision.
    EXPECT_NEAR(state.trimNow, trim, 1e-12);
}

TEST(ThreeBandEQ, SwitchingOffFadesToDryOver1152FramesAndOnStartsFromClearedFilters)
{
    ThreeBandEQSettings settings = SettingsOf({12.0, 1000.0, 12.0, 12.0, 1.0});
    ThreeBandEQState state = OnState(settings);
    float input[kSamples];
    float output[kSamples];
    // Each channel holds its own constant, so swapped channels would show in the output and in the
    // peaks.
    for (int i = 0; i < kSamples; ++i)
        input[i] = i % 2 == 0 ? 0.5f : -0.25f;
    for (int block = 0; block < 4; ++block)
        ProcessThreeBandEQ(state, settings, input, output);
    settings.enabled = 0;
    // 18 blocks of 64 frames are exactly the 1152 frames of the fade. The mix must still be above
    // 0 before each of them and exactly 0 after the last.
    for (int block = 0; block < 18; ++block) {
        EXPECT_GT(state.mix, 0.0f) << block;
        ProcessThreeBandEQ(state, settings, input, output);
    }
    EXPECT_EQ(state.mix, 0.0f) << "18 blocks of 1/1152 a frame";
    ProcessThreeBandEQ(state, settings, input, output);
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i]);
    // Peaks are magnitudes, so the right channel's -0.25 reads as 0.25. They cover this dry block
    // alone, since the boosted blocks before it were louder.
    EXPECT_EQ(state.inputPeak[0], 0.5f);
    EXPECT_EQ(state.outputPeak[1], 0.25f);

    // On again: the filters start from rest and the mix rises from 0.
    state.lowY1[0] = 123.0f;
    // The value just planted in the filter history would swamp the output if switching on did not
    // clear it.
    settings.enabled = 1;
    ProcessThreeBandEQ(state, settings, input, output);
    EXPECT_NEAR(state.mix, 64.0 / 1152.0, 1e-5);
    Reference reference({12.0, 1000.0, 12.0, 12.0, 1.0});
    float mix = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The mix steps before it is used, so the first frame is already 1/1152 wet. After 64
        // frames it stands at about 0.056.
        mix = std::min(mix + ThreeBandEQMath::kMixStep, 1.0f);
        const double eq = reference.Run(0.5);
        EXPECT_NEAR(output[2 * frame], 0.5 + mix * (eq - 0.5), 1e-4) << frame;
    }
}

} // namespace ThreeBandEQDspTests
} // namespace Corvane
