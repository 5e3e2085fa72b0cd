#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "PooledObject.h"

#include <gtest/gtest.h>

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
    explicit TestObject(EngineContext* engineContext = nullptr) : context(engineContext) {}
    const char* GetPoolName() const override { return "TestObject"; }
    EngineContext* GetContext() const override { return context != nullptr ? context : PoolObject::GetContext(); }
    void Purge() override
    {
        ++purges;
        if (EngineContext* owner = GetContext())
            owner->GetDynamicObjectPoolManager()->RemoveFromPurgeList(this);
    }
    int32_t Load(const std::atomic<bool>&) override { return kLoadStateLoaded; }

    int purges = 0;

private:
    EngineContext* context;
};

class TestPool : public DynamicObjectPoolBase
{
public:
    using DynamicObjectPoolBase::DynamicObjectPoolBase;
    std::unique_ptr<PoolObject> CreateObject(int64_t) override { return std::make_unique<TestObject>(); }
};

class RecordingLoader : public PoolObjectLoader
{
public:
    void RequestLoad(PoolObject* object, int32_t mode) override { requests.emplace_back(object, mode); }
    void RemoveRequest(PoolObject*, bool) override {}
    void CancelLoad(PoolObject*) override {}
    std::thread::id GetLoaderThreadId() const override { return thread; }
    PoolObject* GetLoadingObject() const override { return loading; }

    std::vector<std::pair<PoolObject*, int32_t>> requests;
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
        std::vector<PoolObject*> list;
        for (PoolObject* object = manager.GetPurgeListHead(); object != nullptr;
             object = DynamicObjectPoolManager::GetNextInPurgeList(object))
            list.push_back(object);
        return list;
    }

    void TearDown() override { context.SetPoolObjectLoader(nullptr); }

    EngineContext context;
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
    manager.AddToPurgeList(&a);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&b, &c, &a}));
    manager.RemoveFromPurgeList(&c);
    manager.RemoveFromPurgeList(&c);
    EXPECT_EQ(List(), (std::vector<PoolObject*>{&b, &a}));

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
    fromB->Release(false);
    fromA->Release(false);
    ASSERT_EQ(List(), (std::vector<PoolObject*>{fromB, fromA}));

    EXPECT_TRUE(manager.PurgePool(&poolA));
    EXPECT_EQ(static_cast<TestObject*>(fromA)->purges, 1);
    EXPECT_EQ(static_cast<TestObject*>(fromB)->purges, 0);
    EXPECT_FALSE(manager.PurgePool(&poolA));
    EXPECT_EQ(List(), (std::vector<PoolObject*>{fromB}));
}

TEST_F(PoolManagerTest, RemovedCollectionEmptiesTheList)
{
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < 3; ++i)
    {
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
    TestPool pool(&context);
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
    first->Release(false);
    EXPECT_EQ(first->GetUseCount(), 0);

    // Acquired again it leaves the list; released with purge it is purged at once.
    first->SetLoadState(kLoadStateLoaded);
    EXPECT_EQ(pool.Acquire(5, kLoadModePriority, nullptr), first);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(loader.requests.size(), 1u) << "a loaded object is not loaded again";
    first->Release(true);
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(static_cast<TestObject*>(first)->purges, 1);
    EXPECT_TRUE(pool.Holds(first));
}

TEST_F(PoolManagerTest, FullPoolPurgesOneOfItsOwnFirst)
{
    TestPool pool(&context, 2);
    pool.Acquire(1, kLoadModeNone, nullptr)->Release(false);
    pool.Acquire(2, kLoadModeNone, nullptr)->Release(false);
    TestObject other(&context);
    manager.AddToPurgeList(&other);
    ASSERT_EQ(List().size(), 3u);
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

    {
        // A listener that goes away first detaches from what it follows.
        CountingListener shortLived;
        PoolObject* d = pool.Acquire(4, kLoadModeNone, &shortLived);
        ASSERT_TRUE(shortLived.IsFollowing(d));
    }
    pool.Acquire(4, kLoadModeNone, nullptr)->SetLoadState(kLoadStateLoaded);
}
} // namespace Corvane
