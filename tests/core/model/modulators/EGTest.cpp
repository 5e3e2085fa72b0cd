// The multi-segment envelope and its two kinds: the curve shapes, each segment's per-tick
// output, the state machine through attack, decay, slope, sustain and release, the
// changes of a running segment, retriggers, and the stored forms.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EGBase.h"
#include "EnvelopeSlotFixture.h"
#include "GeneralEG.h"
#include "ModulationDescriptors.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

// Checks the envelopes against a second model of the curve, computed here in doubles from its
// formula. Shape and ShapeAt give the curve at a phase, and Append turns a start, a target, a
// length and a curve into the outputs of each tick. The tests put an envelope kind in the
// fixture's slot, set its parameters, start a lane, and let Expect tick and compare. Segment,
// phase and elapsed ticks are read from the slot's block through State(). An envelope reference is
// fetched anew after SetKind, since it belongs to the kind then in the slot.
constexpr int32_t kEgKind = 2;
constexpr int32_t kAdsrKind = 3;
constexpr double kPhaseEnd = 2147483648.0;

// The curve's shape by its formula, at a table entry.
double Shape(int32_t curve, int32_t index)
{
    // Curve 0 needs its own base: 2^0 = 1 would make the quotient below 0 / 0. Example for curve
    // 4: the base is 16, so entry 512 gives (1 - 16^-0.5) / (1 - 1/16) = 0.75 / 0.9375 = 0.8.
    const double b = curve == 0 ? 1.5 : std::pow(2.0, curve);
    // Indexes past 1024 count as 1024, because ShapeAt asks for entry i + 1 = 1025 when the phase
    // is exactly 2^31.
    const double x = double(std::min(index, 1024)) / 1024.0;
    return (1.0 - std::pow(b, -x)) / (1.0 - 1.0 / b);
}

// The shape at a 31-bit phase: 10 bits of entry, 21 bits of fraction.
double ShapeAt(int32_t curve, uint32_t phase)
{
    const int32_t i = int32_t(phase >> 21);
    const double f = double(phase & 0x1FFFFF) / 2097152.0;
    return Shape(curve, i) + f * (Shape(curve, i + 1) - Shape(curve, i));
}

// One segment in output units: levels are fractions such as 0.5, not the percent values that the
// parameters store.
struct Run
{
    double start;
    double target;
    int32_t ticks;
    int32_t curve;
};

// The outputs of a run's ticks: the curve at the phase k x 2^31 / ticks, the target at the end.
void Append(std::vector<double>& out, const Run& run)
{
    // The increment is cut to a whole number, so the phases drift slightly below k / ticks. The
    // model has to cut in the same way to stay within the tolerance on long segments.
    const uint32_t increment = uint32_t(kPhaseEnd / double(std::max(run.ticks, 1)));
    // A length of 0 still yields one output, the target, as for a zero-length segment that is
    // reached while running.
    const int32_t ticks = std::max(run.ticks, 1);
    for (int32_t k = 1; k <= ticks; ++k) {
        // The last tick takes the target itself, not the curve. With 10 ticks the increment is
        // 214748364 and ten of them make 2147483640, 8 short of 2^31, so the curve alone would not
        // quite arrive.
        if (k == ticks) {
            out.push_back(std::clamp(run.target, -1.0, 1.0));
            break;
        }
        const uint32_t phase = uint32_t(std::min(double(increment) * k, kPhaseEnd));
        out.push_back(run.start + ShapeAt(run.curve, phase) * (run.target - run.start));
    }
}

