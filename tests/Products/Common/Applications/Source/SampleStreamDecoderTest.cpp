/*
 * Checks the lane decoder by rendering short synthetic samples and comparing the output with
 * values worked out independently. A test fills a LaneSetup, Configure copies it into one lane of
 * LaneParameters, StartLanes puts the LaneState at its pre-roll position, and RenderLanes then
 * advances that state block by block. The parameters hold only pointers to the sample data, so the
 * setup or vector that owns it must live until the last render. The final part, built only with
 * SSE2, runs the same lanes through both vector implementations and demands identical bits.
 */
#include "SampleStreamDecoder.h"
#include "SampleScrambleWord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using Corvane::LaneParameters;
using Corvane::LaneState;
using Corvane::LaneVector4;
using Corvane::kSampleLaneBlockFrames;
using Corvane::kSampleLaneOutputFloats;

constexpr int32_t kUnity = 0x4000000; // 1.0 in 6.26
constexpr int kPolyphase = 1;
constexpr int kLinear = 0;

// Lane numbers must be 0 to 3. A chosen lane gets -1, which is all bits set, and the others 0; an
// empty list selects nothing.
LaneVector4 MaskOf(std::initializer_list<int> lanes)
{
    int32_t m[4] = {0, 0, 0, 0};
    for (int lane : lanes)
        m[lane] = -1;
    return LaneVector4::LoadInts(m);
}

// Describes one lane, with defaults for a mono one-shot at ratio 1.0. Positions count frames, not
// values, and end is the last frame played, not one past it.
struct LaneSetup
{
    std::vector<int16_t> frames; // interleaved by channel
    int channels = 1;
    int32_t loopStart = 0;
    int32_t end = 0;
    bool oneShot = true;
    int32_t increment = kUnity;
    float loopTune = 1.0f;
    int channelSelect = 0;
    bool stereoOutput = false;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    int16_t wordMask = 0;
};

void Configure(LaneParameters& p, int lane, const LaneSetup& s)
{
    // Stores a pointer into the setup's own vector, so the setup must neither die nor resize its
    // frames while the lane is rendered.
    p.sampleData[lane] = s.frames.data();
    p.framesFromStart[lane] = static_cast<int32_t>(s.frames.size() / s.channels);
    p.loopStart[lane] = s.loopStart;
    p.end[lane] = s.end;
    // The end is inclusive, hence the + 1: a loop from 50 to 149 is 100 frames long. A one-shot
    // has length 0.
    p.loopLength[lane] = s.oneShot ? 0 : s.end - s.loopStart + 1;
    p.oneShot[lane] = s.oneShot;
    p.targetIncrement[lane] = s.increment;
    p.startIncrement[lane] = s.increment;
    p.loopTuneFactor[lane] = s.loopTune;
    p.channelSelect[lane] = s.channels == 2 ? s.channelSelect : 0;
    p.stereoOutput[lane] = s.stereoOutput;
    p.leftGain[lane] = s.leftGain;
    p.rightGain[lane] = s.rightGain;
    p.sampleWordMask[lane] = s.wordMask;
}

// Neighbouring values differ by the step, so reading one frame too early or late shows up. The
// modulo keeps them within -15000 to 14999, which fits 16 bits; step 7 starts at -14993.
std::vector<int16_t> Ramp(int count, int step = 7)
{
    std::vector<int16_t> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>(((i + 1) * step) % 30000 - 15000);
    return v;
}

// Renders blocks of one lane and returns its left (or right) output per frame.
std::vector<float> RenderLane(LaneState& state, const LaneParameters& p, int lane, int mode, int blocks,
                              bool right = false)
{
    std::vector<float> out;
    std::vector<float> block(kSampleLaneOutputFloats);
    for (int b = 0; b < blocks; ++b)
    {
        Corvane::SampleStreamDecoder::RenderLanes(state, p, block.data(), MaskOf({lane}), mode);
        // A frame takes eight floats, four left lanes and then four right ones, so lane 2 on the
        // right of frame 1 is at 8 + 4 + 2 = 14.
        for (int f = 0; f < kSampleLaneBlockFrames; ++f)
            out.push_back(block[f * 8 + (right ? 4 : 0) + lane]);
    }
    return out;
}

