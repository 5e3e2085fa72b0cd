/*
 * Checks which proxy the client's directory leads to, by path and by id, and how published notices
 * reach the listeners routed to them. The proxy tests change the tree on the server, ask the
 * client for digests or single objects, and compare raw pointers, since an equal path or id would
 * not tell two proxies of one object apart. The listener tests take a listener out from inside its
 * own callback and check that the next one is still called. Notices that travel through the server
 * need Settle before their effects are read.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "RemoteObject.h"
#include "RemotePerformanceMixerFeedback.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

class ProxyDirectory : public ProxyFixture
{
};

TEST_F(ProxyDirectory, DeepDigestMakesAndRegistersTheWholeSubtree)
{
    // Runs before the digest, since the count of 8 below includes the group's two new patches and
    // their levels: 1 + 2 + 1 + 2 * 2.
    OnServer([&] { group.CreateChildObjects(-1, 2, kChangeModeDirect); });
    std::vector<ObjectReference> objects;
    ASSERT_TRUE(client->RequestDeepDigest("|Tree", objects));
    // The tree, its patch with the level, the group with two patches of a level each.
    ASSERT_EQ(objects.size(), 8u);
    EXPECT_EQ(objects[0]->GetFullPath(), "|Tree");
    EXPECT_EQ(objects[1]->GetFullPath(), "|Tree|P");
    EXPECT_EQ(objects[2]->GetFullPath(), "|Tree|P|Level");
    for (const ObjectReference& object : objects) {
        EXPECT_EQ(client->FindRemoteObject(object->GetFullPath()), object.get()) << object->GetFullPath();
        EXPECT_EQ(client->FindRemoteObject(object->GetID()), object.get()) << object->GetFullPath();
    }
    // The proxies' descriptors came along.
    EXPECT_TRUE(objects[2]->HasValue());

    // An unknown path is an answered request, not a failed one: the result is true and the eight
    // references from before are cleared out.
    EXPECT_TRUE(client->RequestDeepDigest("|Tree|Nothing", objects));
    EXPECT_TRUE(objects.empty());
}

TEST_F(ProxyDirectory, MultipleDigestsAskOnceForATextAskedTwice)
{
    // Held through the whole test, so that the digest below has a registered proxy to hand back
    // instead of making another.
    ObjectReference known = Proxy("|Tree|P");
    std::vector<ObjectReference> objects;
    // Answers keep the positions of the texts: the unknown third one leaves a null at index 2, and
    // the repeated group gives the same pointer at 1 and 3. One unknown text among found ones does
    // not make the call fail.
    ASSERT_TRUE(client->RequestMultipleDigests({"|Tree|P", "|Tree|Group", "|Tree|Nothing", "|Tree|Group"}, objects));
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].get(), known.get());
    ASSERT_NE(objects[1], nullptr);
    EXPECT_EQ(objects[1]->GetID(), group.GetID());
    EXPECT_EQ(objects[2], nullptr);
    EXPECT_EQ(objects[3].get(), objects[1].get());
    EXPECT_EQ(client->FindRemoteObject("|Tree|Group"), objects[1].get());

    ASSERT_TRUE(client->RequestMultipleDigests({}, objects));
    EXPECT_TRUE(objects.empty());
    // False here goes with a vector of one null, so the size follows the number of texts even when
    // none was found. An empty list of texts, just above, counts as success.
    EXPECT_FALSE(client->RequestMultipleDigests({"|Tree|Nothing"}, objects));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], nullptr);
}

TEST_F(ProxyDirectory, ReleasingAnOlderProxyDropsTheIdEntryOfANewerOne)
{
    ObjectReference older = Proxy("|Tree|P");
    std::vector<ObjectReference> objects;
    // A deep digest makes a new proxy even though an older one is alive, and the id entry then
    // leads to the newer. RequestMultipleDigests, in contrast, reuses the known proxy.
    ASSERT_TRUE(client->RequestDeepDigest("|Tree|P", objects));
    ObjectReference newer = objects.front();
    ASSERT_NE(newer.get(), older.get());
    EXPECT_EQ(client->FindRemoteObject(patch.GetID()), newer.get());

    // The entry goes by id, not by proxy, so letting the older one go removes it although the
    // newer is still held. GetObjectById then finds nothing and makes a third proxy.
    older.reset();
    EXPECT_EQ(client->FindRemoteObject(patch.GetID()), nullptr);
    ObjectReference fresh = client->GetObjectById(patch.GetID());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), newer.get());
}

TEST_F(ProxyDirectory, AProxyReferencedAgainBeforeItsDeletionIsBackInTheDirectory)
{
    ObjectReference proxy = Proxy("|Tree|P");
    ASSERT_NE(proxy, nullptr);
    // Kept without a reference, so it stays usable after the reset below only while the deferred
    // deletion cannot run.
    Object* raw = proxy.get();
    // While the client thread waits in a notice, no deferred deletion runs.
    constexpr int64_t kStuckId = 990021;
    BlockingListener stuck;
    ASSERT_TRUE(HoldClientThread(*client, *server, stuck, kStuckId));
    proxy.reset();
    EXPECT_EQ(client->FindRemoteObject(patch.GetID()), nullptr) << "its last reference took it out";
    // Taken while the deletion is still pending. Once the client thread goes on, the deletion has
    // to leave the object alone because it is referenced again.
    proxy = ObjectReference(raw);
    stuck.Release();
    Settle();
    // The listener lives on this stack frame, so its registration must end before the test does.
    client->RemoveServerMessageListener(kStuckId, &stuck);

    EXPECT_EQ(client->FindRemoteObject(patch.GetID()), raw);
    EXPECT_EQ(client->FindRemoteObject("|Tree|P"), raw);
    // The rename shows that the proxy still follows its object after coming back: its path entry
    // has to move from P to Q under the same pointer.
    OnServer([&] { patch.SetNameAndNotify("Q"); });
    Settle();
    EXPECT_EQ(proxy->GetFullPath(), "|Tree|Q");
    EXPECT_EQ(client->FindRemoteObject("|Tree|Q"), raw);
    EXPECT_EQ(client->GetObjectById(patch.GetID()).get(), raw) << "one proxy per object";
}

TEST_F(ProxyDirectory, ModulationTargetsAnswerTrueEvenWithNothing)
{
    std::vector<ObjectReference> targets;
    // True says only that the question was dealt with: the made-up id 987654321 gets the same
    // answer as the patch.
    EXPECT_TRUE(client->CollectModulationTargets(patch.GetID(), targets));
    EXPECT_TRUE(client->CollectModulationTargets(987654321, targets));
}

// Removes itself from the client's routing when it is called.
class SelfRemovingListener : public ServerMessageListener
{
public:
    SelfRemovingListener(Client& client, int64_t id) : client(client), id(id) {}
    void HandleServerMessage(const ServerPublishMessage&) override
    {
        ++calls;
        client.RemoveServerMessageListener(id, this);
        // Read inside the callback, because the state of the entry during the dispatch is what
        // matters; afterwards it may differ.
        stillListed = client.HasServerMessageListeners(id);
    }
    Client& client;
    int64_t id;
    int calls = 0;
    bool stillListed = false;
};

TEST_F(ProxyDirectory, AListenerMayRemoveItselfWhileItIsCalled)
{
    constexpr int64_t kId = 990020;
    SelfRemovingListener removing(*client, kId);
    RecordingMessageListener after;
    // The listener that removes itself goes in first, so that its removal happens while the second
    // is still waiting for its turn.
    client->AddServerMessageListener(kId, &removing);
    client->AddServerMessageListener(kId, &after);
    ServerPublishMessage message;
    message.set_object_id(kId);
    // Calling the mutable accessor is enough to mark this kind of notice as set, without filling
    // any field.
    message.mutable_object_recall_started();
    client->DispatchPublishedMessage(message);
    EXPECT_EQ(removing.calls, 1);
    EXPECT_TRUE(removing.stillListed) << "the entry stays, empty, until the dispatch ends";
    EXPECT_EQ(after.Count(), 1u);
    client->DispatchPublishedMessage(message);
    EXPECT_EQ(removing.calls, 1);
    EXPECT_EQ(after.Count(), 2u);
    // Outside a dispatch, removing the last listener takes the entry away at once.
    client->RemoveServerMessageListener(kId, &after);
    EXPECT_FALSE(client->HasServerMessageListeners(kId));
}

// Counts the feedback lists and removes itself after the first when asked.
class FeedbackListener : public RemotePerformanceMixerFeedback::Listener
{
public:
    explicit FeedbackListener(RemotePerformanceMixerFeedback* feedback, bool once) : feedback(feedback), once(once) {}
    void MixerFeedbackReceived(const std::vector<int64_t>& ids) override
    {
        // Each list is kept whole, so a notice without ids still counts as one entry.
        lists.push_back(ids);
        if (once)
            feedback->RemoveListener(this);
    }
    RemotePerformanceMixerFeedback* feedback;
    bool once;
    std::vector<std::vector<int64_t>> lists;
};

TEST_F(ProxyDirectory, MixerFeedbackReachesItsListeners)
{
    auto feedback = client->GetMixerFeedback();
    ASSERT_NE(feedback, nullptr);
    FeedbackListener every(feedback.get(), false);
    FeedbackListener once(feedback.get(), true);
    // Added before the other listener, so that its removal during the first notice would show if
    // it made the feedback skip the next one.
    feedback->AddListener(&once);
    feedback->AddListener(&every);
    for (const std::vector<int64_t>& ids : {std::vector<int64_t>{5, 6, 7}, std::vector<int64_t>{}}) {
        ServerPublishMessage message;
        message.set_object_id(RemotePerformanceMixerFeedback::kFeedbackObjectId);
        for (int64_t id : ids)
            message.mutable_performance_mixer_feedback()->add_feedback_object_id(id);
        // For the empty list the loop above sets nothing; this call marks the feedback field as
        // present, so the notice still goes out as feedback with no ids.
        message.mutable_performance_mixer_feedback();
        server->GetServer().Publish(message);
    }
    // Another kind of notice under the same id changes nothing.
    ServerPublishMessage other;
    other.set_object_id(RemotePerformanceMixerFeedback::kFeedbackObjectId);
    other.mutable_sound_database_view_updated();
    server->GetServer().Publish(other);
    Settle();
    ASSERT_EQ(every.lists.size(), 2u);
    EXPECT_EQ(every.lists[0], (std::vector<int64_t>{5, 6, 7}));
    EXPECT_TRUE(every.lists[1].empty());
    EXPECT_EQ(once.lists.size(), 1u);
    feedback->RemoveListener(&every);
}

} // namespace
} // namespace Corvane::Testing
