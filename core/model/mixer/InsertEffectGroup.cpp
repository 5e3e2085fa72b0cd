/*
 * Keeps a rack's effects numbered by position and passes slot requests, releases and sub-rate
 * steps on to each of them. The last effects state is remembered, so that effects inserted later
 * ask for a slot with the same tag, until CompletePendingChanges gives the slots up and forgets
 * it. The performance set here limits how many effects can be added and is handed to the signal
 * selectors.
 */
#include "InsertEffectGroup.h"

#include <algorithm>

#include "DynamicInsertEffect.h"
#include "MixerSignalSelector.h"
#include "Performance.h"
#include "SynthLimits.h"
#include "Track.h"

namespace Corvane {

InsertEffectGroup::InsertEffectGroup(const char* name, EngineContext* context, int32_t containerKind,
                                     bool reportsRefusals)
    : InsertEffectContainerInfo(context, containerKind),
      DynamicSizeObjectGroup<DynamicInsertEffect, 0>(name),
      reportsRefusals(reportsRefusals)
{
}

InsertEffectGroup::~InsertEffectGroup()
{
    NotifyDeletedOnce();
}

std::string InsertEffectGroup::GetChildTypeName() const
{
    return TavuProtocolMessage::Effect::descriptor()->full_name();
}

int InsertEffectGroup::GetMaxNumChildren() const
{
    return SynthLimits::GetMaxNumInsertEffectsPerRack();
}

int InsertEffectGroup::GetNumCreatableChildren(int requested) const
{
    // With a rack limit of 5, 3 effects present and 4 requested, 2 remain; if the performance has
    // room for just 1 more, the answer is 1. Without a performance only the rack's limit counts.
    int count = std::min(requested, std::max(GetMaxNumChildren() - GetNumChildren(), 0));
    if (performance != nullptr) {
        const int32_t inPerformance =
            performance->GetTrackList().CountInsertEffects() + performance->GetAudioOutputs().CountInsertEffects();
        count = std::min(count, std::max(SynthLimits::GetMaxNumPerformanceEffects() - inPerformance, 0));
    }
    // Catches a negative request, which the minimum would pass on.
    return std::max(count, 0);
}

ServerObject* InsertEffectGroup::CreateChild(int index)
{
    auto* effect = new DynamicInsertEffect(GetContext(), this);
    effect->SetName(GetChildName(index));
    effect->SetEffectNumber(index);
    return effect;
}

DynamicInsertEffect* InsertEffectGroup::GetEffect(int index) const
{
    return dynamic_cast<DynamicInsertEffect*>(GetServerChild(index));
}

void InsertEffectGroup::RenumberFrom(int start)
{
    // Effects before start keep their positions. Inserting 2 at position 1 of 3 moves the old 1
    // and 2 to 3 and 4, so all from 1 on get new numbers.
    for (int i = std::max(start, 0); i < GetNumChildren(); ++i)
        if (DynamicInsertEffect* effect = GetEffect(i)) {
            // Inserted effects need not come from CreateChild, so the owner is set here too.
            effect->SetOwner(this);
            effect->SetEffectNumber(i);
        }
}

void InsertEffectGroup::OnChildrenInserted(int start, int count)
{
    DynamicSizeObjectGroup<DynamicInsertEffect, 0>::OnChildrenInserted(start, count);
    RenumberFrom(start);
    // Comes after the renumbering, so an effect knows its owner and number when it asks. At -1 no
    // state is set and new effects ask for nothing.
    if (effectsState != -1)
        for (int i = start; i < start + count && i < GetNumChildren(); ++i)
            if (DynamicInsertEffect* effect = GetEffect(i))
                effect->RequestSlot(uint8_t(effectsState));
}

void InsertEffectGroup::OnChildrenRemoved(int start, int count)
{
    DynamicSizeObjectGroup<DynamicInsertEffect, 0>::OnChildrenRemoved(start, count);
    RenumberFrom(start);
}

void InsertEffectGroup::SetParentContext(Track* track)
{
    owningTrack = track;
    // A null track also takes the performance away from the group and its selectors.
    SetModulationContext(track != nullptr ? track->GetPerformance() : nullptr);
}

void InsertEffectGroup::SetModulationContext(Performance* newPerformance)
{
    performance = newPerformance;
    for (MixerSignalSelector* selector : GetSignalSelectors())
        if (selector != nullptr)
            selector->SetPerformance(newPerformance);
}

ModulationContext* InsertEffectGroup::GetGroupModulationContext() const
{
    return performance != nullptr ? performance->GetModulationContext() : nullptr;
}

void InsertEffectGroup::SetEffectsState(int32_t state)
{
    // The state is cut to a byte for the tag, so -1 would arrive as 255, the value of kNoTag.
    effectsState = state;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicInsertEffect* effect = GetEffect(i))
            effect->RequestSlot(uint8_t(state));
}

void InsertEffectGroup::CompletePendingChanges()
{
    for (int i = 0; i < GetNumChildren(); ++i)
        if (DynamicInsertEffect* effect = GetEffect(i))
            effect->DeactivateSlot();
    // From here on inserted effects request no slot until SetEffectsState is called again.
    effectsState = -1;
}

void InsertEffectGroup::ProcessSubRate(const ModulationSourceData* voices, uint8_t* out)
{
    // out must have room for the rack's full limit, not just for the effects present.
    const int limit = GetMaxNumChildren();
    int i = 0;
    for (; i < GetNumChildren() && i < limit; ++i) {
        // Written first, so the entry is defined even when the child is no effect.
        out[i] = DynamicInsertEffect::kNone;
        if (DynamicInsertEffect* effect = GetEffect(i))
            effect->ProcessSubRate(voices, out[i]);
    }
    // i carries on from the loop above: with 2 effects and a limit of 5, entries 2 to 4 are
    // filled.
    for (; i < limit; ++i)
        out[i] = DynamicInsertEffect::kNone;
}

CostRecord InsertEffectGroup::GetTotalCost() const
{
    CostRecord total{};
    for (int i = 0; i < GetNumChildren(); ++i)
        if (const DynamicInsertEffect* effect = GetEffect(i))
            total += effect->GetCost();
    return total;
}

int32_t InsertEffectGroup::CountActiveEffects() const
{
    int32_t count = 0;
    for (int i = 0; i < GetNumChildren(); ++i)
        if (const DynamicInsertEffect* effect = GetEffect(i))
            count += effect->GetSlot() != DynamicInsertEffect::kNone || effect->HasPendingSlotChange() ? 1 : 0;
    return count;
}

} // namespace Corvane
