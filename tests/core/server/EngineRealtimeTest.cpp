// Blocks rendered offline through the audio-thread manager: the same scenario gives the
// same blocks and the same measured cycles in every run once the cycle counter is
// replaced, single-threaded and threaded, also with voices that render work; a threaded
// engine wakes its audio threads only for blocks with voice vectors; and the audio threads
// allocate nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "AudioBarrier.h"
#include "AudioThreadManager.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "CpuInfo.h"
#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "FixedStepCycleCounter.h"
#include "OfflineBlockStepper.h"
#include "PlayedPerformance.h"
#include "SoundingVoiceVector.h"
#include "SubrateEventProcessor.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "VoicePool.h"

namespace Corvane {
namespace {

using Testing::CountingAllocator;
using Testing::FixedStepCycleCounter;
using Testing::OfflineBlockStepper;
using Testing::TestEngine;

// The arguments are the step and the first value: reads give 1000, then 1000 + 250 = 1250. The
// second counter is installed while the first still stands and takes over at its own start, 7.
// Both go at the end of the inner block, the later one first, and reads after that must come from
// the processor again.
TEST(CycleCounterSeam, ATestCounterStepsPerReadAndThePrecessorsComesBack)
{
    {
        FixedStepCycleCounter counter(250, 1000);
        EXPECT_EQ(CpuInfo::ReadCycleCounter(), 1000u);
        EXPECT_EQ(CpuInfo::ReadCycleCounter(), 1250u);
        FixedStepCycleCounter again(10, 7);
        EXPECT_EQ(CpuInfo::ReadCycleCounter(), 7u) << "every installation starts afresh";
    }
    const uint64_t a = CpuInfo::ReadCycleCounter();
    const uint64_t b = CpuInfo::ReadCycleCounter();
    EXPECT_GE(b, a);
    // The replaced counters never read above 1250 here, so a value above 2^20 = 1048576 cannot be
    // left over from them. The check above allows equality, since two close reads may give the
    // same value.
    EXPECT_GT(a, uint64_t(1) << 20) << "the processor's counter again";
}

TEST(CycleCounterSeam, TheClockOfTheContextSetsTheCyclesPerBlock)
{
    TestEngine engine(TestEngine::Options{1200.0, 1});
    const CpuInfo* cpu = CpuInfo::GetInstance();
    EXPECT_EQ(cpu->GetCpuClass(), 1);
    EXPECT_EQ(cpu->GetClockMHz(), 1200.0);
    // 1200 MHz is 1200 cycles per microsecond, so 1600000 cycles stand for a block of 1333.33
    // microseconds.
    EXPECT_EQ(cpu->GetCyclesPerBlock(), 1600000);
    EXPECT_DOUBLE_EQ(cpu->GetSecondsPerCycle(), 1e-6 / 1200.0);
}

// What one block leaves behind: the output and the ledger's measured figures; with voices,
// what each vector's voices rendered by the end.
struct BlockTrace
{
    std::vector<OfflineBlockStepper::Block> blocks;
    std::vector<uint32_t> cyclesAverages;
    std::vector<uint32_t> loadAverages;
    std::vector<uint64_t> ownerCycles;
    // Stays empty unless the trace was played. It is taken once, after the last block, while the
    // other vectors gain one entry per block.
    std::vector<float> voiceStates;
};

// The played scenario: tracks of the test voice model, notes on each, with render work.
constexpr int kPlayedTracks = 4;
constexpr int kNotesPerTrack = 6;
constexpr int32_t kRenderPasses = 3;

// Every used vector's voices as the test voice model's processor left them, by vector index.
std::vector<float> VoiceStatesOf(VoicePool& pool)
{
    // The values are appended in vector order without any vector index, so two runs compare equal
    // only if the same voices also landed in the same vectors and places.
    std::vector<float> states;
    for (int32_t v = 0; v < pool.GetVectorCount(); ++v) {
        const SoundingVoiceVector& vector = pool.GetVector(v);
        const auto* processor = dynamic_cast<const Testing::TestVoiceVectorProcessor*>(vector.processor);
        // The cast gives null for a null processor as well as for one of another type, so both
        // kinds of vector are skipped together with those that have no patch.
        if (vector.GetPatch() == nullptr || processor == nullptr)
            continue;
        states.insert(states.end(), processor->rendered.begin(), processor->rendered.end());
        states.insert(states.end(), processor->amplitude.begin(), processor->amplitude.end());
        // The block count goes in as a float so that one vector holds everything. Counts up to
        // 2^24 convert exactly, far more than the few hundred blocks of these runs.
        states.push_back(float(processor->blocksRendered));
    }
    return states;
}

// Renders count blocks on a fresh engine and records the figures after each one. Each call builds
// its own counter, engine and stepper, so two calls with equal arguments start from the same state
// and their traces can be compared value by value.
BlockTrace RenderTrace(bool threaded, int count, OfflineBlockStepper::Options options = {}, bool played = false)
{
    Testing::TestVoiceModel::Register();
    // Declared before the engine and therefore destroyed after it: whatever the engine measures,
    // from its construction to its teardown, is read from the fixed steps. Installed later, the
    // first readings would come from the processor and differ between runs.
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, threaded});
    OfflineBlockStepper stepper(engine.GetContext(), options);
    stepper.Start();
    // A pointer, because the performance exists only in played runs and has to end before the
    // driver is stopped, not at the end of the function.
    std::unique_ptr<Testing::PlayedPerformance> performance;
    if (played) {
        performance = std::make_unique<Testing::PlayedPerformance>(engine.GetContext(), stepper, kPlayedTracks);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and so do not
        // compile in a function that returns a trace.
        EXPECT_TRUE(performance->RenderUntilActive());
        performance->SetRenderPasses(kRenderPasses);
        // The pitches of a track lie two apart and each track starts one higher: track 0 gets 48,
        // 50 up to 58, track 3 gets 51, 53 up to 61. No pitch repeats within a track, so no press
        // meets a note already held there.
        for (int t = 0; t < kPlayedTracks; ++t)
            for (int n = 0; n < kNotesPerTrack; ++n)
                performance->Press(t, uint8_t(48 + 2 * n + t));
    }
    BlockTrace trace;
    // Sized up front, so that each block is rendered straight into its place in the trace.
    trace.blocks.resize(size_t(count));
    const SystemCost& cost = *engine->GetEngine()->GetSystemCost();
    for (auto& block : trace.blocks) {
        stepper.RenderBlock(block.data());
        // The three figures are read between blocks, on the thread that renders them, so they
        // belong to the block just finished.
        trace.cyclesAverages.push_back(cost.GetCyclesAverage());
        trace.loadAverages.push_back(cost.GetLoadAverage());
        trace.ownerCycles.push_back(engine->GetAudioThreadManager().GetOwnerCycles());
    }
    if (played) {
        // No note is lifted, so all 4 * 6 = 24 voices must still sound after the last block. The
        // states below are read while they do, before the performance goes.
        EXPECT_EQ(performance->GetSoundingVoices(), kPlayedTracks * kNotesPerTrack);
        trace.voiceStates = VoiceStatesOf(*engine->GetVoicePool());
    }
    performance.reset();
    stepper.StopDriver();
    return trace;
}

