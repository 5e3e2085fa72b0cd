/*
 * Exercises a reader/writer lock whose exclusive side nests for its owning thread, both through
 * direct calls and through scope guards. Competing attempts run on helper threads, because the
 * owner's own try would succeed by nesting. Short sleeps give a competitor time to get in wrongly,
 * so a lock that fails to exclude shows up as a flag set too early.
 */
#include "ContextWriteLock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace Corvane {
namespace {

using namespace std::chrono_literals;

TEST(ContextWriteLockTest, ATryTakesOnlyAFreeLockAndNestsForItsOwner)
{
    ContextLock lock;
    ASSERT_TRUE(lock.TryLockExclusive());
    EXPECT_TRUE(lock.TryLockExclusive());
    EXPECT_EQ(lock.GetWriterDepth(), 2);
    // Starts true, so the check below holds only if the other thread's try really ran and failed.
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.TryLockExclusive(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.UnlockExclusive();
    lock.UnlockExclusive();
    EXPECT_EQ(lock.GetWriterThread(), 0u);

    // A reader keeps a try out too, and it does not wait for the reader.
    lock.LockShared();
    std::thread([&] { otherGotIt = lock.TryLockExclusive(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.UnlockShared();
    std::thread([&] {
        otherGotIt = lock.TryLockExclusive();
        // The thread that took the lock gives it back itself, as the lock records its writer by
        // thread.
        if (otherGotIt)
            lock.UnlockExclusive();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(ContextWriteLockTest, NestedGuardsTakeTheLockOnceAndKeepOtherThreadsOut)
{
    ContextLock lock;
    std::atomic<bool> otherHasIt{false};
    std::thread other;
    {
        ContextWriteLock outer(&lock);
        {
            ContextWriteLock middle(&lock);
            ContextWriteLock inner(&lock);
            EXPECT_EQ(lock.GetWriterDepth(), 3);
            // This thread blocks until the outer guard ends, so it is joined only after that
            // scope; joining inside would deadlock.
            other = std::thread([&] {
                ContextWriteLock guard(&lock);
                otherHasIt = true;
            });
            std::this_thread::sleep_for(30ms);
            EXPECT_FALSE(otherHasIt) << "another thread got in while the inner guards were held";
        }
        EXPECT_EQ(lock.GetWriterDepth(), 1);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(otherHasIt) << "released before the outermost guard ended";
    }
    other.join();
    EXPECT_TRUE(otherHasIt);
    EXPECT_EQ(lock.GetWriterThread(), 0u);
    EXPECT_EQ(lock.GetWriterDepth(), 0);
}

TEST(ContextWriteLockTest, AWaitingWriterHoldsBackLaterReaders)
{
    ContextLock lock;
    // Two shared holds, so the writer must wait for both unlocks further down, not just the first.
    lock.LockShared();
    lock.LockShared();
    std::atomic<bool> writerDone{false};
    std::atomic<bool> lateReaderIn{false};
    std::thread writer([&] {
        ContextWriteLock guard(&lock);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(lateReaderIn);
        writerDone = true;
    });
    // The late reader must arrive after the writer has announced itself, however slowly
    // the writer's thread gets going.
    while (!lock.IsWriterPresent())
        std::this_thread::yield();
    std::thread lateReader([&] {
        ContextReadLock guard(&lock);
        EXPECT_TRUE(writerDone) << "a reader overtook the waiting writer";
        lateReaderIn = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(writerDone);
    lock.UnlockShared();
    lock.UnlockShared();
    writer.join();
    lateReader.join();
    EXPECT_TRUE(lateReaderIn);
}

TEST(ContextWriteLockTest, ANullContextLocksNothing)
{
    // Without a lock the guard constructs and ends normally, and reports that it owns nothing.
    ContextWriteLock guard(nullptr);
    EXPECT_FALSE(guard.OwnsLock());
}

} // namespace
} // namespace Corvane
