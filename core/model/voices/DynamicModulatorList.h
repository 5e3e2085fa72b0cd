#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "DynamicModulator.h"
#include "ServerObject.h"
#include "UndoableActions.h"

#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Corvane {

class ModulationContext;

using StoredModulators = google::protobuf::RepeatedPtrField<TavuProtocolMessage::Modulator>;

// The list "Modulators" of an owner: up to 32 slots, slot i owning the source ids
// first + 4i to first + 4i + 3. Inserting, removing and moving slots moves the selectors
// that use their outputs along.
class DynamicModulatorListBase : public DynamicSizeObjectGroupBase
{
public:
    static constexpr int kMaxSlots = 32;

    DynamicModulatorListBase(ModulationContext* context, int32_t sourceIdCount, const char* namePrefix,
                             int32_t firstSourceId);
    ~DynamicModulatorListBase() override;

    int GetMaxNumChildren() const override { return kMaxSlots; }
    int GetNumCreatableChildren(int requested) const override;
    std::string GetChildTypeName() const override { return "Modulator"; }
    ModulationContext* GetModulationContext() const override { return context; }
    std::unique_ptr<UndoableAction> CreateChildDeleteAction(int index, int count) override;

    void OnChildrenInserted(int start, int count) override;
    void OnChildrenAboutToBeRemoved(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;
    void OnChildrenRearranged(const std::vector<int>& positions) override;

    DynamicModulator* GetSlot(int index) const noexcept;
    int32_t GetNumSlots() const noexcept { return GetNumChildren(); }
    // Slots whose "Type" is the kind.
    int32_t CountSlotsOfKind(int32_t kind) const;
    int32_t GetFirstSourceId() const noexcept { return firstSourceId; }
    int32_t GetSourceIdCount() const noexcept { return sourceIdCount; }
    const std::string& GetNamePrefix() const { return namePrefix; }
    int32_t GetSubRateMultiple() const noexcept { return 1; }
    virtual bool IsVoiceList() const = 0;

    // The owner's stored list: slot after slot, without ids.
    void WriteModulators(StoredModulators& field) const;
    // Replaces every slot by the stored ones, placed by their ids when the product does so.
    void ReadModulators(const StoredModulators& field);
    // After the owner's whole message is read: brings slots placed by id into the stored
    // order and deletes those that no entry filled.
    void DeleteQueuedChildren();
    const std::vector<int32_t>& GetPlacementQueue() const { return placementQueue; }

protected:
    // Before slots leave the list.
    virtual void PrepareSlotRemoval(int /*start*/, int /*count*/) {}
    void RenumberFrom(int start);

    ModulationContext* context;

private:
    int32_t sourceIdCount;
    std::string namePrefix;
    int32_t firstSourceId;
    std::vector<int32_t> placementQueue;
};

template <typename Slot>
class DynamicModulatorList : public DynamicModulatorListBase
{
public:
    using DynamicModulatorListBase::DynamicModulatorListBase;

    Slot* GetTypedSlot(int index) const noexcept { return static_cast<Slot*>(GetSlot(index)); }
};

// The common list of a performance, program, patch or track. While its owner sounds it
// knows the owner and its voice vector, and edits of its slots go through the engine.
class CommonModulatorList : public DynamicModulatorList<DynamicCommonModulator>
{
public:
    CommonModulatorList(ModulationContext* context, int32_t sourceIdCount, const char* namePrefix,
                        int32_t firstSourceId);
    ~CommonModulatorList() override;

    ServerObject* CreateChild(int index) override;
    bool IsVoiceList() const override { return false; }
    bool CanApplyDirectly() const override;

    // When the owner starts sounding: reserves each slot's cost in list order; the first
    // refusal ends it with false.
    bool AllocateFixedCosts(ServerObject* soundingOwner, const ModulationSourceData* ownerVector);
    // When the owner stops sounding: every slot back to inactive.
    void CompleteFixedCostChanges();
    // Once per tick while the owner sounds: every slot in list order.
    void UpdateSubRate(const ModulationSourceData& vector);
    // The fixed synthesis cost its slots hold now, reserved or committed.
    int32_t GetSynthesisCost() const;

    ServerObject* GetSoundingOwner() const noexcept { return soundingOwner.load(std::memory_order_acquire); }
    const ModulationSourceData* GetOwnerVector() const noexcept { return ownerVector.load(std::memory_order_acquire); }

protected:
    void PrepareSlotRemoval(int start, int count) override;

private:
    std::atomic<ServerObject*> soundingOwner{nullptr};
    std::atomic<const ModulationSourceData*> ownerVector{nullptr};
};

// The list of a voice-modulator set.
class VoiceModulatorList : public DynamicModulatorList<DynamicVoiceModulator>
{
public:
    using DynamicModulatorList<DynamicVoiceModulator>::DynamicModulatorList;
    ~VoiceModulatorList() override;

    ServerObject* CreateChild(int index) override;
    bool IsVoiceList() const override { return true; }
};

// The undoable deletion of slots: an undo also points the selectors that used them at
// them again.
class ChildModulatorDeleteAction : public ChildDeleteAction
{
public:
    ChildModulatorDeleteAction(ServerObject& list, int32_t index, int32_t count);
    ~ChildModulatorDeleteAction() override;

    bool Perform() override;
    bool Undo() override;

private:
    std::vector<std::unique_ptr<ReferenceSnapshot>> snapshots;
};

} // namespace Corvane
