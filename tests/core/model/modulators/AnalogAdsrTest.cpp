// The analog ADSR: its coefficient table, the exponential approach of each segment, the
// overshoot, delay and hold countdowns, retriggers from zero or from the current level,
// looping, the release of an envelope no gate holds, and the per-voice time spread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AlignedAllocation.h"
#include "AnalogAdsr.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EnvelopeParameterDescriptors.h"
#include "EnvelopeSlotFixture.h"
#include "ValueKinds.h"
#include "VoiceVariationSettings.h"

namespace Corvane {
namespace {

// The value SetKind takes to put the analog ADSR into the fixture's slot. Tests that run several
// cases set kind 0 and then this one again between them.
constexpr int32_t kAnalogKind = 4;

// Recomputes in double precision what CurveTableEntry and CurveCoefficient should return, so the
// expected levels don't come from the class under test. Settings between two whole values are
// interpolated linearly: 29.5 lies halfway between entry 29 (0.1547) and entry 30 (1/7, or 0.1429)
// and gives 0.1488.
double Coefficient(double tenths)
{
    const auto entry = [](int k) {
        // The formula would divide by zero here, so this end is pinned to 40. The other end is
        // pinned to exactly 0, where the formula would still give 1/1023.
        if (k == 0)
            return 40.0;
        if (k >= 100)
            return 0.0;
        return 1.0 / (std::pow(2.0, k / 10.0) - 1.0);
    };
    // The cast cuts toward zero, so splitting into entry and fraction works for settings from 0
    // up. At 100 the fraction is 0 and the result is entry 100 itself.
    const int i = int(tenths);
    return entry(i) + (tenths - i) * (entry(std::min(i + 1, 100)) - entry(i));
}

// One tick toward the goal: the exponential aims beyond it by m and arrives after T seconds
// for a full-scale move.
double Approach(double x, double goal, double seconds, double m)
{
    // With m = 0 the aim is the goal itself and the exponential only closes in on it; comparing as
    // floats is what ends such a move.
    if (float(x) == float(goal))
        return goal; // arrived to single precision
    // A rising level aims above its goal and a falling one below it, so the curve crosses the goal
    // after a finite time instead of flattening out in front of it.
    const double a = float(x) < float(goal) ? goal + m : goal - m;
    // After 750 x T ticks a full move is still m away from its aim, which is exactly the goal.
    // With m = 1/7 and T = 0.1 the factor is 0.125^(1/75), about 0.9727, and the first tick from 0
    // reaches about 0.031. Below m = 0.01 the floor slows the curve, so the goal comes later than
    // T. Zero seconds gives a factor of 0, which avoids the division and jumps to the aim.
    const double factor = seconds == 0.0 ? 0.0 : std::pow(std::max(m, 0.01) / (1.0 + m), 1.0 / (750.0 * seconds));
    const double next = a + (x - a) * factor;
    // The step that crosses the goal lands exactly on it, which lets the attack loops compare x
    // with 1.0 without a tolerance.
    return std::clamp(next, std::min(x, goal), std::max(x, goal));
}

TEST(AnalogAdsrTablesTest, CoefficientsFollowTheirFormulaAndInterpolate)
{
    EXPECT_FLOAT_EQ(AnalogAdsr::CurveTableEntry(0), 40.0f);
    EXPECT_NEAR(AnalogAdsr::CurveTableEntry(5), 2.41421f, 1e-5f);
    EXPECT_FLOAT_EQ(AnalogAdsr::CurveTableEntry(10), 1.0f);
    EXPECT_NEAR(AnalogAdsr::CurveTableEntry(99), 0.0010478f, 1e-7f);
    EXPECT_EQ(AnalogAdsr::CurveTableEntry(100), 0.0f);
    // The tolerance is relative above 1 and absolute below it: 4e-4 at setting 0, where the
    // coefficient is 40, and 1e-5 at 100, where it is 0.
    for (double v : {0.0, 0.5, 3.0, 29.5, 30.0, 77.25, 99.5, 100.0})
        EXPECT_NEAR(AnalogAdsr::CurveCoefficient(float(v)), Coefficient(v), 1e-5 * std::max(1.0, Coefficient(v))) << v;

    std::set<int> seen;
    double sum = 0.0;
    for (int i = 0; i < 256; ++i) {
        // 256 inputs must give 256 distinct results; a repeated one would leave the set smaller.
        seen.insert(AnalogAdsr::Permutation(i));
        // With these bounds a time factor of 1 + 0.4 r stays between 0.62 and 1.368, so even the
        // full voice spread can't make a segment's time zero or negative.
        EXPECT_GE(AnalogAdsr::RandomValue(i), -0.95f);
        EXPECT_LE(AnalogAdsr::RandomValue(i), 0.92f);
        sum += AnalogAdsr::RandomValue(i);
    }
    EXPECT_EQ(seen.size(), 256u) << "a permutation";
    EXPECT_LT(std::abs(sum / 256.0), 0.1) << "a mean near 0";
}

TEST(AnalogAdsrTablesTest, AStepOfNoTimeJumpsToTheGoalAndAFullMoveTakesItsTime)
{
    // Without time the coefficient has no influence: even 40, the largest one, must not carry the
    // level past the goal.
    EXPECT_EQ(AnalogAdsr::Step(0.7, 0.0f, 0.0f, 40.0f), 0.0);
    // Coefficients of 0.01 and more; smaller ones arrive later.
    for (double tenths : {0.0, 30.0, 60.0, 66.0}) {
        // Setting 66 is the last whole one whose coefficient (about 0.0104) is not below 0.01; 67
        // gives about 0.0097 and would miss the tick count checked here.
        const float m = float(Coefficient(tenths));
        double x = 0.0;
        int ticks = 0;
        while (x < 1.0 && ticks < 1000) {
            x = AnalogAdsr::Step(x, 1.0f, 0.1f, m);
            ++ticks;
        }
        // 0.1 s at 750 ticks per second is 75 ticks; the one tick of slack covers rounding in the
        // step that crosses the goal.
        EXPECT_NEAR(ticks, 75, 1) << tenths;
    }
}

// Runs the analog ADSR in an envelope slot. A test sets parameters through Set, starts a lane, and
// then compares State() and Out() with its own reference after each Tick.
class AnalogAdsrTest : public Testing::EnvelopeSlotFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because SetKind works on the slot that the base class
        // provides.
        EnvelopeSlotFixture::SetUp();
        SetKind(kAnalogKind);
    }
    // Looks the modulator up on each call. A reference kept from it must be fetched again after
    // SetKind, as the multi-case tests do.
    AnalogAdsr& Adsr() { return Modulator<AnalogAdsr>(); }
    // Gives the running state, whose arrays are indexed by voice lane; the cast is valid only
    // while the slot holds the analog kind.
    const AnalogAdsrSubRateParams& State() { return static_cast<const AnalogAdsrSubRateParams&>(Block()); }
    static void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
};

