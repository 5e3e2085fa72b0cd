/*
 * Answers the descriptor's questions by asking the algorithm manager afresh each time, so no copy
 * of the list is kept here that could go stale.
 */
#include "ParameterDescriptorEffectType.h"

#include "EffectAlgorithmManager.h"

namespace Corvane {

int32_t ParameterDescriptorEffectType::GetEntryCount() const
{
    return EffectAlgorithmManager::GetInstance()->GetCount();
}

const char* ParameterDescriptorEffectType::GetEntryName(int32_t index) const
{
    return EffectAlgorithmManager::GetInstance()->GetAlgorithm(index)->GetName();
}

ObjectId ParameterDescriptorEffectType::GetEntryId(int32_t index) const
{
    return EffectAlgorithmManager::GetInstance()->GetAlgorithm(index)->GetUuid();
}

int32_t ParameterDescriptorEffectType::IndexOfEntryId(const ObjectId& id) const
{
    const EffectAlgorithmManager* algorithms = EffectAlgorithmManager::GetInstance();
    // With nothing registered there is no first algorithm to fall back on, so 0 is answered before
    // the lookup result would be dereferenced.
    if (algorithms->GetCount() == 0)
        return 0;
    // The lookup answers the first algorithm for an unknown uuid; so does this.
    const EffectAlgorithmBase* found = algorithms->FindByUuid(id);
    // Comparing uuids tells a real match from the fallback.
    return found->GetUuid() == id ? found->GetIndex() : 0;
}

bool ParameterDescriptorEffectType::IsEntryUsable(int32_t index) const
{
    return !EffectAlgorithmManager::GetInstance()->IsHidden(index);
}

} // namespace Corvane
