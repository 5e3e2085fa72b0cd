// The audio side of an effect slot: pass-through while unassigned, the way from "Off" to
// "On" and back with the bypass algorithm, the crossfades' frame-by-frame values, the
// delay memory cleared in steps and an algorithm too large for a slot.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EffectAlgorithmManager.h"
#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"

namespace Corvane {
namespace EffectSlotProcessingTests {

constexpr int kFrames = 64;
// The buffers are interleaved stereo: frame f has its left sample at 2f and its right sample at 2f
// + 1.
constexpr int kSamples = 2 * kFrames;

// Frames until an exponential mix moving 1/256 of the way a frame is within 1e-6 of its
// target.
int FramesToSettle()
{
    // The distance to the target shrinks by 255/256 a frame, so it falls to 1e-6 after 3530
    // frames. The loop repeats the recurrence instead of using a logarithm.
    double mix = 0.0;
    int frames = 0;
    while (mix < 0.999999) {
        mix += (1.0 - mix) / 256.0;
        ++frames;
    }
    return frames;
}

int BlocksToSettle()
{
    // Rounds up to whole blocks, since a fade can end inside one: 3530 frames plus 63, divided by
    // 64, give 56.
    return (FramesToSettle() + kFrames - 1) / kFrames;
}

// A processor that halves its input, so the crossfade shows.
class HalvingDsp : public EffectDspBase
{
public:
    void Process(EngineContext*, EffectSlotProcessor& slot, const float* input, float* output) override
    {
        ProcessBlock(slot, input, output);
    }
    void ProcessBlock(EffectSlotProcessor&, const float* input, float* output) override
    {
        for (int i = 0; i < kSamples; ++i)
            output[i] = 0.5f * input[i];
    }
    // Counts the calls, so that a test can check that starting the algorithm resets its processor
    // once.
    void Reset(EffectSlotProcessor&, const float*, float*) override { ++resets; }
    int resets = 0;
};

// An algorithm of these tests only, with as much delay memory as it is told.
class DelayAlgorithm : public EffectAlgorithmBase
{
public:
    explicit DelayAlgorithm(std::size_t floats) : EffectAlgorithmBase(MakeEffectId(900)), floats(floats) {}
    EffectBase* CreateEffectObject(EffectSlotConfiguration*, DynamicInsertEffect*) override { return nullptr; }
    // Builds the processor in the storage it is given and allocates nothing.
    EffectDspBase* ConstructDsp(void* storage) const override { return new (storage) HalvingDsp(); }
    EffectBaseAudioRateParams* ConstructAudioRateParams(void* storage) const override
    {
        return new (storage) BypassEffectAudioRateParams();
    }
    int32_t GetTypeId() const override { return 900; }
    const char* GetName() const override { return "Delay"; }
    std::size_t GetAudioRateParamsSize() const override { return 48; }
    int32_t GetFixedMixerCost() const override { return 0; }
    std::size_t GetDelayMemorySize() const override { return floats; }

private:
    std::size_t floats;
};

class EffectSlotProcessingTest : public ::testing::Test
{
protected:
    EffectSlotProcessingTest() : record(std::make_unique<EffectSlotProcessor>(0))
    {
        // Left and right differ in size and sign, so swapped sides show, and the right peak of
        // 0.25 shows that peaks are taken from absolute values.
        for (int i = 0; i < kSamples; ++i)
            input[i] = i % 2 == 0 ? 0.5f : -0.25f;
        // Any tag other than 255 would do: 255 is what an unassigned record carries.
        state.tag = 7;
        state.stamp = 1;
    }
    void Step() { EffectSlotProcessing::ProcessSlot(*record, nullptr, state, input, output); }
    std::string StateName() const { return record->GetStateName(); }
    // Raises the stamp together with the setting. The generation rises inside SetEnabled, and only
    // when the setting really changes.
    void Enable(bool on)
    {
        state.SetEnabled(on);
        ++state.stamp;
    }

    EffectSlotState state;
    std::unique_ptr<EffectSlotProcessor> record;
    float input[kSamples];
    float output[kSamples];
};

TEST_F(EffectSlotProcessingTest, AnUnassignedSlotPassesAudioThroughWithoutPeaks)
{
    // The state asks for an effect, but the record has not been assigned to it, so the block is
    // copied, nothing starts and the peaks stay at 0 despite the signal.
    Enable(true);
    Step();
    EXPECT_EQ(StateName(), "Off");
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i]);
    EXPECT_EQ(record->inputPeak[0], 0.0f);
    EXPECT_EQ(record->outputPeak[1], 0.0f);
}

