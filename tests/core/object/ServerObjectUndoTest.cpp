/*
 * Checks that edits in the undoable change mode become steps in the history held by the root of
 * the tree, and that undo and redo bring back the same state. The fixture links a patch and a
 * group of two patches below such a root, makes the root reachable through the context's object
 * directory, and writes default settings into a temporary folder. The parameterised edits each run
 * in one named transaction and are compared through a text of all levels. The other tests cover
 * trees without a history or not in the engine, a deletion that can't be saved, trimming by
 * budget, the order of precedence among defaults, and object files.
 */
#include "DefaultsManager.h"
#include "FileSystem.h"
#include "ObjectTreeFixture.h"
#include "ProductBase.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestFiles.h"
#include "UndoManager.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using namespace Corvane;
using TestTree::Patch;

namespace {
// A root that owns the history of everything below it, as a performance does, with the
// product's undo budget.
class HistoryRoot : public TestTree::Root
{
public:
    // The limit is read once, here, so a product that should set it must exist before the root is
    // built. Without a product it is 1000.
    explicit HistoryRoot(EngineContext* context)
        : Root(context), manager(ProductBase::GetProduct() ? ProductBase::GetProduct()->GetUndoLimit() : 1000, 0)
    {
    }
    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return active; }

    // Mutable because the const GetUndoManager hands out a pointer through which the history is
    // changed.
    mutable UndoManager manager;
    // Tests clear this to make the tree look like one the engine doesn't play.
    bool active = true;
};

// While an instance exists, a new HistoryRoot takes its limit of 30 from it; the other overrides
// only satisfy the interface.
class SmallUndoProduct : public ProductBase
{
public:
    void InitialiseGlobals() override {}
    std::string GetProductName() override { return "Test"; }
    int GetUndoLimit() override { return 30; }
    bool GetCalibrationData(EngineContext*, std::string&) override { return false; }
    bool SetCalibrationData(EngineContext*, const std::string&) override { return false; }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }
};

std::string BufferOfLevel(int value)
{
    Patch source;
    source.SetLevel(value);
    std::string bytes;
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(source.WriteToBuffer(bytes));
    return bytes;
}

// Patch "P" (Level 11) and a group of two patches (40, 41) below a root with a history;
// the patches' defaults are Level 42.
class ServerObjectUndo : public TestFiles::TempFolder
{
protected:
    ServerObjectUndo() : root(&context), directory(root), patch("P"), group("Group")
    {
        context.SetObjectDirectory(&directory);
        root.AddChild(&patch);
        root.AddChild(&group);
    }
    ~ServerObjectUndo() override
    {
        // The group's patches are deleted while the root and the directory still exist; then the
        // context lets go of the directory, which is a member of this fixture.
        group.DeleteAllChildObjects();
        context.SetObjectDirectory(nullptr);
    }
    void SetUp() override
    {
        TempFolder::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(PathOf("root"), true));
        // Written before the group creates its patches, because a patch created by a group starts
        // from the defaults.
        Patch defaults;
        defaults.SetLevel(42);
        ASSERT_TRUE(defaults.WriteAsDefaults());
        patch.SetLevel(11);
        ASSERT_EQ(group.CreateChildObjects(-1, 2, kChangeModeDirect), 2);
        group.PatchAt(0)->SetLevel(40);
        group.PatchAt(1)->SetLevel(41);
        // Each test starts with an empty history, so a single undo must use it up.
        root.manager.ClearUndoHistory();
    }
    void TearDown() override
    {
        // The manager is a singleton; deleting it keeps the defaults of this test's folder from
        // reaching the next test.
        delete DefaultsManager::GetInstance();
        TempFolder::TearDown();
    }

    // "P=11 G=40,41": everything an edit below the root may change.
    std::string State() const
    {
        // Children are listed in index order, so the text shows their number and position as well
        // as their levels.
        std::string text = "P=" + std::to_string(patch.Level()) + " G=";
        for (int i = 0; i < group.GetNumChildren(); ++i)
            text += (i > 0 ? "," : "") + std::to_string(group.PatchAt(i)->Level());
        return text;
    }

    // The order of these members matters: root takes the context's address and directory takes
    // root, and destruction runs in reverse, so patch and group go before the root.
    EngineContext context;
    HistoryRoot root;
    TestTree::Directory directory;
    Patch patch;
    TestTree::PatchGroup group;
};

