/*
 * Drives the purge list and the object pools through an EngineContext, with small fakes in place
 * of real samples and a real loader. Objects come from a pool's Acquire or are built on the stack;
 * their last Release parks them in the manager's list, from which PurgePool takes them oldest
 * first. The fakes only count purges, deletions, requests and listener calls, so the tests set
 * load states by hand. Each test gets its own context, manager and loader, and the loader takes
 * part only after a test hands it to the context.
 */
#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "PoolObject.h"
#include "ProgressItem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Corvane
{
namespace
{
class TestObject : public PoolObject
{
public:
    // Both arguments are optional. A stack object is given the context directly; one made by a
    // pool gets none, and GetContext then falls back to the base class.
    explicit TestObject(EngineContext* engineContext = nullptr, int* deletionCount = nullptr)
        : context(engineContext), deletions(deletionCount)
    {
    }
    ~TestObject() override
    {
        // The counter belongs to the test and must outlive the object, which adds to it while
        // being destroyed.
        if (deletions != nullptr)
            ++*deletions;
    }
    const char* GetPoolName() const override { return "TestObject"; }
    EngineContext* GetContext() const override { return context != nullptr ? context : PoolObject::GetContext(); }
    void Purge() override
    {
        // The object takes itself off the list as part of its purge, so the list checks after a
        // purge rely on this override as well as on the manager. Its memory stays, which lets
        // tests read the count afterwards.
        ++purges;
        if (EngineContext* owner = GetContext())
            owner->GetDynamicObjectPoolManager()->RemoveFromPurgeList(this);
    }
    int32_t Load(const std::atomic<bool>&) override { return kLoadStateLoaded; }

    int purges = 0;

private:
    EngineContext* context;
    int* deletions;
};

class TestPool : public DynamicObjectPoolBase
{
public:
    explicit TestPool(EngineContext* context, int32_t maxObjects = 0, int* deletionCount = nullptr)
        : DynamicObjectPoolBase(context, maxObjects), deletions(deletionCount)
    {
    }
    std::unique_ptr<PoolObject> CreateObject(int64_t) override
    {
        // The id is ignored here and no context is passed on, so GetContext of a pooled object
        // gives the base class's answer.
        return std::make_unique<TestObject>(nullptr, deletions);
    }

private:
    int* deletions;
};

class RecordingLoader : public PoolObjectLoader
{
public:
    // Only notes the request. The load state does not change, so a test that needs a loaded object
    // calls SetLoadState itself.
    void RequestLoad(PoolObject* object, int32_t mode) override { requests.emplace_back(object, mode); }
    // Nothing is ever loading here: what is pending on the object is carried out at once.
    void RemoveRequest(PoolObject* object, bool) override
    {
        if (object->ClaimPendingUnload())
            object->PerformUnload();
    }
    void CancelLoad(PoolObject*) override {}
    std::thread::id GetLoaderThreadId() const override { return thread; }
    PoolObject* GetLoadingObject() const override { return loading; }

    std::vector<std::pair<PoolObject*, int32_t>> requests;
    // A default thread id equals that of no running thread, so until a test sets it no caller is
    // taken for the loader thread.
    std::thread::id thread;
    PoolObject* loading = nullptr;
};

class CountingListener : public PoolObject::LoadStatusListener
{
public:
    void AllLoaded() override { ++allLoaded; }
    void LoadFailed(PoolObject*, int32_t state) override { failures.push_back(state); }
    int allLoaded = 0;
    std::vector<int32_t> failures;
};

class PoolManagerTest : public ::testing::Test
{
protected:
    std::vector<PoolObject*> List() const
    {
        // Copies the chain from its head, the oldest entry, to its tail. The pointers are
        // borrowed: the result must not be followed once an object has been deleted.
        std::vector<PoolObject*> list;
        for (PoolObject* object = manager.GetPurgeListHead(); object != nullptr;
             object = DynamicObjectPoolManager::GetNextInPurgeList(object))
            list.push_back(object);
        return list;
    }

    // The loader is declared after the context and is therefore destroyed first. Without this
    // reset the context would be torn down holding a pointer to a dead loader.
    void TearDown() override { context.SetPoolObjectLoader(nullptr); }

    EngineContext context;
    // Refers into the context, so it has to be declared after it.
    DynamicObjectPoolManager& manager = *context.GetDynamicObjectPoolManager();
    RecordingLoader loader;
};
} // namespace

TEST_F(PoolManagerTest, PurgeListKeepsReleaseOrderAndMovesReaddedObjects)
{
    TestObject a(&context);
    TestObject b(&context);
    TestObject c(&context);
    manager.AddToPurgeList(&a);
    manager.AddToPurgeList(&b);
    manager.AddToPurgeList(&c);
    // Adding a parked object again moves it to the tail instead of listing it twice: a, b, c
    // becomes b, c, a.
    manager.AddToPurgeList(&a);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&b, &c, &a}));
    manager.RemoveFromPurgeList(&c);
    // Removing an object that is not in the list changes nothing.
    manager.RemoveFromPurgeList(&c);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&b, &a}));

    // A null pool puts no limit on whose object may go, so the head b is purged, and just that
    // one.
    EXPECT_TRUE(manager.PurgePool(nullptr));
    EXPECT_EQ(b.purges, 1);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&a}));
    {
        // An object destroyed while parked leaves the list.
        TestObject gone(&context);
        manager.AddToPurgeList(&gone);
    }
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&a}));
}

