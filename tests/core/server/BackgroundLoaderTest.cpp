// The background loader of a running engine context: its queue (merged repeats, priority
// requests at the front, removal), loads on the calling thread, cancellation, the retry
// after ending transitions, and loads that throw.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BackgroundLoader.h"
#include "EngineContext.h"
#include "PoolObject.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "TestEngine.h"

namespace Corvane {
namespace background_loader_test {
namespace {

using Testing::TestEngine;

// Waits for something another thread does; the test's verdict comes after it.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// Holds a load until the test opens it, or until the load is cancelled.
class Gate
{
public:
    void Pass(const std::atomic<bool>& cancel)
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        while (!open && !cancel.load())
            changed.wait_for(lock, std::chrono::milliseconds(1));
        sawCancel = cancel.load();
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool SawCancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sawCancel;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    bool sawCancel = false;
};

// A pooled object whose loads the test scripts: the states they answer, in turn (2
// once the script is used up), an optional gate, a throw, and work of its own.
class ScriptedObject : public PoolObject
{
public:
    explicit ScriptedObject(EngineContext* engineContext, std::string objectName = "")
        : context(engineContext), name(std::move(objectName))
    {
    }
    // As every pooled object does: no load of it may still be ending.
    ~ScriptedObject() override
    {
        if (PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr)
            loader->CancelLoad(this);
        if (deleted != nullptr)
            ++*deleted;
    }

    const char* GetPoolName() const override { return "Scripted"; }
    EngineContext* GetContext() const override { return context; }
    void Purge() override {}
    int32_t Load(const std::atomic<bool>& cancel) override
    {
        loadThreads.push_back(std::this_thread::get_id());
        if (order != nullptr) {
            std::lock_guard<std::mutex> lock(*orderMutex);
            order->push_back(name);
        }
        if (gate != nullptr)
            gate->Pass(ignoresCancel ? neverCancelled : cancel);
        if (throws) {
            throws = false;
            throw std::runtime_error("unreadable");
        }
        if (during)
            during();
        if (results.empty())
            return kLoadStateLoaded;
        const int32_t state = results.front();
        results.pop_front();
        return state;
    }

    int GetLoadCount() const { return int(loadThreads.size()); }

    EngineContext* context;
    std::string name;
    std::deque<int32_t> results;
    Gate* gate = nullptr;
    bool ignoresCancel = false; // the gate holds the load until it opens
    std::atomic<bool> neverCancelled{false};
    bool throws = false;
    std::function<void()> during;
    std::vector<std::thread::id> loadThreads;
    std::vector<std::string>* order = nullptr;
    std::mutex* orderMutex = nullptr;
    std::atomic<int>* deleted = nullptr;
};

class LoaderTest : public ::testing::Test
{
protected:
    EngineContext& Context() { return engine.GetContext(); }
    BackgroundLoader& Loader() { return *Context().GetBackgroundLoader(); }

    // The thread sits in the gated object's load until the gate opens.
    void OccupyThread()
    {
        busy.gate = &gate;
        Loader().RequestLoad(&busy, kLoadModeQueue);
        gate.WaitEntered();
    }
    void ReleaseThread()
    {
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return busy.GetLoadState() == kLoadStateLoaded; }));
    }
    bool Settled(const PoolObject& object)
    {
        return WaitUntil([&] {
            const int32_t state = object.GetLoadState();
            return state != kLoadStateUnloaded && state != kLoadStateLoading;
        });
    }

    TestEngine engine;
    Gate gate;
    ScriptedObject busy{&Context(), "busy"};
};

