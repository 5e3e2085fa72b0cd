/*
 * Checks how a volume lane turns step levels into a volume factor for each voice, and how those
 * levels are stored. The fixture tests run the generator tick by tick or call ApplyToVoice()
 * directly, then compare the patch's volume array with VolumeGain(). Use Shape decides whether the
 * shape output multiplies the factor and whether a gate end silences the voice. The storage tests
 * work on lanes without a generator, and the last test takes the lane through a whole generator
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PulseWidthLane.h"
#include "ShapeLane.h"
#include "StepLaneFixture.h"
#include "StoredMessageExpectations.h"
#include "VolumeLane.h"

namespace Corvane {
namespace {

using Testing::StepLaneFixture;

// 10^(v / 200) of a level in tenths of a dB; silent at -85.0 dB and below.
float VolumeGain(int32_t tenthsDb)
{
    // For example, -60 gives 10^-0.3, about 0.501, and -849 still gives about 0.000057. At -850
    // the result is exactly 0 and no longer follows the formula.
    return tenthsDb <= -850 ? 0.0f : float(std::pow(10.0, double(tenthsDb) / 200.0));
}

// Adds volume and shape lanes with given values to the generator under test.
class VolumeLaneFixture : public StepLaneFixture
{
protected:
    // Makes one step for each level, in the order given; levels are in tenths of a decibel.
    VolumeLane& AddVolume(const std::vector<int32_t>& levels)
    {
        auto& lane = AddLane<VolumeLane>(kLaneTypeVolume, int32_t(levels.size()));
        for (size_t i = 0; i < levels.size(); ++i)
            lane.GetSteps().GetTypedStep(int32_t(i))->GetVolume().SetValue(IntValue(levels[i]), kChangeModeDirect);
        return lane;
    }
    // The returned step belongs to the new lane and goes away with it. The lane has a single step,
    // so the same shape applies throughout.
    ShapeStep& AddShape(int32_t shape, int32_t level)
    {
        auto& lane = AddLane<ShapeLane>(kLaneTypeShape, 1);
        ShapeStep& step = *lane.GetSteps().GetTypedStep(0);
        step.GetShape().SetValue(IntValue(shape), kChangeModeDirect);
        step.GetLevel().SetValue(IntValue(level), kChangeModeDirect);
        step.GetScaleByGate().SetValue(IntValue(0), kChangeModeDirect);
        return step;
    }
    // The wave sequencer's order: the shape lane runs before the volume lane.
    void UseWaveSequencerRanks()
    {
        // Indexed by lane type number. The lanes must be added before this call, since the refresh
        // at the end works on the lanes then in the list.
        const int32_t ranks[] = {9, 8, 7, 6, 5, 0, 1, 3, 4, 2};
        for (int32_t type = 0; type < 10; ++type)
            generator.GetLaneList().SetTypeRank(type, ranks[type]);
        generator.GetLaneList().RefreshLaneIndices();
    }
};

TEST_F(VolumeLaneFixture, EachStepsLevelBecomesTheVoicesVolumeFactor)
{
    // The list holds unity, a cut, a boost, the silent bottom and, with -849, the lowest level
    // that is still audible.
    const std::vector<int32_t> levels = {0, -60, -850, 60, -200, -849};
    AddVolume(levels);
    Start();
    for (int64_t tick = 1; tick <= 120; ++tick) {
        Tick();
        // Step n covers the ticks from n * kStepTicks up to the one before (n + 1) * kStepTicks,
        // and the list starts over after its sixth level. Counting begins at 1, so the very first
        // step is seen for one tick less.
        const int32_t level = levels[size_t((tick / kStepTicks) % int64_t(levels.size()))];
        // The tolerance is relative to the gain. At -850 it becomes zero, so a silent step must
        // give exactly 0.
        for (int32_t voice = 0; voice < 4; ++voice)
            ASSERT_NEAR(patch.volume[size_t(voice)], VolumeGain(level), 2e-6f * VolumeGain(level))
                << "tick " << tick << ", level " << level << ", voice " << voice;
    }
    // These two check the helper itself, since the loop above takes its expected values from it.
    EXPECT_EQ(VolumeGain(0), 1.0f);
    EXPECT_NEAR(VolumeGain(-60), 0.501f, 0.001f);
}

// With "Use Shape" the factor follows the shape output every tick; without it the entry's
// factor holds for the step.
TEST_F(VolumeLaneFixture, TheShapeScalesTheFactorEveryTick)
{
    struct Case
    {
        const char* name;
        int32_t shape;
        int32_t level;
        bool useShape;
    };
    const Case cases[] = {
        {"all on at half level", 0, 50, true},
        {"sine", 2, 100, true},
        {"sine, not used", 2, 100, false},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty lane list; otherwise the volume and shape lanes of the
        // case before would still be there.
        generator.GetLaneList().DeleteChildObjects(0, generator.GetLaneList().GetNumChildren(), kChangeModeDirect);
        VolumeLane& lane = AddVolume({0, -60});
        lane.GetUseShape().SetValue(IntValue(c.useShape ? 1 : 0), kChangeModeDirect);
        AddShape(c.shape, c.level);
        // The shape lane is added last, but it has to run before the volume lane so that the
        // factor uses the shape output of the same tick.
        UseWaveSequencerRanks();
        Start();
        for (int64_t tick = 1; tick <= 40; ++tick) {
            Tick();
            const float gain = VolumeGain((tick / kStepTicks) % 2 == 0 ? 0 : -60);
            for (int32_t voice = 0; voice < 4; ++voice) {
                // The shape value is taken from the voice's block and not worked out here, so the
                // test covers the multiplication and not the waveform.
                const float shape = blocks[size_t(voice)].shapeOutput;
                const float expected = c.useShape ? gain * shape : gain;
                ASSERT_NEAR(patch.volume[size_t(voice)], expected, 1e-6f)
                    << c.name << ", tick " << tick << ", voice " << voice;
            }
        }
        // A check with a fixed number, independent of the block: level 50 gives a shape of 0.5,
        // and 0.5 times a gain of 1 is 0.5. It needs 40 / kStepTicks to be even, so that the run
        // ends on the 0 dB step.
        if (c.shape == 0) {
            EXPECT_NEAR(patch.volume[0], 0.5f * VolumeGain(0), 1e-6f) << "a 0 dB step at a shape of 0.5";
        }
    }
}

TEST_F(VolumeLaneFixture, AGateEndSilencesTheVoiceUntilTheNextStep)
{
    auto& gate = AddLane<PulseWidthLane>(kLaneTypeGate, 1);
    gate.GetSteps().GetTypedStep(0)->GetStepValue().SetValue(IntValue(50), kChangeModeDirect);
    for (bool useShape : {false, true}) {
        // The gate lane was added first and stays at index 0. Only the volume lane of the previous
        // pass is removed, and on the first pass there is nothing to remove.
        generator.GetLaneList().DeleteChildObjects(1, generator.GetLaneList().GetNumChildren() - 1, kChangeModeDirect);
        VolumeLane& lane = AddVolume({-60});
        lane.GetUseShape().SetValue(IntValue(useShape ? 1 : 0), kChangeModeDirect);
        Start();
        for (int64_t tick = 1; tick <= 40; ++tick) {
            Tick();
            // A gate phase of exactly 1 marks a gate that has ended.
            const bool ended = blocks[0].timing.gatePhase == 1.0f;
            // With Use Shape on, the gate end does not silence the voice; the shape output is then
            // what scales it. No shape lane exists here and the full gain is expected, so that
            // output has to be 1.
            const float expected = ended && !useShape ? 0.0f : VolumeGain(-60);
            ASSERT_NEAR(patch.volume[0], expected, 1e-6f) << "use shape " << useShape << ", tick " << tick;
            // Makes sure that the ended state really occurs in every full step. Without this, a
            // gate that never ended would pass unnoticed.
            if (tick % kStepTicks == kStepTicks - 1) {
                ASSERT_TRUE(ended) << "a 50 % gate has ended by the step's last tick";
            }
        }
    }
}

TEST_F(VolumeLaneFixture, NoVoiceNoBlockOrNoStepWritesNothing)
{
    VolumeLane& lane = AddVolume({-60});
    // 0.25 is a marker that the lane would not write by itself, because its only step gives about
    // 0.501. Finding it unchanged shows that nothing was written.
    patch.volume.fill(0.25f);
    patch.hasBlocks = false;
    Start();
    Tick();
    // The block is available again, so in the next part only the missing current voices can keep
    // the lane from writing.
    patch.hasBlocks = true;
    EXPECT_EQ(patch.volume[0], 0.25f) << "no volume block";
    ForgetCurrentVoices();
    Start();
    Tick();
    EXPECT_EQ(patch.volume[1], 0.25f) << "no current voice";
    lane.GetSteps().DeleteChildObjects(0, 1, kChangeModeDirect);
    // Called directly with a voice and a block, so that the empty step list is the only thing that
    // can stop the write.
    lane.ApplyToVoice(*vector.GetVoice(1), blocks[1]);
    EXPECT_EQ(patch.volume[1], 0.25f) << "no step";
}

// No Start() or Tick() comes before the call, so the lane has to take the level from its start
// step. Step 1 at -30 gives about 0.708; step 0 would give about 0.251, and applying the shape of
// 0.5 would give about 0.354.
TEST_F(VolumeLaneFixture, AStartingVoiceTakesItsFirstStepsGainWithoutTheShape)
{
    VolumeLane& lane = AddVolume({-120, -30});
    lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
    lane.GetSequenceControl().GetStartStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
    RhythmicStepGeneratorSubRateParams& block = blocks[3];
    // Init() comes first, so that the generator and the shape output set after it stay in place.
    block.Init(nullptr);
    block.owningGenerator = &generator;
    block.shapeOutput = 0.5f;
    lane.ApplyToVoice(*vector.GetVoice(3), block);
    EXPECT_NEAR(patch.volume[3], VolumeGain(-30), 1e-6f);
    EXPECT_EQ(patch.volume[0], 0.0f) << "only the voice's entry";
}

TEST(VolumeLaneStorage, LevelsAreStoredInDecibels)
{
    VolumeLane lane("Volume Lane", 0, false);
    EXPECT_EQ(lane.GetDisplayPrefix(), "Volume Lane ");
    EXPECT_EQ(lane.GetTypeName(), "VolumeLane");
    EXPECT_EQ(lane.GetSteps().GetChildTypeName(), "VolumeStep");
    struct Case
    {
        int32_t level;
        float stored;
    };
    // Levels are stored as decibels, a tenth of the parameter value, so -849 becomes -84.9. The
    // bottom is the exception: -850 is stored as -1000.
    const Case cases[] = {{0, 0.0f}, {-60, -6.0f}, {60, 6.0f}, {-849, -84.9f}, {-850, -1000.0f}};
    // The first pass stores the lane as constructed. The second fills the same lane, inserting its
    // five steps at index 0 so that step i matches cases[i].
    for (int filled = 0; filled < 2; ++filled) {
        if (filled != 0) {
            lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
            ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 5, kChangeModeDirect), 5);
            for (int32_t i = 0; i < 5; ++i)
                lane.GetSteps().GetTypedStep(i)->GetVolume().SetValue(IntValue(cases[i].level), kChangeModeDirect);
            lane.GetSteps().GetTypedStep(2)->GetProbability().SetValue(IntValue(30), kChangeModeDirect);
        }
        TavuProtocolMessage::VolumeLane message;
        lane.WriteToMessage(message);
        VolumeLane read("Volume Lane", 0, false);
        read.ReadFromMessage(message);
        TavuProtocolMessage::VolumeLane again;
        read.WriteToMessage(again);
        // Writing, reading and writing again must give the same bytes, so nothing that the lane
        // writes is lost or altered on the way.
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << "filled " << filled;
        if (filled != 0) {
            EXPECT_EQ(read.GetUseShape().GetStoredValue(), 1);
            for (int32_t i = 0; i < 5; ++i) {
                EXPECT_FLOAT_EQ(message.steps(i).volume_db().value(), cases[i].stored) << cases[i].level;
                EXPECT_EQ(read.GetSteps().GetTypedStep(i)->GetVolume().GetStoredValue(), cases[i].level);
            }
            EXPECT_EQ(read.GetSteps().GetTypedStep(2)->GetProbability().GetStoredValue(), 30);
        }
    }
    // Read back as the nearest tenth; a missing "Use Shape" is off, a missing probability
    // stays.
    TavuProtocolMessage::VolumeLane older;
    // -12.34 dB is -123.4 tenths and becomes -123, while -12.36 dB is -123.6 and becomes -124.
    // Cutting off the fraction would give -123 for both.
    older.add_steps()->mutable_volume_db()->set_value(-12.34f);
    older.add_steps()->mutable_volume_db()->set_value(-12.36f);
    VolumeLane read("Volume Lane", 0, false);
    // Switched on beforehand, so the 0 expected below shows that reading a message without the
    // field turns it off and does not leave it alone.
    read.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
    read.ReadFromMessage(older);
    EXPECT_EQ(read.GetUseShape().GetStoredValue(), 0);
    ASSERT_EQ(read.GetSteps().GetNumChildren(), 2);
    EXPECT_EQ(read.GetSteps().GetTypedStep(0)->GetVolume().GetStoredValue(), -123);
    EXPECT_EQ(read.GetSteps().GetTypedStep(1)->GetVolume().GetStoredValue(), -124);
    // The message gives no probability, so the step keeps the 100 it was created with.
    EXPECT_EQ(read.GetSteps().GetTypedStep(0)->GetProbability().GetStoredValue(), 100);
}

// A stored form built field by field, every field other than its default: the levels in
// tenths of a decibel (the bottom, -1000 dB stored, is -85.0 dB), and every field carried.
TEST(VolumeLaneStorage, ALaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    struct Step
    {
        float decibels;
        int32_t level, probability;
    };
    // The second step has a probability of 0. It is set explicitly and must come back as 0, not as
    // the 100 of a missing field.
    const Step steps[] = {{-6.0f, -60, 30}, {6.0f, 60, 0}, {-1000.0f, -850, 75}, {-84.5f, -845, 1}};
    TavuProtocolMessage::VolumeLane built;
    built.mutable_use_shape()->set_value(true);
    for (const Step& c : steps) {
        TavuProtocolMessage::VolumeStep& step = *built.add_steps();
        step.mutable_volume_db()->set_value(c.decibels);
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
    }
    VolumeLane lane("Volume Lane", 0, false);
    lane.ReadFromMessage(built);
    EXPECT_EQ(lane.GetUseShape().GetStoredValue(), 1);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetVolume().GetStoredValue(), steps[i].level) << i;
        EXPECT_EQ(lane.GetSteps().GetTypedStep(i)->GetProbability().GetStoredValue(), steps[i].probability) << i;
    }
    TavuProtocolMessage::VolumeLane written;
    lane.WriteToMessage(written);
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
}

TEST_F(VolumeLaneFixture, TheLaneSlotStoresTheVolumeLane)
{
    AddVolume({-60, 0});
    TavuProtocolMessage::RhythmicStepGenerator message;
    generator.WriteGeneratorMessage(message);
    ASSERT_EQ(message.value_lanes_size(), 1);
    ASSERT_EQ(message.value_lanes(0).lane_case(), TavuProtocolMessage::RhythmicStepGeneratorLane::kVolume);
    Testing::StepLaneGenerator read;
    // The new generator must allow a volume lane before it reads the message that contains one.
    read.GetLaneList().SetTypeLimit(kLaneTypeVolume, 1);
    read.ReadGeneratorMessage(message);
    // The result is null both when no lane of this type was found and when the lane is of another
    // class, so one check covers both.
    auto* lane = dynamic_cast<VolumeLane*>(read.FindLaneByType(kLaneTypeVolume));
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetSteps().GetTypedStep(0)->GetVolume().GetStoredValue(), -60);
    TavuProtocolMessage::RhythmicStepGenerator again;
    read.WriteGeneratorMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
    // An Off slot keeps a volume lane that no generator operation visits.
    read.GetLaneList().GetLane(0)->GetTypeParameter().SetValue(IntValue(kLaneTypeOff), kChangeModeDirect);
    EXPECT_NE(dynamic_cast<VolumeLane*>(read.GetLaneList().GetLane(0)->GetTypedObject()), nullptr);
    // The name is the lane's display prefix followed by 1 for the first slot, and it too stays
    // when the slot is Off.
    EXPECT_EQ(read.GetLaneList().GetLane(0)->GetDisplayName(), "Volume Lane 1");
}

} // namespace
} // namespace Corvane
