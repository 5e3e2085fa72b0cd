#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ModulationFixture.h"
#include "VectorEGPool.h"
#include "Voice.h"

namespace Corvane {
namespace {

constexpr int kVectorPoolThreads = 3;

// Holds the threads until all have started, so that they meet in the pool.
void WaitForAllPoolThreads(std::atomic<int>& started)
{
    started.fetch_add(1);
    while (started.load() < kVectorPoolThreads) {
        std::this_thread::yield();
    }
}

// Three synthesis threads take and give back entries at once, from an empty pool that
// must grow under them: each entry is held by one thread at a time, and every entry is
// free again at the end. (Also run under ThreadSanitizer; see the README.)
TEST(VectorEGPoolThreads, ThreeSynthesisThreadsTakeAndGiveBackEntries)
{
    constexpr int kRounds = 20000;
    constexpr size_t kHeld = 6;
    VectorEGPool pool(nullptr, 0, 8);
    std::vector<std::atomic<int>> holders(size_t(pool.GetCapacity()));
    std::atomic<int> duplicates{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kVectorPoolThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<int32_t> held;
            WaitForAllPoolThreads(started);
            for (int round = 0; round < kRounds; ++round) {
                if (held.size() < kHeld) {
                    const int32_t index = pool.TakeEntry();
                    if (index >= 0) {
                        if (holders[size_t(index)].exchange(t + 1) != 0)
                            duplicates.fetch_add(1);
                        held.push_back(index);
                    }
                }
                if (held.size() == kHeld || (round % 3 == 0 && !held.empty())) {
                    const int32_t index = held.front();
                    held.erase(held.begin());
                    holders[size_t(index)].store(0);
                    if (!pool.ReleaseEntry(pool.GetNoteEntry(index)))
                        duplicates.fetch_add(1);
                }
            }
            for (int32_t index : held) {
                holders[size_t(index)].store(0);
                pool.ReleaseEntry(pool.GetNoteEntry(index));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_GT(pool.GetNumEntries(), 0);
    EXPECT_EQ(pool.GetNumEntries() % VectorEGPool::kGrowth, 0) << "grown in steps of sixteen only";
    EXPECT_EQ(pool.CountFreeEntries(), pool.GetNumEntries());
    EXPECT_EQ(pool.GetNumActive(), 0);
    std::vector<int32_t> all;
    for (int32_t index; (index = pool.TakeEntry()) >= 0;)
        all.push_back(index);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(int32_t(all.size()), pool.GetCapacity());
    for (int32_t i = 0; i < pool.GetCapacity(); ++i)
        EXPECT_EQ(all[size_t(i)], i);
}

// The last voice of an entry can end on one thread while another gives the entry back
// (a note-off that finds it unused): it goes back once.
TEST(VectorEGPoolThreads, AnEntryGivenBackFromTwoThreadsGoesBackOnce)
{
    constexpr int kRounds = 5000;
    VectorEGPool pool(nullptr, 16, 8);
    std::atomic<int> releases{0};
    for (int round = 0; round < kRounds; ++round) {
        const int32_t index = pool.TakeEntry();
        ASSERT_GE(index, 0);
        std::atomic<int> started{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kVectorPoolThreads; ++t)
            threads.emplace_back([&] {
                WaitForAllPoolThreads(started);
                if (pool.ReleaseEntry(pool.GetNoteEntry(index)))
                    releases.fetch_add(1);
            });
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(releases.load(), kRounds);
    EXPECT_EQ(pool.CountFreeEntries(), pool.GetNumEntries());
}

// Voices on three threads join and leave entries of their own: the first voice puts the
// block in use, the last one's end gives the entry back, while the other threads take
// entries beside it.
TEST(VectorEGPoolThreads, VoicesJoinAndLeaveTheirEntriesOnThreeThreads)
{
    constexpr int kRounds = 5000;
    VectorEGPool pool(nullptr, 4, 8);
    std::vector<std::unique_ptr<Testing::TestVoiceVector>> vectors;
    for (int t = 0; t < kVectorPoolThreads; ++t) {
        vectors.push_back(std::make_unique<Testing::TestVoiceVector>());
        vectors.back()->StartLane(0, 60 + t, 100);
        vectors.back()->StartLane(1, 64 + t, 100);
    }
    std::atomic<int> faults{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kVectorPoolThreads; ++t)
        threads.emplace_back([&, t] {
            Voice& first = *vectors[size_t(t)]->GetVoice(0);
            Voice& second = *vectors[size_t(t)]->GetVoice(1);
            WaitForAllPoolThreads(started);
            for (int round = 0; round < kRounds; ++round) {
                const int32_t index = pool.TakeEntry();
                if (index < 0) {
                    faults.fetch_add(1);
                    continue;
                }
                PerformanceNoteVectorEG& entry = pool.GetNoteEntry(index);
                entry.AddPendingUser();
                entry.AddPendingUser();
                entry.AddVoice(first);
                entry.AddVoice(second);
                if (!entry.IsBlockInUse() || entry.GetNumVoices() != 2 || entry.GetPendingUsers() != 0)
                    faults.fetch_add(1);
                entry.RemoveVoice(first);
                entry.RemoveVoice(second);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(pool.GetNumActive(), 0);
    EXPECT_EQ(pool.CountFreeEntries(), pool.GetNumEntries());
}

} // namespace
} // namespace Corvane
