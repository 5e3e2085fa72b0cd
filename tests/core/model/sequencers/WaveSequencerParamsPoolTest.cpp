// The wave-sequencer block pool: taking, giving back and processing per tempo slot, the
// leader search, and three synthesis threads sharing it without allocating.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "Voice.h"
#include "WaveSequencerBase.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3WaveSequencer.h"

namespace Corvane {
namespace WaveSequencerPoolTests {
namespace {

// Four blocks are few enough to follow the free count by hand: 4 at the start, 0 once a, b, c and
// d are taken, 1 after a is back, 4 at the end.
TEST(WaveSequencerPool, BlocksAreTakenGivenBackAndProcessedPerSlot)
{
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    WaveSequencerParamsPool pool(nullptr, 4);
    ASSERT_EQ(pool.GetNumBlocks(), 4);
    EXPECT_EQ(pool.CountFreeBlocks(), 4);
    WaveSequencerSubRateParams* a = pool.TakeBlockForGenerator(0, &sequencer);
    WaveSequencerSubRateParams* b = pool.TakeBlockForGenerator(1, &sequencer);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u) << "16-byte aligned";
    EXPECT_EQ(a->owningGenerator, &sequencer);
    // The pool hands a block out still marked kFree. That it is in use shows in the slot counts
    // below; moving the state on is left to the taker.
    EXPECT_EQ(a->state, WaveSequencerSubRateParams::kFree);
    EXPECT_EQ(pool.CountBlocksInUse(0), 1);
    EXPECT_EQ(pool.CountBlocksInUse(1), 1);
    EXPECT_EQ(pool.FindLeaderBlock(0, &sequencer), a);
    EXPECT_EQ(pool.FindLeaderBlock(1, &sequencer), b);
    WaveSequencerSubRateParams* c = pool.TakeBlockForGenerator(0, &sequencer);
    EXPECT_EQ(pool.FindLeaderBlock(0, &sequencer), a) << "the oldest of the slot";
    WaveSequencerSubRateParams* d = pool.TakeBlock(0);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(pool.TakeBlock(0), nullptr) << "every block is taken; nothing is made on the audio side";

