// Blocks rendered offline through the audio-thread manager: the same scenario gives the
// same blocks and the same measured cycles in every run once the cycle counter is
// replaced, single-threaded and threaded, and the audio threads allocate nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "AudioThreadManager.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "CpuInfo.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedStepCycleCounter.h"
#include "OfflineBlockStepper.h"
#include "SubrateEventProcessor.h"
#include "SystemCost.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

using Testing::CountingAllocator;
using Testing::FixedStepCycleCounter;
using Testing::OfflineBlockStepper;
using Testing::TestEngine;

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
    EXPECT_GT(a, uint64_t(1) << 20) << "the processor's counter again";
}

TEST(CycleCounterSeam, TheClockOfTheContextSetsTheCyclesPerBlock)
{
    TestEngine engine(TestEngine::Options{1200.0, 1});
    const CpuInfo* cpu = CpuInfo::GetInstance();
    EXPECT_EQ(cpu->GetCpuClass(), 1);
    EXPECT_EQ(cpu->GetClockMHz(), 1200.0);
    EXPECT_EQ(cpu->GetCyclesPerBlock(), 1600000);
    EXPECT_DOUBLE_EQ(cpu->GetSecondsPerCycle(), 1e-6 / 1200.0);
}

// What one block leaves behind: the output and the ledger's measured figures.
struct BlockTrace
{
    std::vector<OfflineBlockStepper::Block> blocks;
    std::vector<uint32_t> cyclesAverages;
    std::vector<uint32_t> loadAverages;
    std::vector<uint64_t> ownerCycles;
};

BlockTrace RenderTrace(bool threaded, int count, OfflineBlockStepper::Options options = {})
{
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, threaded});
    OfflineBlockStepper stepper(engine.GetContext(), options);
    stepper.Start();
    BlockTrace trace;
    trace.blocks.resize(size_t(count));
    const SystemCost& cost = *engine->GetEngine()->GetSystemCost();
    for (auto& block : trace.blocks) {
        stepper.RenderBlock(block.data());
        trace.cyclesAverages.push_back(cost.GetCyclesAverage());
        trace.loadAverages.push_back(cost.GetLoadAverage());
        trace.ownerCycles.push_back(engine->GetAudioThreadManager().GetOwnerCycles());
    }
    stepper.StopDriver();
    return trace;
}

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
    EXPECT_GT(first.ownerCycles.back(), 0u) << "the replaced counter is what the manager measures";
}

INSTANTIATE_TEST_SUITE_P(Modes, OfflineBlocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

TEST(OfflineBlocksModes, SingleThreadedAndThreadedBlocksAreTheSame)
{
    EXPECT_TRUE(Testing::BlocksAreByteEqual(RenderTrace(false, 200).blocks, RenderTrace(true, 200).blocks));
}

TEST(OfflineBlockStepper, RendersThroughTheBlockEntryWithItsLoadAndReserve)
{
    FixedStepCycleCounter counter;
    TestEngine engine;
    OfflineBlockStepper stepper(engine.GetContext(), OfflineBlockStepper::Options{0.5f, 6.0f});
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
        std::vector<int>* made = new std::vector<int>(10);
        delete made;
    }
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
             if (sharedMutex.try_lock_shared())
                 sharedMutex.unlock_shared();
             if (sharedMutex.try_lock())
                 sharedMutex.unlock();
         }},
        {"condition wait: its lock and the wait", 2,
         [&] {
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
            CountingAllocator::AudioThreadWindow window;
            c.call();
        }
        EXPECT_EQ(CountingAllocator::GetAudioThreadLocks(), c.locks) << c.name;
        EXPECT_EQ(CountingAllocator::GetAudioThreadAllocations(), 0u) << c.name;
    }
    std::lock_guard<std::mutex> outside(mutex);
    EXPECT_EQ(CountingAllocator::GetAudioThreadLocks(), 1u) << "closed window";
    EXPECT_FALSE(Testing::StayedRealTime());
}

// A thread that is neither the window's nor an engine thread locks uncounted.
TEST(CountingAllocatorSelf, LocksOfOtherThreadsDoNotCount)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    std::mutex mutex;
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) {
        }
        { std::lock_guard<std::mutex> lock(mutex); }
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        stage.store(2);
    });
    {
        CountingAllocator::AudioThreadWindow window;
        stage.store(1);
        while (stage.load() != 2) {
        }
    }
    other.join();
    EXPECT_EQ(CountingAllocator::GetAudioThreadCounts(), Testing::AudioThreadCounts());
    EXPECT_TRUE(Testing::StayedRealTime());
}

class AudioThreadAllocations : public ::testing::TestWithParam<bool>
{
};

TEST_P(AudioThreadAllocations, NoneOverTenThousandBlocks)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, GetParam()});
    OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    std::vector<OfflineBlockStepper::Block> blocks(10000);
    {
        CountingAllocator::AudioThreadWindow window;
        stepper.Render(blocks);
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    EXPECT_EQ(stepper.GetNumBlocks(), 10000u);
    stepper.StopDriver();
}

INSTANTIATE_TEST_SUITE_P(Modes, AudioThreadAllocations, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

} // namespace
} // namespace Corvane