TEST_F(PoolManagerTest, PurgePoolFindsNothingToPurge)
{
    EXPECT_FALSE(manager.PurgePool(nullptr));

    // The loader never purges the object it is loading.
    TestObject loading(&context);
    manager.AddToPurgeList(&loading);
    // Both conditions are needed for the refusal: the caller runs on the loader's thread, and the
    // object is the one being loaded.
    loader.thread = std::this_thread::get_id();
    loader.loading = &loading;
    context.SetPoolObjectLoader(&loader);
    EXPECT_FALSE(manager.PurgePool(nullptr));
    EXPECT_EQ(loading.purges, 0);

    // Any other thread may.
    loader.thread = std::thread::id();
    EXPECT_TRUE(manager.PurgePool(nullptr));
    EXPECT_EQ(loading.purges, 1);
}

TEST_F(PoolManagerTest, PurgeOfOnePoolSkipsOlderObjectsOfAnother)
{
    TestPool poolA(&context);
    TestPool poolB(&context);
    PoolObject* fromB = poolB.Acquire(1, kLoadModeNone, nullptr);
    PoolObject* fromA = poolA.Acquire(1, kLoadModeNone, nullptr);
    // B is released first and so is the older entry. A purge limited to poolA has to pass over the
    // head of the list to reach fromA.
    fromB->Release(false);
    fromA->Release(false);
    ASSERT_EQ(List(), (std::vector<PoolObject*>{fromB, fromA}));

    EXPECT_TRUE(manager.PurgePool(&poolA));
    EXPECT_EQ(static_cast<TestObject*>(fromA)->purges, 1);
    EXPECT_EQ(static_cast<TestObject*>(fromB)->purges, 0);
    // False although fromB is still parked, since nothing of poolA is left.
    EXPECT_FALSE(manager.PurgePool(&poolA));
    EXPECT_EQ(List(), (std::vector<PoolObject*>{fromB}));
}

TEST_F(PoolManagerTest, RemovedCollectionEmptiesTheList)
{
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < 3; ++i)
    {
        // The vector keeps ownership. Purging does not delete these objects, so their counts can
        // still be read after the list is empty.
        objects.push_back(std::make_unique<TestObject>(&context));
        manager.AddToPurgeList(objects.back().get());
    }
    manager.SampleCollectionRemoved();
    EXPECT_TRUE(List().empty());
    for (const auto& object : objects)
        EXPECT_EQ(object->purges, 1);
}

