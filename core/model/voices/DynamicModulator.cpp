/*
 * Implements a modulator slot: a replaceable modulator object behind a source that selectors keep
 * pointing at while the kind is swapped, with an undoable type change that also puts the
 * references back. The slot forwards output reads to a sub-rate block built by the current
 * modulator, and a block counts only while the kind recorded beside it matches the slot's kind.
 * The common variant owns one block, runs it on lane 0 and may run only after its fixed cost is
 * reserved and committed. The voice variant keeps its blocks in the processor slots of each voice
 * vector, starts lanes as voices begin, and can also run one shared block for readers without a
 * voice. Swapping a kind therefore goes in order: give up the old block and cost, install the new
 * modulator, then drop references that are no longer valid.
 */
#include "DynamicModulator.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "ContextWriteLock.h"
#include "DynamicModulatorList.h"
#include "EngineContext.h"
#include "ModulationContext.h"
#include "ModulationDescriptors.h"
#include "ModulatorKinds.h"
#include "ModulatorLaneBlocks.h"
#include "ObjectDirectory.h"
#include "SharedDescriptors.h"
#include "SoundingVoiceVector.h"
#include "SystemCost.h"
#include "Voice.h"

namespace Corvane {

namespace {
// Lane mask with only lane 0 set. A modulator that runs once for everyone is processed under it,
// and SpreadLaneZero must follow so that the other lanes show the same output.
constexpr FourInts kLaneZero{ModulatorBaseSubRateParams::kAllOnes, 0, 0, 0};
// Chains of related voices are short; a chain that loops is not followed for ever.
constexpr int32_t kMaxRelatedSteps = 1024;

// The caller supplies holder so that the reference outlives this call; the returned raw pointer
// should be used only while holder is in scope. Null comes back without a context or directory, or
// when the object found is not a ServerObject.
ServerObject* ResolvePath(EngineContext* context, const std::string& path, ObjectReference& holder)
{
    ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
    if (directory == nullptr)
        return nullptr;
    holder = directory->GetObject(path);
    return dynamic_cast<ServerObject*>(holder.get());
}

// Reads one output of a block for all four lanes. A missing block or an index outside the outputs
// gives zeros for both values and steps, so callers need no check of their own.
void CopyOutput(FourFloats& values, FourFloats& steps, const ModulatorBaseSubRateParams* block, int outputIndex)
{
    if (block == nullptr || outputIndex < 0 || outputIndex >= ModulatorBaseSubRateParams::kNumOutputs) {
        values.fill(0.0f);
        steps.fill(0.0f);
        return;
    }
    values = block->outputs[size_t(outputIndex)].values;
    steps = block->outputs[size_t(outputIndex)].steps;
}
} // namespace

// ---------------------------------------------------------------------------------------

ReferenceSnapshot::ReferenceSnapshot(EngineContext* engineContext, std::vector<Reference> saved)
    : context(engineContext), references(std::move(saved))
{
}

// A selector that can't be found makes the result false but doesn't stop the loop, so the
// remaining references are still put back.
bool ReferenceSnapshot::Restore() const
{
    bool restored = true;
    for (const Reference& reference : references) {
        // Declared inside the loop so that each selector's reference lasts until its value has
        // been set, and no longer.
        ObjectReference holder;
        ServerObject* selector = ResolvePath(context, reference.path, holder);
        if (selector == nullptr) {
            restored = false;
            continue;
        }
        selector->SetValue(IntValue(reference.sourceId), kChangeModeRealTime);
    }
    return restored;
}

// ---------------------------------------------------------------------------------------

DynamicModulatorTypeChangeAction::DynamicModulatorTypeChangeAction(ServerObject& typeParameter, ServerObject& slot,
                                                                   const Value& newValue)
    : TypeChangeAction(typeParameter, slot, newValue), context(slot.GetContext()), slotPath(slot.GetFullPath())
{
}

DynamicModulatorTypeChangeAction::~DynamicModulatorTypeChangeAction() = default;

// The references must be taken before the base class changes the type, because the change resets
// selectors whose source the new kind makes invalid.
bool DynamicModulatorTypeChangeAction::Perform()
{
    // A separate flag is needed because a null snapshot is also a valid result: it means that no
    // selector pointed at the slot.
    if (!captured) {
        ObjectReference holder;
        auto* slot = dynamic_cast<DynamicModulator*>(ResolvePath(context, slotPath, holder));
        if (slot == nullptr)
            return false;
        snapshot = slot->CaptureReferences();
        captured = true;
    }
    return TypeChangeAction::Perform();
}

// The type goes back first, so that the old kind is in place when the selectors are given their
// former source ids. If that step fails, the references are left alone, and the snapshot is
// discarded either way.
bool DynamicModulatorTypeChangeAction::Undo()
{
    bool result = TypeChangeAction::Undo();
    if (result && snapshot != nullptr)
        result = snapshot->Restore();
    // A redo takes the references afresh.
    snapshot.reset();
    captured = false;
    return result;
}

// ---------------------------------------------------------------------------------------

DynamicModulator::DynamicModulator(const char* name, ModulationContext* context)
    : Storable(name), ModulationSource(""), ownerContext(context)
{
    AddParameter(&enable, "Enable", &BoolNonModulatableDescriptor, IntValue(1), 1);
}

DynamicModulator::~DynamicModulator()
{
    // Selectors are set back to source 0 while this object still exists, as they hold links into
    // its list.
    ClearReferences();
    NotifyDeletedOnce();
}

// Called from the constructor bodies of the derived classes, each with its own type descriptor.
// The slot starts at kind 0, which is shown as "Off".
void DynamicModulator::InitialiseSlot(ParameterDescriptor* typeDescriptor)
{
    InitialiseTypedObject(typeDescriptor, 0);
}

// Without a parent list the sub-rate multiple falls back to 1.
ModulatorBase* DynamicModulator::CreateObjectOfType(int kind)
{
    const DynamicModulatorListBase* list = GetList();
    return ModulatorKinds::Create(kind, *this, list != nullptr ? list->GetSubRateMultiple() : 1, IsVoiceSlot());
}

void DynamicModulator::OnTypedObjectInstalled(ModulatorBase* installed)
{
    // The activity is asked for once, without a vector, and cached. It has to be refreshed here
    // because each kind may answer differently.
    kindActive.store(installed->IsSourceActive(nullptr), std::memory_order_release);
    // The users stay with the slot when its kind changes; the old kind goes with its count.
    for (int32_t i = macroUsers.load(std::memory_order_acquire); i > 0; --i)
        installed->AddMacroUser();
}

// Null while the slot has no parent, or when the parent is not a modulator list; callers have to
// handle both.
DynamicModulatorListBase* DynamicModulator::GetList() const
{
    return dynamic_cast<DynamicModulatorListBase*>(GetServerParent());
}

// A slot that is not in the object tree has no parent to ask, so the context comes from the
// modulation context given at construction.
EngineContext* DynamicModulator::GetContext() const
{
    if (GetServerParent() != nullptr)
        return Storable::GetContext();
    return ownerContext != nullptr ? ownerContext->GetEngineContext() : nullptr;
}

std::string DynamicModulator::GetDisplayName() const
{
    const int32_t kind = GetKind();
    if (kind == 0)
        return "Off";
    const ModulatorBase* modulator = GetTypedObject();
    // A kind without its class yet is named by its type text.
    const std::string shortName = ModulatorKinds::IsBuilt(kind) && modulator != nullptr
                                      ? std::string(modulator->GetShortTypeName())
                                      : std::string(ModulatorKinds::Get(kind).typeText);
    const DynamicModulatorListBase* list = GetList();
    // The number at the end is the list's count for this kind, not the slot's index. With a prefix
    // "P", a short name "X" and a count of 2 the result is "P X 2"; without a list the number is
    // 1.
    const int32_t count = list != nullptr ? list->CountSlotsOfKind(kind) : 1;
    std::string name = list != nullptr && !list->GetNamePrefix().empty() ? list->GetNamePrefix() + " " : "";
    return name + shortName + " " + std::to_string(count);
}

void DynamicModulator::OnChildValueChanged(Object* child, int changeMode)
{
    if (child == &typeParameter) {
        // The engine leaves the slot alone while its modulator is replaced.
        ExecuteEdit([&] {
            // Must come before the base call, which handles the type change: the block and the
            // reserved cost still belong to the old modulator and have to be given up while it
            // exists.
            PrepareKindChange();
            Storable::OnChildValueChanged(child, changeMode);
        });
        // Runs after the edit, since only then can the selectors' descriptors judge their source
        // ids against the new kind.
        DropInvalidReferences();
        return;
    }
    Storable::OnChildValueChanged(child, changeMode);
    if (child == &enable)
        OnEnableChanged();
}

void DynamicModulator::GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                                       int outputIndex) const noexcept
{
    CopyOutput(values, steps, GetSubRateParams(data), outputIndex);
}