struct EditCase
{
    const char* transaction;
    std::function<bool(Patch&, TestTree::PatchGroup&)> edit;
    // The expected result of State(), both after the edit and after undo followed by redo.
    const char* after;
    int actions; // in the transaction, after coalescing
};

class UndoableEdits : public ServerObjectUndo, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(UndoableEdits, AreOneStepOfTheRootsHistory)
{
    const EditCase& edit = GetParam();
    const std::string before = State();
    // Everything the edit does is collected under this name, however many calls it makes.
    root.manager.BeginNewTransaction(edit.transaction);
    ASSERT_TRUE(edit.edit(patch, group));
    EXPECT_EQ(State(), edit.after);
    EXPECT_EQ(root.manager.GetUndoDescription(), edit.transaction);
    EXPECT_EQ(root.manager.GetNumActionsInCurrentTransaction(), edit.actions);

    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(State(), before);
    // The edit was the only transaction, so one undo must leave nothing behind it.
    EXPECT_FALSE(root.manager.CanUndo());
    EXPECT_EQ(root.manager.GetRedoDescription(), edit.transaction);
    ASSERT_TRUE(root.manager.Redo());
    EXPECT_EQ(State(), edit.after);
    EXPECT_TRUE(root.manager.CanUndo());
    EXPECT_EQ(root.manager.GetNumTransactions(), 1) << "a failed step gives up the history";
}

INSTANTIATE_TEST_SUITE_P(
    ModeZero, UndoableEdits,
    ::testing::Values(
        EditCase{"Change Level",
                 [](Patch& p, TestTree::PatchGroup&) {
                     // Two changes of the same parameter merge into one action, so undo goes from
                     // 100 straight back to 11 and not to 20.
                     p.level.SetValue(IntValue(20), kChangeModeUndoable);
                     p.level.SetValue(IntValue(500), kChangeModeUndoable); // clipped to 100
                     return true;
                 },
                 "P=100 G=40,41", 1},
        EditCase{"Change Levels",
                 [](Patch& p, TestTree::PatchGroup& g) {
                     // 11 plus 3 steps gives 14. This edit and the next touch different
                     // parameters, so they remain two actions of one transaction.
                     p.level.SetValueByRelativeSteps(3, false, kChangeModeUndoable);
                     g.PatchAt(1)->level.SetValue(IntValue(7), kChangeModeUndoable);
                     return true;
                 },
                 "P=14 G=40,7", 2},
        EditCase{"Add Patch",
                 [](Patch&, TestTree::PatchGroup& g) { return g.CreateChildObjects(1, 1, kChangeModeUndoable) == 1; },
                 "P=11 G=40,42,41", 1},
        EditCase{"Paste Patch",
                 [](Patch&, TestTree::PatchGroup& g) {
                     // -1 appends, so the new patch is at index 2, which exists only if the
                     // creation succeeded. Reading into it adds no second action, and undo removes
                     // the patch as a whole.
                     return g.CreateChildObjects(-1, 1, kChangeModeUndoable) == 1
                            && g.PatchAt(2)->ReadFromBufferUndoable(BufferOfLevel(77));
                 },
                 "P=11 G=40,41,77", 1},
        EditCase{"Delete Patches",
                 [](Patch&, TestTree::PatchGroup& g) {
                     // The count is cut to two, and both deletions make one action whose undo must
                     // restore levels 40 and 41 in order.
                     return g.DeleteChildObjects(0, 5, kChangeModeUndoable); // only two exist
                 },
                 "P=11 G=", 1},
        EditCase{"Paste", [](Patch& p, TestTree::PatchGroup&) { return p.ReadFromBufferUndoable(BufferOfLevel(66)); },
                 "P=66 G=40,41", 1},
        EditCase{"Recall Defaults",
                 [](Patch&, TestTree::PatchGroup& g) { return g.PatchAt(0)->RecallDefaultSettingsUndoable(); },
                 "P=11 G=42,41", 1}),
    [](const ::testing::TestParamInfo<EditCase>& info) {
        // Test names may not contain spaces and must be unique within the suite, so "Change Level"
        // becomes "ChangeLevel" and each case needs a transaction name of its own.
        std::string name = info.param.transaction;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    });