TEST(EGCurveTableTest, RowsFollowTheirFormulaAndHitTheTellingValues)
{
    // The phases cover the start, halfway between entries 0 and 1 (2^20), entries 256 and 512
    // exactly (2^29 and 2^30), points just below an entry, where the fraction is largest, and the
    // end itself.
    for (int32_t c = 0; c < EGCurveTable::kNumCurves; ++c)
        for (uint32_t phase : {0u, 1u << 20, 1u << 29, 0x2AAAAAAAu, 1u << 30, 0x5FFFFFFFu, 0x7FFFFFFFu, 1u << 31})
            EXPECT_NEAR(EGCurveTable::Evaluate(c, phase), ShapeAt(c, phase), 3e-5) << c << " " << phase;
    struct Telling
    {
        int32_t curve;
        double at256, at512, at768;
    };
    for (const Telling& row : {Telling{0, 0.28920, 0.55052, 0.78665}, Telling{4, 0.53334, 0.80000, 0.93333},
                               Telling{10, 0.82403, 0.96970, 0.99545}}) {
        EXPECT_NEAR(EGCurveTable::Entry(row.curve, 256), row.at256, 3e-5);
        EXPECT_NEAR(EGCurveTable::Entry(row.curve, 512), row.at512, 3e-5);
        EXPECT_NEAR(EGCurveTable::Entry(row.curve, 768), row.at768, 3e-5);
        EXPECT_EQ(EGCurveTable::Entry(row.curve, 0), 0.0f);
        EXPECT_EQ(EGCurveTable::Entry(row.curve, 1024), 1.0f);
        // The entry after the last repeats 1.0, so interpolating from entry 1024 has a right-hand
        // neighbour and stays at 1.
        EXPECT_EQ(EGCurveTable::Entry(row.curve, 1025), 1.0f);
    }
}

class EGTest : public Testing::EnvelopeSlotFixture
{
protected:
    // Needs an envelope kind in the slot: the cast result is dereferenced without a check, so call
    // SetKind with such a kind first.
    EGBase& EG() { return *dynamic_cast<EGBase*>(Slot().GetModulator()); }
    const EGSubRateParams& State() { return static_cast<const EGSubRateParams&>(Block()); }
    static void Set(IntParameter& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }

    // Ticks the lane and compares each output with the expected ones.
    void Expect(int32_t lane, const std::vector<double>& expected, const std::string& what)
    {
        for (size_t k = 0; k < expected.size(); ++k) {
            Tick();
            ASSERT_NEAR(Out(lane), expected[k], 1e-5) << what << ", tick " << k + 1;
        }
    }
};

// One row of settings as the parameters store them: times in ticks, levels in percent, where 100
// is an output of 1.0.
struct EGCase
{
    const char* name;
    int32_t kind;
    int32_t startLevel;
    int32_t attackTime, attackCurve, attackLevel;
    int32_t decayTime, decayCurve, breakLevel;
    int32_t slopeTime, slopeCurve, sustainLevel;
    int32_t releaseTime, releaseCurve, releaseLevel;
};

TEST_F(EGTest, EachSegmentRunsItsCurveOverItsTicksThroughSustainAndRelease)
{
    const EGCase cases[] = {
        {"rising", kEgKind, 0, 10, 0, 100, 20, 4, 50, 5, 10, 20, 8, 6, 0},
        {"bipolar", kEgKind, -40, 7, 10, -100, 3, 1, 80, 12, 2, -30, 9, 0, 25},
        {"one-tick segments", kEgKind, 10, 1, 5, 60, 1, 5, 0, 1, 5, 40, 1, 5, -10},
    };
    for (const EGCase& c : cases) {
        SetKind(0);
        SetKind(c.kind);
        auto& eg = dynamic_cast<GeneralEG&>(EG());
        Set(eg.GetStartLevelParameter(), c.startLevel);
        Set(eg.GetAttackTime(), c.attackTime);
        Set(eg.GetAttackCurve(), c.attackCurve);
        Set(eg.GetAttackLevelParameter(), c.attackLevel);
        Set(eg.GetDecayTime(), c.decayTime);
        Set(eg.GetDecayCurve(), c.decayCurve);
        Set(eg.GetBreakLevel(), c.breakLevel);
        Set(eg.GetSlopeTime(), c.slopeTime);
        Set(eg.GetSlopeCurve(), c.slopeCurve);
        Set(eg.GetSustainLevel(), c.sustainLevel);
        Set(eg.GetReleaseTime(), c.releaseTime);
        Set(eg.GetReleaseCurve(), c.releaseCurve);
        Set(eg.GetReleaseLevel(), c.releaseLevel);

        Start(0);
        // The start level is already out before the first tick. For "rising", 10 + 20 + 5 ticks
        // then follow before sustain.
        EXPECT_FLOAT_EQ(Out(0), c.startLevel * 0.01f) << c.name;
        std::vector<double> expected;
        Append(expected, {c.startLevel * 0.01, c.attackLevel * 0.01, c.attackTime, c.attackCurve});
        Append(expected, {c.attackLevel * 0.01, c.breakLevel * 0.01, c.decayTime, c.decayCurve});
        Append(expected, {c.breakLevel * 0.01, c.sustainLevel * 0.01, c.slopeTime, c.slopeCurve});
        // Three further ticks show that sustain holds its level and does not run on into release
        // by itself.
        for (int i = 0; i < 3; ++i)
            expected.push_back(c.sustainLevel * 0.01);
        Expect(0, expected, c.name);
        EXPECT_EQ(State().segment[0], EGBase::kSustain) << c.name;

        Release(0);
        EXPECT_EQ(State().segment[0], EGBase::kRelease) << c.name;
        expected.clear();
        Append(expected, {c.sustainLevel * 0.01, c.releaseLevel * 0.01, c.releaseTime, c.releaseCurve});
        Expect(0, expected, c.name);
        EXPECT_EQ(State().segment[0], EGBase::kFinished) << c.name;
        EXPECT_EQ(State().trigger.fired[0], 0) << c.name;
        Tick(2);
        EXPECT_FLOAT_EQ(Out(0), c.releaseLevel * 0.01f) << c.name << ": a finished lane holds its level";
        vector.ReleaseLane(0, 64);
    }
}

