/*
 * Exercises the object tree from the outside: ids and the map that resolves them, adding,
 * inserting and removing children, paths, display names, and groups whose children are named by
 * index. The trees are mostly built from objects on the stack, linked with AddChild and unlinked
 * again with RemoveChildren(..., false) before their scope ends. An object the test must destroy
 * itself is made with new, and dynamic groups make theirs through CreateChild. A listener records
 * what the tree reports, so notifications are checked along with the resulting structure.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeletedAtShutdown.h"
#include "Parameter.h"
#include "ServerObject.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {
namespace {

class RemovalListener : public Object::Listener
{
public:
    // One entry per call, so a test can check both how often removals were reported and which
    // range each covered.
    void ChildrenRemoved(Object*, int start, int count) override { removals.push_back({start, count}); }
    void ObjectRenamed(Object*) override { ++renames; }
    std::vector<std::pair<int, int>> removals;
    int renames = 0;
};

// A dynamic group of plain objects.
class Group : public DynamicSizeObjectGroupBase
{
public:
    // A maximum of 0 means no limit: the default group below accepts three children, while
    // Group(2) stops at two.
    explicit Group(int maximum = 0) : DynamicSizeObjectGroupBase("Group"), maxChildren(maximum) {}
    int GetMaxNumChildren() const override { return maxChildren; }
    ServerObject* CreateChild(int index) override { return new ServerObject(GetChildName(index)); }

private:
    int maxChildren;
};

TEST(ServerObjectTest, IdsStartAtTwoAndAreNeverReused)
{
    // The ids expected below are absolute, so they hold only if nothing has taken an id since the
    // reset.
    DeletedAtShutdown::DeleteAll(); // a fresh registry, as in a new process
    auto* first = new ServerObject("first");
    ServerObject second("second");
    EXPECT_EQ(first->GetID(), 2);
    EXPECT_EQ(second.GetID(), 3);
    // Saved before the delete, because the object can't be asked for its id afterwards.
    const int64_t goneId = first->GetID();
    EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(goneId), first);
    delete first;
    EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(goneId), nullptr);
    ServerObject third("third");
    // Id 2 is free again by now, yet the next object gets 4: the counter only moves on.
    EXPECT_EQ(third.GetID(), 4);
    {
        // The lookup in this scope runs while the same thread holds the map's lock, so FindObject
        // must not block on it.
        auto lock = ObjectMapLock();
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_EQ(CurrentObjectMap::GetInstance()->FindObject(third.GetID()), &third);
    }
    EXPECT_EQ(third.GetReferenceCount(), 0);
    // AddReference leaves the count of such an object at 0, so the count can't tell whether
    // anybody refers to it.
    third.AddReference();
    EXPECT_EQ(third.GetReferenceCount(), 0);
}

TEST(ServerObjectTest, AnObjectWithoutADescriptorHasNoValue)
{
    ServerObject object;
    EXPECT_STREQ(object.GetName(), "");
    EXPECT_FALSE(object.HasValue());
    // The missing descriptor is reported as the address of a shared null object, not as a null
    // pointer.
    EXPECT_EQ(object.GetParameterDescriptor(), &NullParameterDescriptor);
    EXPECT_EQ(object.GetValue().GetTag(), Value::kNull);
}

TEST(ServerObjectTest, DestroyingAChildLeavesItsParentWithANotification)
{
    RemovalListener listener;
    ServerObject parent("Parent");
    ServerObject a("A"), c("C");
    // On the heap, unlike its siblings, because the test destroys it while it is still linked.
    auto* b = new ServerObject("B");
    parent.AddChild(&a);
    parent.AddChild(b);
    parent.AddChild(&c);
    parent.AddListener(&listener);
    delete b;
    // B stood at index 1 of A, B, C, so one removal {1, 1} is reported and C moves from index 2 to
    // 1.
    EXPECT_EQ(listener.removals, (std::vector<std::pair<int, int>>{{1, 1}}));
    ASSERT_EQ(parent.GetNumChildren(), 2);
    EXPECT_EQ(parent.GetChild(1), &c);
    parent.RemoveListener(&listener);
    // The flag false unlinks without deleting, which objects on the stack require.
    parent.RemoveChildren(0, 2, false);
    EXPECT_FALSE(a.HasParent());
}

TEST(ServerObjectTest, InsertingAtMinusOneTheCountOrBeyondAppends)
{
    ServerObject parent("P"), first("first");
    parent.AddChild(&first);
    // With one child present, -1, the count 1 and the too large 7 must all place the new child at
    // index 1.
    for (int index : {-1, 1, 7}) {
        ServerObject extra("extra");
        ServerObject* entry = &extra;
        parent.InsertChildren(&entry, 1, index);
        EXPECT_EQ(parent.GetChild(1), &extra) << "index " << index;
        EXPECT_EQ(extra.GetParent(), &parent);
        // extra dies at the end of each pass, so it is unlinked first; the next pass again starts
        // with one child.
        parent.RemoveChildren(1, 1, false);
    }
    // The two accessors differ on a bad index: ChildAt throws, GetChild returns null.
    EXPECT_THROW(parent.ChildAt(1), std::out_of_range);
    EXPECT_EQ(parent.GetChild(-1), nullptr);
    parent.RemoveChildren(0, 1, false);
}

TEST(ServerObjectTest, RemoveChildrenRefusesEmptyOrOutOfRangeRequests)
{
    ServerObject parent("P"), child("c");
    parent.AddChild(&child);
    // A count of 0, a negative start and a start equal to the number of children are refused; only
    // an excessive count is cut down.
    EXPECT_FALSE(parent.RemoveChildren(0, 0, false));
    EXPECT_FALSE(parent.RemoveChildren(-1, 1, false));
    EXPECT_FALSE(parent.RemoveChildren(1, 1, false));
    EXPECT_TRUE(parent.RemoveChildren(0, 5, false)); // clamped to what is there
    EXPECT_EQ(parent.GetNumChildren(), 0);
}

TEST(ServerObjectTest, FullPathsAndPathLookup)
{
    ServerObject root(""), a("A"), b("B"), leaf("Leaf");
    root.AddChild(&a);
    root.AddChild(&b);
    b.AddChild(&leaf);
    EXPECT_EQ(root.GetFullPath(), "");
    EXPECT_EQ(a.GetFullPath(), "|A");
    EXPECT_EQ(leaf.GetFullPath(), "|B|Leaf");
    ServerObject named("Main");
    // A root with an empty name adds nothing to a path, but a named object without a parent still
    // shows its own name.
    EXPECT_EQ(named.GetFullPath(), "|Main");

    struct Case
    {
        Object* from;
        const char* path;
        Object* expected;
    };
    // Empty steps are skipped, so "|||" stays at the root, and ".." goes to the parent. Climbing
    // above the root gives null even if a valid name follows, as in "..|A" from the root.
    const Case cases[] = {
        {&root, "", &root},      {&root, "|||", &root}, {&root, "|B|Leaf", &leaf}, {&root, "B|Leaf", &leaf},
        {&leaf, "..|..", &root}, {&b, "..|A", &a},      {&root, "..|A", nullptr},  {&root, "|B|Missing|Leaf", nullptr},
        {&leaf, "..|..|A", &a},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->FindObjectByPath(c.path), c.expected) << c.path;
    EXPECT_EQ(root.IndexOfChildByName("B"), 1);
    EXPECT_EQ(root.IndexOfChildByName("Z"), -1);
    // Only direct children have an index; leaf is a grandchild. IsDescendantOf looks at any depth
    // but doesn't count the object itself.
    EXPECT_EQ(root.IndexOfChild(&leaf), -1);
    EXPECT_TRUE(leaf.IsDescendantOf(&root));
    EXPECT_FALSE(root.IsDescendantOf(&root));
    b.RemoveChildren(0, 1, false);
    root.RemoveChildren(0, 2, false);
}

TEST(ServerObjectTest, NamesWithSeparatorsOrLineBreaksAreRefused)
{
    EXPECT_TRUE(Object::IsValidName("Level"));
    EXPECT_TRUE(Object::IsValidName(""));
    EXPECT_FALSE(Object::IsValidName("a|b"));
    EXPECT_FALSE(Object::IsValidName("a\nb"));
    EXPECT_FALSE(Object::IsValidName(nullptr));
}

TEST(ServerObjectTest, DisplayPathNumbersDynamicChildrenAndSkipsHiddenNames)
{
    static BasicParameterDescriptor anything("Anything", 0, 10, nullptr, ParameterDescriptor::kNumericInt, nullptr,
                                             false, false);
    // The object named "1" is shown as 2, followed by the text of its Name parameter, and the one
    // named "Object" is left out. Passing an ancestor drops the path up to and including it.
    ServerObject voices("Voices"), one("1"), hidden("Object");
    StringParameter label;
    IntParameter level;
    voices.AddChild(&one);
    one.AddParameter(&label, "Name", nullptr, TextValue("Lead"), 1);
    one.AddChild(&hidden);
    hidden.AddParameter(&level, "Level", &anything, IntValue(3), 1);
    EXPECT_EQ(level.GetDisplayPath(nullptr), "Voices: 2: Lead: Level");
    EXPECT_EQ(level.GetDisplayPath(&voices), "2: Lead: Level");
    hidden.RemoveChildren(0, 1, false);
    // Two entries, because the parameter label is a child just as hidden is.
    one.RemoveChildren(0, 2, false);
    voices.RemoveChildren(0, 1, false);
}

TEST(DynamicGroupTest, ChildrenCarryTheirIndexAsName)
{
    RemovalListener listener;
    Group group;
    EXPECT_TRUE(group.HasDynamicChildren());
    EXPECT_EQ(group.CreateChildObjects(-1, 3, kChangeModeDirect), 3);
    ServerObject* former2 = group.GetServerChild(2);
    former2->AddListener(&listener);
    // Removing index 1 of 0, 1, 2 moves the last child to index 1, and it is renamed to match with
    // a single notification.
    EXPECT_TRUE(group.DeleteChildObjects(1, 1, kChangeModeDirect));
    EXPECT_STREQ(former2->GetName(), "1");
    EXPECT_EQ(listener.renames, 1);
    former2->RemoveListener(&listener);

    EXPECT_FALSE(group.DeleteChildObjects(2, 1, kChangeModeDirect));
    EXPECT_FALSE(group.DeleteChildObjects(0, 0, kChangeModeDirect));

    ServerObject* first = group.GetServerChild(0);
    // An order must name each current index exactly once. A duplicate, an index past the end and a
    // list that is too short are ignored as a whole.
    group.RearrangeChildObjects({0, 0});
    group.RearrangeChildObjects({0, 2});
    group.RearrangeChildObjects({0});
    EXPECT_EQ(group.GetServerChild(0), first);
    group.RearrangeChildObjects({1, 0});
    EXPECT_EQ(group.GetServerChild(1), first);
    EXPECT_STREQ(first->GetName(), "1");
    EXPECT_STREQ(group.GetServerChild(0)->GetName(), "0");
}

TEST(DynamicGroupTest, TheTableEndsAt2999AndAFullGroupCreatesNoMore)
{
    EXPECT_STREQ(ServerObject::GetChildName(2999), "2999");
    // Past the end of the table the name no longer gives the index.
    EXPECT_STREQ(ServerObject::GetChildName(3000), ">2999");
    Group limited(2);
    EXPECT_EQ(limited.CreateChildObjects(0, 5, kChangeModeDirect), 2);
    EXPECT_FALSE(limited.CanCreateChildObject());
    EXPECT_EQ(limited.CreateChildObjects(0, 1, kChangeModeDirect), 0);
    ServerObject plain("plain");
    EXPECT_EQ(plain.CreateChildObjects(0, 1, kChangeModeDirect), 0);
}

TEST(DynamicGroupTest, AParameterRefusesModulationsItsDescriptorCannotTake)
{
    static BasicParameterDescriptor fixed("Fixed", 0, 10, nullptr, ParameterDescriptor::kNumericInt, nullptr, false,
                                          false);
    static BasicParameterDescriptor modulatable("Modulatable", 0, 10, nullptr, ParameterDescriptor::kNumericInt,
                                                nullptr, true, false);
    IntParameter parameter;
    parameter.Init("P", &fixed, IntValue(0), 1);
    EXPECT_EQ(parameter.GetNumCreatableChildren(1), 0);
    parameter.SetDescriptor(&modulatable);
    // The new descriptor counts at once, without another Init, and the 40 requested are answered
    // with kMaxModulations.
    EXPECT_EQ(parameter.GetNumCreatableChildren(40), ParameterBase::kMaxModulations);
    EXPECT_EQ(parameter.GetChildTypeName(), "Modulation");
}

} // namespace
} // namespace Corvane
