#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Doorbell.h"

namespace Corvane {
namespace {

using Clock = std::chrono::steady_clock;

// A lost wake would hold a wait for its whole deadline, past the test's time-out.
const Clock::time_point kDistant = Clock::now() + std::chrono::hours(1);

TEST(DoorbellTest, RingsBeforeTheWaitEndItAtOnceAndABurstWakesOnce)
{
    Doorbell bell;
    EXPECT_FALSE(bell.Wait(Clock::now())) << "not rung";
    for (int i = 0; i < 5; ++i)
        bell.Ring();
    EXPECT_TRUE(bell.Wait(kDistant));
    EXPECT_FALSE(bell.Wait(Clock::now())) << "the burst posted once";
    bell.Ring();
    EXPECT_TRUE(bell.Wait(kDistant)) << "rung again after the wake";
}

// The sleeper's way: look at the work, then wait. However the ringer's push and ring fall
// against the look and the wait, the sleeper sees every piece of work.
TEST(DoorbellTest, NoRingIsLostBetweenTheLookAndTheWait)
{
    constexpr int kRounds = 20000;
    Doorbell bell;
    std::atomic<int> pushed{0};
    std::thread ringer([&] {
        for (int i = 1; i <= kRounds; ++i) {
            pushed.store(i, std::memory_order_release);
            bell.Ring();
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });
    int seen = 0;
    while (seen < kRounds) {
        const int now = pushed.load(std::memory_order_acquire);
        if (now != seen) {
            seen = now;
            continue;
        }
        bell.Wait(kDistant);
    }
    ringer.join();
    EXPECT_EQ(seen, kRounds);
}

TEST(DoorbellTest, ARingFromAnotherThreadEndsAWaitThatHasBegun)
{
    Doorbell bell;
    std::thread ringer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bell.Ring();
    });
    EXPECT_TRUE(bell.Wait(kDistant));
    ringer.join();
}

} // namespace
} // namespace Corvane
