// The audio threads' barrier: the parties of every generation meet, and what each wrote
// before it arrived is seen by all after it (the thread sanitizer watches the plain fields);
// a waiter that sleeps, having spun out or parked at once, is woken by the last party; a
// waiter spins to its limit also after waits that ran out; a roused generation's waiters
// spin for the release; parked threads leave when the stopping party's wait releases them.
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
{
};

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
{
};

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

// Waits that ran out of their spin (the waiter asleep before it was released) teach the
// barrier nothing: a later waiter still spins to the limit, and a party that comes well
// within it finds the waiter awake. A barrier that learnt to sleep early from late parties
// kept sleeping once they came in time again, since its sleepers were woken late.
TEST(AudioBarrier, AWaiterSpinsToTheLimitAlsoAfterWaitsThatRanOut)
{
    // Far beyond the time the coming party takes below, on a loaded machine too.
    constexpr microseconds kLongSpin{200000};
    constexpr int kRunOut = 8;
    constexpr int kInTime = 8;
    AudioBarrier barrier(2, kLongSpin);
    std::atomic<int> passed{0};
    std::thread waiter([&] {
        for (int generation = 0; generation < kRunOut + kInTime; ++generation) {
            barrier.Wait();
            passed.fetch_add(1);
        }
    });
    for (int generation = 0; generation < kRunOut; ++generation) {
        ASSERT_TRUE(WaitFor([&] { return barrier.GetSleepers() == 1; })) << "generation " << generation;
        barrier.Wait();
        // Awake again, so that the next look at the sleepers sees the next generation's.
        ASSERT_TRUE(WaitFor([&] { return passed.load() == generation + 1; }));
    }
    EXPECT_EQ(barrier.GetSleeps(), uint32_t(kRunOut));
    for (int generation = kRunOut; generation < kRunOut + kInTime; ++generation) {
        // The waiter has arrived once the other generation has passed; it spins meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        barrier.Wait();
        ASSERT_TRUE(WaitFor([&] { return passed.load() == generation + 1; }));
    }
    waiter.join();
    EXPECT_EQ(barrier.GetSleeps(), uint32_t(kRunOut)) << "no wait of a party in time slept";
}

// The party that releases a barrier whose waiters park rouses them first: they wake and
// spin for the release, and a party that arrives in the roused generation spins at once;
// a roused waiter whose release does not come within the roused spin sleeps again.
TEST(AudioBarrier, ARousedGenerationsWaitersSpinForTheRelease)
{
    constexpr microseconds kRousedSpin{200000};
    AudioBarrier barrier(3, kParkAtOnce, kRousedSpin);
    std::atomic<int> arrivedLate{0};
    std::atomic<int> passed{0};
    std::thread parked([&] {
        barrier.Wait();
        passed.fetch_add(1);
    });
    ASSERT_TRUE(WaitFor([&] { return barrier.GetSleepers() == 1; }));
    barrier.Rouse();
    ASSERT_TRUE(WaitFor([&] { return barrier.GetSleepers() == 0; })) << "awake and spinning";
    std::thread late([&] {
        arrivedLate.store(1);
        barrier.Wait();
        passed.fetch_add(1);
    });
    ASSERT_TRUE(WaitFor([&] { return arrivedLate.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    barrier.Wait();
    parked.join();
    late.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(barrier.GetSleeps(), 1u) << "only the wait before the rouse slept";

    // A rouse whose release is long in coming: the waiter sleeps again, and the release
    // wakes it.
    AudioBarrier brief(2, kParkAtOnce, microseconds(500000));
    std::thread waiter([&] { brief.Wait(); });
    ASSERT_TRUE(WaitFor([&] { return brief.GetSleepers() == 1; }));
    brief.Rouse();
    ASSERT_TRUE(WaitFor([&] { return brief.GetSleepers() == 0; })) << "roused";
    ASSERT_TRUE(WaitFor([&] { return brief.GetSleepers() == 1; })) << "asleep again";
    EXPECT_EQ(brief.GetSleeps(), 1u) << "one wait, asleep twice";
    brief.Wait();
    waiter.join();
    EXPECT_EQ(brief.GetGeneration(), 1u);
    EXPECT_EQ(brief.GetSleepers(), 0);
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
