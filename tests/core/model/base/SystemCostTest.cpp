// The cost ledger: budgets from the processor figures, fixed-cost bookings and their
// refusals at the budget's edges (with the QMT manager's reclaim), the block update's
// averages and steals, and the trackers and delayed activations that elements book through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DelayedActivationBase.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedCostAllocationTracker.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "SystemCost.h"
#include "SystemMeters.h"
#include "TestEngine.h"

namespace Corvane {
namespace {

using Testing::TestEngine;

// What the ledger asked of the voices.
struct RecordingVoices : VoiceCostControl
{
    // Two separate lists: the booking tests look for voice excess in steals, the block update
    // tests for shed cost in sheds.
    void StealCost(int32_t cost) override { steals.push_back(cost); }
    void ShedLoad(int32_t cost) override { sheds.push_back(cost); }
    // queuedCost drives both answers, so setting it makes the queue non-empty and gives it a cost
    // in one step.
    bool IsStartQueueEmpty() const override { return queuedCost == 0; }
    int32_t QueuedCost(int32_t count) const override
    {
        // Keeps the count asked for, so that a test can compare it with the start allowance of 2;
        // mutable because the call is const.
        queuedAsked = count;
        return queuedCost;
    }
    int32_t GetStartAllowance() const override { return 2; }
    int32_t TakeStolenCount() override
    {
        // Reading takes the count away, so a second call answers 0 until a test sets it again.
        const int32_t taken = stolen;
        stolen = 0;
        return taken;
    }

    std::vector<int32_t> steals;
    std::vector<int32_t> sheds;
    int32_t queuedCost = 0;
    mutable int32_t queuedAsked = 0;
    int32_t stolen = 0;
};

// A released sound that holds fixed cost until the QMT manager ends it.
struct HoldingSound : QmtStateMachine
{
    HoldingSound(EngineContext* context, CostRecord held) : QmtStateMachine(context, 1), cost(held) {}
    void GetCost(CostRecord& out) const override
    {
        // The count shows how often the manager asked. A killed sound reports no cost, so it
        // cannot be reclaimed twice.
        ++costQueries;
        out = IsKilled() ? CostRecord() : cost;
    }
    // Answering false keeps the sound waiting after Release, so it still holds its cost when a
    // booking needs it.
    bool IsReleased() const override { return false; }