TEST_F(PoolManagerTest, AcquireAndReleaseCountUsesAndParkUnusedObjects)
{
    context.SetPoolObjectLoader(&loader);
    int deletions = 0;
    TestPool pool(&context, 0, &deletions);
    PoolObject* first = pool.Acquire(5, kLoadModeQueue, nullptr);
    PoolObject* second = pool.Acquire(5, kLoadModeNone, nullptr);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->GetUseCount(), 2);
    EXPECT_EQ(first->GetId(), 5);
    // Mode 4 never queues a load; the first acquire did.
    ASSERT_EQ(loader.requests.size(), 1u);
    EXPECT_EQ(loader.requests[0], std::make_pair(first, int32_t(kLoadModeQueue)));

    first->Release(false);
    EXPECT_TRUE(List().empty());
    first->Release(false);
    EXPECT_EQ(first->GetUseCount(), 0);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{first}));
    // A release without a matching use leaves the count at 0; it does not go to -1.
    first->Release(false);
    EXPECT_EQ(first->GetUseCount(), 0);

    // Acquired again it leaves the list; its last use released with drop-now, it leaves
    // the pool and goes at once.
    first->SetLoadState(kLoadStateLoaded);
    EXPECT_EQ(pool.Acquire(5, kLoadModePriority, nullptr), first);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(loader.requests.size(), 1u) << "a loaded object is not loaded again";
    // The count goes from 1 to 2 here, to 1 with the first drop-now release and to 0 with the
    // second. Only the step to 0 deletes the object, after which first must not be touched and the
    // checks ask the pool and the counter.
    first->AddUse();
    first->Release(true);
    EXPECT_TRUE(pool.HasId(5)) << "a use is left";
    EXPECT_EQ(deletions, 0);
    first->Release(true);
    EXPECT_TRUE(List().empty());
    EXPECT_FALSE(pool.HasId(5));
    EXPECT_EQ(deletions, 1);
}

TEST_F(PoolManagerTest, OnlyTheLastReleaseWaitsForTheContextLock)
{
    TestPool pool(&context);
    PoolObject* object = pool.Acquire(3, kLoadModeNone, nullptr);
    // Makes two uses, one for each of the two releases below.
    object->AddUse();

    // Another thread holds the write lock until told, or gives up after a while.
    std::promise<void> locked;
    std::promise<void> unlock;
    bool gaveUp = false;
    std::thread writer([&] {
        ContextWriteLock lock(&context);
        locked.set_value();
        // The time limit turns a hang into a failure. If the first release below waited for this
        // lock, unlock would not be set; after ten seconds the writer lets go and gaveUp reports
        // it. The flag is read only after join, so the threads do not race on it.
        gaveUp = unlock.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    });
    locked.get_future().wait();

    object->Release(false);
    // The last one parks the object in the purge list, which needs the context lock.
    auto last = std::async(std::launch::async, [&] { object->Release(false); });
    // Not being ready after 50 ms is taken as waiting for the lock. The async launch policy
    // matters, as a deferred task would not run at all during this wait.
    const bool lastReturned = last.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready;
    // Must come before the join and the last wait, since both depend on the writer giving up its
    // lock.
    unlock.set_value();
    writer.join();
    last.wait();

    EXPECT_FALSE(gaveUp) << "a release that leaves a use waited for another thread's write lock";
    EXPECT_FALSE(lastReturned);
    EXPECT_EQ(object->GetUseCount(), 0);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{object}));
}

TEST_F(PoolManagerTest, APoolThatGoesTakesEveryObjectWithItUsedHeldOrParked)
{
    int deletions = 0;
    {
        TestPool pool(&context, 0, &deletions);
        pool.Acquire(1, kLoadModeNone, nullptr);                 // in use
        pool.Hold(pool.Acquire(2, kLoadModeNone, nullptr));      // held and in use
        pool.Acquire(3, kLoadModeNone, nullptr)->Release(false); // parked
        ASSERT_EQ(List().size(), 1u);
    }
    // The pool's destructor deletes all three whatever their use counts, and the parked one also
    // leaves the purge list.
    EXPECT_EQ(deletions, 3);
    EXPECT_TRUE(List().empty());
}

