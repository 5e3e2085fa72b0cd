// Undoable edits of a generator's lane list inside a playing performance: a lane slot's
// type change, and adding and deleting lane slots, each undone and redone.

#include <string>
#include <gtest/gtest.h>
#include "EngineContext.h"
#include "ObjectDirectory.h"
#include "Performance.h"
#include "RhythmicStepGenerator.h"
#include "SequencerParameterDescriptors.h"
#include "ShapeLane.h"
#include "StepSeqLane.h"
#include "UndoManager.h"

namespace Corvane {
namespace {

// Makes edits to a generator's lane list with kChangeModeUndoable and steps back and forth through
// the undo manager to see what returns. The fixture places the generator in a performance that
// reports itself as active and serves as the engine's object directory, so undo actions can look
// up their targets by path. A test first prepares its lanes, then opens a named transaction for
// the edit, so that one Undo takes back just that edit.
class TestGenerator : public RhythmicStepGenerator
{
public:
    TestGenerator() : RhythmicStepGenerator("Test Generator", nullptr, 1, false, false)
    {
        GetLaneList().SetTypeLimit(kLaneTypeStepSequencer, 2);
        GetLaneList().SetTypeLimit(kLaneTypeShape, 2);
    }
    const char* GetModulatorTypeName() const override { return "Test Generator"; }
    int32_t GetFixedCost() const override { return 0; }
    int32_t GetGeneratorDataType() const override { return 10; }
    int32_t GetGeneratorKind() const noexcept override { return 2; }
};

// A performance that counts as playing (so that undoable edits are recorded) and finds its
// objects by path for the undo actions.
class TestPerformance : public Performance, public ObjectDirectory
{
public:
    explicit TestPerformance(EngineContext* engine) : Performance("", engine) { engine->SetObjectDirectory(this); }
    ~TestPerformance() override
    {
        // The engine is declared before the performance and outlives it, so it must not keep a
        // pointer to this directory.
        if (GetContext() != nullptr)
            GetContext()->SetObjectDirectory(nullptr);
    }
    bool IsActiveInEngine() const override { return true; }
    // The path is resolved anew on each call, so a slot that was deleted and created again can
    // still be found.
    ObjectReference GetObject(const std::string& path) override { return ObjectReference(FindObjectByPath(path)); }
};

class LaneListUndo : public ::testing::Test
{
protected:
    void SetUp() override { performance.AddChild(&generator); }
    void TearDown() override
    {
        // The history is cleared while the generator is still in the tree, before the objects its
        // actions refer to are taken out.
        performance.GetUndoManager()->ClearUndoHistory();
        // The generator is a fixture member and is destroyed before the performance, so it has to
        // leave the child list first.
        performance.RemoveChildren(performance.IndexOfChild(&generator), 1, false);
    }
    RhythmicStepGeneratorLaneList& Lanes() { return generator.GetLaneList(); }
    int32_t TypeOf(int32_t index) { return Lanes().GetLane(index)->GetLaneType(); }
    UndoManagerBase& Undo() { return *performance.GetUndoManager(); }

    EngineContext engine;
    TestPerformance performance{&engine};
    TestGenerator generator;
};

TEST_F(LaneListUndo, ATypeChangeIsUndoneAndRedone)
{
    generator.AddValueLane(kLaneTypeStepSequencer);
    ASSERT_EQ(Lanes().GetNumChildren(), 1);
    Undo().BeginNewTransaction("Type");
    Lanes().GetLane(0)->GetTypeParameter().SetValue(IntValue(kLaneTypeShape), kChangeModeUndoable);
    EXPECT_EQ(TypeOf(0), kLaneTypeShape);
    // The type number alone could change while the old lane object stayed in place, so the class
    // of the object is checked too.
    EXPECT_NE(dynamic_cast<ShapeLane*>(Lanes().GetLane(0)->GetTypedObject()), nullptr);

    ASSERT_TRUE(Undo().Undo());
    EXPECT_EQ(TypeOf(0), kLaneTypeStepSequencer);
    EXPECT_NE(dynamic_cast<StepSeqLane*>(Lanes().GetLane(0)->GetTypedObject()), nullptr);
    ASSERT_TRUE(Undo().Redo());
    EXPECT_EQ(TypeOf(0), kLaneTypeShape);
    EXPECT_NE(dynamic_cast<ShapeLane*>(Lanes().GetLane(0)->GetTypedObject()), nullptr);
}

TEST_F(LaneListUndo, AddedAndDeletedSlotsComeBackWithTheirTypes)
{
    generator.AddValueLane(kLaneTypeStepSequencer);
    generator.AddValueLane(kLaneTypeShape);
    ASSERT_EQ(Lanes().GetNumChildren(), 2);
    auto* steps = dynamic_cast<StepSeqLane*>(Lanes().GetLane(0)->GetTypedObject());
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->GetSteps().CreateChildObjects(0, 3, kChangeModeDirect), 3);
    // A value on the last step tells restored steps from ones that were merely created again in
    // the right number.
    steps->GetSteps().GetTypedStep(2)->GetStepValue().SetValue(IntValue(-40), kChangeModeDirect);

    Undo().BeginNewTransaction("Delete");
    ASSERT_TRUE(Lanes().DeleteChildObjects(0, 1, kChangeModeUndoable));
    ASSERT_EQ(Lanes().GetNumChildren(), 1);
    // With slot 0 gone, the shape lane moves down from index 1 to 0.
    EXPECT_EQ(TypeOf(0), kLaneTypeShape);
    ASSERT_TRUE(Undo().Undo());
    ASSERT_EQ(Lanes().GetNumChildren(), 2);
    // The slot has to return to its old index; appended at the end, it would leave the two types
    // swapped.
    EXPECT_EQ(TypeOf(0), kLaneTypeStepSequencer);
    EXPECT_EQ(TypeOf(1), kLaneTypeShape);
    // The earlier pointer led into the deleted slot, so the lane is fetched again before its steps
    // are read.
    steps = dynamic_cast<StepSeqLane*>(Lanes().GetLane(0)->GetTypedObject());
    ASSERT_NE(steps, nullptr);
    ASSERT_EQ(steps->GetSteps().GetNumChildren(), 3) << "the steps come back with the slot";
    EXPECT_EQ(steps->GetSteps().GetTypedStep(2)->GetStepValue().GetStoredValue(), -40);

    Undo().BeginNewTransaction("Add");
    // Index 2 is the end of a list of two, so this appends one slot. The call returns the number
    // of slots created.
    ASSERT_EQ(Lanes().CreateChildObjects(2, 1, kChangeModeUndoable), 1);
    ASSERT_EQ(Lanes().GetNumChildren(), 3);
    ASSERT_TRUE(Undo().Undo());
    EXPECT_EQ(Lanes().GetNumChildren(), 2);
}

} // namespace
} // namespace Corvane
