#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DatabaseObject.h"
#include "DelayedActivationBase.h"
#include "DynamicTypedObject.h"
#include "EffectBase.h"
#include "FixedCostAllocationTracker.h"
#include "StorableServerObject.h"
#include "SystemCost.h"

#include "SubRate/Fx/Effect.pb.h"

namespace Corvane {

struct EffectSlotProcessor;
class EffectSlotState;
class InsertEffectGroup;

class DynamicInsertEffect;

using DynamicInsertEffectBase =
    StorableServerObject<TavuProtocolMessage::Effect,
                         DatabaseObject<NamedDynamicTypedObject<EffectBase, int, TypeChangeAction>>, 1>;

// Switches an insert effect's fixed mixer cost at block boundaries while its effect
// object is enabled.
template <typename Effect, typename Tracker>
class DelayedDynamicEffectEnablement : public DelayedActivationBase
{
public:
    explicit DelayedDynamicEffectEnablement(Effect& effect)
        : DelayedActivationBase(&effect), effect(effect), tracker("DelayedDynamicEffectEnablement")
    {
    }
    void Activate() override { effect.OnEnablementActivated(); }
    void Deactivate() override { effect.OnEnablementDeactivated(); }
    bool CanActivate() const override { return effect.CanEnablementActivate(); }

    Tracker& GetTracker() { return tracker; }
    const Tracker& GetTracker() const { return tracker; }

private:
    Effect& effect;
    Tracker tracker;
};

// An effect in an insert-effect rack: "Name", "Type" (an effect algorithm) and the
// algorithm's effect object. At block boundaries it takes an effect slot and, while its
// effect object is enabled, the algorithm's fixed mixer cost; each sub-rate block it
// writes its slot's state, from which the audio side runs the algorithm.
class DynamicInsertEffect : public DynamicInsertEffectBase, public Object::Listener, public DelayedActivationBase
{
public:
    static constexpr const char* kInsufficientCostReason = "Insufficient Fixed Cost For Insert Effect";
    static constexpr uint8_t kNone = 255;
    using Enablement = DelayedDynamicEffectEnablement<DynamicInsertEffect, FixedMixerCostAllocationTracker>;

    // owner: the group that made it (none for an effect of its own, as in tests).
    DynamicInsertEffect(EngineContext* context = nullptr, InsertEffectGroup* owner = nullptr);
    ~DynamicInsertEffect() override;

    EngineContext* GetContext() const override { return context; }
    const int* GetDatabaseDataType() const override;
    std::string GetTypeName() const override { return "Effect"; }
    EffectBase* CreateObjectOfType(int type) override;
    std::string GetDefaultName() const override { return GetDisplayName(); }
    std::string GetDisplayName() const;
    void AttachTypedObject(EffectBase* installed) override;
    void OnTypedObjectReplaced(EffectBase* old) override;
    // Waits until the engine side has passed a call, so that no block runs half-changed.
    void OnTypeAboutToChange();
    void WriteToMessage(TavuProtocolMessage::Effect& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::Effect& message) override;
    void OnChildValueChanged(Object* child, int changeMode) override;
    void ObjectValueChanged(Object* object, int changeMode) override;

    // The texts that describe the type: the effect object's group text and name.
    void CollectTypeTexts(std::vector<std::string>& texts) const;
    void SetEffectNumber(int32_t number);
    int32_t GetEffectNumber() const { return effectNumber; }

    // Engine side: a slot for the current performance context, and giving it all up.
    void RequestSlot(uint8_t tag); // engine side
    void DeactivateSlot();         // engine side
    // The sub-rate step: the slot index, or 255 without an active slot.
    void ProcessSubRate(const ModulationSourceData* voices, uint8_t& out);
    CostRecord GetCost() const;

    // The slot activation (this object's DelayedActivationBase).
    void Activate() override;
    void Deactivate() override { DeactivateSlot(); }
    bool CanActivate() const override;

    // The enablement's operations.
    void RequestActivation();
    void OnEnablementActivated();
    void OnEnablementDeactivated();
    bool CanEnablementActivate() const;

    EffectBase* GetEffect() const { return GetTypedObject(); }
    InsertEffectGroup* GetOwner() const { return owner; }
    void SetOwner(InsertEffectGroup* group) { owner = group; }
    uint8_t GetSlot() const { return slot; }
    uint8_t GetTag() const { return tag; }
    bool IsReserved() const { return reserved; }
    Enablement& GetEnablement() { return enablement; }
    const Enablement& GetEnablement() const { return enablement; }
    int32_t GetSlotActivationState() const { return DelayedActivationBase::GetState(); }
    bool HasPendingSlotChange() const { return GetSlotActivationState() == kActivationPending; }

private:
    bool AllocateSlot();
    EffectSlotState* SlotState() const;
    EffectSlotProcessor* SlotProcessor() const;
    const std::atomic<uint32_t>* BlockCounter() const;
    void FollowEnableOf(EffectBase* effect);
    void OnTypeChanged() override;

    EngineContext* context;
    InsertEffectGroup* owner;
    int32_t effectNumber = 0;
    uint8_t tag = kNone;
    uint8_t slot = kNone;
    bool reserved = false;
    Enablement enablement{*this};
    BoolParameter* listenedEnable = nullptr;
};

} // namespace Corvane
