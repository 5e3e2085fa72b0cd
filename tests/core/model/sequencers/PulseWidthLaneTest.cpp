/*
 * Checks the lane that gives each step a gate width in percent. The width reaches a voice by two
 * paths: the generator's GetGatePercent() goes with the gate length and phase in the block's
 * timing, while a width of 0 also sets the voice's gateLevel to 0, at a step's entry or through
 * ApplyToVoice(). The storage tests pass the lane through protobuf messages, alone and inside a
 * generator, and cover absent probabilities and surplus steps.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PulseWidthLane.h"
#include "StepLaneFixture.h"
#include "StoredMessageExpectations.h"

namespace Corvane {
namespace {

using Testing::StepLaneFixture;

class GateLaneFixture : public StepLaneFixture
{
protected:
    // Makes one step per width, in order, with the probabilities left at their default. Callers
    // can change the returned lane between runs, as the zero-width test does with step 1.
    PulseWidthLane& AddGate(const std::vector<int32_t>& widths)
    {
        auto& lane = AddLane<PulseWidthLane>(kLaneTypeGate, int32_t(widths.size()));
        for (size_t i = 0; i < widths.size(); ++i)
            lane.GetSteps().GetTypedStep(int32_t(i))->GetStepValue().SetValue(IntValue(widths[i]), kChangeModeDirect);
        return lane;
    }
};

// The timing lane opens each step's gate for the gate lane's share of the step: a gate
// shorter than the step has ended by the step's last tick.
TEST_F(GateLaneFixture, TheTimingLaneGatesEachStepByTheLanesWidth)
{
    // This has to be asked before AddGate(), while the generator has no gate lane.
    EXPECT_EQ(generator.GetGatePercent(&vector, 0, blocks[0]), 100.0f) << "no gate lane gates fully";
    const std::vector<int32_t> widths = {50, 100, 20, 80, 0};
    AddGate(widths);
    Start();
    for (int64_t tick = 1; tick <= 100; ++tick) {
        Tick();
        const int64_t step = tick / kStepTicks;
        const int32_t w = widths[size_t(step % 5)];
        for (int32_t voice = 0; voice < 4; ++voice) {
            RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            ASSERT_EQ(generator.GetGatePercent(&vector, voice, block), float(w)) << "tick " << tick;
            if (step == 0)
                continue;
            // The gate length is counted in ticks: a width of 50 gives half of kStepTicks, and 0
            // gives no length at all.
            ASSERT_NEAR(block.timing.gateLength, float(w) * 0.01f * float(kStepTicks), 1e-5f)
                << "tick " << tick << ", width " << w;
            // On the last tick of a step the phase has reached 1 if the gate has run out. A width
            // added to the list must therefore be 100 or end the gate by this tick; one just below
            // 100 could still be open here.
            if (tick % kStepTicks == kStepTicks - 1) {
                ASSERT_EQ(block.timing.gatePhase == 1.0f, w < 100) << "tick " << tick << ", width " << w;
            }
        }
    }
}

// Only a width of 0 touches the wave-sequence voice, and only to close its gate; a block
// whose generator names no current voice changes nothing.
TEST_F(GateLaneFixture, AZeroWidthClosesTheCurrentVoicesGateAtTheStep)
{
    // The levels are those of gateLevel around the entry of step 1. Width 1 is the near miss: 0.5
    // stays 0.5, so the lane does not scale the level by the width but closes it at exactly 0.
    struct Case
    {
        int32_t width;
        bool hasCurrentVoice;
        float before;
        float after;
    };
    const Case cases[] = {
        {0, true, 1.0f, 0.0f},     {0, true, 0.5f, 0.0f},  {1, true, 0.5f, 0.5f},
        {100, true, 0.25f, 0.25f}, {0, false, 1.0f, 1.0f},
    };
    PulseWidthLane& lane = AddGate({100, 100});
    for (const Case& c : cases) {
        lane.GetSteps().GetTypedStep(1)->GetStepValue().SetValue(IntValue(c.width), kChangeModeDirect);
        for (int32_t voice = 0; voice < 4; ++voice)
            blocks[size_t(voice)].current = c.hasCurrentVoice ? vector.GetVoice(voice) : nullptr;
        Start();
        // Filled after Start(), so that nothing done at the start shows in the levels. Step 0 has
        // full width and must leave them alone for kStepTicks - 1 ticks; the next Tick() enters
        // step 1 with the width under test.
        patch.gateLevel.fill(c.before);
        for (int tick = 1; tick < kStepTicks; ++tick) {
            Tick();
            ASSERT_EQ(patch.gateLevel, (std::array<float, 4>{c.before, c.before, c.before, c.before}))
                << "the first step is full width";
        }
        Tick();
        for (int32_t voice = 0; voice < 4; ++voice)
            EXPECT_EQ(patch.gateLevel[size_t(voice)], c.after) << "width " << c.width << ", voice " << voice;
    }
}

TEST_F(GateLaneFixture, AVoiceStartedWithAZeroWidthStepIsSilent)
{
    PulseWidthLane& lane = AddGate({0, 100});
    // A starting voice takes the width of the lane's start step. Index 0 has width 0 and silences
    // voice 2 while the other voices keep 1; index 1 has width 100 and changes nothing.
    for (int32_t start : {0, 1}) {
        lane.GetSequenceControl().GetStartStepIndex()->SetValue(IntValue(start), kChangeModeDirect);
        RhythmicStepGeneratorSubRateParams& block = blocks[2];
        // Reset on each pass, so that the step comes from the start index just set and not from
        // the pass before.
        block.Init(nullptr);
        block.owningGenerator = &generator;
        patch.gateLevel.fill(1.0f);
        lane.ApplyToVoice(*vector.GetVoice(2), block);
        EXPECT_EQ(patch.gateLevel, (std::array<float, 4>{1.0f, 1.0f, start == 0 ? 0.0f : 1.0f, 1.0f}))
            << "start step " << start;
    }
    // Without steps the width falls back to 100 and not to 0, so an empty lane does not mute the
    // voice.
    lane.GetSteps().DeleteChildObjects(0, 2, kChangeModeDirect);
    patch.gateLevel.fill(1.0f);
    lane.ApplyToVoice(*vector.GetVoice(2), blocks[2]);
    EXPECT_EQ(patch.gateLevel[2], 1.0f) << "an empty lane changes nothing";
    EXPECT_EQ(lane.CurrentStepValue(&vector, 2, blocks[2]), 100) << "no step: full width";
}

TEST(GateLaneStorage, StepsAndLaneReadBackEqual)
{
    PulseWidthLane lane("Gate Lane", 0, false);
    EXPECT_EQ(lane.GetDisplayPrefix(), "Gate Lane ");
    EXPECT_EQ(lane.GetTypeName(), "PulseWidthLane");
    EXPECT_EQ(lane.GetSteps().GetChildTypeName(), "PulseWidthStep");
    for (int filled = 0; filled < 2; ++filled) {
        if (filled != 0) {
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            lane.GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(0), kChangeModeDirect);
            lane.GetSteps().GetTypedStep(1)->GetStepValue().SetValue(IntValue(37), kChangeModeDirect);
            lane.GetSteps().GetTypedStep(2)->GetProbability().SetValue(IntValue(12), kChangeModeDirect);
        }
        TavuProtocolMessage::PulseWidthLane message;
        lane.WriteToMessage(message);
        PulseWidthLane read("Gate Lane", 0, false);
        read.ReadFromMessage(message);
        TavuProtocolMessage::PulseWidthLane again;
        read.WriteToMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << "filled " << filled;
        if (filled != 0) {
            // Percentages are stored on the scale of 0 to 100: a width of 37 is written as 37.0,
            // not as 0.37.
            EXPECT_EQ(message.steps(1).value_unsigned_percent().value(), 37.0f) << "stored as percent";
            EXPECT_EQ(message.steps(2).probability_unsigned_percent().value(), 12.0f);
            EXPECT_STREQ(read.GetSteps().GetChild(2)->GetName(), "2");
        }
    }
}

// A stored form built field by field, every field other than its default: widths and
// probabilities are percentages, and every field is carried.
TEST(GateLaneStorage, ALaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    struct Step
    {
        int32_t width, probability;
    };
    // A width or probability of 0 is still a field that is set, because mutable access creates its
    // message, so it must be read as 0 and written back.
    const Step steps[] = {{0, 12}, {37, 0}, {99, 64}};
    TavuProtocolMessage::PulseWidthLane built;
    for (const Step& c : steps) {
        TavuProtocolMessage::PulseWidthStep& step = *built.add_steps();
        step.mutable_value_unsigned_percent()->set_value(float(c.width));
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
    }
    PulseWidthLane lane("Gate Lane", 0, false);
    lane.ReadFromMessage(built);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetStepValue().GetStoredValue(), steps[i].width) << i;
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetProbability().GetStoredValue(), steps[i].probability) << i;
    }
    TavuProtocolMessage::PulseWidthLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
}

TEST_F(GateLaneFixture, TheLaneSlotStoresTheGateLane)
{
    AddGate({0, 45, 100});
    TavuProtocolMessage::RhythmicStepGenerator message;
    generator.WriteGeneratorMessage(message);
    ASSERT_EQ(message.value_lanes_size(), 1);
    ASSERT_EQ(message.value_lanes(0).lane_case(), TavuProtocolMessage::RhythmicStepGeneratorLane::kPulseWidth);
    EXPECT_EQ(message.value_lanes(0).pulse_width().steps_size(), 3);
    Testing::StepLaneGenerator read;
    // One gate lane is admitted before the message is read, and the lane is then looked up by its
    // type.
    read.GetLaneList().SetTypeLimit(kLaneTypeGate, 1);
    read.ReadGeneratorMessage(message);
    // The cast gives null both when no lane is found and when it is of another class, so the
    // assertion has to come before the first use.
    auto* lane = dynamic_cast<PulseWidthLane*>(read.FindLaneByType(kLaneTypeGate));
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetSteps().GetTypedStep(1)->GetStepValue().GetStoredValue(), 45);
    TavuProtocolMessage::RhythmicStepGenerator again;
    read.WriteGeneratorMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
    EXPECT_EQ(read.GetLaneList().GetLane(0)->GetDisplayName(), "Gate Lane 1");
}

TEST(GateLaneStorage, MissingProbabilityAndTooManySteps)
{
    TavuProtocolMessage::PulseWidthLane message;
    // Each width equals its index, so reading back i at position i proves that the first 64 steps
    // are kept in order and that steps 64 to 69 are dropped.
    for (int i = 0; i < 70; ++i)
        message.add_steps()->mutable_value_unsigned_percent()->set_value(float(i));
    PulseWidthLane lane("Gate Lane", 0, false);
    lane.ReadFromMessage(message);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 64) << "the first 64 stored steps";
    for (int32_t i = 0; i < 64; ++i) {
        const PulseWidthStep& step = *lane.GetSteps().GetTypedStep(i);
        EXPECT_EQ(step.GetStepValue().GetStoredValue(), i);
        EXPECT_EQ(step.GetProbability().GetStoredValue(), 100) << "a step without probability keeps it";
    }
    PulseWidthStep step;
    step.GetProbability().SetValue(IntValue(40), kChangeModeDirect);
    // A new step already has a probability of 100, so the loop above cannot tell keeping from
    // resetting. A step set to 40 can: an empty message leaves it at 40.
    step.ReadFromMessage(TavuProtocolMessage::PulseWidthStep::default_instance());
    EXPECT_EQ(step.GetProbability().GetStoredValue(), 40);
}

} // namespace
} // namespace Corvane