void DynamicModulator::GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept
{
    FourFloats steps;
    GetOutputValues(out, steps, data, outputIndex);
}

void DynamicModulator::GetValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                                 int outputIndex) const noexcept
{
    GetOutputValues(values, steps, data, outputIndex);
}

bool DynamicModulator::IsActive(const ModulationSourceData*) const noexcept
{
    return KindIsActive();
}

// Without a modulator the slot still presents output 0, so it remains selectable as a source.
bool DynamicModulator::HasOutput(int outputIndex) const
{
    const ModulatorBase* modulator = GetTypedObject();
    return modulator != nullptr ? modulator->HasOutput(outputIndex) : outputIndex == 0;
}

// The stored slot name is followed by the modulator's name for the output that sourceId stands
// for. The cast is needed because the name parameter is reached through a non-const accessor and
// is only read here.
std::string DynamicModulator::GetName(int sourceId) const
{
    const ModulatorBase* modulator = GetTypedObject();
    std::string name = const_cast<DynamicModulator*>(this)->GetNameParameter().GetStoredValue();
    if (modulator != nullptr)
        name += modulator->GetOutputName(OutputIndexOfId(sourceId));
    return name;
}

int DynamicModulator::GetCategory() const
{
    const ModulatorBase* modulator = GetTypedObject();
    return modulator != nullptr ? modulator->GetSourceCategory() : kCategoryOff;
}

void DynamicModulator::AttachSelector(ModulationSourceSelector* selector)
{
    // The link lives inside the selector, so the list owns nothing, and a selector must be
    // detached before it goes away.
    selectors.Append(selector->GetSourceLink());
    // The count is published separately so that it can be read without touching the list. Each
    // change of the list has to be followed by this store.
    selectorCount.store(selectors.GetCount(), std::memory_order_release);
}

