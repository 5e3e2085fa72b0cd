/*
 * Tests a holder that keeps one typed object and replaces it when its Type child changes. SlotOf
 * supplies the factory, the hooks and the message form, and NamedSlot and PlainSlot complete it
 * with and without a Name child. The tests follow a type change through the recorded hooks, a
 * child listener and the object's level. In the fixture PlayingRoot stands above the slot, so
 * undoable changes reach its history and edits reach its pending count.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DynamicTypedObject.h"
#include "ObjectTreeFixture.h"
#include "SubRate/Fx/Effect.pb.h"
#include "UndoManager.h"
#include "ValueKinds.h"
#include "descriptors/ValueParameterDescriptors.h"

namespace Corvane {
namespace {

using TestTree::Patch;

// Type 0 makes a plain patch, type 1 a loud one (Level 90); type 2 is in the descriptor's
// range but names no class, as a code from a newer peer might.
const IntegerParameterDescriptor kSlotTypes("Slot Type", 0, 2, false, false);

// Level 90 marks a freshly made object: after a type change, 90 means its own settings and another
// number means settings copied or read in.
class LoudPatch : public Patch
{
public:
    LoudPatch() { SetLevel(90); }
    ~LoudPatch() override { NotifyDeletedOnce(); }
};

template <typename Base>
class SlotOf : public StorableServerObject<TavuProtocolMessage::Effect, Base, 0>
{
public:
    explicit SlotOf(const char* name, bool copies = false)
        : StorableServerObject<TavuProtocolMessage::Effect, Base, 0>(name), copiesSettings(copies)
    {
    }
    ~SlotOf() override { this->NotifyDeletedOnce(); }

    // Returns a new object for the caller to take over, or null for a type without a class, which
    // the holder treats as a refused change.
    Patch* CreateObjectOfType(int type) override
    {
        ++created;
        if (type == 0)
            return new Patch();
        if (type == 1)
            return new LoudPatch();
        return nullptr;
    }
    bool CopiesSettingsOnTypeChange() const override { return copiesSettings; }
    void OnTypedObjectReplaced(Patch*) override { hooks.push_back("replaced"); }
    void OnTypedObjectInstalled(Patch*) override { hooks.push_back("installed"); }
    void AttachTypedObject(Patch*) override { hooks.push_back("attached"); }

    void WriteToMessage(TavuProtocolMessage::Effect& message) const override
    {
        // PlainSlot has no Name child, so writing and reading both look it up first and skip the
        // field when it is absent.
        if (Object* name = this->FindChildByName("Name"))
            message.set_name(TextOfValue(name->GetValue()));
        // The type travels as a single byte, which is enough for 0 to 2. Type 0 becomes a string
        // of one zero byte, not an empty string.
        message.set_type_uuid(std::string(1, char(IntOfValue(this->FindChildByName("Type")->GetValue()))));
        this->GetTypedObject()->WriteToBuffer(*message.mutable_data());
    }
    // The order matters: setting the type can replace the object, so the data is read afterwards,
    // into the object that stays. For type 1 that means a new LoudPatch at 90 first, then the
    // stored level over it. An empty type field counts as type 0.
    void ReadFromMessage(const TavuProtocolMessage::Effect& message) override
    {
        const int type = message.type_uuid().empty() ? 0 : message.type_uuid()[0];
        this->FindChildByName("Type")->SetValue(IntValue(type), kChangeModeDirect);
        if (Object* name = this->FindChildByName("Name"))
            name->SetValue(TextValue(message.name()), kChangeModeDirect);
        this->GetTypedObject()->ReadFromBuffer(message.data());
    }

    int Level() const { return this->GetTypedObject()->Level(); }

    bool copiesSettings;
    int created = 0;
    std::vector<std::string> hooks;
};

// The final classes set their holders up, so that their own hooks take part.
class NamedSlot : public SlotOf<NamedDynamicTypedObject<Patch, int, TypeChangeAction>>
{
public:
    explicit NamedSlot(const char* name) : SlotOf(name)
    {
        // A virtual call made while SlotOf is still being constructed would not reach this class.
        // Here GetDefaultName already resolves to the override below, so the first name is "Plain
        // Slot".
        InitialiseTypedObject(const_cast<IntegerParameterDescriptor*>(&kSlotTypes), 0);
    }
    ~NamedSlot() override { NotifyDeletedOnce(); }
    std::string GetDefaultName() const override
    {
        return GetTypeParameter().GetStoredValue() == 1 ? "Loud Slot" : "Plain Slot";
    }
    std::string Name() const { return TextOfValue(FindChildByName("Name")->GetValue()); }
};

class PlainSlot : public SlotOf<DynamicTypedObject<Patch, int, TypeChangeAction>>
{
public:
    explicit PlainSlot(const char* name, bool copies = false) : SlotOf(name, copies)
    {
        InitialiseTypedObject(const_cast<IntegerParameterDescriptor*>(&kSlotTypes), 0);
    }
    ~PlainSlot() override { NotifyDeletedOnce(); }
};

// A root with a history, active in the engine; while it plays it cannot be changed
// directly, and it counts the edits in progress as a performance does.
class PlayingRoot : public TestTree::Root
{
public:
    explicit PlayingRoot(EngineContext* context) : Root(context), manager(1000, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return true; }
    bool CanApplyDirectly() const override { return !playing; }
    // Sums the deltas, so the count reads 1 during an edit and 0 once its start and end have
    // balanced.
    void AdjustPendingEditCount(int delta) override { pendingEdits += delta; }

    mutable UndoManager manager;
    bool playing = false;
    int pendingEdits = 0;
};

// Keeps in-place changes apart from insertions, which tells a replacement from a removal followed
// by an add.
class ChildWatcher : public Object::Listener
{
public:
    void ChildChanged(Object*, int index, Object*) override { changed.push_back(index); }
    void ChildrenAdded(Object*, int start, int) override { added.push_back(start); }
    std::vector<int> changed;
    std::vector<int> added;
};

class DynamicTypedObjectTest : public ::testing::Test
{
protected:
    DynamicTypedObjectTest() : root(&context), directory(root), slot("Slot")
    {
        context.SetObjectDirectory(&directory);
        root.AddChild(&slot);
        // Drops anything recorded during setup, so CanUndo answers only for what a test does.
        root.manager.ClearUndoHistory();
    }
    // Runs before the members are destroyed, so the context no longer points at the directory when
    // slot, directory and root go in reverse order.
    ~DynamicTypedObjectTest() override { context.SetObjectDirectory(nullptr); }

    // Declaration order is construction order: root takes the address of context, and directory
    // takes root, so neither can move above what it uses.
    EngineContext context;
    PlayingRoot root;
    TestTree::Directory directory;
    NamedSlot slot;
};

TEST_F(DynamicTypedObjectTest, ANewNamedHolderHasNameTypeAndObjectWithItsDefaultName)
{
    ASSERT_EQ(slot.GetNumChildren(), 3);
    EXPECT_STREQ(slot.GetChild(0)->GetName(), "Name");
    EXPECT_STREQ(slot.GetChild(1)->GetName(), "Type");
    EXPECT_STREQ(slot.GetChild(2)->GetName(), "Object");
    EXPECT_EQ(slot.Name(), "Plain Slot");
    EXPECT_FALSE(slot.IsNameChanged());
    EXPECT_EQ(slot.GetChild(0)->GetParameterDescriptor(), &NameStringDescriptor);

    PlainSlot plain("Plain");
    ASSERT_EQ(plain.GetNumChildren(), 2);
    EXPECT_STREQ(plain.GetChild(0)->GetName(), "Type");
    EXPECT_STREQ(plain.GetChild(1)->GetName(), "Object");
}

TEST_F(DynamicTypedObjectTest, ChangingTheTypeReplacesTheObjectInItsPlace)
{
    ChildWatcher watcher;
    slot.AddListener(&watcher);
    Patch* old = slot.GetTypedObject();
    slot.hooks.clear();
    slot.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_NE(slot.GetTypedObject(), old);
    EXPECT_EQ(slot.GetChild(2), slot.GetTypedObject());
    EXPECT_EQ(slot.GetTypedObject()->GetParent(), &slot);
    EXPECT_EQ(watcher.changed, std::vector<int>{2});
    EXPECT_TRUE(watcher.added.empty());
    EXPECT_EQ(slot.hooks, (std::vector<std::string>{"replaced", "installed", "attached"}));
    EXPECT_EQ(slot.Level(), 90) << "the new object starts from its own settings";
    EXPECT_EQ(slot.Name(), "Loud Slot");
    // The watcher is a local and the slot outlives it, so it must come off the listener list
    // before it goes out of scope.
    slot.RemoveListener(&watcher);
}

TEST_F(DynamicTypedObjectTest, AUserNameOutlivesTypeChanges)
{
    slot.FindChildByName("Name")->SetValue(TextValue("My Slot"), kChangeModeDirect);
    EXPECT_TRUE(slot.IsNameChanged());
    slot.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(slot.Name(), "My Slot");
}

TEST_F(DynamicTypedObjectTest, ACopyingHolderTakesTheOldObjectsSettings)
{
    PlainSlot copying("Arp", true);
    copying.GetTypedObject()->SetLevel(33);
    copying.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(copying.Level(), 33);
    PlainSlot fresh("Other", false);
    fresh.GetTypedObject()->SetLevel(33);
    fresh.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(fresh.Level(), 90);
}

TEST_F(DynamicTypedObjectTest, ATypeWithoutAClassChangesNothing)
{
    slot.GetTypedObject()->SetLevel(12);
    Patch* old = slot.GetTypedObject();
    // Type 2 lies within the descriptor's range, so the refusal comes from the null that
    // CreateObjectOfType returns. The stored type stays 0 and the old object keeps its place and
    // its level.
    EXPECT_FALSE(slot.SetObjectType(2));
    slot.GetTypeParameter().SetValue(IntValue(2), kChangeModeDirect);
    EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), 0);
    EXPECT_EQ(slot.GetTypedObject(), old);
    EXPECT_EQ(slot.Level(), 12);

    // Through the undo manager the failed change is refused and keeps the settings.
    slot.GetTypeParameter().SetValue(IntValue(2), kChangeModeUndoable);
    EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), 0);
    EXPECT_EQ(slot.Level(), 12);
    EXPECT_FALSE(root.manager.CanUndo());
}

TEST_F(DynamicTypedObjectTest, AnUndoableTypeChangeIsUndoneWithTheOldObjectsSettings)
{
    slot.GetTypedObject()->SetLevel(12);
    root.manager.BeginNewTransaction("Type");
    slot.GetTypeParameter().SetValue(IntValue(1), kChangeModeUndoable);
    ASSERT_EQ(slot.GetTypeParameter().GetStoredValue(), 1);
    EXPECT_EQ(slot.Name(), "Loud Slot");
    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), 0);
    // Level 12 was set on the object that the change replaced, so undo has to bring back its
    // settings along with type 0.
    EXPECT_EQ(slot.Level(), 12);
    EXPECT_EQ(slot.Name(), "Plain Slot");
    ASSERT_TRUE(root.manager.Redo());
    EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), 1);

    // Two changes in one transaction are one step.
    root.manager.BeginNewTransaction("Twice");
    slot.GetTypeParameter().SetValue(IntValue(0), kChangeModeUndoable);
    slot.GetTypedObject()->SetLevel(5);
    slot.GetTypeParameter().SetValue(IntValue(1), kChangeModeUndoable);
    // The step began at type 1 with level 90 and passed through a plain patch at level 5. One undo
    // returns to that start and does not stop at the state in between.
    ASSERT_TRUE(root.manager.Undo());
    EXPECT_EQ(slot.GetTypeParameter().GetStoredValue(), 1);
    EXPECT_EQ(slot.Level(), 90);
    EXPECT_TRUE(root.manager.CanUndo()) << "the first transaction is still there";
}

TEST_F(DynamicTypedObjectTest, AnEditInsideAPlayingPerformancePausesTheEngineSideOnce)
{
    root.playing = true;
    EXPECT_FALSE(slot.CanApplyDirectly());
    int pendingDuringEdit = -1;
    bool directDuringEdit = false;
    slot.ExecuteEdit([&] {
        pendingDuringEdit = root.pendingEdits;
        // The root still refuses direct changes here, since playing stays true; the slot allows
        // them because its own pause is in force.
        directDuringEdit = slot.CanApplyDirectly();
        // A nested edit does not pause again.
        slot.ExecuteEdit([&] { EXPECT_EQ(root.pendingEdits, 1); });
    });
    EXPECT_EQ(pendingDuringEdit, 1);
    EXPECT_TRUE(directDuringEdit);
    EXPECT_EQ(root.pendingEdits, 0);
    EXPECT_EQ(slot.GetPauseCount(), 0);

    // A holder outside a tree has no playing root above it, so the edit runs and direct changes
    // are allowed.
    PlainSlot loose("Loose");
    bool ran = false;
    loose.ExecuteEdit([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(loose.CanApplyDirectly());
    root.playing = false;
}

TEST_F(DynamicTypedObjectTest, TheHolderReadsBackItsTypeNameAndObject)
{
    slot.GetTypeParameter().SetValue(IntValue(1), kChangeModeDirect);
    slot.FindChildByName("Name")->SetValue(TextValue("Kept"), kChangeModeDirect);
    slot.GetTypedObject()->SetLevel(44);
    std::string bytes;
    ASSERT_TRUE(slot.WriteToBuffer(bytes));
    // The copy starts as type 0, so reading must change its type before the level arrives. Ending
    // at 44 and not 90 shows that the data reached the new LoudPatch.
    NamedSlot copy("Copy");
    ASSERT_TRUE(copy.ReadFromBuffer(bytes));
    EXPECT_EQ(copy.GetTypeParameter().GetStoredValue(), 1);
    EXPECT_EQ(copy.Name(), "Kept");
    EXPECT_EQ(copy.Level(), 44);
}

} // namespace
} // namespace Corvane
