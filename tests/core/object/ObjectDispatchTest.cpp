/*
 * Pins how an object notifies its listeners while callbacks change the listener lists, delete
 * objects or run beside other threads. A removal during a notification leaves the entry in place
 * and puts the object in a deferred set; the list shrinks once the notification depth is back at
 * zero. Mutex, depth and deferred set belong to a listener domain: an engine context has its own,
 * and objects outside any context share the standalone one. Listeners can write to one common log,
 * which lets a test compare the order of calls across them.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "ObjectTreeFixture.h"
#include "Parameter.h"
#include "ServerObject.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {
namespace {

// Records callbacks and runs an optional action inside one of them.
class RecordingListener : public Object::Listener
{
public:
    // A shared log keeps the order across listeners. Without one, log points at the listener's own
    // vector, so a copied listener would still write to the original's.
    explicit RecordingListener(std::string listenerName, std::vector<std::string>* sharedLog = nullptr)
        : name(std::move(listenerName)), log(sharedLog != nullptr ? sharedLog : &ownLog)
    {
    }
    void ObjectRenamed(Object* object) override
    {
        // Logged before the action runs, because the action may delete the object.
        log->push_back(name + ":renamed");
        if (onRenamed)
            onRenamed(object);
    }
    void ObjectValueChanged(Object*, int mode) override { log->push_back(name + ":changed" + std::to_string(mode)); }
    void ObjectDeleted(Object*) override { log->push_back(name + ":deleted"); }
    void ChildrenRemoved(Object*, int start, int count) override
    {
        log->push_back(name + ":removed" + std::to_string(start) + "+" + std::to_string(count));
    }

    std::string name;
    std::vector<std::string> ownLog;
    std::vector<std::string>* log;
    std::function<void(Object*)> onRenamed;
};

using ContextRoot = TestTree::Root;

TEST(ObjectDispatchTest, AListenerRemovingItselfIsNotCalledAgainAndTheListShrinksAtDepthZero)
{
    std::vector<std::string> log;
    RecordingListener first("first", &log), second("second", &log), third("third", &log);
    ServerObject object("A");
    object.AddListener(&first);
    object.AddListener(&second);
    object.AddListener(&third);
    object.AddListener(&second); // twice leaves one entry
    EXPECT_EQ(object.GetNumListenerEntries(), 3u);

    // The removal happens inside the callback, so the entry still counts among the 3 and the
    // object is noted in the deferred set. The third listener is reached all the same, and the
    // list is down to 2 after the dispatch.
    second.onRenamed = [&](Object* o) {
        o->RemoveListener(&second);
        EXPECT_EQ(o->GetNumListenerEntries(), 3u) << "erased while the notification runs";
        EXPECT_EQ(o->GetDeferredListenerRemovals().count(o), 1u);
    };
    object.SetNameAndNotify("B");
    EXPECT_EQ(log, (std::vector<std::string>{"first:renamed", "second:renamed", "third:renamed"}));
    EXPECT_EQ(object.GetNumListenerEntries(), 2u);
    EXPECT_TRUE(object.GetDeferredListenerRemovals().empty());

    log.clear();
    object.SetNameAndNotify("B"); // same name: nothing
    EXPECT_TRUE(log.empty());
    object.SetNameAndNotify("C");
    EXPECT_EQ(log, (std::vector<std::string>{"first:renamed", "third:renamed"}));
}

TEST(ObjectDispatchTest, ARemovedListenerLaterInTheListIsSkippedAndAnAddedOneWaitsForTheNext)
{
    std::vector<std::string> log;
    RecordingListener first("first", &log), second("second", &log), added("added", &log);
    ServerObject object("A");
    object.AddListener(&first);
    object.AddListener(&second);
    first.onRenamed = [&](Object* o) {
        o->RemoveListener(&second);
        o->AddListener(&added);
    };
    object.SetNameAndNotify("B");
    EXPECT_EQ(log, (std::vector<std::string>{"first:renamed"}));
    // Without this reset the next rename would remove and add the same listeners again.
    first.onRenamed = nullptr;
    log.clear();
    object.SetNameAndNotify("C");
    EXPECT_EQ(log, (std::vector<std::string>{"first:renamed", "added:renamed"}));

    RecordingListener absent("absent");
    object.RemoveListener(&absent); // not in the list: nothing
    EXPECT_EQ(object.GetNumListenerEntries(), 2u);
    object.RemoveListener(&added); // no notification running: erased at once
    EXPECT_EQ(object.GetNumListenerEntries(), 1u);
}

TEST(ObjectDispatchTest, DeletingTheObjectInsideItsOwnNotificationStopsTheDispatch)
{
    auto* object = new ServerObject("A");
    std::vector<std::string> log;
    RecordingListener first("first", &log), second("second", &log);
    object->AddListener(&first);
    object->AddListener(&second);
    first.onRenamed = [&](Object* o) { delete o; };
    object->SetNameAndNotify("B");
    // The second listener heard the deletion, never the rename after it.
    EXPECT_EQ(log, (std::vector<std::string>{"first:renamed", "first:deleted", "second:deleted"}));
    // The object is gone, so the standalone domain is asked directly. Its depth must be back at 0
    // even though the dispatch was cut short, or removals on other objects outside any context
    // would stay deferred.
    EXPECT_TRUE(GetStandaloneServerListenerDomain().deferredListenerRemovals.empty());
    EXPECT_EQ(GetStandaloneServerListenerDomain().notificationDepth, 0);
}

TEST(ObjectDispatchTest, DeletingAnotherObjectInsideACallbackTakesItOutOfTheDeferredSet)
{
    RecordingListener onOther("o"), remover("r");
    ServerObject notifier("N");
    // Outside any context this object shares the domain of the notifier, so the running
    // notification defers removals on it too, although it sends none itself.
    auto* other = new ServerObject("O");
    notifier.AddListener(&remover);
    other->AddListener(&onOther);
    remover.onRenamed = [&](Object*) {
        other->RemoveListener(&onOther); // deferred: a notification runs
        EXPECT_EQ(GetStandaloneServerListenerDomain().deferredListenerRemovals.count(other), 1u);
        // Left in the set, the pointer would dangle when the deferred removals are worked off at
        // depth zero.
        delete other;
        EXPECT_EQ(GetStandaloneServerListenerDomain().deferredListenerRemovals.count(other), 0u);
    };
    notifier.SetNameAndNotify("M");
    EXPECT_TRUE(GetStandaloneServerListenerDomain().deferredListenerRemovals.empty());
}

TEST(ObjectDispatchTest, TheListenerMutexIsReleasedAroundEveryCallback)
{
    RecordingListener probe("probe");
    ServerObject object("A");
    bool couldLock = false;
    probe.onRenamed = [&](Object* o) {
        // The mutex is not recursive, so a callback that adds or removes a listener would deadlock
        // if the dispatch kept holding it. The depth stays at 1 meanwhile, which is what defers
        // removals.
        std::unique_lock<std::mutex> lock(o->GetListenerMutex(), std::try_to_lock);
        couldLock = lock.owns_lock();
        EXPECT_EQ(o->GetNotificationDepth(), 1);
    };
    object.AddListener(&probe);
    object.SetNameAndNotify("B");
    EXPECT_TRUE(couldLock);
    EXPECT_EQ(object.GetNotificationDepth(), 0);
}

class PublisherListener : public Object::Listener
{
public:
    void ObjectRenamed(Object* object) override { published.push_back(object->GetName()); }
    std::vector<std::string> published;
};

TEST(ObjectDispatchTest, OnlyClientVisibleObjectsReachThePublisherOfTheirContext)
{
    PublisherListener publisher;
    EngineContext context;
    context.SetObjectNotificationPublisher(&publisher);
    ContextRoot root(&context);
    ServerObject group("Group"), leaf("Leaf");
    root.AddChild(&group);
    group.AddChild(&leaf);
    // The leaf reaches the context through its parents, two levels up, and so uses the context's
    // mutex rather than the standalone one.
    EXPECT_EQ(&leaf.GetListenerMutex(), &context.GetListenerDomain().mutex);

    group.SetNameAndNotify("Group2");
    EXPECT_TRUE(publisher.published.empty());
    // The mark climbs from the leaf to its ancestors, so renames of the group are published from
    // here on as well.
    leaf.MarkClientVisible();
    EXPECT_TRUE(group.IsClientVisible());
    EXPECT_TRUE(root.IsClientVisible());
    group.SetNameAndNotify("Group3");
    leaf.SetNameAndNotify("Leaf2");
    EXPECT_EQ(publisher.published, (std::vector<std::string>{"Group3", "Leaf2"}));
    group.RemoveChildren(0, 1, false);
    context.SetObjectNotificationPublisher(nullptr);
}

TEST(ObjectDispatchTest, ObjectsOutsideAnyContextShareOneDomain)
{
    ServerObject a("A"), b("B");
    EXPECT_EQ(&a.GetListenerMutex(), &b.GetListenerMutex());
    EXPECT_EQ(&a.GetDeferredListenerRemovals(), &b.GetDeferredListenerRemovals());
    EXPECT_EQ(a.GetNotificationPublisher(), nullptr);
}

TEST(ObjectDispatchTest, ClientObjectListenerFollowsOneObjectAndLetsGoOnDeletion)
{
    auto* first = new ServerObject("First");
    ServerObject second("Second");
    {
        ClientObjectListener watcher;
        watcher.Watch(first);
        EXPECT_EQ(first->GetNumListenerEntries(), 1u);
        watcher.Watch(&second);
        EXPECT_EQ(first->GetNumListenerEntries(), 0u);
        EXPECT_EQ(second.GetNumListenerEntries(), 1u);
        // Watching first again takes the watcher off second, so deleting first leaves it with
        // nothing to watch and nothing to remove when it is destroyed.
        watcher.Watch(first);
        delete first;
        EXPECT_FALSE(watcher.GetWatchedObject());
    }
    EXPECT_EQ(second.GetNumListenerEntries(), 0u);
}

// Many threads change values of objects of one context while listeners come and go.
TEST(ObjectDispatchTest, DispatchHoldsUnderConcurrentChanges)
{
    EngineContext context;
    class Counter : public Object::Listener
    {
    public:
        // Atomic because the callbacks come from several writer threads.
        void ObjectValueChanged(Object*, int) override { ++count; }
        std::atomic<int> count{0};
    };
    Counter steady;
    ContextRoot root(&context);
    static BasicParameterDescriptor level("Level", 0, 1000, nullptr, ParameterDescriptor::kNumericInt, nullptr, false,
                                          true);
    constexpr int kParameters = 4;
    IntParameter parameters[kParameters];
    for (auto& parameter : parameters)
        root.AddParameter(&parameter, "Level", &level, IntValue(0), 1);
    for (auto& parameter : parameters)
        parameter.AddListener(&steady);

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kParameters; ++t)
        threads.emplace_back([&, t] {
            // Starts at 1, as the parameters hold 0, so each of the 500 values differs from the
            // one before and the total of 4 x 500 = 2000 is exact.
            for (int i = 1; i <= 500; ++i) {
                ContextWriteLock lock(&context);
                parameters[t].SetValue(IntValue(i), kChangeModeDirect);
            }
        });
    // Each pass takes back the entries it added, which the final count of one entry per parameter
    // relies on.
    threads.emplace_back([&] {
        Counter transient;
        while (!stop) {
            for (auto& parameter : parameters)
                parameter.AddListener(&transient);
            for (auto& parameter : parameters)
                parameter.RemoveListener(&transient);
        }
    });
    for (int t = 0; t < kParameters; ++t)
        threads[size_t(t)].join();
    // Set after the writers are joined, so listeners come and go for as long as values change.
    stop = true;
    threads.back().join();
    EXPECT_EQ(steady.count, kParameters * 500);
    for (auto& parameter : parameters)
        EXPECT_EQ(parameter.GetNumListenerEntries(), 1u);
    EXPECT_EQ(context.GetListenerDomain().notificationDepth, 0);
    for (auto& parameter : parameters)
        parameter.RemoveListener(&steady);
    // The parameters live in a local array, so the root must let go of them without deleting them.
    root.RemoveChildren(0, kParameters, false);
}

} // namespace
} // namespace Corvane