void DynamicModulator::DetachSelector(ModulationSourceSelector* selector)
{
    selectors.Remove(selector->GetSourceLink());
    selectorCount.store(selectors.GetCount(), std::memory_order_release);
}

void DynamicModulator::AddMacroUser()
{
    // The slot keeps its own count beside the modulator's, because a modulator installed later is
    // given its users from this number.
    macroUsers.store(macroUsers.load(std::memory_order_acquire) + 1, std::memory_order_release);
    if (ModulatorBase* modulator = GetTypedObject())
        modulator->AddMacroUser();
}

void DynamicModulator::RemoveMacroUser()
{
    // Never below 0, as the kinds count.
    if (const int32_t users = macroUsers.load(std::memory_order_acquire); users > 0)
        macroUsers.store(users - 1, std::memory_order_release);
    if (ModulatorBase* modulator = GetTypedObject())
        modulator->RemoveMacroUser();
}

// Returns a copy of the pointers, so callers may set selectors while they walk it even though that
// relinks the list itself.
std::vector<ModulationSourceSelector*> DynamicModulator::CollectSelectors() const
{
    std::vector<ModulationSourceSelector*> collected;
    collected.reserve(size_t(selectors.GetCount()));
    for (auto* link = selectors.GetFirst(); link != nullptr; link = link->next)
        collected.push_back(link->element);
    return collected;
}

// Moves the slot to a new index and makes its selectors follow. firstId is the source id of output
// 0 of slot 0, and each slot takes four consecutive ids.
void DynamicModulator::RenumberReferences(int32_t firstId, int32_t newIndex)
{
    SetSlotIndex(newIndex);
    // Setting a selector moves it in and out of the list: walk a copy.
    for (ModulationSourceSelector* selector : CollectSelectors()) {
        const int32_t current = selector->GetSourceId();
        // Keeps the output and replaces the slot. With firstId 100, an id of 107 means slot 1,
        // output 3; moved to index 3 it becomes 100 + 12 + 3 = 115. This relies on current not
        // being below firstId, as the remainder would otherwise be negative.
        const int32_t moved = firstId + 4 * newIndex + (current - firstId) % 4;
        // An unchanged id causes no value change, so the selector's cached source has to be
        // refreshed explicitly.
        if (moved == current)
            selector->RefreshCachedSource();
        else
            selector->SetValue(IntValue(moved), kChangeModeDirect);
    }
}

// Stores paths and ids instead of pointers, so a selector object that is recreated before the undo
// can still be found. Null means that there was nothing to save.
std::unique_ptr<ReferenceSnapshot> DynamicModulator::CaptureReferences() const
{
    const std::vector<ModulationSourceSelector*> referencing = CollectSelectors();
    if (referencing.empty())
        return nullptr;
    std::vector<ReferenceSnapshot::Reference> references;
    references.reserve(referencing.size());
    for (const ModulationSourceSelector* selector : referencing)
        references.push_back({selector->GetFullPath(), selector->GetSourceId()});
    return std::make_unique<ReferenceSnapshot>(GetContext(), std::move(references));
}

void DynamicModulator::ClearReferences()
{
    if (selectors.IsEmpty())
        return;
    // Taken only when there are selectors to reset, so destroying an unreferenced slot doesn't
    // need the lock.
    ContextWriteLock lock(GetContext());
    for (ModulationSourceSelector* selector : CollectSelectors())
        selector->SetValue(IntValue(0), kChangeModeDirect);
    // A selector that could not be set (it refused the value) no longer points here.
    while (auto* link = selectors.GetFirst())
        selectors.Remove(*link);
    // The loop above removes links directly and bypasses DetachSelector, so the published count
    // has to be cleared by hand.
    selectorCount.store(0, std::memory_order_release);
}

void DynamicModulator::DropInvalidReferences()
{
    for (ModulationSourceSelector* selector : CollectSelectors()) {
        const ParameterDescriptor* descriptor = selector->GetParameterDescriptor();
        // Ids that are still valid stay untouched, so a selector keeps its output across a kind
        // change where the new kind has it too. A selector without a descriptor can't be judged
        // and is left as it is.
        if (descriptor != nullptr && !descriptor->IsValidValue(IntValue(selector->GetSourceId())))
            selector->SetValue(IntValue(0), kChangeModeDirect);
    }
}

void DynamicModulator::WriteToMessage(TavuProtocolMessage::Modulator& message) const
{
    auto& self = const_cast<DynamicModulator&>(*this);
    message.set_name(self.GetNameParameter().GetStoredValue());
    BoolParameter::WriteToMessage(enable, *message.mutable_enable());
    const int32_t kind = GetKind();
    // Kind 0 has no alternative in the message, so it is stored as an unset modulator type.
    if (kind == 0) {
        message.clear_modulator_type();
        return;
    }
    const google::protobuf::FieldDescriptor* field =
        message.GetDescriptor()->FindFieldByNumber(ModulatorKinds::Get(kind).fieldNumber);
    if (field == nullptr)
        return;
    // Asking for the mutable alternative also selects it in the message. The kind is therefore
    // recorded even if there is no modulator to fill in its settings.
    google::protobuf::Message* alternative = message.GetReflection()->MutableMessage(&message, field);
    if (const ModulatorBase* modulator = GetTypedObject())
        modulator->WriteToKindMessage(*alternative);
}

