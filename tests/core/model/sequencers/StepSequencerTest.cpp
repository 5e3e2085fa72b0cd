/*
 * Exercises a step sequencer first on its own, for its admitted lanes, its identity and its stored
 * form, and then inside a voice modulator slot. Two helpers fill the timing lane and the step lane
 * so that both loop over the same number of steps. The slot tests install the sequencer, fill it,
 * start voices and then advance tick by tick, comparing the slot's output with the value that
 * plain integer arithmetic on the elapsed ticks predicts. The stored-form tests compare serialised
 * bytes, after a round trip through a message, a library file or a second slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ModulatorKinds.h"
#include "ObjectFile.h"
#include "RhythmicStepGeneratorSubRateParams.h"
#include "StepSeqLane.h"
#include "StepSequencer.h"
#include "TestEngine.h"
#include "../modulators/VoiceKindSlotFixture.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

// Reduces a sequencer to the bytes of its message, so one string comparison covers every field the
// message carries.
std::string WrittenStepSequencer(const StepSequencer& sequencer)
{
    TavuProtocolMessage::StepSequencer message;
    sequencer.WriteToMessage(message);
    return message.SerializeAsString();
}

// Steps of ticks each in Time mode, without crossfade, looping without end.
void LoopStepSequencerTiming(TimingLane& timing, int32_t count, int32_t ticks)
{
    timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
    timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
    // A fatal assertion requires a function returning void, and it leaves only this helper: the
    // calling test carries on after a failure here.
    ASSERT_EQ(timing.GetSteps().CreateChildObjects(0, count, kChangeModeDirect), count);
    for (int32_t i = 0; i < count; ++i)
        timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(ticks), kChangeModeDirect);
    SequenceControl& control = timing.GetSequenceControl();
    // Step indices count from zero: a count of 4 puts both the end and the loop end at step 3, so
    // the lane plays 0, 1, 2, 3, 0 and so on.
    control.GetEndStepIndex()->SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopEndStepIndex().SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
    // The slot tests depend on the repeat: the first runs 72 ticks over a sequence of 48, and the
    // steps have to come round again.
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
}

// Gives the sequencer's one step lane a step for each value, in percent, and loops over them. The
// lane must already exist; steps it already holds are not removed first. The returned reference
// points into the sequencer, so it must not outlive it.
StepSeqLane& FillStepSequencerLane(StepSequencer& sequencer, const std::vector<int32_t>& values)
{
    auto* lane = dynamic_cast<StepSeqLane*>(sequencer.FindLaneByType(kLaneTypeStepSequencer));
    EXPECT_NE(lane, nullptr);
    const auto count = int32_t(values.size());
    // The checks here are non-fatal because a function that returns a reference cannot hold a
    // fatal assertion.
    EXPECT_EQ(lane->GetSteps().CreateChildObjects(0, count, kChangeModeDirect), count);
    for (int32_t i = 0; i < count; ++i)
        lane->GetSteps().GetTypedStep(i)->GetStepValue().SetValue(IntValue(values[size_t(i)]), kChangeModeDirect);
    SequenceControl& control = lane->GetSequenceControl();
    control.GetEndStepIndex()->SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopEndStepIndex().SetValue(IntValue(count - 1), kChangeModeDirect);
    control.GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
    control.GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    return *lane;
}

TEST(StepSequencer, ANewSequencerHoldsOneStepLaneAndAdmitsOnlyItsThreeTypes)
{
    // Declared ahead of the sequencer, so it is built first and destroyed last.
    Testing::TestEngine engine;
    StepSequencer sequencer(nullptr, 1, false);
    const RhythmicStepGeneratorLaneList& lanes = sequencer.GetLaneList();
    ASSERT_EQ(lanes.GetNumLanes(), 1);
    EXPECT_EQ(lanes.GetLane(0)->GetLaneType(), kLaneTypeStepSequencer);
    EXPECT_NE(dynamic_cast<StepSeqLane*>(lanes.GetLane(0)->GetTypedObject()), nullptr);

    struct Case
    {
        int32_t type;
        int32_t limit;
    };
    // The three types in the test's name are step sequence, gate and shape, with one lane each.
    // Off has a limit too, but it stands for an empty slot.
    const Case cases[] = {
        {kLaneTypeOff, 16},     {kLaneTypePV6, 0},           {kLaneTypeQM7, 0},
        {kLaneTypeSample, 0},   {kLaneTypePitch, 0},         {kLaneTypeStepSequencer, 1},
        {kLaneTypeVectorEG, 0}, {kLaneTypeVolume, 0},        {kLaneTypeGate, 1},
        {kLaneTypeShape, 1},    {kLaneTypeFixedModPitch, 0}, {kLaneTypeFixedModStepSequencer, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lanes.GetTypeLimit(c.type), c.limit) << "type " << c.type;

    // A second step lane, or any type the limits leave out, is refused: the slot stays Off.
    for (int32_t type : {kLaneTypeStepSequencer, kLaneTypeSample, kLaneTypePitch, kLaneTypeVolume,
                         kLaneTypeFixedModPitch, kLaneTypeFixedModStepSequencer}) {
        // Each type gets its own sequencer, so a lane added for one type cannot use up a limit
        // that the next one is tested against.
        StepSequencer fresh(nullptr, 1, false);
        fresh.AddValueLane(type);
        // The count of 1 for the step type is the lane the constructor made: the added one was
        // refused. The other types must stay at 0.
        EXPECT_EQ(fresh.GetLaneList().GetTypeCount(type), type == kLaneTypeStepSequencer ? 1 : 0) << "type " << type;
    }
    // Takes the shape limit of 1 to its boundary and one past it; the count must stop at 1.
    sequencer.AddValueLane(kLaneTypeShape);
    EXPECT_EQ(sequencer.GetLaneList().GetTypeCount(kLaneTypeShape), 1) << "one shape lane fits";
    sequencer.AddValueLane(kLaneTypeShape);
    EXPECT_EQ(sequencer.GetLaneList().GetTypeCount(kLaneTypeShape), 1) << "a second does not";
}

TEST(StepSequencer, IdentifiesItselfAsTheStepSequencerKind)
{
    Testing::TestEngine engine;
    StepSequencer sequencer(nullptr, 1, false);
    EXPECT_STREQ(sequencer.GetModulatorTypeName(), "Step Sequencer");
    EXPECT_STREQ(sequencer.GetShortTypeName(), "Step Sequencer");
    EXPECT_EQ(sequencer.GetTypeName(), "StepSequencer");
    EXPECT_EQ(sequencer.GetSourceCategory(), ModulationSource::kCategoryLFO);
    EXPECT_EQ(sequencer.GetGeneratorDataType(), 10);
    EXPECT_EQ(sequencer.GetGeneratorKind(), 2);
    EXPECT_EQ(sequencer.GetFixedCost(), 1000);
    EXPECT_EQ(sequencer.GetDatabaseDataType()[0], TavuProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER);
    // Runs one below and two above the valid outputs 0 and 1, so out-of-range numbers, negative
    // ones included, must be answered with false and an empty name.
    for (int output = -1; output < 4; ++output) {
        EXPECT_EQ(sequencer.HasOutput(output), output == 0 || output == 1) << output;
        // The name starts with a space because it is a suffix: the slot test below sees it joined
        // to the slot's name as "Voice Step Sequencer 1 Output".
        EXPECT_EQ(sequencer.GetOutputName(output), sequencer.HasOutput(output) ? " Output" : "") << output;
    }
}

// Shares an engine and one recipe for a filled sequencer between the stored-form tests.
class StepSequencerStoredForm : public ::testing::Test
{
protected:
    // Sets a name, three timing steps, three step values, a second lane and the master switch. The
    // tests count on two of these numbers: 2 lanes and 3 timing steps.
    void Fill(StepSequencer& sequencer)
    {
        sequencer.GetNameParameter().SetValue(TextValue("Staircase"), kChangeModeDirect);
        LoopStepSequencerTiming(sequencer.GetTimingLane(), 3, 40);
        FillStepSequencerLane(sequencer, {10, -60, 100});
        sequencer.AddValueLane(kLaneTypeShape);
        sequencer.GetUseMaster().SetValue(IntValue(1), kChangeModeDirect);
    }

    Testing::TestEngine engine;
};

TEST_F(StepSequencerStoredForm, RoundTripsThroughItsMessageAndItsLibraryFile)
{
    // The untouched sequencer takes the same route as the filled one, so empty names and empty
    // lists are covered too.
    for (bool filled : {false, true}) {
        StepSequencer written(nullptr, 1, false);
        if (filled)
            Fill(written);
        TavuProtocolMessage::StepSequencer message;
        written.WriteToMessage(message);
        EXPECT_EQ(message.name(), filled ? "Staircase" : "");
        // The writer leaves both trigger fields unset, whatever the sequencer holds. The next test
        // covers the reading side.
        EXPECT_FALSE(message.has_trigger_at_note_on());
        EXPECT_FALSE(message.has_threshold_signed_percent());

        StepSequencer read(nullptr, 1, false);
        read.ReadFromMessage(message);
        EXPECT_EQ(WrittenStepSequencer(read), message.SerializeAsString()) << (filled ? "filled" : "default");
        EXPECT_EQ(read.GetLaneList().GetNumLanes(), filled ? 2 : 1);
        EXPECT_EQ(read.GetTimingLane().GetSteps().GetNumChildren(), filled ? 3 : 0);

        // The file name differs between the two rounds, so the second round cannot read what the
        // first one left behind.
        const std::string path = (engine.GetRoot() / (filled ? "filled.stepseq" : "default.stepseq")).string();
        TavuProtocolMessage::ObjectInfo info;
        // The name is the same in both rounds although the default sequencer's own name is empty,
        // so the name read back below must come from this record and not from the object.
        info.set_name("Staircase");
        ASSERT_TRUE(written.WriteObjectToFile(path, &info));
        StepSequencer fromFile(nullptr, 1, false);
        TavuProtocolMessage::ObjectInfo readInfo;
        ASSERT_TRUE(fromFile.ReadObjectFromFile(path, &readInfo));
        EXPECT_EQ(readInfo.name(), "Staircase");
        EXPECT_EQ(WrittenStepSequencer(fromFile), message.SerializeAsString()) << "from its file";
        TavuProtocolMessage::StepSequencer stored;
        // Reads the same file without a sequencer, which shows that its payload is the plain
        // message, byte for byte.
        EXPECT_TRUE(ReadMessageFile(path, stored, "StepSequencer", 1, nullptr)) << "a file of version 1";
        EXPECT_EQ(stored.SerializeAsString(), message.SerializeAsString());
    }
}

TEST_F(StepSequencerStoredForm, IgnoresTheTriggerFieldsAndReadsAMissingGeneratorAsDefaults)
{
    StepSequencer filled(nullptr, 1, false);
    Fill(filled);
    TavuProtocolMessage::StepSequencer message;
    filled.WriteToMessage(message);
    // Works on a copy, because the message without trigger fields is the reference for the
    // comparison below.
    TavuProtocolMessage::StepSequencer withTrigger = message;
    withTrigger.mutable_trigger_at_note_on()->set_value(true);
    withTrigger.mutable_threshold_signed_percent()->set_value(-40.0f);
    StepSequencer read(nullptr, 1, false);
    read.ReadFromMessage(withTrigger);
    // Equal bytes mean two things: the trigger values were not kept, and they did not disturb any
    // other stored field.
    EXPECT_EQ(WrittenStepSequencer(read), message.SerializeAsString());

    // The name is stored; a message without a generator gives the generator's defaults.
    TavuProtocolMessage::StepSequencer bare;
    bare.set_name("Bare");
    // Reads into the sequencer that was just filled, so the counts must drop from 2 lanes and 3
    // timing steps to 0. Reading replaces the old contents and does not merge with them. The
    // result also differs from a new sequencer, which starts with one lane.
    read.ReadFromMessage(bare);
    EXPECT_EQ(read.GetNameParameter().GetStoredValue(), "Bare");
    EXPECT_EQ(read.GetLaneList().GetNumLanes(), 0) << "the stored lanes replace the sequencer's";
    EXPECT_EQ(read.GetTimingLane().GetSteps().GetNumChildren(), 0);
    EXPECT_EQ(read.GetObjectInfo()->name(), "Bare") << "the record's name follows \"Name\"";
}

// The kind in a voice modulator slot over four lanes: each lane's output is the value of
// the step its timing has reached, a percent step value read as a fraction.
class StepSequencerSlotTest : public Testing::VoiceKindSlotFixture
{
};

TEST_F(StepSequencerSlotTest, TheSlotOutputFollowsTheStepsAtTheirBoundaries)
{
    ASSERT_TRUE(ModulatorKinds::IsBuilt(StepSequencer::kKind));
    StepSequencer& sequencer = SetKind<StepSequencer>(StepSequencer::kKind);
    EXPECT_EQ(Slot().GetNameParameter().GetStoredValue(), "Voice Step Sequencer 1");
    EXPECT_EQ(Slot().GetName(kSlotSource), "Voice Step Sequencer 1 Output");
    EXPECT_EQ(Slot().GetName(kSlotSource + 1), "Voice Step Sequencer 1 Output");
    EXPECT_EQ(Slot().GetCategory(), ModulationSource::kCategoryLFO);

    constexpr int32_t kTicks = 12;
    const std::vector<int32_t> values = {25, -50, 75, 100};
    LoopStepSequencerTiming(sequencer.GetTimingLane(), 4, kTicks);
    FillStepSequencerLane(sequencer, values);
    // The generator's block serves one voice and its lanes write lane 0 of the outputs.
    StartLane(0, 60);
    // Covers one and a half passes. Tick 11 still gives 0.25, tick 12 moves to -0.5, and tick 48
    // is back at 0.25 because 48 / 12 = 4 and 4 mod 4 = 0.
    for (int32_t tick = 1; tick <= 6 * kTicks; ++tick) {
        RunTicks(1);
        // Step k covers ticks k x 12 .. k x 12 + 11 after the start.
        const float expected = float(values[size_t((tick / kTicks) % 4)]) * 0.01f;
        ASSERT_FLOAT_EQ(Output()[0], expected) << "tick " << tick;
    }
}

// Four voices of one vector, each started at its own tick, step through their own
// sequences: each lane's output is what the same voice alone would give after the ticks
// it has run, and ticking allocates nothing.
TEST_F(StepSequencerSlotTest, FourVoicesOfOneVectorEachFollowTheirOwnSteps)
{
    StepSequencer& sequencer = SetKind<StepSequencer>(StepSequencer::kKind);
    constexpr int32_t kTicks = 6;
    const std::vector<int32_t> values = {25, -50, 75, 100};
    LoopStepSequencerTiming(sequencer.GetTimingLane(), 4, kTicks);
    FillStepSequencerLane(sequencer, values);
    // The tick at which each lane's voice starts.
    constexpr std::array<int32_t, 4> kStartTicks = {0, 3, 7, 15};
    // A voice alone, n ticks after its start, plays step (n / 6) mod 4.
    const auto alone = [&](int32_t ticksRun) { return float(values[size_t((ticksRun / kTicks) % 4)]) * 0.01f; };
    // The last voice starts at tick 15 and the loop ends after tick 45, so even that voice runs 31
    // ticks, more than its full pass of 24.
    for (int32_t tick = 0; tick <= kStartTicks[3] + 5 * kTicks; ++tick) {
        // Voices start before the tick is run, so a voice's starting iteration already counts as
        // its first tick. That is where the + 1 in ticksRun comes from.
        for (int32_t lane = 0; lane < 4; ++lane)
            if (kStartTicks[size_t(lane)] == tick)
                StartLane(lane, 60 + lane);
        RunTicks(1);
        const FourFloats output = Output();
        for (int32_t lane = 0; lane < 4; ++lane) {
            // Lane 2 starts at 7, so at tick 12 it has run 6 ticks and plays step 1, -0.5. Lane 3
            // reaches zero or less until tick 14, and a lane without a voice must read 0.
            const int32_t ticksRun = tick + 1 - kStartTicks[size_t(lane)];
            const float expected = ticksRun > 0 ? alone(ticksRun) : 0.0f;
            ASSERT_FLOAT_EQ(output[size_t(lane)], expected) << "tick " << tick << ", lane " << lane;
        }
    }
    // Each lane's block counts the steps of its own voice only.
    const int32_t lastTick = kStartTicks[3] + 5 * kTicks + 1;
    // With 46 ticks run in all, the lanes have run 46, 43, 39 and 31, which puts them at steps 3,
    // 3, 2 and 1.
    for (int32_t lane = 0; lane < 4; ++lane) {
        // The cast is unchecked: it relies on the slot holding a step sequencer, as SetKind
        // arranged above.
        const auto* block =
            static_cast<const RhythmicStepGeneratorSubRateParams*>(Slot().GetSubRateParams(&vector, lane));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->playingTimingStep, ((lastTick - kStartTicks[size_t(lane)]) / kTicks) % 4) << "lane " << lane;
    }
}

// A voice that takes over a lane after the lane's first voice ended starts its sequence
// from the first step, as a voice alone does.
TEST_F(StepSequencerSlotTest, ALaneTakenOverByANewVoiceStartsItsSequenceAfresh)
{
    StepSequencer& sequencer = SetKind<StepSequencer>(StepSequencer::kKind);
    constexpr int32_t kTicks = 5;
    const std::vector<int32_t> values = {10, 20, 30};
    LoopStepSequencerTiming(sequencer.GetTimingLane(), 3, kTicks);
    FillStepSequencerLane(sequencer, values);
    StartLane(1, 60);
    // 12 ticks at 5 per step leave the first voice in step 2, the last one, so a sequence that
    // failed to restart would show.
    RunTicks(2 * kTicks + 2);
    ASSERT_FLOAT_EQ(Output()[1], 0.3f);
    // Ends the first voice completely: released, freed and taken out of the running mask. One tick
    // then passes with the lane empty before the new voice arrives.
    vector.ReleaseLane(1, 64);
    vector.GetVoice(1)->Free();
    vector.runningMask[1] = 0;
    RunTicks(1);
    StartLane(1, 62);
    // Ten ticks reach index 2 at most, so no wrap is needed. The first tick must give 0.1; a
    // position carried over from the old voice would still give 0.3.
    for (int32_t tick = 1; tick <= 2 * kTicks; ++tick) {
        RunTicks(1);
        ASSERT_FLOAT_EQ(Output()[1], float(values[size_t(tick / kTicks)]) * 0.01f) << "tick " << tick;
    }
}

// A voice moved to a lane of another vector (as vectors are compacted) takes its own
// block along and goes on with its own sequence there.
TEST_F(StepSequencerSlotTest, AVoiceMovedToAnotherVectorGoesOnWithItsOwnSteps)
{
    StepSequencer& sequencer = SetKind<StepSequencer>(StepSequencer::kKind);
    constexpr int32_t kTicks = 4;
    const std::vector<int32_t> values = {10, 20, 30, 40};
    LoopStepSequencerTiming(sequencer.GetTimingLane(), 4, kTicks);
    FillStepSequencerLane(sequencer, values);
    Testing::TestVoiceVector other{&engine};
    SoundingVoiceVector* others[] = {&other};
    // The target vector goes through the slot once while it is still empty, before any voice moves
    // there.
    Slot().ProcessVoices(others, 1);
    StartLane(0, 60);
    RunTicks(3);
    // Starting 3 ticks after lane 0 puts the two voices at different steps, so the output after
    // the move shows whose block travelled.
    StartLane(2, 64);
    RunTicks(2);
    // Lane 2 has run 2 ticks, lane 0 has run 5.
    other.CopyLane(1, 2, vector);
    // Only the target vector is processed from here on. The first tick is the voice's third, so it
    // still plays 0.1, while lane 0's position would already give 0.2; the next tick moves it on
    // to 0.2.
    for (int32_t tick = 1; tick <= 3 * kTicks; ++tick) {
        Slot().ProcessVoices(others, 1);
        FourFloats moved;
        Slot().GetValue(moved, &other, 0);
        ASSERT_FLOAT_EQ(moved[1], float(values[size_t(((2 + tick) / kTicks) % 4)]) * 0.01f) << "tick " << tick;
    }
}

TEST_F(StepSequencerSlotTest, TheSlotsStoredFormCarriesTheSequencer)
{
    StepSequencer& sequencer = SetKind<StepSequencer>(StepSequencer::kKind);
    sequencer.GetNameParameter().SetValue(TextValue("Inner"), kChangeModeDirect);
    FillStepSequencerLane(sequencer, {5, 15});
    TavuProtocolMessage::Modulator message;
    Slot().WriteToMessage(message);
    ASSERT_EQ(message.modulator_type_case(), TavuProtocolMessage::Modulator::kStepSequencer);
    EXPECT_EQ(message.step_sequencer().name(), "Inner");
    // Adds a second slot beside the one under test. It is given no kind by hand, so the kind
    // checked below can only come from the message.
    ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    DynamicVoiceModulator& other = *list.GetTypedSlot(1);
    other.ReadFromMessage(message);
    ASSERT_EQ(other.GetKind(), StepSequencer::kKind);
    TavuProtocolMessage::Modulator again;
    other.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());
}

} // namespace
} // namespace Corvane
