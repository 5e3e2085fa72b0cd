// Voice pitch: key tracking, scale and detune, the base transposition, bend, master tune,
// unison spread, the built-in tune modulations and variation, each lane against the
// formulas computed here; the stored form; no allocation while computing.
#include <algorithm>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "BuiltInModulation.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "ModulationFixture.h"
#include "PerformanceDescriptors.h"
#include "Performance.h"
#include "Scale.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"
#include "VoicePitch.h"
#include "VoiceVariationSettings.h"

namespace Corvane {
namespace {

// The unipolar velocity source: 127 gives 1.0.
constexpr int32_t kPitchVelocitySource = 253;
// Lane masks hold -1, all bits set, for a lane to compute and 0 for a lane to leave out.
constexpr LaneInts kPitchAllLanes{-1, -1, -1, -1};

// The members are destroyed in reverse order, so the engine outlives the performance and the
// vector built on its context. The inputs and the state are shared by the calls of one test: what
// a test writes into the inputs holds for its later starts too.
class VoicePitchTest : public ::testing::Test
{
protected:
    // The last argument turns on the bend ranges and the two built-in tune modulations; with false
    // their getters return null.
    void SetUp() override { pitch = std::make_unique<VoicePitchMod>("Pitch", &performance, true); }
    void TearDown() override
    {
        // The pitch was built on the performance, so it goes first, before the performance
        // releases its modulator list.
        pitch.reset();
        performance.ReleaseModulatorList();
    }
    // The vector must hold the lane's note and velocity before the pitch is started, because the
    // pitch is computed from them. The default velocity drives the velocity source to 1.0, so a
    // modulation then adds its full intensity.
    void Start(int32_t lane, int32_t note, int32_t velocity = 127)
    {
        vector.StartLane(lane, note, velocity);
        pitch->StartVoicePitch(vector, state, inputs, lane);
    }
    // Adds one more modulation and fills in the last child, so a second call on the same parameter
    // stacks a modulation on the first instead of replacing it.
    static void Modulate(ParameterBase& parameter, int32_t source, int32_t intensity)
    {
        parameter.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(source), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
    }
    static void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }

