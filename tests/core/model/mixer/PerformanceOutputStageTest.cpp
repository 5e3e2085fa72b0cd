// A performance slot's output stage: the gain ramp across a block into the engine's
// outputs, the first writer storing and later ones adding, silence for an unwritten
// output, the smoothed level, the effect LFOs' frame phases with their reset edge, and
// the stop request.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"
#include "EngineContext.h"
#include "MixerDsp.h"
#include "PerformanceOutputStage.h"
#include "PerformanceTestSupport.h"
#include "QmtManager.h"
#include "TestEngine.h"

namespace Corvane {
namespace PerformanceOutputStageTests {

// Frames in a block; buffers hold two interleaved samples per frame, so sample 2 * n + side
// belongs to frame n.
constexpr int kFrames = 64;

// A test signal that differs on both sides and in every frame.
float Signal(int output, int sample)
{
    // The sample number counts both sides. The lowest value is 0.125 - 0.05 = 0.075, so the signal
    // is never zero and a silent output cannot be mistaken for it.
    return float(output + 1) * 0.125f + float(sample) * 0.001f - 0.05f;
}

class OutputStageTest : public ::testing::Test
{
protected:
    OutputStageTest()
    {
        // Every slice starts at unity, so a stage activated from these blocks has its level
        // already settled and only the performance gain shapes the output. The level test changes
        // this for itself.
        for (QmtManager::PerformanceBlock* block : {&blocks[0], &blocks[1]}) {
            block->outputCount = 1;
            for (AudioOutputChannelSlice& slice : block->outputSlices) {
                slice.Reset();
                slice.gain = 1.0f;
            }
        }
    }

    MixerDsp& Dsp() { return *engine->GetMixerDsp(); }
    // The block's start, then each output's channel buffer written with the test signal.
    void BeginBlock(int slot, int outputs, bool written = true)
    {
        // The new block is begun before the current set is fetched, so the signal goes into the
        // buffers that the next ProcessBlock reads.
        Dsp().BeginBlock();
        for (int i = 0; i < outputs; ++i) {
            MixerBlock& collected = Dsp().GetCurrentSet().groups[slot].outputs[i].collected;
            // An unwritten buffer gets a loud 99 with its valid mark at 0: a stage that ignored
            // the mark would be heard at once.
            for (int s = 0; s < MixerBlock::kSamples; ++s)
                collected.frames[s] = written ? Signal(i, s) : 99.0f;
            collected.valid = written ? 1 : 0;
        }
    }