    CostRecord cost;
    mutable int costQueries = 0;
};

// ---- Budgets

struct BudgetCase
{
    double clockMHz;
    int32_t cpuClass;
};

class Budgets : public ::testing::TestWithParam<BudgetCase>
{
};

TEST_P(Budgets, FollowTheProcessorClassTable)
{
    const BudgetCase c = GetParam();
    // 1200 MHz gives 1,600,000 cycles, the same total that the engine test below expects.
    const uint32_t total = uint32_t(int64_t(c.clockMHz * 1333.3333333333333));
    SystemCost cost(nullptr, total, c.cpuClass);
    // The results are compared as exact integers, so the expectations keep to float in some places
    // and double in others; another width could truncate to a neighbouring number. For 1,600,000
    // cycles the synthesis budget is 80 percent, 1,280,000, then half of that, 640,000.
    if (c.cpuClass == 1) {
        EXPECT_EQ(cost.GetVoiceBudget(), int32_t(float(total) * 0.75f));
        EXPECT_EQ(cost.GetOverloadMargin(), int32_t(float(total) * 0.79999995f));
        EXPECT_EQ(cost.GetSynthesisBudget(), int32_t(double(int32_t(double(total) * 0.8)) * 0.5));
        EXPECT_EQ(cost.GetMixerBudget(), int32_t(double(total) * 0.3));
    } else {
        EXPECT_EQ(cost.GetVoiceBudget(), int32_t(float(total) * 2.75f));
        EXPECT_EQ(cost.GetOverloadMargin(), int32_t(float(total) * 0.82f));
        EXPECT_EQ(cost.GetSynthesisBudget(), int32_t(float(total) * 0.65f));
        EXPECT_EQ(cost.GetMixerBudget(), int32_t(double(total) * 0.82));
    }
}

// Class 0 shares the branch of class 2, and a clock of 0 MHz checks that a total of zero gives
// zero budgets.
INSTANTIATE_TEST_SUITE_P(Classes, Budgets,
                         ::testing::Values(BudgetCase{1200.0, 1}, BudgetCase{1000.0, 1}, BudgetCase{2000.0, 2},
                                           BudgetCase{3200.0, 0}, BudgetCase{0.0, 2}));

TEST(BudgetsOfTheEngine, ClassOneAt1200MHz)
{
    // Takes the figures through the engine's own set-up instead of a ledger made by hand: 40, 30
    // and 75 percent of 1,600,000.
    TestEngine engine(TestEngine::Options{1200.0, 1});
    const SystemCost* cost = engine->GetEngine()->GetSystemCost();
    EXPECT_EQ(cost->GetTotalCycles(), 1600000u);
    EXPECT_EQ(cost->GetSynthesisBudget(), 640000);
    EXPECT_EQ(cost->GetMixerBudget(), 480000);
    EXPECT_EQ(cost->GetVoiceBudget(), 1200000);
}

TEST(BudgetsOfTheEngine, DebugSettingsPercentagesOfTheBlock)
{
    // A percentage may exceed 100: 275 allows voices 2.75 times the block's cycles. The
    // expectations multiply by the percentage first and by 0.01 after, in float, so that the
    // truncation agrees.
    SystemCost cost(nullptr, 2666666, 2);
    cost.SetVoiceBudgetPercent(275.0f);
    cost.SetSynthesisBudgetPercent(65.0f);
    cost.SetOverloadMarginPercent(82.0f);
    EXPECT_EQ(cost.GetVoiceBudget(), int32_t(float(2666666) * 275.0f * 0.01f));
    EXPECT_EQ(cost.GetSynthesisBudget(), int32_t(float(2666666) * 65.0f * 0.01f));
    EXPECT_EQ(cost.GetOverloadMargin(), int32_t(float(2666666) * 82.0f * 0.01f));
}

// ---- Bookings

// A ledger of 1,000,000 cycles (class 2: synthesis 650,000, mixer 820,000, voices
// 2,750,000) in a running engine, whose QMT manager ends transitions when asked.
class Bookings : public ::testing::Test
{
protected:
    static constexpr uint32_t kTotal = 1000000;
    Bookings() : cost(&engine.GetContext(), kTotal, 2) { cost.SetVoiceCostControl(&voices); }