TEST(PolyphaseBank, RowsAreInterpolatorsOfTheirQuarterPhase)
{
    const auto& bank = Corvane::SampleStreamTables::PolyphaseBank;
    for (int set = 0; set < 16; ++set)
    {
        for (int row = 0; row < 5; ++row)
        {
            // The sum is the gain for a constant signal. The moment over the sum is the delay in
            // frames, which grows by a quarter per row, from 2.625 in row 0 to 3.625 in row 4.
            double sum = 0, moment = 0;
            for (int j = 0; j < 8; ++j)
            {
                sum += bank[set][row][j];
                moment += j * bank[set][row][j];
            }
            EXPECT_NEAR(sum, 1.0, 0.0002) << set << "," << row;
            EXPECT_NEAR(moment / sum, 2.625 + row / 4.0, 0.002) << set << "," << row;
        }
        for (int j = 0; j < 7; ++j)
        {
            // Rows 1 and 2 mirror each other around tap 3, as do 0 and 3: their delays 2.875 and
            // 3.125 add up to 6. Row 4 is row 0 moved on by one tap, a whole frame later, which is
            // why its tap 0 is zero while the other rows leave tap 7 zero.
            EXPECT_EQ(bank[set][1][j], bank[set][2][6 - j]) << set;
            EXPECT_EQ(bank[set][0][j], bank[set][3][6 - j]) << set;
            EXPECT_EQ(bank[set][4][j + 1], bank[set][0][j]) << set;
        }
        EXPECT_EQ(bank[set][4][0], 0.0f);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(bank[set][row][7], 0.0f);
    }
    EXPECT_FLOAT_EQ(bank[0][0][3], 0.74837f);
    EXPECT_FLOAT_EQ(bank[0][1][3], 0.94851f);
    EXPECT_FLOAT_EQ(bank[15][0][0], 0.01758f);
}

TEST(SampleStreamDecoder, UnityRatioReproducesTheSampleOneFrameLate)
{
    // Linear mode at ratio 1.0: the window's first frame is the position, the fraction stays 0,
    // so output n is exactly 0.25 * frame n - 1 (the single pre-roll frame is silence).
    LaneSetup s;
    s.frames = Ramp(400);
    s.end = 399;
    LaneParameters p;
    Configure(p, 2, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({2}));
    const auto out = RenderLane(state, p, 2, kLinear, 7);
    EXPECT_EQ(out[0], 0.0f);
    for (int n = 1; n < static_cast<int>(out.size()); ++n)
    {
        // A 16-bit value divided by 32768 and multiplied by 0.25 is exact in float, so the test
        // can ask for equality. From output 401 on the position is past the end and silence is
        // due.
        const float expected = n - 1 <= s.end ? s.frames[n - 1] / 32768.0f * 0.25f : 0.0f;
        ASSERT_EQ(out[n], expected) << n;
    }
    EXPECT_EQ(state.position[2], -1 + 7 * 64);
    EXPECT_EQ(state.fraction[2], 0);
}

TEST(SampleStreamDecoder, PolyphaseStartsInSilenceAndTrailsByItsFilterDelay)
{
    // A step from silence to a constant: the first outputs are silence, the level is reached
    // once the whole window lies inside the sample, after 8 frames of pre-roll.
    LaneSetup s;
    s.frames.assign(300, 16384);
    s.end = 299;
    LaneParameters p;
    Configure(p, 0, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kPolyphase, MaskOf({0}));
    // At ratio 1.0 output n reads the eight frames from n - 8 to n - 1. Output 0 thus sees only
    // silence, and output 8 is the first whose window, 0 to 7, lies wholly in the sample.
    EXPECT_EQ(state.position[0], -8);
    const auto out = RenderLane(state, p, 0, kPolyphase, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[2], 0.0f, 0.01f);
    EXPECT_NEAR(out[5], 0.125f * 0.5f, 0.02f); // half way up near 8 - 2.625 frames
    for (int n = 8; n < 128; ++n)
        ASSERT_NEAR(out[n], 0.125f, 0.125f * 0.002f) << n;
    EXPECT_EQ(state.filterSet[0], 1);
}

