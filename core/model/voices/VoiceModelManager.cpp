/*
 * Keeps the process-wide list of voice models and drives the per-slot processors those models
 * build. Registering a model gives it its list position as index and widens the shared memory
 * sizes, so a slot block allocated afterwards has room for whichever registered model is
 * configured into it. A slot is allocated, then configured, then run: configuring builds the
 * processor in the slot's memory and clears the started mark, which the first run sets. Runs and
 * events pass a cheap test of slot number and patch state first, then a lookup of the part and
 * track that own the slot.
 */
#include "VoiceModelManager.h"

#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingTrackData.h"
#include "Track.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace Corvane {

ProgramPatchBase* VoiceModelOff::CreatePatch(Program* program)
{
    return new ProgramPatchOff(this, program);
}

namespace {
std::atomic<VoiceModelManager*> instance{nullptr};
bool beingCreated = false;
constexpr std::size_t kPatchSlotAlignment = 64;

// A deactivating patch still counts, so its slot keeps running until the patch leaves that state.
bool IsSounding(const ProgramPatchBase& patch)
{
    const int32_t state = patch.GetActivationState();
    return state == ProgramPatchBase::kActive || state == ProgramPatchBase::kDeactivating;
}

// The callers test this before they touch a record or model state, so slot -1 or a number past the
// end never reaches the slot arrays.
bool IsSlotOf(PatchSlotManager& slots, int32_t slot, const ProgramPatchBase& patch)
{
    return slot >= 0 && slot < slots.GetNumRecords() && IsSounding(patch);
}
} // namespace

VoiceModelManager* VoiceModelManager::GetInstance()
{
    if (VoiceModelManager* existing = instance.load(std::memory_order_acquire))
        return existing;
    // The constructor below registers a model. A nested request during that time would still find
    // the pointer null, and without this flag it would construct a second registry.
    if (beingCreated)
        return nullptr;
    beingCreated = true;
    auto* created = new VoiceModelManager();
    beingCreated = false;
    // The release store pairs with the acquire load above: a thread that reads the pointer also
    // sees the filled model list.
    instance.store(created, std::memory_order_release);
    return created;
}

VoiceModelManager::VoiceModelManager()
{
    // Going in first gives this model index 0. The searches that start at 1 and the fallback to
    // the front entry rely on it.
    Register(std::make_unique<VoiceModelOff>());
}

VoiceModelManager::~VoiceModelManager()
{
    for (auto& model : models)
        model.reset();
    models.clear();
    VoiceModelManager* self = this;
    // Clears the pointer only if it still names this object, so destroying one registry cannot
    // unpublish another.
    instance.compare_exchange_strong(self, nullptr);
}

void VoiceModelManager::Register(std::unique_ptr<VoiceModelBase> model)
{
    // The size before the push is the new index. Everything asked of the model must come before
    // the move at the end, which leaves the pointer null.
    model->SetIndex(int32_t(models.size()));
    secondaryNames.emplace_back(model->GetSecondaryName());
    uint64_t a = 0, b = 0, c = 0;
    model->GetVoiceVectorMemorySizes(a, b, c);
    // Each block takes its own maximum: models needing 64 and 0 bytes, then 16 and 128, lead to 64
    // for A and 128 for B.
    voiceVectorSizeA = std::max(voiceVectorSizeA, a);
    voiceVectorSizeB = std::max(voiceVectorSizeB, b);
    voiceVectorSizeC = std::max(voiceVectorSizeC, c);
    model->GetPatchSlotMemorySizes(a, b);
    patchSlotSizeA = std::max(patchSlotSizeA, a);
    patchSlotSizeB = std::max(patchSlotSizeB, b);
    models.push_back(std::move(model));
}

void VoiceModelManager::SetEngineContext(EngineContext* context)
{
    for (auto& model : models)
        model->SetEngineContext(context);
}

int32_t VoiceModelManager::IndexOfName(const std::string& name) const
{
    // The first match wins, so of two models with one name the lower index answers.
    for (size_t i = 1; i < models.size(); ++i)
        if (name == models[i]->GetName())
            return int32_t(i);
    return 0;
}

int32_t VoiceModelManager::IndexOfType(int32_t type) const
{
    for (size_t i = 1; i < models.size(); ++i)
        if (models[i]->GetType() == type)
            return int32_t(i);
    return 0;
}

VoiceModelBase* VoiceModelManager::FindByUuid(const ObjectId& id) const
{
    for (const auto& model : models)
        if (model->GetId() == id)
            return model.get();
    return models.front().get();
}