TEST_F(PoolManagerTest, FullPoolPurgesOneOfItsOwnFirst)
{
    TestPool pool(&context, 2);
    pool.Acquire(1, kLoadModeNone, nullptr)->Release(false);
    pool.Acquire(2, kLoadModeNone, nullptr)->Release(false);
    TestObject other(&context);
    manager.AddToPurgeList(&other);
    ASSERT_EQ(List().size(), 3u);
    // The pool is at its limit of 2, so one of its two parked objects is purged to make room. The
    // new object is in use and not listed, which brings the list from 3 to 2.
    pool.Acquire(3, kLoadModeNone, nullptr);
    EXPECT_EQ(List().size(), 2u);
    EXPECT_EQ(other.purges, 0);
}

TEST_F(PoolManagerTest, ListenersFollowLoadsToTheirEnd)
{
    TestPool pool(&context);
    CountingListener listener;
    PoolObject* a = pool.Acquire(1, kLoadModeNone, &listener);
    PoolObject* b = pool.Acquire(2, kLoadModeNone, &listener);
    PoolObject* c = pool.Acquire(3, kLoadModeNone, &listener);
    EXPECT_EQ(listener.GetFollowedCount(), 3u);

    a->SetLoadState(kLoadStateLoading);
    a->SetLoadState(kLoadStateLoaded);
    // A failure also ends the following of b, but completion is reported only once c, the last one
    // followed, has ended too.
    b->SetLoadState(kLoadStateOutOfMemory);
    EXPECT_EQ(listener.allLoaded, 0);
    c->SetLoadState(kLoadStateLoaded);
    EXPECT_EQ(listener.allLoaded, 1);
    EXPECT_EQ(listener.failures, std::vector<int32_t>{kLoadStateOutOfMemory});

    // A loaded object is not followed; a failed one is reported at once.
    CountingListener late;
    EXPECT_EQ(pool.Acquire(1, kLoadModeNone, &late), a);
    EXPECT_EQ(late.GetFollowedCount(), 0u);
    late.Follow(b);
    EXPECT_EQ(late.failures, std::vector<int32_t>{kLoadStateOutOfMemory});
    EXPECT_EQ(late.GetFollowedCount(), 0u);
    // A read error as well, with its own state.
    PoolObject* unreadable = pool.Acquire(5, kLoadModeNone, nullptr);
    unreadable->SetLoadState(kLoadStateReadError);
    late.Follow(unreadable);
    EXPECT_EQ(late.failures, (std::vector<int32_t>{kLoadStateOutOfMemory, kLoadStateReadError}));
    EXPECT_EQ(late.GetFollowedCount(), 0u);

    {
        // A listener that goes away first detaches from what it follows.
        CountingListener shortLived;
        PoolObject* d = pool.Acquire(4, kLoadModeNone, &shortLived);
        ASSERT_TRUE(shortLived.IsFollowing(d));
    }
    // The object is still followed by nobody here; had the destroyed listener stayed attached,
    // this state change would call into it.
    pool.Acquire(4, kLoadModeNone, nullptr)->SetLoadState(kLoadStateLoaded);
}
} // namespace Corvane

