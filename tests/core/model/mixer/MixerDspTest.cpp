// The audio-rate mixer: the fold of the synthesis threads' blocks, the channel gain and
// output level ramps, the smoothed matrices into destinations, copy-then-add on shared
// blocks and the one-block delay of sources that read the last cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "MixerDsp.h"

namespace Corvane {
namespace MixerDspTests {

// Samples are interleaved: frame f has its left value at 2 * f and its right one at 2 * f + 1. The
// tests below count on 64 frames a block: the ramps divide by 64, and 40 blocks are taken as 2560
// frames.
constexpr int kFrames = MixerDsp::kFramesPerBlock;
constexpr int kSamples = MixerDsp::kSamplesPerBlock;

using Block = std::vector<float>;

class MixerDspTest : public ::testing::Test
{
protected:
    // The input buffer holds the pairs one after another, a block of kSamples each, and starts at
    // zero, so a pair that a test does not fill is silent.
    MixerDspTest() : dsp(std::make_unique<MixerDsp>(nullptr)), inputs(size_t(kSamples * MixerDsp::kNumInputs), 0.0f) {}

    // One input pair's block of the driver.
    float* Input(int pair) { return inputs.data() + pair * kSamples; }
    // The level is constant over the block and stays in the buffer until it is filled again, so a
    // later Begin() hears the same input without another call.
    void FillInput(int pair, float left, float right)
    {
        for (int frame = 0; frame < kFrames; ++frame) {
            Input(pair)[2 * frame] = left;
            Input(pair)[2 * frame + 1] = right;
        }
    }
    // SetBuffers comes first because BeginBlock clears the output buffer it was given. Begin()
    // also starts a new cycle: Bus() and Output() look up the current set at the time of the call,
    // so call them again afterwards instead of keeping a reference.
    void Begin()
    {
        dsp->SetBuffers(output, inputs.data(), MixerDsp::kNumInputs);
        dsp->BeginBlock();
    }
    static MixerChannelConfig FromInput(int pair, MixerRoute::Kind kind, int index)
    {
        MixerChannelConfig config;
        config.source.kind = MixerRoute::kInput;
        config.source.index = uint8_t(pair);
        config.main.kind = kind;
        config.main.index = uint8_t(index);
        // Matrix order is left to left, left to right, right to left, right to right, so {1, 0, 0,
        // 1} passes the stereo signal unchanged.
        config.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
        return config;
    }
    // Channels in list order for transition slot 0.
    void Chain(std::initializer_list<int> channels)
    {
        // The list is linked through the configs: a head for the slot, then next in each channel,
        // with -1 as the end. Chain({0, 5}) sets the head to 0, next of channel 0 to 5 and next of
        // channel 5 to -1. An empty list leaves the old head in place.
        int16_t previous = -1;
        for (int channel : channels) {
            if (previous < 0)
                dsp->SetListHead(0, int16_t(channel));
            else
                dsp->GetConfig(previous).next = int16_t(channel);
            // Ends the list here for now; the following pass overwrites it when another channel
            // comes. This also cuts off a link left from an earlier chain.
            dsp->GetConfig(channel).next = -1;
            previous = int16_t(channel);
        }
    }
    MixerBlock& Bus(int index) { return dsp->GetCurrentSet().groups[0].buses[index]; }
    // This is the block channels write into. A channel with an output as its source reads the
    // separate processed samples instead.
    MixerBlock& Output(int index) { return dsp->GetCurrentSet().groups[0].outputs[index].collected; }