TEST_F(AnalogAdsrTest, SegmentsApproachTheirGoalsExponentiallyTickByTick)
{
    struct Case
    {
        const char* name;
        // Times are in milliseconds, curves are settings from 0 to 100, and levels are
        // percentages. The release level may be negative or lie above the sustain level, so a
        // release can also rise.
        int32_t attackMs, attackCurve, holdMs, decayMs, decayCurve, sustain, releaseMs, releaseCurve, releaseLevel;
    };
    const Case cases[] = {
        {"classic", 100, 30, 20, 200, 50, 40, 80, 100, 0},
        {"linear-ish", 40, 0, 0, 60, 0, 70, 30, 0, -50},
        {"steep", 250, 99, 10, 120, 100, 0, 50, 20, 30},
    };
    for (const Case& c : cases) {
        // Going through kind 0 keeps the cases apart, and the reference is taken after both
        // switches. Delay and overshoot are not set here; the reference curve counts on both being
        // 0.
        SetKind(0);
        SetKind(kAnalogKind);
        AnalogAdsr& adsr = Adsr();
        Set(adsr.GetAttackTime(), c.attackMs);
        Set(adsr.GetAttackCurve(), c.attackCurve);
        Set(adsr.GetHoldTime(), c.holdMs);
        Set(adsr.GetDecayTime(), c.decayMs);
        Set(adsr.GetDecayCurve(), c.decayCurve);
        Set(adsr.GetSustainLevel(), c.sustain);
        Set(adsr.GetReleaseTime(), c.releaseMs);
        Set(adsr.GetReleaseCurve(), c.releaseCurve);
        Set(*adsr.GetReleaseLevel(), c.releaseLevel);
        Start(1);
        ASSERT_EQ(State().segment[1], AnalogAdsr::kAttack) << c.name;

        // Attack until the goal, then the hold's countdown of 1 / (750 x hold) per tick.
        double x = 0.0;
        // The floor of 0.001 keeps the aim beyond the goal even for curve 100, whose coefficient
        // is 0. Curve 99 gives 0.00105 and stays just above it.
        const double attackM = std::max(Coefficient(c.attackCurve), 0.001);
        int ticks = 0;
        while (x != 1.0 && ticks < 1000) {
            x = Approach(x, 1.0, c.attackMs / 1000.0, attackM);
            Tick();
            ++ticks;
            ASSERT_NEAR(State().level[1], x, 1e-6) << c.name << " attack " << ticks;
            ASSERT_NEAR(Out(1), std::min(x, 1.0), 1e-6) << c.name;
        }
        if (attackM >= 0.01) {
            EXPECT_LE(std::abs(ticks - c.attackMs * 0.75), 1.0) << c.name << ": a full move takes the attack time";
        } else {
            // For 250 ms and curve 99, 187.5 ticks would be the nominal time, but the level needs
            // about 280, since the factor is computed with 0.01 while the aim is only 0.00105
            // beyond the goal.
            EXPECT_GT(ticks, c.attackMs * 0.75 + 1.0) << c.name << ": a tiny coefficient arrives later";
        }
        int holdTicks = 0;
        // A hold shorter than half a tick (1/1500 s) is skipped altogether.
        if (c.holdMs * 0.001f >= 0.0006666667f) {
            // The countdown is repeated in float so that a remainder left by rounding costs the
            // same extra tick here as in the envelope. A hold of 10 ms loses 0.1333 per tick and
            // takes 8 ticks, not 7.5.
            for (float countdown = 1.0f; countdown > 0.0f; ++holdTicks)
                countdown = std::max(countdown - 0.0013333333f / (c.holdMs * 0.001f), 0.0f);
        }
        // The tick that reaches the goal also switches the segment, so the next one is visible
        // before any further tick.
        EXPECT_EQ(State().segment[1], holdTicks > 0 ? AnalogAdsr::kHold : AnalogAdsr::kDecay) << c.name;
        for (int k = 0; k < holdTicks; ++k) {
            ASSERT_EQ(State().segment[1], AnalogAdsr::kHold) << c.name << " hold " << k;
            Tick();
            ASSERT_EQ(State().level[1], 1.0) << c.name;
        }
        ASSERT_EQ(State().segment[1], AnalogAdsr::kDecay) << c.name;

        // A gated decay may aim with a coefficient of 0: it then stops short of nothing.
        const double decayM = Coefficient(c.decayCurve);
        // 200 ticks outlast the decay and go on into the sustain. The classic case falls only from
        // 1 to 0.4 and arrives after about 129 of the 150 ticks that a full move would take.
        for (int k = 0; k < 200; ++k) {
            x = Approach(x, c.sustain * 0.01, c.decayMs / 1000.0, decayM);
            Tick();
            ASSERT_NEAR(State().level[1], x, 1e-6) << c.name << " decay " << k;
        }
        ASSERT_EQ(State().segment[1], AnalogAdsr::kDecay) << c.name << ": sustain holds while the gate is open";

        Release(1);
        // The release has the attack's floor, unlike the gated decay: curve 100 in the classic
        // case uses 0.001 and so does arrive within the 120 ticks.
        const double releaseM = std::max(Coefficient(c.releaseCurve), 0.001);
        for (int k = 0; k < 120; ++k) {
            x = Approach(x, c.releaseLevel * 0.01, c.releaseMs / 1000.0, releaseM);
            Tick();
            ASSERT_EQ(State().segment[1], AnalogAdsr::kRelease) << c.name;
            ASSERT_NEAR(State().level[1], x, 1e-6) << c.name << " release " << k;
        }
        EXPECT_NEAR(Out(1), c.releaseLevel * 0.01, 1e-6) << c.name;
        // At rest the output must have no slope left, or it would drift away from the release
        // level.
        EXPECT_EQ(State().outputs[0].steps[1], 0.0f);
    }
}

