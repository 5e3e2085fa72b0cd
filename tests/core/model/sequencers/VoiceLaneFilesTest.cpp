/*
 * Writes a lane slot of five voice lane types to a message and to a file, reads each back into a
 * fresh slot and compares the serialized bytes. A table gives each type a name, a type number and
 * a function that changes values away from their defaults. The test runs every table entry twice,
 * first untouched and then filled. The message written by the first slot is the reference for both
 * the message reader and the file reader.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "PitchLane.h"
#include "PulseWidthLane.h"
#include "RhythmicStepGeneratorLaneList.h"
#include "TestEngine.h"
#include "VectorEGLane.h"
#include "VolumeLane.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {
namespace {

// Turns a slot into bytes, so that two slots compare as a whole without naming their parameters.
std::string LaneSlotWritten(const DynamicRhythmicStepGeneratorLane& lane)
{
    TavuProtocolMessage::RhythmicStepGeneratorLane message;
    lane.WriteToMessage(message);
    return message.SerializeAsString();
}

struct LaneFileCase
{
    const char* name;
    int32_t type;
    // An ASSERT inside one of these functions returns from that function only. The test is marked
    // as failed, but its loop goes on.
    std::function<void(RhythmicStepGeneratorLaneBase&)> fill;
};

// A lane slot of each of these types is a library sound of its own (".rsgvaluelane"): its
// message and its file read back equal, default and filled.
TEST(VoiceLaneFiles, LaneSlotsRoundTripThroughMessagesAndFiles)
{
    Testing::TestEngine engine;
    const LaneFileCase cases[] = {
        {"gate", kLaneTypeGate,
         [](RhythmicStepGeneratorLaneBase& base) {
             auto& lane = dynamic_cast<PulseWidthLane&>(base);
             ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
             // Only the second step is changed, so the stored lane holds one step as created and
             // one set to 0.
             lane.GetSteps().GetTypedStep(1)->GetStepValue().SetValue(IntValue(0), kChangeModeDirect);
         }},
        {"volume", kLaneTypeVolume,
         [](RhythmicStepGeneratorLaneBase& base) {
             auto& lane = dynamic_cast<VolumeLane&>(base);
             lane.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
             ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
             // The two levels are in tenths of a decibel: -850 is the silent bottom, -13 is -1.3
             // dB.
             lane.GetSteps().GetTypedStep(0)->GetVolume().SetValue(IntValue(-850), kChangeModeDirect);
             lane.GetSteps().GetTypedStep(1)->GetVolume().SetValue(IntValue(-13), kChangeModeDirect);
         }},
        {"pitch", kLaneTypePitch,
         [](RhythmicStepGeneratorLaneBase& base) {
             auto& lane = dynamic_cast<PitchLane&>(base);
             lane.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
             lane.GetScaleType().SetValue(IntValue(17), kChangeModeDirect);
             lane.GetBaseKey().SetValue(IntValue(11), kChangeModeDirect);
             ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect), 2);
             lane.GetSteps().GetTypedStep(1)->GetTune().SetValue(IntValue(-700), kChangeModeDirect);
         }},
        {"fixed mod pitch", kLaneTypeFixedModPitch,
         [](RhythmicStepGeneratorLaneBase& base) {
             auto& lane = dynamic_cast<FixedModPitchLane&>(base);
             lane.GetStepSmoothing().SetValue(IntValue(1), kChangeModeDirect);
             ASSERT_EQ(lane.GetSteps().CreateChildObjects(0, 1, kChangeModeDirect), 1);
             lane.GetSteps().GetTypedStep(0)->GetTranspose().SetValue(IntValue(12), kChangeModeDirect);
         }},
        {"vector EG", kLaneTypeVectorEG,
         [](RhythmicStepGeneratorLaneBase& base) {
             auto& lane = dynamic_cast<VectorEGLane&>(base);
             // No steps are created here, so a new vector EG lane must already hold at least five.
             // The value is set before the first step is deleted, which moves the changed step
             // from index 4 to index 3.
             lane.GetSteps().GetTypedStep(4)->GetXPosition().SetValue(IntValue(-64), kChangeModeDirect);
             lane.GetSteps().DeleteChildObjects(0, 1, kChangeModeDirect);
         }},
    };
    for (const LaneFileCase& c : cases)
        for (bool filled : {false, true}) {
            // Builds a slot without a parent. The type is allowed before the type parameter
            // selects it. Writer and readers all come from here and so start out alike.
            const auto make = [&c] {
                auto* lane = new DynamicRhythmicStepGeneratorLane(nullptr, "0", 1, false);
                lane->GetTypeDescriptor().AllowType(c.type);
                lane->GetTypeParameter().SetValue(IntValue(c.type), kChangeModeDirect);
                return lane;
            };
            std::unique_ptr<DynamicRhythmicStepGeneratorLane> written(make());
            // The fill functions and the name change work on the typed lane inside the slot, so it
            // must exist before anything else happens.
            ASSERT_NE(written->GetTypedObject(), nullptr) << c.name;
            if (filled) {
                written->GetNameParameter().SetValue(TextValue("Stored"), kChangeModeDirect);
                c.fill(*written->GetTypedObject());
            }
            TavuProtocolMessage::RhythmicStepGeneratorLane message;
            written->WriteToMessage(message);
            // The reader starts with default values. In the filled run the bytes can match only if
            // the changed values came in through the message.
            std::unique_ptr<DynamicRhythmicStepGeneratorLane> read(make());
            read->ReadFromMessage(message);
            EXPECT_EQ(LaneSlotWritten(*read), message.SerializeAsString()) << c.name << ", filled " << filled;

            EXPECT_EQ(written->GetDatabaseDataType()[0],
                      TavuProtocolMessage::SoundDatabase::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE);
            // The suffix keeps the two runs of a type in separate files, such as
            // gate-default.rsgvaluelane and gate-filled.rsgvaluelane.
            const std::string path =
                (engine.GetRoot() / (std::string(c.name) + (filled ? "-filled" : "-default") + ".rsgvaluelane"))
                    .string();
            // The info carries the table name, while a filled slot itself is called "Stored". The
            // last check therefore shows that the info's name comes back and not the slot's.
            TavuProtocolMessage::ObjectInfo info;
            info.set_name(c.name);
            ASSERT_TRUE(written->WriteObjectToFile(path, &info)) << c.name;
            std::unique_ptr<DynamicRhythmicStepGeneratorLane> fromFile(make());
            TavuProtocolMessage::ObjectInfo readInfo;
            ASSERT_TRUE(fromFile->ReadObjectFromFile(path, &readInfo)) << c.name;
            EXPECT_EQ(LaneSlotWritten(*fromFile), message.SerializeAsString()) << c.name << " from its file";
            EXPECT_EQ(readInfo.name(), c.name);
        }
}

} // namespace
} // namespace Corvane