    // The order of these members matters. cost takes the engine's context while it is constructed,
    // and holds the address of voices, so it must be made last and destroyed first.
    TestEngine engine;
    RecordingVoices voices;
    SystemCost cost;
};

// alreadyActive is put on the ledger before amount is booked. A plain refusal leaves exceeded
// false; a forced booking over the budget succeeds and sets it.
struct BookingCase
{
    const char* name;
    bool mixer;
    int32_t alreadyActive;
    int32_t amount;
    bool force;
    bool expectBooked;
    bool expectExceeded;
};

class BookingEdges : public Bookings, public ::testing::WithParamInterface<BookingCase>
{
};

TEST_P(BookingEdges, BookOrRefuseAtTheBudget)
{
    const BookingCase c = GetParam();
    // The mutex is reached through the class, not through one ledger, and the test holds it from
    // the first commit to the last check.
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    bool exceeded = false;
    bool booked;
    if (c.mixer) {
        // false because this cost was not booked first, so there is no pending amount for the
        // commit to take over.
        cost.CommitMixerCost(c.alreadyActive, false);
        booked = cost.TryAllocateMixerCost(c.amount, c.force, exceeded);
        // A refusal must leave no part of the amount pending.
        EXPECT_EQ(cost.GetMixerPending(), booked ? c.amount : 0);
    } else {
        cost.CommitSynthesisCost(c.alreadyActive, false);
        booked = cost.TryAllocateSynthesisCost(c.amount, c.force, exceeded);
        EXPECT_EQ(cost.GetSynthesisPending(), booked ? c.amount : 0);
    }
    EXPECT_EQ(booked, c.expectBooked);
    EXPECT_EQ(exceeded, c.expectExceeded);
}

// The budget itself is still allowed: 600,000 + 50,000 makes exactly 650,000 and passes, while one
// cycle more is refused. For the mixer the edge is 800,000 + 20,000 = 820,000.
INSTANTIATE_TEST_SUITE_P(
    Edges, BookingEdges,
    ::testing::Values(BookingCase{"SynthesisFitsExactly", false, 600000, 50000, false, true, false},
                      BookingCase{"SynthesisOneOver", false, 600000, 50001, false, false, false},
                      BookingCase{"SynthesisForcedOver", false, 600000, 50001, true, true, true},
                      BookingCase{"SynthesisEmptyLedger", false, 0, 650000, false, true, false},
                      BookingCase{"MixerFitsExactly", true, 800000, 20000, false, true, false},
                      BookingCase{"MixerOneOver", true, 800000, 20001, false, false, false},
                      BookingCase{"MixerForcedOver", true, 800000, 30000, true, true, true}),
    [](const ::testing::TestParamInfo<BookingCase>& info) { return std::string(info.param.name); });

TEST_F(Bookings, WithoutFixedCostStealingAnOverBookingPassesAndReportsExceeded)
{
    // With stealing off, 700,000 against a budget of 650,000 is booked without force, and exceeded
    // is what tells the caller.
    cost.SetFixedCostStealing(false);
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    bool exceeded = false;
    EXPECT_TRUE(cost.TryAllocateSynthesisCost(700000, false, exceeded));
    EXPECT_TRUE(exceeded);
}

TEST_F(Bookings, AnOverBookingAsksTheQmtManagerOnceAndIsRefusedWhenThatIsNotEnough)
{
    EngineContext& context = engine.GetContext();
    // In a CostRecord the second figure is synthesis cost and the third is mixer cost, so this
    // sound holds 30,000 of synthesis.
    HoldingSound outgoing(&context, CostRecord{0, 30000, 0});
    outgoing.Release(); // keys held: WaitingForRelease, registered
    ASSERT_TRUE(context.GetQmtManager()->IsActive(&outgoing));

    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // 640,000 + 20,000 is 10,000 over the budget, which starts the reclaim. What the sound gives
    // up is entered in the engine's ledger, so this one still has room for 10,000 and refuses.
    cost.CommitSynthesisCost(640000, false);
    bool exceeded = false;
    EXPECT_FALSE(cost.TryAllocateSynthesisCost(20000, false, exceeded))
        << "10,000 free, 30,000 reclaimed only as pending";
    EXPECT_TRUE(outgoing.IsKilled());
    EXPECT_EQ(outgoing.costQueries, 1) << "the reclaim ended the one transition once";
    EXPECT_FALSE(context.GetQmtManager()->IsActive(&outgoing));
    EXPECT_EQ(cost.GetSynthesisPending(), 0);
    EXPECT_EQ(cost.GetSynthesisReleasing(), 0) << "booked as released with this engine's ledger, not this one";
}

TEST_F(Bookings, TheReclaimedCostOfTheEnginesLedgerLetsTheBookingThrough)
{
    EngineContext& context = engine.GetContext();
    // The same situation on the ledger that the manager releases into, which is why the result
    // differs from the test above.
    SystemCost& ledger = *context.GetEngine()->GetSystemCost();
    HoldingSound outgoing(&context, CostRecord{0, 30000, 0});
    outgoing.Release();

    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // Filling up to 10,000 below the budget keeps the test free of the engine's actual figures.
    // The booking of 20,000 is 10,000 over, but the 30,000 now releasing count against it, which
    // leaves it 20,000 under.
    ledger.CommitSynthesisCost(ledger.GetSynthesisBudget() - 10000, false);
    bool exceeded = false;
    EXPECT_TRUE(ledger.TryAllocateSynthesisCost(20000, false, exceeded));
    EXPECT_EQ(ledger.GetSynthesisReleasing(), 30000);
    EXPECT_TRUE(outgoing.IsKilled());
    EXPECT_TRUE(exceeded) << "pending 20,000 above the 10,000 that are free now: the owner waits two blocks";
}

TEST_F(Bookings, AVoiceBudgetExcessStealsVoicesAndReportsExceeded)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // The booking fits the synthesis budget, so just the voice budget is passed: 2,800,000 against
    // 2,750,000 asks the voices for 50,000.
    cost.AddVoiceActive(2700000);
    bool exceeded = false;
    EXPECT_TRUE(cost.TryAllocateSynthesisCost(100000, false, exceeded));
    EXPECT_TRUE(exceeded);
    ASSERT_EQ(voices.steals.size(), 1u);
    EXPECT_EQ(voices.steals[0], 2700000 + 100000 - 2750000);
}

// The voice excess of a booking: voices starting and active, synthesis cost active and
// pending before it, and the booking, less the voice and the synthesis cost still
// releasing, over the voice budget of 2,750,000.
TEST_F(Bookings, TheVoiceExcessWeighsEveryFigureAgainstTheVoiceBudget)
{
    struct Case
    {
        const char* name;
        int32_t voiceStarting;
        int32_t voiceActive;
        int32_t voiceReleasing;
        int32_t synthesisActive;
        int32_t synthesisPending;
        int32_t synthesisReleasing;
    };
    // With the booking of 100,000, "voices releasing" comes to 2,770,000 and steals 20,000.
    // "synthesis releasing covers it" comes to 2,740,000 and steals nothing, and "synthesis
    // releasing lowers it" comes to 2,840,000 and steals 90,000.
    const Case cases[] = {
        {"voices active", 0, 2700000, 0, 0, 0, 0},
        {"voices starting", 2700000, 0, 0, 0, 0, 0},
        {"voices releasing", 0, 2700000, 30000, 0, 0, 0},
        {"synthesis active", 0, 2500000, 0, 200000, 0, 0},
        {"synthesis pending", 0, 2500000, 0, 0, 200000, 0},
        {"synthesis releasing covers it", 0, 2700000, 0, 0, 0, 60000},
        {"synthesis releasing lowers it", 0, 2600000, 0, 200000, 0, 60000},
    };
    constexpr int32_t kAmount = 100000;
    constexpr int64_t kVoiceBudget = 2750000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ledger and recorder for the case, so no figures carry over from the one before.
        RecordingVoices caseVoices;
        SystemCost ledger(&engine.GetContext(), kTotal, 2);
        ledger.SetVoiceCostControl(&caseVoices);
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        ledger.AddVoiceStarting(c.voiceStarting);
        ledger.AddVoiceActive(c.voiceActive);
        ledger.AddVoiceReleasing(c.voiceReleasing);
        ledger.CommitSynthesisCost(c.synthesisActive, false);
        ledger.AddPendingRelease(CostRecord{0, c.synthesisReleasing, 0});
        bool exceeded = false;
        // Pending cost can be set up by a real booking, which passes because 200,000 is within the
        // synthesis budget.
        if (c.synthesisPending > 0)
            ASSERT_TRUE(ledger.TryAllocateSynthesisCost(c.synthesisPending, false, exceeded));
        // The set-up booking is not under test, so its steals and its exceeded flag are cleared
        // before the one that is.
        caseVoices.steals.clear();
        exceeded = false;
        ASSERT_TRUE(ledger.TryAllocateSynthesisCost(kAmount, false, exceeded));
        // The first operand is widened to 64 bits, and with it the whole sum from left to right.
        const int64_t excess = int64_t(c.voiceStarting) + c.voiceActive + c.synthesisActive + c.synthesisPending
                               + kAmount - c.synthesisReleasing - c.voiceReleasing - kVoiceBudget;
        // Synthesis cost stays below 650,000 in these cases, so exceeded can come from the voice
        // excess alone.
        EXPECT_EQ(exceeded, excess > 0);
        if (excess > 0) {
            ASSERT_EQ(caseVoices.steals.size(), 1u);
            EXPECT_EQ(caseVoices.steals[0], excess);
        } else {
            EXPECT_TRUE(caseVoices.steals.empty());
        }
    }
}

