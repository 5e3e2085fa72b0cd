#include "CodedStreamOutput.h"
#include "CollectionFileCacheManager.h"
#include "DefaultsManager.h"
#include "FileSystem.h"
#include "ObjectDefaults.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "ObjectTreeFixture.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestFiles.h"
#include "UndoManager.h"
#include "UndoableActions.h"

#include <gtest/gtest.h>

using namespace Corvane;
using TavuProtocolMessage::ObjectInfo;
using TestTree::Patch;

namespace
{
// A whole server tree is stored as object files and a collection file, read back,
// given defaults and edited undoably.
class ServerTreeStorage : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(PathOf("root"), true));
        ASSERT_EQ(tree.group.CreateChildObjects(0, 3, kChangeModeDirect), 3);
        tree.patch.SetLevel(11);
        for (int i = 0; i < 3; ++i)
            tree.group.PatchAt(i)->SetLevel(40 + i);
    }
    void TearDown() override
    {
        delete CollectionFileCacheManager::GetInstance();
        delete DefaultsManager::GetInstance();
        TempFolder::TearDown();
    }

    TestTree::Tree tree;
};

TEST_F(ServerTreeStorage, ObjectFilesAndCollectionsReadBackEqual)
{
    const std::string folder = FileSystem::GetInstance()->GetCollectionsPath().toString();
    ObjectInfo info;
    info.set_name("Main");
    ASSERT_TRUE(WriteObjectToFile(tree.patch, folder + "P.value", &info));
    ASSERT_TRUE(SaveWithBackup(*tree.group.PatchAt(1), folder + "G1.value"));

    // The group's patches as one collection: their stored forms, then their information.
    const std::string collection = folder + "Group.collection";
    {
        ObjectFileHeader header;
        header.AddPayload("Value", 2, 3);
        header.AddPayload("ObjectInfo", 0, 3);
        CodedStreamOutput output;
        ASSERT_TRUE(output.OpenFile(collection, 0, true, true));
        header.Write(output);
        for (int i = 0; i < 3; ++i)
            tree.group.PatchAt(i)->WriteToStream(output);
        for (int i = 0; i < 3; ++i)
        {
            ObjectInfo item;
            item.set_name("Patch " + std::to_string(i));
            output.WriteMessage(item);
        }
        ASSERT_TRUE(output.Finish());
    }

    Patch copy;
    ObjectInfo readInfo;
    ASSERT_TRUE(ReadObjectFromFile(copy, folder + "P.value", &readInfo));
    EXPECT_EQ(copy.Level(), 11);
    EXPECT_EQ(readInfo.name(), "Main");
    ASSERT_TRUE(RestoreFromBackup(copy, folder + "G1.value"));
    EXPECT_EQ(copy.Level(), 41);
    for (int i = 2; i >= 0; --i)
    {
        Patch item;
        ASSERT_TRUE(ReadObjectFromCollectionFile(item, collection, 0, i, &readInfo));
        EXPECT_EQ(item.Level(), tree.group.PatchAt(i)->Level());
        EXPECT_EQ(readInfo.name(), "Patch " + std::to_string(i));
    }
}

TEST_F(ServerTreeStorage, DefaultsAreStoredRecalledAndUndoneWithEdits)
{
    UndoManager& manager = UndoManager::GetStaticUndoManager();
    manager.ClearUndoHistory();
    UndoManager performance(1000, 0); // the budget of a performance's manager

    ASSERT_TRUE(tree.patch.WriteAsDefaults());
    EXPECT_TRUE(tree.group.PatchAt(0)->HasDefaultSettings());

    // A fresh manager reads the folders: the user file written above is found.
    delete DefaultsManager::GetInstance();
    ASSERT_TRUE(DefaultsManager::GetInstance()->ScanDefaultsFolders());
    Patch* target = tree.group.PatchAt(2);
    performance.BeginNewTransaction("Recall Defaults");
    ASSERT_TRUE(performance.Perform(std::make_unique<RecallDefaultSettingsAction>(*target), ""));
    EXPECT_EQ(target->Level(), 11);
    performance.BeginNewTransaction("Change Level");
    ASSERT_TRUE(performance.Perform(std::make_unique<ValueChangeAction>(target->level, IntValue(70)), ""));
    ASSERT_TRUE(performance.Perform(std::make_unique<ValueChangeAction>(target->level, IntValue(80)), ""));
    EXPECT_EQ(performance.GetNumUnitsStored(), 20);

    ASSERT_TRUE(performance.Undo());
    EXPECT_EQ(target->Level(), 11);
    EXPECT_EQ(performance.GetRedoDescription(), "Change Level");
    ASSERT_TRUE(performance.Undo());
    EXPECT_EQ(target->Level(), 42);
    EXPECT_EQ(performance.GetRedoDescription(), "Recall Defaults");
    ASSERT_TRUE(performance.Redo());
    ASSERT_TRUE(performance.Redo());
    EXPECT_EQ(target->Level(), 80);
    EXPECT_TRUE(performance.IsDirty());

    // Outside a performance the recall goes through the process-wide manager.
    Patch* other = tree.group.PatchAt(0);
    ASSERT_TRUE(RecallDefaultSettingsUndoable(*other));
    EXPECT_EQ(other->Level(), 11);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.IsDirty());
    manager.ClearUndoHistory();
}
} // namespace
