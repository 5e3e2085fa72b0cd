/*
 * Wraps one patch of a program so that its voice model can change while the entry keeps its name
 * and place. The program's calls to activate, deactivate, acquire and release are passed on to the
 * current patch, if there is one. The active flag remembers whether the entry sounds, so that a
 * patch swapped in or out meanwhile is started or stopped on the engine to match.
 */
#include "DynamicProgramPatch.h"

#include "EffectTypeIdentifiers.h"
#include "EngineContext.h"
#include "PerformanceDescriptors.h"
#include "Program.h"
#include "SoundingInstrumentTrackData.h"
#include "UuidConversions.h"
#include "VoiceModelManager.h"

namespace Corvane {

DynamicProgramPatch::DynamicProgramPatch(const char* name, Program* owner, int32_t index)
    : DynamicProgramPatchBase(name), program(owner), patchIndex(index)
{
    // The program and the index are set before this call, because CreateObjectOfType reads both.
    InitialiseTypedObject(&PatchVoiceTypeDescriptor, 0);
}

DynamicProgramPatch::~DynamicProgramPatch()
{
    NotifyDeletedOnce();
}

EngineContext* DynamicProgramPatch::GetContext() const
{
    return program != nullptr ? program->GetContext() : nullptr;
}

// Valid types run from 0 to GetCount() - 1; other types, or no manager, give null. The new patch
// gets this entry's index at once, since SetPatchIndex only reaches the patch that is there when
// it is called.
ProgramPatchBase* DynamicProgramPatch::CreateObjectOfType(int type)
{
    VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (models == nullptr || type < 0 || type >= models->GetCount())
        return nullptr;
    ProgramPatchBase* patch = models->GetModel(type)->CreatePatch(program);
    if (patch != nullptr)
        patch->SetPatchIndex(patchIndex);
    return patch;
}

std::string DynamicProgramPatch::GetDefaultName() const
{
    // Counted from 1 for display: index 0 gives "Patch 1".
    return "Patch " + std::to_string(patchIndex + 1);
}

void DynamicProgramPatch::SetPatchIndex(int32_t index)
{
    patchIndex = index;
    if (ProgramPatchBase* patch = GetPatch())
        patch->SetPatchIndex(index);
    // Comes after patchIndex is stored, because GetDefaultName builds the name from it.
    ApplyDefaultName();
}

void DynamicProgramPatch::WriteToMessage(TavuProtocolMessage::VoiceModelPatch& message) const
{
    const Value name = const_cast<DynamicProgramPatch*>(this)->GetNameParameter().GetValue();
    message.set_name(name.IsText() ? TextOfValue(name) : std::string());
    ProgramPatchBase* patch = GetPatch();
    const VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
    // Without a patch or model the id of model 0 is written, so the type field is filled in either
    // case.
    message.set_type_uuid(model != nullptr ? model->GetId().ToBytes() : MakeVoiceModelId(0).ToBytes());
    std::string data;
    if (patch != nullptr && patch->WriteToBuffer(data))
        message.set_data(data);
}

// The type is set before the data is read, because it decides which model's patch receives the
// bytes. Empty data leaves that patch as it is.
void DynamicProgramPatch::ReadFromMessage(const TavuProtocolMessage::VoiceModelPatch& message)
{
    // Patches of the older layout tell their type by the field that holds their data.
    typeParameter.SetValueFromStorage(UuidValue(GetVoiceModelPatchTypeUuid(message)));
    if (message.name() != TextOfValue(GetNameParameter().GetValue()))
        GetNameParameter().SetValueFromStorage(TextValue(message.name()));
    const std::string& data = GetVoiceModelPatchData(message);
    if (ProgramPatchBase* patch = GetPatch(); patch != nullptr && !data.empty())
        patch->ReadFromBuffer(data);
}

void DynamicProgramPatch::Activate(int32_t mode)
{
    active = true;
    if (ProgramPatchBase* patch = GetPatch())
        patch->RequestActivation(mode, GetPauseCount() != 0);
}

void DynamicProgramPatch::Deactivate()
{
    if (ProgramPatchBase* patch = GetPatch())
        patch->Deactivate();
    active = false;
}

void DynamicProgramPatch::AcquireResources(PoolObject::LoadStatusListener* listener, int32_t hint)
{
    if (ProgramPatchBase* patch = GetPatch())
        patch->AcquireResources(listener, hint);
}

void DynamicProgramPatch::ReleaseResources()
{
    if (ProgramPatchBase* patch = GetPatch())
        patch->ReleaseResources();
}

// For an entry that sounds, the old patch is stopped on the engine: held clusters are released
// first, then the patch is deactivated. Its resources are given back only after that.
void DynamicProgramPatch::OnTypedObjectReplaced(ProgramPatchBase* old)
{
    if (!active || old == nullptr)
        return;
    EngineContext* context = GetContext();
    auto end = [this, old] {
        if (!active)
            return;
        if (auto* data = dynamic_cast<SoundingInstrumentTrackData*>(program != nullptr ? program->GetSoundingTrackData()
                                                                                       : nullptr))
            data->GetVoiceAllocator().ReleaseHeldClusters();
        old->Deactivate();
    };
    RunOnEngine(context, end);
    old->ReleaseResources();
}

void DynamicProgramPatch::OnTypedObjectInstalled(ProgramPatchBase* installed)
{
    if (!active || installed == nullptr)
        return;
    EngineContext* context = GetContext();
    auto start = [this, installed] {
        // The flag is read again here, as the entry may have been deactivated between the test
        // above and this work.
        if (active)
            installed->RequestActivation(0, GetPauseCount() != 0);
    };
    RunOnEngine(context, start);
}

} // namespace Corvane