TEST_F(EffectSlotProcessingTest, AnAssignedDisabledSlotStaysOffSettledAndMeasuresItsPeaks)
{
    EffectSlotProcessing::AssignSlot(*record, state);
    // Assignment leaves the settled generation one behind, so the slot does not count as settled
    // before it has processed a block. The first step then catches up.
    EXPECT_EQ(record->settledGeneration, state.generation - 1);
    Step();
    EXPECT_EQ(StateName(), "Off");
    EXPECT_EQ(record->settledGeneration, state.generation);
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i]);
    EXPECT_EQ(record->inputPeak[0], 0.5f);
    EXPECT_EQ(record->outputPeak[1], 0.25f);
}

TEST_F(EffectSlotProcessingTest, TheBypassAlgorithmGoesThroughInitAndAFadeToOnAndBack)
{
    EffectSlotProcessing::AssignSlot(*record, state);
    Enable(true);
    const int32_t generation = state.generation;
    std::vector<std::string> states;
    // One block for "Init", 56 for the fade and two more to see that "On" lasts: 59 in all.
    for (int block = 0; block < 1 + BlocksToSettle() + 2; ++block) {
        Step();
        states.push_back(StateName());
        if (StateName() != "On") {
            // The settled generation must not match before the fade has ended, since a match says
            // that the latest change has been carried out.
            EXPECT_NE(record->settledGeneration, generation) << block;
        }
    }
    // Block 1 starts the algorithm and runs "Init"; the fade then takes 56 blocks.
    EXPECT_EQ(states[0], "DryToWet");
    EXPECT_EQ(states[size_t(BlocksToSettle()) - 1], "DryToWet");
    EXPECT_EQ(states[size_t(BlocksToSettle())], "On");
    // Exactly 1, although the recurrence only approaches it and would still be about 8e-7 short
    // after 56 blocks: the end of the fade sets the mix to its target.
    EXPECT_EQ(record->mix, 1.0);
    EXPECT_EQ(record->settledGeneration, generation);
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i]);

    Enable(false);
    int blocks = 0;
    // The limit of 200 blocks keeps a fade that never ends from hanging the test.
    while (StateName() != "Off" && blocks < 200) {
        Step();
        ++blocks;
    }
    EXPECT_EQ(blocks, BlocksToSettle()) << "the fade to dry is as long as the fade in";
    EXPECT_EQ(record->settledGeneration, state.generation);
    EXPECT_EQ(record->processor, nullptr);
    EXPECT_EQ(record->algorithmIndex, 0);
}

TEST_F(EffectSlotProcessingTest, TheCrossfadesFollowTheirFormulasFrameByFrame)
{
    // With no delay memory to clear, the algorithm goes straight to "Init".
    DelayAlgorithm halving(0);
    EffectSlotProcessing::AssignSlot(*record, state);
    Enable(true);
    // The algorithm is started by hand below, so the state is given the same index and does not
    // ask for a different one.
    state.algorithmIndex = halving.GetIndex();
    EffectSlotProcessing::StartAlgorithm(*record, &halving);
    EXPECT_EQ(StateName(), "Init");
    Step(); // "Init": a copy
    for (int i = 0; i < kSamples; ++i)
        EXPECT_EQ(output[i], input[i]);
    EXPECT_EQ(static_cast<HalvingDsp*>(record->processor)->resets, 1);
    EXPECT_EQ(record->processor->wet, 1.0);
    EXPECT_EQ(record->processor->dry, 0.0);

    for (int block = 0; block < 3; ++block) {
        // The input fades in by its own gain, then the output crossfades toward wet.
        double gain = record->mix;
        // Both values start from the record's mix and follow the same formula, so they stay equal;
        // they are kept apart because one scales the input and the other blends the output.
        double mix = record->mix;
        Step();
        double worst = 0.0;
        for (int frame = 0; frame < kFrames; ++frame) {
            gain += (1.0 - gain) / 256.0;
            mix += (1.0 - mix) / 256.0;
            for (int side = 0; side < 2; ++side) {
                const double x = input[2 * frame + side];
                // In the first frame of the fade both factors are 1/256. A left sample of 0.5
                // gives a wet value of about 0.00098 and an output of about 0.49805.
                const double wet = 0.5f * float(gain * x);
                worst = std::max(worst, std::fabs(output[2 * frame + side] - (x + mix * (wet - x))));
            }
        }
        EXPECT_LT(worst, 1e-6) << block;
        EXPECT_NEAR(record->mix, mix, 1e-12);
    }
    // The mix after three blocks of the fade.
    EXPECT_NEAR(record->mix, 1.0 - std::pow(255.0 / 256.0, 3 * kFrames), 1e-12);

    // Turned around during the fade: from the current mix toward dry.
    const double start = record->mix;
    Enable(false);
    Step();
    EXPECT_EQ(StateName(), "WetToDry");
    double expectedMix = start;
    // Toward dry the mix loses 1/256 of itself a frame, so the 0.528 falls to about 0.411 in one
    // block, with no jump at the turn.
    for (int frame = 0; frame < kFrames; ++frame)
        expectedMix -= expectedMix / 256.0;
    EXPECT_NEAR(record->mix, expectedMix, 1e-12);
    const double lastMix = expectedMix;
    // On the way to dry the input reaches the processor at full level, without the gain of the
    // fade in. The last left sample is about 0.5 + 0.411 * (0.25 - 0.5), or 0.397.
    const double wet = 0.5 * double(input[2 * (kFrames - 1)]);
    EXPECT_NEAR(output[2 * (kFrames - 1)], input[2 * (kFrames - 1)] + lastMix * (wet - input[2 * (kFrames - 1)]), 1e-6);
}

