// What clients hear after the object service has handed objects out: changes of looked-up
// objects and their ancestors are published, those of objects nobody looked up are not.
#include <string>
#include <vector>

#include "API/Message/ServerMessages.pb.h"
#include "ObjectServiceFixture.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Stub = ObjectService_Stub;

// Joins a notification subscriber to the base fixture's running server, so a test can call the
// service as one client and then read what was published. The tests drain after their steps, so a
// batch holds just what came since the last drain.
class ObjectNotifications : public ObjectServiceTest
{
protected:
    void SetUp() override
    {
        // The subscriber is built on *running, so the base fixture has to be set up first.
        ObjectServiceTest::SetUp();
        subscriber = std::make_unique<NotificationSubscriber>(*running);
        subscriber->Sync();
    }
    void TearDown() override
    {
        // The subscriber refers to the server, so it goes before the base fixture takes that down.
        subscriber.reset();
        ObjectServiceTest::TearDown();
    }

    std::vector<ServerPublishMessage> Published() { return subscriber->DrainUntilCheckpoint(); }

    std::unique_ptr<NotificationSubscriber> subscriber;
};

// Changes the same value twice, once before and once after a client has asked for its id, and
// expects a message for the second change alone.
TEST_F(ObjectNotifications, ValueChangesPublishOnceTheObjectWasLookedUp)
{
    {
        ContextWriteLock lock(&running->GetContext());
        patch.SetLevel(3);
    }
    // Level is now 3, but nobody has looked it up. Draining here also keeps this step apart from
    // the batch checked below.
    EXPECT_TRUE(Published().empty());

    // IdOf is the lookup that makes Level visible to clients; without it the SetValue below would
    // publish nothing.
    const int64_t level = IdOf("|Tree|P|Level");
    SetValueRequest request;
    *request.mutable_object_path() = ById(level);
    request.mutable_value()->set_int_value(9);
    ASSERT_EQ(Call(&Stub::SetValue, request).result(), RESULT_OK);

    const std::vector<ServerPublishMessage> published = Published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].object_id(), level);
    ASSERT_TRUE(published[0].has_object_value_changed());
    EXPECT_EQ(published[0].object_value_changed().value().int_value(), 9);
    Object* levelObject = patch.FindChildByName("Level");
    // The expected text comes from the object itself, so the test does not depend on how a level
    // is formatted.
    EXPECT_EQ(published[0].object_value_changed().value_as_text(), levelObject->GetValueText(levelObject->GetValue()));
}

TEST_F(ObjectNotifications, ChildChangesOfADigestedObjectPublish)
{
    AddGroupChildren(3);
    GetDigestRequest digest;
    *digest.mutable_object_path() = ByPath("|Tree|Group");
    ASSERT_EQ(Call(&Stub::GetDigest, digest).result(), RESULT_OK);

    CreateChildRequest create;
    *create.mutable_object_path() = ByPath("|Tree|Group");
    // Two new children go in at indices 1 and 2, so the group grows from three to five.
    create.set_start_index(1);
    create.set_num_objects(2);
    const CreateChildResponse created = Call(&Stub::CreateChildObject, create);
    ASSERT_EQ(created.result(), RESULT_OK);
    std::vector<ServerPublishMessage> published = Published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].object_id(), group.GetID());
    ASSERT_TRUE(published[0].has_object_child_added());
    EXPECT_EQ(published[0].object_child_added().start_index(), 1);
    EXPECT_EQ(published[0].object_child_added().child_object_id().size(), 2);
    EXPECT_EQ(published[0].object_child_added().child_object_id(0), created.child_object_id(0));
    EXPECT_EQ(published[0].object_child_added().child_object_id(1), created.child_object_id(1));

    // A child that was only listed publishes nothing of its own.
    {
        ContextWriteLock lock(&running->GetContext());
        // Child 0 was named in the group's digest as an id, but was not itself looked up or
        // digested.
        group.PatchAt(0)->SetLevel(50);
    }
    EXPECT_TRUE(Published().empty());

    RearrangeChildRequest rearrange;
    *rearrange.mutable_object_path() = ByPath("|Tree|Group");
    // One index for each of the five children, here in reverse order.
    for (int index : {4, 3, 2, 1, 0})
        rearrange.add_index(index);
    ASSERT_EQ(Call(&Stub::RearrangeChildObject, rearrange).result(), RESULT_OK);
    published = Published();
    ASSERT_EQ(published.size(), 1u);
    ASSERT_TRUE(published[0].has_object_child_rearranged());
    EXPECT_EQ(std::vector<int>(published[0].object_child_rearranged().index().begin(),
                               published[0].object_child_rearranged().index().end()),
              std::vector<int>({4, 3, 2, 1, 0}));

    DeleteChildRequest remove;
    *remove.mutable_object_path() = ByPath("|Tree|Group");
    remove.set_start_index(3);
    remove.set_num_objects(2);
    ASSERT_EQ(Call(&Stub::DeleteChildObject, remove).result(), RESULT_OK);
    published = Published();
    // The number of messages is left open here; the group's own deletion message has to be the
    // last one.
    ASSERT_FALSE(published.empty());
    const ServerPublishMessage& removed = published.back();
    EXPECT_EQ(removed.object_id(), group.GetID());
    ASSERT_TRUE(removed.has_object_child_deleted());
    EXPECT_EQ(removed.object_child_deleted().start_index(), 3);
    EXPECT_EQ(removed.object_child_deleted().num_objects(), 2);
}

} // namespace
} // namespace Corvane::Testing