TEST_F(AnalogAdsrTest, OvershootAimsAboveFullScaleWhileTheOutputStopsThere)
{
    Set(Adsr().GetAttackTime(), 100);
    Set(Adsr().GetAttackOvershoot(), 20);
    Set(Adsr().GetHoldTime(), 40);
    Set(Adsr().GetDecayTime(), 100);
    Set(Adsr().GetSustainLevel(), 50);
    Start(0);
    double x = 0.0;
    // The attack curve is not set, so this relies on its default of 30, a coefficient of 1/7.
    const double m = Coefficient(30);
    bool cappedBeforeTheEnd = false;
    while (State().segment[0] == AnalogAdsr::kAttack) {
        // The goal is 1.2 although a time of 0.1 s is meant for a move of 1, so the attack takes
        // about 81 ticks; the level passes 1.0 at about tick 50 and the output stays capped from
        // there on.
        x = Approach(x, 1.2, 0.1, m);
        Tick();
        ASSERT_NEAR(State().level[0], x, 1e-6);
        ASSERT_LE(Out(0), 1.0f);
        // The segment is read again after the tick, because the last attack tick already shows the
        // hold and must not count as capped during the attack.
        cappedBeforeTheEnd = cappedBeforeTheEnd || (Out(0) == 1.0f && State().segment[0] == AnalogAdsr::kAttack);
    }
    EXPECT_TRUE(cappedBeforeTheEnd);
    EXPECT_NEAR(State().level[0], 1.2, 1e-6);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kHold);
    while (State().segment[0] == AnalogAdsr::kHold) {
        Tick();
        EXPECT_EQ(Out(0), 1.0f);
    }
    int ticks = 0;
    // The decay starts from 1.2, not from the capped output, so it needs some ticks before the
    // output moves at all. The limit of 100 ends the loop if it doesn't.
    while (Out(0) == 1.0f && ticks++ < 100)
        Tick();
    EXPECT_LT(Out(0), 1.0f) << "the decay brings the level below full scale";
}

