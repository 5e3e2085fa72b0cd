#include <memory>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThread.h"
#include "LoadBalancer.h"
#include "SoundingVoiceVector.h"

namespace Corvane {
namespace {

// Three thread lists and the vectors that the test places on them.
class LoadBalancerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < LoadBalancer::kNumSynthesisThreads; ++i)
            balancer.SetThreadList(i, &lists[i]);
    }
    SoundingVoiceVector* Place(int thread, int cost)
    {
        vectors.push_back(std::make_unique<SoundingVoiceVector>());
        vectors.back()->cost = cost;
        balancer.AssignVoiceVector(vectors.back().get(), thread);
        return vectors.back().get();
    }
    std::vector<int> Costs(int thread) const
    {
        std::vector<int> costs;
        for (const SoundingVoiceVector* v = lists[thread].head; v != nullptr; v = v->nextInThread)
            costs.push_back(v->cost);
        return costs;
    }
    std::vector<int> Sums() const { return {lists[0].costSum, lists[1].costSum, lists[2].costSum}; }

    LoadBalancer balancer{nullptr};
    VoiceVectorList lists[LoadBalancer::kNumSynthesisThreads];
    std::vector<std::unique_ptr<SoundingVoiceVector>> vectors;
};

TEST_F(LoadBalancerTest, ListsRunFromTheCheapestVectorAndFollowCostChanges)
{
    Place(0, 60);
    SoundingVoiceVector* cheap = Place(0, 40);
    Place(0, 40);
    Place(0, 200);
    EXPECT_EQ(Costs(0), (std::vector<int>{40, 40, 60, 200}));
    EXPECT_EQ(lists[0].count, 4);
    balancer.AddVoiceVectorCost(cheap, 300);
    EXPECT_EQ(Costs(0), (std::vector<int>{40, 60, 200, 340}));
    EXPECT_EQ(lists[0].costSum, 640);
    EXPECT_TRUE(balancer.IsDirty());
    balancer.ClearDirty();
    balancer.DetachVoiceVector(cheap);
    EXPECT_EQ(Costs(0), (std::vector<int>{40, 60, 200}));
    EXPECT_EQ(lists[0].costSum, 300);
    EXPECT_EQ(cheap->synthesisThread, -1);
    EXPECT_TRUE(balancer.IsDirty());
}

// A vector goes before those of its own cost, so among equal costs the newest, or the one
// whose cost changed last, comes first, and that is the one a rebalance moves.
TEST_F(LoadBalancerTest, AmongEqualCostsTheLastPlacedLeadsAndIsTheOneMoved)
{
    struct Case
    {
        const char* name;
        bool changeFirst; // the first vector's cost changes to 40 after the second is placed
    };
    for (const Case c : {Case{"placed", false}, Case{"cost changed", true}}) {
        SCOPED_TRACE(c.name);
        vectors.clear();
        for (auto& list : lists)
            list = VoiceVectorList();
        SoundingVoiceVector* first = Place(0, c.changeFirst ? 30 : 40);
        SoundingVoiceVector* second = Place(0, 40);
        if (c.changeFirst)
            balancer.AddVoiceVectorCost(first, 10);
        SoundingVoiceVector* lead = c.changeFirst ? first : second;
        SoundingVoiceVector* other = c.changeFirst ? second : first;
        Place(0, 200);
        ASSERT_EQ(lists[0].head, lead);
        ASSERT_EQ(lead->nextInThread, other);
        // Sums 280, 180, 200: half of thread 1's deficit of 100 moves one vector of 40.
        Place(1, 180);
        Place(2, 200);
        balancer.Rebalance();
        EXPECT_EQ(Sums(), (std::vector<int>{240, 220, 200}));
        EXPECT_EQ(lead->synthesisThread, 1);
        EXPECT_EQ(other->synthesisThread, 0);
    }
}

TEST_F(LoadBalancerTest, RebalanceMovesTheCheapVectorsTowardsTheLeastLoadedThread)
{
    Place(0, 40);
    Place(0, 60);
    Place(0, 200);
    Place(1, 100);
    Place(2, 100);
    balancer.Rebalance();
    EXPECT_EQ(Sums(), (std::vector<int>{200, 200, 100}));
    EXPECT_EQ(Costs(0), (std::vector<int>{200}));
    EXPECT_EQ(Costs(1), (std::vector<int>{40, 60, 100}));
    EXPECT_EQ(lists[1].count, 3);
}

