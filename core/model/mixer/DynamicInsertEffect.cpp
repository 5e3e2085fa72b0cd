/*
 * Runs one insert effect through two linked activations: the object's own state governs a slot in
 * the engine, and enablement governs the mixer cost of the effect in that slot. RequestSlot
 * reserves a slot, Activate takes and prepares it, and RequestActivation then books the cost.
 * ProcessSubRate moves waiting steps on, reports the slot number and lets the effect update its
 * slot. A change of type or of the enable switch reaches this state through RunOnEngine; an active
 * effect is faded out before its cost is released and booked anew. Slot and cost bookings change
 * only under the cost mutex.
 */
#include "DynamicInsertEffect.h"

#include <stdexcept>

#include "EffectAlgorithmManager.h"
#include "EffectDescriptors.h"
#include "EffectSlotManager.h"
#include "EffectSlotProcessing.h"
#include "EngineContext.h"
#include "InsertEffectGroup.h"
#include "QmtManager.h"
#include "Track.h"
#include "UuidConversions.h"
#include "ValueKinds.h"

#include "Database/SoundDatabase.pb.h"

namespace Corvane {

DynamicInsertEffect::DynamicInsertEffect(EngineContext* engineContext, InsertEffectGroup* group)
    : DynamicInsertEffectBase("Effect"), DelayedActivationBase(this), context(engineContext), owner(group)
{
    InitialiseTypedObject(&EffectTypeDescriptor, 0);
}

DynamicInsertEffect::~DynamicInsertEffect()
{
    // The job uses this object, so it has to be finished before the destructor goes on.
    if (GetSlotActivationState() != DelayedActivationBase::kIdle)
        RunOnEngine(context, [this] { DeactivateSlot(); });
    // listenedEnable points into the typed object, so the listener has to be removed before
    // DeleteTypedObject at the end.
    if (listenedEnable != nullptr)
        listenedEnable->RemoveListener(this);
    listenedEnable = nullptr;
    NotifyDeletedOnce();
    DeleteTypedObject();
}

const int* DynamicInsertEffect::GetDatabaseDataType() const
{
    // Static, because the caller gets a bare pointer that must outlive the call.
    static const int types[] = {TavuProtocolMessage::SoundDatabase::DATA_TYPE_EFFECT, 0};
    return types;
}

std::string DynamicInsertEffect::GetDisplayName() const
{
    // Numbers count from 0 inside and from 1 on display: effectNumber 2 gives "Effect 3".
    return "Effect " + std::to_string(effectNumber + 1);
}

void DynamicInsertEffect::SetEffectNumber(int32_t number)
{
    effectNumber = number;
    ApplyDefaultName();
}

EffectBase* DynamicInsertEffect::CreateObjectOfType(int type)
{
    const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::GetInstance();
    // With 5 algorithms, types 0 to 4 create an object; others give null, which the rest of the
    // class accepts as having no effect.
    if (type < 0 || type >= algorithms->GetCount())
        return nullptr;
    EffectAlgorithmBase* algorithm = algorithms->GetAlgorithm(type);
    EffectSlotConfiguration configuration(algorithm, owner != nullptr ? owner->GetGroupModulationContext() : nullptr,
                                          this, owner);
    // An owner that reports refusals itself leaves the new effect without this object as its last
    // argument. RequestActivation makes the same distinction when a cost is refused.
    const bool ownerReports = owner != nullptr && owner->ReportsRefusals();
    return algorithm->CreateEffectObject(&configuration, ownerReports ? nullptr : this);
}

void DynamicInsertEffect::CollectTypeTexts(std::vector<std::string>& texts) const
{
    texts.clear();
    if (const EffectBase* effect = GetTypedObject())
        effect->CollectTexts(texts);
}

void DynamicInsertEffect::FollowEnableOf(EffectBase* effect)
{
    // The old registration goes before a new one is made, so this object listens to at most one
    // switch. A null effect, or one without a switch, leaves it listening to none.
    if (listenedEnable != nullptr)
        listenedEnable->RemoveListener(this);
    listenedEnable = nullptr;
    if (effect != nullptr && effect->HasEnable()) {
        listenedEnable = &effect->GetEnable();
        listenedEnable->AddListener(this);
    }
}

void DynamicInsertEffect::AttachTypedObject(EffectBase* installed)
{
    FollowEnableOf(installed);
}

void DynamicInsertEffect::OnTypedObjectReplaced(EffectBase*)
{
    // The pointer to the old effect's switch must not outlast that effect; AttachTypedObject
    // follows the new one.
    FollowEnableOf(nullptr);
}

void DynamicInsertEffect::OnTypeAboutToChange()
{
    RunOnEngine(context, [] {});
}

void DynamicInsertEffect::OnChildValueChanged(Object* child, int changeMode)
{
    if (child == &typeParameter)
        OnTypeAboutToChange();
    DynamicInsertEffectBase::OnChildValueChanged(child, changeMode);
}

void DynamicInsertEffect::OnTypeChanged()
{
    DynamicInsertEffectBase::OnTypeChanged();
    RunOnEngine(context, [this] {
        const int32_t state = GetSlotActivationState();
        // Without an active slot there is no cost to adjust, since Activate calls
        // RequestActivation once the slot is there.
        if (state != DelayedActivationBase::kActive && state != DelayedActivationBase::kDeactivationPending)
            return;
        switch (enablement.GetState()) {
        case DelayedActivationBase::kIdle:
            RequestActivation();
            break;
        case DelayedActivationBase::kActivationPending:
            // The waiting booking was made for the old type. It is let through and dropped at
            // once, after which the cost is asked for again with the new type.
            enablement.SetDeactivateAfterActivation(true);
            break;
        case DelayedActivationBase::kActive:
            // The old cost is replaced even if the effect stays enabled, because the new type may
            // cost a different amount.
            enablement.SetState(DelayedActivationBase::kDeactivationPending);
            enablement.SetDelay(BlockCounter(), DelayedActivationBase::kExceededDelayBlocks);
            break;
        default:
            break;
        }
    });
}

void DynamicInsertEffect::ObjectValueChanged(Object* object, int)
{
    // Other objects can report here too; only the switch being followed matters.
    if (object == nullptr || object != listenedEnable)
        return;
    RunOnEngine(context, [this] {
        const int32_t state = GetSlotActivationState();
        if (state != DelayedActivationBase::kActive && state != DelayedActivationBase::kDeactivationPending)
            return;
        const EffectBase* effect = GetTypedObject();
        const bool enabled = effect != nullptr && effect->IsEnabled();
        switch (enablement.GetState()) {
        case DelayedActivationBase::kIdle:
            // No check of enabled is needed, as RequestActivation returns at once for a disabled
            // effect.
            RequestActivation();
            break;
        case DelayedActivationBase::kActivationPending:
            // Switching back on during the wait does not clear the flag. The booking is then
            // dropped once and asked for again by OnEnablementDeactivated.
            if (!enabled)
                enablement.SetDeactivateAfterActivation(true);
            break;
        case DelayedActivationBase::kActive:
            if (!enabled) {
                enablement.SetState(DelayedActivationBase::kDeactivationPending);
                enablement.SetDelay(BlockCounter(), DelayedActivationBase::kExceededDelayBlocks);
            }
            break;
        // A fade already under way needs nothing more: when it ends, RequestActivation reads the
        // switch as it is then.
        default:
            break;
        }
    });
}

const std::atomic<uint32_t>* DynamicInsertEffect::BlockCounter() const
{
    return context != nullptr ? context->GetBlockCounterPointer() : nullptr;
}

// Null without a slot manager or when slot is outside the records: with 64 records, only 0 to 63
// give a pointer. Callers have to test for null.
EffectSlotState* DynamicInsertEffect::SlotState() const
{
    EffectSlotManager* slots = context != nullptr ? context->GetEffectSlotManager() : nullptr;
    return slots != nullptr && slot < slots->GetNumRecords() ? &slots->GetState(slot) : nullptr;
}

EffectSlotProcessor* DynamicInsertEffect::SlotProcessor() const
{
    EffectSlotManager* slots = context != nullptr ? context->GetEffectSlotManager() : nullptr;
    return slots != nullptr && slot < slots->GetNumRecords() ? &slots->GetProcessor(slot) : nullptr;
}

void DynamicInsertEffect::RequestSlot(uint8_t requestTag)
{
    AssertEngineSide(GetContext());
    tag = requestTag;
    EffectSlotManager* slots = context != nullptr ? context->GetEffectSlotManager() : nullptr;
    if (slots == nullptr)
        return;
    bool wait = false;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // The pool is already fully spoken for before this request is counted, so one slot is
        // asked back from transitions first.
        if (slots->GetReservations() >= slots->GetAvailable())
            if (QmtManager* qmt = context->GetQmtManager())
                qmt->ReclaimFromTransitions(0, 1, 0);
        slots->AddReservation();
        reserved = true;
        // The count includes the reservation just added. With 8 slots of which 6 are used, 2 are
        // free: a total of 2 reservations goes ahead at once, and a third has to wait.
        wait = slots->GetReservations() > slots->GetSlotCount() - slots->GetUsedCount();
    }
    SetBlockCounter(BlockCounter());
    if (wait) {
        SetState(DelayedActivationBase::kActivationPending);
        SetDelay(BlockCounter(), DelayedActivationBase::kExceededDelayBlocks);
        return;
    }
    // The lock is given up before this point, because Activate takes it again through
    // AllocateSlot.
    SetState(DelayedActivationBase::kActive);
    Activate();
    if (GetDeactivateAfterActivation())
        Deactivate();
}