void DynamicModulator::ReadFromMessage(const TavuProtocolMessage::Modulator& message)
{
    // The type comes first because setting it installs the modulator that the settings below are
    // read into.
    typeParameter.SetValueFromStorage(IntValue(int32_t(message.modulator_type_case())));
    GetNameParameter().SetValue(TextValue(message.name()), kChangeModeDirect);
    MarkNameChanged();
    if (&message != &TavuProtocolMessage::Modulator::default_instance() && message.has_enable())
        BoolParameter::ReadFromMessage(enable, message.enable());
    else
        enable.SetValue(IntValue(1), kChangeModeDirect);
    const int32_t kind = GetKind();
    ModulatorBase* modulator = GetTypedObject();
    if (kind == 0 || modulator == nullptr)
        return;
    const int32_t fieldNumber = ModulatorKinds::Get(kind).fieldNumber;
    // The slot may have ended up with another kind than the message holds, for instance if the
    // stored type was not accepted. The settings then belong to a different modulator, so this one
    // gets null instead of a message.
    if (int32_t(message.modulator_type_case()) != fieldNumber) {
        modulator->ReadFromKindMessage(nullptr);
        return;
    }
    const google::protobuf::FieldDescriptor* field = message.GetDescriptor()->FindFieldByNumber(fieldNumber);
    modulator->ReadFromKindMessage(field != nullptr ? &message.GetReflection()->GetMessage(message, field) : nullptr);
}

// ---------------------------------------------------------------------------------------

DynamicCommonModulator::DynamicCommonModulator(const char* name, ModulationContext* context, CommonModulatorList* list)
    : DynamicModulator(name, context), DelayedActivationBase(this), owningList(list)
{
    InitialiseSlot(&CommonModulatorTypeDescriptor);
}

DynamicCommonModulator::~DynamicCommonModulator()
{
    // A reservation that was never committed also has to be returned, so the test is for any state
    // but none. Only then is the block destroyed, which lives in this object's own storage.
    if (tracker.GetState() != FixedCostAllocationTrackerBase::kStateNone) {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        tracker.Release(GetContext());
    }
    DropBlock();
    NotifyDeletedOnce();
}

const ModulationSourceData* DynamicCommonModulator::OwnerVector() const noexcept
{
    return owningList != nullptr ? owningList->GetOwnerVector() : nullptr;
}

// The new block is constructed in the same storage as the old one, so the old one has to be
// destroyed first. Without a modulator the slot is left with no block and no cached kind.
void DynamicCommonModulator::BuildBlock() noexcept
{
    DropBlock();
    ModulatorBase* modulator = GetTypedObject();
    if (modulator == nullptr)
        return;
    block = modulator->CreateSubRateParams(storage);
    cachedKind = GetKind();
}

// Only the destructor is called, as the memory is part of the slot and is reused. Calling this
// again without a block does nothing.
void DynamicCommonModulator::DropBlock() noexcept
{
    if (block != nullptr)
        block->~ModulatorBaseSubRateParams();
    block = nullptr;
    cachedKind = kNoKind;
}

void DynamicCommonModulator::GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                                             int outputIndex) const noexcept
{
    // Readers of latched values get what lane 0 held before the latest processing, the same on all
    // lanes and with zero steps, so they see no ramp.
    if (data != nullptr && data->UsesLatchedValues()) {
        const bool exists = outputIndex >= 0 && outputIndex < ModulatorBaseSubRateParams::kNumOutputs;
        values.fill(exists ? lastOutputs[size_t(outputIndex)] : 0.0f);
        steps.fill(0.0f);
        return;
    }
    DynamicModulator::GetOutputValues(values, steps, data, outputIndex);
}

// Engine-side step of the slot: it first settles pending activations and deactivations, then tries
// to reserve cost for an enabled idle slot, and processes only if the resulting state allows it. A
// slot that gets its cost at once thus already runs in this call.
void DynamicCommonModulator::UpdateSubRate(const ModulationSourceData& vector)
{
    if (GetPauseCount() != 0)
        return;
    if (GetState() == kActivationPending) {
        if (CanActivate()) {
            SetState(kActive);
            Activate();
            // A deactivation requested while the activation was still pending is carried out now,
            // after the commit, so that the cost is released in the usual way.
            if (GetDeactivateAfterActivation())
                CompleteFixedCostChange();
        }
    } else if (GetState() == kDeactivationPending && TargetPassed()) {
        // The slot keeps running while a deactivation is pending and ends only once its target
        // block has passed.
        CompleteFixedCostChange();
    }
    if (GetState() == kIdle && IsSlotEnabled())
        AllocateFixedCost();
    if (GetState() != kActive && GetState() != kDeactivationPending)
        return;
    // Nobody reads the slot, so processing is skipped, but state and cost are kept. Clearing the
    // outputs prevents a selector attached later from seeing old values.
    if (!HasReferencingSelectors()) {
        if (block != nullptr)
            block->ClearOutputs();
        lastOutputs.fill(0.0f);
        return;
    }
    ModulatorBase* modulator = GetTypedObject();
    if (modulator == nullptr)
        return;
    // The block is missing or was built for another kind, so it must be rebuilt and lane 0 started
    // before the modulator may process it.
    if (cachedKind != GetKind() || block == nullptr) {
        BuildBlock();
        modulator->StartVoiceLane(vector, *block, 0);
    }
    // Has to happen before processing: latched readers are meant to see the previous result, not
    // the one computed next.
    for (size_t k = 0; k < lastOutputs.size(); ++k)
        lastOutputs[k] = block->outputs[k].values[0];
    modulator->ProcessSubRate(vector, *block, kLaneZero);
    block->SpreadLaneZero();
}

