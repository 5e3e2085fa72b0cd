// Amplitude envelopes: full-scale levels after every refresh, the damper's lengthening of
// the release against the curves computed here, the "Attack" macro's raised start and
// attack levels, the piano envelope's fixed shape for an alternate voice and its end at
// a silent sustain.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "AmpEnvelope.h"
#include "ModulationFixture.h"
#include "Performance.h"
#include "ProgramPatchBase.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"
#include "VoiceAmp.h"
#include "VoiceModelBase.h"
#include "VoiceOscillatorGains.h"

namespace Corvane {
namespace {

// Lanes 1 and 3 play the alternate voice of their key.
class AlternateLanes : public VoiceOscillatorGains
{
public:
    // The gain differs from lane to lane (0.5, 0.6, 0.7, 0.8), so a factor taken from the wrong
    // lane fails the amp test.
    float GetGain(const ModulationSourceData&, int32_t lane) const override { return 0.5f + 0.1f * float(lane); }
    float GetTrim(const ModulationSourceData&, int32_t) const override { return 0.8f; }
    float GetSecondTrim(const ModulationSourceData&, int32_t) const override { return 0.25f; }
    bool IsAlternateVoice(const ModulationSourceData&, int32_t lane) const override { return (lane & 1) != 0; }
};

class AmpEnvelopeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vector.SetPatch(&patch);
        vector.SetChannel(&channel);
        for (int32_t lane = 0; lane < 4; ++lane)
            vector.StartLane(lane, 60, 100);
    }
    // gtest calls this while the members still exist, so the list is released before the
    // performance and the engine under it are destroyed.
    void TearDown() override { performance.ReleaseModulatorList(); }
    // Controller 64 is the MIDI damper pedal. A failing ASSERT leaves this helper, not the test
    // that called it, so that test would run on.
    void Damper(int32_t value)
    {
        channel.Controller(64, value);
        ASSERT_EQ(channel.GetController(64).value, value);
    }

