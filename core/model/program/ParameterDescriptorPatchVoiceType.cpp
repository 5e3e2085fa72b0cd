/*
 * Presents the registered voice models as the entries of a parameter, each with a name and an id,
 * by asking the VoiceModelManager at each call. Without a manager the methods agree on a single
 * entry, index 0, named "Off" and carrying the id of model 0.
 */
#include "ParameterDescriptorPatchVoiceType.h"

#include "ValueKinds.h"
#include "VoiceModelManager.h"

namespace Corvane {

int32_t ParameterDescriptorPatchVoiceType::GetEntryCount() const
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    return models != nullptr ? models->GetCount() : 1;
}

const char* ParameterDescriptorPatchVoiceType::GetEntryName(int32_t index) const
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    return models != nullptr ? models->GetModel(index)->GetName() : "Off";
}

ObjectId ParameterDescriptorPatchVoiceType::GetEntryId(int32_t index) const
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    return models != nullptr ? models->GetModel(index)->GetId() : MakeVoiceModelId(0);
}

// The way back from GetEntryId; without a manager, entry 0 answers for whatever id is asked.
int32_t ParameterDescriptorPatchVoiceType::IndexOfEntryId(const ObjectId& id) const
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    return models != nullptr ? models->FindByUuid(id)->GetIndex() : 0;
}

Value ParameterDescriptorPatchVoiceType::GetMissingEntryValue() const
{
    return UuidValue(Poco::UUID::null());
}

} // namespace Corvane