bool DynamicInsertEffect::AllocateSlot()
{
    EffectSlotManager* slots = context != nullptr ? context->GetEffectSlotManager() : nullptr;
    if (slots == nullptr)
        return false;
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // A slot already held is kept, so repeated calls are harmless and return true. If none is
    // free, the reservation stays for the next try.
    if (slot == kNone) {
        const int32_t taken = slots->TakeSlot();
        if (taken >= 0) {
            slot = uint8_t(taken);
            // Taking the slot used up the reservation.
            reserved = false;
        }
    }
    return slot != kNone;
}

bool DynamicInsertEffect::CanActivate() const
{
    // Despite being const, this takes the slot when it can, so a positive answer cannot be undone
    // by another effect before Activate runs.
    return const_cast<DynamicInsertEffect*>(this)->AllocateSlot();
}

void DynamicInsertEffect::Activate()
{
    if (!AllocateSlot())
        return;
    EffectSlotState* state = SlotState();
    EffectSlotProcessor* record = SlotProcessor();
    if (state == nullptr || record == nullptr)
        return;
    // The tag and stamp go in before AssignSlot receives the state. The cost is requested last, as
    // it concerns an effect that already has its slot.
    state->tag = tag;
    state->stamp = int32_t(context->GetBlockCounter());
    EffectSlotProcessing::AssignSlot(*record, *state);
    RequestActivation();
}

