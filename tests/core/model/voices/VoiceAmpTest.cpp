// Voice amp and the piano tone filter: the velocity gain table and where a velocity reads
// it, the level through its modulations, the release ramp and the end of a silent lane,
// the stored form, filter coefficients against a double-precision reference; no
// allocation while computing.
#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "ModulationFixture.h"
#include "Performance.h"
#include "ProgramPatchBase.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"
#include "VYLFilter.h"
#include "VoiceAmp.h"

namespace Corvane {
namespace {

// Source index that the tests select when a modulation should follow velocity. The expected values
// then use AmpUnipolar of the lane's velocity as that source's output.
constexpr int32_t kAmpVelocitySource = 253;

// Double-precision reference for the velocity source, in two lines that put 64 at exactly 0.5 and
// 127 at exactly 1. Velocity 1 gives 0.0078, 64 gives 0.5, and 100 gives 1 - 27/126 = 0.786.
double AmpUnipolar(int32_t v)
{
    return v <= 64 ? v / 128.0 : (v - 127) / 126.0 + 1.0;
}

TEST(VelocityGainTable, EndsAsGivenAndRisesEverywhere)
{
    const auto& table = VoiceAmp::kVelocityGainTable;
    EXPECT_EQ(table[0], 240);
    EXPECT_EQ(table[64], 8693);
    EXPECT_EQ(table[127], 65535);
    EXPECT_EQ(table[128], 65535) << "repeated so that 127 interpolates inside";
    // Equal neighbours pass, so the table may have flat steps but may not fall; a louder key must
    // not read a smaller gain.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_GE(table[i], table[i - 1]) << i;
    EXPECT_FLOAT_EQ(VoiceAmp::VelocityGain(127.0f), 1.0f);
    EXPECT_FLOAT_EQ(VoiceAmp::VelocityGain(0.0f), 240.0f / 65535.0f);
    // Fractional positions interpolate linearly between neighbours. Entries 10 and 11 are 276 and
    // 287, so 10.25 reads 278.75 before the division by 65535.
    EXPECT_FLOAT_EQ(VoiceAmp::VelocityGain(10.25f), (276.0f + (287.0f - 276.0f) * 0.25f) / 65535.0f);
}

// One velocity and intensity pair; intensity is a fraction from -1 to 1 here, while the parameter
// itself holds whole percents.
struct AmpVelocityCase
{
    int32_t velocity;
    float intensity;
};

class VelocityPosition : public ::testing::TestWithParam<AmpVelocityCase>
{
};

TEST_P(VelocityPosition, ClampedLineThroughTheTable)
{
    const AmpVelocityCase& c = GetParam();
    // The line pivots on a different velocity for each sign. A positive intensity keeps 127 at the
    // top, so 64 at 0.5 reads (64 - 127) * 0.5 + 127 = 95.5. A zero or negative one keeps velocity
    // 0 at the top, so 100 at -0.3 reads 97.
    const double x = (c.velocity - (c.intensity > 0.0f ? 127.0 : 0.0)) * c.intensity + 127.0;
    EXPECT_NEAR(VoiceAmp::VelocityTablePosition(c.velocity, c.intensity), std::clamp(x, 0.0, 127.0), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, VelocityPosition,
                         ::testing::Values(AmpVelocityCase{0, 0.0f}, AmpVelocityCase{127, 1.0f},
                                           AmpVelocityCase{0, 1.0f}, AmpVelocityCase{64, 0.5f},
                                           AmpVelocityCase{127, -1.0f}, AmpVelocityCase{0, -1.0f},
                                           AmpVelocityCase{100, -0.3f}, AmpVelocityCase{20, 0.75f}));

class VoiceAmpTest : public ::testing::Test
{
protected:
    // Lane i gets note 60 and velocity kVelocities[i], so the lanes differ in velocity only and
    // one four-lane result covers four velocities.
    void SetUp() override
    {
        amp = std::make_unique<VoiceAmp>(&performance, "Amp", 100, true);
        for (int32_t lane = 0; lane < 4; ++lane)
            vector.StartLane(lane, 60, kVelocities[size_t(lane)]);
    }
    // The amp was built with a pointer to the performance, so it goes first, and the performance
    // releases its modulator list only afterwards.
    void TearDown() override
    {
        amp.reset();
        performance.ReleaseModulatorList();
    }
    // StartVoiceLevel writes the per-lane state that ComputeLevel and ProcessLevel read later, the
    // velocity intensity among it. Tests therefore set the intensity first and start the lanes
    // after it.
    void StartAll()
    {
        for (int32_t lane = 0; lane < 4; ++lane)
            amp->StartVoiceLevel(vector, state, lane);
    }
    // Adds one modulation below the parameter and sets it up; intensity is in percent, so 40
    // weighs the source by 0.4. The new child is taken as the last one, and the unchecked cast
    // relies on that child being a Modulation.
    static void Modulate(ParameterBase& parameter, int32_t source, int32_t intensity)
    {
        parameter.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(source), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
    }
    static void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }

    // Chosen to use both lines of AmpUnipolar: 127 and 100 lie on the upper one, 64 and 1 on the
    // lower.
    static constexpr std::array<int32_t, 4> kVelocities{127, 64, 1, 100};
    // Members are built in this order and destroyed in reverse: the performance and the voice
    // vector take the engine's context, so the engine has to be declared before them and outlive
    // them.
    Testing::TestKindRegistration kinds;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    std::unique_ptr<VoiceAmp> amp;
    VoiceLevelState state;
    // With its default contents the inputs leave the level as it is; tests fill in only the
    // factors they examine.
    VoiceLevelInputs inputs;
};

TEST_F(VoiceAmpTest, ChildrenAndDefaults)
{
    EXPECT_STREQ(amp->GetServerChild(0)->GetName(), "Level");
    EXPECT_STREQ(amp->GetServerChild(1)->GetName(), "Velocity Intensity");
    EXPECT_STREQ(amp->GetServerChild(2)->GetName(), "Level Key Track Modulation");
    EXPECT_STREQ(amp->GetServerChild(3)->GetName(), "Level LFO Modulation");
    EXPECT_EQ(amp->GetLevel().GetStoredValue(), 100);
    // The last constructor argument decides whether the velocity intensity child exists, and the
    // number before it is the default level.
    VoiceAmp plain(&performance, "Plain", 80, false);
    EXPECT_EQ(plain.GetNumChildren(), 3) << "no velocity intensity";
    EXPECT_EQ(plain.GetLevel().GetStoredValue(), 80);
}

// The intensity stays at its default here. At 0 the line yields position 127 for any velocity,
// where the gain is 1, so a level of 80 percent comes out as 0.8 on all four lanes.
TEST_F(VoiceAmpTest, VelocityIntensityZeroIgnoresVelocity)
{
    Set(amp->GetLevel(), 80);
    StartAll();
    const LaneFloats level = amp->ComputeLevel(vector, state, inputs);
    for (size_t lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(level[lane], 0.8f) << lane;
}

TEST_F(VoiceAmpTest, VelocityIntensityReadsTheTableForEachVoice)
{
    for (int32_t intensity : {100, 50, -100, -40}) {
        Set(amp->GetVelocityIntensity(), intensity);
        // Restarted in each pass, because starting a lane is what puts the current intensity into
        // the state. At 50, for example, the lane with velocity 64 moves to position 95.5.
        StartAll();
        const LaneFloats level = amp->ComputeLevel(vector, state, inputs);
        for (size_t lane = 0; lane < 4; ++lane) {
            const float i = intensity / 100.0f;
            const float expected = VoiceAmp::VelocityGain(VoiceAmp::VelocityTablePosition(kVelocities[lane], i));
            EXPECT_NEAR(level[lane], expected, 1e-6f) << intensity << " lane " << lane;
        }
    }
    Set(amp->GetVelocityIntensity(), 100);
    StartAll();
    EXPECT_FLOAT_EQ(amp->ComputeLevel(vector, state, inputs)[0], 1.0f) << "velocity 127 at +1";
    // The velocity changes without a new start and still shows in the next result: the intensity
    // comes from the start, but the velocity is read from the vector while computing. The lowest
    // gain is 240/65535, not silence.
    vector.SetVelocity(2, 0);
    EXPECT_FLOAT_EQ(amp->ComputeLevel(vector, state, inputs)[2], 240.0f / 65535.0f) << "velocity 0 at +1";
}

TEST_F(VoiceAmpTest, AdjustedStartMovesTheStoredIntensity)
{
    Set(amp->GetVelocityIntensity(), 40);
    // A positive adjustment moves the intensity over that share of its distance to 1: 0.4 + 0.5 *
    // 0.6 = 0.7. Velocity 1 then reads position (1 - 127) * 0.7 + 127 = 38.8, and the call returns
    // the resulting level for the lane.
    const float up = amp->StartVoiceLevel(vector, state, 2, 0.5f, 0.0f);
    EXPECT_NEAR(state.velocityIntensity[2], 0.4f + 0.5f * 0.6f, 1e-6f);
    EXPECT_NEAR(up, VoiceAmp::VelocityGain(VoiceAmp::VelocityTablePosition(1, 0.7f)), 1e-6f);
    // A negative adjustment shrinks the intensity toward 0 instead, 0.4 * (1 - 0.5) = 0.2. Using
    // the distance to 1 here as well would give 0.1.
    amp->StartVoiceLevel(vector, state, 2, -0.5f, 0.0f);
    EXPECT_NEAR(state.velocityIntensity[2], 0.2f, 1e-6f);
    Set(amp->GetVelocityIntensity(), 0);
    EXPECT_NEAR(amp->StartVoiceLevel(vector, state, 0, 0.0f, -0.25f), 0.75f, 1e-6f) << "the extra modulation";
}

TEST_F(VoiceAmpTest, ModulationsMultiplyTheLevelAndEachProductHoldsToTwo)
{
    // Velocity intensity keeps its default, so velocity reaches the level through the modulation
    // source alone and not through the gain table.
    Set(amp->GetLevel(), 50);
    // Level's own modulation: (1 + source x 0.4) per lane.
    Modulate(amp->GetLevel(), kAmpVelocitySource, 40);
    BuiltInModulation& lfo = amp->GetLevelLfoModulation();
    lfo.GetSourceSelector().StoreValue(IntValue(kAmpVelocitySource));
    Set(lfo.GetIntensityParameter(), -50);
    inputs.voiceGain = {1.0f, 2.0f, 0.5f, 1.0f};
    inputs.extra = {0.0f, 0.0f, 1.0f, -1.0f};
    StartAll();
    const LaneFloats level = amp->ComputeLevel(vector, state, inputs);
    for (size_t lane = 0; lane < 4; ++lane) {
        const double u = AmpUnipolar(kVelocities[lane]);
        // The reference follows the amp's order and clamps to 0..2 after each product: own
        // modulation, voice gain, extra, then LFO. Lane 1 goes 0.5 * 1.2 = 0.6, times 2 = 1.2,
        // extra 0 leaves 1.2, and 1 - 0.5 * 0.5 = 0.75 ends at 0.9. Lane 3 has an extra of -1,
        // which silences it.
        double a = std::clamp(0.5 * (1.0 + u * 0.4), 0.0, 2.0);
        a = std::clamp((1.0 + inputs.extra[lane]) * std::clamp(inputs.voiceGain[lane] * a, 0.0, 2.0), 0.0, 2.0);
        a = std::clamp((1.0 - u * 0.5) * a, 0.0, 2.0);
        EXPECT_NEAR(level[lane], a, 1e-5) << lane;
    }
    const LaneFloats envelope{0.5f, 0.5f, 0.5f, 0.5f};
    // The inputs hold only a pointer, so the array must live until the computation is done. Lane 0
    // had 0.35 and drops to 0.175.
    inputs.envelope = &envelope;
    const LaneFloats enveloped = amp->ComputeLevel(vector, state, inputs);
    EXPECT_NEAR(enveloped[0], level[0] * 0.5f, 1e-5f);
}

TEST_F(VoiceAmpTest, ReleaseFallsToItsFloorAndASilentLaneEnds)
{
    StartAll();
    // The last argument is the release velocity: 0 gives the deepest floor, 0.666, and 127 a floor
    // of 1. The step is the distance from 1 to the floor times the state's rate.
    VoiceAmp::ReleaseLevel(state, 0, 0);
    EXPECT_NEAR(state.floor[0], 0.666f, 1e-6f);
    EXPECT_NEAR(state.step[0], (1.0f - 0.666f) * state.rate, 1e-7f);
    VoiceAmp::ReleaseLevel(state, 1, 127);
    EXPECT_FLOAT_EQ(state.floor[1], 1.0f);
    // With a floor of 1 the distance is 0, so the step falls back to 2^-24.
    EXPECT_FLOAT_EQ(state.step[1], 1.0f / 16777216.0f) << "never a step of 0";
    float expected = 1.0f;
    for (int32_t block = 0; block < 40; ++block) {
        const LaneFloats out = amp->ProcessLevel(vector, state, inputs, block);
        // The ramp already moves in the first block after the release, so the expected value steps
        // down before it is compared, and it stops at the floor.
        expected = std::max(expected - (1.0f - 0.666f) * state.rate, 0.666f);
        EXPECT_NEAR(out[0], expected, 1e-5f) << block;
        EXPECT_LE(out[1], 1.0f);
    }
    // Lane 0 rests at 0.666, which is not silent, so time alone does not finish it.
    EXPECT_FALSE(VoiceAmp::IsLaneFinished(state, 0, 100));

    // A floor of 0: the lane ends one block after its hold.
    state.floor[3] = 0.0f;
    state.step[3] = 0.5f;
    // With a step of 0.5 the first block brings the ramp from 1 to 0.5 and the second, at time
    // 201, to 0. The end time counts from that silent block, and the lane is finished only once
    // the time is past it, not when equal.
    amp->ProcessLevel(vector, state, inputs, 200);
    EXPECT_FALSE(VoiceAmp::IsLaneFinished(state, 3, 200));
    amp->ProcessLevel(vector, state, inputs, 201);
    EXPECT_EQ(state.endTime[3], 201 + state.holdCount);
    EXPECT_FALSE(VoiceAmp::IsLaneFinished(state, 3, 201 + state.holdCount));
    EXPECT_TRUE(VoiceAmp::IsLaneFinished(state, 3, 202 + state.holdCount));
}

TEST_F(VoiceAmpTest, StoredFormReadsBack)
{
    Set(amp->GetLevel(), 70);
    Set(amp->GetVelocityIntensity(), -30);
    Set(amp->GetLevelKeyTrackModulation().GetIntensityParameter(), 25);
    TavuProtocolMessage::VoiceAmp message;
    amp->WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.level_percent().value(), 70.0f);
    EXPECT_FLOAT_EQ(message.velocity_intensity_percent().value(), -30.0f);
    // Built with a level default of 100, so a stored 70 can only come from the message.
    VoiceAmp copy(&performance, "Copy", 100, true);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetLevel().GetStoredValue(), 70);
    EXPECT_EQ(copy.GetVelocityIntensity().GetStoredValue(), -30);
    EXPECT_EQ(copy.GetLevelKeyTrackModulation().GetIntensityParameter().GetStoredValue(), 25);
    VoiceAmp plain(&performance, "Plain", 100, false);
    TavuProtocolMessage::VoiceAmp written;
    plain.WriteToMessage(written);
    // An amp without the velocity intensity child leaves the field out, which a reader can tell
    // apart from a written 0.
    EXPECT_FALSE(written.has_velocity_intensity_percent());
}

// An envelope whose value on each lane the test sets.
class FixedEnvelope : public ModulationSource
{
public:
    FixedEnvelope() : ModulationSource("Envelope") {}
    void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
    int GetCategory() const override { return kCategoryEG; }

