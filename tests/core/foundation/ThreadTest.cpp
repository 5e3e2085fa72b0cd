#include "FloatingPointEnvironment.h"
#include "Thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

namespace Corvane {
namespace {

// Polls the stop flag; can be told to ignore it for a while to test the time-out.
class PollingThread : public Thread
{
public:
    explicit PollingThread(const std::string& name) : Thread(name) {}
    ~PollingThread() override { Stop(-1); }

    std::atomic<int> runs{0};
    std::atomic<bool> ignoreStop{false};
    std::atomic<bool> release{false};
    std::atomic<bool> priorityFromOwnThread{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> floatingPointSetUp{false};
    char observedName[32] = {};

protected:
    void run() override
    {
        ++runs;
        pthread_getname_np(pthread_self(), observedName, sizeof observedName);
        floatingPointSetUp = ThreadFloatingPointIsSetUp();
        priorityFromOwnThread = SetPriority(5);
        while (!ShouldStop() || (ignoreStop && !release))
            Sleep(1);
        finished = true;
    }

public:
    // An abandoned run still uses this object: wait for it before the object goes.
    void WaitForAbandonedRun()
    {
        release = true;
        while (!finished)
            Sleep(1);
    }
};

TEST(ThreadTest, NameIsCutToFifteenCharactersAndGivenToTheSystem)
{
    PollingThread thread("abcdefghijklmnopqrst");
    EXPECT_EQ(thread.GetName(), "abcdefghijklmno");
    thread.Start(5, 2, -1);
    while (thread.runs == 0)
        Thread::Sleep(1);
    Thread::Sleep(5);
    thread.Stop(-1);
    EXPECT_STREQ(thread.observedName, "abcdefghijklmno");
    EXPECT_TRUE(thread.priorityFromOwnThread);
    EXPECT_TRUE(thread.floatingPointSetUp) << "the body runs after the thread's floating-point set-up";
    bool plainThreadSetUp = true;
    std::thread([&] { plainThreadSetUp = ThreadFloatingPointIsSetUp(); }).join();
    EXPECT_FALSE(plainThreadSetUp) << "a thread the framework did not start";
}

TEST(ThreadTest, StopWaitsForRunAndClearsTheThread)
{
    PollingThread thread("worker");
    EXPECT_FALSE(thread.IsRunning());
    thread.Stop(1000); // never started: returns at once
    thread.Start(5, 2, 3);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.GetProcessor(), 3);
    EXPECT_FALSE(thread.SetPriority(7)) << "only the thread itself may change its priority";
    thread.Stop(-1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_EQ(thread.runs, 1);
}

TEST(ThreadTest, StartingARunningThreadStopsTheFirstRun)
{
    PollingThread thread("restart");
    thread.Start(5, 2, -1);
    thread.Start(6, 3, -1);
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop(-1);
    EXPECT_EQ(thread.runs, 2);
}

TEST(ThreadTest, AThreadThatIgnoresTheStopIsAbandonedAfterTheWait)
{
    PollingThread thread("stubborn");
    thread.ignoreStop = true;
    thread.Start(5, 2, -1);
    const auto before = std::chrono::steady_clock::now();
    thread.Stop(50);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    thread.WaitForAbandonedRun();
}

TEST(ThreadTest, StopWithZeroTimeoutEndsAThreadThatIsStillRunning)
{
    PollingThread thread("zero");
    thread.ignoreStop = true;
    thread.Start(5, 2, -1);
    thread.Stop(0);
    EXPECT_FALSE(thread.IsRunning());
    thread.WaitForAbandonedRun();
}

TEST(ThreadTest, PriorityMapCoversTheScale)
{
    EXPECT_EQ(ThreadDetail::MapPriority(-3).policy, SCHED_IDLE);
    EXPECT_EQ(ThreadDetail::MapPriority(5).niceValue, 0);
    EXPECT_EQ(ThreadDetail::MapPriority(6).niceValue, 0);
    EXPECT_GT(ThreadDetail::MapPriority(1).niceValue, ThreadDetail::MapPriority(3).niceValue);
    EXPECT_LT(ThreadDetail::MapPriority(8).niceValue, 0);
    EXPECT_EQ(ThreadDetail::MapPriority(12).policy, SCHED_FIFO);
}

TEST(TimeCounterTest, OffsetFollowsTheCoarseClockOnlyAfterHalfASecondOfDrift)
{
    const int64_t tps = 1000000; // a microsecond counter keeps the numbers readable
    // In step: offset stays.
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(5000000, 5000, tps, 0), 0);
    // 0.4 s of drift: still kept.
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(5400000, 5000, tps, 0), 0);
    // The fine counter jumped 0.6 s ahead: the reading is pulled back to the coarse clock.
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(5600000, 5000, tps, 0), -600000);
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(4400000, 5000, tps, 0), 600000);
}

TEST(TimeCounterTest, OffsetStaysRightAfterAYearOfUptime)
{
    // The nanosecond counter of an instrument that has run for a year.
    const int64_t tps = 1000000000;
    const int64_t yearMs = int64_t(365) * 24 * 3600 * 1000;
    const int64_t yearTicks = yearMs * 1000000;
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(yearTicks + 123456, yearMs, tps, 0), 0);
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(yearTicks + 700000000, yearMs, tps, 0), -700000000);
    EXPECT_EQ(ThreadDetail::AdjustCounterOffset(yearTicks - 700000000, yearMs + 1, tps, 0), 701000000);
}

TEST(TimeCounterTest, CountersAdvanceAndAgree)
{
    const double first = Thread::GetMillisecondCounterHiRes();
    Thread::Sleep(5);
    const double second = Thread::GetMillisecondCounterHiRes();
    EXPECT_GE(second - first, 4.0);
    // Read between two microsecond readings, the millisecond counter lies between them.
    const uint64_t usBefore = Thread::GetMicrosecondCounter();
    const int64_t ms = Thread::GetMillisecondCounter();
    const uint64_t usAfter = Thread::GetMicrosecondCounter();
    EXPECT_LE(int64_t(usBefore / 1000), ms);
    EXPECT_LE(ms, int64_t(usAfter / 1000));
}

TEST(TimeCounterTest, SleepMicrosecondsBelowOneMillisecondOnlyYields)
{
    // Every real sleep gives up the processor voluntarily; a yield does not count as
    // such, so this holds however busy the machine is.
    const auto voluntarySwitches = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    const long before = voluntarySwitches();
    for (int i = 0; i < 1000; ++i)
        Thread::SleepMicroseconds(999);
    EXPECT_LT(voluntarySwitches() - before, 100);
    EXPECT_EQ(Thread::GetThreadName(), "name lookup not implemented");
}

} // namespace
} // namespace Corvane