    // The declaration order matters: the performance, channel and vector are built on the engine's
    // context and, destroyed in reverse order, go before it.
    Testing::TestKindRegistration kinds;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    ProgramPatchOff patch{nullptr, nullptr};
    Testing::TestChannel channel{&engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    AlternateLanes oscillator;
};

TEST_F(AmpEnvelopeTest, LevelsStayAtFullScaleWithoutReleaseLevel)
{
    GeneralAmpEGBase eg(&performance, 1, "Amp EG");
    EXPECT_EQ(eg.GetAttackLevelParameter().GetStoredValue(), 100);
    EXPECT_EQ(eg.GetBreakLevel().GetStoredValue(), 100);
    EXPECT_EQ(eg.GetSustainLevel().GetStoredValue(), 100);
    EXPECT_FALSE(eg.HasReleaseLevel());
    EXPECT_EQ(eg.IndexOfChild(&eg.GetReleaseLevel()), -1);
    // The refresh overrides a stored sustain of 40 and puts 100 back. Later tests that need
    // another sustain therefore set it after construction and do not refresh.
    eg.GetSustainLevel().SetValue(IntValue(40), kChangeModeDirect);
    eg.RefreshParameters();
    EXPECT_EQ(eg.GetSustainLevel().GetStoredValue(), 100);
}

// 1 + 0.034375 min(d, 64) in general; with the capability and a sustain of 0 the steeper
// three-part curve.
double GeneralFactor(int32_t d, bool capability, bool sustainZero)
{
    // The minimum holds the curve at d = 64: a pedal value of 100 gives 1 + 0.034375 * 64 = 3.2,
    // the same as 64 or 127.
    if (!capability || !sustainZero)
        return 1.0 + 0.034375 * std::min(d, 64);
    if (d < 64)
        return 1.0 + 0.034375 * d;
    // The parts meet: this one starts at 3.2, where the first ends, and would reach 3.2 + 0.16875
    // * 16 = 5.9 at 80, where the last begins.
    if (d < 80)
        return 3.2 + 0.16875 * (d - 64);
    return 5.9 + 1.0229166666666667 * (d - 80);
}

// Takes no capability or sustain flag. Up to 80 it equals the steep general curve; above, its
// slope is about twenty times as great: d = 100 gives 5.9 + 20.7104 * 20 = 420.1.
double PianoFactor(int32_t d)
{
    if (d <= 63)
        return 1.0 + 0.034375 * d;
    if (d <= 79)
        return 3.2 + 0.16875 * (d - 64);
    return 5.9 + 20.710416666666667 * (d - 80);
}

class DamperRelease : public AmpEnvelopeTest, public ::testing::WithParamInterface<int32_t>
{
};

TEST_P(DamperRelease, LengthensTheReleaseByTheCurve)
{
    const int32_t d = GetParam();
    constexpr int32_t kTicks = 1000;
    Damper(d);
    GeneralAmpEGBase general(&performance, 1, "Amp EG");
    VylAmpEG piano(&performance, 1, "Amp EG", &oscillator);
    // The cast drops the fraction, as the envelope is expected to do: at d = 70 the piano factor
    // is 4.2125, so 1000 ticks become 4212. The general envelope is compared with both flags
    // false, so its result stops at 3200.
    const int32_t expectedGeneral = d == 0 ? kTicks : int32_t(kTicks * GeneralFactor(d, false, false));
    const int32_t expectedPiano = d == 0 ? kTicks : int32_t(kTicks * PianoFactor(d));
    EXPECT_EQ(general.ScaleReleaseTime(kTicks, vector, 0), expectedGeneral);
    EXPECT_EQ(piano.ScaleReleaseTime(kTicks, vector, 0), expectedPiano);
    // The static function is checked over the four flag pairs, and the maximum keeps 0 away from
    // it; the parameter 0 thus repeats the check at 1.
    for (bool capability : {false, true})
        for (bool sustainZero : {false, true})
            EXPECT_NEAR(GeneralAmpEGBase::DamperReleaseFactor(std::max(d, 1), capability, sustainZero),
                        GeneralFactor(std::max(d, 1), capability, sustainZero), 1e-12);
}

// Both sides of the joints at 64 and 80 are covered, with the ends 0 and 127.
INSTANTIATE_TEST_SUITE_P(Pedal, DamperRelease, ::testing::Values(0, 1, 32, 63, 64, 70, 79, 80, 100, 127));

TEST_F(AmpEnvelopeTest, DamperEdges)
{
    EXPECT_DOUBLE_EQ(GeneralAmpEGBase::DamperReleaseFactor(64, false, false), 3.2);
    EXPECT_DOUBLE_EQ(GeneralAmpEGBase::DamperReleaseFactor(64, true, true), 3.2);
    EXPECT_DOUBLE_EQ(GeneralAmpEGBase::DamperReleaseFactor(80, true, true), 5.9);
    EXPECT_DOUBLE_EQ(GeneralAmpEGBase::DamperReleaseFactor(80, false, true), 3.2) << "the general curve stops at 64";
    EXPECT_NEAR(VylAmpEG::DamperReleaseFactor(127), 979.29, 0.01) << "a fully pressed pedal";
}

TEST_F(AmpEnvelopeTest, NoDamperHandlingWithoutAPatch)
{
    Damper(127);
    // With the pedal at 127 the piano factor would be 979.29; without a patch the 500 ticks must
    // come back unscaled.
    vector.SetPatch(nullptr);
    VylAmpEG piano(&performance, 1, "Amp EG", &oscillator);
    EXPECT_EQ(piano.ScaleReleaseTime(500, vector, 0), 500);
}

struct MacroCase
{
    float level;
    float sum;
    float r;
};

class AttackMacro : public ::testing::TestWithParam<MacroCase>
{
};

TEST_P(AttackMacro, RaisesStartTowardZeroAndAttackTowardFull)
{
    const MacroCase& c = GetParam();
    // The share of sum shrinks as r grows and is gone at 0.25. For level 0.5, sum 0.2 and r 0.1 it
    // is 0.6 * 0.2 = 0.12, so the start becomes 0.5 * 0.6 + 0.12 = 0.42 and the attack 0.5 + 0.5 *
    // 0.4 + 0.12 = 0.82.
    const float fade = c.r < 0.25f ? (1.0f - 4.0f * c.r) * c.sum : 0.0f;
    EXPECT_NEAR(GeneralAmpEGBase::RaisedStartLevel(c.level, c.sum, c.r), c.level * (1.0f - 4.0f * c.r) + fade, 1e-6f);
    EXPECT_NEAR(GeneralAmpEGBase::RaisedAttackLevel(c.level, c.sum, c.r),
                c.level + (1.0f - c.level) * 4.0f * c.r + fade, 1e-6f);
}

// At r = 0.25 the start reaches 0 and the attack 1. The last case goes beyond that and expects no
// clamping: a level of 1 at r = 0.5 gives a start of -1.
INSTANTIATE_TEST_SUITE_P(Values, AttackMacro,
                         ::testing::Values(MacroCase{0.5f, 0.0f, 0.1f}, MacroCase{0.5f, 0.2f, 0.1f},
                                           MacroCase{0.8f, -0.3f, 0.2f}, MacroCase{0.3f, 0.4f, 0.25f},
                                           MacroCase{1.0f, 0.5f, 0.5f}));

TEST_F(AmpEnvelopeTest, WithoutTheMacroTheLevelsAreTheModulatedParameters)
{
    GeneralAmpEGBase eg(&performance, 1, "Amp EG");
    eg.GetStartLevelParameter().SetValue(IntValue(30), kChangeModeDirect);
    EXPECT_FLOAT_EQ(eg.GetAttackModifier(vector, 0), 0.0f) << "no program";
    EXPECT_FLOAT_EQ(eg.GetStartLevel(vector, 0), 0.3f);
    EXPECT_FLOAT_EQ(eg.GetAttackLevel(vector, 0), 1.0f);
}

TEST_F(AmpEnvelopeTest, PianoAlternateVoiceHasAFixedShape)
{
    VylAmpEG piano(&performance, 1, "Amp EG", &oscillator);
    // A start level of 20 tells the two paths apart: lane 1 ignores it and starts at 0, lane 0
    // reads it as 0.2.
    piano.GetStartLevelParameter().SetValue(IntValue(20), kChangeModeDirect);
    EGSubRateParams block;
    EXPECT_EQ(piano.GetSegmentTime(EGBase::kAttack, vector, block, 1), 48);
    EXPECT_EQ(piano.GetSegmentTime(EGBase::kDecay, vector, block, 3), 817);
    EXPECT_FLOAT_EQ(piano.GetSegmentLevel(EGBase::kAttack, vector, 1), 0.0f);
    EXPECT_FLOAT_EQ(piano.GetSegmentLevel(EGBase::kDecay, vector, 1), 1.0f);
    EXPECT_FLOAT_EQ(piano.GetSegmentLevel(EGBase::kSlope, vector, 1), 1.0f);
    EXPECT_FLOAT_EQ(piano.GetStartLevel(vector, 1), 0.0f);
    // The other lanes run the general envelope.
    EXPECT_EQ(piano.GetSegmentTime(EGBase::kDecay, vector, block, 0),
              GeneralAmpEGBase(&performance, 1, "Reference").GetSegmentTime(EGBase::kDecay, vector, block, 0));
    EXPECT_FLOAT_EQ(piano.GetStartLevel(vector, 0), 0.2f);
    EXPECT_FLOAT_EQ(piano.GetSegmentLevel(EGBase::kAttack, vector, 0), 1.0f);
}

// The owner settings of the envelope's modulator, the same on every lane.
class OwnerSettings : public AlternateLanes
{
public:
    bool IsAlternateVoice(const ModulationSourceData&, int32_t) const override { return false; }
    void GetOwnerSettings(const ModulationSourceData&, int32_t, int32_t& a, int32_t& b) const override
    {
        a = first;
        b = second;
    }

