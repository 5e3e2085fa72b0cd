// The pan output: alternate unison places, the pan laws of mono and stereo voices against
// the exact quarter-turn sine and cosine, level, mute and solo gating, random pan and
// spread; the voice variation's stored form; no allocation while computing.
#include <cmath>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "ModulationFixture.h"
#include "PanOutput.h"
#include "TestEngine.h"
#include "VoiceVariationSettings.h"

namespace Corvane {
namespace {

// Minus one sets all bits of a lane, so this mask selects all four lanes for an update.
constexpr LaneInts kPanAllLanes{-1, -1, -1, -1};
// The vector sine and cosine are polynomial fits; this is how close they keep.
constexpr float kPanLawTolerance = 2e-3f;

// Expected pan side of unison voice index out of count, from -1 (left) to 1 (right). A count of 0
// is also covered and gives the centre, as a single voice does.
struct UnisonPlaceCase
{
    int32_t index;
    int32_t count;
    float place;
};

class AlternatePlaces : public ::testing::TestWithParam<UnisonPlaceCase>
{
};

TEST_P(AlternatePlaces, AlternateWithTheOddMiddleCentred)
{
    // Exact equality is fine here, since -1, 0 and 1 have exact float forms.
    EXPECT_EQ(AlternatePanPosition(GetParam().index, GetParam().count), GetParam().place)
        << GetParam().index << " of " << GetParam().count;
}

// The expected places are mirror images around the middle, so they add up to zero for two or more
// voices. With five voices, indexes 0 to 4 give -1, 1, 0, -1, 1: the alternation starts again at
// -1 after the centred voice.
INSTANTIATE_TEST_SUITE_P(Unisons, AlternatePlaces,
                         ::testing::Values(UnisonPlaceCase{0, 1, 0.0f}, UnisonPlaceCase{0, 0, 0.0f},
                                           UnisonPlaceCase{0, 2, -1.0f}, UnisonPlaceCase{1, 2, 1.0f},
                                           UnisonPlaceCase{0, 3, -1.0f}, UnisonPlaceCase{1, 3, 0.0f},
                                           UnisonPlaceCase{2, 3, 1.0f}, UnisonPlaceCase{0, 4, -1.0f},
                                           UnisonPlaceCase{1, 4, 1.0f}, UnisonPlaceCase{2, 4, -1.0f},
                                           UnisonPlaceCase{3, 4, 1.0f}, UnisonPlaceCase{0, 5, -1.0f},
                                           UnisonPlaceCase{1, 5, 1.0f}, UnisonPlaceCase{2, 5, 0.0f},
                                           UnisonPlaceCase{3, 5, -1.0f}, UnisonPlaceCase{4, 5, 1.0f}));

class PanOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // All lanes start alike, so lanes differ in a test only through the places or scales that
        // the test itself gives them.
        for (int32_t lane = 0; lane < 4; ++lane)
            vector.StartLane(lane, 60, 100);
    }
    static void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
    // Gate decides whether mute and solo are read at all, and solo says that some output is
    // soloed. The defaults leave both out, so a plain call tests only level and pan.
    void Compute(bool gate = false, bool solo = false, bool stereo = false)
    {
        output.ComputePanGains(vector, state, gains, inputs, gate, solo, stereo, kPanAllLanes);
    }

    Testing::TestEngine engine;
    // Built from the engine's context, so the engine must stay declared above it: members are
    // constructed in this order and destroyed in reverse.
    Testing::TestVoiceVector vector{&engine.GetContext()};
    PanOutput output{"Output", true};
    // Carries values from one call to the next: the level gain per lane, and the place a voice was
    // started with, which later computations use again.
    PanVoiceState state;
    PanGains gains;
    PanInputs inputs;
};

// Pan is in percent, from -100 (left) to 100 (right); stereo chooses between the one-input and the
// two-input law.
struct PanLawCase
{
    int32_t pan;
    bool stereo;
};

class PanLaw : public PanOutputTest, public ::testing::WithParamInterface<PanLawCase>
{
};