void DynamicInsertEffect::DeactivateSlot()
{
    AssertEngineSide(GetContext());
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        enablement.GetTracker().Release(context);
    }
    enablement.SetState(DelayedActivationBase::kIdle);
    enablement.SetDeactivateAfterActivation(false);
    if (EffectBase* effect = GetTypedObject())
        effect->OnDeactivated();
    // An activation still waiting has not been through Activate, so its record was never prepared
    // and is left alone.
    const int32_t state = GetSlotActivationState();
    if (state == DelayedActivationBase::kActive || state == DelayedActivationBase::kDeactivationPending) {
        EffectSlotState* slotState = SlotState();
        EffectSlotProcessor* record = SlotProcessor();
        if (record != nullptr)
            EffectSlotProcessing::ResetSlot(*record);
        if (slotState != nullptr) {
            slotState->tag = EffectSlotState::kNoTag;
            slotState->SetEnabled(false);
            slotState->SelectAlgorithm(0);
            slotState->stamp = int32_t(context->GetBlockCounter());
        }
    }
    if (EffectSlotManager* slots = context != nullptr ? context->GetEffectSlotManager() : nullptr) {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // The record was cleared above, before the slot is freed, since from here another effect
        // may take it.
        if (slot != kNone && slots->IsTaken(slot))
            slots->FreeSlot(slot);
        // AllocateSlot clears this flag when it takes a slot, so either a slot is freed or a
        // reservation is cancelled, not both. The pending count is lowered only while above 0.
        if (reserved) {
            if (slots->GetPendingFree() > 0)
                slots->AddPendingFree(-1);
            slots->CancelReservation();
        }
    }
    // Reset only now, because SlotState, SlotProcessor and FreeSlot above still needed the number.
    slot = kNone;
    reserved = false;
    tag = kNone;
    SetState(DelayedActivationBase::kIdle);
    SetDeactivateAfterActivation(false);
}