TEST_F(EGTest, ANewAdsrRunsItsFixedTicksAndANewEgItsSeconds)
{
    SetKind(kAdsrKind);
    auto& adsr = dynamic_cast<AdsrEG&>(EG());
    EXPECT_EQ(adsr.GetNumChildren(), 8) << "the trigger and seven parameters";
    // The ADSR still has a slope time object, but it is not among its children. The decay runs
    // straight to the sustain level, which is why two runs are expected below and not three.
    EXPECT_EQ(adsr.GetSlopeTime().GetParent(), nullptr);
    Start(0);
    std::vector<double> expected;
    Append(expected, {0.0, 1.0, 20, 3});
    Append(expected, {1.0, 0.5, 20, 6});
    expected.push_back(0.5);
    Expect(0, expected, "ADSR");
    EXPECT_EQ(State().segment[0], EGBase::kSustain);
    Release(0);
    expected.clear();
    Append(expected, {0.5, 0.0, 40, 6});
    Expect(0, expected, "ADSR release");

    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    EXPECT_EQ(eg.GetNumChildren(), 14);
    EXPECT_EQ(eg.GetDecayTime().GetStoredValue(), 750);
    EXPECT_EQ(eg.GetReleaseTime().GetStoredValue(), 38);
    EXPECT_EQ(eg.GetDecayCurve().GetStoredValue(), 6);
    Start(1);
    EXPECT_FLOAT_EQ(Out(1), 1.0f) << "the instant attack is skipped: the decay starts at the attack level";
    EXPECT_EQ(State().segment[1], EGBase::kDecay);
    expected.clear();
    Append(expected, {1.0, 0.0, 750, 6});
    // Break and sustain level are both 0, so this slope is flat but still takes its 750 ticks.
    // Sustain is therefore reached after 1500 ticks, not 750.
    Append(expected, {0.0, 0.0, 750, 6});
    expected.push_back(0.0);
    Expect(1, expected, "EG");
    EXPECT_EQ(State().segment[1], EGBase::kSustain);
}

// Segments of zero length at the front are passed over during the start itself, so the lane is in
// sustain at its level before any tick. Compare the next test, where such a segment comes after a
// timed one.
TEST_F(EGTest, ZeroTimesStartAtTheSustainPoint)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetDecayTime(), 0);
    Set(eg.GetSlopeTime(), 0);
    Set(eg.GetSustainLevel(), 35);
    Start(0);
    EXPECT_EQ(State().segment[0], EGBase::kSustain);
    EXPECT_FLOAT_EQ(Out(0), 0.35f);
    Tick();
    EXPECT_FLOAT_EQ(Out(0), 0.35f);

    SetKind(kAdsrKind);
    auto& adsr = dynamic_cast<AdsrEG&>(EG());
    Set(adsr.GetAttackTime(), 0);
    Set(adsr.GetDecayTime(), 0);
    Start(2);
    EXPECT_EQ(State().segment[2], EGBase::kSustain);
    EXPECT_FLOAT_EQ(Out(2), 0.5f);
}