TEST_P(PanLaw, GainsFollowTheQuarterTurnLaw)
{
    const PanLawCase& c = GetParam();
    Set(output.GetPan(), c.pan);
    // Level counts tenths of a decibel: -60 is -6 dB, a factor of 10^(-60/200), about 0.501. A
    // level other than 0 dB also shows that the level scales the gains exactly once.
    Set(output.GetLevel(), -60);
    Compute(false, false, c.stereo);
    const double t = std::pow(10.0, -60.0 / 200.0);
    const double p = c.pan / 100.0;
    const double halfPi = std::acos(0.0);
    double ll, lr, rl, rr;
    if (!c.stereo) {
        // A mono voice uses only the left input, and the whole pan range maps onto one quarter
        // turn. Pan -30 gives theta 0.35, an angle of 31.5 degrees, so ll is about 0.427 and lr
        // about 0.262.
        const double theta = (p + 1.0) / 2.0;
        ll = t * std::cos(theta * halfPi);
        lr = t * std::sin(theta * halfPi);
        rl = rr = 0.0;
    } else if (p > 0.0) {
        // To the right of centre only the left input moves, while the right input stays at full
        // level in its own output. Pan 40 turns the left input by 36 degrees, giving 0.809 t on
        // the left and 0.588 t on the right.
        ll = t * std::cos(p * halfPi);
        lr = t * std::sin(p * halfPi);
        rl = 0.0;
        rr = t;
    } else {
        ll = t;
        lr = 0.0;
        // The mirrored case, in which the right input moves left. At pan 0 the angle is a full
        // quarter turn, so rl is 0 and rr is t, and the two stereo branches meet without a jump.
        rl = t * std::cos((p + 1.0) * halfPi);
        rr = t * std::sin((p + 1.0) * halfPi);
    }
    for (size_t lane = 0; lane < 4; ++lane) {
        EXPECT_NEAR(gains.leftToLeft[lane], ll, kPanLawTolerance);
        EXPECT_NEAR(gains.leftToRight[lane], lr, kPanLawTolerance);
        EXPECT_NEAR(gains.rightToLeft[lane], rl, kPanLawTolerance);
        EXPECT_NEAR(gains.rightToRight[lane], rr, kPanLawTolerance);
        // The state holds the level gain before the pan law is applied, so the error of the
        // polynomial fit does not enter and the tolerance can be tight.
        EXPECT_NEAR(state.gain[lane], t, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, PanLaw,
                         ::testing::Values(PanLawCase{0, false}, PanLawCase{-100, false}, PanLawCase{100, false},
                                           PanLawCase{-30, false}, PanLawCase{65, false}, PanLawCase{0, true},
                                           PanLawCase{100, true}, PanLawCase{-100, true}, PanLawCase{40, true},
                                           PanLawCase{-75, true}));

TEST_F(PanOutputTest, CentreAndEdgesOfAMonoVoice)
{
    // Nothing is set before this call, so it also pins the defaults: centred pan and a level of 0
    // dB. At the centre both gains are cos 45 degrees, which keeps the summed power at 1.
    Compute();
    EXPECT_NEAR(gains.leftToLeft[0], 0.70710678f, kPanLawTolerance);
    EXPECT_NEAR(gains.leftToRight[0], 0.70710678f, kPanLawTolerance);
    Set(output.GetPan(), -100);
    Compute();
    EXPECT_NEAR(gains.leftToLeft[0], 1.0f, kPanLawTolerance);
    EXPECT_NEAR(gains.leftToRight[0], 0.0f, kPanLawTolerance);
    Set(output.GetPan(), 100);
    // The third flag switches to the stereo law, where full right sends the left input wholly to
    // the right output and leaves the right input at its level gain.
    Compute(false, false, true);
    EXPECT_NEAR(gains.leftToRight[0], 1.0f, kPanLawTolerance) << "both inputs to the right";
    EXPECT_NEAR(gains.rightToRight[0], 1.0f, 1e-6f);
    EXPECT_NEAR(gains.leftToLeft[0], 0.0f, kPanLawTolerance);
}

TEST_F(PanOutputTest, SilentLevelMuteAndSoloGateTheGain)
{
    // By the decibel scale alone -850 would still give about 0.00006; this value counts as silence
    // and must give exactly zero.
    Set(output.GetLevel(), -850);
    Compute();
    EXPECT_EQ(state.gain[0], 0.0f) << "-Inf";
    Set(output.GetLevel(), 0);
    Set(output.GetMute(), 1);
    Compute(false);
    EXPECT_FLOAT_EQ(state.gain[0], 1.0f) << "without the gate flag mute does nothing";
    Compute(true);
    EXPECT_EQ(state.gain[0], 0.0f);
    EXPECT_EQ(gains.leftToLeft[0], 0.0f);
    // Mute is cleared first, so that the silence that follows can come only from the solo flag.
    Set(output.GetMute(), 0);
    Compute(true, true);
    EXPECT_EQ(state.gain[2], 0.0f) << "another output is soloed";
    Set(output.GetSolo(), 1);
    Set(output.GetMute(), 1);
    Compute(true, true);
    EXPECT_FLOAT_EQ(state.gain[2], 1.0f) << "soloed: mute is not read";
}

TEST_F(PanOutputTest, RandomPanPlacesEachVoiceAndDisablesPan)
{
    EXPECT_TRUE(output.GetPan().IsEnabled());
    Set(output.GetRandomPan(), 1);
    EXPECT_FALSE(output.GetPan().IsEnabled());
    // Set although the parameter is disabled: if the pan value were still read, the lanes would be
    // pulled to the left and miss their random places.
    Set(output.GetPan(), -100);
    const float places[] = {-1.0f, -0.25f, 0.5f, 1.0f};
    for (int32_t lane = 0; lane < 4; ++lane)
        output.StartVoicePan(vector, state, gains, inputs, lane, 0.0f, places[lane], false, false, false);
    const double halfPi = std::acos(0.0);
    // The gain to the right rises steadily over the quarter turn, so this one gain identifies the
    // place. Place -0.25 gives 33.75 degrees and a gain of about 0.556.
    for (size_t lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(gains.leftToRight[lane], std::sin((places[lane] + 1.0) / 2.0 * halfPi), kPanLawTolerance) << lane;
    Set(output.GetRandomPan(), 0);
    EXPECT_TRUE(output.GetPan().IsEnabled());
}

TEST_F(PanOutputTest, UnisonSpreadMovesByTheAlternatePlaceAndClamps)
{
    Set(output.GetPan(), 50);
    inputs.spread = 0.4f;
    // Lanes 1 and 3 share an alternate place, so the halved scale in lane 1 shows that the scale
    // is applied per lane.
    inputs.outputScale = {1.0f, 0.5f, 1.0f, 1.0f};
    const float alternate[] = {-1.0f, 1.0f, 0.0f, 1.0f};
    for (int32_t lane = 0; lane < 4; ++lane)
        output.StartVoicePan(vector, state, gains, inputs, lane, alternate[lane], 0.0f, false, false, false);
    const double halfPi = std::acos(0.0);
    // Place is pan plus spread times the alternate side: 0.5 - 0.4 = 0.1, 0.5 + 0.4 = 0.9, and 0.5
    // for the centred voice.
    const double places[] = {0.1, 0.9, 0.5, 0.9};
    for (size_t lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(gains.leftToRight[lane], inputs.outputScale[lane] * std::sin((places[lane] + 1.0) / 2.0 * halfPi),
                    kPanLawTolerance)
            << lane;
    // The voices are not started again, so the new spread must act on the alternate places kept in
    // the state. Without the clamp, lane 1 would pass the quarter turn and give about 0.46 to the
    // right and a negative gain to the left.
    inputs.spread = 1.0f;
    Compute();
    EXPECT_NEAR(gains.leftToRight[1], 0.5f, kPanLawTolerance) << "1.5 clamps at +1";
    EXPECT_NEAR(gains.leftToLeft[1], 0.0f, kPanLawTolerance);
}

TEST_F(PanOutputTest, SingleLaneVariantUsesTheFirstLane)
{
    Set(output.GetLevel(), -120);
    Set(output.GetPan(), -100);
    Set(output.GetRandomPan(), 1);
    // The return value is the level gain, here 10^(-120/200) or about 0.251. The call takes no
    // voice state, so the pan parameter is used even while random pan is on.
    const float t = output.ComputeSingleGains(&vector, gains, false, false, false);
    EXPECT_NEAR(t, std::pow(10.0, -0.6), 1e-6);
    EXPECT_NEAR(gains.leftToLeft[0], t, kPanLawTolerance) << "no random pan here";
    Set(output.GetMute(), 1);
    EXPECT_EQ(output.ComputeSingleGains(&vector, gains, true, false, false), 0.0f);
}

TEST_F(PanOutputTest, StoredFormReadsBackAndKeepsPanDisabledUnderRandomPan)
{
    Set(output.GetLevel(), -125);
    Set(output.GetPan(), -40);
    Set(output.GetRandomPan(), 1);
    Set(output.GetSolo(), 1);
    TavuProtocolMessage::PanOutput message;
    output.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.pan().pan_signed_percent().value(), -40.0f);
    EXPECT_TRUE(message.pan().has_random());
    PanOutput copy("Output", true);
    // Going through serialized bytes tests the stored form itself, not just a copy between objects
    // in memory.
    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(copy.GetLevel().GetStoredValue(), -125);
    EXPECT_EQ(copy.GetPan().GetStoredValue(), -40);
    EXPECT_EQ(copy.GetRandomPan().GetStoredValue(), 1);
    EXPECT_TRUE(copy.IsSoloOn());
    // Reading must also apply the rule that random pan disables pan; restoring the values alone
    // would leave the parameter enabled.
    EXPECT_FALSE(copy.GetPan().IsEnabled());
}

TEST_F(PanOutputTest, WithoutRandomPanTheSwitchIsNoChildAndNotStored)
{
    // The switch still exists as an object when the constructor flag is false, so its getter stays
    // usable, but it is not in the child list and its field is left out of the message.
    PanOutput plain("Output", false);
    EXPECT_STREQ(plain.GetRandomPan().GetName(), "Pan random (unused)");
    EXPECT_EQ(plain.IndexOfChild(&plain.GetRandomPan()), -1);
    TavuProtocolMessage::PanOutput message;
    plain.WriteToMessage(message);
    EXPECT_FALSE(message.pan().has_random());
}

TEST_F(PanOutputTest, ComputingAllocatesNothing)
{
    Set(output.GetLevel(), -30);
    // One call runs before the counting window opens, so only repeated computation is measured,
    // not anything set up on first use.
    output.ComputePanGains(vector, state, gains, inputs, true, false, true, kPanAllLanes);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int i = 0; i < 1000; ++i) {
            // Alternating the stereo flag takes both pan laws through the window.
            output.ComputePanGains(vector, state, gains, inputs, true, false, i % 2 == 0, kPanAllLanes);
            output.ComputeSingleGains(&vector, gains, true, true, false);
        }
    }
    // Without the hooks allocations cannot be counted, so the check is skipped and the test proves
    // nothing about them.
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

TEST(VoiceVariation, DefaultsAndStoredForm)
{
    VoiceVariationSettings variation;
    EXPECT_STREQ(variation.GetName(), "Voice Variation");
    // The order is part of the test: children are looked up by index, and names and defaults are
    // matched to the same positions.
    const char* const names[] = {"Master", "Pitch", "Filter", "Oscillator", "Envelope", "LFO", "Portamento"};
    const int32_t defaults[] = {50, 100, 100, 100, 100, 0, 100};
    for (int i = 0; i < 7; ++i) {
        ServerObject* child = variation.GetServerChild(i);
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->GetName(), names[i]);
        EXPECT_EQ(IntOfValue(child->GetValue()), defaults[i]) << names[i];
    }
    // Both values differ from their defaults, 0 and 100, so a field lost in writing or reading
    // would show in the copy.
    variation.GetLfo().SetValue(IntValue(30), kChangeModeDirect);
    variation.GetFilter().SetValue(IntValue(20), kChangeModeDirect);
    TavuProtocolMessage::VoiceVariationSettings message;
    variation.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.lfo_percent().value(), 30.0f);
    // An untouched amount is written too, with its default.
    EXPECT_FLOAT_EQ(message.master_percent().value(), 50.0f);
    VoiceVariationSettings copy;
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetLfo().GetStoredValue(), 30);
    EXPECT_EQ(copy.GetFilter().GetStoredValue(), 20);
}

TEST(VoiceVariation, OlderMessagesVaryPitchAndLfoFully)
{
    VoiceVariationSettings variation;
    TavuProtocolMessage::VoiceVariationSettings message;
    message.mutable_master_percent()->set_value(80.0f);
    message.mutable_pitch_percent()->set_value(10.0f);
    message.mutable_portamento_percent()->set_value(40.0f);
    variation.ReadFromMessage(message);
    EXPECT_EQ(variation.GetLfo().GetStoredValue(), 100) << "no LFO amount: 100, not the constructor's 0";
    EXPECT_EQ(variation.GetPitch().GetStoredValue(), 10);
    EXPECT_EQ(variation.GetPortamento().GetStoredValue(), 40) << "still read";
    // An empty message does not keep earlier values: pitch goes from 10 to 100, and master from 80
    // to 0, not to the constructor's 50.
    variation.ReadFromMessage(TavuProtocolMessage::VoiceVariationSettings::default_instance());
    EXPECT_EQ(variation.GetPitch().GetStoredValue(), 100);
    EXPECT_EQ(variation.GetMaster().GetStoredValue(), 0);
}

} // namespace
} // namespace Corvane
