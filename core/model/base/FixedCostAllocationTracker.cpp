/*
 * Keeps one element's cost booking in step with the engine's ledger. The request, commit and
 * release methods of the base drive the state and the amount, while virtual hooks do the ledger's
 * side. The derived tracker forwards those hooks through a table of SystemCost member pointers, so
 * synthesis and mixer cost share one implementation. The hooks read the stored amount, so it must
 * stay in place until they have run.
 */
#include "FixedCostAllocationTracker.h"

#include "Engine.h"
#include "EngineContext.h"

namespace Corvane {

// Null when there is no context or the context has no engine; bookings are then refused, and the
// commit, cancel and release hooks do nothing.
SystemCost* FixedCostAllocationTrackerBase::LedgerOf(EngineContext* context)
{
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetSystemCost() : nullptr;
}

void FixedCostAllocationTrackerBase::GetCost(CostRecord& out) const
{
    out = CostRecord();
}

bool FixedCostAllocationTrackerBase::TryBook(EngineContext*, int32_t, bool, bool&)
{
    // The refusal makes a request on the plain base end in state 0; exceeded keeps the caller's
    // value.
    return false;
}

bool FixedCostAllocationTrackerBase::HasRoom(EngineContext*) const
{
    return false;
}

void FixedCostAllocationTrackerBase::CommitBooking(EngineContext*) {}
void FixedCostAllocationTrackerBase::CancelBooking(EngineContext*) {}
void FixedCostAllocationTrackerBase::ReleaseCommitted(EngineContext*) {}

// Call it on an empty tracker: the new state and amount replace the old ones without returning
// them to the ledger.
bool FixedCostAllocationTrackerBase::RequestAllocation(EngineContext* context, int32_t requested, bool& exceeded)
{
    if (TryBook(context, requested, false, exceeded)) {
        state = kStateBooked;
        amount = requested;
        return true;
    }
    state = kStateNone;
    amount = 0;
    return false;
}

// Expects a successful request before it, since the state is not checked and the amount of that
// request is what gets committed.
void FixedCostAllocationTrackerBase::CommitAllocation(EngineContext* context)
{
    CommitBooking(context);
    state = kStateCommitted;
}

void FixedCostAllocationTrackerBase::Release(EngineContext* context)
{
    if (state == kStateBooked)
        CancelBooking(context);
    else if (state == kStateCommitted)
        ReleaseCommitted(context);
    // With the state cleared, a second Release calls no hook and cannot give the same cost back
    // twice.
    state = kStateNone;
    amount = 0;
}

// The order must match the members of FixedCostKind. Cancel and release share one signature, as do
// the two getters, so swapping them would still compile.
const FixedCostKind FixedSynthesisCostAllocationTracker::kKind = {&SystemCost::TryAllocateSynthesisCost,
                                                                  &SystemCost::CommitSynthesisCost,
                                                                  &SystemCost::CancelSynthesisCost,
                                                                  &SystemCost::ReleaseSynthesisCost,
                                                                  &SystemCost::GetSynthesisBudget,
                                                                  &SystemCost::GetSynthesisActive,
                                                                  false};
const FixedCostKind FixedMixerCostAllocationTracker::kKind = {&SystemCost::TryAllocateMixerCost,
                                                              &SystemCost::CommitMixerCost,
                                                              &SystemCost::CancelMixerCost,
                                                              &SystemCost::ReleaseMixerCost,
                                                              &SystemCost::GetMixerBudget,
                                                              &SystemCost::GetMixerActive,
                                                              true};

void FixedKindCostAllocationTracker::GetCost(CostRecord& out) const
{
    // An amount of 5 gives {0, 5, 0} for synthesis cost and {0, 0, 5} for mixer cost.
    out = kind.mixer ? CostRecord{0, 0, amount} : CostRecord{0, amount, 0};
}

bool FixedKindCostAllocationTracker::TryBook(EngineContext* context, int32_t requested, bool force, bool& exceeded)
{
    SystemCost* ledger = LedgerOf(context);
    return ledger != nullptr && (ledger->*kind.tryAllocate)(requested, force, exceeded);
}

bool FixedKindCostAllocationTracker::HasRoom(EngineContext* context) const
{
    const SystemCost* ledger = LedgerOf(context);
    // Asks about the amount this tracker already holds: a budget of 100 with 90 active has room
    // for 10 but not for 11.
    return ledger != nullptr && (ledger->*kind.getBudget)() - (ledger->*kind.getActive)() >= amount;
}

void FixedKindCostAllocationTracker::CommitBooking(EngineContext* context)
{
    if (SystemCost* ledger = LedgerOf(context))
        (ledger->*kind.commit)(amount, true);
}

void FixedKindCostAllocationTracker::CancelBooking(EngineContext* context)
{
    if (SystemCost* ledger = LedgerOf(context))
        (ledger->*kind.cancel)(amount);
}

void FixedKindCostAllocationTracker::ReleaseCommitted(EngineContext* context)
{
    if (SystemCost* ledger = LedgerOf(context))
        (ledger->*kind.release)(amount);
}

} // namespace Corvane