TEST_F(Bookings, CommitsCancelsAndReleasesNeverGoBelowZero)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    bool exceeded = false;
    ASSERT_TRUE(cost.TryAllocateSynthesisCost(1000, false, exceeded));
    // true moves the booked amount: 1000 leaves pending as it enters active.
    cost.CommitSynthesisCost(1000, true);
    EXPECT_EQ(cost.GetSynthesisActive(), 1000);
    EXPECT_EQ(cost.GetSynthesisPending(), 0);
    cost.AddPendingRelease(CostRecord{0, 400, 300});
    // 5000 is more than the 1000 active and the 400 releasing, so both stop at 0 instead of going
    // negative.
    cost.ReleaseSynthesisCost(5000);
    EXPECT_EQ(cost.GetSynthesisActive(), 0);
    EXPECT_EQ(cost.GetSynthesisReleasing(), 0);
    // Nothing is pending to cancel, yet the 10 still come off the releasing figure: 300 - 10 =
    // 290.
    cost.CancelMixerCost(10);
    EXPECT_EQ(cost.GetMixerPending(), 0);
    EXPECT_EQ(cost.GetMixerReleasing(), 290);
    cost.ReleaseMixerCost(1000);
    EXPECT_EQ(cost.GetMixerReleasing(), 0);
}

