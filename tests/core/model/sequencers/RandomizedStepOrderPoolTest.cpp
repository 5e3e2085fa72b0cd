/*
 * Exercises a pool that lends out rows, each holding a shuffled order of steps. A row is acquired
 * for a range of steps, asked through MapStep which step plays in place of another, and released
 * again. The tests cover an exhausted pool, the shuffle with its pass-through cases, and three
 * threads competing for one pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "RandomizedStepOrderPool.h"

namespace Corvane {
namespace {

TEST(RandomizedStepOrderPool, SixteenVoicesHaveSixtyFourRows)
{
    RandomizedStepOrderPool pool(16);
    ASSERT_EQ(pool.GetNumRows(), 64);
    uint32_t random = 1;
    std::vector<int32_t> taken;
    for (int i = 0; i < 64; ++i) {
        const int32_t row = pool.AcquireRow(random, 4, 7);
        ASSERT_GE(row, 0);
        taken.push_back(row);
    }
    EXPECT_EQ(pool.AcquireRow(random, 4, 7), -1) << "the 65th request finds none";
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "no row handed out twice";
    for (int32_t row : taken)
        pool.ReleaseRow(row);
    EXPECT_EQ(pool.CountFreeRows(), 64);
}

TEST(RandomizedStepOrderPool, AShuffledRowHoldsEveryStepOnce)
{
    RandomizedStepOrderPool pool(16);
    for (uint32_t seed = 1; seed < 200; ++seed) {
        uint32_t random = seed;
        const int32_t row = pool.AcquireRow(random, 4, 7);
        std::vector<int32_t> mapped;
        for (int32_t step = 4; step <= 7; ++step)
            mapped.push_back(pool.MapStep(row, step));
        std::sort(mapped.begin(), mapped.end());
        EXPECT_EQ(mapped, (std::vector<int32_t>{4, 5, 6, 7})) << "seed " << seed;
        EXPECT_EQ(pool.MapStep(row, 3), 3) << "outside the range a step passes";
        EXPECT_EQ(pool.MapStep(row, 8), 8);
        pool.ReleaseRow(row);
    }
    // -1 is what AcquireRow returns when it finds no row, and 64 is one past the last row. Either
    // passes the step through, so a caller without a row gets the plain order.
    EXPECT_EQ(pool.MapStep(-1, 5), 5);
    EXPECT_EQ(pool.MapStep(pool.GetNumRows(), 5), 5);
}

// Three synthesis threads take and give back rows at once: each row is held by one
// thread at a time, and every row is free again at the end. (Also run under
// ThreadSanitizer; see the README.)
TEST(RandomizedStepOrderPool, ThreeSynthesisThreadsShareThePool)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 20000;
    constexpr int kHeld = 8;
    RandomizedStepOrderPool pool(16);
    std::vector<std::atomic<int>> holders(size_t(pool.GetNumRows()));
    std::atomic<int> duplicates{0};
    std::atomic<int> start{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint32_t random = uint32_t(t + 1);
            std::vector<int32_t> held;
            start.fetch_add(1);
            while (start.load() < kThreads) {
            }
            for (int round = 0; round < kRounds; ++round) {
                if (held.size() < kHeld) {
                    const int32_t row = pool.AcquireRow(random, 0, 15);
                    if (row >= 0) {
                        // exchange swaps in the mark and yields the old one in a single step, so
                        // two threads given the same row cannot both see 0. The + 1 keeps the mark
                        // of thread 0 apart from a free row.
                        if (holders[size_t(row)].exchange(t + 1) != 0)
                            duplicates.fetch_add(1);
                        held.push_back(row);
                    }
                }
                // Rows go back oldest first. Three threads with at most eight rows hold 24 at
                // once, well below the 64 available.
                if (held.size() == kHeld || (round % 3 == 0 && !held.empty())) {
                    const int32_t row = held.front();
                    held.erase(held.begin());
                    if (pool.MapStep(row, 3) < 0 || pool.MapStep(row, 3) > 15)
                        duplicates.fetch_add(1);
                    // The mark must be cleared before the release. After it, another thread may
                    // already own the row, and it would find a stale mark or lose its own.
                    holders[size_t(row)].store(0);
                    pool.ReleaseRow(row);
                }
            }
            for (int32_t row : held) {
                holders[size_t(row)].store(0);
                pool.ReleaseRow(row);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(pool.CountFreeRows(), pool.GetNumRows());
    uint32_t random = 9;
    std::vector<int32_t> all;
    // Empties the pool to show that the rows themselves survived: sorted, they must be exactly 0
    // to 63, which a free count alone would not prove.
    for (int32_t row; (row = pool.AcquireRow(random, 0, 3)) >= 0;)
        all.push_back(row);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(int32_t(all.size()), pool.GetNumRows());
    for (int32_t i = 0; i < pool.GetNumRows(); ++i)
        EXPECT_EQ(all[size_t(i)], i);
}

} // namespace
} // namespace Corvane
