/*
 * Checks a step lane that holds x/y points and turns them into four control outputs per voice,
 * shifted by controllers 16 and 17. VectorOutputs restates the output formula independently, and
 * the fixture keeps the settled controller values that the expected results are worked out from.
 * The playing tests set points and controllers, start the voices, then compare each voice's block
 * at step entry, along a glide, after a jump and with no steps left. The storage tests use no
 * voices: they write lanes to protocol messages, read them into new lanes and compare what comes
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "StepLaneFixture.h"
#include "StoredMessageExpectations.h"
#include "VectorEGLane.h"

namespace Corvane {
namespace {

using Testing::StepLaneFixture;

struct VectorPoint
{
    int32_t x;
    int32_t y;
};

// The four outputs of a point moved by controller values h16 and h17: each offset is
// max(h - 64, -63) x 127/63, the sum held to -127..127 and divided by 127.
std::array<float, 4> VectorOutputs(float x, float y, float h16, float h17)
{
    // The inner max makes the range symmetric: 127 - 64 = 63 gives +127, while 0 - 64 = -64 is
    // held to -63 and gives -127, the same as controller value 1. The outer clamp acts after the
    // sum, so a point at 127 with the controller at 127 adds up to 254 and is held to 127.
    const float px = std::min(std::max(x + std::max(h16 - 64.0f, -63.0f) * 2.0158732f, -127.0f), 127.0f);
    const float py = std::min(std::max(y + std::max(h17 - 64.0f, -63.0f) * 2.0158732f, -127.0f), 127.0f);
    // Order matters to the callers, which compare by index: x, x inverted, y, y inverted. A held
    // sum of 127 gives 1 and -1 in its pair.
    return {px * 0.007874016f, px * -0.007874016f, py * 0.007874016f, py * -0.007874016f};
}

// Adds a channel with settled controllers to the step lane fixture. h16 and h17 have to match what
// the channel currently holds, so tests change controllers through SetControllers and pass these
// two fields to VectorOutputs.
class VectorEGLaneFixture : public StepLaneFixture
{
protected:
    void SetUp() override
    {
        StepLaneFixture::SetUp();
        // The channel is attached before any test calls Start. Both controllers then begin at 64,
        // where the offset is zero and the outputs depend on the point alone.
        vector.SetChannel(&channel);
        SetControllers(64, 64);
    }
    // Creates a lane with exactly one step per point, in the given order, so an index into points
    // is also a step index. The returned reference lets a test edit the steps afterwards.
    VectorEGLane& AddVector(const std::vector<VectorPoint>& points)
    {
        auto& lane = AddLane<VectorEGLane>(kLaneTypeVectorEG, int32_t(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            VectorEGStep& step = *lane.GetSteps().GetTypedStep(int32_t(i));
            step.GetXPosition().SetValue(IntValue(points[i].x), kChangeModeDirect);
            step.GetYPosition().SetValue(IntValue(points[i].y), kChangeModeDirect);
        }
        return lane;
    }
    // The controllers, their smoothing run until it settles; the values the lane reads.
    void SetControllers(int32_t cc16, int32_t cc17)
    {
        channel.Controller(16, cc16);
        channel.Controller(17, cc17);
        for (int i = 0; i < 5000; ++i)
            channel.UpdateSmoothing();
        // Smoothed lane 1 follows controller 16 and lane 2 follows controller 17. The settled
        // value is read back instead of using the nominal one because a remainder of 0.01 would
        // shift an output by about 0.00016, more than EXPECT_FLOAT_EQ accepts.
        h16 = float(channel.GetSmoothedLane(1).current);
        h17 = float(channel.GetSmoothedLane(2).current);
        ASSERT_NEAR(h16, float(cc16), 0.01f);
        ASSERT_NEAR(h17, float(cc17), 0.01f);
    }
    // Compares the first value of all four outputs and requires the matching steps entry to be
    // exactly zero. The text in what names the situation in a failure message.
    void ExpectOutputs(const RhythmicStepGeneratorSubRateParams& block, const std::array<float, 4>& expected,
                       const std::string& what)
    {
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(block.outputs[k].values[0], expected[k]) << what << ", output " << k;
            EXPECT_EQ(block.outputs[k].steps[0], 0.0f) << what << ", output " << k;
        }
    }

    Testing::TestChannel channel;
    float h16 = 64.0f;
    float h17 = 64.0f;
};

// A lane built on its own, without a generator, already has children named "0" to "4", each at x
// 0, y 0 with probability 100. The storage tests rely on this count of five.
TEST(VectorEGLaneSteps, ANewLaneHasFivePointsAtTheCentre)
{
    VectorEGLane lane("Vector EG Lane", 0, false);
    EXPECT_EQ(lane.GetDisplayPrefix(), "Vector EG Lane ");
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(lane.GetSteps().GetChild(i)->GetName(), std::to_string(i).c_str());
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetXPosition().GetStoredValue(), 0);
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetYPosition().GetStoredValue(), 0);
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetProbability().GetStoredValue(), 100);
    }
}

// At a step's entry the point is the step's own, moved by the two controllers.
TEST_F(VectorEGLaneFixture, TheControllersMoveThePoint)
{
    struct Case
    {
        int32_t cc16;
        int32_t cc17;
        VectorPoint point;
    };
    // The cases cover no offset (64/64), full offsets both ways, a sum beyond the range (y 50 +
    // 127 = 177, held to 127), and a point at -127 that a controller at 127 brings back to about
    // 0. With 96/32 the offsets are about +64.5 and -64.5, so the point (-127, 127) lands near
    // (-62.5, 62.5).
    const Case cases[] = {
        {64, 64, {40, -90}}, {127, 64, {0, 0}},     {127, 127, {127, 50}}, {1, 0, {0, 0}},
        {0, 1, {-20, 30}},   {96, 32, {-127, 127}}, {127, 64, {-127, 0}},
    };
    // One step is enough, since only the value at step entry is compared. Each case rewrites that
    // step, settles the controllers and only then starts the voices, so the start sees the new
    // values.
    VectorEGLane& lane = AddVector({{0, 0}});
    for (const Case& c : cases) {
        lane.GetSteps().GetTypedStep(0)->GetXPosition().SetValue(IntValue(c.point.x), kChangeModeDirect);
        lane.GetSteps().GetTypedStep(0)->GetYPosition().SetValue(IntValue(c.point.y), kChangeModeDirect);
        SetControllers(c.cc16, c.cc17);
        Start();
        for (int32_t voice = 0; voice < 4; ++voice)
            ExpectOutputs(blocks[size_t(voice)], VectorOutputs(float(c.point.x), float(c.point.y), h16, h17),
                          "controllers " + std::to_string(c.cc16) + "/" + std::to_string(c.cc17));
    }
    // The edges the formula gives.
    EXPECT_FLOAT_EQ(VectorOutputs(127.0f, 0.0f, 127.0f, 64.0f)[0], 1.0f);
    EXPECT_FLOAT_EQ(VectorOutputs(127.0f, 0.0f, 127.0f, 64.0f)[1], -1.0f);
    // Compared exactly, because both inputs are held to the same -63 before any scaling.
    EXPECT_EQ(VectorOutputs(0.0f, 0.0f, 0.0f, 64.0f), VectorOutputs(0.0f, 0.0f, 1.0f, 64.0f)) << "0 acts like 1";
    EXPECT_FLOAT_EQ(VectorOutputs(0.0f, 0.0f, 1.0f, 64.0f)[0], -1.0f);
}

// Across each step the point glides from the step's position to the next step's by the
// voice's gate phase.
TEST_F(VectorEGLaneFixture, ThePointGlidesToTheNextStepAcrossTheGate)
{
    const std::vector<VectorPoint> points = {{0, 0}, {100, -50}, {-127, 127}, {33, 7}};
    AddVector(points);
    SetControllers(80, 50);
    Start();
    bool sawHalf = false;
    for (int64_t tick = 1; tick <= 80; ++tick) {
        Tick();
        // Integer division makes a tick that is a multiple of kStepTicks the first tick of the new
        // step, no longer the last of the old one.
        const int64_t step = tick / kStepTicks;
        const VectorPoint& a = points[size_t(step % 4)];
        // The modulo lets the last point glide back to the first: step 3 at (33, 7) heads for step
        // 0 at (0, 0).
        const VectorPoint& b = points[size_t((step + 1) % 4)];
        for (int32_t voice = 0; voice < 4; ++voice) {
            const RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            const float g = block.timing.gatePhase;
            // vectorX and vectorY keep the step's starting position for the whole step. The moving
            // point shows up in the outputs only, so each tick is worked out from the start and
            // the phase, not from the previous tick.
            ASSERT_EQ(block.vectorX, a.x) << "tick " << tick;
            ASSERT_EQ(block.vectorY, a.y) << "tick " << tick;
            const auto expected =
                VectorOutputs(float(b.x - a.x) * g + float(a.x), float(b.y - a.y) * g + float(a.y), h16, h17);
            for (size_t k = 0; k < 4; ++k)
                ASSERT_FLOAT_EQ(block.outputs[k].values[0], expected[k])
                    << "tick " << tick << ", voice " << voice << ", output " << k;
            sawHalf = sawHalf || g == 0.5f;
        }
    }
    // Makes sure the loop met a phase of exactly one half, so that a real midpoint was compared
    // and not just the ends of glides.
    EXPECT_TRUE(sawHalf);
    // The midpoint by hand: from 0 to 100 at phase 0.5 is 50, and with the controller at 64 the
    // output is 50 / 127, about 0.394.
    EXPECT_FLOAT_EQ(VectorOutputs(float(100 - 0) * 0.5f + 0.0f, 0.0f, 64.0f, 64.0f)[0], 50.0f / 127.0f);
}

// Sent to the last step in the middle of a glide, the voice goes on from the point it has
// reached; sent to another step it jumps there.
TEST_F(VectorEGLaneFixture, TheLastStepContinuesFromThePointReached)
{
    const std::vector<VectorPoint> points = {{-100, 20}, {60, -80}, {10, 10}, {0, 0}, {120, 100}};
    VectorEGLane& lane = AddVector(points);
    Start();
    // Ends five ticks into step 1, so the voice is gliding from (60, -80) to (10, 10). The two
    // phase assertions below confirm that the glide is neither at its start nor finished.
    for (int tick = 1; tick <= kStepTicks + 5; ++tick)
        Tick();
    RhythmicStepGeneratorSubRateParams& block = blocks[0];
    const float g = block.timing.gatePhase;
    ASSERT_GT(g, 0.0f);
    ASSERT_LT(g, 1.0f);
    const float x = float(points[2].x - points[1].x) * g + float(points[1].x);
    const float y = float(points[2].y - points[1].y) * g + float(points[1].y);
    // Copied before the step change, because the block is passed to the generator and its outputs
    // must be shown to stay as they were.
    const std::array<float, 4> before = {block.outputs[0].values[0], block.outputs[1].values[0],
                                         block.outputs[2].values[0], block.outputs[3].values[0]};
    generator.SetAllLaneSteps(&vector, 0, block, 4);
    // The reached point is stored as whole numbers, cut toward zero. At a phase of 0.25, for
    // example, (47.5, -57.5) would be kept as (47, -57), and the next glide starts from there.
    EXPECT_EQ(block.vectorX, int32_t(x));
    EXPECT_EQ(block.vectorY, int32_t(y));
    // Both the current and the next step are the last one, so the coming glide runs from the
    // stored point to step 4's own position and not on to step 0.
    EXPECT_EQ(block.GetLaneState(0).nextStep, 4);
    EXPECT_EQ(block.GetLaneState(0).step, 4);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(block.outputs[k].values[0], before[k]) << "the freeze writes no output";
    generator.StartStepTiming(&vector, 0, block);
    for (int tick = 1; tick <= 3; ++tick) {
        generator.ForEachEnabledLane(&vector, 0, block);
        // The phase is read after the lanes have run, so the expected value uses the phase the
        // block holds at that moment.
        const float h = block.timing.gatePhase;
        ExpectOutputs(block,
                      VectorOutputs(float(points[4].x - int32_t(x)) * h + float(int32_t(x)),
                                    float(points[4].y - int32_t(y)) * h + float(int32_t(y)), h16, h17),
                      "gliding to the last step, tick " + std::to_string(tick));
    }
    // Any other step is an ordinary jump.
    lane.SetStep(&vector, 1, blocks[1], 2);
    EXPECT_EQ(blocks[1].vectorX, points[2].x);
    ExpectOutputs(blocks[1], VectorOutputs(float(points[2].x), float(points[2].y), h16, h17), "jump to step 2");
}

TEST_F(VectorEGLaneFixture, WithoutANextStepThePointIsTheCentre)
{
    VectorEGLane& lane = AddVector({{90, 90}, {-90, -90}});
    SetControllers(100, 10);
    Start();
    // The voices have already started at (90, 90) when both steps are removed. The evaluation must
    // not reuse that position: the point counts as (0, 0), and the controllers still move it, to
    // about 0.571 for x and -0.857 for y.
    lane.GetSteps().DeleteChildObjects(0, 2, kChangeModeDirect);
    lane.EvaluateVoice(&vector, 0, blocks[0]);
    ExpectOutputs(blocks[0], VectorOutputs(0.0f, 0.0f, h16, h17), "no next step");
    const std::array<float, 4> kept = {blocks[0].outputs[0].values[0], blocks[0].outputs[1].values[0],
                                       blocks[0].outputs[2].values[0], blocks[0].outputs[3].values[0]};
    lane.ApplyStep(&vector, 0, blocks[0]);
    EXPECT_EQ(blocks[0].outputs[0].values[0], kept[0]) << "no current step changes nothing";
}

TEST_F(VectorEGLaneFixture, AStartingVoiceTakesItsFirstStepsPoint)
{
    VectorEGLane& lane = AddVector({{10, 20}, {-30, 40}, {50, -60}});
    // Moves the start to index 2, so taking the first step in the list by mistake would give (10,
    // 20) and fail.
    lane.GetSequenceControl().GetStartStepIndex()->SetValue(IntValue(2), kChangeModeDirect);
    SetControllers(64, 127);
    RhythmicStepGeneratorSubRateParams& block = blocks[3];
    // The block is prepared by hand instead of through Start: it is initialised first, and its
    // owning generator is set afterwards, before the lane is applied to the voice.
    block.Init(nullptr);
    block.owningGenerator = &generator;
    lane.ApplyToVoice(*vector.GetVoice(3), block);
    EXPECT_EQ(block.vectorX, 50);
    EXPECT_EQ(block.vectorY, -60);
    ExpectOutputs(block, VectorOutputs(50.0f, -60.0f, h16, h17), "voice start");
}

TEST(VectorEGLaneStorage, OnlyTheStepsAreStored)
{
    VectorEGLane lane("Vector EG Lane", 0, false);
    EXPECT_EQ(lane.GetTypeName(), "VectorEGLane");
    EXPECT_EQ(lane.GetSteps().GetChildTypeName(), "VectorEGStep");
    // The first pass stores the untouched lane with five steps. The second changes steps 1, 3 and
    // 4 and adds two more, giving seven; the changed steps keep their indexes.
    for (int filled = 0; filled < 2; ++filled) {
        if (filled != 0) {
            lane.GetSteps().GetTypedStep(1)->GetXPosition().SetValue(IntValue(-127), kChangeModeDirect);
            lane.GetSteps().GetTypedStep(3)->GetYPosition().SetValue(IntValue(99), kChangeModeDirect);
            lane.GetSteps().GetTypedStep(4)->GetProbability().SetValue(IntValue(5), kChangeModeDirect);
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(-1, 2, kChangeModeDirect), 2);
        }
        TavuProtocolMessage::VectorEGLane message;
        lane.WriteToMessage(message);
        EXPECT_EQ(message.steps_size(), filled != 0 ? 7 : 5);
        EXPECT_FALSE(message.has_xplus_center_value());
        VectorEGLane read("Vector EG Lane", 0, false);
        read.ReadFromMessage(message);
        TavuProtocolMessage::VectorEGLane again;
        read.WriteToMessage(again);
        // Comparing serialized bytes of the first and second write covers the whole message,
        // beyond the single fields checked below.
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << "filled " << filled;
        if (filled != 0) {
            EXPECT_EQ(message.steps(1).x_position().value(), -127);
            EXPECT_EQ(read.GetSteps().GetTypedStep(3)->GetYPosition().GetStoredValue(), 99);
            EXPECT_EQ(read.GetSteps().GetTypedStep(4)->GetProbability().GetStoredValue(), 5);
        }
    }
    // The centre values are not read; a stored lane without steps is empty.
    TavuProtocolMessage::VectorEGLane stored;
    stored.mutable_xplus_center_value()->set_value(12);
    VectorEGLane read("Vector EG Lane", 0, false);
    read.ReadFromMessage(stored);
    EXPECT_EQ(read.GetSteps().GetNumChildren(), 0);
    TavuProtocolMessage::VectorEGLane written;
    read.WriteToMessage(written);
    EXPECT_EQ(written.SerializeAsString(), std::string());
    // A step stored without probability keeps it.
    VectorEGStep step;
    // 70 differs from the 100 a new lane's steps have, so the check below shows that reading a
    // message without a probability leaves the present value alone.
    step.GetProbability().SetValue(IntValue(70), kChangeModeDirect);
    TavuProtocolMessage::VectorEGStep older;
    older.mutable_x_position()->set_value(8);
    step.ReadFromMessage(older);
    EXPECT_EQ(step.GetXPosition().GetStoredValue(), 8);
    EXPECT_EQ(step.GetYPosition().GetStoredValue(), 0);
    EXPECT_EQ(step.GetProbability().GetStoredValue(), 70);
}

// A stored form built field by field, every stored field other than its default: the
// stored steps replace the five a new lane has, and every field is carried; the centre
// values are neither read nor written.
TEST(VectorEGLaneStorage, ALaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    struct Step
    {
        int32_t x, y, probability;
    };
    // Three steps, so leftovers of the default five would show in the count. The positions include
    // both limits, and a probability of 0 must come back as 0 and not as the default.
    const Step steps[] = {{-127, 99, 5}, {64, -32, 0}, {127, -127, 50}};
    TavuProtocolMessage::VectorEGLane built;
    for (const Step& c : steps) {
        TavuProtocolMessage::VectorEGStep& step = *built.add_steps();
        step.mutable_x_position()->set_value(c.x);
        step.mutable_y_position()->set_value(c.y);
        // The message holds the probability as a float, while the step's stored value is compared
        // with the integer.
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
    }
    VectorEGLane lane("Vector EG Lane", 0, false);
    lane.ReadFromMessage(built);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetXPosition().GetStoredValue(), steps[i].x) << i;
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetYPosition().GetStoredValue(), steps[i].y) << i;
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetProbability().GetStoredValue(), steps[i].probability) << i;
    }
    TavuProtocolMessage::VectorEGLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
    // A field the schema keeps only for older files (its accessor is deprecated).
    EXPECT_FALSE(
        written.GetReflection()->HasField(written, written.GetDescriptor()->FindFieldByName("equal_power_enable")));
    EXPECT_FALSE(written.has_xminus_center_value());
    EXPECT_FALSE(written.has_yplus_center_value());
    EXPECT_FALSE(written.has_yminus_center_value());
}

TEST_F(VectorEGLaneFixture, TheLaneSlotStoresTheVectorEGLane)
{
    AddVector({{5, -5}, {127, 127}});
    TavuProtocolMessage::RhythmicStepGenerator message;
    // Goes through the whole generator, so the lane must be written under the vector EG case of
    // the lane message, with its two steps inside.
    generator.WriteGeneratorMessage(message);
    ASSERT_EQ(message.value_lanes_size(), 1);
    ASSERT_EQ(message.value_lanes(0).lane_case(), TavuProtocolMessage::RhythmicStepGeneratorLane::kVectorEg);
    EXPECT_EQ(message.value_lanes(0).vector_eg().steps_size(), 2);
    Testing::StepLaneGenerator read;
    // The reading generator is allowed one lane of this type before the message is read.
    read.GetLaneList().SetTypeLimit(kLaneTypeVectorEG, 1);
    read.ReadGeneratorMessage(message);
    // The search returns a general lane pointer. The cast gives null if no lane was found or it
    // has another type, so the assertion comes before the first use.
    auto* lane = dynamic_cast<VectorEGLane*>(read.FindLaneByType(kLaneTypeVectorEG));
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetSteps().GetNumChildren(), 2) << "the stored steps replace the five";
    TavuProtocolMessage::RhythmicStepGenerator again;
    read.WriteGeneratorMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
    // The display name is the lane's prefix followed by a number that starts at 1, although the
    // lane's index in the list is 0.
    EXPECT_EQ(read.GetLaneList().GetLane(0)->GetDisplayName(), "Vector EG Lane 1");
}

} // namespace
} // namespace Corvane