// ---- The block update

class BlockUpdate : public ::testing::Test
{
protected:
    static constexpr uint32_t kTotal = 1000000;
    // The ledger has no context here, so the block update runs on its own figures and the recorder
    // alone.
    BlockUpdate() : cost(nullptr, kTotal, 2) { cost.SetVoiceCostControl(&voices); }

    RecordingVoices voices;
    SystemCost cost;
};

TEST_F(BlockUpdate, AveragesTheFirstThreeBlocksThenBlendsOneToThree)
{
    const float loads[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    uint32_t used[5];
    // Converts a load to cycles in float and truncates, so that the averages can be compared
    // exactly.
    for (int i = 0; i < 5; ++i)
        used[i] = uint32_t(int32_t(float(kTotal) * loads[i]));
    cost.UpdateForBlock(loads[0], 8.0f, 100);
    EXPECT_EQ(cost.GetLoadAverage(), used[0]);
    EXPECT_EQ(cost.GetCyclesAverage(), 100u);
    cost.UpdateForBlock(loads[1], 8.0f, 200);
    EXPECT_EQ(cost.GetLoadAverage(), (used[0] + used[1]) / 2);
    cost.UpdateForBlock(loads[2], 8.0f, 300);
    EXPECT_EQ(cost.GetLoadAverage(), (used[0] + used[1] + used[2]) / 3);
    cost.UpdateForBlock(loads[3], 8.0f, 400);
    // Used cycles of 100,000 to 400,000 average to 250,000. From the fifth block the old average
    // weighs three quarters: (500,000 + 3 x 250,000) / 4 = 312,500.
    const uint32_t fourth = (used[0] + used[1] + used[2] + used[3]) >> 2;
    EXPECT_EQ(cost.GetLoadAverage(), fourth);
    EXPECT_EQ(cost.GetCyclesAverage(), 250u);
    cost.UpdateForBlock(loads[4], 8.0f, 500);
    EXPECT_EQ(cost.GetLoadAverage(), (used[4] + 3 * fourth) >> 2);
    EXPECT_EQ(cost.GetLastLoad(), 0.5f);
    EXPECT_EQ(cost.GetLastReserve(), 8.0f);
}

TEST_F(BlockUpdate, EightOverloadedBlocksStealTheMinimumOnceThenCoolDown)
{
    cost.SetOverloadMarginPercent(1000.0f); // no average steal in this test
    for (int block = 1; block <= 7; ++block) {
        // A load above 1 counts as an overloaded block, and a reserve of 3.5 is high enough to
        // keep the reserve step out of this test.
        cost.UpdateForBlock(1.1f, 3.5f, 0);
        EXPECT_TRUE(voices.sheds.empty()) << block;
    }
    cost.UpdateForBlock(1.1f, 3.5f, 0);
    ASSERT_EQ(voices.sheds.size(), 1u);
    EXPECT_EQ(voices.sheds[0], SystemCost::kMinimumSteal);
    EXPECT_EQ(cost.GetEmergencyCooldown(), 2);
    cost.UpdateForBlock(1.1f, 3.5f, 0);
    cost.UpdateForBlock(1.1f, 3.5f, 0);
    EXPECT_EQ(voices.sheds.size(), 1u) << "two cooldown blocks";
    // The second shed comes on block 11: the load never dropped, so eight new blocks are not
    // needed after the cooldown.
    cost.UpdateForBlock(1.1f, 3.5f, 0);
    EXPECT_EQ(voices.sheds.size(), 2u);
}

// starting, active and releasing make up the voice cost on the ledger, of which the steal takes a
// share. queued is the cost of voices still waiting to start and is added on top.
struct ReserveStealCase
{
    const char* name;
    int32_t starting;
    int32_t active;
    int32_t releasing;
    float reserve;
    int32_t queued;
    int32_t expectShed; // 0: none
};

class ReserveSteals : public BlockUpdate, public ::testing::WithParamInterface<ReserveStealCase>
{
};

TEST_P(ReserveSteals, ShedTheVoiceShareOfTheMissingReserve)
{
    const ReserveStealCase c = GetParam();
    // The raised margin keeps the average step quiet, and a single overloaded block is too few for
    // the emergency step, so a shed can come from the reserve step alone.
    cost.SetOverloadMarginPercent(1000.0f);
    cost.AddVoiceStarting(c.starting);
    cost.AddVoiceActive(c.active);
    cost.AddVoiceReleasing(c.releasing);
    voices.queuedCost = c.queued;
    cost.UpdateForBlock(1.2f, c.reserve, 0);
    if (c.expectShed == 0) {
        EXPECT_TRUE(voices.sheds.empty());
        return;
    }
    ASSERT_EQ(voices.sheds.size(), 1u);
    // The factor is the part of a 2.8 reserve that is missing. At 1.4 half is missing, so 200,000
    // gives 100,000. At 1.8 it is about 0.357, so 100,000 gives some 35,714, plus the 7000 queued.
    EXPECT_EQ(voices.sheds[0], c.expectShed);
    EXPECT_EQ(cost.GetReserveCooldown(), 2);
    // Without queued voices the count asked for is not checked.
    if (c.queued != 0) {
        EXPECT_EQ(voices.queuedAsked, 4) << "twice the start allowance";
    }
}

// steal = (starting + active - releasing) x ((2.8 - reserve) x 0.35714287), clamped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReserveSteals,
    ::testing::Values(ReserveStealCase{"HalfTheReserve", 0, 200000, 0, 1.4f, 0,
                                       int32_t(float(200000) * ((2.8f - 1.4f) * 0.35714287f))},
                      ReserveStealCase{"WithQueuedVoices", 10000, 100000, 10000, 1.8f, 7000,
                                       int32_t(float(100000) * ((2.8f - 1.8f) * 0.35714287f)) + 7000},
                      ReserveStealCase{"SmallStealRaisedToTheMinimum", 0, 1000, 0, 2.0f, 0, SystemCost::kMinimumSteal},
                      ReserveStealCase{"LargeStealCutToTheMaximum", 0, 2000000, 0, 0.0f, 0, SystemCost::kMaximumSteal},
                      ReserveStealCase{"EnoughReserve", 0, 200000, 0, 2.8f, 0, 0}),
    [](const ::testing::TestParamInfo<ReserveStealCase>& info) { return std::string(info.param.name); });

