#pragma once

#include <cstdint>
#include <string>

#include "DynamicTypedObject.h"
#include "ProgramPatchBase.h"
#include "StorableServerObject.h"

#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

namespace Corvane {

class Program;

using DynamicProgramPatchBase =
    StorableServerObject<TavuProtocolMessage::VoiceModelPatch,
                         NamedDynamicTypedObject<ProgramPatchBase, int, TypeChangeAction>, 1>;

// An entry of a program's "Patches": "Name", "Type" (the voice model) and the model's
// patch as "Object". A change of voice model puts a new patch of that model in the old
// one's place, without its settings. Stored with the model's UUID and the patch's own
// stored bytes.
class DynamicProgramPatch : public DynamicProgramPatchBase
{
public:
    DynamicProgramPatch(const char* name, Program* program, int32_t patchIndex);
    ~DynamicProgramPatch() override;

    EngineContext* GetContext() const override;
    ProgramPatchBase* CreateObjectOfType(int type) override;
    std::string GetDefaultName() const override;

    ProgramPatchBase* GetPatch() const { return GetTypedObject(); }
    Program* GetProgram() const { return program; }
    int32_t GetPatchIndex() const { return patchIndex; }
    // The position in the program's list; the default name follows it.
    void SetPatchIndex(int32_t index);
    bool IsActive() const { return active; }
    // The program starts and stops sounding.
    void Activate(int32_t mode);
    void Deactivate();
    void AcquireResources(PoolObject::LoadStatusListener* listener, int32_t hint);
    void ReleaseResources();
    void OnTypedObjectReplaced(ProgramPatchBase* old) override;
    void OnTypedObjectInstalled(ProgramPatchBase* installed) override;

    void WriteToMessage(TavuProtocolMessage::VoiceModelPatch& message) const override;
    void ReadFromMessage(const TavuProtocolMessage::VoiceModelPatch& message) override;

private:
    Program* program;
    int32_t patchIndex;
    bool active = false;
};

} // namespace Corvane