namespace Corvane
{
namespace
{
class WeightedObject : public TestObject
{
public:
    WeightedObject(EngineContext* context, int32_t objectWeight) : TestObject(context), weight(objectWeight) {}
    int32_t GetLoadWeight() const override { return weight; }

private:
    int32_t weight;
};
} // namespace

TEST_F(PoolManagerTest, AListenersProgressCountsTheWeightsAndTheBytesReported)
{
    ProgressItem item("Loading", 100);
    // Inherits the base constructors so that the progress item can be passed in. The item is
    // declared first and so outlives the listener.
    class ProgressListener : public PoolObject::LoadStatusListener
    {
    public:
        using LoadStatusListener::LoadStatusListener;
        void AllLoaded() override { ++allLoaded; }
        int allLoaded = 0;
    } listener(&item);
    WeightedObject light(&context, 100);
    WeightedObject heavy(&context, 300);
    // A leftover value, there to show that the first Follow resets it.
    item.SetDone(77);
    listener.Follow(&light);
    EXPECT_EQ(item.GetTotal(), 100);
    EXPECT_EQ(item.GetDone(), 0) << "the first followed object starts the count afresh";
    listener.Follow(&heavy);
    // Following the same object twice adds its weight once: 100 + 300 = 400, not 700.
    listener.Follow(&heavy);
    EXPECT_EQ(listener.GetTotalWeight(), 400);
    EXPECT_EQ(item.GetTotal(), 400);

    light.ReportLoadProgress(100);
    heavy.ReportLoadProgress(100);
    EXPECT_EQ(item.GetDone(), 200);
    // 200 of 400 done, scaled to the item's range of 100, gives 50.
    EXPECT_EQ(item.GetStoredValue(), 50);
    light.SetLoadState(kLoadStateLoaded);
    EXPECT_EQ(listener.allLoaded, 0);
    heavy.SetLoadState(kLoadStateLoaded);
    EXPECT_EQ(listener.allLoaded, 1);
    // Reaches the full 100 although heavy reported only 100 of its 300, because the end of the
    // last load completes the progress.
    EXPECT_EQ(item.GetStoredValue(), 100);
    EXPECT_EQ(listener.GetTotalWeight(), 0);

    // Completing lets go of what is still followed; a later report reaches nobody.
    WeightedObject pending(&context, 10);
    listener.Follow(&pending);
    listener.Complete();
    EXPECT_FALSE(listener.IsFollowing(&pending));
    EXPECT_EQ(item.GetStoredValue(), 100);
    const int32_t done = item.GetDone();
    pending.ReportLoadProgress(5);
    EXPECT_EQ(item.GetDone(), done);
}

TEST_F(PoolManagerTest, PoolsForgetDropAndReKeyTheirObjects)
{
    TestPool pool(&context);
    PoolObject* a = pool.Acquire(1, kLoadModeNone, nullptr);
    PoolObject* b = pool.Acquire(2, kLoadModeNone, nullptr);
    a->SetId(10);
    EXPECT_FALSE(pool.HasId(1));
    EXPECT_EQ(pool.Find(10), a);
    EXPECT_TRUE(a->IsInPool());

    // Held by the pool itself, replaced by another: the uses move with it.
    pool.Hold(a);
    // One use from Acquire and one from the pool's hold. ReplaceHeld then moves the second: a goes
    // from 2 to 1 and b from 1 to 2.
    EXPECT_EQ(a->GetUseCount(), 2);
    pool.ReplaceHeld(a, b);
    EXPECT_TRUE(pool.IsHeld(b));
    EXPECT_FALSE(pool.IsHeld(a));
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(b->GetUseCount(), 2);

    // Forgotten, the object leaves the map but lives on.
    pool.Forget(a);
    EXPECT_FALSE(a->IsInPool());
    EXPECT_EQ(pool.GetObjectCount(), 1u);
    // Its last release deletes it, as an object its pool no longer holds.
    a->Release(false);
    EXPECT_EQ(pool.GetObjectCount(), 1u);

    // Preloaded, a new object is parked unused.
    pool.Preload(3);
    ASSERT_TRUE(pool.HasId(3));
    EXPECT_EQ(pool.Find(3)->GetUseCount(), 0);
    EXPECT_EQ(List().back(), pool.Find(3));
    // Two releases for b's two uses, its own Acquire and the one that came with ReplaceHeld.
    b->Release(false);
    b->Release(false);
}
} // namespace Corvane