// The load stays below 1 and the reserve at 8, so neither the emergency nor the reserve step can
// shed here.
TEST_F(BlockUpdate, TheAverageStepShedsWhatExceedsTheMarginAndWaitsFourBlocks)
{
    // load 0.9 of 1,000,000 against 0 measured cycles and a margin of 820,000: 80,000 over.
    for (int block = 0; block < 4; ++block)
        cost.UpdateForBlock(0.9f, 8.0f, 0);
    ASSERT_EQ(voices.sheds.size(), 1u) << "from the first block: average 900,000 > margin";
    EXPECT_EQ(voices.sheds[0], int32_t(float(kTotal) * 0.9f) - cost.GetOverloadMargin());
    // The first block sheds and starts the cooldown at 4; the next three bring it to 1, and the
    // fifth block may shed again.
    EXPECT_EQ(cost.GetAverageCooldown(), 1);
    cost.UpdateForBlock(0.9f, 8.0f, 0);
    EXPECT_EQ(voices.sheds.size(), 2u);
}

TEST_F(BlockUpdate, WithoutReactiveStealingOnlyTheAveragesMove)
{
    cost.SetReactiveStealing(false);
    // Voice cost booked for the block is cleared by the update even while stealing is off.
    cost.AddBlockVoiceCost(5, 6);
    // This load and reserve would set off sheds if stealing were on. Ten equal loads leave the
    // average at the load itself, 1,500,000.
    for (int block = 0; block < 10; ++block)
        cost.UpdateForBlock(1.5f, 1.0f, 0);
    EXPECT_TRUE(voices.sheds.empty());
    EXPECT_EQ(cost.GetOverloadCounter(), 0);
    EXPECT_EQ(cost.GetBlockVoiceCostA(), 0);
    EXPECT_EQ(cost.GetLoadAverage(), uint32_t(int32_t(float(kTotal) * 1.5f)));
}