    VoiceRecord record;
    // The link between voice and block has two ends, the record's pointer and the block's holder
    // entry. Both are set by hand here because ReturnBlock has to clear both.
    record.waveSequenceState = a;
    a->holders[0] = &record;
    pool.ReturnBlock(0, a);
    EXPECT_EQ(record.waveSequenceState, nullptr) << "the voice lets go of the block";
    EXPECT_EQ(a->holders[0], nullptr);
    pool.ReturnBlock(0, a);
    EXPECT_EQ(pool.CountFreeBlocks(), 1) << "a block goes back once";
    EXPECT_EQ(pool.FindLeaderBlock(0, &sequencer), c);
    pool.ReleaseBlock(1, b);
    pool.ReleaseBlock(0, c);
    pool.ReleaseBlock(0, d);
    EXPECT_EQ(pool.CountFreeBlocks(), 4);
    EXPECT_EQ(pool.CountBlocksInUse(0), 0);
    EXPECT_EQ(pool.FindLeaderBlock(0, &sequencer), nullptr);
}

// Without a block of its own, a generator follows another generator's block when that one
// syncs all notes in tempo mode, the block with the smallest start serial of them all.
TEST(WaveSequencerPool, AcrossGeneratorsTheLeaderIsTheSyncedBlockWithTheSmallestStartSerial)
{
    const auto make = [](bool syncAllNotes, int32_t timingMode) {
        auto sequencer = std::make_unique<ZR3WaveSequencer>("Wave Sequence", 0);
        sequencer->GetSyncAllNotes().SetValue(IntValue(syncAllNotes ? 1 : 0), kChangeModeDirect);
        sequencer->GetTimingLane().GetMode().SetValue(IntValue(timingMode), kChangeModeDirect);
        return sequencer;
    };
    const auto asking = make(true, 1);
    const auto synced = make(true, 1);
    const auto otherSynced = make(true, 1);
    const auto notSynced = make(false, 1);
    const auto timeMode = make(true, 0);
    struct Case
    {
        int32_t first, second, third; // start serials of the synced generators' blocks
        int leader;                   // which of the three leads
    };
    const Case cases[] = {{20, 10, 30, 1}, {10, 20, 30, 0}, {30, 20, 10, 2}, {-5, 20, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.third);
        // A fresh pool per case keeps earlier serials out of the search, and its 8 blocks cover
        // the 7 taken below.
        WaveSequencerParamsPool pool(nullptr, 8);
        // Blocks that never lead, with the smallest serials of all.
        pool.TakeBlockForGenerator(0, notSynced.get())->startSerial = -100;
        pool.TakeBlockForGenerator(0, timeMode.get())->startSerial = -100;
        pool.TakeBlockForGenerator(1, synced.get())->startSerial = -100; // another slot
        // The first and third block belong to one generator, the second to another, so the
        // smallest serial is looked for across generators and within one. The case 30, 20, 10
        // expects the block taken last, which rules out going by the order of taking.
        WaveSequencerSubRateParams* blocks[] = {pool.TakeBlockForGenerator(0, synced.get()),
                                                pool.TakeBlockForGenerator(0, otherSynced.get()),
                                                pool.TakeBlockForGenerator(0, synced.get())};
        blocks[0]->startSerial = c.first;
        blocks[1]->startSerial = c.second;
        blocks[2]->startSerial = c.third;
        EXPECT_EQ(pool.FindLeaderBlock(0, asking.get()), blocks[c.leader]);
        // A block of its own always leads.
        WaveSequencerSubRateParams* own = pool.TakeBlockForGenerator(0, asking.get());
        // 1000 is the largest serial in the slot, so this block can lead just because its
        // generator is the one asking.
        own->startSerial = 1000;
        EXPECT_EQ(pool.FindLeaderBlock(0, asking.get()), own);
    }
}

TEST(WaveSequencerPool, TakingAndGivingBackAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no allocation hooks in this build";
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    WaveSequencerParamsPool pool(nullptr, 8);
    {
        // The sequencer and the pool are built before the window opens, so what they allocate
        // stays out of it; the result is read after it has closed.
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int round = 0; round < 100; ++round) {
            WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(round & 1, &sequencer);
            pool.ProcessBlocks(round & 1);
            pool.FindLeaderBlock(round & 1, &sequencer);
            pool.ReleaseBlock(round & 1, block);
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

// Three synthesis threads take and give back blocks at once: each block is held by one
// thread at a time, and every block is free again at the end. (Also run under
// ThreadSanitizer; see the README.)
TEST(WaveSequencerPool, ThreeSynthesisThreadsShareThePool)
{
    constexpr int kThreads = 3;
    constexpr int kRounds = 20000;
    // Three threads holding at most 5 blocks have at most 15 of the 16 out at once, so a take does
    // not fail for want of blocks.
    constexpr size_t kHeld = 5;
    ZR3WaveSequencer sequencer("Wave Sequence", 0);
    WaveSequencerParamsPool pool(nullptr, 16);
    // One entry per block: 0 while nobody holds it, otherwise the thread's number plus one, so
    // that thread 0 can be told from a free block.
    std::vector<std::atomic<int>> holders(size_t(pool.GetNumBlocks()));
    std::atomic<int> duplicates{0};
    std::atomic<int> start{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<WaveSequencerSubRateParams*> held;
            held.reserve(kHeld);
            start.fetch_add(1);
            while (start.load() < kThreads) {
            }
            for (int round = 0; round < kRounds; ++round) {
                const int32_t slot = (round + t) & 1;
                if (held.size() < kHeld) {
                    if (WaveSequencerSubRateParams* block = pool.TakeBlockForGenerator(slot, &sequencer)) {
                        const auto index = size_t(block - &pool.GetBlock(0));
                        // The exchange marks the block and reads the earlier mark in one step. A
                        // mark other than 0 means that another holder has not let go yet.
                        if (holders[index].exchange(t + 1) != 0)
                            duplicates.fetch_add(1);
                        held.push_back(block);
                    }
                }
                // Once five are held, the front block dates from four rounds earlier and so from
                // the same slot as the current round: for t = 0, round 6 gives back the block
                // taken in round 2, both in slot 0.
                if (held.size() == kHeld || (round % 3 == 0 && !held.empty())) {
                    WaveSequencerSubRateParams* block = held.front();
                    held.erase(held.begin());
                    // The mark is cleared before the block goes back. In the other order another
                    // thread could take the block and mark it first, and a duplicate would be
                    // counted that did not happen.
                    holders[size_t(block - &pool.GetBlock(0))].store(0);
                    if (round % 2 == 0)
                        pool.ReleaseBlock(slot, block);
                    else
                        pool.ReturnBlock(slot, block);
                }
            }
            // Four blocks are still held after the last round; kept back, they would be missing
            // from the free count below.
            for (WaveSequencerSubRateParams* block : held) {
                holders[size_t(block - &pool.GetBlock(0))].store(0);
                pool.ReleaseBlock(0, block);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates.load(), 0) << "no block was handed to two holders";
    EXPECT_EQ(pool.CountFreeBlocks(), pool.GetNumBlocks());
    EXPECT_EQ(pool.CountBlocksInUse(0) + pool.CountBlocksInUse(1), 0);
}

} // namespace
} // namespace WaveSequencerPoolTests
} // namespace Corvane