VoiceModelBase* VoiceModelManager::GetModel(int32_t index) const
{
    // Unlike the searches above, a bad index throws and does not fall back to index 0.
    if (index < 0 || size_t(index) >= models.size())
        throw std::out_of_range("VoiceModelManager: no voice model at index " + std::to_string(index));
    return models[size_t(index)].get();
}

void VoiceModelManager::AllocatePatchSlotMemory(PatchSlotModelState& slot) const
{
    if (patchSlotSizeB != 0)
        slot.memory = AlignedMemoryBlock(std::size_t(patchSlotSizeB), kPatchSlotAlignment);
}

void VoiceModelManager::ConfigurePatchSlot(PatchSlotModelState& slot, int32_t modelIndex) const
{
    // Looked up before any field is written, so a bad index throws and leaves the slot as it was.
    VoiceModelBase* model = GetModel(modelIndex);
    slot.modelIndex = modelIndex;
    slot.processor = model != nullptr ? model->CreatePatchSlotProcessor(slot.memory.Get()) : nullptr;
    slot.active = 0;
}

bool VoiceModelManager::IsPatchSlotLive(PatchSlotManager& slots, int32_t slot, const ProgramPatchBase& patch)
{
    if (!IsSlotOf(slots, slot, patch))
        return false;
    // The owner bytes: the track's place in its performance, the patch's in its program.
    // Read in the lists the engine side walks, which hold the children in their order.
    const PatchSlot& record = slots.GetSlot(slot);
    Program* program = patch.GetProgram();
    const std::vector<DynamicProgramPatch*>* parts =
        program != nullptr ? &program->GetPatches().GetEngineSlots() : nullptr;
    const size_t partIndex = size_t(record.owner[1]);
    const DynamicProgramPatch* part = parts != nullptr && partIndex < parts->size() ? (*parts)[partIndex] : nullptr;
    // A pause count other than 0 marks a part that is switching its type; its slot is not live
    // until the count is back to 0.
    if (part == nullptr || !part->IsActive() || part->GetPauseCount() != 0)
        return false;
    // Through the sounding data the program plays for, which the engine side sets: the
    // program's own track is changed on the edit side when its track takes another program.
    const SoundingTrackData* data = program->GetSoundingTrackData();
    Performance* performance = data != nullptr ? data->GetPerformance() : nullptr;
    const std::vector<Performance::EngineTrack>* tracks =
        performance != nullptr ? &performance->GetEngineTracks() : nullptr;
    const size_t trackIndex = size_t(record.owner[0]);
    const DynamicTrack* holder =
        tracks != nullptr && trackIndex < tracks->size() ? (*tracks)[trackIndex].holder : nullptr;
    Track* track = holder != nullptr ? holder->GetTrack() : nullptr;
    return track != nullptr && track->GetEnable().GetStoredValue() != 0 && track->GetMute().GetStoredValue() == 0;
}

void VoiceModelManager::RunPatchSlot(PatchSlotManager& slots, int32_t slot, ProgramPatchBase& patch,
                                     PatchSlotRecord& record)
{
    if (!IsSlotOf(slots, slot, patch))
        return;
    PatchSlotModelState& state = slots.GetModelState(slot);
    // Starting does not ask whether the slot is live: with the track muted, the processor begins
    // now and its runs wait for the unmute, while the counter keeps the block of this start.
    if (state.active == 0) {
        // A first run in block 500 stores 499, so block count minus counter is 1 in that run. The
        // unsigned arithmetic gives the same difference when the block count is 0.
        state.counter = record.blockCount - 1;
        state.active = 1;
        if (state.processor != nullptr)
            state.processor->Begin(record);
    }
    if (state.processor != nullptr && IsPatchSlotLive(slots, slot, patch))
        state.processor->Run(patch, record, state.counter);
}

void VoiceModelManager::SendPatchSlotEvent(PatchSlotManager& slots, int32_t slot, ProgramPatchBase& patch,
                                           int32_t event, int32_t value)
{
    if (!IsSlotOf(slots, slot, patch))
        return;
    PatchSlotProcessor* processor = slots.GetModelState(slot).processor;
    // An event for a slot that is not live is dropped, not kept for later. The started mark is not
    // consulted, so an event may arrive before the first run.
    if (processor != nullptr && IsPatchSlotLive(slots, slot, patch))
        processor->SendEvent(patch, event, value);
}

} // namespace Corvane
