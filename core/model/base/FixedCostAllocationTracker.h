#pragma once

#include <cstdint>

#include "SystemCost.h"

namespace Corvane {

class EngineContext;

// Books one element's fixed cost with the engine's ledger: requested (state 1, booked as
// pending), committed (state 2, active) and released (state 0). Every call runs with the
// cost mutex held (SystemCost::GetCostMutex). The base books nothing; its two kinds book
// synthesis and mixer cost.
class FixedCostAllocationTrackerBase
{
public:
    static constexpr int32_t kStateNone = 0;
    static constexpr int32_t kStateBooked = 1;
    static constexpr int32_t kStateCommitted = 2;

    // name: the owner's kind ("DynamicInsertEffect", "ThreeBandEQ", ...), handed on with
    // every booking for diagnostics.
    explicit FixedCostAllocationTrackerBase(const char* ownerName) : name(ownerName) {}
    virtual ~FixedCostAllocationTrackerBase() = default;

    virtual void GetCost(CostRecord& out) const;
    virtual bool TryBook(EngineContext* context, int32_t amount, bool force, bool& exceeded);
    virtual bool HasRoom(EngineContext* context) const;
    virtual void CommitBooking(EngineContext* context);
    virtual void CancelBooking(EngineContext* context);
    virtual void ReleaseCommitted(EngineContext* context);

    // Books the amount; a refusal leaves the tracker empty (state 0, amount 0).
    bool RequestAllocation(EngineContext* context, int32_t amount, bool& exceeded);
    void CommitAllocation(EngineContext* context);
    // Gives back what the tracker holds, booked or committed; nothing in state 0.
    void Release(EngineContext* context);

    const char* GetName() const { return name; }
    int32_t GetState() const { return state; }
    int32_t GetAmount() const { return amount; }

protected:
    // The ledger of the context's engine, or null.
    static SystemCost* LedgerOf(EngineContext* context);

    const char* name;
    int32_t state = kStateNone;
    int32_t amount = 0;
};

// The ledger's operations on one kind of fixed cost.
struct FixedCostKind
{
    bool (SystemCost::*tryAllocate)(int32_t, bool, bool&);
    void (SystemCost::*commit)(int32_t, bool);
    void (SystemCost::*cancel)(int32_t);
    void (SystemCost::*release)(int32_t);
    int32_t (SystemCost::*getBudget)() const;
    int32_t (SystemCost::*getActive)() const;
    bool mixer;
};

// A tracker that books one kind of cost through the ledger's operations of that kind.
class FixedKindCostAllocationTracker : public FixedCostAllocationTrackerBase
{
public:
    FixedKindCostAllocationTracker(const char* ownerName, const FixedCostKind& costKind)
        : FixedCostAllocationTrackerBase(ownerName), kind(costKind)
    {
    }

    void GetCost(CostRecord& out) const override;
    bool TryBook(EngineContext* context, int32_t amount, bool force, bool& exceeded) override;
    bool HasRoom(EngineContext* context) const override;
    void CommitBooking(EngineContext* context) override;
    void CancelBooking(EngineContext* context) override;
    void ReleaseCommitted(EngineContext* context) override;

private:
    const FixedCostKind& kind;
};

// Fixed synthesis cost: modulators and program patches.
class FixedSynthesisCostAllocationTracker : public FixedKindCostAllocationTracker
{
public:
    static const FixedCostKind kKind;
    explicit FixedSynthesisCostAllocationTracker(const char* ownerName)
        : FixedKindCostAllocationTracker(ownerName, kKind)
    {
    }
};

// Fixed mixer cost: insert effects and track and output EQs.
class FixedMixerCostAllocationTracker : public FixedKindCostAllocationTracker
{
public:
    static const FixedCostKind kKind;
    explicit FixedMixerCostAllocationTracker(const char* ownerName) : FixedKindCostAllocationTracker(ownerName, kKind)
    {
    }
};

} // namespace Corvane