TEST_F(EGTest, AZeroLengthSegmentReachedLaterRunsOneTickAndReportsItsJump)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetAttackTime(), 5);
    Set(eg.GetDecayTime(), 0);
    Set(eg.GetBreakLevel(), 30);
    Set(eg.GetSlopeTime(), 4);
    Start(0);
    // The fifth tick ends the attack on 1.0 and enters the decay, whose zero length does not take
    // effect until the next tick. That tick goes to the break level, and the step output reports
    // 0.3 - 1.0 = -0.7.
    Tick(5);
    EXPECT_FLOAT_EQ(Out(0), 1.0f);
    EXPECT_EQ(State().segment[0], EGBase::kDecay);
    Tick();
    EXPECT_FLOAT_EQ(Out(0), 0.3f);
    EXPECT_FLOAT_EQ(StepOut(0), -0.7f);
    EXPECT_EQ(State().segment[0], EGBase::kSlope);
    Tick();
    EXPECT_EQ(StepOut(0), 0.0f) << "a timed segment reports no jump";
}

TEST_F(EGTest, ALevelChangeRetargetsTheRestOfTheSegmentAndMovesSustainAtOnce)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetDecayTime(), 0);
    Set(eg.GetBreakLevel(), 100);
    Set(eg.GetSlopeTime(), 10);
    Set(eg.GetSlopeCurve(), 2);
    Set(eg.GetSustainLevel(), 0);
    // Attack and decay are both zero, so the lane starts in the slope, at the break level of 1.0.
    Start(0);
    ASSERT_EQ(State().segment[0], EGBase::kSlope);
    Tick(4);
    const double reached = Out(0);
    EXPECT_NEAR(reached, 1.0 - ShapeAt(2, uint32_t(4 * (2147483648u / 10))), 1e-5);
    Set(eg.GetSustainLevel(), 60);
    std::vector<double> expected;
    // The 6 ticks left of 10 become a fresh curve from phase 0, starting at the output reached
    // (about 0.43) and ending at 0.6. The output does not jump, and the segment keeps its total
    // length.
    Append(expected, {reached, 0.6, 6, 2});
    Expect(0, expected, "retargeted slope");
    EXPECT_EQ(State().segment[0], EGBase::kSustain);
    // In sustain there is no curve left to bend, so the new level is out on the very next tick.
    Set(eg.GetSustainLevel(), 20);
    Tick();
    EXPECT_FLOAT_EQ(Out(0), 0.2f);
}

TEST_F(EGTest, ATimeChangeRescalesTheElapsedTicksButNotThePhase)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetDecayTime(), 1000);
    Start(0);
    ASSERT_EQ(State().segment[0], EGBase::kDecay);
    Tick(400);
    Set(eg.GetDecayTime(), 500);
    Tick();
    // 400 of 1000 become 200 of 500, then the tick counts.
    EXPECT_EQ(State().elapsed[0], 201);
    EXPECT_EQ(State().length[0], 500);
    // The phase keeps its 400 old increments of 2147483 and gains one new increment of 4294967,
    // which makes 863288167.
    uint64_t phase = 401ull * (2147483648ull / 1000) - (2147483648ull / 1000) + 2147483648ull / 500;
    EXPECT_EQ(State().phase[0], phase);
    int32_t elapsed = 201;
    int32_t more = 0;
    // The segment ends at whichever comes first, the full tick count or the full phase. Here the
    // count wins: after 299 more ticks elapsed is 500 while the phase is still 348 short of 2^31.
    while (elapsed < 500 && phase < 2147483648ull) {
        phase += 2147483648ull / 500;
        ++elapsed;
        ++more;
    }
    Tick(more - 1);
    EXPECT_EQ(State().segment[0], EGBase::kDecay);
    Tick();
    EXPECT_EQ(State().segment[0], EGBase::kSlope);
}