// The parameter says whether the engine is threaded.
class OfflineBlocks : public ::testing::TestWithParam<bool>
{
};

TEST_P(OfflineBlocks, TwoRunsGiveByteEqualBlocksAndEqualCycles)
{
    const BlockTrace first = RenderTrace(GetParam(), 300);
    const BlockTrace second = RenderTrace(GetParam(), 300);
    EXPECT_TRUE(Testing::BlocksAreByteEqual(first.blocks, second.blocks));
    EXPECT_EQ(first.cyclesAverages, second.cyclesAverages);
    EXPECT_EQ(first.loadAverages, second.loadAverages);
    EXPECT_EQ(first.ownerCycles, second.ownerCycles);
    // Without this check, two runs that measured nothing would pass as well, since vectors of
    // zeros compare equal.
    EXPECT_GT(first.ownerCycles.back(), 0u) << "the replaced counter is what the manager measures";
}

INSTANTIATE_TEST_SUITE_P(Modes, OfflineBlocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The text becomes the last part of the test's name, where GoogleTest
                             // accepts no spaces or punctuation other than underscores.
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

TEST(OfflineBlocksModes, SingleThreadedAndThreadedBlocksAreTheSame)
{
    // Compares the output alone. Measured cycles are compared just between runs of the same mode,
    // here and in the played test below.
    EXPECT_TRUE(Testing::BlocksAreByteEqual(RenderTrace(false, 200).blocks, RenderTrace(true, 200).blocks));
}

// Voices that render work in the synthesis phases: the threaded engine shares their vectors
// out, and every voice ends in the state it reaches on one thread; two threaded runs repeat
// their measured cycles too.
TEST(OfflineBlocksModes, PlayedVoicesRenderTheSameSingleThreadedAndThreaded)
{
    const BlockTrace single = RenderTrace(false, 200, {}, true);
    const BlockTrace threaded = RenderTrace(true, 200, {}, true);
    const BlockTrace again = RenderTrace(true, 200, {}, true);
    // Empty vectors would compare equal, so the comparisons below mean something only if some
    // voices rendered.
    ASSERT_FALSE(single.voiceStates.empty());
    EXPECT_TRUE(Testing::BlocksAreByteEqual(single.blocks, threaded.blocks));
    EXPECT_EQ(single.voiceStates, threaded.voiceStates);
    EXPECT_EQ(threaded.voiceStates, again.voiceStates);
    EXPECT_EQ(threaded.ownerCycles, again.ownerCycles);
    EXPECT_EQ(threaded.loadAverages, again.loadAverages);
}

// A threaded engine hands a block to its audio threads only when the block has voice vectors
// to share out: otherwise the owner renders it alone and the threads stay parked (a block of
// an idle engine would cost more in wake-ups than in work).
TEST(ThreadedBlocks, OnlyBlocksWithVoiceVectorsWakeTheAudioThreads)
{
    Testing::TestVoiceModel::Register();
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, true});
    OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    Testing::PlayedPerformance performance(engine.GetContext(), stepper, kPlayedTracks);
    ASSERT_TRUE(performance.RenderUntilActive());
    AudioThreadManager& manager = engine->GetAudioThreadManager();
    const AudioBarrier& blockStart = *manager.GetBarrier(AudioThreadManager::kBarrierA_BlockStart);
    const AudioBarrier& blockEnd = *manager.GetBarrier(AudioThreadManager::kBarrierE_BlockEnd);
    constexpr int kBlocks = 20;
    // The blocks handed over meet at A and E (a stop of the threads meets at A alone).
    auto handOvers = [&](int blocks) {
        // Both counts are taken as unsigned differences, which stay right when a generation wraps:
        // from 4294967290 to 14 is 20 blocks. Equal differences at A and E show that each block
        // that was started on the threads was also finished, and that no stop came between.
        const uint32_t startsBefore = blockStart.GetGeneration();
        const uint32_t endsBefore = blockEnd.GetGeneration();
        stepper.Render(blocks);
        EXPECT_EQ(blockStart.GetGeneration() - startsBefore, blockEnd.GetGeneration() - endsBefore);
        return int(blockEnd.GetGeneration() - endsBefore);
    };
    EXPECT_EQ(handOvers(kBlocks), 0) << "a selected performance without notes";

    for (int t = 0; t < kPlayedTracks; ++t)
        performance.Press(t, uint8_t(60 + t));
    // Rendered before the count begins, because a block that came before the notes had started
    // might have no vector to share out, and the count would then fall short of kBlocks.
    ASSERT_TRUE(performance.RenderUntilStarted());
    EXPECT_EQ(handOvers(kBlocks), kBlocks) << "voices sounding";
    VoicePool& pool = *engine->GetVoicePool();
    for (int32_t v = 0; v < pool.GetVectorCount(); ++v) {
        const SoundingVoiceVector& vector = pool.GetVector(v);
        if (vector.GetPatch() == nullptr)
            continue;
        const auto* processor = dynamic_cast<const Testing::TestVoiceVectorProcessor*>(vector.processor);
        ASSERT_NE(processor, nullptr);
        // A vector in use must be assigned to a synthesis thread, and the thread that its
        // processor noted while rendering must be that same one.
        EXPECT_GE(vector.synthesisThread, 0);
        EXPECT_EQ(processor->processedOnThread, vector.synthesisThread) << "vector " << v;
    }

    for (int t = 0; t < kPlayedTracks; ++t)
        performance.Lift(t, uint8_t(60 + t));
    // One block at a time, to stop as soon as the pool is empty, and at most 200, so that a voice
    // that never ends fails the assertion below instead of hanging the test.
    for (int i = 0; i < 200 && pool.GetVectorsInUse() > 0; ++i)
        stepper.Render(1);
    ASSERT_EQ(pool.GetVectorsInUse(), 0) << "the released voices ended";
    EXPECT_EQ(handOvers(kBlocks), 0) << "every voice ended";
}