// Returns true if the slot is disabled and needs nothing, or if its cost was reserved, even when
// activation must still wait. False means that the cost was refused.
bool DynamicCommonModulator::AllocateFixedCost()
{
    if (!IsSlotEnabled())
        return true;
    EngineContext* context = GetContext();
    const ModulatorBase* modulator = GetTypedObject();
    bool mustWait = false;
    bool reserved = false;
    {
        // The cost mutex is held only for the request. Activate takes it again, so the scope has
        // to end before the call below.
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        reserved = tracker.RequestAllocation(context, modulator != nullptr ? modulator->GetFixedCost() : 0, mustWait);
    }
    if (reserved) {
        const std::atomic<uint32_t>* counter = context != nullptr ? context->GetBlockCounterPointer() : nullptr;
        // Reserved but not usable yet: UpdateSubRate tries CanActivate on its later calls until
        // the commit succeeds.
        if (mustWait) {
            SetDelay(counter, kExceededDelayBlocks);
            SetState(kActivationPending);
        } else {
            SetBlockCounter(counter);
            SetState(kActive);
            Activate();
            if (GetDeactivateAfterActivation())
                CompleteFixedCostChange();
        }
        return true;
    }
    // Without a track to switch off, the slot switches itself off.
    enable.PostValueEdit(IntValue(0), kChangeModeDirect);
    // Records that the slot was switched off for lack of cost, until the next successful
    // activation clears it.
    missingCost.store(true, std::memory_order_release);
    return false;
}

void DynamicCommonModulator::Activate()
{
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // On the delayed path CanActivate has already committed the cost, so a second commit must
        // be avoided.
        if (tracker.GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
            tracker.CommitAllocation(GetContext());
    }
    BuildBlock();
    const ModulationSourceData* vector = OwnerVector();
    if (ModulatorBase* modulator = GetTypedObject(); modulator != nullptr && block != nullptr && vector != nullptr)
        modulator->StartVoiceLane(*vector, *block, 0);
    // The previous run's outputs must not reach latched readers of the new one.
    lastOutputs.fill(0.0f);
    missingCost.store(false, std::memory_order_release);
}

// More than a query: it tries to commit the reservation and reports whether that has worked. A
// failed attempt leaves the slot pending, and the next call tries again.
bool DynamicCommonModulator::CanActivate() const
{
    SystemCost::CostLock lock(SystemCost::GetCostMutex());
    if (tracker.GetState() != FixedCostAllocationTrackerBase::kStateCommitted)
        tracker.CommitAllocation(GetContext());
    return tracker.GetState() == FixedCostAllocationTrackerBase::kStateCommitted;
}

// Ends the slot's run completely: block, latched outputs, cost and state. It doesn't depend on the
// current state, and a later UpdateSubRate reserves afresh if the slot is still enabled.
void DynamicCommonModulator::CompleteFixedCostChange()
{
    DropBlock();
    lastOutputs.fill(0.0f);
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        tracker.Release(GetContext());
    }
    SetState(kIdle);
    SetDeactivateAfterActivation(false);
}

void DynamicCommonModulator::PrepareKindChange()
{
    EngineContext* context = GetContext();
    // While the owner sounds, the engine may be using the block, so the release runs through the
    // engine's queue. The caller waits for it because the modulator is replaced right afterwards.
    if (owningList != nullptr && owningList->GetSoundingOwner() != nullptr && context != nullptr)
        context->GetEngineCallQueue().CallAndWait([this] { CompleteFixedCostChange(); });
    else
        CompleteFixedCostChange();
}

// Handles only switching off. Switching on needs nothing here, since UpdateSubRate reserves cost
// for an enabled idle slot by itself.
void DynamicCommonModulator::OnEnableChanged()
{
    EngineContext* context = GetContext();
    if (owningList == nullptr || owningList->GetSoundingOwner() == nullptr || context == nullptr)
        return;
    context->GetEngineCallQueue().CallAndWait([this] {
        // Checked again inside the call, because the owner, the enable value or the state may have
        // changed before the queue got to it.
        if (owningList->GetSoundingOwner() != nullptr && !IsSlotEnabled() && GetState() != kIdle)
            CompleteFixedCostChange();
    });
}

// ---------------------------------------------------------------------------------------

DynamicVoiceModulator::DynamicVoiceModulator(const char* name, ModulationContext* context)
    : DynamicModulator(name, context)
{
    InitialiseSlot(&VoiceModulatorTypeDescriptor);
}

DynamicVoiceModulator::~DynamicVoiceModulator()
{
    // The shared block was constructed in the slot's own storage, so it needs an explicit
    // destructor call and no freeing.
    if (shared != nullptr)
        shared->~ModulatorBaseSubRateParams();
    NotifyDeletedOnce();
}

// Returns the set of per-lane blocks, or null if the modulator uses a single block for the vector
// or the stored object is of another kind. The kind test must precede the cast, as the same
// processor slot can hold either layout.
ModulatorLaneBlocks* DynamicVoiceModulator::LaneBlocks(const SoundingVoiceVector& vector) const noexcept
{
    const int32_t index = GetSlotIndex();
    const ModulatorBase* modulator = GetTypedObject();
    if (modulator == nullptr || !modulator->UsesOneBlockPerVoice() || index < 0
        || index >= SoundingVoiceVector::kNumProcessorSlots)
        return nullptr;
    const SoundingVoiceVector::ProcessorSlot& slot = vector.processorSlots[size_t(index)];
    return slot.object != nullptr && slot.id == GetKind() ? static_cast<ModulatorLaneBlocks*>(slot.object) : nullptr;
}