TEST_F(EGTest, NoteOffDuringAttackReleasesFromTheCurrentOutput)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetAttackTime(), 10);
    Set(eg.GetReleaseTime(), 6);
    Set(eg.GetReleaseCurve(), 3);
    Set(eg.GetReleaseLevel(), -20);
    Start(3);
    Tick(4);
    const double reached = Out(3);
    Release(3);
    std::vector<double> expected;
    // The release starts from the output reached in the attack, not from the sustain level, so an
    // early note-off makes no jump.
    Append(expected, {reached, -0.2, 6, 3});
    Expect(3, expected, "release from attack");
    EXPECT_EQ(State().segment[3], EGBase::kFinished);
    Release(3);
    EXPECT_EQ(State().segment[3], EGBase::kFinished) << "release is never entered again";
}

TEST_F(EGTest, RetriggersRestartFromTheStartLevelAlsoInRelease)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetStartLevelParameter(), 10);
    Set(eg.GetAttackTime(), 8);
    Set(eg.GetDecayTime(), 8);
    Set(eg.GetBreakLevel(), 40);
    Set(eg.GetReleaseTime(), 20);
    Start(0);
    // 8 ticks of attack and 4 of the 8 decay ticks.
    Tick(12);
    ASSERT_EQ(State().segment[0], EGBase::kDecay);
    Retrigger(0);
    EXPECT_EQ(State().segment[0], EGBase::kAttack);
    // The retrigger puts the start level out at once; the attack does not continue from the level
    // the decay had reached.
    EXPECT_FLOAT_EQ(Out(0), 0.1f);
    std::vector<double> expected;
    Append(expected, {0.1, 1.0, 8, 0});
    Expect(0, expected, "retriggered attack");

    Release(0);
    Tick(3);
    Retrigger(0);
    EXPECT_EQ(State().segment[0], EGBase::kAttack);
    EXPECT_FLOAT_EQ(Out(0), 0.1f);
}

TEST_F(EGTest, LanesStartWithTheirOwnNotes)
{
    SetKind(kAdsrKind);
    Start(0);
    Tick(5);
    Start(2);
    std::vector<double> expected;
    Append(expected, {0.0, 1.0, 20, 3});
    for (size_t k = 0; k < expected.size(); ++k) {
        Tick();
        ASSERT_NEAR(Out(2), expected[k], 1e-5) << k;
        // Lane 0 is 5 ticks ahead, so it is compared with expected[k + 5] for the first 15 ticks.
        // After that it is in its decay, and -2.0, which lies outside the output range, marks that
        // there is nothing to compare.
        const double first = k + 5 < expected.size() ? expected[k + 5] : -2.0;
        if (first > -2.0) {
            ASSERT_NEAR(Out(0), first, 1e-5) << k;
        }
    }
    EXPECT_EQ(Block().laneActive, (FourInts{-1, 0, -1, 0}));
    EXPECT_EQ(Out(1), 0.0f);
    EXPECT_EQ(Out(3), 0.0f);
}

TEST_F(EGTest, AVoiceEnvelopeOffTheNoteIgnoresNoteOffAndReleasesAtItsSustainPoint)
{
    SetKind(kEgKind);
    auto& eg = dynamic_cast<GeneralEG&>(EG());
    Set(eg.GetAttackTime(), 3);
    Set(eg.GetDecayTime(), 3);
    Set(eg.GetSlopeTime(), 3);
    Set(eg.GetSustainLevel(), 50);
    Set(eg.GetReleaseTime(), 4);
    ASSERT_NE(eg.GetTrigger().GetTriggerAtNoteOn(), nullptr);
    // A lane started by its note while the switch was on, then switched off.
    Start(0);
    eg.GetTrigger().GetTriggerAtNoteOn()->SetValue(IntValue(0), kChangeModeDirect);
    Tick(2);
    Release(0);
    EXPECT_EQ(State().segment[0], EGBase::kAttack) << "note-off is ignored";
    // With the 2 ticks before, this makes 9 = 3 + 3 + 3, the end of the slope. The same tick
    // enters release, with no tick spent in sustain.
    Tick(7);
    EXPECT_EQ(State().segment[0], EGBase::kRelease) << "released at the sustain point";
    std::vector<double> expected;
    Append(expected, {0.5, 0.0, 4, 6});
    Expect(0, expected, "release at the sustain point");
}

