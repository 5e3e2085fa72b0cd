/*
 * Books fixed processor cost against the synthesis and mixer budgets and, once per block, decides
 * how much voice load has to go. A booking starts as pending, turns active on commit and leaves on
 * cancel or release. Cost that ended transitions will give back counts as room before it is really
 * gone. The checks of the block update share one steal amount and hold each other off through
 * cooldowns, so one overload is not answered several times in the same block.
 */
#include "SystemCost.h"

#include <algorithm>

#include "AudioThreadManager.h"
#include "CpuInfo.h"
#include "EngineContext.h"
#include "QmtManager.h"
#include "SystemMeters.h"

namespace Corvane {

namespace {
std::recursive_mutex costMutex;

// Without processor information the total is 0, so every budget is 0 and a positive booking fits
// only against cost marked as releasing.
uint32_t CyclesOf(const CpuInfo* cpu)
{
    return cpu != nullptr ? uint32_t(cpu->GetCyclesPerBlock()) : 0;
}
int32_t ClassOf(const CpuInfo* cpu)
{
    return cpu != nullptr ? cpu->GetCpuClass() : 0;
}

// Truncated toward zero, as the budgets are.
int32_t SingleProduct(uint32_t total, float factor)
{
    return int32_t(float(total) * factor);
}
int32_t DoubleProduct(double value, double factor)
{
    return int32_t(value * factor);
}
} // namespace

std::recursive_mutex& SystemCost::GetCostMutex()
{
    return costMutex;
}

SystemCost::SystemCost(EngineContext* engineContext)
    : SystemCost(engineContext, CyclesOf(CpuInfo::GetInstance()), ClassOf(CpuInfo::GetInstance()))
{
}

SystemCost::SystemCost(EngineContext* engineContext, uint32_t cyclesPerBlock, int32_t cpuClass)
    : context(engineContext), totalCycles(cyclesPerBlock)
{
    // With 1,000,000 cycles, class 1 gets 400,000 for synthesis, 300,000 for the mixer and 750,000
    // for voices; any other class gets about 650,000, 820,000 and 2,750,000.
    if (cpuClass == 1) {
        voiceBudget = SingleProduct(totalCycles, 0.75f);
        overloadMargin = SingleProduct(totalCycles, 0.79999995f);
        synthesisBudget = DoubleProduct(double(DoubleProduct(double(totalCycles), 0.8)), 0.5);
        mixerBudget = DoubleProduct(double(totalCycles), 0.3);
    } else {
        voiceBudget = SingleProduct(totalCycles, 2.75f);
        overloadMargin = SingleProduct(totalCycles, 0.82f);
        synthesisBudget = SingleProduct(totalCycles, 0.65f);
        mixerBudget = DoubleProduct(double(totalCycles), 0.82);
    }
}

int64_t SystemCost::Excess(int32_t amount, bool synthesis) const
{
    // The sum runs in 64 bits so that large figures cannot overflow. With budget 400,000, active
    // 300,000, pending 50,000 and releasing 20,000, a booking of 100,000 is 30,000 over.
    if (synthesis)
        return int64_t(synthesisPending) + synthesisActive + amount - synthesisReleasing - synthesisBudget;
    return int64_t(mixerPending) + mixerActive + amount - mixerReleasing - mixerBudget;
}

bool SystemCost::FitsAfterReclaim(int32_t amount, bool synthesis)
{
    const int64_t excess = Excess(amount, synthesis);
    if (excess <= 0)
        return true;
    if (QmtManager* qmt = context != nullptr ? context->GetQmtManager() : nullptr) {
        const int32_t request = int32_t(std::min<int64_t>(excess, INT32_MAX));
        qmt->FreeCost(synthesis ? request : 0, synthesis ? 0 : request);
    }
    // Excess is computed again because the reclaim can raise the releasing figure through
    // AddPendingRelease.
    return Excess(amount, synthesis) <= 0;
}

bool SystemCost::TryAllocateSynthesisCost(int32_t amount, bool force, bool& exceeded)
{
    // The reclaim is tried before force is looked at, so a forced booking also ends transitions.
    // With fixed-cost stealing off there is neither reclaim nor refusal.
    if (IsFixedCostStealing() && !FitsAfterReclaim(amount, true) && !force)
        return false;
    // The amount is added by hand because synthesisPending does not hold it yet; computed after
    // the booking, it would count twice.
    const int64_t voiceExcess = int64_t(voiceStarting) + synthesisActive + synthesisPending + voiceActive + amount
                                - synthesisReleasing - voiceReleasing - voiceBudget;
    synthesisPending += amount;
    RequestRebalance();
    // Releasing cost is left out here, so a booking that fits only because of it is accepted and
    // still reported as exceeded.
    if (synthesisPending > synthesisBudget - synthesisActive)
        exceeded = true;
    // Voice excess never refuses the booking; it is reported even when no voices are attached to
    // steal from.
    if (voiceExcess > 0) {
        if (voices != nullptr)
            voices->StealCost(int32_t(std::min<int64_t>(voiceExcess, INT32_MAX)));
        exceeded = true;
    }
    return true;
}

bool SystemCost::TryAllocateMixerCost(int32_t amount, bool force, bool& exceeded)
{
    if (IsFixedCostStealing() && !FitsAfterReclaim(amount, false) && !force)
        return false;
    mixerPending += amount;
    if (mixerPending > mixerBudget - mixerActive)
        exceeded = true;
    return true;
}

void SystemCost::CommitSynthesisCost(int32_t amount, bool takeFromPending)
{
    synthesisActive += amount;
    // Moving the amount from pending to active leaves their sum, and so the excess, unchanged.
    // Without the flag the cost is new to the budget.
    if (takeFromPending)
        synthesisPending = std::max(synthesisPending - amount, 0);
}

void SystemCost::CommitMixerCost(int32_t amount, bool takeFromPending)
{
    mixerActive += amount;
    if (takeFromPending)
        mixerPending = std::max(mixerPending - amount, 0);
}

void SystemCost::CancelSynthesisCost(int32_t amount)
{
    // Where both figures hold at least the amount, the excess stays as it was; with nothing
    // releasing, the cancelled amount becomes room.
    synthesisPending = std::max(synthesisPending - amount, 0);
    synthesisReleasing = std::max(synthesisReleasing - amount, 0);
}

void SystemCost::CancelMixerCost(int32_t amount)
{
    mixerPending = std::max(mixerPending - amount, 0);
    mixerReleasing = std::max(mixerReleasing - amount, 0);
}

void SystemCost::ReleaseSynthesisCost(int32_t amount)
{
    // Cost announced as releasing was already counted as room, so both figures drop together.
    // Active 300 with 80 releasing nets 220 before and after releasing 80.
    synthesisActive = std::max(synthesisActive - amount, 0);
    synthesisReleasing = std::max(synthesisReleasing - amount, 0);
    RequestRebalance();
}

void SystemCost::ReleaseMixerCost(int32_t amount)
{
    mixerActive = std::max(mixerActive - amount, 0);
    mixerReleasing = std::max(mixerReleasing - amount, 0);
}

void SystemCost::AddPendingRelease(const CostRecord& record)
{
    synthesisReleasing += record.synthesis;
    mixerReleasing += record.mixer;
}

void SystemCost::RequestRebalance()
{
    if (context != nullptr)
        context->GetAudioThreadManager().GetLoadBalancer().RequestCheck();
}

void SystemCost::AddToAverage(uint32_t value, uint32_t& count, uint64_t& sum, uint32_t& average)
{
    // Values 100, 200, 300 and 400 give 250; a following 650 gives (650 + 750) / 4 = 350. The
    // shifts by 2 rely on kAverageBlocks being 4.
    if (count < kAverageBlocks) {
        ++count;
        sum += value;
        if (count == kAverageBlocks)
            average = uint32_t(sum >> 2);
    } else {
        average = uint32_t((uint64_t(value) + 3 * uint64_t(average)) >> 2);
    }
}

void SystemCost::UpdateForBlock(float load, float reserve, uint32_t cycles)
{
    const int32_t used = int32_t(float(totalCycles) * load);
    AddToAverage(uint32_t(used), loadCount, loadSum, loadAverage);
    AddToAverage(cycles, cyclesCount, cyclesSum, cyclesAverage);
    lastLoad = load;
    lastReserve = reserve;

    SystemMeters* meters = context != nullptr ? context->GetSystemMeters() : nullptr;
    if (meters != nullptr)
        meters->RaiseAverageCpuUsagePeak(GetLoadAverage());
    // These are cleared even with reactive stealing off; the return below then leaves the decay,
    // cooldowns and overload counter frozen.
    blockVoiceCostA = 0;
    blockVoiceCostB = 0;
    if (!IsReactiveStealing())
        return;

    // Two blocks bring a figure down to about a tenth.
    recentVoiceCostA = int32_t(float(recentVoiceCostA) * 0.3162f);
    recentVoiceCostB = int32_t(float(recentVoiceCostB) * 0.3162f);
    if (averageCooldown > 0)
        --averageCooldown;
    // Only a load above 1.0 starts the count; a load above 0.9 with low reserve merely keeps it
    // going. Loads of 1.05, 0.95 and 0.85 at reserve 3 give 1, 2 and 0.
    if (load > 1.0f || (overloadCounter > 0 && load > 0.9f && reserve < kEmergencyReserveLimit))
        ++overloadCounter;
    else
        overloadCounter = 0;

    int32_t steal = 0;
    if (emergencyCooldown > 0) {
        --emergencyCooldown;
    } else if (overloadCounter >= 8 && reserveCooldown == 0 && reserve < kEmergencyReserveLimit) {
        // The counter is not reset, so under lasting overload this can fire again three blocks
        // later at the earliest.
        steal = kMinimumSteal;
        emergencyCooldown = 2;
    }
    if (reserveCooldown > 0) {
        --reserveCooldown;
    } else if (steal == 0 && reserve < kReserveLimit && load > 1.0f && emergencyCooldown == 0) {
        reserveCooldown = 2;
        // The factor is 1 / kReserveLimit and must change with it. At reserve 1.4 the shortfall is
        // half the limit, so half of the running voice cost goes.
        steal =
            int32_t(float(voiceStarting + voiceActive - voiceReleasing) * ((kReserveLimit - reserve) * 0.35714287f));
        if (voices != nullptr && !voices->IsStartQueueEmpty())
            steal += voices->QueuedCost(2 * voices->GetStartAllowance());
    }
    if (averageCooldown == 0 && steal == 0) {
        // Signed 64-bit arithmetic keeps the difference of two unsigned averages from wrapping
        // when the second is larger.
        const int64_t over = int64_t(GetLoadAverage()) - int64_t(GetCyclesAverage());
        if (over > overloadMargin) {
            steal = int32_t(std::min<int64_t>(over - overloadMargin, INT32_MAX));
            averageCooldown = 4;
        }
    }
    // A steal of 0 sheds nothing, while a steal of 30 is raised to 10,000 and one of 500,000 is
    // cut to 300,000.
    if (steal > 0 && voices != nullptr)
        voices->ShedLoad(std::clamp(steal, kMinimumSteal, kMaximumSteal));

    // Taken after ShedLoad and even without meters, since reading is what resets the count.
    const int32_t stolen = voices != nullptr ? voices->TakeStolenCount() : 0;
    if (meters != nullptr)
        meters->AddStolenVoices(stolen);
}

} // namespace Corvane