TEST_F(LoaderTest, TheContextsLoaderRunsItsThread)
{
    ASSERT_NE(Context().GetBackgroundLoader(), nullptr);
    EXPECT_EQ(Context().GetPoolObjectLoader(), Context().GetBackgroundLoader());
    ScriptedObject object(&Context());
    Loader().RequestLoad(&object, kLoadModeQueue);
    ASSERT_TRUE(Settled(object));
    EXPECT_EQ(object.GetLoadState(), kLoadStateLoaded);
    ASSERT_EQ(object.loadThreads.size(), 1u);
    EXPECT_EQ(object.loadThreads[0], Loader().GetLoaderThreadId());
    EXPECT_NE(object.loadThreads[0], std::this_thread::get_id());
}

// One step on the queue while the thread is busy, and the queue it leaves.
struct QueueStep
{
    enum Action
    {
        kRequest,
        kRemove,
        kRemoveAll
    } action;
    char object; // 'a', 'b', 'c'; 'l' is an object that is loaded already
    int32_t mode;
    std::vector<std::tuple<char, int32_t, int32_t>> queue; // object, mode, count from the front
};

TEST_F(LoaderTest, RepeatsMergeAndPriorityRequestsGoToTheFront)
{
    ScriptedObject a(&Context(), "a");
    ScriptedObject b(&Context(), "b");
    ScriptedObject c(&Context(), "c");
    ScriptedObject loaded(&Context(), "l");
    loaded.SetLoadState(kLoadStateLoaded);
    auto objectOf = [&](char name) -> PoolObject* {
        switch (name) {
        case 'a':
            return &a;
        case 'b':
            return &b;
        case 'c':
            return &c;
        default:
            return &loaded;
        }
    };
    const QueueStep steps[] = {
        {QueueStep::kRequest, 'a', kLoadModeQueue, {{'a', 0, 1}}},
        {QueueStep::kRequest, 'a', kLoadModeQueue, {{'a', 0, 2}}},
        {QueueStep::kRequest, 'a', kLoadModeQueueOnly, {{'a', 0, 3}}}, // place and mode stay
        {QueueStep::kRemove, 'a', 0, {{'a', 0, 2}}},
        {QueueStep::kRequest, 'b', kLoadModeQueue, {{'a', 0, 2}, {'b', 0, 1}}},
        {QueueStep::kRequest, 'b', kLoadModePriority, {{'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRequest, 'c', kLoadModePriority, {{'c', 2, 1}, {'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRequest, 'l', kLoadModeQueue, {{'c', 2, 1}, {'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRequest, 'a', kLoadModeNone, {{'c', 2, 1}, {'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRemoveAll, 'c', 0, {{'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRequest, 'c', kLoadModeQueueOnly, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 1}}},
        // A request stays while its count is above 0 and goes when it reaches 0, or at once
        // when all are removed.
        {QueueStep::kRequest, 'c', kLoadModeQueue, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 2}}},
        {QueueStep::kRemove, 'c', 0, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 1}}},
        {QueueStep::kRemove, 'c', 0, {{'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRemove, 'c', 0, {{'b', 2, 2}, {'a', 0, 2}}}, // none left: nothing changes
        {QueueStep::kRequest, 'c', kLoadModeQueueOnly, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 1}}},
        {QueueStep::kRequest, 'c', kLoadModeQueueOnly, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 2}}},
        {QueueStep::kRemoveAll, 'c', 0, {{'b', 2, 2}, {'a', 0, 2}}},
        {QueueStep::kRequest, 'c', kLoadModeQueueOnly, {{'b', 2, 2}, {'a', 0, 2}, {'c', 1, 1}}},
    };

    std::vector<std::string> order;
    std::mutex orderMutex;
    for (ScriptedObject* object : {&a, &b, &c}) {
        object->order = &order;
        object->orderMutex = &orderMutex;
    }
    OccupyThread();
    int index = 0;
    for (const QueueStep& step : steps) {
        PoolObject* object = objectOf(step.object);
        if (step.action == QueueStep::kRequest)
            Loader().RequestLoad(object, step.mode);
        else
            Loader().RemoveRequest(object, step.action == QueueStep::kRemoveAll);
        std::vector<std::tuple<char, int32_t, int32_t>> queue;
        for (const BackgroundLoader::Request& request : Loader().GetRequests())
            queue.emplace_back(static_cast<ScriptedObject*>(request.object)->name[0], request.mode, request.count);
        EXPECT_EQ(queue, step.queue) << "step " << index;
        ++index;
    }
    ReleaseThread();
    ASSERT_TRUE(Settled(a) && Settled(b) && Settled(c));
    // One load per object, however many requests were merged, front first.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(loaded.GetLoadCount(), 0);
}

TEST_F(LoaderTest, ALoadThatThrowsFailsItsObjectAndTheThreadGoesOn)
{
    ScriptedObject broken(&Context(), "broken");
    ScriptedObject next(&Context(), "next");
    broken.throws = true;
    Loader().RequestLoad(&broken, kLoadModeQueue);
    Loader().RequestLoad(&next, kLoadModeQueue);
    ASSERT_TRUE(Settled(broken));
    EXPECT_EQ(broken.GetLoadState(), kLoadStateReadError);
    ASSERT_TRUE(Settled(next));
    EXPECT_EQ(next.GetLoadState(), kLoadStateLoaded);
    EXPECT_TRUE(Loader().IsThreadAlive());

    // The failed object loads again at its next request, and a load now that throws
    // fails the same way on the caller's thread.
    Loader().RequestLoad(&broken, kLoadModeQueue);
    ASSERT_TRUE(WaitUntil([&] { return broken.GetLoadState() == kLoadStateLoaded; }));
    ScriptedObject now(&Context(), "now");
    now.throws = true;
    Loader().RequestLoad(&now, kLoadModeNow);
    EXPECT_EQ(now.GetLoadState(), kLoadStateReadError);
}

TEST_F(LoaderTest, ALoadNowRunsOnTheCallersThreadAndWaitsForOneRunningElsewhere)
{
    ScriptedObject object(&Context(), "now");
    object.results = {kLoadStateReadError};
    Loader().RequestLoad(&object, kLoadModeNow);
    EXPECT_EQ(object.GetLoadState(), kLoadStateReadError) << "loaded before the request returns";
    ASSERT_EQ(object.loadThreads.size(), 1u);
    EXPECT_EQ(object.loadThreads[0], std::this_thread::get_id());

    // The object the thread is loading is not loaded a second time: the request waits
    // (at most 800 ms) and gives up while the gate stays shut.
    OccupyThread();
    Loader().RequestLoad(&busy, kLoadModeNow);
    EXPECT_EQ(busy.GetLoadCount(), 1);
    EXPECT_EQ(busy.GetLoadState(), kLoadStateLoading);
    ReleaseThread();
    EXPECT_EQ(busy.GetLoadCount(), 1);
}

struct NestedCase
{
    int32_t mode;
    bool loadedInPlace; // by the time the outer load returns
};

class NestedLoads : public LoaderTest, public ::testing::WithParamInterface<NestedCase>
{
};

// A load on the loader thread that asks for another object loads it at once, unless
// the request must be queued.
TEST_P(NestedLoads, RequestsFromTheLoaderThreadLoadInPlaceUnlessQueueOnly)
{
    ScriptedObject inner(&Context(), "inner");
    ScriptedObject outer(&Context(), "outer");
    int32_t innerStateAtEnd = -1;
    outer.during = [&] {
        Loader().RequestLoad(&inner, GetParam().mode);
        innerStateAtEnd = inner.GetLoadState();
    };
    Loader().RequestLoad(&outer, kLoadModeQueue);
    ASSERT_TRUE(Settled(outer));
    EXPECT_EQ(innerStateAtEnd == kLoadStateLoaded, GetParam().loadedInPlace);
    ASSERT_TRUE(Settled(inner));
    ASSERT_EQ(inner.loadThreads.size(), 1u);
    EXPECT_EQ(inner.loadThreads[0], Loader().GetLoaderThreadId());
}

INSTANTIATE_TEST_SUITE_P(Modes, NestedLoads,
                         ::testing::Values(NestedCase{kLoadModeQueue, true}, NestedCase{kLoadModeQueueOnly, false},
                                           NestedCase{kLoadModePriority, true}, NestedCase{kLoadModeNow, true}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(LoaderTest, CancellingTheRunningLoadEndsItWithNoRequestLeft)
{
    OccupyThread();
    Loader().RequestLoad(&busy, kLoadModeQueue); // ignored: it is loading
    Loader().CancelLoad(&busy);
    EXPECT_TRUE(gate.SawCancel());
    EXPECT_EQ(busy.GetLoadState(), kLoadStateCancelled);
    EXPECT_TRUE(Loader().GetRequests().empty());
    EXPECT_EQ(Loader().GetLoadingObject(), nullptr);

    // A cancelled object loads again at its next request.
    Loader().RequestLoad(&busy, kLoadModeQueue);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return busy.GetLoadState() == kLoadStateLoaded; }));
    EXPECT_EQ(busy.GetLoadCount(), 2);
}

class ScriptedPool : public DynamicObjectPoolBase
{
public:
    ScriptedPool(EngineContext* context, Gate* objectGate, std::atomic<int>* deletedCount)
        : DynamicObjectPoolBase(context), gate(objectGate), deleted(deletedCount)
    {
    }
    std::unique_ptr<PoolObject> CreateObject(int64_t id) override
    {
        auto object = std::make_unique<ScriptedObject>(GetContext(), "pooled " + std::to_string(id));
        object->gate = gate;
        object->deleted = deleted;
        return object;
    }

private:
    Gate* gate;
    std::atomic<int>* deleted;
};

TEST_F(LoaderTest, AnObjectItsPoolDropsWhileItLoadsGoesWhenTheLoadEnds)
{
    std::atomic<int> deleted{0};
    ScriptedPool pool(&Context(), &gate, &deleted);
    PoolObject* object = pool.Acquire(7, kLoadModeQueue, nullptr);
    ASSERT_NE(object, nullptr);
    gate.WaitEntered();
    object->Release(false);
    ASSERT_TRUE(pool.HasId(7));
    pool.Evict(object);
    EXPECT_FALSE(pool.HasId(7));
    // The cancelled load returns and the loader deletes the object.
    ASSERT_TRUE(WaitUntil([&] { return deleted.load() == 1; }));
    EXPECT_TRUE(gate.SawCancel());
    EXPECT_TRUE(Loader().GetRequests().empty());

    // Dropped while only queued, with merged requests, it goes at once and leaves none.
    Gate second;
    ScriptedObject blocker(&Context(), "blocker");
    blocker.gate = &second;
    Loader().RequestLoad(&blocker, kLoadModeQueue);
    second.WaitEntered();
    PoolObject* queued = pool.Acquire(8, kLoadModeNone, nullptr);
    Loader().RequestLoad(queued, kLoadModeQueue);
    Loader().RequestLoad(queued, kLoadModeQueue);
    ASSERT_EQ(Loader().GetRequests().size(), 1u);
    queued->Release(false);
    pool.Evict(queued);
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_TRUE(Loader().GetRequests().empty());
    second.Open();
    ASSERT_TRUE(WaitUntil([&] { return blocker.GetLoadState() == kLoadStateLoaded; }));
}

TEST_F(LoaderTest, APoolThatGoesWhileALoadOfItsObjectRunsLeavesTheObjectToTheLoader)
{
    std::atomic<int> deleted{0};
    auto pool = std::make_unique<ScriptedPool>(&Context(), &gate, &deleted);
    auto* object = static_cast<ScriptedObject*>(pool->Acquire(7, kLoadModeNone, nullptr));
    ASSERT_NE(object, nullptr);
    object->ignoresCancel = true;
    Loader().RequestLoad(object, kLoadModeQueue);
    gate.WaitEntered();
    pool->Acquire(8, kLoadModeNone, nullptr)->Release(false);

    // The pool does not delete the object under its load.
    pool.reset();
    EXPECT_EQ(deleted.load(), 1) << "only the object that was not loading goes at once";
    EXPECT_EQ(Loader().GetLoadingObject(), object);

    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return deleted.load() == 2; }));
    EXPECT_TRUE(Loader().GetRequests().empty());
    EXPECT_TRUE(WaitUntil([&] { return Loader().GetLoadingObject() == nullptr; }));
}

