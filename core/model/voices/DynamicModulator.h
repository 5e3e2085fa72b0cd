#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DelayedActivationBase.h"
#include "DynamicTypedObject.h"
#include "FixedCostAllocationTracker.h"
#include "IntrusiveList.h"
#include "ModulationSource.h"
#include "ModulationSourceSelector.h"
#include "ModulatorBase.h"
#include "StorableServerObject.h"
#include "UndoableActions.h"

#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Corvane {

class CommonModulatorList;
class DynamicModulator;
class DynamicModulatorListBase;
class ModulationContext;
class ModulatorLaneBlocks;
class SoundingVoiceVector;
class Voice;

// The selectors that referenced a slot, saved so that an undo can point them at it again.
// Each selector keeps its own id, so selectors on different outputs of one slot come
// back to the output they had.
class ReferenceSnapshot
{
public:
    struct Reference
    {
        std::string path;
        int32_t sourceId;
    };

    ReferenceSnapshot(EngineContext* context, std::vector<Reference> references);

    // Sets every saved selector to its saved id; false when a path is not found (the
    // others are still set).
    bool Restore() const;

    const std::vector<Reference>& GetReferences() const { return references; }

private:
    EngineContext* context;
    std::vector<Reference> references;
};

// The undoable change of a slot's kind: the base saves and restores the slot, and an undo
// also points the selectors that used the slot's outputs at it again.
class DynamicModulatorTypeChangeAction : public TypeChangeAction
{
public:
    DynamicModulatorTypeChangeAction(ServerObject& typeParameter, ServerObject& slot, const Value& newValue);
    ~DynamicModulatorTypeChangeAction() override;

    bool Perform() override;
    bool Undo() override;
    // Each change keeps its own snapshot.
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction*) override { return nullptr; }

private:
    EngineContext* context;
    std::string slotPath;
    std::unique_ptr<ReferenceSnapshot> snapshot;
    bool captured = false;
};

using DynamicModulatorHolder = NamedDynamicTypedObject<ModulatorBase, int, DynamicModulatorTypeChangeAction>;
using StorableDynamicModulator = StorableServerObject<TavuProtocolMessage::Modulator, DynamicModulatorHolder, 1>;

// A modulator slot: its "Type" selects one of the eleven kinds, whose modulator is its
// child "Object", and its outputs are modulation sources of the owner's context. The slot
// runs only while "Enable" is on and some selector uses one of its outputs.
class DynamicModulator : public StorableDynamicModulator, public ModulationSource
{
    using Storable = StorableDynamicModulator;

public:
    static constexpr int32_t kNoKind = -1;

    DynamicModulator(const char* name, ModulationContext* ownerContext);
    ~DynamicModulator() override;

    // The object's name and value, which the source's names would hide.
    using ServerObject::GetName;
    using ServerObject::GetValue;

    // The typed object.
    ModulatorBase* CreateObjectOfType(int kind) override;
    std::string GetDefaultName() const override { return GetDisplayName(); }
    void OnTypedObjectInstalled(ModulatorBase* installed) override;
    // "Off" for kind 0, else the list's prefix, the kind's short name and its count in the
    // list ("Performance LFO 2").
    std::string GetDisplayName() const;

    int32_t GetKind() const noexcept { return typeParameter.GetStoredValue(); }
    ModulatorBase* GetModulator() const noexcept { return GetTypedObject(); }
    BoolParameter& GetEnableParameter() { return enable; }
    bool IsSlotEnabled() const noexcept { return enable.GetStoredValue() != 0; }
    bool HasReferencingSelectors() const noexcept { return selectorCount.load(std::memory_order_acquire) > 0; }
    int32_t GetNumReferencingSelectors() const noexcept { return selectorCount.load(std::memory_order_acquire); }
    ModulationContext* GetOwnerContext() const noexcept { return ownerContext; }
    DynamicModulatorListBase* GetList() const;
    // The slot's position in its list, kept for the engine side.
    int32_t GetSlotIndex() const noexcept { return slotIndex.load(std::memory_order_acquire); }
    void SetSlotIndex(int32_t index) { slotIndex.store(index, std::memory_order_release); }
    EngineContext* GetContext() const override;