    std::unique_ptr<MixerDsp> dsp;
    Block inputs;
    float output[kSamples] = {};
};

TEST_F(MixerDspTest, AGainTargetFromZeroToOneRampsBySixtyFourthsOverTheBlock)
{
    FillInput(0, 1.0f, -1.0f);
    MixerChannelConfig config = FromInput(0, MixerRoute::kBus, 0);
    config.gainTarget = 0.0f;
    // ConfigureChannel takes the targets over as the running values at once, here a gain of 0. A
    // target written later through GetConfig leaves the running value alone, and that difference
    // is what the next block ramps over. Setting 1.0 before this call would give no ramp.
    dsp->ConfigureChannel(3, config);
    dsp->GetConfig(3).gainTarget = 1.0f;
    Chain({3});
    Begin();
    dsp->ProcessChannelChain(0);
    ASSERT_EQ(Bus(0).valid, 1);
    for (int frame = 0; frame < kFrames; ++frame) {
        // The gain steps before it is applied: frame 0 already has 1/64 and frame 63 has 64/64.
        // Sixty-fourths are exact in binary, so the test can compare with EXPECT_EQ.
        const float expected = float(frame + 1) / 64.0f;
        EXPECT_EQ(Bus(0).frames[2 * frame], expected) << frame;
        EXPECT_EQ(Bus(0).frames[2 * frame + 1], -expected) << frame;
    }
    EXPECT_EQ(dsp->GetChannelState(3).gain, 1.0f);
    // The next block holds the target.
    Begin();
    // The running gain now equals the target, so the step is zero and the block stays flat at 1.0.
    dsp->ProcessChannelChain(0);
    for (int frame = 0; frame < kFrames; ++frame)
        EXPECT_EQ(Bus(0).frames[2 * frame], 1.0f);
}

TEST_F(MixerDspTest, TheOutputLevelRampsLinearlyIntoTheMainDestinationAndEverySend)
{
    FillInput(0, 0.5f, 0.5f);
    MixerChannelConfig config = FromInput(0, MixerRoute::kBus, 0);
    config.outputLevelTarget = 1.0f;
    config.sends[2].kind = MixerRoute::kOutput;
    config.sends[2].index = 1;
    config.sends[2].matrix = {1.0f, 0.0f, 0.0f, 1.0f};
    dsp->ConfigureChannel(0, config);
    dsp->GetConfig(0).outputLevelTarget = 0.25f;
    Chain({0});
    Begin();
    dsp->ProcessChannelChain(0);
    // The step is -0.75 / 64 = -0.01171875, which a float holds exactly, so adding it 64 times
    // ends on 0.25 without drift.
    const float step = (0.25f - 1.0f) * 0.015625f;
    float level = 1.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        level += step;
        // Frame 0 has the level 0.98828125 and so the sample 0.494140625.
        const float expected = float(0.5 * double(level));
        EXPECT_EQ(Bus(0).frames[2 * frame], expected) << frame;
        // The main destination is checked on the left and the send on the right, so both sides of
        // the ramp are covered by one loop.
        EXPECT_EQ(Output(1).frames[2 * frame + 1], expected) << frame;
    }
    EXPECT_EQ(dsp->GetChannelState(0).outputLevelNow, 0.25f);
    // The level falls, so the peak is in the first frame, after one step: 0.494140625 and not the
    // full 0.5.
    EXPECT_FLOAT_EQ(dsp->GetChannelState(0).mainOutputPeak[0], 0.5f * (1.0f + step));
}

TEST_F(MixerDspTest, AMatrixChangeConvergesBy1Over256OfTheRemainingDifferencePerFrame)
{
    FillInput(0, 1.0f, 0.5f);
    dsp->ConfigureChannel(0, FromInput(0, MixerRoute::kBus, 0));
    const std::array<float, 4> target = {0.5f, 0.25f, -0.75f, 2.0f};
    // Written after ConfigureChannel, so the smoothing starts from the identity matrix and moves
    // towards this target.
    dsp->GetConfig(0).main.matrix = target;
    Chain({0});
    const double start[4] = {1.0, 0.0, 0.0, 1.0};
    double worst = 0.0;
    int n = 0;
    for (int block = 0; block < 40; ++block) {
        Begin();
        dsp->ProcessChannelChain(0);
        for (int frame = 0; frame < kFrames; ++frame) {
            // Counts frames across blocks and not within one, so the expected curve holds only if
            // the smoothed matrix is carried from block to block.
            ++n;
            double m[4];
            for (int i = 0; i < 4; ++i)
                m[i] = target[size_t(i)] + (start[i] - target[size_t(i)]) * std::pow(255.0 / 256.0, n);
            const double left = m[0] * 1.0 + m[2] * 0.5;
            const double right = m[1] * 1.0 + m[3] * 0.5;
            worst = std::max(worst, std::fabs(Bus(0).frames[2 * frame] - left));
            worst = std::max(worst, std::fabs(Bus(0).frames[2 * frame + 1] - right));
        }
    }
    // The tolerance leaves room for rounding, as the output is float and the expected curve is
    // computed in double.
    EXPECT_LT(worst, 1e-6);
    // 2560 frames: within (255/256)^2560 of the distance, about 4.4e-5.
    EXPECT_NEAR(Bus(0).frames[2 * (kFrames - 1)], 0.5 - 0.375, 1e-4);
    // At the target the left side is 0.5 * 1.0 - 0.75 * 0.5 = 0.125 and the right side 0.25 * 1.0
    // + 2.0 * 0.5 = 1.25.
    EXPECT_NEAR(Bus(0).frames[2 * (kFrames - 1) + 1], 0.25 + 1.0, 1e-4);
}

TEST_F(MixerDspTest, TwoChannelsOnOneBusCopyThenAddEveryCycle)
{
    dsp->ConfigureChannel(0, FromInput(0, MixerRoute::kBus, 2));
    dsp->ConfigureChannel(1, FromInput(1, MixerRoute::kBus, 2));
    Chain({0, 1});
    // The levels differ from cycle to cycle, so samples left in a reused block would show up in
    // the sums.
    for (int cycle = 0; cycle < 4; ++cycle) {
        const float a = 0.125f * float(cycle + 1);
        const float b = -0.5f / float(cycle + 1);
        FillInput(0, a, 2.0f * a);
        FillInput(1, b, 0.25f);
        Begin();
        EXPECT_EQ(Bus(2).valid, 0) << "every cycle starts with the buses empty";
        dsp->ProcessChannelChain(0);
        // The valid flag decides how a channel writes: channel 0 finds it at 0 and replaces the
        // old samples, channel 1 finds it at 1 and adds. In the first cycle the left side is 0.125
        // - 0.5 = -0.375.
        ASSERT_EQ(Bus(2).valid, 1);
        for (int frame = 0; frame < kFrames; ++frame) {
            EXPECT_EQ(Bus(2).frames[2 * frame], a + b) << cycle;
            EXPECT_EQ(Bus(2).frames[2 * frame + 1], 2.0f * a + 0.25f) << cycle;
        }
    }
}

TEST_F(MixerDspTest, ABusReadWithThePreviousFlagIsHeardOneBlockLate)
{
    // Channel 0 feeds bus 1; channel 1 reads bus 1 of this cycle into output 0, channel 2
    // reads the last cycle's bus 1 into output 1.
    dsp->ConfigureChannel(0, FromInput(0, MixerRoute::kBus, 1));
    for (int channel = 1; channel <= 2; ++channel) {
        MixerChannelConfig reader;
        reader.source.kind = MixerRoute::kBus;
        reader.source.index = 1;
        // Both readers name the same bus and differ in this flag alone, so the delay seen in
        // output 1 comes from it.
        reader.source.previous = channel == 2 ? 1 : 0;
        reader.main.kind = MixerRoute::kOutput;
        reader.main.index = uint8_t(channel - 1);
        reader.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
        dsp->ConfigureChannel(channel, reader);
    }
    // Order matters: channel 0 must run before channel 1, or bus 1 of this cycle would still be
    // empty when it is read.
    Chain({0, 1, 2});
    float last = 0.0f;
    for (int cycle = 0; cycle < 5; ++cycle) {
        const float value = float(cycle + 1) * 0.1f;
        FillInput(0, value, value);
        Begin();
        dsp->ProcessChannelChain(0);
        EXPECT_EQ(Output(0).frames[10], value) << cycle;
        // The first cycle has no earlier one, so the delayed reader gets silence; after that
        // output 1 receives 0.1 while output 0 receives 0.2, and so on.
        EXPECT_EQ(Output(1).frames[10], last) << cycle;
        last = value;
    }
}

TEST_F(MixerDspTest, AnOutputSourceReadsTheProcessedOutputOfTheLastCycle)
{
    MixerChannelConfig reader;
    // The previous flag is not set here, yet the output is still heard one cycle late: the outputs
    // of a cycle are processed after its channels.
    reader.source.kind = MixerRoute::kOutput;
    reader.source.index = 3;
    reader.main.kind = MixerRoute::kBus;
    reader.main.index = 0;
    reader.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
    dsp->ConfigureChannel(5, reader);
    Chain({5});
    Begin();
    // What the output processing leaves in this cycle's record...
    for (int i = 0; i < kSamples; ++i)
        dsp->GetCurrentSet().groups[0].outputs[3].processed[i] = 0.75f;
    dsp->ProcessChannelChain(0);
    // The samples just written belong to the current set, while the reader looks at the set before
    // it, which is still silent.
    EXPECT_EQ(Bus(0).frames[0], 0.0f);
    // ...is what the channel hears in the next.
    Begin();
    dsp->ProcessChannelChain(0);
    EXPECT_EQ(Bus(0).frames[0], 0.75f);
}

TEST_F(MixerDspTest, TheSynthesisThreadsBlocksAreFoldedAndAChannelWithoutVoicesIsSilent)
{
    MixerChannelConfig voices; // source kind 0: the channel's own block
    voices.gainTarget = 0.5f;  // not applied to voices
    voices.main.kind = MixerRoute::kBus;
    voices.main.index = 0;
    voices.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
    dsp->ConfigureChannel(4, voices);
    Chain({4});
    for (int group : {0, 2}) {
        // The blocks are filled before Begin() because the fold takes place in BeginBlock. It adds
        // the groups whose valid flag is set into the channel's own block.
        MixerBlock& block = dsp->GetThreadGroupBlock(group, 4);
        for (int i = 0; i < kSamples; ++i)
            block.frames[i] = group == 0 ? 0.25f : float(i) * 0.001f;
        block.valid = 1;
    }
    dsp->GetThreadGroupBlock(1, 4).frames[0] = 100.0f; // invalid: not folded
    Begin();
    for (int group = 0; group < MixerDsp::kNumSynthesisGroups; ++group)
        EXPECT_EQ(dsp->GetThreadGroupBlock(group, 4).valid, 0);
    dsp->ProcessChannelChain(0);
    // Sample 10 is 0.25 + 0.01 = 0.26. A gain of 0.5 applied to the voices would halve it, and
    // group 1 would show as 100 in sample 0.
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(Bus(0).frames[i], 0.25f + float(i) * 0.001f) << i;
    // Nothing rendered in the next cycle: the inserts get silence.
    Begin();
    dsp->ProcessChannelChain(0);
    // The bus is valid although it holds zeros: the channel still runs and writes its silent
    // block.
    ASSERT_EQ(Bus(0).valid, 1);
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(Bus(0).frames[i], 0.0f) << i;
}

TEST_F(MixerDspTest, TheModeTakesBothSidesOrOneSideToBoth)
{
    struct Case
    {
        MixerChannelConfig::Mode mode;
        float left, right;
    };
    // With 0.25 on the left and -0.5 on the right, the two sides differ in sign and size, so a
    // swapped or summed side would show.
    const Case cases[] = {{MixerChannelConfig::kStereo, 0.25f, -0.5f},
                          {MixerChannelConfig::kLeftToBoth, 0.25f, 0.25f},
                          {MixerChannelConfig::kRightToBoth, -0.5f, -0.5f}};
    FillInput(2, 0.25f, -0.5f);
    for (const Case& c : cases) {
        MixerChannelConfig config = FromInput(2, MixerRoute::kBus, 3);
        config.mode = c.mode;
        dsp->ConfigureChannel(0, config);
        Chain({0});
        Begin();
        dsp->ProcessChannelChain(0);
        // Samples 20 and 21 are the two sides of frame 10.
        EXPECT_EQ(Bus(3).frames[20], c.left) << c.mode;
        EXPECT_EQ(Bus(3).frames[21], c.right) << c.mode;
    }
}

TEST_F(MixerDspTest, AFinishingOrDeactivatedChannelStopsWritingAndTheMissingDestinationClearsItsMatrix)
{
    FillInput(0, 1.0f, 1.0f);
    MixerChannelConfig config = FromInput(0, MixerRoute::kBus, 0);
    config.finishAfterBlock = true;
    config.sends[0].matrix = {0.5f, 0.5f, 0.5f, 0.5f}; // kind 0: no destination
    dsp->ConfigureChannel(0, config);
    // The matrix is loaded into the running state even though the send has no destination yet.
    EXPECT_EQ(dsp->GetChannelState(0).sendMatrices[0][0], 0.5);
    Chain({0});
    Begin();
    dsp->ProcessChannelChain(0);
    // The block in which the channel finishes is still written in full; the finished state takes
    // effect from the next one.
    EXPECT_EQ(Bus(0).valid, 1);
    EXPECT_TRUE(dsp->GetChannelState(0).finished);
    // Processing a send without a destination sets its running matrix to zero, whatever target the
    // config holds.
    EXPECT_EQ(dsp->GetChannelState(0).sendMatrices[0][0], 0.0);
    Begin();
    dsp->ProcessChannelChain(0);
    // The channel is still in the list but is passed over, so the bus keeps the empty state from
    // Begin().
    EXPECT_EQ(Bus(0).valid, 0);

    config.finishAfterBlock = false;
    // Configured again without finishing, so the silence below is due to the deactivation.
    dsp->ConfigureChannel(0, config);
    dsp->DeactivateChannel(0);
    Begin();
    dsp->ProcessChannelChain(0);
    EXPECT_EQ(Bus(0).valid, 0);
}

TEST_F(MixerDspTest, ASendToAChannelBlockFeedsALaterChannelOfTheList)
{
    // Channel 0 sends a quarter of its input to channel 5's own block, as to an aux track.
    FillInput(0, 0.5f, -0.5f);
    MixerChannelConfig send = FromInput(0, MixerRoute::kBus, 0);
    send.sends[1].kind = MixerRoute::kChannel;
    send.sends[1].index = 5;
    send.sends[1].matrix = {0.25f, 0.0f, 0.0f, 0.25f};
    dsp->ConfigureChannel(0, send);
    MixerChannelConfig aux; // source kind 0: its own block
    aux.main.kind = MixerRoute::kBus;
    aux.main.index = 1;
    aux.main.matrix = {1.0f, 0.0f, 0.0f, 1.0f};
    dsp->ConfigureChannel(5, aux);
    // Channel 5 reads its own block in the same cycle, so the channel that sends to it has to come
    // earlier in the list.
    Chain({0, 5});
    Begin();
    dsp->ProcessChannelChain(0);
    // 0.5 * 0.25 = 0.125 arrives in channel 5's block and passes its identity matrix unchanged.
    EXPECT_EQ(Bus(1).frames[0], 0.125f);
    EXPECT_EQ(Bus(1).frames[1], -0.125f);
}

TEST_F(MixerDspTest, TheEqRunsBeforeOrAfterTheInsertsOrNotAtAll)
{
    // A flat EQ with a trim of one half shows whether it ran.
    ThreeBandEQSettings half;
    half.enabled = 1;
    half.trim = 0.5f;
    const struct
    {
        MixerInsertConfig::EqPosition position;
        float expected;
    } cases[] = {{MixerInsertConfig::kEqBeforeInserts, 0.5f},
                 {MixerInsertConfig::kEqAfterInserts, 0.5f},
                 {MixerInsertConfig::EqPosition(2), 1.0f}};
    FillInput(0, 0.75f, 0.75f);
    for (const auto& c : cases) {
        MixerChannelConfig config = FromInput(0, MixerRoute::kBus, 0);
        config.inserts.eqPosition = c.position;
        config.inserts.eq = half;
        config.inserts.slots[0] = 3; // no slot manager here: skipped
        dsp->ConfigureChannel(0, config);
        Chain({0});
        Begin();
        dsp->ProcessChannelChain(0);
        // With the EQ the sample is 0.75 * 0.5 = 0.375, without it 0.75.
        EXPECT_EQ(Bus(0).frames[40], 0.75f * c.expected) << c.position;
    }
}

TEST_F(MixerDspTest, BeginBlockEmptiesTheDriverOutputsAndReadsPairsBeyondTheDriverAsSilence)
{
    // Leaves traces in the driver output, the extra block and the output buffer, so that the zeros
    // below must come from BeginBlock.
    dsp->GetDriverOutput(2).valid = 1;
    dsp->GetDriverExtraBlock()[5] = 3.0f;
    output[7] = 9.0f;
    FillInput(1, 1.0f, 1.0f);
    // Pair 1 is filled with 1.0 but the driver reports a single pair, so its samples must not be
    // read.
    dsp->SetBuffers(output, inputs.data(), 1);
    dsp->BeginBlock();
    EXPECT_EQ(dsp->GetDriverOutput(2).valid, 0);
    EXPECT_EQ(dsp->GetDriverExtraBlock()[5], 0.0f);
    EXPECT_EQ(output[7], 0.0f);
    MixerRoute second;
    second.kind = MixerRoute::kInput;
    second.index = 1;
    EXPECT_EQ(dsp->SourceBlock(second, 0)[0], 0.0f) << "the driver gave one pair";
    second.index = 0;
    // The pointers are equal: an input source is read straight from the driver's memory without a
    // copy, so that buffer has to stay alive while the block is processed.
    EXPECT_EQ(dsp->SourceBlock(second, 0), inputs.data());
    // After this call the output no longer points to the array passed to SetBuffers.
    dsp->RestoreInternalBuffers();
    EXPECT_NE(dsp->GetOutput(), output);
}

} // namespace MixerDspTests
} // namespace Corvane