// A sound that is still fading out when the load runs short of resources.
struct Transition : QmtStateMachine
{
    explicit Transition(EngineContext* context) : QmtStateMachine(context, 1) {}
    bool IsReleased() const override { return false; }
    bool HasPlayed() const override { return true; }
};

struct ReclaimCase
{
    int32_t mode;
    bool transitionRunning;
    int32_t state;
    int loads;
};

class ReclaimRetry : public LoaderTest, public ::testing::WithParamInterface<ReclaimCase>
{
};

TEST_P(ReclaimRetry, APriorityOrImmediateLoadShortOfResourcesEndsTransitionsAndTriesOnce)
{
    const ReclaimCase& c = GetParam();
    QmtManager& qmt = *Context().GetQmtManager();
    Transition transition(&Context());
    if (c.transitionRunning)
        transition.Release();
    ASSERT_EQ(qmt.GetNumActive(), c.transitionRunning ? 1 : 0);

    ScriptedObject object(&Context(), "short");
    object.results = {kLoadStateOutOfMemory, kLoadStateLoaded};
    Loader().RequestLoad(&object, c.mode);
    ASSERT_TRUE(Settled(object));
    EXPECT_EQ(object.GetLoadState(), c.state);
    EXPECT_EQ(object.GetLoadCount(), c.loads);
    // Only a retry ends the transitions.
    EXPECT_EQ(qmt.GetNumActive(), c.transitionRunning && c.loads == 1 ? 1 : 0);
    EXPECT_EQ(transition.IsKilled(), c.loads == 2);
    qmt.ReclaimAllTransitions();
}