    Testing::TestKindRegistration kinds;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    VoicePitchInputs inputs;
    VoicePitchState state;
    std::unique_ptr<VoicePitchMod> pitch;
};

// Slope is in percent, tune in cents, and the transpositions, bend ranges and master tune in
// semitones. The bend runs from -1 to 1, and the downward range is given as a negative number.
struct PitchFormulaCase
{
    const char* name;
    int32_t note;
    int32_t slope;
    int32_t octave;
    int32_t transpose;
    int32_t tuneCents;
    float bend;
    int32_t up;
    int32_t down;
    float masterTune;
};

// (s - 1)(k - 60) + k, then every offset in semitones, clamped to -59 .. 138.
float ExpectedPitch(const PitchFormulaCase& c)
{
    // With slope -100 and note 72, s is -1 and the key becomes -2 x 12 + 72 = 48, the mirror image
    // of 72 around 60.
    const double s = c.slope / 100.0;
    const double key = (s - 1.0) * (c.note - 60) + c.note;
    // The downward range is negative, so its sign is turned before the multiplication: bend -1
    // with range -5 gives -1 x 5 = -5 semitones, and not +5.
    const double bend = c.bend * (c.bend >= 0.0f ? c.up : -c.down);
    const double total = key + c.masterTune + bend + 12.0 * c.octave + c.transpose + c.tuneCents / 100.0;
    // The clamp comes after the whole sum. Note 127 at slope 200 is already 67 + 127 = 194 before
    // any offset and ends at 138; note 0 at slope 200 starts at -60 and ends at -59.
    return float(std::min(std::max(total, -59.0), 138.0));
}

class PitchFormula : public VoicePitchTest, public ::testing::WithParamInterface<PitchFormulaCase>
{
};

TEST_P(PitchFormula, LanePitchFollowsKeySlopeTranspositionTuneAndBend)
{
    const PitchFormulaCase& c = GetParam();
    // The parameters and inputs are set before the start, since starting the lane is what computes
    // the pitch checked below.
    Set(pitch->GetSlope(), c.slope);
    Set(pitch->GetOctave(), c.octave);
    Set(pitch->GetTranspose(), c.transpose);
    Set(pitch->GetTune(), c.tuneCents);
    Set(pitch->GetPitchBendRangeUp(), c.up);
    Set(pitch->GetPitchBendRangeDown(), c.down);
    inputs.bend.fill(c.bend);
    inputs.masterTune = c.masterTune;
    Start(1, c.note);
    EXPECT_NEAR(state.pitch[1], ExpectedPitch(c), 1e-4f);
    EXPECT_FLOAT_EQ(vector.pitch[1], state.pitch[1]) << "the vector's lane pitch follows";
    EXPECT_FLOAT_EQ(vector.pitch[0], SoundingVoiceVector::kResetPitch) << "other lanes keep theirs";
    // The nominal pitch takes in key, slope, octave and transposition, but leaves out tune, bend
    // and master tune. It is not clamped either: the ceiling case expects 194 + 24 + 12 = 230 here
    // while the lane pitch stops at 138.
    EXPECT_NEAR(state.nominalPitch[1],
                float((c.slope / 100.0 - 1.0) * (c.note - 60) + c.note + 12 * c.octave + c.transpose), 1e-4f);
}

// The lambda turns the name field into the test's name, so names must be unique and hold letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PitchFormula,
    ::testing::Values(PitchFormulaCase{"Slope100", 72, 100, 0, 0, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"Slope0PlaysNote60", 72, 0, 0, 0, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"Slope200Doubles", 72, 200, 0, 0, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"SlopeMinus100Mirrors", 72, -100, 0, 0, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"SlopeBelowPivot", 48, 150, 0, 0, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"OctaveAndTranspose", 60, 100, -2, 7, 0, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"TuneFullOctave", 60, 100, 0, 0, 1200, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"TuneCents", 60, 100, 0, 0, -37, 0.0f, 2, -2, 0.0f},
                      PitchFormulaCase{"BendUpTwelve", 60, 100, 0, 0, 0, 1.0f, 12, -2, 0.0f},
                      PitchFormulaCase{"BendDownFive", 60, 100, 0, 0, 0, -1.0f, 2, -5, 0.0f},
                      PitchFormulaCase{"HalfBendDefaultRange", 60, 100, 0, 0, 0, -0.5f, 2, -2, 0.0f},
                      PitchFormulaCase{"MasterTune", 60, 100, 0, 0, 0, 0.0f, 2, -2, 0.25f},
                      PitchFormulaCase{"ClampedAtTheCeiling", 127, 200, 2, 12, 1200, 1.0f, 60, -2, 0.0f},
                      PitchFormulaCase{"ClampedAtTheFloor", 0, 200, -2, -12, -1200, -1.0f, 2, -60, 0.0f}),
    [](const ::testing::TestParamInfo<PitchFormulaCase>& info) { return std::string(info.param.name); });

TEST_F(VoicePitchTest, KeyPitchReadsTheScaleBelowTheShiftedNoteAndAddsTheDetune)
{
    ArbitraryScale scale;
    scale.pitchOffsets[60] = 0.25f;
    scale.pitchOffsets[67] = -0.5f;
    inputs.scale = &scale;
    // The two detunes are summed and divided by 1000 before the lane's factor applies: 30 - 10 =
    // 20 gives 0.02, and lane 0 with factor 0.5 gets 0.01.
    inputs.detuneA = 30;
    inputs.detuneB = -10;
    inputs.detuneFactor = {0.5f, 1.0f, -1.0f, 0.0f};
    Start(0, 60);
    EXPECT_NEAR(state.keyPitch[0], 60.0f + 0.25f + 0.02f * 0.5f, 1e-5f);
    inputs.noteShift = 5;
    Start(1, 72);
    EXPECT_NEAR(state.keyPitch[1], 72.0f - 0.5f + 0.02f, 1e-5f) << "note 72 lowered by 5 reads 67";
    // 60 - 200 is far below the table, so the look-up uses entry 0. Only the look-up moves: the
    // key pitch itself still starts from 60.
    inputs.noteShift = 200;
    Start(2, 60);
    EXPECT_NEAR(state.keyPitch[2], 60.0f + scale.pitchOffsets[0] - 0.02f, 1e-5f) << "the note is clamped at 0";
    EXPECT_FLOAT_EQ(pitch->SlopeOffset(72), 0.0f);
    Set(pitch->GetSlope(), 50);
    // The offset is the part the slope adds to the plain key: (0.5 - 1) x (72 - 60) = -6. At slope
    // 100 it is 0 for any note.
    EXPECT_FLOAT_EQ(pitch->SlopeOffset(72), -6.0f);
}

