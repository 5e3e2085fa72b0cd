#pragma once

#include <cstdint>

#include "InsertEffectContainerInfo.h"
#include "ObjectGroups.h"
#include "SystemCost.h"

namespace Corvane {

class DynamicInsertEffect;
class ModulationContext;
class ModulationSourceData;
class Performance;
class Track;

// The "Insert Effects" of a rack: at most the rack's limit of effects, named and slotted
// by position, which its owner drives all at once (slot requests, pending changes,
// sub-rate steps, cost and activity).
class InsertEffectGroup : public InsertEffectContainerInfo, public DynamicSizeObjectGroup<DynamicInsertEffect, 0>
{
public:
    // reportsRefusals: refusals of fixed cost go to the owner track rather than switching
    // the effect off (a track's rack).
    InsertEffectGroup(const char* name, EngineContext* context, int32_t containerKind, bool reportsRefusals);
    ~InsertEffectGroup() override;

    EngineContext* GetContext() const override { return InsertEffectContainerInfo::GetContext(); }
    std::string GetChildTypeName() const override;
    int GetMaxNumChildren() const override;
    int GetNumCreatableChildren(int requested) const override;
    ServerObject* CreateChild(int index) override;
    void OnChildrenInserted(int start, int count) override;
    void OnChildrenRemoved(int start, int count) override;

    // The track that holds the group (none for a program without a track or an output).
    void SetParentContext(Track* track);
    void SetModulationContext(Performance* performance);
    // Every effect asks for a slot with the state as its tag.
    void SetEffectsState(int32_t state);
    void CompletePendingChanges();
    // One byte per effect: its slot, or 255; 255 up to the rack's limit.
    void ProcessSubRate(const ModulationSourceData* voices, uint8_t* out);
    CostRecord GetTotalCost() const;
    int32_t CountActiveEffects() const;

    DynamicInsertEffect* GetEffect(int index) const;
    bool ReportsRefusals() const { return reportsRefusals; }
    // Where a refusal of fixed cost is reported when the group reports them.
    Track* GetReportTarget() const { return owningTrack; }
    Track* GetOwningTrack() const { return owningTrack; }
    Performance* GetPerformance() const { return performance; }
    ModulationContext* GetGroupModulationContext() const;
    int32_t GetEffectsState() const { return effectsState; }

private:
    void RenumberFrom(int start);

    bool reportsRefusals;
    Track* owningTrack = nullptr;
    Performance* performance = nullptr;
    int32_t effectsState = -1;
};

} // namespace Corvane