    Testing::TestEngine engine;
    QmtManager::PerformanceBlock blocks[2];
    // The stages keep pointers into the engine, so the engine has to be declared before them. The
    // number is the slot whose buffers a stage collects.
    PerformanceOutputStage stages[2]{{&engine.GetContext(), 0}, {&engine.GetContext(), 1}};
};

TEST_F(OutputStageTest, EveryOutputRampsTheGainFromTheOldToTheNewOverTheBlock)
{
    struct Case
    {
        float from;
        float to;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.25f}, Case{0.5f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        QmtManager::PerformanceBlock& block = blocks[0];
        block.outputCount = 2;
        // Activation takes the gain found in the block as the start of the ramp. The target must
        // therefore be set after Activate, or there would be no ramp at all.
        block.gain = c.from;
        stages[0].Activate(block);
        block.gain = c.to;
        BeginBlock(0, 2);
        stages[0].ProcessBlock(block);
        for (int output = 0; output < 2; ++output) {
            const float* out = Dsp().GetOutputBuffer(output);
            EXPECT_EQ(Dsp().GetOutputBufferWritten(output), 1);
            for (int n = 0; n < kFrames; ++n) {
                // The first frame is already one step along and the last one reaches the target:
                // from 0 to 1, frame 0 has 1 / 64 and frame 63 has 1.0.
                const double gain = c.from + (n + 1) * (double(c.to) - c.from) / 64.0;
                for (int side = 0; side < 2; ++side) {
                    const double expected = gain * Signal(output, 2 * n + side);
                    // An unchanged gain must give the exact product; a ramp that adds up small
                    // steps may differ by rounding, hence the tolerance in the other branch.
                    if (c.from == c.to)
                        ASSERT_EQ(out[2 * n + side], float(expected)) << "a constant gain, frame " << n;
                    else
                        ASSERT_NEAR(out[2 * n + side], expected, 1e-6) << "output " << output << " frame " << n;
                }
            }
        }
        // The ramp ends exactly on the target, so the next block starts from it without a
        // remainder.
        EXPECT_EQ(stages[0].GetCurrentGain(), c.to);
    }
}

TEST_F(OutputStageTest, TheFirstWriterOfAnOutputStoresAndLaterOnesAdd)
{
    for (int slot = 0; slot < 2; ++slot) {
        blocks[slot].gain = 1.0f;
        stages[slot].Activate(blocks[slot]);
    }
    BeginBlock(0, 1);
    // The second slot is filled by hand, because another call of the helper would begin a new
    // block.
    MixerBlock& second = Dsp().GetCurrentSet().groups[1].outputs[0].collected;
    for (int s = 0; s < MixerBlock::kSamples; ++s)
        second.frames[s] = Signal(3, s);
    second.valid = 1;
    // Left over from before: the first writer must not add to it.
    for (int s = 0; s < MixerBlock::kSamples; ++s)
        Dsp().GetOutputBuffer(0)[s] = 7.0f;
    // The first stage overwrites the leftover 7.0 and the second adds to what it stored. Sample 0
    // becomes 0.075 + 0.45 = 0.525; a first writer that added would give 7.525.
    stages[0].ProcessBlock(blocks[0]);
    stages[1].ProcessBlock(blocks[1]);
    for (int s = 0; s < MixerBlock::kSamples; ++s)
        ASSERT_FLOAT_EQ(Dsp().GetOutputBuffer(0)[s], Signal(0, s) + Signal(3, s)) << s;
}

TEST_F(OutputStageTest, AnOutputNobodyWroteIsProcessedFromSilenceAndItsEffectsStillRun)
{
    constexpr uint8_t kSlot = 2;
    EffectSlotManager& slots = *engine->GetEffectSlotManager();
    EffectSlotState& state = slots.GetState(kSlot);
    state.tag = 0;
    EffectSlotProcessing::AssignSlot(slots.GetProcessor(kSlot), state);
    blocks[0].outputSlices[0].postFaderSlots[0] = kSlot;
    blocks[0].gain = 1.0f;
    stages[0].Activate(blocks[0]);
    // The processor must still be behind the slot's generation here, otherwise finding them equal
    // after the block would not show that the insert ran.
    ASSERT_NE(slots.GetProcessor(kSlot).settledGeneration, state.generation);
    BeginBlock(0, 1, false);
    stages[0].ProcessBlock(blocks[0]);
    const MixerOutputRecord& record = Dsp().GetCurrentSet().groups[0].outputs[0];
    for (int s = 0; s < MixerBlock::kSamples; ++s) {
        ASSERT_EQ(record.processed[s], 0.0f) << s;
        ASSERT_EQ(Dsp().GetOutputBuffer(0)[s], 0.0f) << s;
    }
    EXPECT_EQ(slots.GetProcessor(kSlot).settledGeneration, state.generation) << "the insert ran this block";
    EXPECT_EQ(stages[0].GetOutputState(0).peaks[0], 0.0f);
}

TEST_F(OutputStageTest, TheLevelMovesA256thOfTheWayEachFrameAndThePeaksFollowTheBlock)
{
    AudioOutputChannelSlice& slice = blocks[0].outputSlices[0];
    // Activation takes the slice gain as the starting level, so 0 before it and 1.0 after it make
    // the level climb from silence. The performance gain stays at 1.0 throughout and adds no ramp
    // of its own.
    slice.gain = 0.0f;
    blocks[0].gain = 1.0f;
    stages[0].Activate(blocks[0]);
    slice.gain = 1.0f;
    BeginBlock(0, 1);
    stages[0].ProcessBlock(blocks[0]);
    const float* out = Dsp().GetOutputBuffer(0);
    double largest[2] = {};
    for (int n = 0; n < kFrames; ++n) {
        // The closed form of moving 1 / 256 of the remaining distance each frame: 0.0039 at the
        // first frame and 0.2216 after 64.
        const double level = 1.0 - std::pow(255.0 / 256.0, n + 1);
        for (int side = 0; side < 2; ++side) {
            const double expected = level * Signal(0, 2 * n + side);
            ASSERT_NEAR(out[2 * n + side], expected, 1e-6) << n;
            // The peaks are taken from the signal after the level was applied, separately for each
            // side.
            largest[side] = std::max(largest[side], std::fabs(expected));
        }
    }
    EXPECT_NEAR(stages[0].GetOutputState(0).level, 1.0 - std::pow(255.0 / 256.0, 64), 1e-12);
    EXPECT_NEAR(stages[0].GetOutputState(0).level, 0.2216, 1e-4);
    EXPECT_NEAR(stages[0].GetOutputState(0).peaks[0], largest[0], 1e-6);
    EXPECT_NEAR(stages[0].GetOutputState(0).peaks[1], largest[1], 1e-6);
}

TEST_F(OutputStageTest, TheLfoClocksGiveEveryFramesPhaseAndRestartOnTheResetsRisingEdgeOnly)
{
    QmtManager::PerformanceBlock& block = blocks[0];
    constexpr int32_t kRate = 62634; // 0.7 Hz at 48 kHz
    // A negative rate runs the phase backwards; cast to unsigned it is 3294967296, and two frames
    // wrap around to 2294967296.
    constexpr int32_t kBackwards = -1000000000;
    block.lfoStates[0].rate = kRate;
    block.lfoStates[1].rate = kBackwards;
    stages[0].Activate(block);
    struct Step
    {
        bool reset;
        uint32_t start; // in frames of the first LFO's rate since the last restart
    };
    // Blocks 3 and 4 keep the reset up: only block 3 restarts; block 5 lets it go.
    const Step steps[] = {{false, 0}, {false, 64}, {true, 0}, {true, 64}, {false, 128}};
    for (const Step& step : steps) {
        for (CommonFxLfoSubRateState& lfo : block.lfoStates)
            lfo.reset = step.reset;
        BeginBlock(0, 1);
        stages[0].ProcessBlock(block);
        for (int k = 0; k < 2; ++k) {
            const PerformanceOutputStage::PhaseClock& clock = stages[0].GetPhaseClock(k);
            const uint32_t rate = uint32_t(k == 0 ? kRate : kBackwards);
            // Unsigned arithmetic wraps at 32 bits as the phase does; the same product in signed
            // numbers would overflow.
            const uint32_t start = step.start * rate;
            EXPECT_EQ(clock.blockStartPhase, start) << k;
            EXPECT_EQ(clock.rate, int32_t(rate));
            // Each frame's phase already includes its own step, so frame 63 holds the value that
            // the next block starts from.
            for (int j = 0; j < kFrames; ++j)
                ASSERT_EQ(clock.framePhases[size_t(j)], start + uint32_t(j + 1) * rate) << k << " " << j;
            EXPECT_EQ(clock.phase, start + 64u * rate);
        }
    }
    // Three blocks of 64 frames since the restart in block 3. Counting from the activation would
    // give 320, and restarting on the held reset in block 4 would give 128.
    EXPECT_EQ(stages[0].GetPhaseClock(0).phase, 192u * uint32_t(kRate));
}

TEST_F(OutputStageTest, ActivationAndDeactivation)
{
    PerformanceOutputStage& stage = stages[0];
    EXPECT_FALSE(stage.IsActive());
    stage.Activate(blocks[0]);
    EXPECT_TRUE(stage.IsActive());
    stage.Deactivate();
    EXPECT_FALSE(stage.IsActive());
}

// The cut that the slot's performance asks for reaches the mixer side after the block, and
// from the next block on the stage mixes nothing until a performance enters the slot again.
TEST(OutputStageOfASoundingPerformance, ACutSilencesTheStageFromTheNextBlockUntilThePerformanceEntersAgain)
{
    Testing::TestEngine engine;
    QmtManager& qmt = *engine->GetQmtManager();
    Testing::EnginePerformance owner(&engine.GetContext());
    Testing::DirectoryPerformance& performance = *owner;
    MixerDsp& dsp = *engine->GetMixerDsp();
    QmtManager::PerformanceBlock& block = qmt.GetPerformanceBlock(1);
    auto enter = [&] {
        // The gain is raised after the activation, so the stage ramps up from the gain it found on
        // entering.
        performance.Activate(1, true);
        block.gain = 1.0f;
    };
    // One mixer block of the slot: true when its stage mixed the collected signal out.
    auto mixes = [&] {
        dsp.BeginBlock();
        MixerBlock& collected = dsp.GetCurrentSet().groups[1].outputs[0].collected;
        for (int s = 0; s < MixerBlock::kSamples; ++s)
            collected.frames[s] = Signal(0, s);
        collected.valid = 1;
        performance.ProcessMixer();
        bool any = false;
        // One nonzero sample is enough: gain and level may start near zero, but they rise within
        // the block and the signal has no zeros.
        for (int n = 0; n < 2 * kFrames; ++n)
            any = any || dsp.GetOutputBuffer(0)[n] != 0.0f;
        return any;
    };
    enter();
    EXPECT_TRUE(qmt.IsMixerSideLive(1));
    EXPECT_TRUE(mixes());
    block.cut = 1;
    EXPECT_TRUE(mixes()) << "the block that asks for the cut still sounds";
    // The request in the performance's block takes effect only when this call carries it over to
    // the mixer side, which is why the block before it was still mixed.
    qmt.ApplyMixerCuts();
    EXPECT_EQ(qmt.GetMixerSlotState(1).cut, 1);
    EXPECT_FALSE(mixes());
    EXPECT_FALSE(mixes()) << "until the performance enters again";
    performance.Deactivate();
    // Entering the slot again lifts the cut; the collected signal was there during the silent
    // blocks too.
    enter();
    EXPECT_TRUE(mixes());
    performance.Deactivate();
}

TEST(OutputStageOfASoundingPerformance, TakesTheSlotsOutputsWhenThePerformanceStartsAndMixesThemIntoTheMainOutput)
{
    Testing::TestEngine engine;
    QmtManager& qmt = *engine->GetQmtManager();
    Testing::EnginePerformance owner(&engine.GetContext());
    Testing::DirectoryPerformance& performance = *owner;
    performance.Activate(1, true);
    PerformanceOutputStage& stage = qmt.GetOutputStage(1);
    QmtManager::PerformanceBlock& block = qmt.GetPerformanceBlock(1);
    ASSERT_TRUE(stage.IsActive() && qmt.IsMixerSideLive(1));
    EXPECT_EQ(block.outputCount, 1);
    EXPECT_EQ(stage.GetCurrentGain(), block.gain);

    MixerDsp& dsp = *engine->GetMixerDsp();
    dsp.BeginBlock();
    MixerBlock& collected = dsp.GetCurrentSet().groups[1].outputs[0].collected;
    for (int s = 0; s < MixerBlock::kSamples; ++s)
        collected.frames[s] = Signal(0, s);
    collected.valid = 1;
    // Kept before the gain is overwritten, as the ramp starts from the value that the stage took
    // at activation.
    const float from = block.gain;
    block.gain = 1.0f;
    performance.ProcessMixer();
    // The channel's slice gives the level (0 dB: 1.0), which the output approaches from
    // the silent slice it started with; the performance gives the gain.
    ASSERT_EQ(block.outputSlices[0].gain, 1.0f);
    for (int n = 0; n < kFrames; ++n) {
        // Two movements multiply: the gain reaches 1.0 in a straight line at the last frame, while
        // the level has only come to 0.2216 there. The left sample of that frame is thus about
        // 0.2216 * 0.201 = 0.0445, whatever the starting gain was.
        const double gain = from + (n + 1) * (1.0 - from) / 64.0;
        const double level = 1.0 - std::pow(255.0 / 256.0, n + 1);
        ASSERT_NEAR(dsp.GetOutputBuffer(0)[2 * n], gain * level * Signal(0, 2 * n), 1e-6) << n;
    }
    performance.Deactivate();
    EXPECT_FALSE(stage.IsActive());
}

} // namespace PerformanceOutputStageTests
} // namespace Corvane
