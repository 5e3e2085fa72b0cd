#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AlignedAllocation.h"
#include "DeletedAtShutdown.h"
#include "ObjectId.h"
#include "VoiceModelBase.h"

namespace Corvane {

class EngineContext;
class PatchSlotManager;
class ProgramPatchBase;

// The "Off" voice model: index 0 of every registry and the answer to every failed lookup.
// It needs no memory and renders nothing.
class VoiceModelOff : public VoiceModelBase
{
public:
    static constexpr int32_t kType = 0;

    VoiceModelOff() : VoiceModelBase(MakeVoiceModelId(0), kType) {}
    const char* GetName() const override { return "Off"; }
    ProgramPatchBase* CreatePatch(Program* program) override;
};

// What a patch hands the processor of its slot with every run.
struct PatchSlotRecord
{
    // The engine block being processed.
    uint32_t blockCount = 0;
};

// The state that a patch slot's voice model keeps for the slot: built by the model in the
// slot's block B; inactive with model index -1 until a patch configures it. Its operations
// run on the synthesis thread of the occupying patch, and must not allocate, lock or wait.
class PatchSlotProcessor
{
public:
    virtual ~PatchSlotProcessor() = default;
    // The first run of the slot, with the patch's processing record.
    virtual void Begin(PatchSlotRecord& /*record*/) {}
    // Every run while the patch's part and track play; counter is the block before the
    // slot's first run.
    virtual void Run(ProgramPatchBase& /*patch*/, PatchSlotRecord& /*record*/, uint32_t /*counter*/) {}
    virtual void SendEvent(ProgramPatchBase& /*patch*/, int32_t /*event*/, int32_t /*value*/) {}
};

struct PatchSlotModelState
{
    // Set by the slot's first run (the started mark); 0 again whenever a patch configures it.
    int32_t active = 0;
    int32_t modelIndex = -1;
    PatchSlotProcessor* processor = nullptr;
    // The block before the first run, which every later run hands the processor.
    uint32_t counter = 0;
    AlignedMemoryBlock memory;
};

// The process-wide registry of voice models. Index 0 is always "Off", and every lookup
// that fails answers it. The largest model's memory needs size the voice-vector and
// patch-slot blocks, so every model is registered before the engine allocates them; the
// registry is read-only once the engine runs.
class VoiceModelManager : public DeletedAtShutdown
{
public:
    // Created on first use; a request made while it is being created gets null.
    static VoiceModelManager* GetInstance();
    ~VoiceModelManager() override;

    void Register(std::unique_ptr<VoiceModelBase> model);
    void SetEngineContext(EngineContext* context);

    // Index 0 for "Off" and for every name, type or id that no other model has.
    int32_t IndexOfName(const std::string& name) const;
    int32_t IndexOfType(int32_t type) const;
    VoiceModelBase* FindByUuid(const ObjectId& id) const;
    // Out-of-range error beyond the count.
    VoiceModelBase* GetModel(int32_t index) const;
    int32_t GetCount() const { return int32_t(models.size()); }
    const std::vector<std::string>& GetSecondaryNames() const { return secondaryNames; }

    uint64_t GetVoiceVectorSizeA() const { return voiceVectorSizeA; }
    uint64_t GetVoiceVectorSizeB() const { return voiceVectorSizeB; }
    uint64_t GetVoiceVectorSizeC() const { return voiceVectorSizeC; }
    uint64_t GetPatchSlotSizeA() const { return patchSlotSizeA; }
    uint64_t GetPatchSlotSizeB() const { return patchSlotSizeB; }

    // A patch slot's model state: memory of patch-slot size B (none when it is 0), and the
    // processor of the model that the slot plays.
    void AllocatePatchSlotMemory(PatchSlotModelState& slot) const;
    void ConfigurePatchSlot(PatchSlotModelState& slot, int32_t modelIndex) const;

    // The processing of the slot that a patch occupies, called by the patch (slot -1 or a
    // patch that does not sound: nothing). The first run begins the slot's processor with
    // the record; that run and every later one run it while the slot is live.
    static void RunPatchSlot(PatchSlotManager& slots, int32_t slot, ProgramPatchBase& patch, PatchSlotRecord& record);
    // Hands the slot's processor an event while the slot is live.
    static void SendPatchSlotEvent(PatchSlotManager& slots, int32_t slot, ProgramPatchBase& patch, int32_t event,
                                   int32_t value);
    // Live: the patch's part at the slot's part index is active and not switching its
    // type, and the track at the slot's track index is enabled and not muted.
    static bool IsPatchSlotLive(PatchSlotManager& slots, int32_t slot, const ProgramPatchBase& patch);

private:
    VoiceModelManager();

    std::vector<std::unique_ptr<VoiceModelBase>> models;
    std::vector<std::string> secondaryNames;
    uint64_t voiceVectorSizeA = 0;
    uint64_t voiceVectorSizeB = 0;
    uint64_t voiceVectorSizeC = 0;
    uint64_t patchSlotSizeA = 0;
    uint64_t patchSlotSizeB = 0;
};

} // namespace Corvane