// Finds the block that serves a lane, or null. With a single block for the vector, the lane makes
// no difference and all four lanes get the same object.
ModulatorBaseSubRateParams* DynamicVoiceModulator::StoredBlock(const SoundingVoiceVector& vector,
                                                               int32_t lane) const noexcept
{
    const int32_t index = GetSlotIndex();
    if (index < 0 || index >= SoundingVoiceVector::kNumProcessorSlots)
        return nullptr;
    const SoundingVoiceVector::ProcessorSlot& slot = vector.processorSlots[size_t(index)];
    // A block of another kind is not this kind's to run or read.
    if (slot.object == nullptr || slot.id < 0 || slot.id != GetKind())
        return nullptr;
    if (ModulatorLaneBlocks* blocks = LaneBlocks(vector))
        return &blocks->Get(lane);
    return static_cast<ModulatorBaseSubRateParams*>(slot.object);
}

// Needed after each change to a lane's own block, and does nothing when the four lanes share one.
void DynamicVoiceModulator::PublishLane(const SoundingVoiceVector& vector, ModulatorBaseSubRateParams& block,
                                        int32_t lane) const noexcept
{
    if (LaneBlocks(vector) != nullptr)
        ModulatorLaneBlocks::Publish(block, lane);
}

const ModulatorBaseSubRateParams* DynamicVoiceModulator::GetSubRateParams(
    const ModulationSourceData* data) const noexcept
{
    // Callers that name no lane get the block of lane 0, which is the whole vector's block unless
    // the lanes have their own.
    return GetSubRateParams(data, 0);
}

const ModulatorBaseSubRateParams* DynamicVoiceModulator::GetSubRateParams(const ModulationSourceData* data,
                                                                          int32_t lane) const noexcept
{
    const SoundingVoiceVector* vector = data != nullptr ? data->GetVoiceVector() : nullptr;
    return vector != nullptr ? StoredBlock(*vector, lane) : nullptr;
}

void DynamicVoiceModulator::GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                                            int outputIndex) const noexcept
{
    // While the shared run is in progress it takes precedence, even for readers that bring a voice
    // vector.
    if (sharedRun && shared != nullptr && runsShared.load(std::memory_order_acquire)) {
        CopyOutput(values, steps, shared, outputIndex);
        return;
    }
    const SoundingVoiceVector* vector = data != nullptr ? data->GetVoiceVector() : nullptr;
    const ModulatorLaneBlocks* blocks = vector != nullptr ? LaneBlocks(*vector) : nullptr;
    if (blocks != nullptr && outputIndex >= 0 && outputIndex < ModulatorBaseSubRateParams::kNumOutputs) {
        // Each lane from the block of its own voice.
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            // For lane 2 this reads element 2 of the block that belongs to lane 2; the other
            // elements of that block are not used.
            const ModulatorOutput& output = blocks->Get(lane).outputs[size_t(outputIndex)];
            values[size_t(lane)] = output.values[size_t(lane)];
            steps[size_t(lane)] = output.steps[size_t(lane)];
        }
        return;
    }
    const ModulatorBaseSubRateParams* block = GetSubRateParams(data);
    // A reader without a usable voice block gets the shared block if the slot has one, even when
    // it isn't running; otherwise the outputs are zeros.
    if (block == nullptr && sharedRun)
        block = shared;
    CopyOutput(values, steps, block, outputIndex);
}

// Makes sure that the vector holds a block of the current kind. False means that the slot can't be
// used on this vector; rebuilt tells the caller that all lane state is new and playing voices have
// to be started again.
bool DynamicVoiceModulator::PrepareBlocks(SoundingVoiceVector& vector, bool& rebuilt) noexcept
{
    rebuilt = false;
    const int32_t index = GetSlotIndex();
    ModulatorBase* modulator = GetTypedObject();
    if (modulator == nullptr || index < 0 || index >= SoundingVoiceVector::kNumProcessorSlots)
        return false;
    SoundingVoiceVector::ProcessorSlot& slot = vector.processorSlots[size_t(index)];
    if (slot.state == nullptr)
        return false;
    if (slot.id != GetKind() || slot.object == nullptr) {
        // The new object goes into the same state memory, so the old one is destroyed first. A
        // negative id marks an object that is not destroyed here.
        if (slot.object != nullptr && slot.id >= 0)
            slot.object->~VoiceLaneObject();
        if (modulator->UsesOneBlockPerVoice())
            slot.object = ModulatorLaneBlocks::Create(*modulator, slot.state);
        else
            slot.object = modulator->CreateSubRateParams(slot.state);
        slot.id = GetKind();
        rebuilt = true;
    }
    return true;
}

