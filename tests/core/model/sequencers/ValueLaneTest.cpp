/*
 * Tests the value lanes of a rhythmic step generator, the shape tables behind one of them, and how
 * lanes and steps are stored. The fixture owns a generator with four looping timing steps and one
 * state block per voice. A test adds and fills lanes, calls Start to reset the blocks and bind
 * them to the generator, and then calls Tick, after which the results are read from the blocks.
 * The table tests need no generator: they compare points with formulas and recorded values, and
 * check how the curves bend between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ModulationFixture.h"
#include "RhythmicStepGenerator.h"
#include "SequencerParameterDescriptors.h"
#include "ShapeLane.h"
#include "ShapeTables.h"
#include "StepSeqLane.h"
#include "StoredMessageExpectations.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

// A generator that admits one step-sequence and one shape lane.
class LaneGenerator : public RhythmicStepGenerator
{
public:
    // Raises the limits at construction, since a lane type with no room is refused. The fixed-mod
    // type is left out, and the tests that use it raise its limit themselves.
    LaneGenerator() : RhythmicStepGenerator("Lane Generator", nullptr, 1, false, false)
    {
        GetLaneList().SetTypeLimit(kLaneTypeStepSequencer, 1);
        GetLaneList().SetTypeLimit(kLaneTypeShape, 1);
    }
    const char* GetModulatorTypeName() const override { return "Lane Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 10; }
    int32_t GetGeneratorKind() const noexcept override { return 2; }
};

// Makes a lane of count steps play from 0 to count - 1 and start over: with 3 steps the order is
// 0, 1, 2, 0.
void LoopForever(SequenceControl& control, int32_t count)
{
    control.GetEndStepIndex()->SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopEndStepIndex().SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
}

// Time-mode timing steps of 10 ticks, no crossfade; the value lanes step with them.
class LaneFixture : public ::testing::Test
{
protected:
    static constexpr int32_t kStepTicks = 10;

    void SetUp() override
    {
        TimingLane& timing = generator.GetTimingLane();
        timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // four timing steps for granted.
        ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, 4, kChangeModeDirect), 4);
        for (int32_t i = 0; i < 4; ++i)
            timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(kStepTicks),
                                                                                    kChangeModeDirect);
        // Four timing steps against the three values many tests use means that the two lanes wrap
        // at different ticks, so mixing up their positions shows.
        LoopForever(timing.GetSequenceControl(), 4);
    }
    // Adds the step-sequence lane with one step per value, in percent, all in the same value mode.
    // The limit admits one such lane, so a test that calls this again must delete the earlier lane
    // first.
    StepSeqLane& AddStepSeq(const std::vector<int32_t>& values, int32_t mode)
    {
        generator.AddValueLane(kLaneTypeStepSequencer);
        auto* lane = dynamic_cast<StepSeqLane*>(generator.FindLaneByType(kLaneTypeStepSequencer));
        EXPECT_NE(lane, nullptr);
        const auto count = int32_t(values.size());
        EXPECT_EQ(lane->GetSteps().CreateChildObjects(0, count, kChangeModeDirect), count);
        for (int32_t i = 0; i < count; ++i) {
            lane->GetSteps().GetTypedStep(i)->GetStepValue().SetValue(IntValue(values[size_t(i)]), kChangeModeDirect);
            lane->GetSteps().GetTypedStep(i)->GetValueMode().SetValue(IntValue(mode), kChangeModeDirect);
        }
        LoopForever(lane->GetSequenceControl(), count);
        return *lane;
    }
    // Brings the four blocks to the start of their sequences. Call it after the lanes are set up
    // and again after each change of setup, so no state from an earlier case remains.
    void Start()
    {
        for (int32_t voice = 0; voice < 4; ++voice) {
            // Init comes first so that nothing it resets can undo the owner and the random state
            // set after it. The restart comes last because it works on the prepared block.
            blocks[size_t(voice)].Init(nullptr);
            blocks[size_t(voice)].owningGenerator = &generator;
            // Fixed numbers make the random draws repeatable from run to run, and a different one
            // per voice gives each voice its own starting state.
            blocks[size_t(voice)].laneRandom[0] = 1000u + uint32_t(voice);
            generator.RestartLane(vector, blocks[size_t(voice)], voice);
        }
    }
    // Advances each voice by one tick. Each voice has its own block, so calling the generator for
    // a single voice moves only that one; the shape test below makes use of this.
    void Tick()
    {
        for (int32_t voice = 0; voice < 4; ++voice)
            generator.ForEachEnabledLane(&vector, voice, blocks[size_t(voice)]);
    }

    Testing::TestEngine engine;
    Testing::TestVoiceVector vector;
    LaneGenerator generator;
    std::array<RhythmicStepGeneratorSubRateParams, 4> blocks;
};

TEST_F(LaneFixture, StepValuesChangeAtTheTimingStepsBoundaries)
{
    const std::vector<int32_t> values = {50, -25, 100};
    AddStepSeq(values, ParameterDescriptorValueMode::kContinuous);
    Start();
    for (int64_t tick = 1; tick <= 100; ++tick) {
        Tick();
        // Step k covers ticks k x 10 .. k x 10 + 9 after the start.
        const int64_t step = tick / kStepTicks;
        // At tick 40 the timing lane is back at its step 0, but the value lane is at 4 mod 3 = 1
        // and must give -0.25.
        const float now = float(values[size_t(step % 3)]) * 0.01f;
        // Adding 2 modulo 3 steps back by one without going negative: step 3 gives index 2, the
        // value played before the wrap.
        const float before = float(values[size_t((step + 2) % 3)]) * 0.01f;
        for (int32_t voice = 0; voice < 4; ++voice) {
            const RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            ASSERT_FLOAT_EQ(block.outputs[0].values[0], now) << "tick " << tick << ", voice " << voice;
            // The second output holds the value of the step before, and during the first step
            // there is none to compare with.
            if (step > 0) {
                ASSERT_FLOAT_EQ(block.outputs[1].values[0], before) << "tick " << tick << ", voice " << voice;
            }
            ASSERT_EQ(block.outputs[0].steps[0], 0.0f);
        }
    }
}

TEST_F(LaneFixture, RandomModesHoldOneFactorPerStep)
{
    struct Case
    {
        int32_t mode;
        // The bounds follow from the step value of 80 percent: a factor from 0 to 1 gives 0 to
        // 0.8, and one from -1 to 1 gives -0.8 to 0.8.
        float low;
        float high;
    };
    for (const Case c : {Case{ParameterDescriptorValueMode::kRandomUnipolar, 0.0f, 0.8f},
                         Case{ParameterDescriptorValueMode::kRandomBipolar, -0.8f, 0.8f}}) {
        generator.GetLaneList().DeleteChildObjects(0, generator.GetLaneList().GetNumChildren(), kChangeModeDirect);
        // Both steps hold the same value, so a change in the output can only come from a newly
        // drawn factor.
        AddStepSeq({80, 80}, c.mode);
        Start();
        std::vector<float> perStep;
        float last = 2.0f;
        for (int64_t tick = 1; tick <= 200; ++tick) {
            Tick();
            const RhythmicStepGeneratorSubRateParams& block = blocks[0];
            const float v = block.outputs[0].values[0];
            EXPECT_GE(v, c.low);
            EXPECT_LE(v, c.high);
            EXPECT_FLOAT_EQ(v, 0.8f * block.heldValue) << "the factor drawn at the step's start";
            // Ticks ending in 0 open a step, and those ending in 1 are not compared with that
            // opening tick. Ticks ending in 2 to 9 must each repeat the value of the tick before.
            if (tick % kStepTicks != 0 && tick % kStepTicks != 1 && tick > 1) {
                EXPECT_FLOAT_EQ(v, last) << "one factor for the whole step, tick " << tick;
            }
            if (tick % kStepTicks == 0)
                perStep.push_back(v);
            last = v;
        }
        // std::unique drops only neighbouring duplicates, hence the sort. 200 ticks give 20
        // collected values, of which more than 10 must differ.
        std::sort(perStep.begin(), perStep.end());
        EXPECT_GT(std::unique(perStep.begin(), perStep.end()) - perStep.begin(), 10) << "a new factor every step";
    }
}

TEST(ShapeTable, FormulaRowsAndDrawnRowsHoldTheirPoints)
{
    using ShapeTables::Point;
    // The divisions are done in double and rounded once to float. The points are compared exactly,
    // so a different order of rounding here could break the equality.
    const float q = float(1.0 / 180.0);
    const float w = float(1.0 / 359.0);
    for (int32_t i = 0; i < 360; ++i) {
        EXPECT_EQ(Point(0, i), 1.0f);
        // The triangle climbs to 179 / 180 at point 179, reaches 1 at point 180 and comes down
        // again by the same step.
        EXPECT_EQ(Point(1, i), i < 180 ? float(i) * q : float(360 - i) * q) << i;
        // The factor converts degrees to radians: the 360 points are one degree apart.
        EXPECT_EQ(Point(2, i), std::sin(float(i) * 0.017453294f)) << i;
        EXPECT_EQ(Point(3, i), float(359 - i) * w) << i;
        EXPECT_EQ(Point(4, i), float(i) * w) << i;
        EXPECT_EQ(Point(55, i), 0.0f);
    }
    EXPECT_EQ(Point(1, 180), 1.0f);
    // The table ends one step short of zero, because point 360 would be the first point of the
    // next cycle.
    EXPECT_EQ(Point(1, 359), q);
    // Rows 5 to 54 have no formula in this test, so they are held to common rules: the first point
    // is repeated once and all points stay within the given range.
    for (int32_t row = 5; row < 55; ++row) {
        EXPECT_EQ(Point(row, 1), Point(row, 0)) << "row " << row;
        for (int32_t i = 0; i < 360; ++i) {
            EXPECT_GE(Point(row, i), -0.000001f) << row << ":" << i;
            EXPECT_LE(Point(row, i), 0.998609f) << row << ":" << i;
        }
    }
    // Recorded points of one row, at the six positions listed below the table.
    struct Telling
    {
        int32_t row;
        float points[6];
    };
    const Telling telling[] = {
        {5, {0.998603f, 0.205672f, 0.041869f, 0.041017f, 0.002046f, 0.0f}},
        {6, {0.000819f, 0.075477f, 0.210144f, 0.212274f, 0.504254f, 0.992523f}},
        {9, {0.998602f, 0.955678f, 0.231576f, 0.226844f, 0.019216f, 0.0f}},
        {15, {0.058847f, 0.499931f, 0.499302f, 0.498328f, 0.042892f, 0.0f}},
        {25, {0.011215f, 0.77079f, 0.956973f, 0.956994f, 0.770772f, 0.011171f}},
        {38, {0.51594f, 0.493996f, 0.483252f, 0.494236f, 0.504232f, 0.493509f}},
    };
    // The start, a quarter, the two points on either side of the middle, three quarters and the
    // end.
    const int32_t at[6] = {0, 90, 179, 180, 270, 359};
    for (const Telling& t : telling)
        for (int k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(Point(t.row, at[k]), t.points[k]) << "row " << t.row << ", point " << at[k];
}

// Between their telling points the drawn rows follow the curves their names give: not the
// straight lines through those points.
class DrawnShape
{
public:
    // Holds only the row number; every point is read from the table when asked for, and indices
    // are not checked.
    explicit DrawnShape(int32_t row) : row(row) {}
    float operator[](int32_t i) const { return ShapeTables::Point(row, i); }
    // The fall from point i to point i + 1 (negative for a rise).
    float Fall(int32_t i) const { return (*this)[i] - (*this)[i + 1]; }
    // Compares neighbours from 'from' up to and including 'to', so 'to' may be 359, the last
    // point. An empty or single-point range counts as true.
    bool NonIncreasing(int32_t from, int32_t to) const
    {
        for (int32_t i = from; i < to; ++i)
            if (Fall(i) < 0.0f)
                return false;
        return true;
    }
    // The counterpart for rises: equal neighbours pass here as well, so a flat stretch satisfies
    // both checks.
    bool NonDecreasing(int32_t from, int32_t to) const
    {
        for (int32_t i = from; i < to; ++i)
            if (Fall(i) > 0.0f)
                return false;
        return true;
    }
    // How far every point strictly between 'from' and 'to' lies below (bow 1) or above (bow -1)
    // the straight line joining those two points: the least such distance.
    float LeastBow(int32_t from, int32_t to, float bow) const
    {
        // A result above 0 means that every inner point lies on the side asked for. Points 1, 0.2
        // and 0 have a chord of 0.5 in the middle, which gives 0.3 for bow 1 and -0.3 for bow -1.
        // With no inner point the result stays at 1.
        float least = 1.0f;
        for (int32_t i = from + 1; i < to; ++i) {
            const float t = float(i - from) / float(to - from);
            const float chord = (*this)[from] + ((*this)[to] - (*this)[from]) * t;
            least = std::min(least, bow * (chord - (*this)[i]));
        }
        return least;
    }
    // Searches both ends of the range as well. The comparison is strict, so among equal points the
    // first one wins.
    int32_t ArgMax(int32_t from, int32_t to) const
    {
        int32_t best = from;
        for (int32_t i = from; i <= to; ++i)
            if ((*this)[i] > (*this)[best])
                best = i;
        return best;
    }
    // Works like ArgMax for the lowest point, again returning the first of equals.
    int32_t ArgMin(int32_t from, int32_t to) const
    {
        int32_t best = from;
        for (int32_t i = from; i <= to; ++i)
            if ((*this)[i] < (*this)[best])
                best = i;
        return best;
    }

private:
    int32_t row;
};

// The spans between the telling points (point 1, the copy of point 0, opens the first one).
const int32_t kSpans[][2] = {{1, 90}, {90, 179}, {180, 270}, {270, 359}};

TEST(ShapeTable, ExpRowsBowBetweenTheirPoints)
{
    const DrawnShape down(5);
    const DrawnShape up(6);
    EXPECT_TRUE(down.NonIncreasing(0, 359)) << "Exp Down";
    EXPECT_TRUE(up.NonDecreasing(0, 359)) << "Exp Up";
    for (const auto& span : kSpans) {
        EXPECT_GT(down.LeastBow(span[0], span[1], 1.0f), 0.0f) << "Exp Down sags below its chords, " << span[0];
        EXPECT_GT(up.LeastBow(span[0], span[1], 1.0f), 0.0f) << "Exp Up sags below its chords, " << span[0];
    }
}

TEST(ShapeTable, PulseLongHoldsItsTopAndFallsWithAnEdge)
{
    const DrawnShape pulse(9);
    EXPECT_TRUE(pulse.NonIncreasing(0, 359));
    for (int32_t i = 0; i <= 90; ++i)
        EXPECT_GE(pulse[i], 0.95f) << "the top over the first quarter, point " << i;
    // The bow is -1 here because the top must lie above its chord, unlike the exponential rows.
    EXPECT_GT(pulse.LeastBow(1, 90, -1.0f), 0.0f) << "the top rounds off into the edge";
    float steepest = 0.0f;
    for (int32_t i = 90; i < 179; ++i)
        steepest = std::max(steepest, pulse.Fall(i));
    // 89 single steps lie between points 90 and 179. The recorded ends 0.955678 and 0.231576 give
    // a mean fall of about 0.0081, so some step must fall by more than about 0.0098.
    const float meanFall = (pulse[90] - pulse[179]) / 89.0f;
    EXPECT_GT(steepest, 1.2f * meanFall) << "the edge is steeper than a straight fall from 90 to 179";
}

TEST(ShapeTable, AdsrFastAttacksDecaysSustainsAndReleases)
{
    const DrawnShape adsr(15);
    // The peak is looked up and not fixed, and the checks for attack and decay split the row at
    // the point found.
    const int32_t peak = adsr.ArgMax(0, 359);
    // A tenth of the 360 points is 36.
    EXPECT_LE(peak, 36) << "the attack peaks within the first tenth";
    EXPECT_GE(adsr[peak], 0.95f);
    EXPECT_TRUE(adsr.NonDecreasing(0, peak)) << "attack";
    EXPECT_TRUE(adsr.NonIncreasing(peak, 359)) << "decay, sustain and release";
    EXPECT_GT(adsr.LeastBow(peak, 90, 1.0f), 0.0f) << "the decay slows into the sustain";
    // The two limits are the recorded values at points 90 and 179, so the sustain may sink between
    // them but not leave that narrow band.
    for (int32_t i = 90; i <= 179; ++i) {
        EXPECT_LE(adsr[i], 0.499931f) << "sustain, point " << i;
        EXPECT_GE(adsr[i], 0.499302f) << "sustain, point " << i;
    }
    EXPECT_GT(adsr.LeastBow(180, 270, 1.0f), 0.0f) << "the release slows as it falls";
}

TEST(ShapeTable, SwellSineRisesAndFallsAsOneSineArch)
{
    const DrawnShape swell(25);
    EXPECT_EQ(swell.ArgMax(0, 359), 180);
    EXPECT_TRUE(swell.NonDecreasing(0, 180));
    EXPECT_TRUE(swell.NonIncreasing(180, 359));
    // Point 0 has no partner, since point 360 does not exist. The recorded ends 0.011215 and
    // 0.011171 differ by about 0.00004, which is why the match is not exact.
    for (int32_t i = 1; i < 180; ++i)
        EXPECT_NEAR(swell[i], swell[360 - i], 1e-4f) << "mirrored about point 180, point " << i;
    for (const auto& span : kSpans)
        EXPECT_GT(swell.LeastBow(span[0], span[1], -1.0f), 0.0f) << "arches above its chords, " << span[0];
}

TEST(ShapeTable, DoubleTriangleRampsThroughTwoCycles)
{
    const DrawnShape tri(38);
    // One peak and one trough in each half, the four apexes near 45, 135, 225 and 315.
    const int32_t apexes[4] = {tri.ArgMax(1, 90), tri.ArgMin(90, 179), tri.ArgMax(180, 270), tri.ArgMin(270, 359)};
    const int32_t near[4] = {45, 135, 225, 315};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(apexes[k], near[k], 2) << "apex " << k;
        if (k % 2 == 0) {
            EXPECT_GE(tri[apexes[k]], 0.95f) << "peak " << k;
        } else {
            EXPECT_LE(tri[apexes[k]], 0.05f) << "trough " << k;
        }
    }
    // Straight ramps: every step away from the apexes moves by the step from 179 to 180.
    const float slope = tri[180] - tri[179];
    // Starts at 1 because the repeated first point makes the step from 0 to 1 flat, and stops at
    // 358 because each fall reads the point after it.
    for (int32_t i = 1; i < 359; ++i) {
        bool atApex = false;
        // Steps next to an apex may contain the turn, so they are shorter than the ramp's step and
        // are left out.
        for (int32_t apex : apexes)
            atApex = atApex || std::abs(i - apex) <= 1;
        if (!atApex) {
            EXPECT_NEAR(std::fabs(tri.Fall(i)), slope, 1e-5f) << "point " << i;
        }
    }
}

// The stored numbers of the shapes, position by position: what saved steps hold, so a
// program saved with one build loads the same curves in another.
TEST(ShapeStep, StoresEachShapeUnderItsOwnNumber)
{
    // The index is the position in the list and the value is the number stored: position 0 is
    // stored as 4 and position 55 as 99. A new shape needs an entry here, as missing entries would
    // be zero.
    const int32_t stored[ParameterDescriptorShape::kNumShapes] = {
        4,  0,  1,  3,  2,  20, 21, 22, 23, 5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 14, 15, 17, 18, 19, 24, 25, 27, 28,
        29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 99};
    ShapeStep step;
    for (int32_t position = 0; position < ParameterDescriptorShape::kNumShapes; ++position) {
        step.GetShape().SetValue(IntValue(position), kChangeModeDirect);
        TavuProtocolMessage::ShapeStep message;
        step.WriteToMessage(message);
        EXPECT_EQ(message.shape().value(), stored[position]) << "position " << position;
        // A fresh step is used for reading, so the position cannot be left over from the one that
        // was written.
        ShapeStep loaded;
        loaded.ReadFromMessage(message);
        EXPECT_EQ(loaded.GetShape().GetStoredValue(), position) << "position " << position;
    }
    struct Case
    {
        int32_t number;
        int32_t position;
    };
    // 26 is never written; numbers no shape has read back as "Triangle".
    for (const Case c : {Case{26, 1}, Case{56, 1}, Case{98, 1}, Case{100, 1}, Case{-1, 1}}) {
        TavuProtocolMessage::ShapeStep message;
        message.mutable_shape()->set_value(c.number);
        ShapeStep loaded;
        // Starts from position 0 so that ending at position 1 shows the reader chose "Triangle"
        // and did not just leave the step as it was.
        loaded.GetShape().SetValue(IntValue(0), kChangeModeDirect);
        loaded.ReadFromMessage(message);
        EXPECT_EQ(loaded.GetShape().GetStoredValue(), c.position) << "number " << c.number;
    }
}

// A shape lane from a stored form built field by field, every field of every step other
// than its default ("Scale by Gate" off): offsets and levels stored as hundredths x 0.01,
// read back as the nearest hundredth.
TEST(ShapeLaneStorage, ALaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    struct Step
    {
        int32_t position, number; // the shape's list position and stored number
        int32_t offset, level, startPhase, probability;
    };
    const Step steps[] = {
        {18, 16, -25, 150, -90, 40}, // "A-R Punchy"
        {5, 20, 50, -200, 45, 0},    // "Exp Down"
        {55, 99, 100, 75, 180, 85},  // "All Off"
    };
    TavuProtocolMessage::ShapeLane built;
    for (const Step& c : steps) {
        TavuProtocolMessage::ShapeStep& step = *built.add_steps();
        step.mutable_shape()->set_value(c.number);
        // Offset and level are stored as fractions, so -25 becomes -0.25 and 150 becomes 1.5,
        // while phase and probability keep their whole numbers.
        step.mutable_offset()->set_value(float(c.offset) * 0.01f);
        step.mutable_level()->set_value(float(c.level) * 0.01f);
        step.mutable_start_phase_degrees()->set_value(float(c.startPhase));
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
        step.mutable_scale_by_gate()->set_value(false);
    }
    ShapeLane lane("Shape Lane", 0, false);
    lane.ReadFromMessage(built);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        // Names the step's index in any failure message from the checks below.
        SCOPED_TRACE(i);
        const ShapeStep& step = *lane.GetSteps().GetTypedStep(i);
        // The reader must translate the stored number into a list position: 16 comes back as 18,
        // and 20 as 5.
        EXPECT_EQ(step.GetShape().GetStoredValue(), steps[i].position);
        EXPECT_EQ(step.GetOffset().GetStoredValue(), steps[i].offset);
        EXPECT_EQ(step.GetLevel().GetStoredValue(), steps[i].level);
        EXPECT_EQ(step.GetStartPhase().GetStoredValue(), steps[i].startPhase);
        EXPECT_EQ(step.GetProbability().GetStoredValue(), steps[i].probability);
        EXPECT_EQ(step.GetScaleByGate().GetStoredValue(), 0);
    }
    TavuProtocolMessage::ShapeLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(Testing::CarriesMessage(built, written));

    // Stored values between hundredths.
    TavuProtocolMessage::ShapeLane between;
    TavuProtocolMessage::ShapeStep& step = *between.add_steps();
    step.mutable_offset()->set_value(0.256f);
    step.mutable_level()->set_value(-1.337f);
    // The lane still holds three steps from the first part, so a count of 1 also shows that
    // reading replaces the steps. 0.256 is 25.6 hundredths and becomes 26, and -1.337 becomes
    // -134; cutting off the fraction would give 25 and -133.
    lane.ReadFromMessage(between);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 1);
    EXPECT_EQ(lane.GetSteps().GetTypedStep(0)->GetOffset().GetStoredValue(), 26);
    EXPECT_EQ(lane.GetSteps().GetTypedStep(0)->GetLevel().GetStoredValue(), -134);
}

TEST(ShapeCurve, PhasesStartPhasesAndWraps)
{
    using ShapeTables::Point;
    const float q = float(1.0 / 180.0);
    // A phase of 0.5 lands at 179.5 of the 359 intervals, so the result is the mean of points 179
    // and 180.
    EXPECT_NEAR(ShapeLane::CurveAt(1, 0.5f, 0.0f), (q * 179.0f + 1.0f) / 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ShapeLane::CurveAt(1, 0.25f, 270.0f), Point(1, 359)) << "359.75 reads point 359";
    // The position is 215.4 + 180 - 360 = 35.4 after the wrap, hence the blend of points 35 and 36
    // by 0.4.
    const float pos = 0.6f * 359.0f + 180.0f - 360.0f;
    EXPECT_FLOAT_EQ(ShapeLane::CurveAt(2, 0.6f, 180.0f), Point(2, 35) + (Point(2, 36) - Point(2, 35)) * (pos - 35.0f));
    EXPECT_FLOAT_EQ(ShapeLane::CurveAt(3, 0.0f, 0.0f), Point(3, 0));
    // Phase 1 reads the last point and does not wrap back to the first.
    EXPECT_FLOAT_EQ(ShapeLane::CurveAt(3, 1.0f, 0.0f), Point(3, 359));
}

TEST_F(LaneFixture, TheShapeLaneScalesTheStepSequenceLane)
{
    struct Case
    {
        const char* name;
        int32_t shape;
        int32_t offset;
        int32_t level;
        int32_t startPhase;
    };
    // The shape column holds list positions, not stored numbers. The first two cases are constant:
    // (0.5 + 0) x 1 = 0.5 and (0 + 1) x -1 = -1. The others need interpolation and the start
    // phase.
    const Case cases[] = {
        {"All Off, offset 50", 55, 50, 100, 0},
        {"All On, level -100", 0, 0, -100, 0},
        {"Sine, offset 100, level 200", 2, 100, 200, 0},
        {"Saw Up rotated", 4, 0, 100, -90},
        {"Triangle", 1, -20, 150, 45},
    };
    for (const Case& c : cases) {
        generator.GetLaneList().DeleteChildObjects(0, generator.GetLaneList().GetNumChildren(), kChangeModeDirect);
        // The shape lane is added first, so it stands ahead of the step-sequence lane in the list.
        // The last check of the loop shows that it is still evaluated second.
        generator.AddValueLane(kLaneTypeShape);
        StepSeqLane& steps = AddStepSeq({100}, ParameterDescriptorValueMode::kContinuous);
        steps.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
        auto* shape = dynamic_cast<ShapeLane*>(generator.FindLaneByType(kLaneTypeShape));
        ASSERT_NE(shape, nullptr) << c.name;
        ASSERT_EQ(shape->GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
        ShapeStep& step = *shape->GetSteps().GetTypedStep(0);
        step.GetShape().SetValue(IntValue(c.shape), kChangeModeDirect);
        step.GetOffset().SetValue(IntValue(c.offset), kChangeModeDirect);
        step.GetLevel().SetValue(IntValue(c.level), kChangeModeDirect);
        step.GetStartPhase().SetValue(IntValue(c.startPhase), kChangeModeDirect);
        // Without gate scaling only offset, curve and level enter the expected output.
        step.GetScaleByGate().SetValue(IntValue(0), kChangeModeDirect);
        Start();
        const float off = float(c.offset) * 0.01f;
        const float lev = float(c.level) * 0.01f;
        // Negative start phases are brought into the range of a full turn: -90 becomes 270.
        const float start = c.startPhase < 0 ? float(c.startPhase) + 360.0f : float(c.startPhase);
        // Step entry reads point 0 whatever the start phase.
        EXPECT_FLOAT_EQ(blocks[0].shapeOutput, (off + ShapeTables::Point(c.shape, 0)) * lev) << c.name;
        EXPECT_FLOAT_EQ(blocks[0].shapeStartPhase, start) << c.name;
        for (int tick = 1; tick <= 40; ++tick) {
            Tick();
            const RhythmicStepGeneratorSubRateParams& block = blocks[0];
            // Uses the phase the block holds after the tick, so this checks the shape arithmetic
            // and leaves the timing to the other tests.
            const float expected = (off + ShapeLane::CurveAt(c.shape, block.timing.stepPhase, start)) * lev;
            ASSERT_FLOAT_EQ(block.shapeOutput, expected) << c.name << ", tick " << tick;
            // Curve values lie between -1 and 1. The smaller of the two products is taken because
            // a negative level swaps the ends, and the small allowance covers rounding.
            EXPECT_GE(block.shapeOutput, std::min(lev * (off - 1.0f), lev * (off + 1.0f)) - 1e-6f);
        }
        // Evaluated first, the step-sequence lane reads the shape the tick before left.
        const float shapeBefore = blocks[1].shapeOutput;
        // Moves voice 1 alone by one more tick. Its step is at 100 percent, so its output must
        // equal the shape value saved just before; the other order of evaluation would give the
        // new one.
        generator.ForEachEnabledLane(&vector, 1, blocks[1]);
        EXPECT_FLOAT_EQ(blocks[1].outputs[0].values[0], 1.0f * shapeBefore) << c.name;
    }
}

TEST_F(LaneFixture, TheListKeepsLimitsAndTheEvaluationOrder)
{
    generator.AddValueLane(2);
    generator.AddValueLane(12);
    EXPECT_EQ(generator.GetLaneList().GetNumLanes(), 0) << "types outside 3..11 add nothing";
    generator.AddValueLane(kLaneTypeShape);
    generator.AddValueLane(kLaneTypeStepSequencer);
    // This third lane is refused, as the shape type already has its one lane.
    generator.AddValueLane(kLaneTypeShape);
    ASSERT_EQ(generator.GetLaneList().GetNumLanes(), 2) << "the limits admit two lanes";
    RhythmicStepGeneratorLaneList& list = generator.GetLaneList();
    // The list keeps the order of adding, shape and then step sequence. The order of evaluation is
    // a separate mapping, which follows the rank of each type.
    EXPECT_EQ(list.GetEvaluationIndex(0), 1) << "a step-sequence lane ranks before a shape lane";
    EXPECT_EQ(list.GetEvaluationIndex(1), 0);
    list.SetTypeRank(kLaneTypeShape, 0);
    list.SetTypeRank(kLaneTypeStepSequencer, 3);
    // The new ranks put the shape lane first; the indices are refreshed before they are read
    // again.
    list.RefreshLaneIndices();
    EXPECT_EQ(list.GetEvaluationIndex(0), 0);
    EXPECT_EQ(list.GetEvaluationIndex(1), 1);
    // The number in a lane's name is its place in the list, not a count within its type.
    EXPECT_EQ(list.GetLane(0)->GetDisplayName(), "Shape Lane 1");
    EXPECT_EQ(list.GetLane(1)->GetDisplayName(), "Step Sequence Lane 2");
    // The lane cannot turn into a step sequence because the other lane takes up that type's limit.
    // Its own type and Off remain open to it.
    EXPECT_FALSE(list.GetLane(0)->GetTypeDescriptor().IsValidValue(IntValue(kLaneTypeStepSequencer)));
    EXPECT_TRUE(list.GetLane(0)->GetTypeDescriptor().IsValidValue(IntValue(kLaneTypeShape)));
    EXPECT_TRUE(list.GetLane(0)->GetTypeDescriptor().IsValidValue(IntValue(kLaneTypeOff)));
    EXPECT_EQ(generator.IndexOfLaneType(kLaneTypeStepSequencer), 1);
    EXPECT_EQ(generator.IndexOfLaneType(kLaneTypeGate), -1);
    EXPECT_EQ(generator.GetGatePercent(&vector, 0, blocks[0]), 100.0f) << "no gate lane gates fully";

    // Stored and read back: the lanes, their steps and their order come back.
    StepSeqLane& lane = *dynamic_cast<StepSeqLane*>(generator.FindLaneByType(kLaneTypeStepSequencer));
    // The values go on different steps, so steps stored in the wrong order would not pass.
    ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
    lane.GetSteps().GetTypedStep(2)->GetValueMode().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSteps().GetTypedStep(1)->GetStepValue().SetValue(IntValue(-40), kChangeModeDirect);
    TavuProtocolMessage::RhythmicStepGenerator message;
    generator.WriteGeneratorMessage(message);
    ASSERT_EQ(message.value_lanes_size(), 2);
    EXPECT_EQ(message.value_lanes(1).step_seq().steps(2).value_mode(), 2) << "the mode's position is stored";
    LaneGenerator read;
    read.ReadGeneratorMessage(message);
    TavuProtocolMessage::RhythmicStepGenerator again;
    read.WriteGeneratorMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

TEST_F(LaneFixture, ThePositionRecordFollowsEveryLane)
{
    AddStepSeq({10, 20, 30}, ParameterDescriptorValueMode::kContinuous);
    // Turns on the master duration, whose progress is checked in entry 6 of the record.
    generator.GetUseMaster().SetValue(IntValue(1), kChangeModeDirect);
    Start();
    float furthest = 0.0f;
    for (int64_t tick = 1; tick <= 60; ++tick) {
        Tick();
        const int32_t step = int32_t(tick / kStepTicks);
        for (int32_t voice = 0; voice < 4; ++voice) {
            const RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            std::array<SequenceLaneStatus, 8> record;
            // The marker is written before every evaluation, so a stray write to this field is
            // noticed in any entry at any tick.
            for (SequenceLaneStatus& entry : record)
                entry.spare = 99;
            generator.EvaluateLanesToVectorEG(record, &vector, voice, block);
            // The record starts with the value lanes in list order; the master's entry is 6 and
            // the timing lane's is 7.
            const SequenceLaneStatus& lane = record[0];
            // Comparing arrays checks seven fields at once. At tick 40 the value lane must report
            // step 1 of 3 and the timing lane's mapped step must be 0 of 4.
            EXPECT_EQ((std::array<int32_t, 7>{lane.numSteps, lane.mappedStep, lane.currentStep, lane.startStep,
                                              lane.endStep, lane.loopStartStep, lane.loopEndStep}),
                      (std::array<int32_t, 7>{3, step % 3, step % 3, 0, 2, 0, 2}))
                << "tick " << tick << ", voice " << voice;
            const SequenceLaneStatus& timing = record[7];
            EXPECT_EQ((std::array<int32_t, 7>{timing.numSteps, timing.mappedStep, timing.currentStep, timing.startStep,
                                              timing.endStep, timing.loopStartStep, timing.loopEndStep}),
                      (std::array<int32_t, 7>{4, step % 4, block.timingLaneState.step, 0, 3, 0, 3}))
                << "tick " << tick << ", voice " << voice;
            const SequenceLaneStatus& master = record[6];
            EXPECT_EQ(master.currentStep, block.laneStates[6].step);
            // Progress is the share of the total already used up. A total of zero counts as no
            // progress, which also avoids dividing by it.
            const float progress =
                block.masterTotal != 0.0 ? float(1.0 - block.masterRemaining / block.masterTotal) : 0.0f;
            EXPECT_FLOAT_EQ(master.loopProgress, progress);
            furthest = std::max(furthest, master.loopProgress);
            for (const SequenceLaneStatus& entry : record)
                EXPECT_EQ(entry.spare, 99) << "the ninth word is left alone";
            EXPECT_EQ(record[1].numSteps, 0) << "no lane at position 1";
        }
    }
    // The comparison in the loop would also hold if the progress stayed at zero throughout, so it
    // must have moved at least once.
    EXPECT_GT(furthest, 0.0f) << "the master duration runs";
}

TEST_F(LaneFixture, AResetVoiceStartsTheTimingLaneOnceForTheBlock)
{
    AddStepSeq({10, 20, 30}, ParameterDescriptorValueMode::kContinuous);
    // A start step other than 0 tells a started lane from one that was only cleared.
    generator.GetTimingLane().GetSequenceControl().GetStartStepIndex()->SetValue(IntValue(2), kChangeModeDirect);
    RhythmicStepGeneratorSubRateParams& block = blocks[0];
    block.Init(nullptr);
    // Start is not used here: the reset itself has to bind the block to the generator and start
    // the timing lane.
    generator.ResetVoice(&vector, 0, block);
    EXPECT_TRUE(block.voiceStarted);
    EXPECT_EQ(block.owningGenerator, &generator);
    EXPECT_EQ(block.timingLaneState.step, 2);
    EXPECT_NE(block.timingLaneState.valid, 0);
    // A second voice attaching leaves the started timing lane where it is.
    block.timingLaneState.step = 3;
    generator.ResetVoice(&vector, 1, block);
    EXPECT_EQ(block.timingLaneState.step, 3);
}

// The fixed-mod lane glides from each step's value to the next one's over the gate, by the
// lane's curve or the step's own, and writes the voice's entry of the fixed-modulation
// values instead of the generator's outputs.
TEST_F(LaneFixture, TheFixedModLaneGlidesByItsCurve)
{
    struct Case
    {
        // The lane's own setting, then the transition of its steps, then the curve that must
        // result from the two.
        int32_t smoothing;
        int32_t stepTransition;
        int32_t curve;
    };
    using Transition = StepTransitionTypeParameterDescriptor;
    // The lane's setting wins over the steps', except for kUseSteps, which hands the choice to the
    // step. The third and fourth cases set the two differently to show which one counts.
    const std::vector<Case> cases = {
        {Transition::kLinear, Transition::kStep, Transition::kLinear},
        {Transition::kExp, Transition::kStep, Transition::kExp},
        {Transition::kLog, Transition::kLinear, Transition::kLog},
        {Transition::kStep, Transition::kExp, Transition::kStep},
        {LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps, Transition::kExp, Transition::kExp},
        {LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps, Transition::kStep, Transition::kStep},
    };
    const std::vector<int32_t> values = {0, 100, -50};
    // The limit has to be raised before the lane is added, because the generator of this fixture
    // does not admit the type.
    generator.GetLaneList().SetTypeLimit(kLaneTypeFixedModStepSequencer, 1);
    generator.AddValueLane(kLaneTypeFixedModStepSequencer);
    auto* lane = dynamic_cast<FixedModStepSeqLane*>(generator.FindLaneByType(kLaneTypeFixedModStepSequencer));
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
    LoopForever(lane->GetSequenceControl(), 3);
    for (const Case& c : cases) {
        lane->GetStepSmoothing().SetValue(IntValue(c.smoothing), kChangeModeDirect);
        for (int32_t i = 0; i < 3; ++i) {
            StepSeqStep* step = lane->GetSteps().GetTypedStep(i);
            step->GetStepValue().SetValue(IntValue(values[size_t(i)]), kChangeModeDirect);
            step->GetTransitionType().SetValue(IntValue(c.stepTransition), kChangeModeDirect);
        }
        // The same lane serves all cases, so the blocks are restarted after each change of its
        // curve.
        Start();
        for (int64_t tick = 1; tick <= 60; ++tick) {
            Tick();
            const int64_t step = tick / kStepTicks;
            const float a = float(values[size_t(step % 3)]) * 0.01f;
            // The glide aims at the following step and wraps at the end. At tick 25 it runs from
            // -0.5 to 0, and half-way a linear curve gives -0.25.
            const float b = float(values[size_t((step + 1) % 3)]) * 0.01f;
            for (int32_t voice = 0; voice < 4; ++voice) {
                const RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
                // The gate of a step runs over the whole step: its phase is the share passed.
                const float g = block.timing.gatePhase;
                // The phase is checked only inside a step; at a boundary tick the value is still
                // checked with whatever phase the block reports.
                if (tick % kStepTicks != 0) {
                    ASSERT_FLOAT_EQ(g, float(tick % kStepTicks) / float(kStepTicks)) << "tick " << tick;
                }
                // The stepped curve holds the current value without looking at the next one.
                const float expected = c.curve == Transition::kStep ? a : (b - a) * Transition::Curve(c.curve, g) + a;
                ASSERT_FLOAT_EQ(block.fixedModulation.value[size_t(voice)], expected)
                    << "smoothing " << c.smoothing << ", step transition " << c.stepTransition << ", tick " << tick
                    << ", voice " << voice;
                ASSERT_EQ(block.outputs[0].values[0], 0.0f) << "the outputs stay untouched";
            }
        }
    }
}

TEST_F(LaneFixture, TheFixedModLaneGlidesToTheFactorItsNextStepStartsWith)
{
    generator.GetLaneList().SetTypeLimit(kLaneTypeFixedModStepSequencer, 1);
    generator.AddValueLane(kLaneTypeFixedModStepSequencer);
    auto* lane = dynamic_cast<FixedModStepSeqLane*>(generator.FindLaneByType(kLaneTypeFixedModStepSequencer));
    ASSERT_NE(lane, nullptr);
    ASSERT_EQ(lane->GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
    LoopForever(lane->GetSequenceControl(), 2);
    lane->GetStepSmoothing().SetValue(IntValue(StepTransitionTypeParameterDescriptor::kLinear), kChangeModeDirect);
    // Step 0 is fixed at 0.2 and step 1 is random around zero with a reach of 0.8, so every second
    // glide has a target that must be drawn ahead of time.
    StepSeqStep* random = lane->GetSteps().GetTypedStep(1);
    random->GetStepValue().SetValue(IntValue(80), kChangeModeDirect);
    random->GetValueMode().SetValue(IntValue(ParameterDescriptorValueMode::kRandomBipolar), kChangeModeDirect);
    lane->GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(20), kChangeModeDirect);
    Start();
    for (int64_t tick = 1; tick <= 40; ++tick) {
        std::array<float, 4> drawn{};
        // Taken before the tick, since the tick that enters the random step may use up the drawn
        // factor.
        for (int32_t voice = 0; voice < 4; ++voice)
            drawn[size_t(voice)] = blocks[size_t(voice)].fixedModulation.predrawnRandom[size_t(voice)];
        Tick();
        const int64_t step = tick / kStepTicks;
        for (int32_t voice = 0; voice < 4; ++voice) {
            const FixedModulationValues& fixed = blocks[size_t(voice)].fixedModulation;
            const auto position = size_t(voice);
            // Even steps glide from the fixed value to the random one. With a drawn factor of 0.5,
            // the target is 0.4 and the value half-way is 0.3.
            if (step % 2 == 0 && tick % kStepTicks != 0) {
                // Gliding towards the random step: its factor is drawn once and kept.
                ASSERT_EQ(fixed.predrawnFlag[position], 1.0f) << "tick " << tick;
                const float g = blocks[size_t(voice)].timing.gatePhase;
                const float from = float(20) * 0.01f;
                const float to = float(80) * 0.01f * fixed.predrawnRandom[position];
                ASSERT_NEAR(fixed.value[position], (to - from) * g + from, 1e-6f)
                    << "tick " << tick << ", voice " << voice;
            }
            // True at ticks 10 and 30. The cleared flag marks the factor as used, and the value
            // must equal the end of the glide, 0.8 times that factor; a second draw here would
            // make the output jump.
            if (step % 2 == 1 && tick % kStepTicks == 0) {
                // Entering the random step takes the factor the glide ended at.
                ASSERT_EQ(fixed.predrawnFlag[position], 0.0f);
                ASSERT_EQ(fixed.held[position], drawn[position]) << "tick " << tick << ", voice " << voice;
                ASSERT_FLOAT_EQ(fixed.value[position], float(80) * 0.01f * drawn[position]);
            }
        }
    }
}

} // namespace
} // namespace Corvane