TEST_F(AnalogAdsrTest, NoAttackTimeJumpsToTheOvershootAndStartsTheHoldOrTheDecay)
{
    Set(Adsr().GetAttackOvershoot(), 10);
    Set(Adsr().GetHoldTime(), 8);
    Start(0);
    // No Tick has run yet: with the attack time at 0, starting the voice alone puts the level on
    // the overshoot goal.
    EXPECT_NEAR(State().level[0], 1.1, 1e-6);
    EXPECT_EQ(Out(0), 1.0f);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kHold);
    EXPECT_EQ(State().holdCountdown[0], 1.0f);

    Set(Adsr().GetHoldTime(), 0);
    // A lane not used before shows the new hold time from its start: the hold is passed over and
    // its countdown stays at 0.
    Start(2);
    EXPECT_EQ(State().segment[2], AnalogAdsr::kDecay);
    EXPECT_EQ(State().holdCountdown[2], 0.0f);
}

TEST_F(AnalogAdsrTest, ARetriggerFromZeroTakesOneTickBackToZeroAndAttacksTheTickAfter)
{
    Set(Adsr().GetAttackTime(), 50);
    Set(Adsr().GetDecayTime(), 100);
    Set(Adsr().GetSustainLevel(), 60);
    Set(Adsr().GetStartFrom(), ParameterDescriptorEGStartFrom::kZero);
    Start(0);
    // 20 ticks are fewer than the 37.5 of a 50 ms attack, so the retrigger meets a level between 0
    // and 1.
    Tick(20);
    const double before = State().level[0];
    ASSERT_GT(before, 0.0);
    Retrigger(0);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kReturnToZero);
    Tick();
    EXPECT_EQ(State().level[0], 0.0);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kAttack);
    Tick();
    // The tick that returned to zero added no attack step; this one is the first.
    EXPECT_NEAR(State().level[0], Approach(0.0, 1.0, 0.05, Coefficient(30)), 1e-6);

    // From the current value the attack goes on from where the level is.
    Set(Adsr().GetStartFrom(), ParameterDescriptorEGStartFrom::kCurrentValue);
    // The attack is still running after these ticks, so the level is neither 0 nor at its goal
    // when the retrigger comes.
    Tick(5);
    const double now = State().level[0];
    Retrigger(0);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kAttack);
    Tick();
    EXPECT_NEAR(State().level[0], Approach(now, 1.0, 0.05, Coefficient(30)), 1e-6);
}