// Starts a voice without a predecessor. InitVoice comes before StartVoiceLane, and publishing
// comes last so that it covers what both have written. The lane must hold a voice, as it is
// dereferenced.
void DynamicVoiceModulator::StartLane(ModulatorBase& modulator, SoundingVoiceVector& vector,
                                      ModulatorBaseSubRateParams& block, int32_t lane, int32_t index) noexcept
{
    // A lane's own block keeps the outputs of its last voice at lane 0 too.
    if (LaneBlocks(vector) != nullptr)
        block.ClearLaneOutputs(0);
    modulator.InitVoice(*vector.GetVoice(lane), block, index);
    modulator.StartVoiceLane(vector, block, lane);
    PublishLane(vector, block, lane);
}

// Replaces the shared block with one of the current kind. The lane is started only if the
// modulator can run shared, and the result tells whether it was. The block exists in both cases,
// so callers may clear it.
bool DynamicVoiceModulator::RebuildShared(const ModulationSourceData& vector, ModulatorBase& modulator) noexcept
{
    if (shared != nullptr)
        shared->~ModulatorBaseSubRateParams();
    shared = modulator.CreateSubRateParams(storage);
    sharedKind = GetKind();
    shared->startFlag = 1;
    if (!modulator.CanRunShared())
        return false;
    modulator.StartVoiceLane(vector, *shared, 0);
    return true;
}

void DynamicVoiceModulator::StartVoice(Voice& voice) noexcept
{
    SoundingVoiceVector* vector = voice.GetVector();
    ModulatorBase* modulator = GetTypedObject();
    if (vector == nullptr || modulator == nullptr || GetPauseCount() != 0)
        return;
    // The mask keeps the lane within the vector's four: a lane id of 5 gives lane 1.
    const int32_t lane = voice.GetLaneId() & 3;
    const int32_t index = GetSlotIndex();
    bool rebuilt = false;
    ModulatorBaseSubRateParams* block = PrepareBlocks(*vector, rebuilt) ? StoredBlock(*vector, lane) : nullptr;
    if (block == nullptr)
        return;
    if (!Runs()) {
        // Marks the lane as not started. If the slot is enabled while the voice still sounds,
        // ProcessVoices sees this and starts the lane then.
        block->laneActive[size_t(lane)] = 0;
        block->ClearLaneOfFirstOutput(lane);
        return;
    }
    // The other voice's block is used only if that voice still has a vector with a block of the
    // current kind; otherwise this voice starts afresh.
    Voice* related = modulator->ContinuesFromOtherVoice(voice) ? FindRelatedVoice(voice) : nullptr;
    const ModulatorBaseSubRateParams* other = related != nullptr && related->GetVector() != nullptr
                                                  ? StoredBlock(*related->GetVector(), related->GetLane())
                                                  : nullptr;
    if (other != nullptr) {
        if (LaneBlocks(*vector) != nullptr)
            block->ClearLaneOutputs(0);
        // The two voices may lie in different vectors and lanes, so the source lane is passed
        // along with its block.
        modulator->StartVoiceFrom(voice, *block, *other, related->GetLane(), index);
        PublishLane(*vector, *block, lane);
    } else {
        StartLane(*modulator, *vector, *block, lane, index);
    }
    UpdateShared(voice);
}

void DynamicVoiceModulator::UpdateShared(Voice& voice) noexcept
{
    ModulatorBase* modulator = GetTypedObject();
    SoundingVoiceVector* vector = voice.GetVector();
    if (!sharedRun || modulator == nullptr || vector == nullptr)
        return;
    // Has to be noted before the rebuild. A fresh block has just been started and must not be
    // updated for this voice as well, while an existing one needs the update.
    const bool wasCurrent = shared != nullptr && sharedKind == GetKind();
    if (!wasCurrent)
        RebuildShared(*vector, *modulator);
    if (!modulator->CanRunShared()) {
        shared->ClearOutputs();
        runsShared.store(false, std::memory_order_release);
        return;
    }
    if (wasCurrent)
        modulator->UpdateShared(*vector, *shared);
    shared->SpreadLaneZero();
    // Set last, after the outputs are spread, so that a reader seeing the flag finds complete
    // values on all lanes.
    runsShared.store(modulator->IsRunningShared(), std::memory_order_release);
}

void DynamicVoiceModulator::ReleaseVoice(Voice& voice) noexcept
{
    ModulatorBase* modulator = GetTypedObject();
    if (!Runs() || modulator == nullptr || voice.GetVector() == nullptr)
        return;
    // Without a block of the current kind there is no envelope or similar state to release, and
    // the call is ignored.
    if (ModulatorBaseSubRateParams* block = StoredBlock(*voice.GetVector(), voice.GetLane())) {
        modulator->ReleaseVoice(voice, *block);
        PublishLane(*voice.GetVector(), *block, voice.GetLane());
    }
}

// Handles a note-on for a voice that already has a block. Unlike StartVoice it builds nothing and
// gives up if the block is missing.
void DynamicVoiceModulator::OnNoteOn(Voice& voice, bool flag) noexcept
{
    ModulatorBase* modulator = GetTypedObject();
    if (!Runs() || modulator == nullptr || voice.GetVector() == nullptr)
        return;
    ModulatorBaseSubRateParams* block = StoredBlock(*voice.GetVector(), voice.GetLane());
    if (block == nullptr)
        return;
    Voice* related = modulator->ContinuesFromOtherVoice(voice) ? FindRelatedVoice(voice) : nullptr;
    const ModulatorBaseSubRateParams* other = related != nullptr && related->GetVector() != nullptr
                                                  ? StoredBlock(*related->GetVector(), related->GetLane())
                                                  : nullptr;
    if (other != nullptr)
        modulator->OnNoteOnFrom(voice, *block, *other, related->GetLane(), flag);
    else
        modulator->OnNoteOn(voice, *block, flag);
    PublishLane(*voice.GetVector(), *block, voice.GetLane());
}

