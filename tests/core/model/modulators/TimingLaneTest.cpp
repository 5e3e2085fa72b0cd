/*
 * Plays a generator's timing lane one tick at a time and checks when the playing step changes,
 * which step it is and how loud its crossfade leaves it. A test creates steps and sets parameters
 * on the one shared generator, Start puts each voice's block at the beginning, and
 * ForEachEnabledLane then moves a block on by one tick per call. Parameters have to be set before
 * Start, because the restart already works out the first step's length. Most expected values come
 * from a small countdown model written beside the checks, which carries the remainder of one step
 * into the next. The last test runs no ticks and asks the sequence control for step positions
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "MidiSyncManager.h"
#include "ModulationFixture.h"
#include "NoteLengthParameterDescriptor.h"
#include "RhythmicStepGenerator.h"
#include "TestEngine.h"

namespace Corvane {
namespace TimingLaneTests {
namespace {

// The smallest concrete generator: the base with its three children.
class TestGenerator : public RhythmicStepGenerator
{
public:
    TestGenerator() : RhythmicStepGenerator("Test Generator", nullptr, 1, false, false) {}
    const char* GetModulatorTypeName() const override { return "Test Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 10; }
    // HoldingGenerator overrides this value, and the kind alone makes its pattern stop at step 3.
    int32_t GetGeneratorKind() const noexcept override { return 2; }
};

// A generator whose timing lane loops over its steps without end, played by the four
// voices of a test vector, each from its own block, one tick at a time.
class TimingFixture : public ::testing::Test
{
protected:
    // Gives the lane exactly count steps and loops over them. The steps come first, since the
    // indices set afterwards refer to the last of them: with a count of 4 the pattern ends at 3
    // and loops from 3 back to 0. Callers that reuse the generator delete the old steps
    // beforehand.
    void Steps(int32_t count)
    {
        TimingLane& lane = generator.GetTimingLane();
        ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, count, kChangeModeDirect), count);
        SequenceControl& control = lane.GetSequenceControl();
        control.GetEndStepIndex()->SetValue(IntValue(count - 1), kChangeModeDirect);
        control.GetLoopEndStepIndex().SetValue(IntValue(count - 1), kChangeModeDirect);
        control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    }
    // The pointer is dereferenced unchecked, so index has to name a step that Steps has already
    // created.
    TimingStep& Step(int32_t index) { return *generator.GetTimingLane().GetSteps().GetTimingStep(index); }
    // Puts all four voices at the beginning of the pattern, with each block pointing at the shared
    // generator before the lane is restarted. The time-mode tests pass null, while the tempo tests
    // pass the engine's context, whose clock the driver moves.
    void Start(EngineContext* context)
    {
        for (int32_t voice = 0; voice < 4; ++voice) {
            RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
            block.Init(context);
            block.owningGenerator = &generator;
            generator.RestartLane(vector, block, voice);
        }
    }
    // The ticks at which each voice's playing step changed, over a run of ticks.
    std::vector<int64_t> RunTicks(int64_t ticks, int32_t voice, const std::function<void()>& beforeTick = {})
    {
        // Ticks are numbered from 1 within this call, but the block keeps its state between calls,
        // so a second run goes on where the first one stopped. The counter is compared rather than
        // the step index, so a restart onto the same step can show up too. A tick is listed once,
        // however far the counter moved in it.
        std::vector<int64_t> changes;
        RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
        int32_t counter = block.stepCounter;
        for (int64_t tick = 1; tick <= ticks; ++tick) {
            if (beforeTick)
                beforeTick();
            generator.ForEachEnabledLane(&vector, voice, block);
            if (block.stepCounter != counter) {
                changes.push_back(tick);
                counter = block.stepCounter;
            }
        }
        return changes;
    }

    // Outlives the generator, whose trigger's selector the context's sources know.
    Testing::TestEngine engine;
    Testing::TestVoiceVector vector;
    TestGenerator generator;
    // One block per voice. RunTicks can therefore play a voice through its whole run before the
    // next one begins, and each still starts from tick 1.
    std::array<RhythmicStepGeneratorSubRateParams, 4> blocks;
};

struct TimeCase
{
    // Printed when a check fails, to tell which case it was.
    const char* name;
    std::vector<int32_t> durations;
    int32_t speed;     // hundredths
    int32_t crossfade; // ticks; 0: "XFade Type" Off
};

TEST_F(TimingFixture, TimeModeStepsLastTheirTicksOverTheSpeed)
{
    const TimeCase cases[] = {
        {"plain", {250, 100, 37, 500}, 100, 0},   {"double speed", {250, 100, 37, 500}, 200, 0},
        {"a third", {250, 99, 1, 40}, 300, 0},    {"slower", {30, 70}, 50, 0},
        {"crossfades", {250, 250, 250}, 100, 50},
    };
    for (const TimeCase& c : cases) {
        TimingFixture::TearDown();
        TimingLane& lane = generator.GetTimingLane();
        // The generator is kept from case to case, so the old steps are removed and mode,
        // crossfade type and speed are written again each time.
        lane.GetSteps().DeleteChildObjects(0, lane.GetSteps().GetNumChildren(), kChangeModeDirect);
        lane.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        lane.GetCrossfadeType().SetValue(IntValue(c.crossfade != 0 ? 1 : 0), kChangeModeDirect);
        lane.GetSpeed().SetValue(IntValue(c.speed), kChangeModeDirect);
        const auto count = int32_t(c.durations.size());
        Steps(count);
        for (int32_t i = 0; i < count; ++i) {
            Step(i).GetDurationTimeParameter().SetValue(IntValue(c.durations[size_t(i)]), kChangeModeDirect);
            Step(i).GetCrossfadeTimeParameter().SetValue(IntValue(c.crossfade), kChangeModeDirect);
        }
        Start(nullptr);

        // The step lengths and their boundaries in the middle of the crossfades.
        const double inverse = 1.0 / (double(float(c.speed) * 0.01f));
        std::vector<int64_t> expected;
        double remaining = 0.0;
        int32_t pending = 0;
        int32_t step = 0;
        // Adds the length of the step that begins now. Half of the fade in is added and half of
        // the fade out taken away, which puts the boundary in the middle of a crossfade. With
        // 250-tick steps and a crossfade of 50, the first step has no fade in and lasts 225 ticks,
        // and those after it last 250, so the changes fall on 225, 475, 725.
        auto add = [&] {
            const double l = double(c.durations[size_t(step)]) * inverse;
            const double n = double(c.durations[size_t((step + 1) % count)]) * inverse;
            int32_t length = pending;
            const double m = std::max(2.0 * std::min(l, n) - 12.0, 0.0);
            // The fade planned by the step before is cut to what the shorter of this step and its
            // neighbour allows.
            if (double(length) > m)
                length = int32_t(m);
            const double p = std::min(std::max(n + l - double(length), 0.0), double(c.crossfade) * inverse);
            // The fade out of this step becomes the fade in of the next one, so the calls of add
            // depend on their order.
            pending = int32_t(p);
            remaining += std::max((double(length) - p) * 0.5 + l, 0.0);
        };
        // Step 0 is already playing after Start, so its length has to be there before the first
        // tick.
        add();
        for (int64_t tick = 1; tick <= 3000; ++tick) {
            remaining -= 1.0;
            // The overshoot stays in remaining. At triple speed 83.33 runs out on tick 84 with
            // -0.67 left, and the next 33 ticks end on 117. The step of 0.33 ticks then leaves the
            // sum at -0.33, so tick 118 changes again: a tick makes one change at most.
            if (remaining <= 0.0) {
                expected.push_back(tick);
                step = (step + 1) % count;
                add();
            }
        }
        for (int32_t voice = 0; voice < 4; ++voice)
            EXPECT_EQ(RunTicks(3000, voice), expected) << c.name << ", voice " << voice;
    }
}

struct TempoCase
{
    const char* name;
    float bpm;
    std::vector<int32_t> notes;
    // Index into the test's table of factors: 5 picks 1.0, 8 picks 2.0 and 1 picks a third.
    int32_t ratio;
};

TEST_F(TimingFixture, TempoModeStepsFollowTheClockAtFixedTempos)
{
    const TempoCase cases[] = {
        {"120, eighths", 120.0f, {9, 9}, 5},
        {"90, mixed", 90.0f, {9, 6, 12, 3}, 5},
        {"140, twice as fast", 140.0f, {12, 9, 6}, 8},
        {"100, a third", 100.0f, {9, 12}, 1},
    };
    for (const TempoCase& c : cases) {
        TimingFixture::TearDown();
        Testing::ModulationTickDriver driver(engine.GetContext(), c.bpm);
        TimingLane& lane = generator.GetTimingLane();
        lane.GetSteps().DeleteChildObjects(0, lane.GetSteps().GetNumChildren(), kChangeModeDirect);
        lane.GetMode().SetValue(IntValue(1), kChangeModeDirect);
        lane.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        lane.GetSpeedRatio().SetValue(IntValue(c.ratio), kChangeModeDirect);
        const auto count = int32_t(c.notes.size());
        Steps(count);
        for (int32_t i = 0; i < count; ++i)
            Step(i).GetDurationNoteParameter().SetValue(IntValue(c.notes[size_t(i)]), kChangeModeDirect);
        // The clock moves once before the lanes start, and from then on once ahead of each tick of
        // the voices.
        driver.Tick();
        Start(&engine.GetContext());

        // The increment is a fixed-point number with 32 fractional bits. Dividing by 2 to the
        // power of 32 gives the clock units that pass in one tick, the measure in which the note
        // lengths are counted down.
        const double advance = double(MidiSyncManager::IncrementOf(c.bpm)) / 4294967296.0;
        const double factors[] = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 4.0};
        // A higher ratio shortens the steps: factor 2.0 halves them, and a third makes them three
        // times as long.
        const double inverse = 1.0 / factors[c.ratio];
        std::vector<int64_t> expected;
        int32_t step = 0;
        double remaining = double(NoteLengthParameterDescriptor::GetClocks(c.notes[0])) * inverse;
        for (int64_t tick = 1; tick <= 4000; ++tick) {
            remaining -= advance;
            if (remaining <= 0.0) {
                expected.push_back(tick);
                step = (step + 1) % count;
                remaining += double(NoteLengthParameterDescriptor::GetClocks(c.notes[size_t(step)])) * inverse;
            }
        }
        std::vector<std::vector<int64_t>> changes(4);
        // Ticks form the outer loop here, unlike in RunTicks, because the voices share one clock.
        // Playing them one after another would let each start at a different clock position.
        for (int64_t tick = 1; tick <= 4000; ++tick) {
            driver.Tick();
            for (int32_t voice = 0; voice < 4; ++voice) {
                RhythmicStepGeneratorSubRateParams& block = blocks[size_t(voice)];
                const int32_t before = block.stepCounter;
                generator.ForEachEnabledLane(&vector, voice, block);
                if (block.stepCounter != before)
                    changes[size_t(voice)].push_back(tick);
            }
        }
        for (int32_t voice = 0; voice < 4; ++voice)
            EXPECT_EQ(changes[size_t(voice)], expected) << c.name << ", voice " << voice;
    }
}

TEST_F(TimingFixture, SwingLengthensTheOnBeatAndShortensTheOffBeat)
{
    // A swing of 100 gives lengths of 8 and 4 units in turn, and -100 turns this round to 4 and 8.
    for (int32_t swing : {100, -100}) {
        TimingFixture::TearDown();
        Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
        TimingLane& lane = generator.GetTimingLane();
        lane.GetSteps().DeleteChildObjects(0, lane.GetSteps().GetNumChildren(), kChangeModeDirect);
        lane.GetMode().SetValue(IntValue(1), kChangeModeDirect);
        lane.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        lane.GetSwing().SetValue(IntValue(swing), kChangeModeDirect);
        lane.GetSwingResolution().SetValue(IntValue(3), kChangeModeDirect); // "1/16", 6 units
        Steps(2);
        for (int32_t i = 0; i < 2; ++i)
            Step(i).GetDurationNoteParameter().SetValue(IntValue(6), kChangeModeDirect); // "1/16"
        // The formula for w below has the 6 units written into it, so the note value is checked
        // first.
        ASSERT_FLOAT_EQ(NoteLengthParameterDescriptor::GetClocks(6), 6.0f);
        driver.Tick();
        Start(&engine.GetContext());
        // w = swing x 6 / 300 units: 2 at 100.
        const double w = double(float(swing) * 6.0f * 0.0033333334f);
        std::vector<double> lengths;
        RhythmicStepGeneratorSubRateParams& block = blocks[0];
        // The first step's length is known right after Start and no counter change announces it,
        // so it is stored here and the loop collects the other seven.
        lengths.push_back(block.timing.total);
        // The limit on ticks ends the loop even if the steps stop changing, and the size check
        // then reports it.
        for (int tick = 0; tick < 2000 && lengths.size() < 8; ++tick) {
            driver.Tick();
            const int32_t before = block.stepCounter;
            generator.ForEachEnabledLane(&vector, 0, block);
            if (block.stepCounter != before)
                lengths.push_back(block.timing.total);
        }
        ASSERT_EQ(lengths.size(), 8u);
        const double advance = double(MidiSyncManager::IncrementOf(120.0f)) / 4294967296.0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            const double nominal = i % 2 == 0 ? 6.0 + w : 6.0 - w;
            // A total may differ from its nominal length by as much as the clock moves in one
            // tick.
            EXPECT_NEAR(lengths[i], nominal, advance) << "swing " << swing << ", step " << i;
        }
    }
}

TEST_F(TimingFixture, ZeroProbabilityStepsLengthenTheStepBefore)
{
    TimingLane& lane = generator.GetTimingLane();
    lane.GetMode().SetValue(IntValue(0), kChangeModeDirect);
    lane.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
    Steps(5);
    const int32_t durations[] = {100, 40, 30, 20, 60};
    for (int32_t i = 0; i < 5; ++i)
        Step(i).GetDurationTimeParameter().SetValue(IntValue(durations[i]), kChangeModeDirect);
    for (int32_t i : {1, 2, 3})
        Step(i).GetProbability().SetValue(IntValue(0), kChangeModeDirect);
    Start(nullptr);
    // Steps 1 and 2 are skipped into step 0; the third of the row (3) plays.
    EXPECT_DOUBLE_EQ(blocks[0].timing.total, 100.0 + 40.0 + 30.0);
    // The skipped steps cause no change of their own: the counter first moves on the last of the
    // 170 ticks, and the voice goes straight from step 0 to step 3.
    const std::vector<int64_t> changes = RunTicks(170, 0);
    ASSERT_EQ(changes, (std::vector<int64_t>{170}));
    EXPECT_EQ(blocks[0].playingTimingStep, 3);
}

TEST_F(TimingFixture, EditingThePlayingStepRestartsItsCountdown)
{
    TimingLane& lane = generator.GetTimingLane();
    lane.GetMode().SetValue(IntValue(0), kChangeModeDirect);
    lane.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
    Steps(2);
    Start(nullptr);
    RunTicks(10, 0);
    Step(0).GetDurationTimeParameter().SetValue(IntValue(30), kChangeModeDirect);
    // The next tick takes the new length and counts it down at once.
    const std::vector<int64_t> changes = RunTicks(40, 0);
    // Calling front on an empty vector is undefined, so the test has to stop here if nothing
    // changed.
    ASSERT_FALSE(changes.empty());
    // Counted from the edit, the step lasts its full 30 ticks. The 10 ticks played before are not
    // deducted, or the change would come on tick 20.
    EXPECT_EQ(changes.front(), 30);
}

// Starts each test with four steps of ten ticks and no crossfade. Start is left to the tests,
// which change more settings first.
class TimeModeFixture : public TimingFixture
{
protected:
    void SetUp() override
    {
        TimingLane& lane = generator.GetTimingLane();
        lane.GetMode().SetValue(IntValue(0), kChangeModeDirect);
        lane.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        Steps(4);
        for (int32_t i = 0; i < 4; ++i)
            Step(i).GetDurationTimeParameter().SetValue(IntValue(10), kChangeModeDirect);
    }
};

TEST_F(TimeModeFixture, TheMasterDurationRestartsThePattern)
{
    generator.GetUseMaster().SetValue(IntValue(1), kChangeModeDirect);
    generator.GetMasterControl().GetDurationTime().SetValue(IntValue(25), kChangeModeDirect);
    Start(nullptr);
    std::vector<int64_t> expected;
    double master = 25.0;
    double remaining = 10.0;
    for (int64_t tick = 1; tick <= 200; ++tick) {
        bool changed = false;
        master -= 1.0;
        // The master is handled before the step's own countdown, so the restarted step loses a
        // tick at once. The changes fall on 10, 20 and 25, then on 34, 44 and 50. Tick 200 is the
        // eighth multiple of 25 and so a restart as well.
        if (master <= 0.0) {
            remaining = 10.0;
            master += 25.0;
            changed = true;
        }
        remaining -= 1.0;
        if (remaining <= 0.0) {
            remaining += 10.0;
            changed = true;
        }
        if (changed)
            expected.push_back(tick);
    }
    for (int32_t voice = 0; voice < 4; ++voice)
        EXPECT_EQ(RunTicks(200, voice), expected) << "voice " << voice;
    EXPECT_EQ(blocks[0].playingTimingStep, 0) << "tick 200 restarted the pattern";
}

TEST_F(TimeModeFixture, RestStepsStaySilentAndGateStepsHold)
{
    Step(1).GetStepType().SetValue(IntValue(1), kChangeModeDirect);
    Step(2).GetStepType().SetValue(IntValue(2), kChangeModeDirect);
    Start(nullptr);
    RhythmicStepGeneratorSubRateParams& block = blocks[0];
    // Read before the first tick, so that step 0 does not count as newly started there.
    int32_t previous = block.playingTimingStep;
    for (int64_t tick = 1; tick <= 100; ++tick) {
        generator.ForEachEnabledLane(&vector, 0, block);
        // A step starts at full level without a crossfade; a rest falls silent from its second tick on.
        const bool started = block.playingTimingStep != previous;
        previous = block.playingTimingStep;
        // Step 1 starts on tick 10 at full level and is silent from tick 11 to 19. Every other
        // tick expects 1.
        const float expected = block.playingTimingStep == 1 && !started ? 0.0f : 1.0f;
        ASSERT_EQ(block.timing.incomingLevel, expected) << "tick " << tick;
        // Ten-tick steps would move on at tick 30, but the gate step stays for the rest of the
        // run.
        ASSERT_EQ(block.playingTimingStep, tick < 10 ? 0 : (tick < 20 ? 1 : 2)) << "tick " << tick;
    }
}

// Time-mode crossfades between steps of one length: the incoming crossfade is limited by
// the steps' lengths, the step boundaries lie in the middle of the crossfades, and the
// levels follow the linear fade over the crossfade's ticks.
TEST_F(TimeModeFixture, CrossfadesOverlapTheStepsAsTheirLengthsAllow)
{
    struct Case
    {
        int32_t length;
        int32_t crossfade;
    };
    // In the pair of 20 and 30 the crossfade is longer than the step. The first fade out of 30 is
    // cut to 28 as the next fade in, which leaves only 12 for the one after, so the steps last 5,
    // 28, 12, 28, 12 ticks and so on.
    const std::vector<Case> cases = {{40, 10}, {40, 0}, {20, 30}, {15, 8}, {7, 4}};
    for (const Case& c : cases) {
        generator.GetTimingLane().GetCrossfadeType().SetValue(IntValue(1), kChangeModeDirect);
        for (int32_t i = 0; i < 4; ++i) {
            Step(i).GetDurationTimeParameter().SetValue(IntValue(c.length), kChangeModeDirect);
            Step(i).GetCrossfadeTimeParameter().SetValue(IntValue(c.crossfade), kChangeModeDirect);
        }
        // Puts the blocks back to step 0, in line with the model's variables, which are created
        // anew for each case.
        Start(nullptr);
        RhythmicStepGeneratorSubRateParams& block = blocks[0];
        const double l = c.length;
        const double x = c.crossfade;
        // The expected course: the step's start, its length and its crossfade.
        int32_t pending = 0;
        double remaining = 0.0;
        int32_t fade = 0;
        int32_t fadeLength = 0;
        int32_t step = 0;
        float incoming = 1.0f;
        float outgoing = 0.0f;
        const auto startStep = [&] {
            int32_t length = pending;
            // For steps of 7 ticks the limit is 2, so a crossfade of 4 comes in with a length of
            // 2.
            const double limit = std::max(2.0 * l - 12.0, 0.0);
            if (length > limit)
                length = int32_t(limit);
            const double p = std::min(std::max(l + l - length, 0.0), x);
            pending = int32_t(p);
            remaining += std::max((length - p) * 0.5 + l, 0.0);
            fadeLength = length;
            fade = length;
            // The fade may not outlast the step. Only the countdown is shortened; fadeLength keeps
            // the full length as the divisor for the levels.
            if (fade > remaining)
                fade = int32_t(remaining);
            if (length != 0) {
                // A step that was audible fades out from full level. If it had not begun to sound,
                // the older outgoing level is kept instead.
                outgoing = incoming > 0.0f ? 1.0f : outgoing;
                incoming = 0.0f;
            } else {
                outgoing = 0.0f;
                incoming = 1.0f;
            }
        };
        startStep();
        for (int64_t tick = 1; tick <= 200; ++tick) {
            generator.ForEachEnabledLane(&vector, 0, block);
            remaining -= 1.0;
            if (remaining > 0.0) {
                if (fade > 0) {
                    fade -= 1;
                    // The last tick of a fade jumps to the final levels. With a length of 10, the
                    // tick after the start gives 0.9 out and 0.1 in, the eighth gives 0.2 and 0.8,
                    // and the ninth 0 and 1.
                    if (fade > 1 && fadeLength > 0) {
                        const float f = float(fade) / float(fadeLength);
                        if (outgoing > 0.0f)
                            outgoing = f;
                        incoming = 1.0f - f;
                    } else {
                        fade = 0;
                        outgoing = 0.0f;
                        incoming = 1.0f;
                    }
                }
            } else {
                step = (step + 1) % 4;
                startStep();
            }
            const std::string where = "length " + std::to_string(c.length) + ", crossfade "
                                      + std::to_string(c.crossfade) + ", tick " + std::to_string(tick);
            ASSERT_EQ(block.playingTimingStep, step) << where;
            ASSERT_FLOAT_EQ(block.timing.incomingLevel, incoming) << where;
            ASSERT_FLOAT_EQ(block.timing.outgoingLevel, outgoing) << where;
        }
    }
}

// The classic vector envelope's kind: once its loops are spent, step 3 holds.
class HoldingGenerator : public TestGenerator
{
public:
    int32_t GetGeneratorKind() const noexcept override { return 1; }
};

TEST(ClassicKind, StaysOnStepThreeWithoutLoops)
{
    Testing::TestEngine engine;
    Testing::TestVoiceVector vector;
    HoldingGenerator generator;
    TimingLane& lane = generator.GetTimingLane();
    ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 6, kChangeModeDirect), 6);
    SequenceControl& control = lane.GetSequenceControl();
    // The pattern could run on to step 5, so a stop at 3 cannot come from its end. No loop
    // settings are written here.
    control.GetEndStepIndex()->SetValue(IntValue(5), kChangeModeDirect);
    RhythmicStepGeneratorSubRateParams block;
    block.owningGenerator = &generator;
    RhythmicStepGeneratorLaneState& state = block.timingLaneState;
    // AdvanceStep supplies the opening position 0, and each NextStepIndex call adds the one that
    // follows.
    std::vector<int32_t> positions{lane.GetSteps().AdvanceStep(&vector, 0, block)};
    for (int i = 0; i < 6; ++i)
        positions.push_back(control.NextStepIndex(&vector, 0, block, state, nullptr));
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 1, 2, 3, 3, 3, 3}));
}

} // namespace
} // namespace TimingLaneTests
} // namespace Corvane
