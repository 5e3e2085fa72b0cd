/*
 * Checks that step generators, their lanes and their steps survive being written to protocol
 * messages and library files and read back. One group of tests fills objects through their
 * parameters and compares message bytes after a round trip; another builds messages by hand and
 * checks the parameters they read as, which also catches a field that both reading and writing
 * ignore. The rest pin down what absent, zero or older fields become. Stored seconds turn into
 * parameter quanta of 1/750 s, so 2 s reads as 1500.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RhythmicStepGenerator.h"
#include "SequencerParameterDescriptors.h"
#include "StepSeqLane.h"
#include "StoredMessageExpectations.h"
#include "TestEngine.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace StepGeneratorStoredFormTests {
namespace {

// A minimal generator that only supplies the overrides, so that the message code of
// RhythmicStepGenerator can run without a real step sequencer or envelope around it.
class TestGenerator : public RhythmicStepGenerator
{
public:
    TestGenerator() : RhythmicStepGenerator("Test Generator", nullptr, 1, false, false) {}
    const char* GetModulatorTypeName() const override { return "Test Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 10; }
    int32_t GetGeneratorKind() const noexcept override { return 2; }
};

// Bytes are compared rather than values because they also tell an absent wrapper field from one
// present with a zero: the present one still writes its tag and a length of 0.
template <typename Message, typename Object>
std::string Written(const Object& object)
{
    Message message;
    object.WriteToMessage(message);
    return message.SerializeAsString();
}

// Moves the lane away from its defaults, so that a field lost on the way shows up as a difference.
// Step 1 carries the step settings; steps 0 and 2 stay as created, so one lane mixes both. The
// function returns void because the ASSERT macros need that.
void FillTimingLane(TimingLane& lane)
{
    lane.GetNameParameter().SetValue(TextValue("Groove"), kChangeModeDirect);
    lane.GetMode().SetValue(IntValue(0), kChangeModeDirect);
    lane.GetSwing().SetValue(IntValue(-40), kChangeModeDirect);
    lane.GetSwingResolution().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetCrossfadeType().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSpeed().SetValue(IntValue(250), kChangeModeDirect);
    lane.GetSpeedRatio().SetValue(IntValue(9), kChangeModeDirect);
    ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
    TimingStep& gate = *lane.GetSteps().GetTimingStep(1);
    gate.GetStepType().SetValue(IntValue(2), kChangeModeDirect);
    // 1234 quanta are 1234 / 750 = 1.6453 s, a value a float cannot hold exactly. The way back has
    // to land on 1234 again, not on a neighbour.
    gate.GetDurationTimeParameter().SetValue(IntValue(1234), kChangeModeDirect);
    gate.GetDurationNoteParameter().SetValue(IntValue(14), kChangeModeDirect);
    gate.GetDurationMultiplierParameter().SetValue(IntValue(3), kChangeModeDirect);
    gate.GetCrossfadeTimeParameter().SetValue(IntValue(75), kChangeModeDirect);
    gate.GetCrossfadeNoteParameter().SetValue(IntValue(0), kChangeModeDirect);
    gate.GetFadeInShape().SetValue(IntValue(-100), kChangeModeDirect);
    gate.GetFadeOutShape().SetValue(IntValue(35), kChangeModeDirect);
    gate.GetProbability().SetValue(IntValue(60), kChangeModeDirect);
    lane.GetSequenceControl().GetEndStepIndex()->SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSequenceControl().GetLoopEndStepIndex().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSequenceControl().GetLoopRepeatCount().SetValue(IntValue(5), kChangeModeDirect);
}

// In stored terms this is a duration of 4 s (3000 / 750) or four half notes, and a loop over steps
// 1 to 5 inside a sequence that ends at step 7. No steps are created along with the control, so
// these positions stand without any to point at.
void FillMasterControl(RhythmicStepGeneratorMasterControl& master)
{
    master.GetNameParameter().SetValue(TextValue("Bounds"), kChangeModeDirect);
    master.GetDurationTime().SetValue(IntValue(3000), kChangeModeDirect);
    master.GetDurationNote().SetValue(IntValue(15), kChangeModeDirect);
    master.GetDurationMultiplier().SetValue(IntValue(4), kChangeModeDirect);
    master.GetSequenceControl().GetEndStepIndex()->SetValue(IntValue(7), kChangeModeDirect);
    master.GetSequenceControl().GetLoopEndStepIndex().SetValue(IntValue(5), kChangeModeDirect);
    master.GetSequenceControl().GetLoopStartStepIndex().SetValue(IntValue(1), kChangeModeDirect);
}

// Write, read into a fresh object, write again: equal messages; then the same through
// the object's library file.
class StoredForm : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return (engine.GetRoot() / name).string(); }

    // Makes two passes, one with the object as made and one after fill, and in each compares the
    // bytes after a message and after a file. make returns a new heap object that this function
    // owns. Every reader is made afresh, because an object that already held the values would hide
    // a field that reading skips. Message and Object have to be named by the caller: Message
    // appears in no parameter, and a lambda does not deduce a std::function.
    template <typename Message, typename Object>
    void ExpectRoundTrip(const char* name, const std::function<Object*()>& make,
                         const std::function<void(Object&)>& fill, const char* extension, int dataType)
    {
        for (bool filled : {false, true}) {
            std::unique_ptr<Object> written(make());
            if (filled)
                fill(*written);
            Message message;
            written->WriteToMessage(message);
            std::unique_ptr<Object> read(make());
            read->ReadFromMessage(message);
            EXPECT_EQ(Written<Message>(*read), message.SerializeAsString())
                << name << (filled ? " filled" : " default");

            const int* types = written->GetDatabaseDataType();
            ASSERT_NE(types, nullptr) << name;
            EXPECT_EQ(types[0], dataType) << name;
            const std::string path = PathOf(std::string(name) + (filled ? "-filled" : "-default") + extension);
            TavuProtocolMessage::ObjectInfo info;
            // The object info travels beside the object in the file: this name is set here and not
            // on the object, and has to come back through readInfo.
            info.set_name(name);
            ASSERT_TRUE(written->WriteObjectToFile(path, &info)) << name;
            std::unique_ptr<Object> fromFile(make());
            TavuProtocolMessage::ObjectInfo readInfo;
            ASSERT_TRUE(fromFile->ReadObjectFromFile(path, &readInfo)) << name;
            EXPECT_EQ(readInfo.name(), name);
            EXPECT_EQ(Written<Message>(*fromFile), message.SerializeAsString()) << name << " from its file";
        }
    }

    Testing::TestEngine engine;
};

TEST_F(StoredForm, LibraryObjectsRoundTripThroughMessagesAndFiles)
{
    ExpectRoundTrip<TavuProtocolMessage::RhythmicStepGeneratorMasterControl, RhythmicStepGeneratorMasterControl>(
        "master", [] { return new RhythmicStepGeneratorMasterControl("Master Control", false); }, &FillMasterControl,
        ".rsgmastercontrol", TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL);
    ExpectRoundTrip<TavuProtocolMessage::TimingLane, TimingLane>(
        "timing", [] { return new TimingLane("Timing Lane", nullptr, false); }, &FillTimingLane, ".rsgtiminglane",
        TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE);
    // A slot holds a lane whose kind can change. The kind is admitted, then chosen, and only then
    // is the typed lane of that kind fetched and filled. The slots that read it back get no
    // AllowType call, so reading must bring the kind with it.
    ExpectRoundTrip<TavuProtocolMessage::RhythmicStepGeneratorLane, DynamicRhythmicStepGeneratorLane>(
        "lane", [] { return new DynamicRhythmicStepGeneratorLane(nullptr, "0", 2, false); },
        [](DynamicRhythmicStepGeneratorLane& lane) {
            lane.GetNameParameter().SetValue(TextValue("Wobble"), kChangeModeDirect);
            lane.GetTypeDescriptor().AllowType(kLaneTypeStepSequencer);
            lane.GetTypeParameter().SetValue(IntValue(kLaneTypeStepSequencer), kChangeModeDirect);
            auto* steps = dynamic_cast<StepSeqLane*>(lane.GetTypedObject());
            ASSERT_NE(steps, nullptr);
            ASSERT_EQ(steps->GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
            steps->GetSteps().GetTypedStep(1)->GetStepValue().SetValue(IntValue(-35), kChangeModeDirect);
            steps->GetSteps().GetTypedStep(1)->GetValueMode().SetValue(IntValue(3), kChangeModeDirect);
            steps->GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
            steps->GetSequenceControl().GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        },
        ".rsgvaluelane", TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
    // Same message type, extension and data type as the slot above; only the lane inside differs,
    // so the message itself has to say which kind it holds.
    ExpectRoundTrip<TavuProtocolMessage::RhythmicStepGeneratorLane, DynamicRhythmicStepGeneratorLane>(
        "fixed-mod lane", [] { return new DynamicRhythmicStepGeneratorLane(nullptr, "0", 1, false); },
        [](DynamicRhythmicStepGeneratorLane& lane) {
            lane.GetTypeDescriptor().AllowType(kLaneTypeFixedModStepSequencer);
            lane.GetTypeParameter().SetValue(IntValue(kLaneTypeFixedModStepSequencer), kChangeModeDirect);
            auto* steps = dynamic_cast<FixedModStepSeqLane*>(lane.GetTypedObject());
            ASSERT_NE(steps, nullptr);
            ASSERT_EQ(steps->GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
            steps->GetSteps().GetTypedStep(2)->GetStepValue().SetValue(IntValue(60), kChangeModeDirect);
            steps->GetSteps().GetTypedStep(2)->GetTransitionType().SetValue(IntValue(3), kChangeModeDirect);
            steps->GetStepSmoothing().SetValue(IntValue(2), kChangeModeDirect);
            steps->GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
        },
        ".rsgvaluelane", TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
}

// The default of a new lane and the meaning of a missing field differ. A new lane starts with
// kUseSteps, but a message without the field reads as kStep, so reading has to set the parameter
// even when the field is absent; leaving it alone would keep kUseSteps.
TEST_F(StoredForm, AFixedModLaneWithoutItsSmoothingFieldReadsStep)
{
    DynamicRhythmicStepGeneratorLane slot(nullptr, "0", 0, false);
    slot.GetTypeDescriptor().AllowType(kLaneTypeFixedModStepSequencer);
    slot.GetTypeParameter().SetValue(IntValue(kLaneTypeFixedModStepSequencer), kChangeModeDirect);
    auto* lane = dynamic_cast<FixedModStepSeqLane*>(slot.GetTypedObject());
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetStepSmoothing().GetStoredValue(), LaneLevelStepTransitionTypeParameterDescriptor::kUseSteps)
        << "a new lane follows its steps";
    lane->ReadFromMessage(TavuProtocolMessage::FixedModStepSeqLane::default_instance());
    EXPECT_EQ(lane->GetStepSmoothing().GetStoredValue(), StepTransitionTypeParameterDescriptor::kStep);
    EXPECT_EQ(lane->GetUseShape().GetStoredValue(), 0);
}

// The generator writes its master control, timing lane and steps into one message through its own
// pair of methods. Steps are counted as well, since two messages that both lack them would still
// be equal.
TEST_F(StoredForm, AGeneratorKeepsItsMasterTimingLaneAndSteps)
{
    for (bool filled : {false, true}) {
        TestGenerator written;
        if (filled) {
            written.GetUseMaster().SetValue(IntValue(1), kChangeModeDirect);
            FillMasterControl(written.GetMasterControl());
            FillTimingLane(written.GetTimingLane());
        }
        TavuProtocolMessage::RhythmicStepGenerator message;
        written.WriteGeneratorMessage(message);
        TestGenerator read;
        read.ReadGeneratorMessage(message);
        TavuProtocolMessage::RhythmicStepGenerator again;
        read.WriteGeneratorMessage(again);
        EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString()) << (filled ? "filled" : "default");
        EXPECT_EQ(read.GetTimingLane().GetSteps().GetNumChildren(), filled ? 3 : 0);
    }
}

// The stored mode and the parameter use different numbers. A new control has 0 yet writes 2, and 2
// reads back as 1, so the parameter's value changes in a round trip even though nobody set it.
TEST_F(StoredForm, MasterControlStoresItsModeAsDurationAndRepairsAZeroDuration)
{
    RhythmicStepGeneratorMasterControl master("Master Control", false);
    EXPECT_EQ(master.GetMasterMode().GetStoredValue(), 0);
    TavuProtocolMessage::RhythmicStepGeneratorMasterControl message;
    master.WriteToMessage(message);
    EXPECT_EQ(message.master_mode().value(), 2);
    EXPECT_FALSE(message.has_master_duration_ms());
    RhythmicStepGeneratorMasterControl read("Master Control", false);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetMasterMode().GetStoredValue(), 1) << "stored 2 is \"Master Duration\"";
    EXPECT_FALSE(read.GetMasterMode().IsEnabled());

    // A wrapper field that is present but zero is not the same as an absent one. The zero is
    // replaced by 2 s, which is 2 * 750 = 1500 quanta; the empty message after it leaves the
    // parameter at 1500 too.
    message.mutable_master_duration_seconds()->set_value(0.0f);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetDurationTime().GetStoredValue(), 1500) << "0 s reads as 2 s";
    read.ReadFromMessage(TavuProtocolMessage::RhythmicStepGeneratorMasterControl::default_instance());
    EXPECT_EQ(read.GetDurationTime().GetStoredValue(), 1500);
}

// One stored duration and the quanta it must read as. The two flags decide whether a field is put
// into the message at all, because setting it to 0 would still make it present.
struct StepReadCase
{
    const char* name;
    bool oldField;
    int32_t oldMilliseconds;
    bool newField;
    float seconds;
    int32_t expected;
};

TEST_F(StoredForm, TimingStepsReadOldMillisecondsAndKeepGateSteps)
{
    // Old milliseconds convert by 3 / 4: 250 ms give 187.5, of which 187 is kept, and 1000 ms give
    // 750. With both fields present the 2 s, worth 1500, are ignored in favour of the old 250 ms.
    // Half a second is 375.
    const StepReadCase cases[] = {
        {"old 250 ms", true, 250, false, 0.0f, 187},
        {"old 1000 ms", true, 1000, false, 0.0f, 750},
        {"both: the old wins", true, 250, true, 2.0f, 187},
        {"seconds", false, 0, true, 0.5f, 375},
    };
    for (const StepReadCase& c : cases) {
        TavuProtocolMessage::TimingStep message;
        if (c.oldField)
            message.mutable_step_time_duration()->set_value(c.oldMilliseconds);
        if (c.newField)
            message.mutable_step_time_duration_seconds()->set_value(c.seconds);
        message.set_step_type(TavuProtocolMessage::StepType(2));
        TimingStep step("0", nullptr);
        step.ReadFromMessage(message);
        EXPECT_EQ(step.GetDurationTimeParameter().GetStoredValue(), c.expected) << c.name;
        EXPECT_EQ(step.GetStepType().GetStoredValue(), 2) << c.name;
        EXPECT_EQ(step.GetProbability().GetStoredValue(), 100) << c.name << ": an absent probability stays";
    }
    // The opposite direction: the parameter's index 2 goes into the enum field unchanged, just as
    // the enum value 2 read as index 2 above.
    TimingStep gate("0", nullptr);
    gate.GetStepType().SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::TimingStep written;
    gate.WriteToMessage(written);
    EXPECT_EQ(int(written.step_type()), 2) << "a Gate step is stored as its index";
}

TEST_F(StoredForm, ATimingLaneWithoutSpeedRatioPlaysNormal)
{
    TimingLane lane("Timing Lane", nullptr, false);
    // Both parameters start away from the expected results of a reset, so that a reset and an
    // untouched value can be told apart: the missing ratio goes from 2 to 5, the missing speed
    // stays at 300. Mode is the one field set in the message.
    lane.GetSpeedRatio().SetValue(IntValue(2), kChangeModeDirect);
    lane.GetSpeed().SetValue(IntValue(300), kChangeModeDirect);
    TavuProtocolMessage::TimingLane message;
    message.mutable_mode()->set_value(1);
    lane.ReadFromMessage(message);
    EXPECT_EQ(lane.GetSpeedRatio().GetStoredValue(), 5);
    EXPECT_EQ(lane.GetSpeed().GetStoredValue(), 300) << "an absent speed keeps the speed";
}

TEST_F(StoredForm, LaneSlotsNameThemselvesAndListTheirType)
{
    RhythmicStepGeneratorLaneList list("Value Lanes", false);
    EXPECT_EQ(list.CreateChildObjects(0, 1, kChangeModeDirect), 0) << "no limits, no lanes";
    // A limit gives a type and how many lanes of it the list may hold. Without one the list is
    // closed; one lane of type 5 plus one of type 9 make room for two, so a request for four
    // yields two.
    list.SetTypeLimit(5, 1);
    list.SetTypeLimit(9, 1);
    EXPECT_EQ(list.CreateChildObjects(0, 4, kChangeModeDirect), 2) << "as many as the limits admit";
    DynamicRhythmicStepGeneratorLane* second = list.GetLane(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDisplayName(), "Volume Lane 2");
    EXPECT_EQ(TextOfValue(second->GetNameParameter().GetValue()), "Volume Lane 2");
    // The choices of a slot are bounded by the limits of its list: type 5 has one, types 8 and 12
    // have none, so the slot refuses them.
    EXPECT_TRUE(second->GetTypeDescriptor().IsValidValue(IntValue(5)));
    EXPECT_FALSE(second->GetTypeDescriptor().IsValidValue(IntValue(8))) << "no room for a gate lane";
    EXPECT_FALSE(second->GetTypeDescriptor().IsValidValue(IntValue(12)));
    TavuProtocolMessage::ObjectInfo info;
    // No type was chosen for this slot, and its entry in the object info then reads "Off Lane".
    second->PrepareObjectInfoForWrite(info);
    ASSERT_EQ(info.additional_type_size(), 1);
    EXPECT_EQ(info.additional_type(0), "Off Lane");
    TavuProtocolMessage::RhythmicStepGeneratorLane message;
    message.mutable_shape();
    message.set_name("Read");
    second->ReadFromMessage(message);
    EXPECT_EQ(TextOfValue(second->GetNameParameter().GetValue()), "Read");
}

// Stored forms built field by field, every field set to something other than its default:
// reading gives the objects those values in their own units, writing carries every field.
struct SequenceControlCase
{
    // Positions count from 0, and in the cases below the loop lies within start to end. The cases
    // are filled by position, so the order of these members is part of their meaning.
    int32_t start, end, loopStart, loopEnd, repeat, loopType;
    bool noteOnAdvance, randomization;
};

// Sets each field even where its value is 0 or false: the mutable_ call is what makes a field
// present, and a present false has to be read and written like any other value.
void BuildSequenceControl(TavuProtocolMessage::SequenceControlParams& message, const SequenceControlCase& c)
{
    message.mutable_start_step()->set_value(c.start);
    message.mutable_end_step()->set_value(c.end);
    message.mutable_loop_start_step()->set_value(c.loopStart);
    message.mutable_loop_end_step()->set_value(c.loopEnd);
    message.mutable_loop_repeat_count()->set_value(c.repeat);
    message.mutable_loop_type()->set_value(c.loopType);
    message.mutable_note_on_advance()->set_value(c.noteOnAdvance);
    message.mutable_randomization()->set_value(c.randomization);
}

void ExpectSequenceControl(SequenceControl& control, const SequenceControlCase& c)
{
    EXPECT_EQ(control.GetStartStepIndex()->GetStoredValue(), c.start);
    EXPECT_EQ(control.GetEndStepIndex()->GetStoredValue(), c.end);
    EXPECT_EQ(control.GetLoopStartStepIndex().GetStoredValue(), c.loopStart);
    EXPECT_EQ(control.GetLoopEndStepIndex().GetStoredValue(), c.loopEnd);
    EXPECT_EQ(control.GetLoopRepeatCount().GetStoredValue(), c.repeat);
    EXPECT_EQ(control.GetLoopType().GetStoredValue(), c.loopType);
    EXPECT_EQ(control.GetNoteOnAdvance().GetStoredValue(), c.noteOnAdvance ? 1 : 0);
    EXPECT_EQ(control.GetRandomization().GetStoredValue(), c.randomization ? 1 : 0);
}

// One timing step: its stored fields and the values they read as (note lengths by their
// index in the note length list, times in quanta of 1/750 s).
struct TimingStepCase
{
    // Stored and expected values stand side by side because they use different scales: a dotted
    // quarter is an enum value in the message and index 14 in the list, and 2.0 s become 1500
    // quanta.
    int32_t stepType;
    TavuProtocolMessage::NoteLength note;
    int32_t noteIndex;
    int32_t multiplier;
    float seconds;
    int32_t quanta;
    TavuProtocolMessage::NoteLength crossfadeNote;
    int32_t crossfadeNoteIndex;
    int32_t crossfadeMultiplier;
    float crossfadeSeconds;
    int32_t crossfadeQuanta;
    int32_t fadeIn, fadeOut, probability;
};

TEST_F(StoredForm, ATimingLaneBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    // The three steps use the step types 1, 2 and 0 in turn, and between them reach a multiplier
    // of 32, a probability of 0 and fade shapes of -100 and 100.
    const TimingStepCase steps[] = {
        {1, TavuProtocolMessage::NOTE_LENGTH_DOTTED_QUARTER, 14, 3, 2.0f, 1500,
         TavuProtocolMessage::NOTE_LENGTH_TRIPLET_SIXTEENTH, 4, 4, 0.5f, 375, -100, 35, 60},
        {2, TavuProtocolMessage::NOTE_LENGTH_HALF, 15, 2, 4.0f, 3000, TavuProtocolMessage::NOTE_LENGTH_OFF, 0, 2, 1.0f,
         750, 20, -60, 30},
        {0, TavuProtocolMessage::NOTE_LENGTH_TRIPLET_QUARTER, 10, 32, 10.0f, 7500,
         TavuProtocolMessage::NOTE_LENGTH_DOTTED_SIXTY_FOURTH, 2, 32, 2.0f, 1500, 100, -100, 0},
    };
    const SequenceControlCase control{1, 2, 1, 2, 5, 2, true, false};

    TavuProtocolMessage::TimingLane built;
    built.set_name("Groove");
    built.mutable_mode()->set_value(0);
    built.mutable_swing_signed_percent()->set_value(-40.0f);
    built.mutable_swing_resolution()->set_value(TavuProtocolMessage::TEMPO_RESOLUTION_TRIPLET_SIXTEENTH);
    built.mutable_crossfade_type()->set_value(2);
    built.mutable_speed_multiplier()->set_value(2.5f);
    built.mutable_speed_ratio()->set_value(9);
    for (const TimingStepCase& c : steps) {
        TavuProtocolMessage::TimingStep& step = *built.add_steps();
        step.set_step_type(TavuProtocolMessage::StepType(c.stepType));
        step.mutable_step_tempo_duration()->set_value(c.note);
        step.mutable_step_duration_multiplier()->set_value(c.multiplier);
        step.mutable_step_time_duration_seconds()->set_value(c.seconds);
        step.mutable_crossfade_tempo_duration()->set_value(c.crossfadeNote);
        step.mutable_crossfade_duration_multiplier()->set_value(c.crossfadeMultiplier);
        step.mutable_crossfade_time_duration_seconds()->set_value(c.crossfadeSeconds);
        step.mutable_fade_in_shape()->set_value(c.fadeIn);
        step.mutable_fade_out_shape()->set_value(c.fadeOut);
        step.mutable_probability_unsigned_percent()->set_value(float(c.probability));
    }
    BuildSequenceControl(*built.mutable_sequence_control(), control);

    TimingLane lane("Timing Lane", nullptr, false);
    lane.ReadFromMessage(built);
    EXPECT_EQ(TextOfValue(lane.GetNameParameter().GetValue()), "Groove");
    EXPECT_EQ(lane.GetMode().GetStoredValue(), 0);
    EXPECT_EQ(lane.GetSwing().GetStoredValue(), -40);
    EXPECT_EQ(lane.GetSwingResolution().GetStoredValue(), 2) << "1/16 triplet";
    EXPECT_EQ(lane.GetCrossfadeType().GetStoredValue(), 2);
    EXPECT_EQ(lane.GetSpeed().GetStoredValue(), 250) << "hundredths";
    EXPECT_EQ(lane.GetSpeedRatio().GetStoredValue(), 9);
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TimingStepCase& c = steps[i];
        TimingStep& step = *lane.GetSteps().GetTimingStep(i);
        EXPECT_EQ(step.GetStepType().GetStoredValue(), c.stepType);
        EXPECT_EQ(step.GetDurationNoteParameter().GetStoredValue(), c.noteIndex);
        EXPECT_EQ(step.GetDurationMultiplierParameter().GetStoredValue(), c.multiplier);
        EXPECT_EQ(step.GetDurationTimeParameter().GetStoredValue(), c.quanta);
        EXPECT_EQ(step.GetCrossfadeNoteParameter().GetStoredValue(), c.crossfadeNoteIndex);
        EXPECT_EQ(step.GetCrossfadeMultiplierParameter().GetStoredValue(), c.crossfadeMultiplier);
        EXPECT_EQ(step.GetCrossfadeTimeParameter().GetStoredValue(), c.crossfadeQuanta);
        EXPECT_EQ(step.GetFadeInShape().GetStoredValue(), c.fadeIn);
        EXPECT_EQ(step.GetFadeOutShape().GetStoredValue(), c.fadeOut);
        EXPECT_EQ(step.GetProbability().GetStoredValue(), c.probability);
    }
    ExpectSequenceControl(lane.GetSequenceControl(), control);

    TavuProtocolMessage::TimingLane written;
    lane.WriteToMessage(written);
    // The result is held against the hand-built message, so a field that was read but is not
    // written fails here. The checks after it cover the reverse: number_of_steps, pulse width and
    // the millisecond fields must not appear in new messages.
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
    EXPECT_FALSE(written.sequence_control().has_number_of_steps());
    for (const TavuProtocolMessage::TimingStep& step : written.steps()) {
        EXPECT_FALSE(step.has_pulse_width_unsigned_percent());
        EXPECT_FALSE(step.has_step_time_duration()) << "older milliseconds are only read";
        EXPECT_FALSE(step.has_crossfade_time_duration());
    }
}

// The mode goes in by name and reads as 1; 4 s become 3000 quanta, and the multiplier counts half
// notes. No step exists here, yet the end position 7 must come back uncut.
TEST_F(StoredForm, AMasterControlBuiltFieldByFieldIsReadAndWrittenBackWhole)
{
    const SequenceControlCase control{1, 7, 2, 5, 5, 1, false, true};
    TavuProtocolMessage::RhythmicStepGeneratorMasterControl built;
    built.set_name("Bounds");
    built.mutable_master_mode()->set_value(TavuProtocolMessage::GENERATOR_MODE_MASTER_LOOP_DURATION);
    built.mutable_master_duration_seconds()->set_value(4.0f);
    built.mutable_master_duration_base_note()->set_value(TavuProtocolMessage::NOTE_LENGTH_HALF);
    built.mutable_master_duration_multiplier()->set_value(4);
    BuildSequenceControl(*built.mutable_master_sequence_control(), control);

    RhythmicStepGeneratorMasterControl master("Master Control", false);
    master.ReadFromMessage(built);
    EXPECT_EQ(TextOfValue(master.GetNameParameter().GetValue()), "Bounds");
    EXPECT_EQ(master.GetMasterMode().GetStoredValue(), 1) << "Master Duration";
    EXPECT_EQ(master.GetDurationTime().GetStoredValue(), 3000) << "quanta of 1/750 s";
    EXPECT_EQ(master.GetDurationNote().GetStoredValue(), 15) << "1/2";
    EXPECT_EQ(master.GetDurationMultiplier().GetStoredValue(), 4);
    ExpectSequenceControl(master.GetSequenceControl(), control);

    TavuProtocolMessage::RhythmicStepGeneratorMasterControl written;
    master.WriteToMessage(written);
    EXPECT_TRUE(Testing::CarriesMessage(built, written));
    EXPECT_FALSE(written.has_master_duration_ms());
}

// A value lane's step: its stored value, value mode (the position in the mode list),
// probability and transition type.
struct ValueStepCase
{
    int32_t value, mode, probability, transition;
};

// Serves both lane kinds: their messages differ, but the steps they add take the same fields, so
// only the lane type is a parameter. Percentages are stored as floats and come back as whole
// numbers.
template <typename LaneMessage>
void BuildValueSteps(LaneMessage& lane, const std::vector<ValueStepCase>& steps)
{
    for (const ValueStepCase& c : steps) {
        auto* step = lane.add_steps();
        step->mutable_value_signed_percent()->set_value(float(c.value));
        step->set_value_mode(TavuProtocolMessage::StepSeqStep::ValueMode(c.mode));
        step->mutable_probability_unsigned_percent()->set_value(float(c.probability));
        step->mutable_step_transition_type()->set_value(c.transition);
    }
}

// The count is checked first, and a mismatch leaves the helper before a missing step could be
// dereferenced.
template <typename Lane>
void ExpectValueSteps(Lane& lane, const std::vector<ValueStepCase>& steps)
{
    ASSERT_EQ(lane.GetSteps().GetNumChildren(), int(steps.size()));
    for (size_t i = 0; i < steps.size(); ++i) {
        auto& step = *lane.GetSteps().GetTypedStep(int(i));
        EXPECT_EQ(step.GetStepValue().GetStoredValue(), steps[i].value) << i;
        EXPECT_EQ(step.GetValueMode().GetStoredValue(), steps[i].mode) << i;
        EXPECT_EQ(step.GetProbability().GetStoredValue(), steps[i].probability) << i;
        EXPECT_EQ(step.GetTransitionType().GetStoredValue(), steps[i].transition) << i;
    }
}

TEST_F(StoredForm, StepSequenceLaneSlotsBuiltFieldByFieldAreReadAndWrittenBackWhole)
{
    // In the middle step, value 0 and probability 0 are written explicitly and must come back as
    // 0, not be taken for absent.
    const std::vector<ValueStepCase> steps = {{-35, 2, 60, 3}, {0, 1, 0, 1}, {40, 3, 25, 2}};
    const SequenceControlCase control{1, 2, 1, 2, 3, 1, true, true};
    for (bool fixedMod : {false, true}) {
        SCOPED_TRACE(fixedMod ? "fixed-mod lane" : "step-sequence lane");
        const int32_t type = fixedMod ? kLaneTypeFixedModStepSequencer : kLaneTypeStepSequencer;
        TavuProtocolMessage::RhythmicStepGeneratorLane built;
        built.set_name("Wobble");
        // The sequence control belongs to the outer lane message, not to the step_seq or
        // fixed_mod_step_seq part, yet after reading it is found on the typed lane. The slot has
        // to pass it inward on reading and outward again on writing.
        BuildSequenceControl(*built.mutable_sequence_control(), control);
        if (fixedMod) {
            TavuProtocolMessage::FixedModStepSeqLane& lane = *built.mutable_fixed_mod_step_seq();
            lane.mutable_use_shape()->set_value(true);
            lane.mutable_lane_level_step_transition_type()->set_value(2);
            BuildValueSteps(lane, steps);
        } else {
            TavuProtocolMessage::StepSeqLane& lane = *built.mutable_step_seq();
            lane.mutable_use_shape()->set_value(true);
            BuildValueSteps(lane, steps);
        }

        DynamicRhythmicStepGeneratorLane slot(nullptr, "0", 2, false);
        slot.GetTypeDescriptor().AllowType(type);
        // Reading has to choose the type and provide the typed lane from the message; the test
        // only admits the type, it never sets it.
        slot.ReadFromMessage(built);
        EXPECT_EQ(TextOfValue(slot.GetNameParameter().GetValue()), "Wobble");
        EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), type);
        if (fixedMod) {
            auto* lane = dynamic_cast<FixedModStepSeqLane*>(slot.GetTypedObject());
            ASSERT_NE(lane, nullptr);
            EXPECT_EQ(lane->GetUseShape().GetStoredValue(), 1);
            EXPECT_EQ(lane->GetStepSmoothing().GetStoredValue(), 2);
            ExpectValueSteps(*lane, steps);
            ExpectSequenceControl(lane->GetSequenceControl(), control);
        } else {
            auto* lane = dynamic_cast<StepSeqLane*>(slot.GetTypedObject());
            ASSERT_NE(lane, nullptr);
            EXPECT_EQ(lane->GetUseShape().GetStoredValue(), 1);
            ExpectValueSteps(*lane, steps);
            ExpectSequenceControl(lane->GetSequenceControl(), control);
        }

        TavuProtocolMessage::RhythmicStepGeneratorLane written;
        slot.WriteToMessage(written);
        EXPECT_TRUE(Testing::CarriesMessage(built, written));
    }
}

} // namespace
} // namespace StepGeneratorStoredFormTests
} // namespace Corvane