TEST_F(EGTest, KindsNameThemselvesAndCountTheirTimesInTheirOwnTicks)
{
    struct Case
    {
        int32_t kind;
        const char* typeName;
    };
    for (const Case& c : {Case{kEgKind, "EG"}, Case{kAdsrKind, "ADSR"}, Case{4, "Analog ADSR"}}) {
        SetKind(c.kind);
        ModulatorBase* modulator = Slot().GetModulator();
        EXPECT_EQ(std::string(modulator->GetModulatorTypeName()), c.typeName);
        EXPECT_EQ(modulator->GetSourceCategory(), ModulationSource::kCategoryEG);
        EXPECT_EQ(modulator->GetFixedCost(), 1000);
    }

    // 93.75 ticks per second at a multiple of 8.
    GeneralEG slow(&owner, 8, true, "EG", false, false);
    EXPECT_EQ(slow.GetDecayTime().GetStoredValue(), 94);
    EXPECT_EQ(slow.GetReleaseTime().GetStoredValue(), 5);
    EXPECT_EQ(slow.GetNumChildren(), 13) << "no release level";
    EXPECT_EQ(slow.GetSustainLevel().GetParameterDescriptor(), &EGLevelUnipolarExtendedDescriptor);
    EXPECT_EQ(std::string(slow.GetDecayTime().GetParameterDescriptor()->GetName()), "EG Time");
    EXPECT_EQ(slow.GetDecayTime().GetParameterDescriptor(), &slow.GetSegmentTimeDescriptor());
    EXPECT_EQ(slow.GetReleaseTime().GetParameterDescriptor(), &slow.GetReleaseTimeDescriptor());
    EXPECT_FLOAT_EQ(slow.GetSegmentTimeDescriptor().GetScale(), 93.75f);
}

TEST_F(EGTest, MacroUsersAreCountedAndNeverGoBelowZero)
{
    SetKind(kEgKind);
    EXPECT_FALSE(EG().HasMacroUsers());
    EG().AddMacroUser();
    EG().AddMacroUser();
    EXPECT_TRUE(EG().HasMacroUsers());
    EG().RemoveMacroUser();
    EG().RemoveMacroUser();
    // One removal more than there were additions. Had the count sunk to -1, the next addition
    // would bring it to 0 and the last check would fail.
    EG().RemoveMacroUser();
    EXPECT_FALSE(EG().HasMacroUsers());
    EG().AddMacroUser();
    EXPECT_TRUE(EG().HasMacroUsers()) << "the count stayed at 0";
}

TEST_F(EGTest, ACopiedLaneCarriesTheRunAndNormalisesItsMasks)
{
    EGSubRateParams source;
    source.segment[2] = EGBase::kDecay;
    source.phase[2] = 12345;
    source.target[2] = 0.25f;
    // 7 and 3 are nonzero but not full masks; the copy must turn both into -1, with all bits set.
    source.zeroLength[2] = 7;
    source.trigger.fired[2] = 3;
    source.outputs[0].values[2] = 0.5f;
    EGSubRateParams copy;
    // Lane 2 of the source goes to lane 1 of the copy. The two numbers differ so that swapped lane
    // arguments would show.
    copy.CopyLane(1, 2, source);
    EXPECT_EQ(copy.segment[1], EGBase::kDecay);
    EXPECT_EQ(copy.phase[1], 12345u);
    EXPECT_EQ(copy.target[1], 0.25f);
    EXPECT_EQ(copy.zeroLength[1], -1);
    EXPECT_EQ(copy.trigger.fired[1], -1);
    EXPECT_EQ(copy.outputs[0].values[1], 0.5f);
}

TEST_F(EGTest, TicksAllocateNothing)
{
    // Without the hooks no allocation would be counted, and the test would pass without proving
    // anything.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    for (int32_t kind : {kEgKind, kAdsrKind}) {
        SetKind(kind);
        for (int32_t lane = 0; lane < 4; ++lane)
            Start(lane);
        // One tick before the window keeps the work of the first tick after the starts out of the
        // count.
        Tick();
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            Tick(30);
            Retrigger(1);
            Release(2);
            // 60 ticks outlast both kinds' default release, 38 and 40 ticks, so lane 2 also passes
            // into its finished state inside the window.
            Tick(60);
        }
        // Read after the window has closed, so that what the test macro itself allocates is not
        // counted.
        EXPECT_TRUE(Testing::StayedRealTime()) << kind;
    }
}

} // namespace
} // namespace Corvane