TEST(OfflineBlockStepper, RendersThroughTheBlockEntryWithItsLoadAndReserve)
{
    FixedStepCycleCounter counter;
    TestEngine engine;
    OfflineBlockStepper stepper(engine.GetContext(), OfflineBlockStepper::Options{0.5f, 6.0f});
    // The null output is never reached: before Start the call must throw.
    EXPECT_THROW(stepper.RenderBlock(nullptr), std::logic_error);
    stepper.Start();
    EXPECT_TRUE(engine->GetAudioThreadManager().HasDriver());
    EXPECT_TRUE(engine->IsSynthRunning());
    const uint32_t before = engine->GetBlockCounter();
    const auto blocks = stepper.Render(10);
    EXPECT_EQ(blocks.size(), 10u);
    EXPECT_EQ(engine->GetBlockCounter(), before + 10);
    EXPECT_TRUE(engine->IsEngineProcessing());
    const SystemCost& cost = *engine->GetEngine()->GetSystemCost();
    EXPECT_EQ(cost.GetLastLoad(), 0.5f);
    EXPECT_EQ(cost.GetLastReserve(), 6.0f);
    // The load is the same 0.5 in all ten blocks, so the average is half of the total cycles. The
    // expected value takes the same steps through float and integer, as the fraction is cut off: a
    // total of 2666667 would give 1333333.5 and so 1333333.
    EXPECT_EQ(cost.GetLoadAverage(), uint32_t(int32_t(float(cost.GetTotalCycles()) * 0.5f)));
    for (const auto& block : blocks)
        for (float sample : block)
            ASSERT_EQ(sample, 0.0f) << "nothing sounds yet";
    stepper.StopDriver();
    EXPECT_FALSE(engine->GetAudioThreadManager().HasDriver());
}

