#pragma once

#include <atomic>

#include <cstdint>
#include <mutex>

namespace Corvane {

class EngineContext;

// Fixed cost that an element holds, in processor cycles per block. The first figure is
// left 0 by every cost source of the engine.
struct CostRecord
{
    int32_t first = 0;
    int32_t synthesis = 0;
    int32_t mixer = 0;

    CostRecord& operator+=(const CostRecord& other)
    {
        first += other.first;
        synthesis += other.synthesis;
        mixer += other.mixer;
        return *this;
    }
    bool operator==(const CostRecord& other) const
    {
        return first == other.first && synthesis == other.synthesis && mixer == other.mixer;
    }
};

// What the ledger asks of the voices when the machine runs out of time: the voice pool
// answers it. All of it runs on the audio owner thread.
class VoiceCostControl
{
public:
    virtual ~VoiceCostControl() = default;
    // Steals voices worth at least the given cost units.
    virtual void StealCost(int32_t cost) = 0;
    // Sheds the given load (cost units) when the machine is overloaded.
    virtual void ShedLoad(int32_t cost) = 0;
    virtual bool IsStartQueueEmpty() const = 0;
    // The cost of the oldest n queued voices.
    virtual int32_t QueuedCost(int32_t count) const = 0;
    virtual int32_t GetStartAllowance() const = 0;
    // Voices stolen since the last call; reading resets the count.
    virtual int32_t TakeStolenCount() = 0;
};

// The engine's ledger of processor time, in cycles per block: three budgets (fixed
// synthesis elements, fixed mixer elements, and everything the synthesis threads run),
// the bookings against them and, once per block, the overload checks that make the
// voices give way. Elements book through trackers (FixedCostAllocationTracker.h) with
// the cost mutex held; the block update runs on the audio owner thread without it.
class SystemCost
{
public:
    // The process-wide cost mutex: every booking, commit, cancel and release of fixed cost
    // and every change of the effect-slot and patch-slot counts hold it. Recursive, since
    // the QMT manager's reclaim runs inside a booking and ends transitions that lock it again.
    static std::recursive_mutex& GetCostMutex();
    using CostLock = std::lock_guard<std::recursive_mutex>;

    // Stealing thresholds of the block update.
    static constexpr float kReserveLimit = 2.8f;
    static constexpr float kEmergencyReserveLimit = 3.8f;
    static constexpr int32_t kMinimumSteal = 10000;
    static constexpr int32_t kMaximumSteal = 300000;
    static constexpr uint32_t kAverageBlocks = 4;

    // Budgets from the processor figures of CpuInfo (0 when it has none).
    explicit SystemCost(EngineContext* context);
    // Budgets from the given cycles per block and processor class.
    SystemCost(EngineContext* context, uint32_t cyclesPerBlock, int32_t cpuClass);
    virtual ~SystemCost() = default;
    SystemCost(const SystemCost&) = delete;
    SystemCost& operator=(const SystemCost&) = delete;

    // The voices that the ledger steals from (the context's voice pool); none: nothing to steal.
    void SetVoiceCostControl(VoiceCostControl* control) { voices = control; }

    // Bookings, with the cost mutex held. A booking that does not fit asks the QMT manager
    // to end transitions first; it is refused (false, nothing booked) when that does not
    // free enough and force is not set. exceeded is set (never cleared) when the booking
    // leaves the budget exceeded or voices had to be stolen for it.
    bool TryAllocateSynthesisCost(int32_t amount, bool force, bool& exceeded);
    bool TryAllocateMixerCost(int32_t amount, bool force, bool& exceeded);
    void CommitSynthesisCost(int32_t amount, bool takeFromPending);
    void CommitMixerCost(int32_t amount, bool takeFromPending);
    void CancelSynthesisCost(int32_t amount);
    void CancelMixerCost(int32_t amount);
    void ReleaseSynthesisCost(int32_t amount);
    void ReleaseMixerCost(int32_t amount);
    // Cost that the QMT manager has just freed by ending transitions.
    void AddPendingRelease(const CostRecord& record);

    // Once per audio block, before the mixer runs: load is the synthesis load as a share
    // of the block, reserve the driver's headroom figure, cycles the audio-thread
    // manager's own cycles since the last block.
    void UpdateForBlock(float load, float reserve, uint32_t cycles);

    // The "Debug Settings" that steer the ledger; the switches may be set from any thread.
    void SetReactiveStealing(bool enabled) { reactiveStealing.store(enabled, std::memory_order_relaxed); }
    void SetFixedCostStealing(bool enabled) { fixedCostStealing.store(enabled, std::memory_order_relaxed); }
    // Each budget as a percentage of the cycles of one block.
    void SetVoiceBudgetPercent(float percent) { voiceBudget = PercentOfTotal(percent); }
    void SetSynthesisBudgetPercent(float percent) { synthesisBudget = PercentOfTotal(percent); }
    void SetOverloadMarginPercent(float percent) { overloadMargin = PercentOfTotal(percent); }