TEST_F(VoicePitchTest, ModulatedTuneIsTheClampedFractionOfSixOctaves)
{
    Set(pitch->GetTune(), 600);
    Modulate(pitch->GetTune(), kPitchVelocitySource, 1800);
    Start(0, 60, 127);
    // 7200 x (600 / 7200 + 1.0 x 1800 / 7200) cents.
    EXPECT_NEAR(state.pitch[0], 60.0f + 24.0f, 1e-3f);
    // This joins the first modulation, so the sum is 600 / 7200 + 1800 / 7200 + 14400 / 7200,
    // about 2.33. It is limited to 1 before the scaling back to 7200 cents, well before the limit
    // on the pitch itself would matter.
    Modulate(pitch->GetTune(), kPitchVelocitySource, 14400);
    Start(1, 60, 127);
    EXPECT_NEAR(state.pitch[1], 60.0f + 72.0f, 1e-3f) << "the sum clamps at +1, 72 semitones";
}

TEST_F(VoicePitchTest, TuneLfoModulationAddsSourceTimesIntensityInSemitones)
{
    BuiltInTuneLfoModulation& lfo = *pitch->GetTuneLfoModulation();
    lfo.GetSourceSelector().StoreValue(IntValue(kPitchVelocitySource));
    ASSERT_EQ(lfo.GetSourceSelector().GetSourceId(), kPitchVelocitySource);
    Set(lfo.GetIntensityParameter(), 1200);
    Start(0, 60, 127);
    EXPECT_NEAR(state.pitch[0], 72.0f, 1e-3f) << "1200 cents at full source";
    Start(1, 60, 32);
    // Velocity 32 reads as 32 / 128 = 0.25, although 127 reads as a full 1.0, so the lane rises by
    // 3 semitones.
    EXPECT_NEAR(state.pitch[1], 60.0f + 12.0f * 32.0f / 128.0f, 1e-3f);
    EXPECT_EQ(lfo.GetEvaluationCost(), 200);

    // An intensity modulation on the same source adds its intensity times the source.
    lfo.GetIntensityModulations().CreateChildObjects(-1, 1, kChangeModeDirect);
    auto* extra = lfo.GetIntensityModulations().GetModulation(0);
    ASSERT_NE(extra, nullptr);
    extra->GetSourceSelector().SetValue(IntValue(kPitchVelocitySource), kChangeModeDirect);
    Set(extra->GetIntensityParameter(), 600);
    Start(2, 60, 127);
    // The extra modulation raises the intensity to 1200 + 1.0 x 600 = 1800 cents, and only then
    // does the source scale it, giving 18 semitones.
    EXPECT_NEAR(state.pitch[2], 60.0f + 18.0f, 1e-3f);
    // One intensity modulation takes the reported cost from 200 to 400, so the cost must be asked
    // for again after the list changes.
    EXPECT_EQ(lfo.GetEvaluationCost(), 400);
}