TEST_F(ServerObjectUndo, ModeZeroOutsideAHistoryOrTheEngine)
{
    // Outside any tree with a history of its own the change applies at once, in mode 2.
    Patch loose;
    loose.level.SetValue(IntValue(30), kChangeModeUndoable);
    EXPECT_EQ(loose.Level(), 30);
    // With no ancestor that supplies a manager, the lookup ends at the static one.
    EXPECT_EQ(loose.GetUndoManager(), &UndoManager::GetStaticUndoManager());

    // A tree that the engine does not play drops undoable value changes.
    root.active = false;
    patch.level.SetValue(IntValue(30), kChangeModeUndoable);
    EXPECT_EQ(patch.Level(), 11);
    EXPECT_FALSE(root.manager.CanUndo());

    // Objects without a stored form have nothing to read, undoably or not.
    root.active = true;
    // The root is active again, so these refusals come from the group itself and not from the
    // inactive tree.
    EXPECT_FALSE(group.ReadFromBufferUndoable(BufferOfLevel(1)));
    EXPECT_FALSE(group.RecallDefaultSettingsUndoable());
    EXPECT_FALSE(root.manager.CanUndo());
    // The group has two patches, so a start of 2 lies past the end.
    EXPECT_FALSE(group.DeleteChildObjects(2, 1, kChangeModeUndoable));
}

TEST_F(ServerObjectUndo, AnUnsavableDeletionChangesNothingAndGivesUpTheHistory)
{
    // An earlier edit gives the history something to lose.
    patch.level.SetValue(IntValue(20), kChangeModeUndoable);
    ASSERT_TRUE(root.manager.CanUndo());
    // Neither the child nor any ancestor can be saved, so undo could not bring it back.
    group.PatchAt(0)->failWrites = true;
    EXPECT_FALSE(group.DeleteChildObjects(0, 1, kChangeModeUndoable));
    EXPECT_EQ(State(), "P=20 G=40,41");
    // The edit to 20 stays in the tree but can no longer be undone, which is why the manager still
    // counts as dirty.
    EXPECT_FALSE(root.manager.CanUndo());
    EXPECT_TRUE(root.manager.IsDirty());
}

TEST_F(ServerObjectUndo, TheProductsBudgetTrimsTheOldestEdits)
{
    // Comes before smallRoot, whose constructor reads the limit.
    SmallUndoProduct product;
    EngineContext ownContext;
    HistoryRoot smallRoot(&ownContext);
    TestTree::Directory ownDirectory(smallRoot);
    ownContext.SetObjectDirectory(&ownDirectory);
    Patch edited("Q");
    smallRoot.AddChild(&edited);

    for (int value = 1; value <= 4; ++value) {
        smallRoot.manager.BeginNewTransaction("Step " + std::to_string(value));
        edited.level.SetValue(IntValue(value), kChangeModeUndoable);
    }
    // The three transactions left use 30 units, 10 each. The fourth would have made 40, so step 1
    // was dropped.
    EXPECT_EQ(smallRoot.manager.GetNumTransactions(), 3);
    EXPECT_EQ(smallRoot.manager.GetNumUnitsStored(), 30);
    while (smallRoot.manager.CanUndo())
        ASSERT_TRUE(smallRoot.manager.Undo());
    // Undoing steps 4, 3 and 2 ends at 1, the level set by the dropped step. The starting state is
    // out of reach, so the manager stays dirty.
    EXPECT_EQ(edited.Level(), 1);
    EXPECT_TRUE(smallRoot.manager.IsDirty());
    ownContext.SetObjectDirectory(nullptr);
}