TEST(CountingAllocatorSelf, CountsOnTheWindowsThreadOnly)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    {
        CountingAllocator::AudioThreadWindow window;
        // Two allocations: the vector object itself and its buffer of ten ints. The delete adds
        // nothing to the count.
        std::vector<int>* made = new std::vector<int>(10);
        delete made;
    }
    // Read after the window has closed, so that nothing the assertion allocates for itself can
    // enter the count.
    EXPECT_EQ(CountingAllocator::GetAudioThreadAllocations(), 2u);
    std::vector<int> outside(5);
    EXPECT_EQ(CountingAllocator::GetAudioThreadAllocations(), 2u) << "closed window";
    EXPECT_EQ(CountingAllocator::GetAudioThreadLocks(), 0u);
}

// Blocking locks and waits count on the window's thread, each call once; try-locks never wait.
TEST(CountingAllocatorSelf, CountsBlockingLocksAndWaitsButNotTryLocks)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    std::mutex mutex;
    std::timed_mutex timedMutex;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;
    boost::mutex boostMutex;
    const auto shortly = std::chrono::microseconds(10);
    // One blocking or non-blocking call and the number of locks it must add. The table is built
    // before any window opens, so what the function objects may allocate is not counted.
    struct Case
    {
        const char* name;
        uint64_t locks;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"mutex", 1, [&] { std::lock_guard<std::mutex> lock(mutex); }},
        {"mutex try-lock", 0, [&] { std::unique_lock<std::mutex> lock(mutex, std::try_to_lock); }},
        {"timed mutex", 1, [&] { std::unique_lock<std::timed_mutex> lock(timedMutex, shortly); }},
        {"shared mutex, shared", 1, [&] { std::shared_lock<std::shared_mutex> lock(sharedMutex); }},
        {"shared mutex, exclusive", 1, [&] { std::unique_lock<std::shared_mutex> lock(sharedMutex); }},
        {"shared mutex try-locks", 0,
         [&] {
             // A try-lock may fail even on a free mutex, so the unlock depends on its result.
             if (sharedMutex.try_lock_shared())
                 sharedMutex.unlock_shared();
             if (sharedMutex.try_lock())
                 sharedMutex.unlock();
         }},
        {"condition wait: its lock and the wait", 2,
         [&] {
             // Taking the lock counts one and the wait another. Taking the mutex again as the wait
             // returns adds no third. Nobody notifies, so the wait normally ends by its timeout.
             std::unique_lock<std::mutex> lock(mutex);
             condition.wait_for(lock, shortly);
         }},
        {"condition notify", 0, [&] { condition.notify_all(); }},
        {"boost mutex", 1, [&] { boost::lock_guard<boost::mutex> lock(boostMutex); }},
        {"boost mutex try-lock", 0, [&] { boost::unique_lock<boost::mutex> lock(boostMutex, boost::try_to_lock); }},
        {"sleep", 1, [&] { std::this_thread::sleep_for(shortly); }},
        {"yield", 1, [&] { std::this_thread::yield(); }},
    };
    for (const Case& c : cases) {
        {
            // Each case expects its own number and not a running sum, which relies on the counts
            // starting from zero with every window.
            CountingAllocator::AudioThreadWindow window;
            c.call();
        }
        EXPECT_EQ(CountingAllocator::GetAudioThreadLocks(), c.locks) << c.name;
        EXPECT_EQ(CountingAllocator::GetAudioThreadAllocations(), 0u) << c.name;
    }
    std::lock_guard<std::mutex> outside(mutex);
    // The 1 is left from the last case, the yield. The lock just taken outside the window must not
    // raise it, and that single count is enough for StayedRealTime to be false.
    EXPECT_EQ(CountingAllocator::GetAudioThreadLocks(), 1u) << "closed window";
    EXPECT_FALSE(Testing::StayedRealTime());
}