// Looks for another voice with the same note group key, first along the forward chain and then
// backward. The first match wins, and a voice without a group has no relatives.
Voice* DynamicVoiceModulator::FindRelatedVoice(const Voice& voice) noexcept
{
    const int32_t key = voice.GetNoteGroupKey();
    if (key == Voice::kNoNoteGroup)
        return nullptr;
    for (bool forward : {true, false}) {
        // Counted anew for each direction, so a loop in the forward chain doesn't use up the
        // backward search.
        int32_t steps = 0;
        for (Voice* other = voice.GetNextRelated(forward); other != nullptr && steps < kMaxRelatedSteps;
             other = other->GetNextRelated(forward), ++steps)
            if (other != &voice && other->GetNoteGroupKey() == key)
                return other;
    }
    return nullptr;
}

// Runs the shared block for one sub-rate step, under lane 0 only. It builds the block itself if
// needed, so it also works before any voice has started.
void DynamicVoiceModulator::ProcessShared(const ModulationSourceData& vector) noexcept
{
    ModulatorBase* modulator = GetTypedObject();
    if (!sharedRun || GetPauseCount() != 0 || modulator == nullptr)
        return;
    if (shared == nullptr || sharedKind != GetKind())
        RebuildShared(vector, *modulator);
    // The outputs are cleared and the flag withdrawn, so readers go back to the voice blocks
    // instead of holding the last shared value.
    if (!modulator->CanRunShared() || !Runs()) {
        shared->ClearOutputs();
        runsShared.store(false, std::memory_order_release);
        return;
    }
    modulator->ProcessSubRate(vector, *shared, kLaneZero);
    shared->SpreadLaneZero();
    runsShared.store(modulator->IsRunningShared(), std::memory_order_release);
}

void DynamicVoiceModulator::ProcessVoices(SoundingVoiceVector* const* vectors, int32_t count) noexcept
{
    ModulatorBase* modulator = GetTypedObject();
    if (GetPauseCount() != 0 || modulator == nullptr)
        return;
    const int32_t index = GetSlotIndex();
    const bool runs = Runs();
    // Voices in other states are not started here, even if their lane is still marked as running.
    auto playing = [](const SoundingVoiceVector& vector, int32_t lane) {
        const Voice* voice = vector.GetVoice(lane);
        return voice != nullptr && voice->GetState() == kVoiceSounding;
    };
    for (int32_t v = 0; v < count; ++v) {
        SoundingVoiceVector* vector = vectors[v];
        bool rebuilt = false;
        if (vector == nullptr || !PrepareBlocks(*vector, rebuilt))
            continue;
        // One block serves the four lanes, or each lane has its own.
        const bool perLane = LaneBlocks(*vector) != nullptr;
        // With one block for the vector, index 0 already covers all lanes and clearing it four
        // times would be pointless.
        const int32_t blockCount = perLane ? SoundingVoiceVector::kNumLanes : 1;
        if (!runs) {
            for (int32_t b = 0; b < blockCount; ++b) {
                ModulatorBaseSubRateParams* block = StoredBlock(*vector, b);
                block->outputs[0].values.fill(0.0f);
                block->outputs[0].steps.fill(0.0f);
            }
            continue;
        }
        FourInts mask{};
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            const size_t l = size_t(lane);
            ModulatorBaseSubRateParams* block = StoredBlock(*vector, lane);
            // Normalises any non-zero mark to all bits set, the form the modulators expect as a
            // lane mask.
            mask[l] = vector->runningMask[l] != 0 ? ModulatorBaseSubRateParams::kAllOnes : 0;
            // After a rebuild, each sounding lane has lost its state and is started again.
            // Otherwise only a running lane whose laneActive is still 0 is started, such as one
            // whose voice began while the slot was off.
            const bool start =
                rebuilt ? playing(*vector, lane) : mask[l] != 0 && block->laneActive[l] == 0 && playing(*vector, lane);
            if (start)
                StartLane(*modulator, *vector, *block, lane, index);
        }
        if (!perLane) {
            // The single block is processed once with all running lanes in the mask; lanes at 0
            // are left to the modulator to skip.
            modulator->ProcessSubRate(*vector, *StoredBlock(*vector, 0), mask);
            continue;
        }
        for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane) {
            if (mask[size_t(lane)] == 0)
                continue;
            // Each block holds the state of one voice, so it may be processed for its own lane
            // only. With lanes 0 and 2 running, there are two calls, one with lane 0 set and one
            // with lane 2.
            FourInts only{};
            only[size_t(lane)] = ModulatorBaseSubRateParams::kAllOnes;
            ModulatorBaseSubRateParams& block = *StoredBlock(*vector, lane);
            modulator->ProcessSubRate(*vector, block, only);
            ModulatorLaneBlocks::Publish(block, lane);
        }
    }
}

// Unlike ProcessShared this rebuilds even if the kind is unchanged, so the shared run begins again
// from its start.
void DynamicVoiceModulator::RecreateSharedParams(const ModulationSourceData& vector) noexcept
{
    if (ModulatorBase* modulator = GetTypedObject(); sharedRun && modulator != nullptr)
        RebuildShared(vector, *modulator);
}

} // namespace Corvane