    FourFloats values{};
};

// A patch that selects the envelope the test gives it, or none.
class EnvelopePatch : public ProgramPatchOff
{
public:
    EnvelopePatch() : ProgramPatchOff(nullptr, nullptr) {}
    // Notifies from this destructor, while the object is still an EnvelopePatch; once the base
    // destructor runs, the override below no longer applies.
    ~EnvelopePatch() override { NotifyDeletedOnce(); }
    const ModulationSource* GetSelectedEnvelopeSource() const override { return selected; }

    // Not owned; the source has to outlive its use through the patch, and null stands for no
    // selection.
    const ModulationSource* selected = nullptr;
};

TEST_F(VoiceAmpTest, ClientsSeeTheLevelWithKeyTrackLfoVelocityAndTheSelectedEnvelope)
{
    EnvelopePatch patch;
    FixedEnvelope envelope;
    envelope.values = {1.0f, 0.5f, 0.25f, 0.8f};
    patch.selected = &envelope;
    vector.SetPatch(&patch);
    Set(amp->GetLevel(), 40);
    BuiltInModulation& keyTrack = amp->GetLevelKeyTrackModulation();
    keyTrack.GetSourceSelector().StoreValue(IntValue(kAmpVelocitySource));
    Set(keyTrack.GetIntensityParameter(), 50);
    const ParameterDescriptor& percent = *amp->GetLevel().GetParameterDescriptor();
    // Expected results are control positions, not levels: the level is held to 0..2, rounded to a
    // whole percent and then mapped by the parameter's own descriptor.
    const auto position = [&](double a) {
        return percent.ValueToControlPosition(IntValue(int32_t(std::lround(100.0 * std::clamp(a, 0.0, 2.0)))));
    };
    for (size_t lane = 0; lane < 4; ++lane) {
        // Key track gives 1 + 0.5 * source. Lane 1 has 0.4 * 1.25 = 0.5, halved by its envelope to
        // 25 percent; lane 3 has 0.557 * 0.8 = 0.446, which rounds to 45 percent. No lane was
        // started, so this path works without a VoiceLevelState.
        const double a = std::clamp(0.4 * (1.0 + 0.5 * AmpUnipolar(kVelocities[lane])), 0.0, 2.0);
        EXPECT_FLOAT_EQ(amp->ComputeModulatedValue(amp->GetLevel(), &vector, int(lane)),
                        position(a * envelope.values[lane]))
            << lane;
    }
    Set(amp->GetVelocityIntensity(), 100);
    const double a =
        0.4 * (1.0 + 0.5 * AmpUnipolar(1)) * VoiceAmp::VelocityGain(VoiceAmp::VelocityTablePosition(1, 1.0f));
    EXPECT_FLOAT_EQ(amp->ComputeModulatedValue(amp->GetLevel(), &vector, 2), position(a * 0.25))
        << "a voice's velocity";

    // Without a selected envelope the shown level is 0, unlike ComputeLevel with default inputs,
    // which passes the level through unscaled.
    patch.selected = nullptr;
    for (int32_t lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(amp->ComputeModulatedValue(amp->GetLevel(), &vector, lane), position(0.0))
            << "no envelope selected: the Off source's 0, lane " << lane;
    // The patch is a local and the vector belongs to the fixture, so the pointer is cleared before
    // the patch is destroyed.
    vector.SetPatch(nullptr);
}

TEST_F(VoiceAmpTest, ComputingAllocatesNothing)
{
    Set(amp->GetVelocityIntensity(), 60);
    Modulate(amp->GetLevel(), kAmpVelocitySource, 20);
    amp->GetLevelLfoModulation().GetSourceSelector().StoreValue(IntValue(kAmpVelocitySource));
    StartAll();
    // One block runs before the window opens, so that any work done only on the first call is not
    // counted.
    amp->ProcessLevel(vector, state, inputs, 0);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int32_t block = 1; block < 1000; ++block) {
            // Releasing halfway puts both the held and the falling ramp, and ReleaseLevel itself,
            // inside the window.
            if (block == 500)
                for (int32_t lane = 0; lane < 4; ++lane)
                    VoiceAmp::ReleaseLevel(state, lane, 64);
            amp->ProcessLevel(vector, state, inputs, block);
        }
    }
    // Checked after the window has closed, and only with the hooks in place, since without them no
    // allocation would be noticed.
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

// Cutoff in percent, x from 0 to 1, and a modulation from -1 to 1.
struct ToneFilterCase
{
    int32_t cutoff;
    float x;
    float modulation;
};

class FilterCoefficient : public ::testing::TestWithParam<ToneFilterCase>
{
};

// b = c (0.6 + 0.4 x), moved toward 1 or toward 0 by m, coefficient 1 - b^2: single-precision
// arithmetic keeps within 1e-6 of the double reference.
TEST_P(FilterCoefficient, MatchesTheDoubleReference)
{
    const ToneFilterCase& c = GetParam();
    VYLFilter filter("Filter");
    filter.GetCutoff().SetValue(IntValue(c.cutoff), kChangeModeDirect);
    // For cutoff 73, x 0.42 and modulation 0.25: b = 0.73 * 0.768 = 0.5606, moved = 0.5606 + 0.25
    // * 0.4394 = 0.6705, and the coefficient is 1 - 0.4495 = 0.5505.
    const double b = c.cutoff / 100.0 * (0.6 + 0.4 * double(c.x));
    const double m = c.modulation;
    const double moved = m > 0.0 ? b + m * (1.0 - b) : b * (1.0 + m);
    // Coefficients lie between 0 and 1, so -9 marks a lane that was not written.
    LaneFloats coefficients{-9.0f, -9.0f, -9.0f, -9.0f};
    const LaneFloats x{c.x, c.x, c.x, c.x};
    const LaneFloats modulation{c.modulation, c.modulation, c.modulation, c.modulation};
    // A mask lane of -1 has all bits set and selects the lane; 0 must leave the old coefficient in
    // place.
    filter.ComputeCoefficients(coefficients, x, modulation, LaneInts{-1, 0, -1, 0});
    EXPECT_NEAR(coefficients[0], 1.0 - moved * moved, 1e-6);
    EXPECT_NEAR(coefficients[2], 1.0 - moved * moved, 1e-6);
    EXPECT_EQ(coefficients[1], -9.0f) << "outside the mask";
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterCoefficient,
                         ::testing::Values(ToneFilterCase{100, 1.0f, 0.0f}, ToneFilterCase{0, 1.0f, 0.0f},
                                           ToneFilterCase{0, 0.3f, 0.5f}, ToneFilterCase{50, 0.0f, 0.0f},
                                           ToneFilterCase{73, 0.42f, 0.25f}, ToneFilterCase{73, 0.42f, -0.6f},
                                           ToneFilterCase{100, 0.0f, -1.0f}, ToneFilterCase{12, 0.9f, 1.0f}));

TEST(VYLFilterStoredForm, CutoffWithItsDefault)
{
    VYLFilter filter("Filter");
    EXPECT_STREQ(filter.GetServerChild(0)->GetName(), "Filter Cutoff");
    EXPECT_EQ(filter.GetCutoff().GetStoredValue(), 100);
    EXPECT_FLOAT_EQ(VYLFilter::Coefficient(1.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(VYLFilter::Coefficient(0.0f, 1.0f, 0.0f), 1.0f);
    filter.GetCutoff().SetValue(IntValue(35), kChangeModeDirect);
    TavuProtocolMessage::VYLFilter message;
    filter.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.filter_cutoff_percent().value(), 35.0f);
    VYLFilter copy("Copy");
    // Starts from 10, neither the default nor the stored number, so a read that did nothing would
    // show. The empty message afterwards must replace the 35 and not keep it.
    copy.GetCutoff().SetValue(IntValue(10), kChangeModeDirect);
    copy.ReadFromMessage(message);
    EXPECT_EQ(copy.GetCutoff().GetStoredValue(), 35);
    copy.ReadFromMessage(TavuProtocolMessage::VYLFilter());
    EXPECT_EQ(copy.GetCutoff().GetStoredValue(), 100) << "absent reads as the default";
}

} // namespace
} // namespace Corvane