TEST_F(VoicePitchTest, IntensityModulationsAreNamedByPositionAndGetMatrixRows)
{
    auto& list = pitch->GetTuneEgModulation()->GetIntensityModulations();
    const int rowsBefore = performance.GetModulationMatrix().GetNumChildren();
    ASSERT_EQ(list.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
    ServerObject* first = list.GetServerChild(0);
    // Inserting at 0 moves the existing children up by one. The pointer taken before is still the
    // same object, now at position 1, and its name has to follow the new position.
    ASSERT_EQ(list.CreateChildObjects(0, 1, kChangeModeDirect), 1);
    EXPECT_EQ(list.GetServerChild(1), first);
    EXPECT_STREQ(list.GetServerChild(0)->GetName(), "0");
    EXPECT_STREQ(list.GetServerChild(1)->GetName(), "1");
    EXPECT_STREQ(list.GetServerChild(2)->GetName(), "2");
    EXPECT_EQ(performance.GetModulationMatrix().GetNumChildren(), rowsBefore + 3);
}

struct TuneCurveCase
{
    float x;
    float f;
};

class TuneLfoControllerCurve : public VoicePitchTest, public ::testing::WithParamInterface<TuneCurveCase>
{
};

// Below 0 the curve returns x itself. From 0 to 0.3 it climbs to only 0.3 x 0.0667 = 0.02, then
// with slope 1.4 it reaches 0.7 x 1.4 + 0.02 = 1. Both parts give 0.02 at 0.3, so there is no
// jump.
TEST_P(TuneLfoControllerCurve, SlowBelowThirtyPercentThenSteep)
{
    EXPECT_NEAR(pitch->GetTuneLfoModulation()->ControllerCurve(GetParam().x), GetParam().f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Points, TuneLfoControllerCurve,
                         ::testing::Values(TuneCurveCase{-0.4f, -0.4f}, TuneCurveCase{0.0f, 0.0f},
                                           TuneCurveCase{0.15f, 0.15f * 0.06666666f}, TuneCurveCase{0.3f, 0.02f},
                                           TuneCurveCase{0.65f, 0.35f * 1.4f + 0.02f}, TuneCurveCase{1.0f, 1.0f}));

TEST_F(VoicePitchTest, MacroControllerMovesTheBaseIntensityTowardItsMaximumOrZero)
{
    BuiltInTuneLfoModulation& lfo = *pitch->GetTuneLfoModulation();
    Set(lfo.GetIntensityParameter(), -600);
    const float b = -600.0f / 7200.0f;
    // The maximum is built from the size of the intensity, not its signed value: 600 + 1200 = 1800
    // cents, or 0.25 of the range, for an intensity of -600.
    EXPECT_NEAR(lfo.MaximumIntensity(), 600.0f / 7200.0f + 1200.0f / 7200.0f, 1e-6f);
    const float h = lfo.MaximumIntensity();
    EXPECT_NEAR(BuiltInMacroControlledModulation::ApplyController(b, 1.0f, h), -h, 1e-6f) << "the sign of b stays";
    // A positive controller moves the size from |b| toward h and then puts the sign back. Halfway
    // between 0.0833 and 0.25 is 0.1667, so the result is -0.1667.
    EXPECT_NEAR(BuiltInMacroControlledModulation::ApplyController(b, 0.5f, h), -(0.5f * (h + std::fabs(b))), 1e-6f);
    // A negative controller shrinks the intensity toward 0 and ignores h: -0.25 leaves three
    // quarters of b.
    EXPECT_NEAR(BuiltInMacroControlledModulation::ApplyController(b, -0.25f, h), b * 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(BuiltInMacroControlledModulation::ApplyController(b, 0.0f, h), b);
}

TEST_F(VoicePitchTest, UnisonSpreadDetunesByTheRowAtTheShape)
{
    inputs.unisonDetuneCents = 100;
    // Each lane has the row of its place among three unison voices. Lane 3 has no row and must
    // stay undetuned.
    inputs.unisonRows = {UnisonSpreadRow::Get(0, 3), UnisonSpreadRow::Get(1, 3), UnisonSpreadRow::Get(2, 3), nullptr};
    inputs.detuneShape = 0.5f;
    for (int32_t lane = 0; lane < 4; ++lane)
        Start(lane, 60);
    const int16_t* middle = UnisonSpreadRow::Get(1, 3);
    // Shape 0.5: 9p = 4.5, halfway between columns 4 and 5.
    const float e = (middle[4] + (middle[5] - middle[4]) * 0.5f) / 16384.0f;
    // The outer rows stay at -0.5 and +0.5 whatever the shape, so 100 cents of detune is the full
    // distance between the outermost voices. Only the voices between them move with the shape.
    EXPECT_NEAR(state.pitch[0], 59.5f, 1e-4f);
    EXPECT_NEAR(state.pitch[1], 60.0f + e, 1e-4f);
    EXPECT_NEAR(state.pitch[2], 60.5f, 1e-4f);
    EXPECT_FLOAT_EQ(state.pitch[3], 60.0f);
}

TEST(UnisonSpreadRows, EveryRowAsTheFormulaGivesIt)
{
    for (int32_t n = 2; n <= 16; ++n)
        for (int32_t j = 0; j < n; ++j) {
            const int16_t* row = UnisonSpreadRow::Get(j, n);
            ASSERT_NE(row, nullptr);
            const double x = double(j) / (n - 1);
            for (int32_t k = 0; k < 10; ++k) {
                // The general formula would divide 0 by 0 at k = 0, so that column is the straight
                // line. Larger k pushes the inner voices upward: for x = 0.5 and k = 1 it gives
                // 0.0858, and 16384 times that truncates to 1405.
                const double y = k == 0 ? x - 0.5 : (1.0 - std::pow(2.0, -k * x)) / (1.0 - std::pow(2.0, -k)) - 0.5;
                int32_t expected = int32_t(std::trunc(16384.0 * y));
                // Both cases have x = 3 / 7, where the formula gives about 4890.9996. Truncation
                // would make that 4890, while the row holds 4891.
                if ((n == 8 && j == 3 && k == 5) || (n == 15 && j == 6 && k == 5))
                    expected = 4891;
                // The same happens just below 0: x = 3 / 13 gives about -2210.997, which truncates
                // to -2210, while the row holds -2211.
                if (n == 14 && j == 3 && k == 2)
                    expected = -2211;
                EXPECT_EQ(row[k], expected) << "n " << n << " j " << j << " k " << k;
            }
        }
    const int16_t* middle = UnisonSpreadRow::Get(1, 3);
    const int16_t example[] = {0, 1405, 2730, 3912, 4915, 5730, 6371, 6861, 7228, 7498};
    for (int32_t k = 0; k < 10; ++k)
        EXPECT_EQ(middle[k], example[k]);
    // Rows exist for 2 to 16 voices and for a voice index from 0 to n - 1. Anything else gives
    // null, which the pitch takes as no detune.
    EXPECT_EQ(UnisonSpreadRow::Get(0, 1), nullptr);
    EXPECT_EQ(UnisonSpreadRow::Get(3, 3), nullptr);
    EXPECT_EQ(UnisonSpreadRow::Get(-1, 4), nullptr);
    EXPECT_EQ(UnisonSpreadRow::Get(0, 17), nullptr);
}

TEST(VoiceRandomTableValues, BeginAsGivenAndStayWithinOne)
{
    EXPECT_FLOAT_EQ(VoiceRandomTable::Get(0), 0.35329104f);
    EXPECT_FLOAT_EQ(VoiceRandomTable::Get(1), 0.24056293f);
    EXPECT_FLOAT_EQ(VoiceRandomTable::Get(2), -0.12164816f);
    // 259 mod 256 = 3, so this is also the value a lane with random index 3 gets.
    EXPECT_FLOAT_EQ(VoiceRandomTable::Get(259), 0.45099437f) << "the index wraps at 256";
    double sum = 0.0;
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_GE(VoiceRandomTable::Get(i), -1.0f);
        EXPECT_LE(VoiceRandomTable::Get(i), 1.0f);
        sum += VoiceRandomTable::Get(i);
    }
    EXPECT_LT(std::fabs(sum / 256.0), 0.15) << "spread around 0";
}

TEST_F(VoicePitchTest, VariationScalesBendTuneModulationAndUnison)
{
    VoiceVariationSettings variation;
    inputs.variation = &variation;
    inputs.randomIndex = {0, 1, 2, 3};
    Set(pitch->GetPitchBendRangeUp(), 12);
    inputs.bend.fill(1.0f);
    for (int32_t lane = 0; lane < 4; ++lane)
        Start(lane, 60);
    for (size_t lane = 0; lane < 4; ++lane) {
        const float r = VoiceRandomTable::Get(uint32_t(lane));
        // The random value lies within -1 to 1, so the multiplier stays between 0.98 and 1.02. For
        // lane 0 it is 1 + 0.02 x 0.3533 = 1.0071, which turns the 12 semitones of bend into about
        // 12.085.
        const float v = 1.0f + 0.04f * 0.5f * 1.0f * r;
        EXPECT_FLOAT_EQ(state.variationRandom[lane], r);
        // Only the bend is multiplied; the key's 60 stays exact, so an unbent voice is not put out
        // of tune by this.
        EXPECT_NEAR(state.pitch[lane], 60.0f + 12.0f * v, 1e-4f) << lane;
        EXPECT_LE(std::fabs(v - 1.0f), 0.02f);
    }
    // With the pitch variation at 0 the multiplier is 1 whatever the random value, so lane 0 bends
    // by exactly 12.
    Set(variation.GetPitch(), 0);
    Start(0, 60);
    EXPECT_NEAR(state.pitch[0], 72.0f, 1e-5f) << "no pitch variation";
}

// What other components of the voice set as a lane's extra pitch offset is scaled by the
// variation multiplier and added after the clamp, so it may carry a pitch past either bound.
TEST_F(VoicePitchTest, TheExtraPitchOffsetIsScaledByTheVariationAfterTheClamp)
{
    VoiceVariationSettings variation;
    inputs.variation = &variation;
    inputs.randomIndex = {0, 1, 2, 3};
    struct Case
    {
        int32_t slope;
        int32_t octave;
        int32_t transpose;
        LaneInts notes;
        LaneFloats extra;
    };
    const Case cases[] = {
        {100, 1, 0, {60, 48, 127, 0}, {2.0f, -3.0f, 5.0f, -1.5f}},
        {200, -2, -12, {0, 10, 60, 127}, {-4.0f, 2.5f, 0.75f, 6.0f}},
    };
    for (const Case& c : cases) {
        Set(pitch->GetSlope(), c.slope);
        Set(pitch->GetOctave(), c.octave);
        Set(pitch->GetTranspose(), c.transpose);
        for (int32_t lane = 0; lane < 4; ++lane)
            Start(lane, c.notes[size_t(lane)]);
        // The offsets are written once the lanes have started, and one pass over all lanes then
        // recomputes them, so the starts above play no part in the pitch compared below.
        state.extraPitchOffset = c.extra;
        pitch->ComputePitch(vector, state, inputs, kPitchAllLanes);
        for (size_t lane = 0; lane < 4; ++lane) {
            const float v = 1.0f + 0.04f * 0.5f * 1.0f * VoiceRandomTable::Get(uint32_t(lane));
            const float k = float(c.notes[lane]);
            const float key = (float(c.slope) / 100.0f - 1.0f) * (k - 60.0f) + k;
            const float clamped = std::min(std::max(key + float(12 * c.octave + c.transpose), -59.0f), 138.0f);
            // In the second case, lane 0 comes to -60 - 24 - 12 = -96 and is clamped to -59; its
            // offset of -4 x 1.0071 then takes it to about -63.03. Lane 3 passes the ceiling in
            // the same way, to about 144.05.
            EXPECT_NEAR(state.pitch[lane], clamped + v * c.extra[lane], 1e-4f)
                << "slope " << c.slope << ", lane " << lane;
        }
    }
}

TEST_F(VoicePitchTest, KeyChangeOfASoundingVoiceAccumulatesItsOffset)
{
    Start(0, 60);
    // The lane goes from 60 to 64, a change of +4. The glide distance is the last argument minus
    // the new key, 67 - 64 = 3.
    pitch->UpdateVoiceKey(vector, state, inputs, 0, 64, 67);
    EXPECT_FLOAT_EQ(state.keyChange[0], 4.0f);
    EXPECT_FLOAT_EQ(state.accumulatedOffset[0], 4.0f);
    EXPECT_FLOAT_EQ(state.glideDistance[0], 3.0f);
    pitch->UpdateVoiceKey(vector, state, inputs, 0, 62, 62);
    EXPECT_FLOAT_EQ(state.accumulatedOffset[0], 2.0f) << "+4 then -2";
    // Only lane 0 was started, so the mask leaves the others out.
    LaneInts mask{-1, 0, 0, 0};
    pitch->ComputePitch(vector, state, inputs, mask);
    EXPECT_FLOAT_EQ(state.pitch[0], 62.0f);
    EXPECT_FLOAT_EQ(state.pitchModulation[0], 2.0f) << "passed on";
    // The offset is handed on by one computation and then cleared; otherwise the next pass would
    // report the same key change again.
    EXPECT_FLOAT_EQ(state.accumulatedOffset[0], 0.0f) << "and consumed";
}

// An absent slope must not be read as 0, because 0 is a valid setting that plays each key as note
// 60. The message holds the slope as a factor and the parameter holds percent, so 150 is written
// as 1.5.
TEST_F(VoicePitchTest, StoredFormReadsBackAndAnAbsentSlopeIsOne)
{
    Set(pitch->GetOctave(), -1);
    Set(pitch->GetTranspose(), 5);
    Set(pitch->GetTune(), -250);
    Set(pitch->GetSlope(), 150);
    Set(pitch->GetPitchBendRangeUp(), 7);
    Set(pitch->GetPitchBendRangeDown(), -12);
    Set(pitch->GetTuneLfoModulation()->GetIntensityParameter(), 300);
    pitch->GetTuneEgModulation()->GetIntensityModulations().CreateChildObjects(-1, 2, kChangeModeDirect);
    TavuProtocolMessage::Pitch message;
    pitch->WriteToMessage(message);
    EXPECT_EQ(message.transpose_octaves().value(), -1);
    EXPECT_FLOAT_EQ(message.tune_cents().value(), -250.0f);
    EXPECT_FLOAT_EQ(message.slope().value(), 1.5f);
    EXPECT_EQ(message.tune_eg_modulation().intensity_modulation().modulation_size(), 2);
    EXPECT_FALSE(message.has_portamento());

    // The copy goes through serialized bytes, so the test covers the parsing as well as the field
    // mapping, including the creation of the two intensity modulations.
    VoicePitchMod copy("Copy", &performance, true);
    std::string bytes;
    ASSERT_TRUE(message.SerializeToString(&bytes));
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(copy.GetOctave().GetStoredValue(), -1);
    EXPECT_EQ(copy.GetTranspose().GetStoredValue(), 5);
    EXPECT_EQ(copy.GetTune().GetStoredValue(), -250);
    EXPECT_EQ(copy.GetSlope().GetStoredValue(), 150);
    EXPECT_EQ(copy.GetPitchBendRangeUp().GetStoredValue(), 7);
    EXPECT_EQ(copy.GetPitchBendRangeDown().GetStoredValue(), -12);
    EXPECT_EQ(copy.GetTuneLfoModulation()->GetIntensityParameter().GetStoredValue(), 300);
    EXPECT_EQ(copy.GetTuneEgModulation()->GetIntensityModulations().GetNumChildren(), 2);

    EXPECT_FALSE(copy.ReadFromBuffer(std::string("\x0a\xff", 2))) << "a broken message changes nothing";
    EXPECT_EQ(copy.GetSlope().GetStoredValue(), 150);
    ASSERT_TRUE(copy.ReadFromBuffer(std::string()));
    EXPECT_EQ(copy.GetSlope().GetStoredValue(), 100);
    EXPECT_EQ(copy.GetOctave().GetStoredValue(), 0);
}

// Callers have to expect null from the two modulation getters of such an object. The range
// parameters still exist, but they are renamed, read 0 and are left out of the message.
TEST_F(VoicePitchTest, WithoutPitchBendTheRangesAreUnusedAndNothingBends)
{
    VoicePitchMod plain("Plain", &performance, false);
    EXPECT_STREQ(plain.GetPitchBendRangeUp().GetName(), "Pitch Bend Range Up (unused)");
    EXPECT_STREQ(plain.GetPitchBendRangeDown().GetName(), "Pitch Bend Range Down (unused)");
    EXPECT_EQ(plain.GetPitchBendRangeUp().GetStoredValue(), 0);
    EXPECT_EQ(plain.GetTuneLfoModulation(), nullptr);
    EXPECT_EQ(plain.GetTuneEgModulation(), nullptr);
    TavuProtocolMessage::Pitch message;
    plain.WriteToMessage(message);
    EXPECT_FALSE(message.has_pitch_bend_range_up());
    EXPECT_FALSE(message.has_tune_lfo_modulation());
    inputs.bend.fill(1.0f);
    vector.StartLane(0, 60, 100);
    // A full upward bend is in the inputs, and the pitch still has to stay at the key.
    plain.StartVoicePitch(vector, state, inputs, 0);
    EXPECT_FLOAT_EQ(state.pitch[0], 60.0f);
}

TEST_F(VoicePitchTest, ResetClearsTheTranspositionAndItsModulations)
{
    Set(pitch->GetOctave(), 1);
    Set(pitch->GetTune(), 40);
    Modulate(pitch->GetTune(), kPitchVelocitySource, 100);
    pitch->ResetPitchParameters();
    EXPECT_EQ(pitch->GetOctave().GetStoredValue(), 0);
    EXPECT_EQ(pitch->GetTune().GetStoredValue(), 0);
    // Setting the tune back to 0 would not be enough, as a modulation left on it would still move
    // the pitch.
    EXPECT_EQ(pitch->GetTune().GetNumChildren(), 0);
}

TEST_F(VoicePitchTest, ClientsSeeTheTuneWithItsBuiltInModulations)
{
    // Velocity 127 gives lane 0 a source of 1.0, and 32 gives the other lanes 0.25, so the same
    // 100 cents of intensity shows as 100 and as 25.
    for (int32_t lane = 0; lane < 4; ++lane)
        vector.StartLane(lane, 60, lane == 0 ? 127 : 32);
    BuiltInModulation& eg = *pitch->GetTuneEgModulation();
    eg.GetSourceSelector().StoreValue(IntValue(kPitchVelocitySource));
    Set(eg.GetIntensityParameter(), 100);
    // Lane 0: 100 cents, the break point at 0.8; lane 1: 25 cents, between 20 (0.7) and 100 (0.8).
    EXPECT_NEAR(pitch->ComputeModulatedValue(pitch->GetTune(), &vector, 0), 0.8f, 1e-6f);
    // 25 cents lies 5 / 80 of the way from 20 to 100, so the position is 0.7 + 0.1 x 0.0625 =
    // 0.70625.
    EXPECT_NEAR(pitch->ComputeModulatedValue(pitch->GetTune(), &vector, 1), 0.7f + 0.1f * 5.0f / 80.0f, 1e-6f);
    Set(pitch->GetTune(), -120);
    EXPECT_NEAR(pitch->ComputeModulatedValue(pitch->GetTune(), &vector, 0), 0.3f, 1e-6f)
        << "-120 + 100: the break point of -20";
    EXPECT_FLOAT_EQ(pitch->ComputeModulatedValue(pitch->GetOctave(), &vector, 0),
                    PitchOctaveDescriptor.ValueToControlPosition(IntValue(0)))
        << "other parameters as any";
}

TEST_F(VoicePitchTest, ComputingAllocatesNothing)
{
    VoiceVariationSettings variation;
    inputs.variation = &variation;
    // All that may allocate, such as creating the modulation, is done before the counting window
    // opens.
    Modulate(pitch->GetTune(), kPitchVelocitySource, 100);
    BuiltInTuneLfoModulation& lfo = *pitch->GetTuneLfoModulation();
    lfo.GetSourceSelector().StoreValue(IntValue(kPitchVelocitySource));
    Set(lfo.GetIntensityParameter(), 300);
    inputs.unisonRows = {UnisonSpreadRow::Get(0, 4), UnisonSpreadRow::Get(1, 4), UnisonSpreadRow::Get(2, 4),
                         UnisonSpreadRow::Get(3, 4)};
    for (int32_t lane = 0; lane < 4; ++lane)
        vector.StartLane(lane, 60 + lane, 100);
    // The first pass resolves the sources; the ones after it are the steady state.
    pitch->ComputePitch(vector, state, inputs, kPitchAllLanes);
    {
        // The window counts for as long as this object lives, so the inner braces close it before
        // the result is read.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int i = 0; i < 1000; ++i) {
            for (int32_t lane = 0; lane < 4; ++lane)
                pitch->StartVoicePitch(vector, state, inputs, lane);
            pitch->ComputePitch(vector, state, inputs, kPitchAllLanes);
        }
    }
    // Without the hooks nothing has been counted, so the check would say nothing and is left out.
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

} // namespace
} // namespace Corvane
