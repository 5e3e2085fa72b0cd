// The gate, volume, pitch and vector EG lanes inside a playing performance: a lane slot
// deleted and its type changed, each undone, come back with their steps.

#include <functional>
#include <string>
#include <gtest/gtest.h>

#include "EngineContext.h"
#include "ObjectDirectory.h"
#include "Performance.h"
#include "PitchLane.h"
#include "PulseWidthLane.h"
#include "RhythmicStepGenerator.h"
#include "ShapeLane.h"
#include "UndoManager.h"
#include "VectorEGLane.h"
#include "VolumeLane.h"

namespace Corvane {
namespace {

// A generator with just enough overrides to be created and to hold lanes in a performance.
class VoiceLanesGenerator : public RhythmicStepGenerator
{
public:
    VoiceLanesGenerator() : RhythmicStepGenerator("Voice Lanes Generator", nullptr, 1, false, false)
    {
        // Each of these types may occur once. Shape has no case of its own below, but it is the
        // type that the test switches a lane to.
        for (int32_t type : {kLaneTypePitch, kLaneTypeVectorEG, kLaneTypeVolume, kLaneTypeGate, kLaneTypeShape,
                             kLaneTypeFixedModPitch})
            GetLaneList().SetTypeLimit(type, 1);
    }
    const char* GetModulatorTypeName() const override { return "Voice Lanes Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 9; }
    int32_t GetGeneratorKind() const noexcept override { return 0; }
};

// A performance that reports itself as active and serves as the engine's object directory,
// resolving paths among its own objects.
class VoiceLanesPerformance : public Performance, public ObjectDirectory
{
public:
    explicit VoiceLanesPerformance(EngineContext* engine) : Performance("", engine)
    {
        engine->SetObjectDirectory(this);
    }
    ~VoiceLanesPerformance() override
    {
        // The engine holds a plain pointer to this object, so it is taken back here before the
        // object goes away. Without a context there is nothing to take it back from.
        if (GetContext() != nullptr)
            GetContext()->SetObjectDirectory(nullptr);
    }
    bool IsActiveInEngine() const override { return true; }
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(FindObjectByPath(path)); }
};

// Each lane type with a way to give its second step a telling value and to read it back.
struct LaneCase
{
    const char* name;
    int32_t type;
    std::function<IntParameter&(RhythmicStepGeneratorLaneBase&)> value;
    // Has to differ from what a new step starts with, or a restored step could not be told from a
    // freshly created one.
    int32_t telling;
};

// Lane is named by the caller and Step is deduced from the member pointer. The returned function
// reads the second step, at index 1, and its reference cast throws if the lane is of another type.
template <typename Lane, typename Step>
std::function<IntParameter&(RhythmicStepGeneratorLaneBase&)> StepValue(IntParameter& (Step::*get)())
{
    return [get](RhythmicStepGeneratorLaneBase& lane) -> IntParameter& {
        return (dynamic_cast<Lane&>(lane).GetSteps().GetTypedStep(1)->*get)();
    };
}

class VoiceLanesUndo : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { performance.AddChild(&generator); }
    // The history is cleared while the generator is still attached. The generator is then taken
    // out without being deleted, because it is a member of the fixture and not owned by the
    // performance.
    void TearDown() override
    {
        performance.GetUndoManager()->ClearUndoHistory();
        performance.RemoveChildren(performance.IndexOfChild(&generator), 1, false);
    }
    RhythmicStepGeneratorLaneList& Lanes() { return generator.GetLaneList(); }
    UndoManagerBase& Undo() { return *performance.GetUndoManager(); }

    // Members are destroyed in reverse order, so the engine outlives the performance, whose
    // destructor still uses it. The generator goes first and must be detached by then.
    EngineContext engine;
    VoiceLanesPerformance performance{&engine};
    VoiceLanesGenerator generator;
};

const LaneCase kLaneCases[] = {
    {"gate", kLaneTypeGate, StepValue<PulseWidthLane>(&PulseWidthStep::GetStepValue), 0},
    {"volume", kLaneTypeVolume, StepValue<VolumeLane>(&VolumeStep::GetVolume), -850},
    {"pitch", kLaneTypePitch, StepValue<PitchLane>(&PitchStep::GetTranspose), -24},
    {"fixed mod pitch", kLaneTypeFixedModPitch, StepValue<FixedModPitchLane>(&PitchStep::GetTune), 1150},
    {"vector EG", kLaneTypeVectorEG, StepValue<VectorEGLane>(&VectorEGStep::GetYPosition), -127},
};

TEST_P(VoiceLanesUndo, ALaneComesBackWithItsSteps)
{
    const LaneCase& c = kLaneCases[GetParam()];
    generator.AddValueLane(c.type);
    ASSERT_EQ(Lanes().GetNumChildren(), 1) << c.name;
    RhythmicStepGeneratorLaneBase* lane = Lanes().GetLane(0)->GetTypedObject();
    ASSERT_NE(lane, nullptr);
    ServerObject* steps = lane->GetStepGroup();
    ASSERT_NE(steps, nullptr);
    // A new lane may bring steps of its own, as the vector EG lane does. Clearing them first makes
    // the count of 3 checked after the undo exact.
    steps->DeleteAllChildObjects();
    ASSERT_EQ(steps->CreateChildObjects(0, 3, kChangeModeDirect), 3);
    c.value(*lane).SetValue(IntValue(c.telling), kChangeModeDirect);

    // Each edit gets its own transaction, so one Undo() takes back the deletion and a later one
    // only the type change. The edits under test use kChangeModeUndoable, while the step values
    // above are set directly.
    Undo().BeginNewTransaction("Delete");
    ASSERT_TRUE(Lanes().DeleteChildObjects(0, 1, kChangeModeUndoable));
    ASSERT_EQ(Lanes().GetNumChildren(), 0);
    ASSERT_TRUE(Undo().Undo());
    ASSERT_EQ(Lanes().GetNumChildren(), 1);
    EXPECT_EQ(Lanes().GetLane(0)->GetLaneType(), c.type) << c.name;
    // The pointer from before the deletion must not be used again, so the typed lane is fetched
    // anew. The same holds after the type change is undone.
    lane = Lanes().GetLane(0)->GetTypedObject();
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->GetStepCount(), 3) << c.name;
    EXPECT_EQ(c.value(*lane).GetStoredValue(), c.telling) << c.name;

    Undo().BeginNewTransaction("Type");
    Lanes().GetLane(0)->GetTypeParameter().SetValue(IntValue(kLaneTypeShape), kChangeModeUndoable);
    EXPECT_NE(dynamic_cast<ShapeLane*>(Lanes().GetLane(0)->GetTypedObject()), nullptr) << c.name;
    ASSERT_TRUE(Undo().Undo());
    EXPECT_EQ(Lanes().GetLane(0)->GetLaneType(), c.type) << c.name;
    lane = Lanes().GetLane(0)->GetTypedObject();
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(c.value(*lane).GetStoredValue(), c.telling) << c.name << ": the old lane comes back";
}

// Range(0, 5) yields the indices 0 to 4 into kLaneCases. A case added to that table also needs a
// higher end here, or it does not run.
INSTANTIATE_TEST_SUITE_P(EveryVoiceLane, VoiceLanesUndo, ::testing::Range(0, 5));

} // namespace
} // namespace Corvane
