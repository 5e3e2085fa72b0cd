/*
 * Checks the two pitch lanes of a step generator: PitchLane, which writes a step's pitch at its
 * entry or, with "Use Shape", on every tick, and FixedModPitchLane, which glides towards the next
 * step's pitch. Tick tests add lanes, call Start() for tick 0 and then Tick(), and compare
 * patch.pitch for four voices with values from StepPitch16, Snapped and OffsetOf, applied in the
 * order step pitch, shape or glide, scale, truncation. A setting meant for the first step has to
 * be made before Start(), which already plays it. Storage tests pin the stored numbers as well as
 * the round trip through protobuf messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "PitchLane.h"
#include "SequencerParameterDescriptors.h"
#include "ShapeLane.h"
#include "StepLaneFixture.h"
#include "StoredMessageExpectations.h"
#include "ZR3Lane.h"

namespace Corvane {
namespace {

using Testing::StepLaneFixture;

// The step pitch: (T << 16) + trunc(float(tune) x 0.01 x 65536), in 16.16 semitones.
int32_t StepPitch16(int32_t transpose, int32_t cents)
{
    // The tune is cut towards zero by itself, before the transpose is added: 1 cent is 655.36 and
    // becomes 655. Truncating the sum instead would turn -1 semitone plus 1 cent into -64880
    // rather than -64881, and the exact comparisons would fail.
    return transpose * 65536 + int32_t(float(cents) * 0.01f * 65536.0f);
}

// What a lane writes for a pitch f in 16.16 units: truncated, then in semitones.
float OffsetOf(float f)
{
    // The factor is exactly 1/65536, a power of two, so the multiplication adds no rounding error,
    // and whole values below 2^24 (pitches under 256 semitones) convert to float exactly. That is
    // why the tests can compare offsets with == instead of a tolerance. For instance, 163840
    // becomes 2.5.
    return float(int32_t(f)) * 1.52587890625e-05f;
}

// Three rows of the scale table, by their "Scale Type" positions.
const std::vector<std::pair<int32_t, std::array<int32_t, 12>>> kTestScaleRows = {
    {0, {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}},       // Major
    {10, {0, -1, 0, -1, 0, -1, 1, 0, -1, 0, -1, -2}}, // Penta Maj
    {25, {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0}},      // Enigmatic
};

// Rounding to a semitone serves to choose the table entry; the correction is then added to f
// itself, so the cents survive. A pitch of 1.4 on note 60 with base key 0 rounds to 1, has the
// pitch class 61 % 12 = 1, gets Major's entry -1 and comes out as 0.4.
float Snapped(float f, int32_t note, int32_t baseKey, const std::array<int32_t, 12>& row)
{
    const double semitones = double(float(int32_t(f)) * 1.52587890625e-05f);
    // Halves round away from zero on both sides: 11.5 becomes 12 and -1.5 becomes -2. A plain
    // floor(x + 0.5) would give -1 for the latter and so pick the entry of another pitch class.
    const auto s = int32_t(semitones < 0.0 ? -std::floor(-semitones + 0.5) : std::floor(semitones + 0.5));
    // The remainder takes the sign of the dividend in C++, so 12 is added and the remainder taken
    // again to keep the index within 0 to 11. A sum of -7 gives -7, then 5.
    const int32_t d = ((s + note - baseKey) % 12 + 12) % 12;
    return f + float(row[size_t(d)] * 65536);
}

// The whole scale table, row by row in the order of the "Scale Type" list.
const int32_t kScaleTable[26][12] = {
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0},      // Major
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 0, -1},   // Minor
    {0, -1, 0, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Hrmnic Maj
    {0, -1, 0, 0, -1, 0, 1, 0, 0, -1, 1, 0},    // Hrmnic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 1, 0},     // Melodic Min
    {0, -1, 0, 0, -1, 0, 1, 0, 1, 0, 0, -1},    // Dorian
    {0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 0, -1},     // Phrygian
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0},      // Lydian
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, -1},     // Mixolydian
    {0, 0, 1, 0, 1, 0, 0, -1, 0, -1, 0, -1},    // Locrian
    {0, -1, 0, -1, 0, -1, 1, 0, -1, 0, -1, -2}, // Penta Maj
    {0, -1, 1, 0, -1, 0, -1, 0, -1, 1, 0, -1},  // Penta Min
    {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0},   // Diminished
    {0, -1, 0, 0, 1, 0, 0, -1, 0, -1, 0, -1},   // Half Dim
    {0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0},    // Augmented
    {0, -1, 0, 1, 0, 1, 0, 1, 0, 1, 0, -1},     // Whole Tone
    {0, 0, -1, 1, 0, 1, 0, 0, -1, 1, 0, -1},    // Tritone
    {0, -1, 1, 0, -1, 0, 0, 0, -1, 1, 0, -1},   // Blues
    {0, -1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0},      // Bebop Dom
    {0, 0, -1, 1, 0, 0, 1, 0, 0, -1, 1, 0},     // Flamenco
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 0, -1},   // Romani
    {0, -1, 0, 0, -1, 1, 0, 0, 0, -1, 1, 0},    // Hungarian
    {0, 0, -1, 1, 0, 0, 0, -1, 0, -1, 1, 0},    // Persian
    {0, -1, 1, 0, 0, 0, 1, 0, -1, 0, -1, -2},   // Harmonics
    {0, -1, 0, 1, 0, 1, 0, 0, 1, 0, 0, -1},     // Acoustic
    {0, 0, -1, 1, 0, 1, 0, 1, 0, 1, 1, 0},      // Enigmatic
};

// Every entry of every row, through the snap both pitch lanes use: a pitch of s semitones
// played on note 64 above base key 4 has the pitch class s.
TEST(PitchLaneScalesTest, EveryScaleCorrectsEachPitchClassByItsRow)
{
    // The row number is also the scale argument, so the rows must stay in the order of the "Scale
    // Type" list. An entry is the number of semitones to add: class 4 has -1 in the Minor row, so
    // 4 semitones come back as 3. The pitches are whole semitones, which leaves the rounding to
    // the lane tests.
    for (int32_t scale = 0; scale < 26; ++scale) {
        std::array<int32_t, 12> row{};
        std::copy(std::begin(kScaleTable[scale]), std::end(kScaleTable[scale]), row.begin());
        for (int32_t s = 0; s < 12; ++s) {
            const float f = float(s * 65536);
            EXPECT_EQ(PitchLaneScales::CorrectToScale(f, 64, 4, scale), Snapped(f, 64, 4, row))
                << "scale " << scale << ", pitch class " << s;
        }
    }
}

// Builds lanes with known pitches and arranges the shape and sample lanes around them. The tests
// call AddPitch and HalfShapeFirst before Start(), and StartSampleLane after it, once the blocks
// have been started.
class PitchLaneFixture : public StepLaneFixture
{
protected:
    // Semitones and cents stay apart because a step has a setting for each, and the sample lane
    // reads the semitones alone. Both can be negative, and the cents may exceed a semitone: 1200
    // add a whole octave.
    struct StepPitch
    {
        int32_t transpose;
        int32_t cents;
    };
    // Makes one step per pitch in the given order, so a step index is also an index into the
    // caller's list. Probability and transition keep their defaults. The reference is to the lane
    // inside the generator, so a caller can go on to switch on its shape or scale. One template
    // serves both lane classes because both hold PitchStep objects.
    template <typename Lane>
    Lane& AddPitch(int32_t type, const std::vector<StepPitch>& pitches)
    {
        auto& lane = AddLane<Lane>(type, int32_t(pitches.size()));
        for (size_t i = 0; i < pitches.size(); ++i) {
            PitchStep& step = *lane.GetSteps().GetTypedStep(int32_t(i));
            step.GetTranspose().SetValue(IntValue(pitches[i].transpose), kChangeModeDirect);
            step.GetTune().SetValue(IntValue(pitches[i].cents), kChangeModeDirect);
        }
        return lane;
    }
    // The sample lane takes its first step when the wave sequencer starts a voice, which the
    // fixture's blocks do not go through.
    void StartSampleLane(ZR3Lane& samples)
    {
        for (int32_t voice = 0; voice < 4; ++voice)
            samples.GetSteps().AdvanceStep(&vector, voice, blocks[size_t(voice)]);
    }
    // Adds a shape lane of a single step whose output is a constant 0.5: level 50, with scaling by
    // the gate off. As the factor does not move, the expected shaped pitch is simply half the
    // step's pitch at any tick.
    void HalfShapeFirst()
    {
        auto& shape = AddLane<ShapeLane>(kLaneTypeShape, 1);
        ShapeStep& step = *shape.GetSteps().GetTypedStep(0);
        step.GetShape().SetValue(IntValue(0), kChangeModeDirect);
        step.GetLevel().SetValue(IntValue(50), kChangeModeDirect);
        step.GetScaleByGate().SetValue(IntValue(0), kChangeModeDirect);
        // The wave sequencer's ranks: the shape lane runs before the pitch lanes.
        const int32_t ranks[] = {9, 8, 7, 6, 5, 0, 1, 3, 4, 2, 0};
        for (int32_t type = 0; type < 11; ++type)
            generator.GetLaneList().SetTypeRank(type, ranks[type]);
        generator.GetLaneList().RefreshLaneIndices();
    }
};

// Steps are entered at multiples of kStepTicks. The offsets are overwritten with 99 before each
// tick, a value these steps cannot produce since the highest is 24 + 12 = 36, so a 99 found
// afterwards proves that the lane wrote nothing. The loop begins at tick 1 because Start() has
// played tick 0; the first step's pitch is therefore checked when the sequence comes round again.
TEST_F(PitchLaneFixture, EachStepsPitchBecomesTheVoicesOffsetAtItsEntry)
{
    const std::vector<StepPitch> pitches = {{2, 50}, {24, 1200}, {-1, -50}, {0, 1}, {-24, -1200}, {0, 0}};
    AddPitch<PitchLane>(kLaneTypePitch, pitches);
    // Pins the helper to a number worked out by hand, 2 x 65536 + 32768, so that a mistake shared
    // by helper and lane does not go unnoticed.
    EXPECT_EQ(StepPitch16(2, 50), 163840);
    Start();
    for (int64_t tick = 1; tick <= 120; ++tick) {
        // Without "Use Shape" nothing is written inside a step.
        patch.pitch.fill(99.0f);
        Tick();
        const StepPitch& p = pitches[size_t((tick / kStepTicks) % int64_t(pitches.size()))];
        const float expected = tick % kStepTicks == 0 ? OffsetOf(float(StepPitch16(p.transpose, p.cents))) : 99.0f;
        for (int32_t voice = 0; voice < 4; ++voice)
            ASSERT_EQ(patch.pitch[size_t(voice)], expected) << "tick " << tick << ", voice " << voice;
    }
    EXPECT_EQ(OffsetOf(float(StepPitch16(24, 1200))), 36.0f);
    EXPECT_EQ(OffsetOf(float(StepPitch16(-1, -50))), -1.5f);
}

// The correction of the pitch class above the base key is added to the unrounded pitch;
// the voices play notes 60 to 63.
TEST_F(PitchLaneFixture, UseScaleSnapsTheOffsetToTheScale)
{
    // The list covers the rounding cases: 1.4 and -5.49 go to the nearer semitone, 11.5 lies on
    // the half and goes up to 12, and the negative pitches reach below the played note. With four
    // notes, three base keys and three rows this makes 252 comparisons.
    const std::vector<StepPitch> pitches = {{1, 0}, {3, 0}, {-1, 0}, {1, 40}, {0, 0}, {-5, -49}, {11, 50}};
    PitchLane& lane = AddPitch<PitchLane>(kLaneTypePitch, pitches);
    lane.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
    for (const auto& row : kTestScaleRows)
        for (int32_t baseKey : {0, 2, 11}) {
            lane.GetScaleType().SetValue(IntValue(row.first), kChangeModeDirect);
            lane.GetBaseKey().SetValue(IntValue(baseKey), kChangeModeDirect);
            // Scale and base key are already set here because Start() writes the first step's
            // snapped offset, which the loop checks at tick 0 without a Tick(). Starting afresh
            // for each combination also returns the sequence to step 0, on which the step index
            // below relies.
            Start();
            for (int64_t tick = 0; tick < 70; tick += kStepTicks) {
                if (tick > 0) {
                    for (int32_t i = 0; i < kStepTicks; ++i)
                        Tick();
                }
                // The index is not wrapped, so the loop's end of 70 must stay within seven steps'
                // worth of ticks. If a pitch is added to the list, that end has to grow too, or
                // the new step is not checked.
                const StepPitch& p = pitches[size_t(tick / kStepTicks)];
                for (int32_t voice = 0; voice < 4; ++voice) {
                    const float f = float(StepPitch16(p.transpose, p.cents));
                    ASSERT_EQ(patch.pitch[size_t(voice)], OffsetOf(Snapped(f, 60 + voice, baseKey, row.second)))
                        << "scale " << row.first << ", base key " << baseKey << ", step " << tick / kStepTicks
                        << ", voice " << voice;
                }
                if (row.first == 0 && baseKey == 0) {
                    // Worked out by hand for voice 0 on note 60. +1 is class 1 and gets -1, giving
                    // 0; +3 is class 3 and gets +1, giving 4; -1 is class 11, which Major leaves
                    // alone; 1.4 rounds to 1 and gets -1. The tolerance is for the last one: 40
                    // cents truncate to 26214, so the result is about 0.39999.
                    const float major[] = {0.0f, 4.0f, -1.0f, 0.4f};
                    if (tick / kStepTicks < 4) {
                        EXPECT_NEAR(patch.pitch[0], major[tick / kStepTicks], 1e-4f) << "note 60 in C major";
                    }
                }
            }
        }
    // Base key 2 and note 62: entry 0 of the row, no correction.
    lane.GetScaleType().SetValue(IntValue(0), kChangeModeDirect);
    lane.GetBaseKey().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSteps().GetTypedStep(0)->GetTranspose().SetValue(IntValue(0), kChangeModeDirect);
    Start();
    // Voice 2 plays note 62, so the class is (0 + 62 - 2) % 12 = 0. Entry 0 is zero in all the
    // rows of the table, which means that the base key's own notes are not moved by any scale.
    EXPECT_EQ(patch.pitch[2], 0.0f);
}

// The order of the two operations shows in the result. 3 semitones halved are 1.5, which rounds to
// class 2 on note 60 and stays 1.5; snapping first would give 3 + 1 = 4 and then 2. Because 99 is
// filled in before each tick and the offset is expected after it, the test also proves that the
// lane writes inside a step and not just at its entry.
TEST_F(PitchLaneFixture, UseShapeScalesThePitchBeforeTheScaleEveryTick)
{
    const std::vector<StepPitch> pitches = {{3, 0}, {2, 0}, {-7, 30}};
    HalfShapeFirst();
    PitchLane& lane = AddPitch<PitchLane>(kLaneTypePitch, pitches);
    lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
    for (bool scaled : {false, true}) {
        lane.GetUseScale().SetValue(IntValue(scaled ? 1 : 0), kChangeModeDirect);
        Start();
        for (int64_t tick = 1; tick <= 30; ++tick) {
            patch.pitch.fill(99.0f);
            Tick();
            const StepPitch& p = pitches[size_t((tick / kStepTicks) % 3)];
            for (int32_t voice = 0; voice < 4; ++voice) {
                ASSERT_EQ(blocks[size_t(voice)].shapeOutput, 0.5f);
                float f = float(StepPitch16(p.transpose, p.cents)) * 0.5f;
                // The test leaves base key and scale type untouched, so base key 0 and the Major
                // row here stand for the lane's defaults.
                if (scaled)
                    f = Snapped(f, 60 + voice, 0, kTestScaleRows[0].second);
                ASSERT_EQ(patch.pitch[size_t(voice)], OffsetOf(f))
                    << "scaled " << scaled << ", tick " << tick << ", voice " << voice;
            }
        }
    }
}

// The step would give 5, so a surviving 0.25 shows that nothing was written. The pitch blocks are
// brought back before the voices are forgotten, so each condition is tested without the other.
TEST_F(PitchLaneFixture, WithoutAVoiceOrAPitchBlockNothingIsWritten)
{
    AddPitch<PitchLane>(kLaneTypePitch, {{5, 0}});
    patch.pitch.fill(0.25f);
    patch.hasBlocks = false;
    Start();
    EXPECT_EQ(patch.pitch[0], 0.25f);
    patch.hasBlocks = true;
    ForgetCurrentVoices();
    Start();
    EXPECT_EQ(patch.pitch[0], 0.25f) << "the block names no current voice";
}

// Two lookups are covered: GetTransposeAtVoiceStart goes by the lane's start step,
// GetCurrentTranspose by the step the voice is on. The start step is index 1, so a lookup that
// ignored it would return 5 instead of -7. One step later the two-step sequence wraps to index 0
// and the answer becomes 5, without the 90 cents.
TEST_F(PitchLaneFixture, TheSampleLaneReadsTheTranspose)
{
    PitchLane& lane = AddPitch<PitchLane>(kLaneTypePitch, {{5, 90}, {-7, -40}});
    lane.GetSequenceControl().GetStartStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
    RhythmicStepGeneratorSubRateParams& block = blocks[1];
    // The block is reset and given its generator again before the call, so that the answer has to
    // come from the lane's start step and not from a step left over in the block.
    block.Init(nullptr);
    block.owningGenerator = &generator;
    EXPECT_EQ(lane.GetTransposeAtVoiceStart(*vector.GetVoice(1), block), -7.0f) << "tune does not count";
    Start();
    EXPECT_EQ(lane.GetCurrentTranspose(*vector.GetVoice(1), blocks[1]), -7.0f);
    for (int i = 0; i < kStepTicks; ++i)
        Tick();
    EXPECT_EQ(lane.GetCurrentTranspose(*vector.GetVoice(1), blocks[1]), 5.0f);
    // With the steps gone, both lookups have to answer 0 instead of reaching for a step that is no
    // longer in the list.
    lane.GetSteps().DeleteChildObjects(0, 2, kChangeModeDirect);
    EXPECT_EQ(lane.GetCurrentTranspose(*vector.GetVoice(1), blocks[1]), 0.0f);
    EXPECT_EQ(lane.GetTransposeAtVoiceStart(*vector.GetVoice(1), blocks[1]), 0.0f);
}

// The fixed-mod lane glides from the entry pitch of its step to the next step's pitch
// over the gate, by its curve, into the pitch offset of the voice at the evaluated
// position, whether or not the block names a current voice.
TEST_F(PitchLaneFixture, TheFixedModLaneGlidesByItsCurve)
{
    using Transition = StepTransitionTypeParameterDescriptor;
    // The curve is what the two settings should lead to. A lane smoothing other than kUseSteps
    // overrides the steps: kLinear over kStep steps glides linearly. With kUseSteps the step's own
    // transition decides, so kLog steps glide by kLog.
    struct Case
    {
        int32_t smoothing;
        int32_t stepTransition;
        int32_t curve;
    };
    const Case cases[] = {
        {Transition::kLinear, Transition::kStep, Transition::kLinear},
        {Transition::kExp, Transition::kStep, Transition::kExp},
        {Transition::kLog, Transition::kLinear, Transition::kLog},
        {Transition::kStep, Transition::kExp, Transition::kStep},
        {LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps, Transition::kLog, Transition::kLog},
        {LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps, Transition::kStep, Transition::kStep},
    };
    const std::vector<StepPitch> pitches = {{2, 0}, {4, 0}, {-1, -25}};
    FixedModPitchLane& lane = AddPitch<FixedModPitchLane>(kLaneTypeFixedModPitch, pitches);
    // The plain lane writes nothing in this state, so offsets that follow the glide below also
    // show where the two lanes differ.
    ForgetCurrentVoices();
    for (const Case& c : cases) {
        lane.GetStepSmoothing().SetValue(IntValue(c.smoothing), kChangeModeDirect);
        for (int32_t i = 0; i < 3; ++i)
            lane.GetSteps().GetTypedStep(i)->GetTransitionType().SetValue(IntValue(c.stepTransition),
                                                                          kChangeModeDirect);
        Start();
        for (int64_t tick = 1; tick <= 60; ++tick) {
            Tick();
            const int64_t step = tick / kStepTicks;
            const StepPitch& a = pitches[size_t(step % 3)];
            // The target wraps as the steps do: the last step, at -1.25, glides up towards the
            // first, at 2.
            const StepPitch& b = pitches[size_t((step + 1) % 3)];
            for (int32_t voice = 0; voice < 4; ++voice) {
                // The glide follows the gate phase and not the tick count, so the phase is read
                // from the voice's own block after the Tick(). With kStep the added term is zero
                // and the entry pitch is held. Truncation comes last, inside OffsetOf, after the
                // glide has been added in float; doing it earlier could break the exact
                // comparison.
                const float g = blocks[size_t(voice)].timing.gatePhase;
                const float from = float(StepPitch16(a.transpose, a.cents));
                const float e = c.curve == Transition::kStep
                                    ? 0.0f
                                    : (float(StepPitch16(b.transpose, b.cents)) - from) * Transition::Curve(c.curve, g);
                ASSERT_EQ(patch.pitch[size_t(voice)], OffsetOf(from + e))
                    << "smoothing " << c.smoothing << ", tick " << tick << ", voice " << voice;
            }
        }
    }
    // Linear, +2 towards +4, half way through the gate: +3.
    const float g = 0.5f;
    // The loop takes its expectation from the same Curve() function and so cannot vouch for the
    // curve itself. This fixed case does so for the linear one: 131072 + 131072 x 0.5 = 196608,
    // which is 3 semitones.
    EXPECT_EQ(
        OffsetOf(float(StepPitch16(2, 0))
                 + (float(StepPitch16(4, 0)) - float(StepPitch16(2, 0))) * Transition::Curve(Transition::kLinear, g)),
        3.0f);
}

// A lane of one step glides towards itself, so the offset is steady through the gate whatever the
// smoothing: 7 on note 60, and 8 on note 61, where class 8 gets +1. The offsets are not refilled
// between ticks here, so the 0 expected on the timing lane's rest step has to be written by the
// lane; a merely held offset would still read 7 or 8.
TEST_F(PitchLaneFixture, TheFixedModLaneIsSilentOnARestStep)
{
    generator.GetTimingLane().GetSteps().GetTimingStep(1)->GetStepType().SetValue(
        IntValue(ParameterDescriptorStepType::kRest), kChangeModeDirect);
    FixedModPitchLane& lane = AddPitch<FixedModPitchLane>(kLaneTypeFixedModPitch, {{7, 0}});
    lane.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
    Start();
    for (int64_t tick = 1; tick <= 40; ++tick) {
        Tick();
        const bool rest = (tick / kStepTicks) % 4 == 1;
        for (int32_t voice = 0; voice < 4; ++voice) {
            const float f = Snapped(float(StepPitch16(7, 0)), 60 + voice, 0, kTestScaleRows[0].second);
            ASSERT_EQ(patch.pitch[size_t(voice)], rest ? 0.0f : OffsetOf(f)) << "tick " << tick;
        }
    }
}

// Writes a lane, reads the message into a new lane, writes that one and compares the bytes, first
// untouched and then filled. Equal bytes cannot reveal a field that the first write already
// dropped, which is why the filled pass also looks at single values.
TEST(PitchLaneStorage, LanesAndStepsReadBackEqual)
{
    PitchLane lane("Pitch Lane", 0, false);
    FixedModPitchLane fixed("Fixed Mod Pitch Lane", 0, false);
    EXPECT_EQ(lane.GetDisplayPrefix(), "Pitch Lane ");
    EXPECT_EQ(fixed.GetDisplayPrefix(), "Fixed Mod Pitch Lane ");
    EXPECT_EQ(fixed.GetTypeName(), "FixedModPitchLane");
    EXPECT_EQ(lane.GetSteps().GetChildTypeName(), "PitchStep");
    EXPECT_EQ(fixed.GetStepSmoothing().GetStoredValue(), LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps);
    // Spreads the settings over three steps, so that a value landing on the wrong step would show.
    // A failing ASSERT_EQ in here leaves the lambda, not the test that calls it.
    const auto fill = [](PitchStepList& steps) {
        ASSERT_EQ(steps.CreateChildObjects(0, 3, kChangeModeDirect), 3);
        steps.GetTypedStep(0)->GetTranspose().SetValue(IntValue(-24), kChangeModeDirect);
        steps.GetTypedStep(1)->GetTune().SetValue(IntValue(-1150), kChangeModeDirect);
        steps.GetTypedStep(2)->GetProbability().SetValue(IntValue(35), kChangeModeDirect);
        steps.GetTypedStep(2)->GetTransitionType().SetValue(IntValue(3), kChangeModeDirect);
    };
    for (int filled = 0; filled < 2; ++filled) {
        if (filled != 0) {
            fill(lane.GetSteps());
            fill(fixed.GetSteps());
            lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
            lane.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
            lane.GetBaseKey().SetValue(IntValue(9), kChangeModeDirect);
            lane.GetScaleType().SetValue(IntValue(2), kChangeModeDirect);
            fixed.GetStepSmoothing().SetValue(IntValue(2), kChangeModeDirect);
            fixed.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
            fixed.GetBaseKey().SetValue(IntValue(4), kChangeModeDirect);
            fixed.GetScaleType().SetValue(IntValue(25), kChangeModeDirect);
        }
        TavuProtocolMessage::PitchLane message;
        lane.WriteToMessage(message);
        PitchLane read("Pitch Lane", 0, false);
        read.ReadFromMessage(message);
        TavuProtocolMessage::PitchLane again;
        read.WriteToMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << "filled " << filled;

        TavuProtocolMessage::FixedModPitchLane fixedMessage;
        fixed.WriteToMessage(fixedMessage);
        FixedModPitchLane fixedRead("Fixed Mod Pitch Lane", 0, false);
        fixedRead.ReadFromMessage(fixedMessage);
        TavuProtocolMessage::FixedModPitchLane fixedAgain;
        fixedRead.WriteToMessage(fixedAgain);
        EXPECT_EQ(fixedAgain.SerializeAsString(), fixedMessage.SerializeAsString()) << "filled " << filled;
        if (filled != 0) {
            // List position and stored number are separate numberings: position 2 is stored as 20
            // and position 25 as 16. Reading has to map the number back, so the lane read from the
            // message reports 2 again. Reordering the list must leave the stored numbers as they
            // are.
            EXPECT_EQ(message.scale_type().value(), 20) << "\"Hrmnic Maj\" is stored as its scale type";
            EXPECT_EQ(fixedMessage.scale_type().value(), 16) << "\"Enigmatic\"";
            EXPECT_EQ(read.GetScaleType().GetStoredValue(), 2);
            EXPECT_EQ(message.steps(1).tune_cents().value(), -1150.0f);
            EXPECT_EQ(message.steps(0).transpose().value(), -24);
            EXPECT_EQ(read.GetSteps().GetTypedStep(2)->GetProbability().GetStoredValue(), 35);
            EXPECT_EQ(fixedRead.GetBaseKey().GetStoredValue(), 4);
        }
    }
}

// Both pitch lanes from stored forms built field by field, every field set to something
// other than its default: the lanes take those values (the scale type by its position in
// the list), and writing carries every field.
TEST(PitchLaneStorage, LanesBuiltFieldByFieldAreReadAndWrittenBackWhole)
{
    struct Step
    {
        int32_t transpose, tune, probability, transition;
    };
    // The values differ between fields and between steps, so a swap shows up. The probability of 0
    // matters: the field is a message of its own, so a stored 0 is distinct from a field that is
    // not set, and must come back as 0 and not as the default 100.
    const Step steps[] = {{-24, 350, 60, 3}, {7, -1150, 0, 1}, {24, 1200, 35, 2}};
    // Generic because the two lane messages are unrelated types that both offer add_steps()
    // returning a PitchStep.
    const auto buildSteps = [&](auto& lane) {
        for (const Step& c : steps) {
            TavuProtocolMessage::PitchStep& step = *lane.add_steps();
            step.mutable_transpose()->set_value(c.transpose);
            step.mutable_tune_cents()->set_value(float(c.tune));
            step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
            step.mutable_step_transition_type()->set_value(c.transition);
        }
    };
    const auto expectSteps = [&](PitchStepList& list) {
        ASSERT_EQ(list.GetNumChildren(), 3);
        for (int i = 0; i < 3; ++i) {
            PitchStep& step = *list.GetTypedStep(i);
            EXPECT_EQ(step.GetTranspose().GetStoredValue(), steps[i].transpose) << i;
            EXPECT_EQ(step.GetTune().GetStoredValue(), steps[i].tune) << i;
            EXPECT_EQ(step.GetProbability().GetStoredValue(), steps[i].probability) << i;
            EXPECT_EQ(step.GetTransitionType().GetStoredValue(), steps[i].transition) << i;
        }
    };

    // "Use Shape" and "Use Scale" in passes that tell the two apart.
    for (int pass = 0; pass < Testing::FlagPasses(2); ++pass) {
        SCOPED_TRACE(pass);
        const bool useShape = Testing::FlagInPass(pass, 0);
        const bool useScale = Testing::FlagInPass(pass, 1);
        TavuProtocolMessage::PitchLane built;
        buildSteps(built);
        built.mutable_use_shape()->set_value(useShape);
        built.mutable_use_scale()->set_value(useScale);
        built.mutable_base_key()->set_value(9);
        built.mutable_scale_type()->set_value(20); // "Hrmnic Maj", position 2
        PitchLane lane("Pitch Lane", 0, false);
        lane.ReadFromMessage(built);
        expectSteps(lane.GetSteps());
        EXPECT_EQ(lane.GetUseShape().GetStoredValue(), useShape ? 1 : 0);
        EXPECT_EQ(lane.GetUseScale().GetStoredValue(), useScale ? 1 : 0);
        EXPECT_EQ(lane.GetBaseKey().GetStoredValue(), 9);
        EXPECT_EQ(lane.GetScaleType().GetStoredValue(), 2);
        TavuProtocolMessage::PitchLane written;
        lane.WriteToMessage(written);
        EXPECT_TRUE(Testing::CarriesMessage(built, written));

        TavuProtocolMessage::FixedModPitchLane fixedBuilt;
        buildSteps(fixedBuilt);
        fixedBuilt.mutable_use_shape()->set_value(useShape);
        // This setting is stored by its list position, 2 in and 2 out, unlike the scale type
        // below, whose stored 16 has to turn into position 25.
        fixedBuilt.mutable_lane_level_step_transition_type()->set_value(2);
        fixedBuilt.mutable_use_scale()->set_value(useScale);
        fixedBuilt.mutable_base_key()->set_value(4);
        fixedBuilt.mutable_scale_type()->set_value(16); // "Enigmatic", position 25
        FixedModPitchLane fixed("Fixed Mod Pitch Lane", 0, false);
        fixed.ReadFromMessage(fixedBuilt);
        expectSteps(fixed.GetSteps());
        EXPECT_EQ(fixed.GetUseShape().GetStoredValue(), useShape ? 1 : 0);
        EXPECT_EQ(fixed.GetStepSmoothing().GetStoredValue(), 2);
        EXPECT_EQ(fixed.GetUseScale().GetStoredValue(), useScale ? 1 : 0);
        EXPECT_EQ(fixed.GetBaseKey().GetStoredValue(), 4);
        EXPECT_EQ(fixed.GetScaleType().GetStoredValue(), 25);
        TavuProtocolMessage::FixedModPitchLane fixedWritten;
        fixed.WriteToMessage(fixedWritten);
        EXPECT_TRUE(Testing::CarriesMessage(fixedBuilt, fixedWritten));
    }
}

TEST(PitchLaneStorage, OlderAndUnknownStoredValues)
{
    // A plain lane stored without the scale keeps the lane's scale settings.
    PitchLane lane("Pitch Lane", 0, false);
    // Values other than the defaults go in first; otherwise keeping a setting could not be told
    // from resetting it.
    lane.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
    lane.GetBaseKey().SetValue(IntValue(5), kChangeModeDirect);
    lane.GetScaleType().SetValue(IntValue(7), kChangeModeDirect);
    TavuProtocolMessage::PitchLane older;
    older.mutable_use_shape()->set_value(1);
    older.add_steps()->mutable_transpose()->set_value(3);
    lane.ReadFromMessage(older);
    EXPECT_EQ(lane.GetUseShape().GetStoredValue(), 1);
    EXPECT_EQ(lane.GetUseScale().GetStoredValue(), 1);
    EXPECT_EQ(lane.GetBaseKey().GetStoredValue(), 5);
    EXPECT_EQ(lane.GetScaleType().GetStoredValue(), 7);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 1);
    EXPECT_EQ(lane.GetSteps().GetTypedStep(0)->GetTranspose().GetStoredValue(), 3);
    // A scale type outside the table reads as "Major".
    older.mutable_scale_type()->set_value(99);
    // A scale type that is not set leaves the lane's 7 in place, as checked above, while an
    // unknown number replaces it with 0. The two cases must stay apart in the reading code.
    lane.ReadFromMessage(older);
    EXPECT_EQ(lane.GetScaleType().GetStoredValue(), 0);
    // The fixed-mod lane takes the default message for every missing field.
    FixedModPitchLane fixed("Fixed Mod Pitch Lane", 0, false);
    fixed.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
    fixed.GetBaseKey().SetValue(IntValue(5), kChangeModeDirect);
    // The same absent fields that PitchLane keeps are reset here: "Use Scale" goes from 1 to 0 and
    // the base key from 5 to 0. The two lanes therefore cannot share one rule for absent fields.
    fixed.ReadFromMessage(TavuProtocolMessage::FixedModPitchLane());
    EXPECT_EQ(fixed.GetUseScale().GetStoredValue(), 0);
    EXPECT_EQ(fixed.GetBaseKey().GetStoredValue(), 0);
    EXPECT_EQ(fixed.GetStepSmoothing().GetStoredValue(), 0);
    // A step keeps its probability and transition when they are not stored, and resets.
    PitchStep step;
    step.GetProbability().SetValue(IntValue(20), kChangeModeDirect);
    step.GetTransitionType().SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::PitchStep stored;
    stored.mutable_transpose()->set_value(-3);
    step.ReadFromMessage(stored);
    EXPECT_EQ(step.GetTranspose().GetStoredValue(), -3);
    EXPECT_EQ(step.GetProbability().GetStoredValue(), 20);
    EXPECT_EQ(step.GetTransitionType().GetStoredValue(), 2);
    step.GetTune().SetValue(IntValue(300), kChangeModeDirect);
    // The tune was just set to 300, so all four settings except none at default have something to
    // lose here; probability returns to 100 and not to 0.
    EXPECT_TRUE(step.RecallDefaultSettings());
    EXPECT_EQ(step.GetTranspose().GetStoredValue(), 0);
    EXPECT_EQ(step.GetTune().GetStoredValue(), 0);
    EXPECT_EQ(step.GetProbability().GetStoredValue(), 100);
    EXPECT_EQ(step.GetTransitionType().GetStoredValue(), 0);
}

TEST_F(PitchLaneFixture, TheLaneSlotStoresBothPitchLanes)
{
    for (int32_t type : {kLaneTypePitch, kLaneTypeFixedModPitch}) {
        // Both passes use the same generator, so the previous pass's lane has to go first, or the
        // message would hold two lanes and the size check would fail.
        generator.GetLaneList().DeleteChildObjects(0, generator.GetLaneList().GetNumChildren(), kChangeModeDirect);
        if (type == kLaneTypePitch)
            AddPitch<PitchLane>(type, {{4, 10}, {-2, 0}});
        else
            AddPitch<FixedModPitchLane>(type, {{4, 10}, {-2, 0}});
        TavuProtocolMessage::RhythmicStepGenerator message;
        generator.WriteGeneratorMessage(message);
        ASSERT_EQ(message.value_lanes_size(), 1);
        // The lane case tells which kind of lane the slot holds. Checking it keeps the two pitch
        // lanes, whose steps look the same, from being stored as each other.
        EXPECT_EQ(message.value_lanes(0).lane_case(),
                  type == kLaneTypePitch ? TavuProtocolMessage::RhythmicStepGeneratorLane::kPitch
                                         : TavuProtocolMessage::RhythmicStepGeneratorLane::kFixedModPitch);
        Testing::StepLaneGenerator read;
        // The limit admits one lane of this type and is set before the message is read. That lane
        // then gets the number 1 after its display prefix.
        read.GetLaneList().SetTypeLimit(type, 1);
        read.ReadGeneratorMessage(message);
        TavuProtocolMessage::RhythmicStepGenerator again;
        read.WriteGeneratorMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << "type " << type;
        EXPECT_EQ(read.GetLaneList().GetLane(0)->GetDisplayName(),
                  type == kLaneTypePitch ? "Pitch Lane 1" : "Fixed Mod Pitch Lane 1");
    }
}

// A sample step of fixed pitch "On" holds the voice's offset: the plain pitch lane writes
// nothing while it is the sample lane's current step, and the steps of the other settings
// follow the pitch lane. The sample lane takes its step first here, so that the pitch lane
// asks about the step being entered.
TEST_F(PitchLaneFixture, ASampleStepOfFixedPitchHoldsTheOffset)
{
    const std::vector<StepPitch> pitches = {{5, 0}, {7, 0}, {-3, 0}, {12, 0}};
    // Both lanes have four steps, so one index serves both lists. At the entries the expected
    // offsets are 5, nothing, -3 and 12: of the four settings, plain "On" alone holds the offset.
    const int32_t fixed[] = {ZR3Step::kFixedPitchOff, ZR3Step::kFixedPitchOn, ZR3Step::kFixedPitchOriginal,
                             ZR3Step::kFixedPitchOnPlusPitchLane};
    auto& samples = AddLane<ZR3Lane>(kLaneTypeSample, 4);
    for (int32_t i = 0; i < 4; ++i)
        samples.GetZR3Step(i)->GetFixedPitch().SetValue(IntValue(fixed[i]), kChangeModeDirect);
    AddPitch<PitchLane>(kLaneTypePitch, pitches);
    generator.GetLaneList().SetTypeRank(kLaneTypeSample, 0);
    generator.GetLaneList().SetTypeRank(kLaneTypePitch, 1);
    generator.GetLaneList().RefreshLaneIndices();
    Start();
    // Puts the sample lane on its first step next to the pitch lane. Without this the two lanes
    // would not stand on the same step, and the shared index in the loop would not hold.
    StartSampleLane(samples);
    for (int64_t tick = 1; tick <= 80; ++tick) {
        patch.pitch.fill(99.0f);
        Tick();
        const size_t step = size_t((tick / kStepTicks) % 4);
        const bool entry = tick % kStepTicks == 0;
        const float expected = entry && fixed[step] != ZR3Step::kFixedPitchOn
                                   ? OffsetOf(float(StepPitch16(pitches[step].transpose, 0)))
                                   : 99.0f;
        for (int32_t voice = 0; voice < 4; ++voice)
            ASSERT_EQ(patch.pitch[size_t(voice)], expected) << "tick " << tick << ", voice " << voice;
    }
}

// With "Use Shape" the plain lane writes every tick; inside a sample step of fixed pitch "On"
// it writes nothing, in the wave sequencer's order too (pitch lane before sample lane).
TEST_F(PitchLaneFixture, InsideASampleStepOfFixedPitchTheShapedOffsetIsHeld)
{
    const std::vector<StepPitch> pitches = {{4, 0}, {-2, 0}};
    const int32_t fixed[] = {ZR3Step::kFixedPitchOff, ZR3Step::kFixedPitchOn};
    HalfShapeFirst();
    auto& samples = AddLane<ZR3Lane>(kLaneTypeSample, 2);
    for (int32_t i = 0; i < 2; ++i)
        samples.GetZR3Step(i)->GetFixedPitch().SetValue(IntValue(fixed[i]), kChangeModeDirect);
    PitchLane& lane = AddPitch<PitchLane>(kLaneTypePitch, pitches);
    lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
    // HalfShapeFirst() set the ranks before the sample and pitch lanes were added, so the lane
    // order is refreshed once more now that they are in the list.
    generator.GetLaneList().RefreshLaneIndices();
    Start();
    StartSampleLane(samples);
    int written = 0;
    for (int64_t tick = 1; tick <= 60; ++tick) {
        patch.pitch.fill(99.0f);
        Tick();
        // Entry ticks are left out because the pitch lane runs before the sample lane here, so at
        // an entry it still asks about the sample step being left.
        if (tick % kStepTicks == 0)
            continue; // the step's entry
        const size_t step = size_t((tick / kStepTicks) % 2);
        for (int32_t voice = 0; voice < 4; ++voice) {
            if (fixed[step] == ZR3Step::kFixedPitchOn) {
                ASSERT_EQ(patch.pitch[size_t(voice)], 99.0f) << "tick " << tick << ", voice " << voice;
            } else {
                // Tests that something was written, not which value. The shaped offsets are 2 and
                // -1 here, so 99 cannot be one of them.
                ASSERT_NE(patch.pitch[size_t(voice)], 99.0f) << "tick " << tick << ", voice " << voice;
                ++written;
            }
        }
    }
    // Makes sure that the loop met ticks on which the lane writes; holding the offset all the time
    // would otherwise satisfy half of the checks.
    EXPECT_GT(written, 0);
}

} // namespace
} // namespace Corvane
