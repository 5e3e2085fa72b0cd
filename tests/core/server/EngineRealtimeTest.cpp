// Blocks rendered offline through the audio-thread manager: the same scenario gives the
// same blocks and the same measured cycles in every run once the cycle counter is
// replaced, single-threaded and threaded, and the audio threads allocate nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AudioThreadManager.h"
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
    EXPECT_EQ(CountingAllocator::GetAudioThreadAllocations(), 0u);
    EXPECT_EQ(stepper.GetNumBlocks(), 10000u);
    stepper.StopDriver();
}

INSTANTIATE_TEST_SUITE_P(Modes, AudioThreadAllocations, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

} // namespace
} // namespace Corvane
