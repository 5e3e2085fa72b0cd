/*
 * Takes a track's sounding data from activation to release: it books the fixed mixer cost,
 * reserves a mixer channel, turns both into a committed cost and a slot, and gives them back at
 * the end. When resources are short the data stays in the activating state, and the block step
 * tries again until both are held. A request to deactivate made in the meantime is carried out as
 * soon as the activation succeeds. The cost mutex is held in short scopes that end before the
 * track is disabled or the performance's routing flag is set.
 */
#include "SoundingTrackData.h"

#include "Engine.h"
#include "EngineContext.h"
#include "Mixer.h"
#include "Performance.h"
#include "QmtManager.h"
#include "Track.h"

namespace Corvane {

SoundingTrackData::SoundingTrackData(Track& owner, int32_t initialMode)
    : QmtStateMachine(owner.GetContext(), initialMode), track(owner)
{
}

SoundingTrackData::~SoundingTrackData() = default;

Performance* SoundingTrackData::GetPerformance() const
{
    return track.GetPerformance();
}

int32_t SoundingTrackData::GetPerformanceSlotIndex() const
{
    Performance* performance = GetPerformance();
    return performance != nullptr ? performance->GetSlotIndex() : 0;
}

int32_t SoundingTrackData::GetFixedMixerCost() const
{
    return track.GetFixedMixerCost();
}

bool SoundingTrackData::HasLedger() const
{
    EngineContext* context = track.GetContext();
    Engine* engine = context != nullptr ? context->GetEngine() : nullptr;
    return engine != nullptr && engine->GetSystemCost() != nullptr;
}

int32_t SoundingTrackData::CurrentBlock() const
{
    return blockCounter != nullptr ? int32_t(blockCounter->load(std::memory_order_acquire)) : 0;
}

void SoundingTrackData::Activate(bool activationMode)
{
    EngineContext* context = track.GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    // A context without an engine has no budget to book against.
    const bool budgeted = HasLedger();
    bool mustWait = false;
    bool refused = false;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        if (budgeted) {
            mixerCost.RequestAllocation(context, GetFixedMixerCost(), mustWait);
            refused = mixerCost.GetState() != FixedCostAllocationTrackerBase::kStateBooked;
        }
    }
    // Tested outside the scope above, so the mutex is free when the track is disabled. Nothing has
    // been reserved at the mixer yet, and the activation state is unchanged.
    if (refused) {
        track.DisableTrack(kInsufficientCostReason);
        return;
    }
    if (mixer != nullptr) {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        Mixer::ChannelSlots& slots = mixer->GetChannelSlots();
        if (slots.GetReservations() >= slots.GetAvailable())
            if (QmtManager* qmt = context->GetQmtManager())
                qmt->ReclaimFromTransitions(1, 0, 0);
        slots.AddReservation();
        // The count includes the reservation just added. With 16 slots and 14 in use, a second
        // reservation still fits, while a third (3 > 2) has to wait.
        if (slots.GetReservations() > slots.GetSlotCount() - slots.GetUsedCount())
            mustWait = true;
        reservation = true;
    }
    mode = activationMode ? 1 : 0;
    if (mustWait) {
        blockCounter = context != nullptr ? context->GetBlockCounterPointer() : nullptr;
        deadlineBlock = int32_t(uint32_t(CurrentBlock()) + uint32_t(kActivationWaitBlocks));
        SetActivationState(kActivating);
        return;
    }
    SetActivationState(kActive);
    OnActivated();
    if (deactivateWhenActivated)
        Deactivate();
}