    virtual bool IsVoiceSlot() const noexcept = 0;
    // The block that holds the slot's outputs for the source data, or null.
    virtual const ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data) const noexcept = 0;
    // Value and step vectors of output k; zeros without a block.
    virtual void GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                                 int outputIndex) const noexcept;

    // ModulationSource
    void GetValue(FourFloats& out, const ModulationSourceData* data, int outputIndex) const noexcept override;
    void GetValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                   int outputIndex) const noexcept override;
    bool IsActive(const ModulationSourceData* data) const noexcept override;
    bool HasOutput(int outputIndex) const override;
    std::string GetName(int sourceId) const override;
    int GetCategory() const override;
    Object* GetOwnerObject() const override { return const_cast<DynamicModulator*>(this); }
    void AttachSelector(ModulationSourceSelector* selector) override;
    void DetachSelector(ModulationSourceSelector* selector) override;
    void AddMacroUser() override;
    void RemoveMacroUser() override;

    // Moves the selectors along when the slot stands at a new index.
    void RenumberReferences(int32_t firstId, int32_t newIndex);
    // Null when no selector references the slot.
    std::unique_ptr<ReferenceSnapshot> CaptureReferences() const;
    // Sets every referencing selector to Off.
    void ClearReferences();

    void WriteToMessage(TavuProtocolMessage::Modulator& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Modulator& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;

protected:
    // Builds the form's children; called by each form's constructor.
    void InitialiseSlot(ParameterDescriptor* typeDescriptor);
    // Before the typed object is replaced.
    virtual void PrepareKindChange() {}
    // After "Enable" changed.
    virtual void OnEnableChanged() {}
    // Sets the selectors to Off whose outputs no longer exist or no longer fit.
    void DropInvalidReferences();
    std::vector<ModulationSourceSelector*> CollectSelectors() const;
    // Whether the current kind runs per voice and shared; kept for the engine side.
    bool KindIsActive() const noexcept { return kindActive.load(std::memory_order_acquire); }

    BoolParameter enable;

private:
    ModulationContext* ownerContext;
    IntrusiveList<ModulationSourceSelector> selectors;
    std::atomic<int32_t> selectorCount{0};
    // The built-in modulations that use the slot under macro control, counted on the
    // editing side; each kind the slot takes is told of them all.
    std::atomic<int32_t> macroUsers{0};
    std::atomic<int32_t> slotIndex{0};
    std::atomic<bool> kindActive{false};
};

// A slot of a performance's, program's, patch's or track's common list: it runs once for
// all voices, lane 0 copied to the other lanes, and reserves its kind's fixed cost while
// it is active.
class DynamicCommonModulator : public DynamicModulator, public DelayedActivationBase
{
public:
    DynamicCommonModulator(const char* name, ModulationContext* ownerContext, CommonModulatorList* list);
    ~DynamicCommonModulator() override;

    bool IsVoiceSlot() const noexcept override { return false; }
    const ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData*) const noexcept override
    {
        return block;
    }
    // To data that reads the previous tick: the outputs of that tick in every lane.
    void GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                         int outputIndex) const noexcept override;

    // Once per tick while the owner sounds, with the owner's voice vector.
    void UpdateSubRate(const ModulationSourceData& vector);
    // Reserves the kind's cost; false when it does not fit (the slot's "Enable" goes off).
    bool AllocateFixedCost();
    // Back to inactive: the block goes and the cost is given back.
    void CompleteFixedCostChange();
    void Activate() override;
    bool CanActivate() const override;

    bool IsMissingCost() const noexcept { return missingCost.load(std::memory_order_acquire); }
    const FixedCostAllocationTrackerBase& GetCostTracker() const { return tracker; }
    int32_t GetCachedKind() const noexcept { return cachedKind; }
    const FourFloats& GetLastOutputs() const noexcept { return lastOutputs; }
    CommonModulatorList* GetOwningList() const noexcept { return owningList; }

protected:
    void PrepareKindChange() override;
    void OnEnableChanged() override;

