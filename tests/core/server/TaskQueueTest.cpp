#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineFixture.h"
#include "TaskQueue.h"
#include "ThreadPool.h"

namespace Corvane {
namespace {

using Testing::WaitFor;

// An owner that says whether a task thread exists; the test serves the queue by hand.
class HandOwner : public TaskQueue::Owner
{
public:
    bool HasTaskThread(TaskQueue*) override { return hasThread; }
    bool IsTaskThread(TaskQueue*) override { return false; }
    bool hasThread = false;
};

TEST(TaskQueue, PostRunsInPlaceOnlyWhenAllowedAndNoThreadServesTheQueue)
{
    HandOwner owner;
    TaskQueue queue(&owner);
    std::vector<int> ran;
    EXPECT_TRUE(queue.Post([&] { ran.push_back(1); }, true));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_TRUE(queue.Post([&] { ran.push_back(2); }, false));
    EXPECT_TRUE(queue.Post([&] { ran.push_back(3); }, false));
    owner.hasThread = true;
    EXPECT_TRUE(queue.Post([&] { ran.push_back(4); }, true));
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_TRUE(queue.Wait(0));
    while (queue.RunNext()) {
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(queue.RunNext());
}

TEST(TaskQueue, ShutdownDropsWhatNobodyRanWakesItsWaitersAndRefusesNewTasks)
{
    HandOwner owner;
    owner.hasThread = true; // but nothing serves the queue: the tasks stay
    TaskQueue queue(&owner);
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        queue.PostAndWait([&] { ran = true; });
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return queue.GetNumTasks() == 1; }));
    queue.Shutdown(0);
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(queue.GetNumTasks(), 0u);
    EXPECT_FALSE(queue.Post([&] { ran = true; }, true));
    EXPECT_FALSE(queue.PostAndWait([&] { ran = true; }));
    EXPECT_FALSE(ran.load());
}

TEST(TaskQueue, RunningWithinABudgetStopsOnceTheBudgetIsSpent)
{
    HandOwner owner;
    TaskQueue queue(&owner);
    int ran = 0;
    for (int i = 0; i < 3; ++i)
        queue.Post([&] { ++ran; }, false);
    EXPECT_LE(queue.RunWithinBudget(0), 0);
    EXPECT_EQ(ran, 0) << "no budget, no task";
    EXPECT_GT(queue.RunWithinBudget(int64_t(1) << 40), 0);
    EXPECT_EQ(ran, 3);
}

class EngineTaskThreadTest : public Testing::EngineFixture
{
};

TEST_F(EngineTaskThreadTest, TheEngineTaskThreadServesTheQueueAndWaitsForNoSelf)
{
    auto context = MakeEngine();
    TaskQueue& queue = context->GetEngine()->GetTaskQueue();
    std::thread::id taskThread;
    bool nested = false;
    ASSERT_TRUE(queue.PostAndWait([&] {
        taskThread = std::this_thread::get_id();
        // On the task thread itself: runs at once instead of waiting for itself.
        nested = queue.PostAndWait([&] {});
    }));
    EXPECT_NE(taskThread, std::this_thread::get_id());
    EXPECT_TRUE(nested);

    std::vector<int> order;
    std::mutex orderMutex;
    for (int i = 0; i < 20; ++i)
        queue.Post(
            [&, i] {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(i);
            },
            true);
    queue.PostAndWait([] {});
    std::lock_guard<std::mutex> lock(orderMutex);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

class CountingJob : public ThreadPoolJob
{
public:
    int Run() override
    {
        ++passes;
        return 0;
    }
    std::atomic<int> passes{0};
};

TEST(ThreadPool, RunsItsThreadWhileItHasJobs)
{
    ThreadPool pool(nullptr, "High Priority", 6, 3, 500);
    EXPECT_FALSE(pool.IsRunning());
    CountingJob first;
    CountingJob second;
    pool.AddJob(&first);
    EXPECT_TRUE(pool.IsRunning());
    pool.AddJob(&second);
    EXPECT_TRUE(WaitFor([&] { return first.passes.load() > 10 && second.passes.load() > 10; }));
    pool.RemoveJob(&first);
    EXPECT_TRUE(pool.IsRunning());
    const int stopped = first.passes.load();
    pool.RemoveJob(&second);
    EXPECT_FALSE(pool.IsRunning()) << "no job left: the thread has stopped";
    EXPECT_EQ(first.passes.load(), stopped) << "a removed job is not run again";

    pool.AddJob(&first);
    EXPECT_TRUE(pool.IsRunning());
    EXPECT_TRUE(WaitFor([&] { return first.passes.load() > stopped + 10; }));
    pool.RemoveJob(&first);
    EXPECT_FALSE(pool.IsRunning());
}

} // namespace
} // namespace Corvane
