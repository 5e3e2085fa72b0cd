#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RhythmicStepGenerator.h"
#include "SequencerParameterDescriptors.h"
#include "StepSeqLane.h"
#include "TestEngine.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

class TestGenerator : public RhythmicStepGenerator
{
public:
    TestGenerator() : RhythmicStepGenerator("Test Generator", nullptr, 1, false, false) {}
    const char* GetModulatorTypeName() const override { return "Test Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 10; }
    int32_t GetGeneratorKind() const override { return 2; }
};

template <typename Message, typename Object>
std::string Written(const Object& object)
{
    Message message;
    object.WriteToMessage(message);
    return message.SerializeAsString();
}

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
            EXPECT_EQ(Written<Message>(*read), message.SerializeAsString()) << name << (filled ? " filled" : " default");

            const int* types = written->GetDatabaseDataType();
            ASSERT_NE(types, nullptr) << name;
            EXPECT_EQ(types[0], dataType) << name;
            const std::string path = PathOf(std::string(name) + (filled ? "-filled" : "-default") + extension);
            TavuProtocolMessage::ObjectInfo info;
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

    message.mutable_master_duration_seconds()->set_value(0.0f);
    read.ReadFromMessage(message);
    EXPECT_EQ(read.GetDurationTime().GetStoredValue(), 1500) << "0 s reads as 2 s";
    read.ReadFromMessage(TavuProtocolMessage::RhythmicStepGeneratorMasterControl::default_instance());
    EXPECT_EQ(read.GetDurationTime().GetStoredValue(), 1500);
}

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
    TimingStep gate("0", nullptr);
    gate.GetStepType().SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::TimingStep written;
    gate.WriteToMessage(written);
    EXPECT_EQ(int(written.step_type()), 2) << "a Gate step is stored as its index";
}

TEST_F(StoredForm, ATimingLaneWithoutSpeedRatioPlaysNormal)
{
    TimingLane lane("Timing Lane", nullptr, false);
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
    list.SetTypeLimit(5, 1);
    list.SetTypeLimit(9, 1);
    EXPECT_EQ(list.CreateChildObjects(0, 4, kChangeModeDirect), 2) << "as many as the limits admit";
    DynamicRhythmicStepGeneratorLane* second = list.GetLane(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDisplayName(), "Volume Lane 2");
    EXPECT_EQ(TextOfValue(second->GetNameParameter().GetValue()), "Volume Lane 2");
    EXPECT_TRUE(second->GetTypeDescriptor().IsValidValue(IntValue(5)));
    EXPECT_FALSE(second->GetTypeDescriptor().IsValidValue(IntValue(8))) << "no room for a gate lane";
    EXPECT_FALSE(second->GetTypeDescriptor().IsValidValue(IntValue(12)));
    TavuProtocolMessage::ObjectInfo info;
    second->PrepareObjectInfoForWrite(info);
    ASSERT_EQ(info.additional_type_size(), 1);
    EXPECT_EQ(info.additional_type(0), "Off Lane");
    TavuProtocolMessage::RhythmicStepGeneratorLane message;
    message.mutable_shape();
    message.set_name("Read");
    second->ReadFromMessage(message);
    EXPECT_EQ(TextOfValue(second->GetNameParameter().GetValue()), "Read");
}

} // namespace
} // namespace Corvane