TEST_F(AnalogAdsrTest, ADelayCountsDownItsTicksBeforeTheAttack)
{
    Set(Adsr().GetDelayTime(), 10);
    Set(Adsr().GetAttackTime(), 20);
    Start(0);
    EXPECT_EQ(State().delayCountdown[0], 1.0f);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kIdle);
    float countdown = 1.0f;
    // 10 ms is 7.5 ticks. Seven ticks of 0.1333 leave about 0.067, and the eighth is clamped to 0.
    for (int k = 1; k <= 7; ++k) {
        Tick();
        countdown = std::max(countdown - 0.0013333333f / 0.01f, 0.0f);
        ASSERT_NEAR(State().delayCountdown[0], countdown, 1e-6) << k;
        ASSERT_EQ(State().segment[0], AnalogAdsr::kIdle) << k;
        ASSERT_EQ(State().level[0], 0.0);
    }
    Tick();
    EXPECT_EQ(State().delayCountdown[0], 0.0f);
    EXPECT_EQ(State().segment[0], AnalogAdsr::kAttack) << "the delay ends after 8 ticks";
    // The tick that ends the delay leaves the level at 0, so the first attack step belongs to the
    // ninth tick.
    Tick();
    EXPECT_NEAR(State().level[0], Approach(0.0, 1.0, 0.02, Coefficient(30)), 1e-6);
}

TEST_F(AnalogAdsrTest, ALoopRunsThroughReleaseAndStartsAgainWhileTheGateHolds)
{
    Set(Adsr().GetLoop(), 1);
    Set(Adsr().GetAttackTime(), 10);
    Set(Adsr().GetHoldTime(), 10);
    Set(Adsr().GetDecayTime(), 10);
    Set(Adsr().GetSustainLevel(), 50);
    Set(Adsr().GetReleaseTime(), 10);
    Set(*Adsr().GetReleaseLevel(), 10);
    Start(0);
    int32_t previous = State().segment[0];
    std::string order = std::to_string(previous);
    // The segment is sampled once per tick. Every segment here lasts 10 ms, several ticks, so none
    // slips by between two samples.
    for (int k = 0; k < 200 && order.size() < 9; ++k) {
        Tick();
        if (State().segment[0] != previous) {
            previous = State().segment[0];
            order += std::to_string(previous);
        }
    }
    // Attack, hold, decay and release appear as 2, 3, 4 and 5. Nine digits are two full rounds and
    // the attack of a third, with no return to zero in between.
    EXPECT_EQ(order.substr(0, 9), "234523452");
}

// An envelope that its notes do not gate ("Trigger At Note-On" off) releases itself once the
// decay reaches the sustain goal, with the gate still open; a note-gated one sustains.
TEST_F(AnalogAdsrTest, AnEnvelopeNotGatedByItsNoteReleasesItselfAtTheSustainGoal)
{
    struct Case
    {
        int32_t triggerAtNoteOn;
        // The expected segment numbers, one digit for each change: attack, decay and, if it comes,
        // release.
        const char* segments;
    };
    const Case cases[] = {{1, "24"}, {0, "245"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triggerAtNoteOn);
        SetKind(0);
        SetKind(kAnalogKind);
        AnalogAdsr& adsr = Adsr();
        Set(adsr.GetAttackTime(), 10);
        Set(adsr.GetDecayTime(), 20);
        // A coefficient of 1/7 makes the decay cross its goal of 0.5 after about 11 ticks instead
        // of only closing in on it.
        Set(adsr.GetDecayCurve(), 30);
        Set(adsr.GetSustainLevel(), 50);
        Set(adsr.GetReleaseTime(), 100);
        ASSERT_NE(adsr.GetTrigger().GetTriggerAtNoteOn(), nullptr);
        Set(*adsr.GetTrigger().GetTriggerAtNoteOn(), c.triggerAtNoteOn);
        // Velocity rising through 50 % fires the trigger.
        Set(adsr.GetTrigger().GetSourceSelector(), 253);
        Start(0);
        vector.SetVelocity(0, 10);
        // The low velocity must be seen by one tick before the high one is set; otherwise there
        // would be no rise through the threshold.
        Tick();
        vector.SetVelocity(0, 127);
        std::string order;
        for (int k = 0; k < 300; ++k) {
            Tick();
            const std::string segment = std::to_string(State().segment[0]);
            // Adds a digit only when the segment changes, so the length of a segment doesn't
            // matter.
            if (order.empty() || order.back() != segment.back())
                order += segment;
        }
        EXPECT_EQ(order, c.segments);
        // With the gate still open, the 5 in the second case can't stem from a note release.
        EXPECT_EQ(State().gate[0] != 0, true) << "the gate stayed open";
    }
}