// A thread that is neither the window's nor an engine thread locks uncounted.
TEST(CountingAllocatorSelf, LocksOfOtherThreadsDoNotCount)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    std::mutex mutex;
    // Goes from 0 to 1 when the window is open and to 2 when the other thread has locked and
    // slept, so both happen wholly inside the window.
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        stage.store(2);
    });
    {
        CountingAllocator::AudioThreadWindow window;
        stage.store(1);
        // Spins on the atomic, since a lock, a sleep or a yield on this thread would itself be
        // counted and spoil the zero expected below.
        while (stage.load() != 2) {
        }
    }
    // Joined after the window has closed, as waiting for the thread is no part of what is
    // measured.
    other.join();
    EXPECT_EQ(CountingAllocator::GetAudioThreadCounts(), Testing::AudioThreadCounts());
    EXPECT_TRUE(Testing::StayedRealTime());
}

struct AllocationCase
{
    const char* name;
    bool threaded;
    bool played;
    // How many blocks are rendered inside the window. The blocks that bring the voices to sound
    // come before it and are not included.
    int blocks;
};

class AudioThreadAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P(AudioThreadAllocations, NoneOverThousandsOfBlocks)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    Testing::TestVoiceModel::Register();
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, GetParam().threaded});
    OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    std::unique_ptr<Testing::PlayedPerformance> performance;
    if (GetParam().played) {
        performance = std::make_unique<Testing::PlayedPerformance>(engine.GetContext(), stepper, kPlayedTracks);
        ASSERT_TRUE(performance->RenderUntilActive());
        performance->SetRenderPasses(1);
        for (int t = 0; t < kPlayedTracks; ++t)
            performance->Press(t, uint8_t(60 + t));
        ASSERT_TRUE(performance->RenderUntilStarted());
    }
    // The output is allocated before the window opens and handed to Render to fill. The overload
    // that takes a number returns a new vector, and its allocation would fall inside the window.
    std::vector<OfflineBlockStepper::Block> blocks(size_t(GetParam().blocks));
    const uint64_t before = stepper.GetNumBlocks();
    {
        CountingAllocator::AudioThreadWindow window;
        stepper.Render(blocks);
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    // Shows that the blocks were really rendered: a Render that did nothing would allocate nothing
    // either.
    EXPECT_EQ(stepper.GetNumBlocks() - before, uint64_t(GetParam().blocks));
    performance.reset();
    stepper.StopDriver();
}