TEST(SampleStreamDecoder, LoopContinuesAtTheLoopStartAcrossTheSeam)
{
    LaneSetup s;
    s.frames = Ramp(200, 113);
    s.loopStart = 50;
    s.end = 149;
    s.oneShot = false;
    LaneParameters p;
    Configure(p, 1, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({1}));
    const auto out = RenderLane(state, p, 1, kLinear, 10);
    int64_t x = -1;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const float expected = x < 0 ? 0.0f : s.frames[x] / 32768.0f * 0.25f;
        ASSERT_EQ(out[n], expected) << n;
        // Output 150 plays frame 149 and output 151 plays frame 50. The 640 outputs cross the seam
        // five times, so a drift of even one frame per pass would be caught.
        if (++x > s.end)
            x -= s.end - s.loopStart + 1;
    }
}

TEST(SampleStreamDecoder, LoopTuneAppliesFromTheLoopStartOnTheFirstPass)
{
    LaneSetup s;
    s.frames = Ramp(1000);
    s.loopStart = 100;
    // The end is far beyond what two blocks reach, so no wrap takes part: the faster step can come
    // only from passing frame 100.
    s.end = 999;
    s.oneShot = false;
    s.loopTune = 2.0f;
    LaneParameters p;
    Configure(p, 0, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
    std::vector<float> block(kSampleLaneOutputFloats);
    Corvane::SampleStreamDecoder::RenderLanes(state, p, block.data(), MaskOf({0}), kLinear);
    EXPECT_EQ(state.position[0], 63);
    Corvane::SampleStreamDecoder::RenderLanes(state, p, block.data(), MaskOf({0}), kLinear);
    // 37 single frames up to 100, then 27 double ones.
    EXPECT_EQ(state.position[0], 100 + 2 * 27);
}

TEST(SampleStreamDecoder, LoopShorterThanOneStepReadsSilenceBeyondTheEnd)
{
    LaneSetup s;
    s.frames.assign(100, 8000);
    s.loopStart = 90;
    s.end = 99;
    s.oneShot = false;
    s.increment = 0x3FFFFFFC; // just under 16 frames per frame, loop of 10
    LaneParameters p;
    Configure(p, 0, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
    const auto out = RenderLane(state, p, 0, kLinear, 4);
    // One wrap per frame cannot keep up with 16-frame steps over a 10-frame loop: the position
    // drifts past the end and the lane reads silence, never memory beyond the sample.
    EXPECT_NE(out[3], 0.0f);
    // Once past the end, a step gains about 16 frames and loses 10 to the wrap, so the position
    // moves on by about 6 per output and does not return to the loop.
    EXPECT_GT(state.position[0], 99 + 16);
    for (size_t n = 64; n < out.size(); ++n)
        ASSERT_EQ(out[n], 0.0f) << n;
}

TEST(SampleStreamDecoder, OneShotPastItsEndIsSilentForPlainAndScrambledData)
{
    for (int16_t mask : {int16_t(0), static_cast<int16_t>(Corvane::kSampleScrambleWord)})
    {
        LaneSetup s;
        // Applying the mask to a stored value gives 12000 back. The silence after the end must
        // stay zero for masked data too; a zero sent through the mask would come out as the mask
        // word itself.
        s.frames.assign(100, static_cast<int16_t>(12000 ^ mask));
        s.end = 99;
        s.wordMask = mask;
        LaneParameters p;
        Configure(p, 3, s);
        LaneState state;
        Corvane::SampleStreamDecoder::StartLanes(state, p, kPolyphase, MaskOf({3}));
        const auto out = RenderLane(state, p, 3, kPolyphase, 4);
        EXPECT_NEAR(out[40], 12000 / 32768.0 * 0.25, 0.001) << mask;
        // With 8 frames of pre-roll, the window lies entirely beyond frame 99 from output 108 on.
        for (size_t n = 120; n < out.size(); ++n)
            ASSERT_EQ(out[n], 0.0f) << mask << " frame " << n;
    }
}

TEST(SampleStreamDecoder, ChannelSelectionAndStereoOutput)
{
    std::vector<int16_t> stereo;
    for (int i = 0; i < 200; ++i)
    {
        stereo.push_back(1000);
        stereo.push_back(-3000);
    }
    struct Case
    {
        int channelSelect;
        bool stereoOutput;
        float left, right;
    };
    // Select 0 with stereo output keeps both channels apart. Select 1 or 2 plays just that
    // channel, on the left output, and leaves the right one silent.
    const Case cases[] = {{0, true, 1000, -3000}, {1, false, 1000, 0}, {2, false, -3000, 0}};
    for (const auto& c : cases)
    {
        LaneSetup s;
        s.frames = stereo;
        s.channels = 2;
        s.end = 199;
        s.channelSelect = c.channelSelect;
        s.stereoOutput = c.stereoOutput;
        s.rightGain = 0.5f;
        LaneParameters p;
        Configure(p, 0, s);
        LaneState state;
        Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
        const auto left = RenderLane(state, p, 0, kLinear, 1);
        // Rendering moved the state on by a block, so the lane starts again to let the right side
        // be read from the same frames.
        Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
        const auto right = RenderLane(state, p, 0, kLinear, 1, true);
        EXPECT_EQ(left[10], c.left / 32768.0f * 0.25f) << c.channelSelect;
        EXPECT_EQ(right[10], c.right / 32768.0f * 0.25f * 0.5f) << c.channelSelect;
    }
}

TEST(SampleStreamDecoder, FilterSetFollowsTheRatio)
{
    struct Case
    {
        double ratio;
        int set;
    };
    // The set rises with the ratio and stays at 15, the last of the 16, for ratios of 3.0 and
    // above.
    const Case cases[] = {{0.9, 0}, {1.0, 1}, {1.2, 2}, {2.0, 9}, {3.0, 15}, {8.0, 15}};
    for (const auto& c : cases)
    {
        LaneSetup s;
        s.frames = Ramp(3000);
        s.end = 2999;
        s.increment = static_cast<int32_t>(c.ratio * kUnity);
        LaneParameters p;
        Configure(p, 0, s);
        LaneState state;
        Corvane::SampleStreamDecoder::StartLanes(state, p, kPolyphase, MaskOf({0}));
        RenderLane(state, p, 0, kPolyphase, 1);
        EXPECT_EQ(state.filterSet[0], c.set) << c.ratio;
    }
}

TEST(SampleStreamDecoder, IncrementDifferenceTakesEffectFromTheNextBlock)
{
    LaneSetup s;
    s.frames = Ramp(2000);
    s.end = 1999;
    LaneParameters p;
    Configure(p, 0, s);
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
    state.incrementDifference[0] = kUnity; // owner asks for ratio 2.0
    RenderLane(state, p, 0, kLinear, 1);
    // The first block still steps by 1.0 and only leaves the new increment behind; the second
    // covers 128 frames with it.
    EXPECT_EQ(state.position[0], -1 + 64);
    EXPECT_EQ(state.currentIncrement[0], 2 * kUnity);
    RenderLane(state, p, 0, kLinear, 1);
    EXPECT_EQ(state.position[0], -1 + 64 + 128);

    // With direct pitch on, the target becomes the current increment whatever the difference said,
    // and the difference is cleared.
    p.directPitch[0] = -1;
    p.targetIncrement[0] = kUnity / 2;
    RenderLane(state, p, 0, kLinear, 1);
    EXPECT_EQ(state.currentIncrement[0], kUnity / 2);
    EXPECT_EQ(state.incrementDifference[0], 0);
}

// Coded lanes: an independent sequential decode of the code stream, loop by loop.
std::vector<int16_t> DecodeSequentially(const std::vector<int8_t>& codes, int16_t a1, int16_t a2, int loopStart,
                                        int end, int frames)
{
    int32_t y1 = 0, y2 = 0, s1 = 0, s2 = 0;
    std::vector<int16_t> out;
    int x = 0;
    for (int n = 0; n < frames; ++n)
    {
        // On the first pass x equals n, so the second condition saves the decoder history just
        // once, before the first frame of the loop is decoded.
        if (x == loopStart && n == loopStart)
        {
            s1 = y1;
            s2 = y2;
        }
        // Each product is rounded on its own before the shift, and the sum is doubled and
        // saturated, so a coefficient counts as its value / 16384: 20000 weighs about 1.22. The
        // products need 64 bits, as the history uses the full 32-bit range.
        const int64_t pr = ((int64_t(a2) * y2 + 0x4000) >> 15) + ((int64_t(a1) * y1 + 0x4000) >> 15);
        const int64_t h = std::clamp<int64_t>(2 * int64_t(int32_t(pr)), INT32_MIN, INT32_MAX);
        const int64_t sum = h + Corvane::SampleStreamTables::Delta(codes[x]);
        const int32_t y = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
        y2 = y1;
        y1 = y;
        out.push_back(static_cast<int16_t>(y >> 16));
        if (++x > end)
        {
            // A code is a difference from the prediction, so going back to the loop start needs
            // the history that held there the first time, not that of the loop end.
            x = loopStart;
            y1 = s1;
            y2 = s2;
        }
    }
    return out;
}

TEST(SampleStreamDecoder, CodedLaneDecodesAcrossBlocksAndLoopsLikeOneSequentialDecode)
{
    std::vector<int8_t> codes(300);
    // The subtraction wraps in size_t, and the cast to 8 bits brings the value back to -30 to 30.
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<int8_t>(((i * 37) % 61) - 30);
    // The loop end falls just before a block end, so the look-ahead crosses the loop.
    const int loopStart = 40, end = 125;
    LaneParameters p;
    p.sampleData[0] = codes.data();
    p.framesFromStart[0] = 300;
    p.loopStart[0] = loopStart;
    p.end[0] = end;
    p.loopLength[0] = end - loopStart + 1;
    p.targetIncrement[0] = p.startIncrement[0] = kUnity;
    p.leftGain[0] = 1.0f;
    p.bytesPerSample[0] = 1;
    p.coded[0] = 1;
    p.coefficients[0][0] = 20000; // a1
    p.coefficients[0][2] = -9000; // a2
    LaneState state;
    Corvane::SampleStreamDecoder::StartLanes(state, p, kLinear, MaskOf({0}));
    // Output 126 plays frame 125, the loop end, and output 127, the last of the second block, is
    // already frame 40 again.
    const auto out = RenderLane(state, p, 0, kLinear, 8);
    const auto decoded = DecodeSequentially(codes, 20000, -9000, loopStart, end, static_cast<int>(out.size()));
    EXPECT_EQ(out[0], 0.0f);
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_EQ(out[n], decoded[n - 1] / 32768.0f * 0.25f) << n;
}

#if CORVANE_LANE_VECTOR_SSE2
// Both vector implementations render the same bits for every kind of lane.
struct Scenario
{
    const char* name;
    int mode;
    // Fills the parameters and the vectors they point into. The caller owns the vectors and must
    // keep them, unresized, until rendering is done.
    void (*setUp)(LaneParameters&, std::vector<std::vector<int16_t>>&, std::vector<int8_t>&);
};

void MixedLanes(LaneParameters& p, std::vector<std::vector<int16_t>>& data, std::vector<int8_t>& codes)
{
    data.assign(4, {});
    for (int i = 0; i < 5000; ++i)
    {
        data[0].push_back(static_cast<int16_t>(12000 * std::sin(i * 0.05)));
        data[1].push_back(static_cast<int16_t>(9000 * std::sin(i * 0.11)));
        data[1].push_back(static_cast<int16_t>(-7000 * std::cos(i * 0.03)));
        data[2].push_back(static_cast<int16_t>((i * 131) % 20000 - 10000));
        data[2].push_back(static_cast<int16_t>((i * 17) % 20000 - 10000));
    }
    // Ratios 1.0, 1.40625, 0.6875 and 2.46875, so the lanes reach their loop ends and block edges
    // at different times.
    const int32_t increments[4] = {kUnity, 0x5A00000, 0x2C00000, 0x9E00000};
    for (int lane = 0; lane < 3; ++lane)
    {
        p.sampleData[lane] = data[lane].data();
        p.framesFromStart[lane] = 5000;
        p.end[lane] = 4800 - lane * 300;
        p.loopStart[lane] = 1000 + lane * 50;
        // Lane 2 runs past its end after about 96 of the 300 blocks, so the comparison also covers
        // a silent lane beside sounding ones.
        p.oneShot[lane] = lane == 2;
        p.loopLength[lane] = p.oneShot[lane] ? 0 : p.end[lane] - p.loopStart[lane] + 1;
        p.targetIncrement[lane] = p.startIncrement[lane] = increments[lane];
        p.leftGain[lane] = 0.8f + lane * 0.3f;
        p.rightGain[lane] = 1.1f;
        // Lane 1 rises by a semitone, a factor of 2^(1/12), once it is in its loop.
        p.loopTuneFactor[lane] = lane == 1 ? 1.0594631f : 1.0f;
    }
    p.stereoOutput[1] = 1;
    p.channelSelect[2] = 2;
    codes.resize(3000);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<int8_t>(((i * 53) % 97) - 48);
    p.sampleData[3] = codes.data();
    p.framesFromStart[3] = 3000;
    p.loopStart[3] = 700;
    p.end[3] = 2900;
    p.loopLength[3] = 2201;
    p.bytesPerSample[3] = 1;
    p.coded[3] = 1;
    p.coefficients[3][0] = 15000;
    p.coefficients[3][2] = -6000;
    p.targetIncrement[3] = p.startIncrement[3] = increments[3];
    p.leftGain[3] = 1.0f;
}

template <typename Vector>
std::vector<float> RenderWith(const Scenario& scenario, LaneState& state)
{
    using Decoder = Corvane::BasicSampleStreamDecoder<Vector>;
    LaneParameters p;
    std::vector<std::vector<int16_t>> data;
    std::vector<int8_t> codes;
    scenario.setUp(p, data, codes);
    const Vector all = Vector::BroadcastInt(-1);
    Decoder::StartLanes(state, p, scenario.mode, all);
    std::vector<float> out;
    std::vector<float> block(kSampleLaneOutputFloats);
    for (int b = 0; b < 300; ++b)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            // Glide every lane's pitch a little each block.
            p.targetIncrement[lane] += (b % 7 - 3) * 40000;
            // The steps run from -120000 to 120000 and cancel out over seven blocks, so the pitch
            // wavers without drifting away. The difference is taken from the increment now in use,
            // as that is what the decoder adds it to.
            state.incrementDifference[lane] = p.targetIncrement[lane] - state.currentIncrement[lane];
        }
        Decoder::RenderLanes(state, p, block.data(), all, scenario.mode);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(SampleStreamDecoder, PortableAndSse2RenderIdenticalBits)
{
    const Scenario scenarios[] = {{"polyphase", kPolyphase, MixedLanes}, {"linear", kLinear, MixedLanes}};
    for (const auto& scenario : scenarios)
    {
        auto a = std::make_unique<LaneState>();
        auto b = std::make_unique<LaneState>();
        const auto sse = RenderWith<Corvane::LaneVector4Sse2>(scenario, *a);
        const auto portable = RenderWith<Corvane::LaneVector4Portable>(scenario, *b);
        ASSERT_EQ(sse.size(), portable.size());
        // Two silent renders would match as well, so at least one value must differ from zero.
        bool anySound = false;
        for (size_t i = 0; i < sse.size(); ++i)
        {
            anySound = anySound || sse[i] != 0.0f;
            // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
            ASSERT_EQ(std::memcmp(&sse[i], &portable[i], sizeof(float)), 0) << scenario.name << " value " << i;
        }
        EXPECT_TRUE(anySound);
        EXPECT_EQ(std::memcmp(a->position, b->position, sizeof a->position), 0);
        EXPECT_EQ(std::memcmp(a->fraction, b->fraction, sizeof a->fraction), 0);
    }
}

TEST(LaneVector4, EdgeConversionsAgree)
{
    // A plain cast of 3e9 or NaN to a 32-bit int is undefined in C++, so both versions must settle
    // on one result themselves. 2147483520 is the largest float below 2^31, and the small
    // fractions show a difference between truncating and rounding.
    const float inputs[] = {3e9f, -3e9f, NAN, -2147483648.0f, 2147483520.0f, -0.75f, 0.9999f, 123456.7f};
    for (size_t i = 0; i < std::size(inputs); i += 4)
    {
        int32_t a[4], b[4];
        Corvane::LaneVector4Sse2::ToInt(Corvane::LaneVector4Sse2::LoadFloats(inputs + i)).StoreInts(a);
        Corvane::LaneVector4Portable::ToInt(Corvane::LaneVector4Portable::LoadFloats(inputs + i)).StoreInts(b);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(a[l], b[l]) << inputs[i + l];
    }
    // Floats near 1e8 are 8 apart, so the order of additions shows: left to right gives 3, adding
    // lanes 0 and 2 and lanes 1 and 3 first gives 4, and adding neighbouring pairs gives 0.
    const float sums[4] = {1e8f, 1.0f, -1e8f, 3.0f};
    float s1[4], s2[4];
    Corvane::LaneVector4Sse2::HorizontalSum(Corvane::LaneVector4Sse2::LoadFloats(sums)).StoreFloats(s1);
    Corvane::LaneVector4Portable::HorizontalSum(Corvane::LaneVector4Portable::LoadFloats(sums)).StoreFloats(s2);
    EXPECT_EQ(std::memcmp(s1, s2, sizeof s1), 0);
}
#endif

} // namespace
