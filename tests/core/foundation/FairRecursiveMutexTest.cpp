/*
 * Checks that the mutex serves waiting threads in the order they came and that its owner can take
 * it repeatedly, with one unlock needed for each time taken. The number of waiting threads is
 * polled to bring the threads into a known order instead of relying on their timing.
 */
#include "FairRecursiveMutex.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Corvane {
namespace {

// Waits for exactly count, so it would never return if the number had already gone past it.
void AwaitWaiting(const FairRecursiveMutex& mutex, uint64_t count)
{
    while (mutex.GetNumWaiting() != count)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A holder that gives the mutex up and asks for it again at once, as a long job does
// between its batches, comes after those that waited meanwhile, in the order they came.
TEST(FairRecursiveMutexTest, AHolderThatTakesItAgainComesAfterTheWaitersInTheirOrder)
{
    FairRecursiveMutex mutex;
    std::mutex orderMutex;
    std::vector<int> order;
    const auto took = [&](int who) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(who);
    };

    mutex.lock();
    std::vector<std::thread> waiters;
    for (int who = 1; who <= 3; ++who) {
        waiters.emplace_back([&, who] {
            std::lock_guard<FairRecursiveMutex> guard(mutex);
            took(who);
        });
        // The next thread starts only once this one is queued, which fixes the arrival order at 1,
        // 2, 3.
        AwaitWaiting(mutex, uint64_t(who));
    }
    mutex.unlock();
    // A mutex without queueing could hand itself straight back to this running thread, and 0 would
    // then come before the waiters.
    mutex.lock();
    took(0);
    mutex.unlock();
    for (std::thread& waiter : waiters)
        waiter.join();

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
}

TEST(FairRecursiveMutexTest, ItsOwnerTakesItAgainAndOthersWaitUntilItsLastUnlock)
{
    FairRecursiveMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.try_lock());
    // Now taken three times, by lock, try_lock and lock, so two unlocks still leave it held.
    mutex.lock();

    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = mutex.try_lock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);

    mutex.unlock();
    mutex.unlock();
    other = std::thread([&] { otherGotIt = mutex.try_lock(); });
    other.join();
    EXPECT_FALSE(otherGotIt) << "free before its last unlock";

    mutex.unlock();
    other = std::thread([&] {
        otherGotIt = mutex.try_lock();
        if (otherGotIt)
            mutex.unlock();
    });
    other.join();
    EXPECT_TRUE(otherGotIt);
    EXPECT_EQ(mutex.GetNumWaiting(), 0u);
}

} // namespace
} // namespace Corvane