void DynamicInsertEffect::RequestActivation()
{
    EffectBase* effect = GetTypedObject();
    // A disabled effect keeps its slot but books no cost; switching it on leads back here.
    if (effect == nullptr || !effect->IsEnabled())
        return;
    const int32_t cost = effect->GetAlgorithm() != nullptr ? effect->GetAlgorithm()->GetFixedMixerCost() : 0;
    bool booked = false;
    bool exceeded = false;
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        booked = enablement.GetTracker().RequestAllocation(context, cost, exceeded);
    }
    if (!booked) {
        // A refusal has one of two outcomes: the owner's track is disabled with a reason, or just
        // this effect switches itself off.
        if (owner != nullptr && owner->ReportsRefusals()) {
            if (Track* target = owner->GetReportTarget())
                target->DisableTrack(kInsufficientCostReason);
        } else {
            effect->DisableSelf();
        }
        return;
    }
    enablement.SetBlockCounter(BlockCounter());
    // The booking was accepted but goes over the limit for now, so the effect waits until
    // CanEnablementActivate can commit it.
    if (exceeded) {
        enablement.SetState(DelayedActivationBase::kActivationPending);
        enablement.SetDelay(BlockCounter(), DelayedActivationBase::kExceededDelayBlocks);
        return;
    }
    enablement.SetState(DelayedActivationBase::kActive);
    enablement.Activate();
    if (enablement.GetDeactivateAfterActivation())
        enablement.Deactivate();
}

void DynamicInsertEffect::OnEnablementActivated()
{
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // After a wait, CanEnablementActivate has already committed the cost; on the direct path
        // it happens here. The test prevents a second commit.
        if (enablement.GetTracker().GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
            enablement.GetTracker().CommitAllocation(context);
    }
    if (EffectBase* effect = GetTypedObject())
        effect->OnActivated();
}

bool DynamicInsertEffect::CanEnablementActivate() const
{
    auto& tracker = const_cast<Enablement&>(enablement).GetTracker();
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    // Asking commits the cost if possible, although the method is const; the answer is whether the
    // tracker ended up committed.
    if (tracker.GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
        tracker.CommitAllocation(context);
    return tracker.GetState() == FixedCostAllocationTrackerBase::kStateCommitted;
}

void DynamicInsertEffect::OnEnablementDeactivated()
{
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // The old cost is returned before a new one is requested. Going from a cost of 30 to one
        // of 50, the two are never held together as 80.
        enablement.GetTracker().Release(context);
    }
    enablement.SetState(DelayedActivationBase::kIdle);
    enablement.SetDeactivateAfterActivation(false);
    if (EffectBase* effect = GetTypedObject())
        effect->OnDeactivated();
    // Books again for the current effect if it is enabled, as after a change of type; a disabled
    // one stays idle.
    RequestActivation();
}