TEST_F(AnalogAdsrTest, ACommonEnvelopeWithoutATriggerSourceIsReleasedAtOnce)
{
    // Built outside the slot, so the test itself takes over the slot's work: memory, start flag,
    // starting the lane and processing.
    AnalogAdsr adsr(&owner, false, "Analog ADSR", false);
    // 100 ms keep the attack far from its goal, so the later release can't be the normal end of
    // the segments.
    adsr.GetAttackTime().SetValue(IntValue(100), kChangeModeDirect);
    AlignedMemoryBlock memory(ModulatorBase::kSubRateParamsCapacity, ModulatorBase::kSubRateParamsAlignment);
    ModulatorBaseSubRateParams* block = adsr.CreateSubRateParams(memory.Get());
    block->startFlag = 1;
    ModulationSourceData channel;
    ASSERT_TRUE(adsr.StartVoiceLane(channel, *block, 0));
    auto& state = static_cast<AnalogAdsrSubRateParams&>(*block);
    EXPECT_EQ(state.segment[0], AnalogAdsr::kAttack);
    // The mask selects lane 0 alone: -1 has all bits set and the zeros leave the other lanes out.
    adsr.ProcessSubRate(channel, *block, FourInts{-1, 0, 0, 0});
    EXPECT_EQ(state.gate[0], 0);
    EXPECT_EQ(state.segment[0], AnalogAdsr::kRelease);
    // The block was created in memory that the test supplied, so its destructor is called by hand
    // while that memory still exists.
    block->~ModulatorBaseSubRateParams();
}

TEST_F(AnalogAdsrTest, EachVoiceSlotDrawsItsFixedSpreadOfTimes)
{
    Voice& voice = Start(3);
    // The draw depends only on the slot index and the voice's hash, chained through the
    // permutation table, and not on a running generator; that is why starting the lane again
    // repeats it.
    const uint8_t h0 = AnalogAdsr::Permutation(Slot().GetSlotIndex() ^ AnalogAdsr::Permutation(voice.GetSlotHash()));
    for (int k = 0; k < AnalogAdsrSubRateParams::kNumRandomValues; ++k) {
        const float expected = AnalogAdsr::RandomValue(AnalogAdsr::Permutation(k ^ AnalogAdsr::Permutation(h0)));
        EXPECT_EQ(State().random[size_t(k)][3], expected) << k;
    }
    // A copy, since the second Start writes into the same block.
    const auto first = State().random;
    Start(3);
    EXPECT_EQ(State().random, first) << "the same voice slot draws the same values";
}