private:
    // The vector of the list's sounding owner now. A vector kept from an earlier tick could
    // belong to a sounding data that a hand-over has destroyed since.
    const ModulationSourceData* OwnerVector() const noexcept;
    void BuildBlock() noexcept;
    void DropBlock() noexcept;

    CommonModulatorList* owningList;
    mutable FixedSynthesisCostAllocationTracker tracker{"DynamicCommonModulator"};
    alignas(ModulatorBase::kSubRateParamsAlignment) unsigned char storage[ModulatorBase::kSubRateParamsCapacity];
    int32_t cachedKind = kNoKind;
    ModulatorBaseSubRateParams* block = nullptr;
    FourFloats lastOutputs{};
    std::atomic<bool> missingCost{false};
};

// A slot of a voice list: it runs per voice in the voices' storage, or once shared.
class DynamicVoiceModulator : public DynamicModulator
{
public:
    DynamicVoiceModulator(const char* name, ModulationContext* ownerContext);
    ~DynamicVoiceModulator() override;

    bool IsVoiceSlot() const noexcept override { return true; }
    // The block that the asking vector's voice storage keeps for this slot, or null; for
    // kinds with one block per voice, lane 0's.
    const ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data) const noexcept override;
    // The block that serves the lane's voice, or null.
    const ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data, int32_t lane) const noexcept;
    void GetOutputValues(FourFloats& values, FourFloats& steps, const ModulationSourceData* data,
                         int outputIndex) const noexcept override;

    void StartVoice(Voice& voice) noexcept;
    void ReleaseVoice(Voice& voice) noexcept;
    void OnNoteOn(Voice& voice, bool flag) noexcept;
    void UpdateShared(Voice& voice) noexcept;
    // The first voice of the voice's chains, forward then backward, in its note group.
    static Voice* FindRelatedVoice(const Voice& voice) noexcept;
    void ProcessShared(const ModulationSourceData& vector) noexcept;
    void ProcessVoices(SoundingVoiceVector* const* vectors, int32_t count) noexcept;
    void RecreateSharedParams(const ModulationSourceData& vector) noexcept;

    bool IsSharedRun() const noexcept { return sharedRun; }
    void SetSharedRun(bool shared) { sharedRun = shared; }
    const ModulatorBaseSubRateParams* GetSharedParams() const noexcept { return shared; }

private:
    // The vector's blocks for this slot, rebuilt when the kind changed; false without memory.
    bool PrepareBlocks(SoundingVoiceVector& vector, bool& rebuilt) noexcept;
    // The vector's blocks of the current kind, one per lane, or null when the kind keeps
    // one block for the four lanes.
    ModulatorLaneBlocks* LaneBlocks(const SoundingVoiceVector& vector) const noexcept;
    // The block of the current kind that serves the lane's voice, or null.
    ModulatorBaseSubRateParams* StoredBlock(const SoundingVoiceVector& vector, int32_t lane) const noexcept;
    // After a kind's operation on the lane's block: its outputs where the slot reads them.
    void PublishLane(const SoundingVoiceVector& vector, ModulatorBaseSubRateParams& block, int32_t lane) const noexcept;
    // InitVoice and StartVoiceLane of a playing lane.
    void StartLane(ModulatorBase& kind, SoundingVoiceVector& vector, ModulatorBaseSubRateParams& block, int32_t lane,
                   int32_t index) noexcept;
    // Rebuilds the shared block for the current kind and starts it when the kind can run
    // shared; false when it cannot.
    bool RebuildShared(const ModulationSourceData& vector, ModulatorBase& kind) noexcept;
    bool Runs() const noexcept { return IsSlotEnabled() && HasReferencingSelectors(); }

    bool sharedRun = true;
    alignas(ModulatorBase::kSubRateParamsAlignment) unsigned char storage[ModulatorBase::kSubRateParamsCapacity];
    int32_t sharedKind = kNoKind;
    ModulatorBaseSubRateParams* shared = nullptr;
    // Whether the kind's outputs come from the shared block, as of the last tick.
    std::atomic<bool> runsShared{false};
};

} // namespace Corvane
