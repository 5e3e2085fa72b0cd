#include "ObjectTreeFixture.h"
#include "UndoManager.h"
#include "UndoableActions.h"

#include <gtest/gtest.h>

using namespace Corvane;
using TestTree::Patch;

namespace
{
class Actions : public ::testing::Test
{
protected:
    std::unique_ptr<UndoableAction> SetLevel(Patch& patch, int value)
    {
        return std::make_unique<ValueChangeAction>(patch.level, IntValue(value));
    }
    std::string BufferOfLevel(int value)
    {
        Patch source;
        source.SetLevel(value);
        std::string bytes;
        EXPECT_TRUE(source.WriteToBuffer(bytes));
        return bytes;
    }

    TestTree::Tree tree;
    UndoManager manager{1000, 0};
};

TEST_F(Actions, ValueChangesOfOneObjectMerge)
{
    manager.BeginNewTransaction("Change Level");
    ASSERT_TRUE(manager.Perform(SetLevel(tree.patch, 10), ""));
    ASSERT_TRUE(manager.Perform(SetLevel(tree.patch, 20), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(tree.patch.Level(), 20);

    ASSERT_EQ(tree.group.CreateChildObjects(0, 1, kChangeModeDirect), 1);
    ASSERT_TRUE(manager.Perform(SetLevel(*tree.group.PatchAt(0), 5), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 2);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(tree.patch.Level(), 0);
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 0);
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(tree.patch.Level(), 20);
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 5);
}

TEST_F(Actions, UndoFindsAnObjectRecreatedUnderItsPath)
{
    ASSERT_EQ(tree.group.CreateChildObjects(0, 1, kChangeModeDirect), 1);
    tree.group.PatchAt(0)->SetLevel(30);
    ValueChangeAction action(tree.group.PatchAt(0)->level, IntValue(60));
    ASSERT_TRUE(action.Perform());

    ASSERT_TRUE(tree.group.DeleteChildObjects(0, 1, kChangeModeDirect));
    ASSERT_EQ(tree.group.CreateChildObjects(0, 1, kChangeModeDirect), 1);
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 0);
    ASSERT_TRUE(action.Undo());
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 30);

    ASSERT_TRUE(tree.group.DeleteChildObjects(0, 1, kChangeModeDirect));
    EXPECT_FALSE(action.Undo());
}

TEST_F(Actions, CreationMergesWithAReadIntoTheNewChild)
{
    manager.BeginNewTransaction("Add Patch");
    ASSERT_TRUE(manager.Perform(std::make_unique<ChildCreateAction>(tree.group, 0, 1), ""));
    ASSERT_EQ(tree.group.GetNumChildren(), 1);
    ASSERT_TRUE(manager.Perform(std::make_unique<ReadFromBufferAction>(*tree.group.PatchAt(0), BufferOfLevel(77)), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 77);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(tree.group.GetNumChildren(), 0);
    ASSERT_TRUE(manager.Redo());
    ASSERT_EQ(tree.group.GetNumChildren(), 1);
    EXPECT_EQ(tree.group.PatchAt(0)->Level(), 77);
}

TEST_F(Actions, CreationOfTwoNeverMerges)
{
    manager.BeginNewTransaction("Add Patches");
    ASSERT_TRUE(manager.Perform(std::make_unique<ChildCreateAction>(tree.group, 0, 2), ""));
    ASSERT_EQ(tree.group.GetNumChildren(), 2);
    ASSERT_TRUE(manager.Perform(std::make_unique<ReadFromBufferAction>(*tree.group.PatchAt(0), BufferOfLevel(9)), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 2);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(tree.group.GetNumChildren(), 0);
}

TEST_F(Actions, DeletionSavesAndRestoresTheChildren)
{
    ASSERT_EQ(tree.group.CreateChildObjects(0, 3, kChangeModeDirect), 3);
    for (int i = 0; i < 3; ++i)
        tree.group.PatchAt(i)->SetLevel(10 * (i + 1));

    ChildDeleteAction none(tree.group, 1, 0);
    EXPECT_TRUE(none.Perform());
    EXPECT_TRUE(none.Undo());
    EXPECT_EQ(tree.group.GetNumChildren(), 3);

    ASSERT_TRUE(manager.Perform(std::make_unique<ChildDeleteAction>(tree.group, 1, 2), "Delete"));
    ASSERT_EQ(tree.group.GetNumChildren(), 1);
    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(tree.group.GetNumChildren(), 3);
    EXPECT_EQ(tree.group.PatchAt(1)->Level(), 20);
    EXPECT_EQ(tree.group.PatchAt(2)->Level(), 30);
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(tree.group.GetNumChildren(), 1);
}

TEST_F(Actions, NothingChangesWhenTheUndoStateCannotBeSaved)
{
    ASSERT_EQ(tree.group.CreateChildObjects(0, 2, kChangeModeDirect), 2);
    tree.group.PatchAt(1)->failWrites = true;
    // No storable ancestor either: the group and the root are not storable.
    ChildDeleteAction deletion(tree.group, 0, 2);
    EXPECT_FALSE(deletion.Perform());
    EXPECT_EQ(tree.group.GetNumChildren(), 2);

    tree.patch.SetLevel(40);
    tree.patch.failWrites = true;
    ReadFromBufferAction recall(tree.patch, BufferOfLevel(90));
    EXPECT_FALSE(recall.Perform());
    EXPECT_EQ(tree.patch.Level(), 40);

    TypeChangeAction typeChange(tree.patch.level, tree.patch, IntValue(3));
    EXPECT_FALSE(typeChange.Perform());
    EXPECT_EQ(tree.patch.Level(), 40);
}

TEST_F(Actions, TypeChangesMergeAndUndoToTheStateBeforeTheFirst)
{
    tree.patch.SetLevel(15);
    manager.BeginNewTransaction("Change Type");
    ASSERT_TRUE(manager.Perform(std::make_unique<TypeChangeAction>(tree.patch.level, tree.patch, IntValue(1)), ""));
    ASSERT_TRUE(manager.Perform(std::make_unique<TypeChangeAction>(tree.patch.level, tree.patch, IntValue(2)), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(tree.patch.Level(), 2);
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(tree.patch.Level(), 15);
    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(tree.patch.Level(), 2);
}

TEST_F(Actions, ActionsOutsideAnyServerFindNothing)
{
    tree.context.SetObjectDirectory(nullptr);
    ValueChangeAction action(tree.patch.level, IntValue(50));
    EXPECT_FALSE(action.Perform());
    EXPECT_EQ(tree.patch.Level(), 0);
}
} // namespace