// With the vector's owner varying its voices ("Master" a, "Envelope" e percent,
// b = a e / 10^4), each segment of a lane takes ms / 1000 x (1 + 0.4 b r) seconds, r the
// lane's random value of that segment: delay, attack, hold, decay and release in turn.
TEST_F(AnalogAdsrTest, VoiceVariationSpreadsEachSegmentsTimeByItsOwnRandomValue)
{
    constexpr int32_t kDelayMs = 30;
    constexpr int32_t kAttackMs = 100;
    constexpr int32_t kHoldMs = 40;
    constexpr int32_t kDecayMs = 150;
    constexpr int32_t kReleaseMs = 80;
    constexpr int32_t kSustain = 40;
    Testing::VoiceVariationPatch variedOwner{vector};
    struct Case
    {
        int32_t master;
        int32_t envelope;
    };
    // These give b = 1, 0.5, 0.3 and 0. The last is the control: with the master at 0, every lane
    // must keep the nominal times.
    const Case cases[] = {{100, 100}, {50, 100}, {100, 30}, {0, 100}};
    for (const Case& c : cases) {
        variedOwner.SetAmounts(c.master, &VoiceVariationSettings::GetEnvelope, c.envelope);
        const float b = float(c.master) / 100.0f * (float(c.envelope) / 100.0f);
        for (int32_t lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(testing::Message()
                         << "Master " << c.master << ", Envelope " << c.envelope << ", lane " << lane);
            SetKind(0);
            SetKind(kAnalogKind);
            AnalogAdsr& adsr = Adsr();
            Set(adsr.GetDelayTime(), kDelayMs);
            Set(adsr.GetAttackTime(), kAttackMs);
            Set(adsr.GetHoldTime(), kHoldMs);
            Set(adsr.GetDecayTime(), kDecayMs);
            Set(adsr.GetSustainLevel(), kSustain);
            Set(adsr.GetReleaseTime(), kReleaseMs);
            // The lane must be started before seconds() is used, since the random values are read
            // from its state.
            Start(lane);
            const size_t l = size_t(lane);
            const auto seconds = [&](int k, int32_t ms) {
                // With b = 0.5 and r = -0.5, an attack of 100 ms becomes 100 x (1 - 0.1) = 90 ms.
                return float(ms) * 0.001f * (1.0f + 0.4f * b * State().random[size_t(k)][l]);
            };
            const float delay = seconds(0, kDelayMs);
            const float attack = seconds(1, kAttackMs);
            const float hold = seconds(2, kHoldMs);
            const float decay = seconds(3, kDecayMs);
            const float release = seconds(4, kReleaseMs);

            int32_t delayTicks = 0;
            // Without spread, 30 ms lose 0.0444 per tick and take 23 ticks; the spread value moves
            // that count for each lane.
            for (float countdown = 1.0f; countdown > 0.0f; ++delayTicks)
                countdown = std::max(countdown - 0.0013333333f / delay, 0.0f);
            for (int32_t k = 0; k < delayTicks; ++k) {
                ASSERT_EQ(State().segment[l], AnalogAdsr::kIdle) << "delay tick " << k;
                Tick();
            }
            ASSERT_EQ(State().segment[l], AnalogAdsr::kAttack) << "after " << delayTicks << " delay ticks";
            double x = 0.0;
            const double attackM = std::max(Coefficient(30), 0.001);
            for (int k = 0; x != 1.0 && k < 1000; ++k) {
                x = Approach(x, 1.0, attack, attackM);
                Tick();
                ASSERT_NEAR(State().level[l], x, 1e-6) << "attack " << k;
            }
            int32_t holdTicks = 0;
            for (float countdown = 1.0f; countdown > 0.0f; ++holdTicks)
                countdown = std::max(countdown - 0.0013333333f / hold, 0.0f);
            for (int32_t k = 0; k < holdTicks; ++k) {
                ASSERT_EQ(State().segment[l], AnalogAdsr::kHold) << "hold tick " << k;
                Tick();
            }
            ASSERT_EQ(State().segment[l], AnalogAdsr::kDecay) << "after " << holdTicks << " hold ticks";
            // 40 ticks are well short of the decay's nominal 112.5, so the level is still moving
            // when the release comes and a wrong decay time would show.
            for (int k = 0; k < 40; ++k) {
                x = Approach(x, kSustain * 0.01, decay, Coefficient(100));
                Tick();
                ASSERT_NEAR(State().level[l], x, 1e-6) << "decay " << k;
            }
            Release(lane);
            for (int k = 0; k < 40; ++k) {
                // The release goes on from the level the decay left, and uses the floor of 0.001
                // where the decay used a plain 0.
                x = Approach(x, 0.0, release, std::max(Coefficient(100), 0.001));
                Tick();
                ASSERT_NEAR(State().level[l], x, 1e-6) << "release " << k;
            }
        }
    }
}

TEST_F(AnalogAdsrTest, TicksAllocateNothing)
{
    // Without the hooks nothing is counted, and the test would pass without proving anything.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    Set(Adsr().GetAttackTime(), 30);
    // Looping keeps the lanes moving through their segments, so the window covers changes of
    // segment as well as plain ticks.
    Set(Adsr().GetLoop(), 1);
    for (int32_t lane = 0; lane < 4; ++lane)
        Start(lane);
    // One tick outside the window lets first-tick work finish before counting starts.
    Tick();
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        Tick(40);
        Retrigger(1);
        Release(2);
        Tick(80);
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

} // namespace
} // namespace Corvane