// Can be called repeatedly: a booked cost is committed once, and a slot is asked for until one is
// given. After a wait, OnActivated calls it again and finds nothing left to do.
bool SoundingTrackData::CompleteActivation()
{
    EngineContext* context = track.GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (mixerCost.GetState() == FixedCostAllocationTrackerBase::kStateBooked)
        mixerCost.CommitAllocation(context);
    if (mixerSlot < 0 && mixer != nullptr) {
        mixerSlot = mixer->AllocateChannel(GetPerformanceSlotIndex());
        // Taking the slot consumed the reservation.
        if (mixerSlot >= 0)
            reservation = false;
    } else if (mixerSlot >= 0 && reservation && mixer != nullptr) {
        // A slot handed in from outside leaves the reservation unused.
        mixer->GetChannelSlots().CancelReservation();
        reservation = false;
    }
    // Without a ledger no cost is ever booked, so the cost counts as settled and the slot alone
    // decides.
    const bool committed = !HasLedger() || mixerCost.GetState() == FixedCostAllocationTrackerBase::kStateCommitted;
    return committed && mixerSlot >= 0;
}

void SoundingTrackData::ReleaseResources()
{
    EngineContext* context = track.GetContext();
    Mixer* mixer = context != nullptr ? context->GetMixer() : nullptr;
    bool routingChanged = false;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        if (mixerSlot >= 0) {
            if (mixer != nullptr)
                mixer->FreeChannel(mixerSlot);
            // Marks the slot as given up, so that a second release does not free a channel that
            // may belong to another track by then.
            mixerSlot = -1;
            routingChanged = true;
        }
        if (reservation && mixer != nullptr) {
            Mixer::ChannelSlots& slots = mixer->GetChannelSlots();
            if (slots.GetPendingFree() > 0)
                slots.AddPendingFree(-1);
            slots.CancelReservation();
        }
        reservation = false;
        mixerCost.Release(context);
    }
    // Set after the mutex is released, and only when a slot was really given up; dropping a mere
    // reservation changes no routing.
    if (routingChanged)
        if (Performance* performance = GetPerformance())
            performance->GetRoutingChangedFlag().Set();
    SetActivationState(kInactive);
    deactivateWhenActivated = false;
    mode = 0;
    Reset();
}

void SoundingTrackData::OnActivated()
{
    CompleteActivation();
    if (Performance* performance = GetPerformance())
        performance->GetRoutingChangedFlag().Set();
}

void SoundingTrackData::UpdateBlock()
{
    const int32_t transition = GetState();
    // The transition is already on its way out before the activation has finished, so the
    // activation is abandoned.
    if (GetActivationState() == kActivating
        && (transition == kWaitingForRelease || transition == kHolding || transition == kFadingOut))
        Deactivate();
    // Read again because the call above may have made the data inactive, in which case neither
    // branch below applies.
    const int32_t state = GetActivationState();
    if (state == kActivating) {
        if (IsReadyToActivate()) {
            SetActivationState(kActive);
            OnActivated();
            if (deactivateWhenActivated)
                Deactivate();
        }
    } else if (state == kDeactivating) {
        // The unsigned difference stays right when the counter wraps. With a deadline of 102,
        // block 102 gives 0 and changes nothing, while block 103 gives 1 and deactivates.
        if (int32_t(uint32_t(CurrentBlock()) - uint32_t(deadlineBlock)) > 0)
            Deactivate();
    }
    ProcessBlock();
}

void SoundingTrackData::HandleMidiEvent(uint64_t, const MidiMessage&)
{
    if (IsActiveOrDeactivating() && GetState() == kWaitingForRelease && IsIdle())
        StartHold();
}

void DisposeSoundingData(SoundingTrackDataList& list)
{
    for (SoundingTrackData*& data : list) {
        if (data == nullptr)
            continue;
        // Called before the delete because a virtual call from the base destructor would no longer
        // reach the derived class.
        data->OnDispose();
        delete data;
        // The loop variable refers to the list's own entry, so the list keeps its length but holds
        // only nulls, and a second pass does nothing.
        data = nullptr;
    }
}

void SoundingTrackData::GetCost(CostRecord& out) const
{
    CostRecord booked;
    mixerCost.GetCost(booked);
    // Overwrites the record rather than adding to it, so derived classes call this first and then
    // add their own costs.
    out = CostRecord{0, 0, booked.mixer};
}

} // namespace Corvane
