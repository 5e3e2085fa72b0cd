#pragma once

#include <cstdint>

#include "DynamicModulatorOwner.h"
#include "ServerObject.h"

namespace Corvane {

class ProgramPatchBase;
class Voice;

// The per-voice modulators of a voice model's patch, and the context in which the patch's
// voice components look their modulation sources up: the voice modulators' outputs, the
// patch voice count and the sources the patch adds.
class VoiceModulators : public ServerObject, public DynamicModulatorOwner<VoiceModulatorList>
{
public:
    static constexpr int32_t kFirstSourceId = 707;
    static constexpr int32_t kLastSourceId = 834;
    static constexpr int32_t kFirstExtraSourceId = 835;
    static constexpr int32_t kPatchVoiceCountSourceId = 314;
    // Modulation processors among the first slots start before the other modulators.
    static constexpr int32_t kStartOrderedSlots = 32;

    VoiceModulators(const char* name, ProgramPatchBase* patch);
    // The modulators of a piano type: "Modulators" and "Modulation Matrix" are children of
    // the piano type, which puts them there with AttachToPianoType once it is whole.
    VoiceModulators(const char* name, ServerObject& pianoType);
    ~VoiceModulators() override;

    void AttachToPianoType();
    // Deletes the modulators and takes both children out of their owner; the piano type
    // calls it first in its destructor, while it is whole.
    void Detach();

    ModulationContext* GetModulationContext() const override { return const_cast<VoiceModulators*>(this); }
    EngineContext* GetContext() const override;
    EngineContext* GetEngineContext() const override { return GetContext(); }
    bool IsVoiceContext() const override { return true; }
    int32_t GetMaxSourceId() const override { return GetHighestSourceId(); }
    // The patch voice count, the voice modulators' outputs and the patch's extra sources,
    // four ids each; every other id through the chain of contexts.
    ModulationSource* FindLocalSource(int32_t sourceId) const override;

    int32_t GetHighestSourceId() const noexcept;
    ProgramPatchBase* GetPatch() const noexcept { return patch; }
    ServerObject* GetPianoType() const { return pianoType; }

    // Starts the voice's modulators: the processors that read no per-voice source first.
    void StartVoice(Voice& voice) noexcept;

private:
    ProgramPatchBase* patch;
    ServerObject* pianoType = nullptr;
};

} // namespace Corvane
