// The load balancer over voices played through the block entry of a threaded engine: after
// a rebalance each voice vector sits in its patch's render list of the synthesis thread
// the balancer names, that thread renders it, and the activity monitor shows it there.
#include <cstdint>
#include <vector>

#include "ActivityMonitor.h"
#include "AllocatorTestFixture.h"
#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "LoadBalancer.h"
#include "QmtManager.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Testing::TestVoiceVectorProcessor;

TestEngine::Options Threaded()
{
    TestEngine::Options options;
    options.threaded = true;
    return options;
}

class LoadBalancingPlayTest : public AllocatorTest
{
protected:
    LoadBalancingPlayTest() : AllocatorTest(Threaded()) {}
    ~LoadBalancingPlayTest() override
    {
        stepper.StopDriver();
        if (!installed)
            return;
        ContextWriteLock lock(&Context());
        Context().GetQmtManager()->Shutdown();
    }
    // The performance in the first QMT slot, so that the synthesis threads reach its patches.
    void StartInSlot()
    {
        stepper.Start();
        Context().GetQmtManager()->StopTimer();
        stepper.Between([&] {
            performance.SetLoadState(kLoadStateLoaded);
            performance.AddUse();
            Context().GetQmtManager()->InstallInSlot(&performance, 0);
        });
        installed = true;
    }
    LoadBalancer& Balancer() { return Context().GetAudioThreadManager().GetLoadBalancer(); }

    // Per synthesis thread: the vectors the balancer lists, and their cost sum.
    struct Books
    {
        std::vector<int> counts;
        std::vector<int> costs;
    };
    Books BalancerBooks()
    {
        Books books;
        for (int t = 0; t < LoadBalancer::kNumSynthesisThreads; ++t) {
            books.counts.push_back(Balancer().GetThreadList(t).count);
            books.costs.push_back(Balancer().GetThreadList(t).costSum);
        }
        return books;
    }
    // Every vector in use sits in its patch's render list of the thread it names, and that
    // thread rendered it in the last block; answers the vectors per thread.
    std::vector<int> ExpectRenderedWhereBooked(const ProgramPatchBase& patch)
    {
        std::vector<int> perThread(LoadBalancer::kNumSynthesisThreads, 0);
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v) {
            SoundingVoiceVector& vector = Pool().GetVector(v);
            if (vector.GetPatch() == nullptr)
                continue;
            const int32_t thread = vector.synthesisThread;
            EXPECT_GE(thread, 0) << "vector " << v;
            if (thread < 0 || thread >= LoadBalancer::kNumSynthesisThreads)
                continue;
            ++perThread[size_t(thread)];
            for (int32_t t = 0; t < LoadBalancer::kNumSynthesisThreads; ++t)
                EXPECT_EQ(const_cast<ProgramPatchBase&>(patch).GetThreadVectors(t).Contains(vector.vectorListLink),
                          t == thread)
                    << "vector " << v << " in the render list of thread " << t;
            const auto* processor = dynamic_cast<const TestVoiceVectorProcessor*>(vector.processor);
            EXPECT_NE(processor, nullptr);
            if (processor != nullptr)
                EXPECT_EQ(processor->processedOnThread, thread) << "vector " << v << " rendered by";
        }
        return perThread;
    }
    // The activity monitor's tick, from the figures the pool published in the last block.
    std::vector<int> MonitoredVectors()
    {
        monitor.timerCallback();
        std::vector<int> perThread;
        for (int t = 0; t < ActivityMonitor::kNumThreads; ++t)
            perThread.push_back(IntOfValue(monitor.GetVoiceVectors()[t].GetValue()));
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v) {
            const SoundingVoiceVector& vector = Pool().GetVector(v);
            if (vector.GetPatch() != nullptr)
                EXPECT_EQ(IntOfValue(monitor.GetVoiceVectorCpu().GetChild(v)->GetValue()), vector.synthesisThread + 1)
                    << "vector " << v;
        }
        return perThread;
    }

    Testing::OfflineBlockStepper stepper{Context()};
    bool installed = false;
    ActivityMonitor monitor{&Context()};
};

// Six notes of four voices, each vector placed on thread 0; one voice ends, which asks for a
// rebalance after the block. The vectors cost 1000 + 4 x 2000 = 9000, the one that lost a
// voice 7000: loads 52000, 0, 0. The balancer's passes (ties to the lower thread, every
// deficit lowered by what moved): deficits 0, 52000, 52000, half 26000 moves 7000, 9000, 9000 to
// thread 1; then 0, 27000, 27000, half 13500 moves 9000; 0, 18000, 18000, half 9000 moves
// 9000; 0, 9000, 9000, half 4500 moves none. Threads 1, 5 and 0 vectors.
TEST_F(LoadBalancingPlayTest, ARebalanceMovesEachVectorWhereItIsRenderedAndShown)
{
    Testing::FixedStepCycleCounter counter;
    std::vector<HeldNotePatch*> patches = Play({4});
    ASSERT_EQ(patches.size(), 1u);
    StartInSlot();
    Pool().SetForcedThread(0);
    for (uint8_t key : {48, 50, 52, 53, 55, 57})
        Press(key);
    Pool().SetForcedThread(-1);
    stepper.Render(16);
    ASSERT_EQ(Pool().GetQueueLength(), 0) << "every voice started";
    ASSERT_EQ(Pool().GetVectorsInUse(), 6);
    EXPECT_EQ(BalancerBooks().counts, (std::vector<int>{6, 0, 0}));
    EXPECT_EQ(ExpectRenderedWhereBooked(*patches[0]), (std::vector<int>{6, 0, 0}));
    EXPECT_EQ(MonitoredVectors(), (std::vector<int>{6, 0, 0}));

    Pool().ReleaseVoice(*ClusterOn(48)->voices.Front(), false);
    ASSERT_TRUE(Balancer().IsDirty());
    stepper.Render(1);
    EXPECT_FALSE(Balancer().IsDirty()) << "rebalanced after the block";
    const Books books = BalancerBooks();
    EXPECT_EQ(books.counts, (std::vector<int>{1, 5, 0}));
    const int full = TestVoiceModel::kVectorCost + 4 * TestVoiceModel::kVoiceCost;
    const int lessOne = full - TestVoiceModel::kVoiceCost;
    EXPECT_EQ(books.costs, (std::vector<int>{full, lessOne + 4 * full, 0}));
    // The next block renders them where they went and publishes where they are.
    stepper.Render(1);
    EXPECT_EQ(ExpectRenderedWhereBooked(*patches[0]), books.counts);
    EXPECT_EQ(MonitoredVectors(), books.counts);
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