TEST_F(BlockUpdate, RecentVoiceCostDecays)
{
    // One update scales both figures by 0.3162 and truncates: 10,000 becomes 3162 and 1000 becomes
    // 316.
    cost.AddRecentVoiceCost(10000, 1000);
    cost.UpdateForBlock(0.0f, 8.0f, 0);
    EXPECT_EQ(cost.GetRecentVoiceCostA(), int32_t(10000.0f * 0.3162f));
    EXPECT_EQ(cost.GetRecentVoiceCostB(), int32_t(1000.0f * 0.3162f));
}

TEST_F(BlockUpdate, HandsOnTheStolenCountOncePerBlock)
{
    // The recorder's count falls to 0 when it is taken, so finding 0 afterwards shows that the
    // update asked for it.
    voices.stolen = 3;
    cost.UpdateForBlock(0.5f, 8.0f, 0);
    EXPECT_EQ(voices.stolen, 0) << "reading the stolen count resets it";
}

// The lower second value must not pull the peak down from 500, and 4 - 10 stops at 0 instead of
// giving -6.
TEST(SystemMetersOfTheLedger, OneAttemptRaisesThePeakAndTheStolenCountStopsAtZero)
{
    SystemMeters meters(nullptr);
    meters.RaiseAverageCpuUsagePeak(500);
    meters.RaiseAverageCpuUsagePeak(300);
    EXPECT_EQ(meters.GetAverageCpuUsagePeak(), 500u);
    meters.AddStolenVoices(4);
    meters.AddStolenVoices(-10);
    EXPECT_EQ(meters.GetStolenVoices(), 0);
}

// ---- Trackers and delayed activation

class Trackers : public ::testing::Test
{
protected:
    EngineContext& Context() { return engine.GetContext(); }
    // Trackers are handed a context and book on the ledger of its engine, so this is where their
    // amounts must show up.
    SystemCost& Ledger() { return *Context().GetEngine()->GetSystemCost(); }

    TestEngine engine;
};

TEST_F(Trackers, BookCommitAndReleaseThroughTheEnginesLedger)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    FixedSynthesisCostAllocationTracker synthesis("DynamicInsertEffect");
    FixedMixerCostAllocationTracker mixer("ThreeBandEQ");
    bool exceeded = false;
    ASSERT_TRUE(synthesis.RequestAllocation(&Context(), 1200, exceeded));
    ASSERT_TRUE(mixer.RequestAllocation(&Context(), 800, exceeded));
    EXPECT_EQ(synthesis.GetState(), FixedCostAllocationTrackerBase::kStateBooked);
    EXPECT_EQ(Ledger().GetSynthesisPending(), 1200);
    EXPECT_EQ(Ledger().GetMixerPending(), 800);
    // A tracker reports its amount in the field of its own kind and leaves the others at 0.
    CostRecord record;
    synthesis.GetCost(record);
    EXPECT_EQ(record, (CostRecord{0, 1200, 0}));
    mixer.GetCost(record);
    EXPECT_EQ(record, (CostRecord{0, 0, 800}));

    synthesis.CommitAllocation(&Context());
    EXPECT_EQ(synthesis.GetState(), FixedCostAllocationTrackerBase::kStateCommitted);
    EXPECT_EQ(Ledger().GetSynthesisActive(), 1200);
    EXPECT_EQ(Ledger().GetSynthesisPending(), 0);
    EXPECT_TRUE(synthesis.HasRoom(&Context()));

    // The state decides which figure is reduced: synthesis was committed and leaves active, while
    // mixer was just booked and leaves pending.
    synthesis.Release(&Context());
    mixer.Release(&Context());
    EXPECT_EQ(Ledger().GetSynthesisActive(), 0);
    EXPECT_EQ(Ledger().GetMixerPending(), 0);
    EXPECT_EQ(synthesis.GetState(), FixedCostAllocationTrackerBase::kStateNone);
    EXPECT_EQ(synthesis.GetAmount(), 0);
    synthesis.Release(&Context());
    EXPECT_EQ(Ledger().GetSynthesisActive(), 0) << "a release in state 0 changes nothing";
}