// Each pass takes the most loaded thread (smallest deficit) as the source and the least
// loaded (largest deficit) as the target, ties to the lower index, and then lowers all three
// deficits by what it moved, each floored at 0.
TEST_F(LoadBalancerTest, RebalanceBreaksTiesToTheLowerThreadAndLowersEveryDeficitByWhatMoved)
{
    struct Case
    {
        const char* name;
        std::vector<int> before[3];
        std::vector<int> after[3];
    };
    const Case cases[] = {
        // Deficits 0, 200, 200: the target is thread 1, not 2.
        {"targets tie", {{40, 60, 200}, {100}, {100}}, {{200}, {40, 60, 100}, {100}}},
        // Deficits 0, 0, 100: the source is thread 0, not 1; half 50 takes 10 and stops at 90.
        {"sources tie", {{10, 90}, {50, 50}, {}}, {{90}, {50, 50}, {10}}},
        // Deficits 0, 70, 100, half 50: 10 and 20 go to thread 2. Every deficit drops by 30
        // (0, 40, 70; lowering only the target's, 0, 70, 70, would send the next to thread 1);
        // half 35 moves 30 to thread 2; then half 20 keeps 40, which thread 0's deficit,
        // unfloored at -60, would have let go.
        {"every deficit drops", {{10, 20, 30, 40}, {30}, {}}, {{40}, {30}, {10, 20, 30}}},
        // Six vectors on thread 0: each pass leaves the target deficit tied with thread 2's,
        // so every pass feeds thread 1.
        {"one target while tied", {{10, 10, 10, 10, 10, 10}, {}, {}}, {{10}, {10, 10, 10, 10, 10}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vectors.clear();
        for (auto& list : lists)
            list = VoiceVectorList();
        for (int thread = 0; thread < 3; ++thread)
            for (int cost : c.before[thread])
                Place(thread, cost);
        balancer.Rebalance();
        for (int thread = 0; thread < 3; ++thread) {
            EXPECT_EQ(Costs(thread), c.after[thread]) << "thread " << thread;
            EXPECT_EQ(lists[thread].count, int(c.after[thread].size())) << "thread " << thread;
            EXPECT_EQ(lists[thread].costSum, std::accumulate(c.after[thread].begin(), c.after[thread].end(), 0));
        }
        for (const auto& vector : vectors)
            EXPECT_GE(vector->synthesisThread, 0);
    }
}

TEST_F(LoadBalancerTest, RebalanceDoesNothingWhenDisabledOrForced)
{
    struct Case
    {
        bool enabled;
        int forced;
    };
    for (const Case& c : {Case{false, -1}, Case{true, 1}}) {
        SCOPED_TRACE(c.enabled ? "forced" : "disabled");
        vectors.clear();
        for (auto& list : lists)
            list = VoiceVectorList();
        balancer.SetEnabled(c.enabled);
        balancer.SetForcedThread(c.forced);
        Place(0, 300);
        Place(0, 10);
        balancer.Rebalance();
        EXPECT_EQ(Sums(), (std::vector<int>{310, 0, 0}));
    }
}

TEST(LoadBalancerQuery, SelectLeastLoadedPicksTheForcedOrTheLowestLightestThread)
{
    struct Case
    {
        int loads[3];
        int forced;
        int expected;
    };
    const Case cases[] = {
        {{5, 5, 3}, -1, 2}, {{5, 5, 5}, -1, 0}, {{0, 4, 4}, -1, 0}, {{7, 2, 2}, -1, 1}, {{5, 5, 3}, 1, 1},
    };
    for (const Case& c : cases) {
        LoadBalancer::BalanceQuery query;
        std::copy(c.loads, c.loads + 3, query.loads);
        query.forcedThread = c.forced;
        EXPECT_EQ(LoadBalancer::SelectLeastLoaded(query, 10), c.expected);
        EXPECT_EQ(query.loads[c.expected], c.loads[c.expected] + 10) << "the chosen thread carries the cost";
    }
}

TEST_F(LoadBalancerTest, TheBusiestThreadsAreCountedByTheirNumberOfVectors)
{
    struct Case
    {
        int counts[3];
        int expected;
    };
    const Case cases[] = {{{2, 2, 2}, 3}, {{3, 1, 3}, 2}, {{0, 4, 1}, 1}, {{0, 0, 0}, 3}};
    for (const Case& c : cases) {
        vectors.clear();
        for (auto& list : lists)
            list = VoiceVectorList();
        for (int thread = 0; thread < 3; ++thread)
            for (int i = 0; i < c.counts[thread]; ++i)
                Place(thread, 1);
        EXPECT_EQ(balancer.CountBusiestThreads(), c.expected);
    }
    vectors.clear();
    for (auto& list : lists)
        list = VoiceVectorList();
    Place(0, 9);
    Place(1, 4);
    Place(2, 4);
    EXPECT_EQ(balancer.FindLeastLoadedThread(), 1) << "ties go to the lower index";
}

TEST(AudioThreadLoad, TheAverageAfterSixteenBlocksIsTheirMeanThenARunningAverage)
{
    SynthesisThread thread(nullptr, nullptr);
    EXPECT_EQ(thread.GetReportedLoad(), 0u);
    std::vector<uint32_t> blocks;
    for (uint32_t i = 0; i < 16; ++i)
        blocks.push_back(1000 + 37 * i);
    for (size_t i = 0; i < blocks.size(); ++i) {
        thread.AddBlockCycles(blocks[i]);
        if (i == 2) {
            EXPECT_EQ(thread.GetReportedLoad(), (blocks[0] + blocks[1] + blocks[2]) / 3);
        }
    }
    const uint32_t mean = std::accumulate(blocks.begin(), blocks.end(), 0u) / 16;
    EXPECT_EQ(thread.GetAverageCycles(), mean);
    EXPECT_EQ(thread.GetReportedLoad(), mean);
    thread.AddBlockCycles(mean + 1600);
    EXPECT_EQ(thread.GetAverageCycles(), mean + 100);
    EXPECT_EQ(thread.GetLastBlockCycles(), mean + 1600);
}

} // namespace
} // namespace Corvane
