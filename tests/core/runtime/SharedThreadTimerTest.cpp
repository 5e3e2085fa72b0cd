/*
 * Exercises timers that share one thread: their order, restarting and stopping from inside a
 * callback, and what happens when they are overdue. A LoggingTimer records each firing and then
 * runs an optional action, which lets a test stop, restart or inspect a timer from its own
 * callback. Tests either wait for real ticks or move the countdowns by hand with Advance, using
 * periods too long to run out by themselves. The fixture stops its timers with waiting before it
 * destroys them. The last test runs a closure timer against a real engine context.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "SharedThreadTimer.h"

namespace Corvane {
namespace {

using Testing::WaitFor;

// A timer that logs its firings and can act in its own callback.
class LoggingTimer : public SharedThreadTimer
{
public:
    // Keeps references and the bare name pointer, so the log, the mutex and the name must outlive
    // the timer.
    LoggingTimer(std::vector<std::string>& sharedLog, std::mutex& sharedMutex, const char* timerName)
        : log(sharedLog), logMutex(sharedMutex), name(timerName)
    {
    }
    // The order matters. The log entry is written before the count rises, so a test that sees the
    // count also finds the entry, and the action sees 1 on the first firing. The lock is released
    // before the action, so stopping or restarting a timer never happens with the log locked.
    void timerCallback() override
    {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(name);
        }
        ++fired;
        if (inCallback)
            inCallback(*this);
    }

    std::vector<std::string>& log;
    std::mutex& logMutex;
    const char* name;
    std::atomic<int> fired{0};
    // Set before the timer is started, because the callback reads it without a lock.
    std::function<void(LoggingTimer&)> inCallback;
};

class SharedThreadTimerTest : public ::testing::Test
{
protected:
    // The reference stays valid when the vector grows, since the vector holds pointers and the
    // timers themselves don't move. The timer is returned unstarted.
    LoggingTimer& Make(const char* name)
    {
        timers.push_back(std::make_unique<LoggingTimer>(log, logMutex, name));
        return *timers.back();
    }
    // Runs before the members are destroyed, so no callback can still be using a timer or the log
    // when they go.
    void TearDown() override
    {
        for (auto& timer : timers)
            manager.StopTimer(timer.get(), true);
    }
    // Returns a copy made under the lock, as the timer thread may be appending meanwhile.
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }

    // Declared first and therefore destroyed last, after the timers it was given.
    SharedTimerThreadManager manager{nullptr};
    std::vector<std::string> log;
    std::mutex logMutex;
    std::vector<std::unique_ptr<LoggingTimer>> timers;
};

TEST_F(SharedThreadTimerTest, AZeroPeriodBecomesOneAndFiresAtTheNextTick)
{
    LoggingTimer& timer = Make("zero");
    manager.StartTimer(&timer, 0);
    EXPECT_EQ(timer.GetTimerPeriod(), 1);
    EXPECT_TRUE(WaitFor([&] { return timer.fired.load() >= 3; })) << "it repeats until stopped";
}

TEST_F(SharedThreadTimerTest, TimersOfEqualPeriodFireInTheOrderTheyWereStarted)
{
    LoggingTimer& first = Make("first");
    LoggingTimer& second = Make("second");
    LoggingTimer& third = Make("third");
    // Each timer stops itself at its first firing, so the log ends at three entries however long
    // the wait takes.
    for (LoggingTimer* timer : {&first, &second, &third})
        timer->inCallback = [this](LoggingTimer& self) { manager.StopTimer(&self, true); };
    // Started under the list lock's protection in one go, so that no tick falls between.
    manager.StartTimer(&first, 30);
    manager.StartTimer(&second, 30);
    manager.StartTimer(&third, 30);
    ASSERT_TRUE(WaitFor([&] { return Log().size() == 3; }));
    EXPECT_EQ(Log(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(SharedThreadTimerTest, AOneShotTimerStopsItselfAndStopWithWaitInsideReturnsAtOnce)
{
    LoggingTimer& once = Make("once");
    // Asks to wait for a running callback from inside that very callback; really waiting would
    // never end.
    once.inCallback = [this](LoggingTimer& self) { manager.StopTimer(&self, true); };
    manager.StartTimer(&once, 5);
    // Both conditions are needed: the count rises before the action stops the timer, so a count of
    // 1 alone could be seen while it still runs.
    ASSERT_TRUE(WaitFor([&] { return once.fired.load() == 1 && !once.IsTimerRunning(); }));
    // Twenty periods of 5 ms, enough for a timer that had not stopped to fire again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(once.fired.load(), 1);

    // A callback may restart its own timer with another period.
    LoggingTimer& restarting = Make("restart");
    // The count has already risen when this runs: firing 1 restarts with a period of 2, firing 2
    // stops, and the count rests at 2.
    restarting.inCallback = [this](LoggingTimer& self) {
        if (self.fired.load() == 1)
            manager.StartTimer(&self, 2);
        else
            manager.StopTimer(&self, false);
    };
    manager.StartTimer(&restarting, 5);
    EXPECT_TRUE(WaitFor([&] { return restarting.fired.load() == 2 && !restarting.IsTimerRunning(); }));
}

TEST_F(SharedThreadTimerTest, StopWithWaitReturnsOnlyAfterTheRunningCallback)
{
    LoggingTimer& slow = Make("slow");
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    slow.inCallback = [&](LoggingTimer&) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    };
    manager.StartTimer(&slow, 1);
    // The stop must be requested while the callback is asleep, or there would be nothing to wait
    // for.
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    manager.StopTimer(&slow, true);
    // Read without polling: had the stop returned during the 200 ms sleep, this would still be
    // false.
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(slow.IsTimerRunning());
}

TEST_F(SharedThreadTimerTest, AdvancingByHandCountsEveryTimerDown)
{
    EXPECT_EQ(manager.Advance(10), SharedTimerThreadManager::kEmptyCountdown);
    LoggingTimer& late = Make("late");
    LoggingTimer& later = Make("later");
    manager.StartTimer(&late, 600000);
    manager.StartTimer(&later, 900000);
    // Returns the countdown of the timer due next: 600000 - 100000 = 500000, while the other one
    // is left with about 800000.
    const int32_t head = manager.Advance(100000);
    // A start also counts the time since the thread's last tick, which the next tick takes off.
    EXPECT_LE(head, 500000 + 10 * SharedTimerThreadManager::kMaxSleepMs);
    // The margin of 10000 ms allows for real time that passes while the test runs.
    EXPECT_GT(head, 490000);
}

// Overdue by several periods (a callback held the thread that long), a timer fires once and
// then waits a whole period: its countdown is reloaded, not advanced from the overdue count.
TEST_F(SharedThreadTimerTest, AnOverdueTimerFiresOnceAndThenWaitsAWholePeriod)
{
    constexpr int32_t kPeriod = 100000;
    LoggingTimer& overdue = Make("overdue");
    std::atomic<int32_t> countdownInCallback{0};
    // The only listed timer is at the head.
    overdue.inCallback = [&](LoggingTimer& self) {
        // Advancing by 0 takes nothing off and so just reads the countdown at the head, here after
        // the reload.
        if (self.fired.load() == 1)
            countdownInCallback = manager.Advance(0);
    };
    manager.StartTimer(&overdue, kPeriod);
    // Takes 650000 from a countdown of 100000, leaving it about five and a half periods overdue.
    // Adding single periods to that would not give the full 100000 expected below.
    manager.Advance(6 * kPeriod + kPeriod / 2);
    ASSERT_TRUE(WaitFor([&] { return overdue.fired.load() >= 1; }));
    manager.StopTimer(&overdue, true);
    EXPECT_EQ(countdownInCallback.load(), kPeriod);
    EXPECT_EQ(overdue.fired.load(), 1);
}

TEST(FunctionCallTimer, CallsItsClosureUntilStoppedAndStopsWhenDestroyed)
{
    Testing::RuntimeTestProduct product;
    // The process id keeps test processes running side by side out of each other's directory.
    const auto root = std::filesystem::temp_directory_path() / ("tessary-timer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    {
        EngineContext context(0, root.string(), 0, 0, 1000.0, 0, false, false);
        // Declared before the timer, whose closure holds a reference to it.
        std::atomic<int> calls{0};
        auto timer = MakeFunctionCallTimer(&context, [&] { ++calls; });
        EXPECT_FALSE(timer->IsTimerRunning()) << "made stopped";
        timer->StartTimer(&context, 2);
        EXPECT_TRUE(WaitFor([&] { return calls.load() >= 5; }));
        timer.reset(); // stops itself, waiting for a running call
        const int after = calls.load();
        // Thirty periods of 2 ms, in which a timer still running would raise the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(calls.load(), after);
    }
    // Comes after the inner block, so the context is already destroyed when its directory goes.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace Corvane