TEST_F(EffectSlotProcessingTest, DelayMemoryIsClearedInStepsOf2048FloatsBeforeInit)
{
    DelayAlgorithm delay(EffectSlotProcessor::kDelayMemoryFloats);
    float* memory = static_cast<float*>(record->delayMemory.Get());
    // Filled with ones, so that cleared and untouched memory can be told apart.
    for (std::size_t i = 0; i < EffectSlotProcessor::kDelayMemoryFloats; ++i)
        memory[i] = 1.0f;
    EffectSlotProcessing::AssignSlot(*record, state);
    Enable(true);
    state.algorithmIndex = delay.GetIndex();
    EffectSlotProcessing::StartAlgorithm(*record, &delay);
    ASSERT_EQ(StateName(), "ClrDly");
    const std::size_t blocks = EffectSlotProcessor::kDelayMemoryFloats / 2048;
    EXPECT_EQ(blocks, 136u);
    for (std::size_t block = 0; block < blocks; ++block) {
        ASSERT_EQ(StateName(), "ClrDly") << block;
        Step();
        EXPECT_EQ(memory[block * 2048 + 2047], 0.0f) << block;
        // The last step has no successor, and reading one would go past the end of the memory.
        // Before that, the untouched first float of the next step shows that a block clears no
        // more than its share.
        if (block + 1 < blocks) {
            EXPECT_EQ(memory[(block + 1) * 2048], 1.0f) << block;
        }
        for (int i = 0; i < kSamples; ++i)
            ASSERT_EQ(output[i], input[i]);
    }
    EXPECT_EQ(StateName(), "Init");
    for (std::size_t i = 0; i < EffectSlotProcessor::kDelayMemoryFloats; ++i)
        ASSERT_EQ(memory[i], 0.0f) << i;
}

TEST_F(EffectSlotProcessingTest, AnOddSizedDelayIsClearedWithItsTailAtOnce)
{
    DelayAlgorithm delay(4099); // 4096 in steps, 3 at once
    float* memory = static_cast<float*>(record->delayMemory.Get());
    for (std::size_t i = 0; i < 5000; ++i)
        memory[i] = 1.0f;
    // No block is processed in this test, so what is cleared below was cleared by the start
    // itself: floats 4096 to 4098, the part that does not fill a step. The first 4096 wait for the
    // blocks, hence the 1 still at index 0.
    EffectSlotProcessing::StartAlgorithm(*record, &delay);
    EXPECT_EQ(record->clearCount, 4096u);
    EXPECT_EQ(memory[4098], 0.0f);
    EXPECT_EQ(memory[4099], 1.0f) << "beyond the algorithm's memory";
    EXPECT_EQ(memory[0], 1.0f);
}

TEST_F(EffectSlotProcessingTest, AnAlgorithmNeedingMoreDelayThanTheSlotHoldsIsReplacedByBypass)
{
    DelayAlgorithm huge(EffectSlotProcessor::kDelayMemoryFloats + 1);
    EffectSlotProcessing::StartAlgorithm(*record, &huge);
    // One float too many is enough for the replacement. Bypass needs no delay memory, so the slot
    // goes to "Init" without a clearing phase.
    EXPECT_EQ(record->algorithm, EffectAlgorithmManager::GetInstance()->GetAlgorithm(0));
    EXPECT_EQ(StateName(), "Init");
}

TEST_F(EffectSlotProcessingTest, ResetReturnsToOffWithoutAFade)
{
    EffectSlotProcessing::AssignSlot(*record, state);
    Enable(true);
    // One block of "Init" and four of the fade bring the mix to about 0.63, so the reset
    // interrupts a fade in progress.
    for (int block = 0; block < 5; ++block)
        Step();
    EXPECT_EQ(StateName(), "DryToWet");
    EffectSlotProcessing::ResetSlot(*record);
    EXPECT_EQ(StateName(), "Off");
    // The record is unassigned again, and the mix is exactly 0, where a fade would have needed
    // many more blocks.
    EXPECT_EQ(record->tag, 255);
    EXPECT_EQ(record->mix, 0.0);
    EXPECT_EQ(record->processor, nullptr);
}

} // namespace EffectSlotProcessingTests
} // namespace Corvane
