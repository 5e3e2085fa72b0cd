// The audio threads' barrier: the parties of every generation meet, and what each wrote
// before it arrived is seen by all after it (the thread sanitizer watches the plain fields);
// a waiter that sleeps, having spun out or parked at once, is woken by the last party; a
// barrier whose waits run out stops spinning to its limit; parked threads leave when the
// stopping party's wait releases them.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioBarrier.h"
#include "EngineFixture.h"

namespace Corvane {
namespace audio_barrier_test {
namespace {

using std::chrono::microseconds;
using Testing::WaitFor;

constexpr microseconds kInBlockSpin{50};
constexpr microseconds kParkAtOnce{0};

struct MeetingCase
{
    const char* name;
    int parties;
    microseconds spin;
};

class AudioBarrierMeeting : public ::testing::TestWithParam<MeetingCase>
{};

// Each party writes its own plain field with the generation before it arrives and, after
// the barrier, reads every other party's field: all of them hold that generation. A
// second barrier keeps the next generation's writes from overtaking the reads.
TEST_P(AudioBarrierMeeting, EveryPartySeesWhatTheOthersWroteBeforeTheyArrivedInEveryGeneration)
{
    const MeetingCase& meeting = GetParam();
    constexpr int kGenerations = 1000;
    AudioBarrier written(meeting.parties, meeting.spin);
    AudioBarrier read(meeting.parties, meeting.spin);
    std::vector<int> fields(size_t(meeting.parties), -1);
    std::vector<int> mismatches(size_t(meeting.parties), 0);
    auto party = [&](int self) {
        for (int generation = 0; generation < kGenerations; ++generation) {
            fields[size_t(self)] = generation;
            written.Wait();
            for (int other = 0; other < meeting.parties; ++other)
                if (fields[size_t(other)] != generation)
                    ++mismatches[size_t(self)];
            read.Wait();
        }
    };
    std::vector<std::thread> threads;
    for (int self = 1; self < meeting.parties; ++self)
        threads.emplace_back(party, self);
    party(0);
    for (auto& thread : threads)
        thread.join();

    for (int self = 0; self < meeting.parties; ++self)
        EXPECT_EQ(mismatches[size_t(self)], 0) << "party " << self;
    EXPECT_EQ(written.GetGeneration(), uint32_t(kGenerations));
    EXPECT_EQ(read.GetGeneration(), uint32_t(kGenerations));
    EXPECT_EQ(written.GetSleepers(), 0);
}

INSTANTIATE_TEST_SUITE_P(HandOvers, AudioBarrierMeeting,
                         ::testing::Values(MeetingCase{"OnePartyNeverWaits", 1, kInBlockSpin},
                                           MeetingCase{"TwoSpinning", 2, kInBlockSpin},
                                           MeetingCase{"TheSynthesisThreads", 3, kInBlockSpin},
                                           MeetingCase{"TheOwnerAndTheAudioThreads", 5, kInBlockSpin},
                                           MeetingCase{"FiveParkingAtOnce", 5, kParkAtOnce}),
                         [](const ::testing::TestParamInfo<MeetingCase>& info) { return info.param.name; });

struct SleeperCase
{
    const char* name;
    microseconds spin;
};

class AudioBarrierSleeper : public ::testing::TestWithParam<SleeperCase>
{};

// The waiter is asleep before the last party comes, over several generations in a row.
TEST_P(AudioBarrierSleeper, AWaiterAsleepAtTheBarrierIsWokenByTheLastParty)
{
    constexpr int kGenerations = 20;
    AudioBarrier barrier(2, GetParam().spin);
    std::atomic<int> passed{0};
    std::thread waiter([&] {
        for (int generation = 0; generation < kGenerations; ++generation) {
            barrier.Wait();
            passed.fetch_add(1);
        }
    });
    for (int generation = 0; generation < kGenerations; ++generation) {
        ASSERT_TRUE(WaitFor([&] { return barrier.GetSleepers() == 1; })) << "generation " << generation;
        EXPECT_EQ(passed.load(), generation) << "still waiting";
        barrier.Wait();
        ASSERT_TRUE(WaitFor([&] { return passed.load() == generation + 1; })) << "woken, generation " << generation;
    }
    waiter.join();
    EXPECT_EQ(barrier.GetSleepers(), 0);
    EXPECT_EQ(barrier.GetGeneration(), uint32_t(kGenerations));
}

INSTANTIATE_TEST_SUITE_P(HandOvers, AudioBarrierSleeper,
                         ::testing::Values(SleeperCase{"HavingSpunOut", kInBlockSpin},
                                           SleeperCase{"ParkedAtOnce", kParkAtOnce}),
                         [](const ::testing::TestParamInfo<SleeperCase>& info) { return info.param.name; });

// Every wait here runs out of its spin (the waiter is asleep before it is released): the
// barrier soon stops spinning to its limit instead of burning the processor in every wait.
TEST(AudioBarrier, WaitsThatRunOutOfTheSpinMakeItBrief)
{
    constexpr int kGenerations = 40;
    AudioBarrier barrier(2, kInBlockSpin);
    EXPECT_TRUE(barrier.WaitsEndInTheSpin()) << "a new barrier spins to its limit";
    std::atomic<int> passed{0};
    std::thread waiter([&] {
        for (int generation = 0; generation < kGenerations; ++generation) {
            barrier.Wait();
            passed.fetch_add(1);
        }
    });
    int fullSpins = 0;
    for (int generation = 0; generation < kGenerations; ++generation) {
        ASSERT_TRUE(WaitFor([&] { return barrier.GetSleepers() == 1; }));
        fullSpins += barrier.WaitsEndInTheSpin() ? 1 : 0;
        barrier.Wait();
        // Awake again, so that the next look at the sleepers sees the next generation's.
        ASSERT_TRUE(WaitFor([&] { return passed.load() == generation + 1; }));
    }
    waiter.join();
    EXPECT_FALSE(barrier.WaitsEndInTheSpin());
    EXPECT_LT(fullSpins, kGenerations / 4);
}

// As the manager stops its threads: four threads parked at the block's first barrier, a
// stop flag set, and one wait of the stopping thread releases them to see it and end.
TEST(AudioBarrier, ThreadsParkedAtTheFirstBarrierLeaveWhenTheStoppingPartyWaits)
{
    constexpr int kThreads = 4;
    AudioBarrier blockStart(kThreads + 1, kParkAtOnce);
    AudioBarrier blockEnd(kThreads + 1, kInBlockSpin);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (;;) {
                blockStart.Wait();
                if (stop.load())
                    break;
                blocks.fetch_add(1);
                blockEnd.Wait();
            }
            ended.fetch_add(1);
        });
    constexpr int kBlocks = 3;
    for (int block = 0; block < kBlocks; ++block) {
        ASSERT_TRUE(WaitFor([&] { return blockStart.GetSleepers() == kThreads; })) << "parked before block " << block;
        blockStart.Wait();
        blockEnd.Wait();
    }
    EXPECT_EQ(blocks.load(), kThreads * kBlocks);

    ASSERT_TRUE(WaitFor([&] { return blockStart.GetSleepers() == kThreads; }));
    EXPECT_EQ(ended.load(), 0);
    stop.store(true);
    blockStart.Wait();
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ended.load(), kThreads);
    EXPECT_EQ(blocks.load(), kThreads * kBlocks);
    EXPECT_EQ(blockStart.GetSleepers(), 0);
}

} // namespace
} // namespace audio_barrier_test
} // namespace Corvane