INSTANTIATE_TEST_SUITE_P(Modes, AudioThreadAllocations,
                         ::testing::Values(AllocationCase{"SingleThreaded", false, false, 10000},
                                           AllocationCase{"Threaded", true, false, 10000},
                                           AllocationCase{"ThreadedWithVoices", true, true, 2000}),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

// A caller that finds the engine not processing runs its call in place. When the driver's
// first block comes while that call still runs, the block leaves the engine alone and sounds
// silence; once the call is done the blocks render, and later calls go to them.
TEST(EngineCallsInPlace, ABlockThatBeginsWhileACallRunsInPlaceLeavesTheEngineAlone)
{
    TestEngine engine;
    EngineContext& context = engine.GetContext();
    EngineCallQueue& queue = context.GetEngineCallQueue();
    OfflineBlockStepper stepper(context);
    // Two signals hold the call in place: entered tells this thread that the call is running, and
    // released lets it finish. The driver can thus be started at a moment when the call is surely
    // under way.
    std::promise<void> entered;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::thread caller([&] {
        queue.CallAndWait([&] {
            entered.set_value();
            release.wait();
        });
    });
    entered.get_future().wait();
    EXPECT_TRUE(queue.IsRunningCallsInPlace()) << "no driver: the call runs on its caller";

    stepper.Start();
    const uint32_t before = context.GetBlockCounter();
    OfflineBlockStepper::Block output;
    // Filled with ones so that the zeros found below must have been written by the block and
    // cannot be what the buffer held before.
    output.fill(1.0f);
    stepper.RenderBlock(output.data());
    EXPECT_EQ(context.GetBlockCounter(), before) << "the engine was left alone";
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float sample) { return sample == 0.0f; }));

    released.set_value();
    // Once the caller has ended, its CallAndWait has returned, so the next block finds no call in
    // place and must advance the counter. The silent block did not count, hence before + 1.
    caller.join();
    stepper.RenderBlock(output.data());
    EXPECT_EQ(context.GetBlockCounter(), before + 1);
    // The engine now processes: a call waits for a block, which runs it on this thread.
    std::atomic<bool> ranOnTheOwner{false};
    const std::thread::id owner = std::this_thread::get_id();
    // The call compares the thread it runs on with this one. Had it run in place on the new
    // thread, the flag would stay false.
    std::thread later([&] { queue.CallAndWait([&] { ranOnTheOwner = std::this_thread::get_id() == owner; }); });
    // The new thread may post its call at any time, so blocks are rendered until one has run it.
    // Joining first would wait for ever, as this thread is the one that renders.
    EXPECT_TRUE(stepper.RenderUntil([&] { return ranOnTheOwner.load(); }, output.data()));
    later.join();
    stepper.StopDriver();
}

} // namespace
} // namespace Corvane