INSTANTIATE_TEST_SUITE_P(Modes, ReclaimRetry,
                         ::testing::Values(ReclaimCase{kLoadModeNow, true, kLoadStateLoaded, 2},
                                           ReclaimCase{kLoadModePriority, true, kLoadStateLoaded, 2},
                                           ReclaimCase{kLoadModeNow, false, kLoadStateOutOfMemory, 1},
                                           ReclaimCase{kLoadModeQueue, true, kLoadStateOutOfMemory, 1},
                                           ReclaimCase{kLoadModeQueueOnly, true, kLoadStateOutOfMemory, 1}),
                         [](const auto& info) {
                             return "Mode" + std::to_string(info.param.mode)
                                    + (info.param.transitionRunning ? "WithTransition" : "WithoutTransition");
                         });

TEST_F(LoaderTest, StopCancelsTheRunningLoadAndWaitsForItThenIgnoresRequests)
{
    OccupyThread();
    ScriptedObject queued(&Context(), "queued");
    Loader().RequestLoad(&queued, kLoadModeQueue);
    Loader().Stop();
    EXPECT_TRUE(gate.SawCancel());
    EXPECT_EQ(busy.GetLoadState(), kLoadStateCancelled) << "the load returned before Stop did";
    EXPECT_FALSE(Loader().IsThreadAlive());
    EXPECT_TRUE(Loader().GetRequests().empty());
    EXPECT_EQ(queued.GetLoadCount(), 0);

    Loader().RequestLoad(&queued, kLoadModeQueue);
    Loader().RequestLoad(&queued, kLoadModeNow);
    EXPECT_TRUE(Loader().GetRequests().empty());
    EXPECT_EQ(queued.GetLoadCount(), 0);
}

} // namespace
} // namespace background_loader_test
} // namespace Corvane