    int32_t first = 1;
    int32_t second = 1;
};

// A model that counts its voices active, or not, at the sustain point.
class ActiveReportingModel : public VoiceModelBase
{
public:
    ActiveReportingModel() : VoiceModelBase(MakeVoiceModelId(93), 93) {}
    const char* GetName() const override { return "Test Voice Active"; }
    bool ReportsVoiceActive(const Voice&) const override { return active; }

    bool active = false;
};

struct FastReleaseCase
{
    int32_t sustain;
    int32_t first;
    int32_t second;
    bool modelActive;
    bool finishes;
};

class PianoFastRelease : public AmpEnvelopeTest, public ::testing::WithParamInterface<FastReleaseCase>
{
};

// At the sustain point a silent sustain ends the voice at once when an owner setting is 0
// and the model does not count the voice active; otherwise the voice sustains.
TEST_P(PianoFastRelease, ASilentSustainEndsAtTheSustainPoint)
{
    const FastReleaseCase& c = GetParam();
    ActiveReportingModel model;
    model.active = c.modelActive;
    ProgramPatchOff modelPatch(&model, nullptr);
    OwnerSettings settings;
    settings.first = c.first;
    settings.second = c.second;
    VylAmpEG piano(&performance, 1, "Amp EG", &settings);
    // Set after the envelope's refresh, as a level that a macro brings to 0 would be.
    piano.GetSustainLevel().SetValue(IntValue(c.sustain), kChangeModeDirect);
    ASSERT_EQ(piano.GetSegmentLevel(EGBase::kSustain, vector, 0) == 0.0f, c.sustain == 0);
    EGSubRateParams block;
    for (int32_t lane = 0; lane < 4; ++lane) {
        // The voice's record takes a bare pointer to the local patch; it is set back to null
        // below, before the patch goes out of scope.
        vector.GetVoice(lane)->GetRecord()->patch = &modelPatch;
        // Puts the lane in the segment before the sustain, from which HandleVoiceRelease() moves
        // on to kSustain or straight to kFinished.
        block.segment[size_t(lane)] = EGBase::kSlope;
        piano.HandleVoiceRelease(vector, block, lane);
        EXPECT_EQ(block.segment[size_t(lane)], c.finishes ? EGBase::kFinished : EGBase::kSustain) << lane;
        vector.GetVoice(lane)->GetRecord()->patch = nullptr;
    }
}

// The first three cases end the voice, with either setting or both at 0. The other four each break
// one condition; a sustain of 1 is enough to keep the voice going.
INSTANTIATE_TEST_SUITE_P(Cases, PianoFastRelease,
                         ::testing::Values(FastReleaseCase{0, 0, 1, false, true}, FastReleaseCase{0, 1, 0, false, true},
                                           FastReleaseCase{0, 0, 0, false, true},
                                           FastReleaseCase{0, 1, 1, false, false},
                                           FastReleaseCase{0, 0, 1, true, false},
                                           FastReleaseCase{1, 0, 1, false, false},
                                           FastReleaseCase{100, 0, 0, false, false}));

TEST_F(AmpEnvelopeTest, AGeneralAmpEnvelopeSustainsASilentSustain)
{
    GeneralAmpEGBase general(&performance, 1, "Amp EG");
    // Set without a refresh, which would bring the 100 back. This envelope is given no owner
    // settings, and even a level of 0 goes on to kSustain.
    general.GetSustainLevel().SetValue(IntValue(0), kChangeModeDirect);
    EGSubRateParams block;
    block.segment[0] = EGBase::kSlope;
    general.HandleVoiceRelease(vector, block, 0);
    EXPECT_EQ(block.segment[0], EGBase::kSustain);
}

TEST_F(AmpEnvelopeTest, PianoAmpStartsAtTheOscillatorsGainAndTrims)
{
    VylVoiceAmp amp(&performance, "Amp", 100, false, &oscillator);
    for (int32_t lane = 0; lane < 4; ++lane) {
        // For lane 1 this is 0.6 * 0.8 * 0.25 = 0.12, for lane 2 it is 0.7 * 0.8 = 0.56.
        const float expected = (0.5f + 0.1f * float(lane)) * 0.8f * ((lane & 1) != 0 ? 0.25f : 1.0f);
        EXPECT_FLOAT_EQ(amp.GetVoiceLevelFactor(vector, lane), expected) << lane;
    }
    VoiceLevelState state;
    amp.StartVoiceLevel(vector, state, 2);
    EXPECT_FLOAT_EQ(state.levelFactor[2], 0.7f * 0.8f);
}

} // namespace
} // namespace Corvane