void DynamicInsertEffect::ProcessSubRate(const ModulationSourceData* voices, uint8_t& out)
{
    // While paused, out is not written, so the caller's slot byte keeps its last value.
    if (GetPauseCount() != 0)
        return;
    // Runs before the state is read, so a change it makes already counts in this call.
    Update();
    const int32_t state = GetSlotActivationState();
    if (state != DelayedActivationBase::kActive && state != DelayedActivationBase::kDeactivationPending) {
        out = kNone;
        return;
    }
    out = slot;
    EffectSlotState* slotState = SlotState();
    EffectSlotProcessor* record = SlotProcessor();
    if (slotState == nullptr || record == nullptr)
        return;
    // At generation 7, a settledGeneration of 6 keeps the cost booked; it is released once the
    // record reaches 7 with the slot switched off.
    if (enablement.GetState() == DelayedActivationBase::kDeactivationPending) {
        // The cost goes once the audio side has faded to "Off".
        if (!slotState->enabled && record->settledGeneration == slotState->generation)
            enablement.Deactivate();
    } else if (enablement.GetState() == DelayedActivationBase::kActivationPending) {
        if (enablement.CanActivate()) {
            enablement.SetState(DelayedActivationBase::kActive);
            enablement.Activate();
            if (enablement.GetDeactivateAfterActivation())
                enablement.Deactivate();
        }
    }
    // The last argument is false during a pending deactivation, which has the effect updated as
    // off. That has to happen before the test above can succeed in a later call.
    if (EffectBase* effect = GetTypedObject())
        effect->UpdateSlot(voices, *slotState, *record, enablement.GetState() == DelayedActivationBase::kActive);
}

CostRecord DynamicInsertEffect::GetCost() const
{
    CostRecord cost{};
    cost.mixer = enablement.GetTracker().GetAmount();
    return cost;
}

void DynamicInsertEffect::WriteToMessage(TavuProtocolMessage::Effect& message) const
{
    const Value name = const_cast<DynamicInsertEffect*>(this)->GetNameParameter().GetValue();
    message.set_name(name.IsText() ? TextOfValue(name) : std::string());
    const EffectBase* effect = GetTypedObject();
    const EffectAlgorithmBase* algorithm = effect != nullptr ? effect->GetAlgorithm() : nullptr;
    // Without an effect or algorithm, the id for number 0 is stored, so the field is filled in
    // either case.
    message.set_type_uuid(algorithm != nullptr ? algorithm->GetUuid().ToBytes() : MakeEffectId(0).ToBytes());
    std::string data;
    if (effect != nullptr && effect->WriteToBuffer(data))
        message.set_data(data);
    std::string copied;
    GetCopiedFromUuidForStorage(copied);
    if (!copied.empty())
        message.set_copied_from_uuid(copied);
}

void DynamicInsertEffect::ReadFromMessage(const TavuProtocolMessage::Effect& message)
{
    Poco::UUID uuid;
    // An id that is not 16 bytes long or cannot be converted becomes the null id, and the read
    // goes on.
    if (message.type_uuid().size() != 16 || !UuidFromBytes(message.type_uuid(), uuid))
        uuid = Poco::UUID::null();
    // The type comes first, because it decides which effect object receives the data below; data
    // read earlier would go to the previous one.
    typeParameter.SetValueFromStorage(UuidValue(uuid));
    // An equal name is skipped, so reading back a default such as "Effect 1" does not mark the
    // name as changed.
    if (message.name() != TextOfValue(GetNameParameter().GetValue())) {
        GetNameParameter().SetValueFromStorage(TextValue(message.name()));
        MarkNameChanged();
    }
    if (EffectBase* effect = GetTypedObject(); effect != nullptr && !message.data().empty())
        effect->ReadFromBuffer(message.data());
    SetCopiedFromUuidFromStorage(message.copied_from_uuid());
}

} // namespace Corvane
