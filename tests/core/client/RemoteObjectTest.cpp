/*
 * Runs client proxies against a server in the same process and checks that they mirror its
 * objects. A test opens proxies by path or id, changes the real objects inside OnServer or
 * publishes a hand-made notification, and calls Settle before it compares, because notifications
 * reach the client on another thread. What is compared is the proxy's answers, the counts in a
 * recording listener and the client's directory of living proxies. Lifetime is part of the
 * contract: references keep a proxy alive, and several tests drop theirs and then look for the
 * path in the directory to see whether it really went.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "RemoteObject.h"
#include "RemoteParameterDescriptor.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

class RemoteObjectTest : public ProxyFixture
{
protected:
    // The cast is unchecked, so pass only references that came from the client. A server object
    // handed in here would be undefined behaviour.
    RemoteObject* Remote(const ObjectReference& object) { return static_cast<RemoteObject*>(object.get()); }
    std::string ServerLevelText()
    {
        // The text is made by the server's own object, which gives the tests something independent
        // to compare a proxy's text with. The child is used without a null check, so the patch
        // must have one named Level.
        return OnServerRead([this] {
            Object* level = patch.FindChildByName("Level");
            return level->GetValueText(level->GetValue());
        });
    }
};

// Only tests declared with this fixture run with UsesTcp answering true. The tests of the base
// fixture are not repeated for it.
class RemoteObjectOverTcp : public RemoteObjectTest
{
protected:
    bool UsesTcp() const override { return true; }
};

TEST_F(RemoteObjectTest, OpensTheRootAndReadsTheDigest)
{
    ObjectReference root = Proxy("|");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFullPath(), "|");
    EXPECT_EQ(root->GetID(), server->GetServer().GetID());

    ObjectReference p = Proxy("|Tree|P");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "P");
    EXPECT_EQ(p->GetFullPath(), "|Tree|P");
    EXPECT_EQ(p->GetID(), patch.GetID());
    EXPECT_TRUE(p->IsStorable());
    EXPECT_EQ(p->GetTypeName(), patch.GetTypeName());
    EXPECT_EQ(p->GetFileVersion(), 2);
    EXPECT_EQ(p->GetNumChildren(), patch.GetNumChildren());
    EXPECT_FALSE(p->HasValue());
    // An object without a value still answers with a descriptor, so this call may be chained for
    // P.
    EXPECT_STREQ(p->GetParameterDescriptor()->GetName(), "Dummy");
    EXPECT_NE(p->GetUndoManager(), nullptr);

    // An unknown path and an unknown id both give null, not an empty proxy.
    EXPECT_EQ(Proxy("|Tree|Nothing"), nullptr);
    EXPECT_EQ(client->GetObjectById(987654321), nullptr);
}

TEST_F(RemoteObjectTest, OneProxyPerObjectWhateverItIsAskedBy)
{
    ObjectReference first = Proxy("|Tree|P|Level");
    ASSERT_NE(first, nullptr);
    // Taken while the lookups below have not yet run. Each of the three must add one reference to
    // the same proxy, hence the + 3; a second proxy for the path would leave this count short.
    const int references = first->GetReferenceCount();
    ObjectReference second = Proxy("|Tree|P|Level");
    ObjectReference third = client->GetObjectById(first->GetID());
    ObjectReference fourth = client->GetObject("|Tree|P|Level");
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.get(), third.get());
    EXPECT_EQ(first.get(), fourth.get());
    EXPECT_EQ(first->GetReferenceCount(), references + 3);
}

TEST_F(RemoteObjectOverTcp, FollowsAValueChangedOnTheServerWithinOneNotification)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(IntOfValue(level->GetValue()), 0);
    RecordingObjectListener listener;
    level->AddListener(&listener);

    OnServer([&] { patch.SetLevel(42); });
    Settle();
    EXPECT_EQ(IntOfValue(level->GetValue()), 42);
    // One change from 0 to 42 must give exactly one call before and one after, even if the value
    // and its text are both updated.
    EXPECT_EQ(listener.valueAboutToChange, 1);
    EXPECT_EQ(listener.valueChanged, 1);
    // The text came with the notification.
    EXPECT_EQ(level->GetValueText(level->GetValue()), ServerLevelText());
    // The listener is a local that dies before the reference declared above it, so it has to be
    // unregistered while the proxy still lives.
    level->RemoveListener(&listener);
}

TEST_F(RemoteObjectTest, SetValueIsSentOnceAndEchoed)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    // The second is not sent while the first is on its way; the answer may be back before
    // this thread could look at the pending value, so only the outcome is checked.
    level->SetValue(IntValue(7), 2);
    level->SetValue(IntValue(7), 2);
    ASSERT_TRUE(WaitFor([&] { return IntOfValue(level->GetValue()) == 7; }));
    // The value may already be 7 while messages are still under way. Settling first makes the
    // pending check below look at the final state.
    Settle();
    EXPECT_FALSE(Remote(level)->HasPendingValue());
    EXPECT_EQ(ServerLevel(), 7);

    // The value it has is not sent at all.
    level->SetValue(IntValue(7), 2);
    // Nothing is awaited before this check: an equal value must not become pending in the first
    // place.
    EXPECT_FALSE(Remote(level)->HasPendingValue());
}

TEST_F(RemoteObjectTest, AValueTheServerNeverEchoesCanBeSentAgain)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    // Level goes to 100 first, so that the later 1000, clipped to 100, changes nothing on the
    // server and causes no notification that could end the pending state.
    OnServer([&] { patch.SetLevel(100); });
    Settle();
    ASSERT_EQ(IntOfValue(level->GetValue()), 100);

    // Clipped to the value the server has: no echo comes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The answer may be back before this thread looks, so only its end is awaited.
        level->SetValue(IntValue(1000), 2);
        // A value equal to the pending one is not sent, so a 1000 left pending by attempt 0 would
        // block attempt 1. The pending state must therefore end with the answer itself, and the
        // second round shows that it does so repeatedly.
        ASSERT_TRUE(WaitFor([&] { return !Remote(level)->HasPendingValue(); })) << attempt;
        EXPECT_EQ(IntOfValue(level->GetValue()), 100);
    }
    EXPECT_EQ(ServerLevel(), 100);
}

TEST_F(RemoteObjectTest, FollowsRenamesOfTheObjectAndItsAncestors)
{
    ObjectReference p = Proxy("|Tree|P");
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    RecordingObjectListener listener;
    p->AddListener(&listener);

    // Only the patch is renamed, yet the path of Level has to change with it, since a path
    // contains the names of all ancestors.
    OnServer([&] { patch.SetNameAndNotify("Q"); });
    Settle();
    EXPECT_STREQ(p->GetName(), "Q");
    EXPECT_EQ(p->GetFullPath(), "|Tree|Q");
    EXPECT_EQ(level->GetFullPath(), "|Tree|Q|Level");
    EXPECT_EQ(listener.renamed, 1);
    // The directory knows the new paths.
    EXPECT_EQ(client->FindRemoteObject("|Tree|Q|Level"), level.get());
    // FindRemoteObject looks among existing proxies and makes none, so null here means that the
    // old path was dropped from the directory, not just joined by the new one.
    EXPECT_EQ(client->FindRemoteObject("|Tree|P|Level"), nullptr);
    EXPECT_EQ(Proxy("|Tree|Q").get(), p.get());

    // Renaming Q to Q must not count. Of these two calls only Q to P is a rename, which takes the
    // listener from 1 to 2.
    OnServer([&] { patch.SetNameAndNotify("Q"); });
    OnServer([&] { patch.SetNameAndNotify("P"); });
    Settle();
    EXPECT_EQ(level->GetFullPath(), "|Tree|P|Level");
    EXPECT_EQ(listener.renamed, 2);
    p->RemoveListener(&listener);
}

TEST_F(RemoteObjectTest, ChildrenFollowTheServer)
{
    ObjectReference proxy = Proxy("|Tree|Group");
    ASSERT_NE(proxy, nullptr);
    RecordingObjectListener listener;
    proxy->AddListener(&listener);
    EXPECT_EQ(proxy->GetNumChildren(), 0);

    // The proxy asks the server to create the children and takes their ids from the answer, so the
    // count is right before any notification has been handled.
    EXPECT_EQ(proxy->CreateChildObjects(0, 2, 2), 2);
    EXPECT_EQ(proxy->GetNumChildren(), 2) << "the answer's ids are in at once";
    OnServer([&] { group.CreateChildObjects(-1, 1, kChangeModeDirect); });
    Settle();
    ASSERT_EQ(proxy->GetNumChildren(), 3);
    // The two children known from the answer must not be reported twice when the server announces
    // them as well: 2 from the proxy's call plus 1 made on the server is 3.
    EXPECT_EQ(listener.added, 3);

    Object* first = proxy->GetChild(0);
    ASSERT_NE(first, nullptr);
    // A repeated question must give the same pointer, not a new proxy for the same child.
    EXPECT_EQ(proxy->GetChild(0), first);
    EXPECT_EQ(first->GetID(), group.GetChild(0)->GetID());
    EXPECT_EQ(first->GetParent(), proxy.get());
    // Indexes outside 0 to 2 give null at both ends; 3 is the first one past the three children.
    EXPECT_EQ(proxy->GetChild(-1), nullptr);
    EXPECT_EQ(proxy->GetChild(3), nullptr);
    EXPECT_EQ(proxy->IndexOfChild(first), 0);
    EXPECT_EQ(proxy->FindChildByName(group.GetChild(2)->GetName())->GetID(), group.GetChild(2)->GetID());

    // Deleting is seen through the notification.
    ASSERT_TRUE(proxy->DeleteChildObjects(0, 1, 2));
    Settle();
    // Unlike creation, the count is checked only after Settle, because the call's success does not
    // promise that the list is already shorter.
    EXPECT_EQ(proxy->GetNumChildren(), 2);
    EXPECT_EQ(listener.removed, 1);
    EXPECT_EQ(proxy->GetChild(0)->GetID(), group.GetChild(0)->GetID());

    OnServer([&] { group.RearrangeChildObjects({1, 0}); });
    Settle();
    EXPECT_EQ(listener.rearranged, 1);
    // Compared with the server's order as it is now, so the check holds whichever way the index
    // list is read.
    EXPECT_EQ(proxy->GetChild(0)->GetID(), group.GetChild(0)->GetID());
    EXPECT_EQ(proxy->GetChild(1)->GetID(), group.GetChild(1)->GetID());
    proxy->RemoveListener(&listener);
}

TEST_F(RemoteObjectTest, AChildThatARearrangementLeavesOutNamesNoParentThatIsGone)
{
    OnServer([&] { group.CreateChildObjects(-1, 2, kChangeModeDirect); });
    ObjectReference proxy = Proxy("|Tree|Group");
    ASSERT_EQ(proxy->GetNumChildren(), 2);
    ObjectReference first(proxy->GetChild(0));
    ASSERT_NE(first, nullptr);
    // The child knows the group's proxy as its parent here. That is the pointer which must not
    // survive the proxy further down.
    ASSERT_EQ(first->GetParent(), proxy.get());

    // No permutation: both places are the second child's, the first is left out.
    ServerPublishMessage message;
    // Published by hand: the client's list changes, while the real group keeps both children in
    // their places.
    message.set_object_id(proxy->GetID());
    message.mutable_object_child_rearranged()->add_index(1);
    message.mutable_object_child_rearranged()->add_index(1);
    server->GetServer().Publish(message);
    Settle();
    EXPECT_EQ(proxy->IndexOfChild(first.get()), -1);

    // The group's proxy goes; the child that it no longer holds finds its parent anew.
    proxy.reset();
    Settle();
    // With no proxy for the group left, whatever GetParent returns next has to be newly made.
    ASSERT_EQ(client->FindRemoteObject("|Tree|Group"), nullptr);
    Object* parent = first->GetParent();
    // The address alone proves little, as memory can be reused. Being the directory's present
    // entry is what shows that the parent is alive.
    ASSERT_EQ(parent, client->FindRemoteObject("|Tree|Group")) << "the parent that is gone";
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetID(), OnServerRead([this] { return group.GetID(); }));
}

// Notifications of a server whose tree is not a tree: no proxy may end up holding itself,
// or the proxies of a cycle would never go.
TEST_F(RemoteObjectTest, AProxyIsNotItsOwnChild)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    ServerPublishMessage added;
    added.set_object_id(level->GetID());
    added.mutable_object_child_added()->set_start_index(0);
    added.mutable_object_child_added()->add_child_object_id(level->GetID());
    server->GetServer().Publish(added);
    Settle();
    // The list follows the notification and has one entry, but no proxy is handed out for it.
    // Count and GetChild may thus disagree, and callers must expect null for an index within
    // range.
    ASSERT_EQ(level->GetNumChildren(), 1);
    EXPECT_EQ(level->GetChild(0), nullptr);

    // If the proxy held a reference to itself, its count would never reach zero and the directory
    // would still find it.
    level.reset();
    Settle();
    EXPECT_EQ(client->FindRemoteObject("|Tree|P|Level"), nullptr) << "the proxy holds itself";
}

TEST_F(RemoteObjectTest, AnAncestorIsNoChildOfItsDescendant)
{
    ObjectReference tree = Proxy("|Tree");
    // P is reached through the tree, so the tree holds it as a child and P has the tree as its
    // parent. Opened by path alone, that link might not be there yet.
    ObjectReference p(tree->FindChildByName("P"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->GetParent(), tree.get());
    // P's first child, says the server, is now the tree.
    ServerPublishMessage changed;
    changed.set_object_id(p->GetID());
    changed.mutable_object_child_changed()->set_child_index(0);
    changed.mutable_object_child_changed()->set_new_child_object_id(tree->GetID());
    server->GetServer().Publish(changed);
    Settle();
    // Handing out the tree here would make P hold its own ancestor, closing a circle of
    // references.
    EXPECT_EQ(p->GetChild(0), nullptr);

    // Both references must go before the check; one that stayed would keep the proxies alive for a
    // legitimate reason.
    p.reset();
    tree.reset();
    Settle();
    EXPECT_EQ(client->FindRemoteObject("|Tree"), nullptr) << "the tree and P hold each other";
}

TEST_F(RemoteObjectTest, AChildIsReachedThroughOneParentOnly)
{
    ObjectReference tree = Proxy("|Tree");
    ObjectReference p(tree->FindChildByName("P"));
    ASSERT_NE(p, nullptr);
    ObjectReference group = Proxy("|Tree|Group");
    // The group lists P as well, and then not any more.
    ServerPublishMessage added;
    added.set_object_id(group->GetID());
    added.mutable_object_child_added()->set_start_index(0);
    added.mutable_object_child_added()->add_child_object_id(p->GetID());
    server->GetServer().Publish(added);
    Settle();
    ASSERT_EQ(group->GetNumChildren(), 1);
    // The entry counts in the group's list, but a child that already has a parent is not handed
    // out by a second one.
    EXPECT_EQ(group->GetChild(0), nullptr) << "P is the tree's child";
    ServerPublishMessage deleted;
    deleted.set_object_id(group->GetID());
    deleted.mutable_object_child_deleted()->set_start_index(0);
    deleted.mutable_object_child_deleted()->set_num_objects(1);
    server->GetServer().Publish(deleted);
    Settle();
    // Removing the group's entry must not clear the parent of P, because the group never was that
    // parent.
    EXPECT_EQ(p->GetParent(), tree.get());

    p.reset();
    tree.reset();
    group.reset();
    Settle();
    EXPECT_EQ(client->FindRemoteObject("|Tree"), nullptr) << "the tree and P hold each other";
}

TEST_F(RemoteObjectTest, ADeletedObjectTellsItsListenersAndBecomesInvalid)
{
    OnServer([&] { group.CreateChildObjects(-1, 2, kChangeModeDirect); });
    ObjectReference proxy = Proxy("|Tree|Group");
    // Opened by id, which need not go through the group's child list. The proxy of the group is
    // held as well, to see its list shrink.
    ObjectReference child = client->GetObjectById(group.GetChild(1)->GetID());
    ASSERT_NE(child, nullptr);
    RecordingObjectListener listener;
    child->AddListener(&listener);

    // Deleted while it is still in the tree, so that the server announces it.
    OnServer([&] { delete static_cast<ServerObject*>(group.GetChild(1)); });
    Settle();
    EXPECT_EQ(listener.deleted, 1);
    // Id 0 marks a proxy whose object is gone, so ids read from a held proxy can turn to 0 at a
    // notification.
    EXPECT_EQ(child->GetID(), 0);
    EXPECT_FALSE(Remote(child)->IsUsable());
    EXPECT_EQ(proxy->GetNumChildren(), 1);
    // Still an object for whoever holds it, with what it knew.
    EXPECT_FALSE(std::string(child->GetName()).empty());
    child->SetValue(IntValue(3), 2);
    EXPECT_FALSE(Remote(child)->HasPendingValue()) << "an invalid proxy sends nothing";
}

TEST_F(RemoteObjectTest, AReplacedChildLeavesTheDirectoryWithItsDescendants)
{
    OnServer([&] { group.CreateChildObjects(-1, 1, kChangeModeDirect); });
    ObjectReference proxy = Proxy("|Tree|Group");
    ASSERT_NE(proxy, nullptr);
    ServerObject* oldChild = static_cast<ServerObject*>(group.GetChild(0));
    const std::string childPath = std::string("|Tree|Group|") + oldChild->GetName();
    ObjectReference oldLevel = Proxy(childPath + "|Level");
    ASSERT_NE(oldLevel, nullptr);
    ASSERT_NE(proxy->GetChild(0), nullptr);
    RecordingObjectListener listener;
    proxy->AddListener(&listener);

    // The replacement takes the same name, hence the same path. A stale directory entry would then
    // answer for the wrong object, which the id comparisons below would show.
    auto* replacement = new TestTree::Patch(oldChild->GetName());
    // With false the old child is not deleted by the replacement; the test still owns it and puts
    // it back at the end.
    OnServer([&] { group.ReplaceChild(0, replacement, false); });
    Settle();
    EXPECT_EQ(listener.childChanged, 1);
    EXPECT_EQ(proxy->GetChild(0)->GetID(), replacement->GetID());
    EXPECT_EQ(client->FindRemoteObject(childPath + "|Level"), nullptr);
    // The old proxy stays a valid object for its holder; asking again gives a new one.
    EXPECT_EQ(oldLevel->GetFullPath(), childPath + "|Level");
    ObjectReference newLevel = Proxy(childPath + "|Level");
    ASSERT_NE(newLevel, nullptr);
    EXPECT_NE(newLevel.get(), oldLevel.get());
    EXPECT_EQ(newLevel->GetID(), replacement->FindChildByName("Level")->GetID());
    proxy->RemoveListener(&listener);
    // The original returns to the group before the replacement is deleted, so the group is not
    // left pointing at a deleted child.
    OnServer([&] { group.ReplaceChild(0, oldChild, false); });
    delete replacement;
}

TEST_F(RemoteObjectTest, StoredFormGoesBothWays)
{
    ObjectReference p = Proxy("|Tree|P");
    OnServer([&] { patch.SetLevel(33); });
    std::string bytes;
    ASSERT_TRUE(p->WriteToBuffer(bytes));
    // Level is moved from 33 to 1 between writing and reading; otherwise the 33 found afterwards
    // would prove nothing.
    OnServer([&] { patch.SetLevel(1); });
    ASSERT_TRUE(p->ReadFromBuffer(bytes));
    // Checked without Settle, so ReadFromBuffer must not return before the server has taken over
    // the stored form.
    EXPECT_EQ(ServerLevel(), 33);
    EXPECT_FALSE(p->DebugString().empty());
    EXPECT_FALSE(Proxy("|Tree")->ReadFromBuffer("garbage"));
}

TEST_F(RemoteObjectTest, DisplayPathsCountFromOneAndSkipHiddenParts)
{
    OnServer([&] { group.CreateChildObjects(-1, 1, kChangeModeDirect); });
    ObjectReference tree = Proxy("|Tree");
    ObjectReference child = client->GetObjectById(group.GetChild(0)->GetID());
    ASSERT_NE(child, nullptr);
    // The created child's name is a number, which stoi relies on. A child named 0 is shown as 1,
    // giving "Group: 1", and the tree passed as the base does not appear.
    EXPECT_EQ(child->GetDisplayPath(tree.get()),
              std::string("Group: ") + std::to_string(std::stoi(group.GetChild(0)->GetName()) + 1));
    EXPECT_EQ(child->GetDisplayPath(child.get()), "");
}

TEST_F(RemoteObjectTest, ReleasedProxiesAreDeletedOnTheClientThreadAfterThePass)
{
    RecordingObjectListener listener;
    {
        ObjectReference level = Proxy("|Tree|P|Level");
        level->AddListener(&listener);
    }
    // The reference went with the scope, but the deletion is done later by the client thread, so
    // the test waits twice before it looks.
    Settle();
    Settle();
    EXPECT_EQ(listener.deleted, 1);
    EXPECT_EQ(client->FindRemoteObject("|Tree|P|Level"), nullptr);
}

// Drops the last reference of a proxy and takes a new one from its plain pointer, as
// code that kept the pointer does, on the client thread in the middle of a pass.
class ResurrectingListener : public ServerMessageListener
{
public:
    // Works only because a proxy whose count reaches zero is not deleted on the spot: the plain
    // pointer must stay valid until the pass is over.
    void HandleServerMessage(const ServerPublishMessage&) override
    {
        if (proxy == nullptr)
            return;
        Object* plain = proxy.get();
        proxy.reset();
        proxy = ObjectReference(plain);
        done = true;
    }
    ObjectReference proxy;
    // Set last, after the proxy is referenced again. A test thread that has seen true may
    // therefore use the proxy member, which the client thread changed before.
    std::atomic<bool> done{false};
};

TEST_F(RemoteObjectTest, AProxyReferencedAgainAfterItsCountReachedZeroLivesOn)
{
    RecordingObjectListener listener;
    ResurrectingListener resurrect;
    resurrect.proxy = Proxy("|Tree|P|Level");
    ASSERT_NE(resurrect.proxy, nullptr);
    // The listener's reset must bring the count to zero, so no other reference may exist here.
    ASSERT_EQ(resurrect.proxy->GetReferenceCount(), 1);
    resurrect.proxy->AddListener(&listener);
    constexpr int64_t kTriggerId = 990010;
    client->AddServerMessageListener(kTriggerId, &resurrect);
    ServerPublishMessage trigger;
    trigger.set_object_id(kTriggerId);
    // Calling the mutable accessor is enough to select this kind of message; its content does not
    // matter. The id alone routes it to the listener.
    trigger.mutable_object_recall_started();
    server->GetServer().Publish(trigger);
    ASSERT_TRUE(WaitFor([&] { return resurrect.done.load(); }));
    Settle();
    EXPECT_EQ(listener.deleted, 0);
    client->RemoveServerMessageListener(kTriggerId, &resurrect);

    // Still following the server.
    OnServer([&] { patch.SetLevel(12); });
    Settle();
    EXPECT_EQ(IntOfValue(resurrect.proxy->GetValue()), 12);

    // The earlier drop to zero must leave no second deletion behind: this release yields exactly
    // one.
    resurrect.proxy.reset();
    Settle();
    Settle();
    EXPECT_EQ(listener.deleted, 1);
}

TEST_F(RemoteObjectTest, AfterTheCloseProxiesAnswerFromTheirCacheAndNoNewOnesAreMade)
{
    ObjectReference p = Proxy("|Tree|P");
    client->Disconnect();
    EXPECT_STREQ(p->GetName(), "P");
    // Null even though p still holds a proxy for this very path: after the close, a lookup is
    // refused before existing proxies matter.
    EXPECT_EQ(Proxy("|Tree|P"), nullptr);
    EXPECT_EQ(client->GetObjectById(patch.GetID()), nullptr);
}

} // namespace
} // namespace Corvane::Testing