TEST_F(ServerObjectUndo, UserDefaultsWinOverFactoryDefaults)
{
    Patch factory;
    factory.SetLevel(5);
    // "Value" is the name under which a Patch looks up its defaults; with another one the recall
    // further down would not find this file.
    const std::string factoryPath =
        FileSystem::GetInstance()->GetDefaultsFilePath(FileSystem::kFactoryDefaults, "Value").toString();
    ASSERT_TRUE(factory.WriteObjectToFile(factoryPath, nullptr));

    // A new instance has to learn the defaults from the folders alone, not from what SetUp wrote
    // through the old one.
    delete DefaultsManager::GetInstance();
    ASSERT_TRUE(DefaultsManager::GetInstance()->ScanDefaultsFolders());
    EXPECT_TRUE(patch.HasDefaultSettings());
    ASSERT_TRUE(patch.RecallDefaultSettings());
    EXPECT_EQ(patch.Level(), 42);

    // With the user file gone, only the factory file with level 5 is left for the next scan.
    std::filesystem::remove(
        FileSystem::GetInstance()->GetDefaultsFilePath(FileSystem::kUserDefaults, "Value").toString());
    delete DefaultsManager::GetInstance();
    ASSERT_TRUE(DefaultsManager::GetInstance()->ScanDefaultsFolders());
    ASSERT_TRUE(patch.RecallDefaultSettings());
    EXPECT_EQ(patch.Level(), 5);

    // Writing takes effect at once, without another scan.
    patch.SetLevel(64);
    ASSERT_TRUE(patch.WriteAsDefaults());
    ASSERT_TRUE(group.PatchAt(0)->RecallDefaultSettings());
    EXPECT_EQ(group.PatchAt(0)->Level(), 64);

    // A group has no stored form, so it can neither have, write nor recall defaults.
    EXPECT_FALSE(group.HasDefaultSettings());
    EXPECT_FALSE(group.WriteAsDefaults());
    EXPECT_FALSE(group.RecallDefaultSettings());
}

TEST_F(ServerObjectUndo, AStorableObjectReadsBackItsObjectFile)
{
    const std::string path = PathOf("files/P.value");
    TavuProtocolMessage::ObjectInfo info;
    info.set_name("Main");
    patch.SetLevel(37);
    ASSERT_TRUE(patch.WriteObjectToFile(path, &info));

    Patch copy;
    TavuProtocolMessage::ObjectInfo readInfo;
    ASSERT_TRUE(copy.ReadObjectFromFile(path, &readInfo));
    EXPECT_EQ(copy.Level(), 37);
    EXPECT_EQ(readInfo.name(), "Main");
    const std::string image = TestFiles::ReadFile(path);
    // Level 0 makes sure that the 37 below comes from the image and not from the earlier read.
    copy.SetLevel(0);
    ASSERT_TRUE(copy.ReadObjectFromFileImage(image, nullptr));
    EXPECT_EQ(copy.Level(), 37);

    // Another version of the same type is refused before anything is read.
    struct NewerPatch : Patch
    {
        // Differs from the version Patch wrote into the file, while the type stays the same.
        int GetFileVersion() const override { return 3; }
    } newer;
    EXPECT_FALSE(newer.ReadObjectFromFile(path, nullptr));
    // A patch built directly starts at 0, so this shows that the refused file left no trace.
    EXPECT_EQ(newer.Level(), 0);

    // An object without a stored form writes no file.
    EXPECT_FALSE(group.WriteObjectToFile(PathOf("files/Group.value"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(PathOf("files/Group.value")));
}
} // namespace