TEST_F(Trackers, ARefusedRequestLeavesTheTrackerEmpty)
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    FixedMixerCostAllocationTracker mixer("DelayedDynamicEffectEnablement");
    bool exceeded = false;
    // One cycle over the budget is refused, and the tracker must not keep the amount, or a later
    // release would give back cost that was not booked.
    EXPECT_FALSE(mixer.RequestAllocation(&Context(), Ledger().GetMixerBudget() + 1, exceeded));
    EXPECT_EQ(mixer.GetState(), FixedCostAllocationTrackerBase::kStateNone);
    EXPECT_EQ(mixer.GetAmount(), 0);
    EXPECT_EQ(Ledger().GetMixerPending(), 0);
}

// An element that switches on after its delay and off after its fade, as the insert
// effects and EQs do.
struct DelayedElement : DelayedActivationBase
{
    // Activation leaves the state to the base class, which moves it to active. Deactivate has to
    // set idle itself.
    void Activate() override { ++activations; }
    void Deactivate() override
    {
        ++deactivations;
        state = kIdle;
    }
    int activations = 0;
    int deactivations = 0;
};

struct ActivationCase
{
    const char* name;
    // The states appear as numbers: 0 idle, 1 waiting to activate, 2 active, 3 waiting to
    // deactivate.
    int32_t startState;
    int32_t delayBlocks;
    bool deactivateAfterActivation;
    int32_t blocks; // blocks advanced, one Update each
    int32_t expectState;
    int expectActivations;
    int expectDeactivations;
};

class DelayedActivation : public ::testing::TestWithParam<ActivationCase>
{
};

TEST_P(DelayedActivation, SwitchesAtTheTargetBlock)
{
    const ActivationCase c = GetParam();
    std::atomic<uint32_t> counter{1000};
    DelayedElement element;
    // The target is counted from the counter's value at this call, so it comes before the counter
    // moves: 1000 and a delay of 2 give 1002.
    element.SetDelay(&counter, c.delayBlocks);
    element.SetState(c.startState);
    element.SetDeactivateAfterActivation(c.deactivateAfterActivation);
    for (int32_t block = 0; block < c.blocks; ++block) {
        // The counter moves before the update. At 1002 the element still waits, because the target
        // must be passed, and at 1003 it activates. With deactivateAfterActivation set, that same
        // update also switches it off again.
        counter.fetch_add(1);
        element.Update();
    }
    EXPECT_EQ(element.GetState(), c.expectState);
    EXPECT_EQ(element.activations, c.expectActivations);
    EXPECT_EQ(element.deactivations, c.expectDeactivations);
}

INSTANTIATE_TEST_SUITE_P(
    States, DelayedActivation,
    ::testing::Values(
        ActivationCase{"IdleStaysIdle", 0, 2, false, 5, 0, 0, 0},
        ActivationCase{"PendingWaitsForTheTarget", 1, 2, false, 2, 1, 0, 0},
        ActivationCase{"PendingActivatesOneBlockPastTheTarget", 1, 2, false, 3, 2, 1, 0},
        ActivationCase{"ActivatedAndDeactivatedAtOnce", 1, 2, true, 3, 0, 1, 1},
        ActivationCase{"ActiveStaysActive", 2, 2, false, 10, 2, 0, 0},
        ActivationCase{"DeactivationWaitsForTheEqFade", 3, DelayedActivationBase::kEqFadeOutBlocks, false, 19, 3, 0, 0},
        ActivationCase{"DeactivationAfterTheEqFade", 3, DelayedActivationBase::kEqFadeOutBlocks, false, 20, 0, 0, 1}),
    [](const ::testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

// Three blocks take the counter from 0xFFFFFFFE through 0xFFFFFFFF and 0 to 1. It ends far below
// its starting value, yet the delay has to count as passed.
TEST(DelayedActivationWrap, TargetsCompareAcrossTheCounterWrap)
{
    std::atomic<uint32_t> counter{0xFFFFFFFEu};
    DelayedElement element;
    element.SetDelay(&counter, DelayedActivationBase::kExceededDelayBlocks);
    element.SetState(DelayedActivationBase::kActivationPending);
    for (int block = 0; block < 3; ++block) {
        counter.fetch_add(1);
        element.Update();
    }
    EXPECT_EQ(element.GetState(), DelayedActivationBase::kActive);
}

} // namespace
} // namespace Corvane