    // Voice cost, kept by the voice pool on the audio side.
    void AddVoiceActive(int32_t cost) { voiceActive += cost; }
    void AddVoiceStarting(int32_t cost) { voiceStarting += cost; }
    void AddVoiceReleasing(int32_t cost) { voiceReleasing += cost; }
    void AddRecentVoiceCost(int32_t a, int32_t b)
    {
        recentVoiceCostA += a;
        recentVoiceCostB += b;
    }
    void AddBlockVoiceCost(int32_t a, int32_t b)
    {
        blockVoiceCostA += a;
        blockVoiceCostB += b;
    }

    EngineContext* GetContext() const { return context; }
    uint32_t GetTotalCycles() const { return totalCycles; }
    int32_t GetSynthesisBudget() const { return synthesisBudget; }
    int32_t GetMixerBudget() const { return mixerBudget; }
    int32_t GetVoiceBudget() const { return voiceBudget; }
    int32_t GetOverloadMargin() const { return overloadMargin; }
    int32_t GetSynthesisActive() const { return synthesisActive; }
    int32_t GetSynthesisPending() const { return synthesisPending; }
    int32_t GetSynthesisReleasing() const { return synthesisReleasing; }
    int32_t GetMixerActive() const { return mixerActive; }
    int32_t GetMixerPending() const { return mixerPending; }
    int32_t GetMixerReleasing() const { return mixerReleasing; }
    int32_t GetVoiceActive() const { return voiceActive; }
    int32_t GetVoiceStarting() const { return voiceStarting; }
    int32_t GetVoiceReleasing() const { return voiceReleasing; }
    int32_t GetRecentVoiceCostA() const { return recentVoiceCostA; }
    int32_t GetRecentVoiceCostB() const { return recentVoiceCostB; }
    int32_t GetBlockVoiceCostA() const { return blockVoiceCostA; }
    int32_t GetBlockVoiceCostB() const { return blockVoiceCostB; }
    // Cycles used per block: 0 before the first block, the plain mean of the first
    // blocks, then a 1:3 blend of the newest block with the average.
    uint32_t GetLoadAverage() const { return CurrentAverage(loadCount, loadSum, loadAverage); }
    uint32_t GetCyclesAverage() const { return CurrentAverage(cyclesCount, cyclesSum, cyclesAverage); }
    float GetLastLoad() const { return lastLoad; }
    float GetLastReserve() const { return lastReserve; }
    int32_t GetAverageCooldown() const { return averageCooldown; }
    int32_t GetReserveCooldown() const { return reserveCooldown; }
    int32_t GetEmergencyCooldown() const { return emergencyCooldown; }
    int32_t GetOverloadCounter() const { return overloadCounter; }
    bool IsReactiveStealing() const { return reactiveStealing.load(std::memory_order_relaxed); }
    bool IsFixedCostStealing() const { return fixedCostStealing.load(std::memory_order_relaxed); }

private:
    static uint32_t CurrentAverage(uint32_t count, uint64_t sum, uint32_t average)
    {
        if (count == 0)
            return 0;
        return count < kAverageBlocks ? uint32_t(sum / count) : average;
    }
    static void AddToAverage(uint32_t value, uint32_t& count, uint64_t& sum, uint32_t& average);
    int32_t PercentOfTotal(float percent) const { return int32_t(float(totalCycles) * percent * 0.01f); }
    // By how much a booking would exceed its budget (0 or less: it fits).
    int64_t Excess(int32_t amount, bool synthesis) const;
    // Asks the QMT manager to free the excess, once, when the booking does not fit;
    // whether it fits then.
    bool FitsAfterReclaim(int32_t amount, bool synthesis);
    void RequestRebalance();

    EngineContext* context;
    VoiceCostControl* voices = nullptr;
    uint32_t totalCycles = 0;
    int32_t synthesisBudget = 0;
    int32_t mixerBudget = 0;
    int32_t voiceBudget = 0;
    int32_t overloadMargin = 0;
    int32_t synthesisActive = 0;
    int32_t synthesisPending = 0;
    int32_t synthesisReleasing = 0;
    int32_t mixerActive = 0;
    int32_t mixerPending = 0;
    int32_t mixerReleasing = 0;
    int32_t voiceActive = 0;
    int32_t voiceStarting = 0;
    int32_t voiceReleasing = 0;
    int32_t recentVoiceCostA = 0;
    int32_t recentVoiceCostB = 0;
    int32_t blockVoiceCostA = 0;
    int32_t blockVoiceCostB = 0;
    uint32_t cyclesCount = 0;
    uint64_t cyclesSum = 0;
    uint32_t cyclesAverage = 0;
    uint32_t loadCount = 0;
    uint64_t loadSum = 0;
    uint32_t loadAverage = 0;
    int32_t averageCooldown = 0;
    int32_t reserveCooldown = 0;
    int32_t emergencyCooldown = 0;
    int32_t overloadCounter = 0;
    float lastLoad = 0.0f;
    float lastReserve = 0.0f;
    std::atomic<bool> reactiveStealing{true};
    std::atomic<bool> fixedCostStealing{true};
};

} // namespace Corvane
