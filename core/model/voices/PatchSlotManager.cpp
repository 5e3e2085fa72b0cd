/*
 * Provides the memory in which voice models build their per-patch and per-vector objects, and
 * keeps the records of who occupies a patch slot. Slots and model states are parallel arrays, so
 * one index addresses both. SetSlotState and ClearSlot rewrite records without touching that
 * memory. For a voice vector, AllocateVectorMemory has to run before BindVoiceModel, which
 * constructs the processor in block C.
 */
#include "PatchSlotManager.h"

#include "EngineContext.h"
#include "ModulatorBase.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "SynthLimits.h"
#include "VoiceVectorProcessor.h"

namespace Corvane {

// The pointer is set to null after the explicit destructor call, so a second call cannot destroy
// the same processor twice.
void PatchSlot::ClearOwner(PatchSlotModelState& modelState) const
{
    // The processor lives in the slot's own memory, which the next owner reuses.
    if (modelState.processor != nullptr)
        modelState.processor->~PatchSlotProcessor();
    modelState.modelIndex = 0;
    modelState.processor = nullptr;
}

// A negative patch limit counts as none; a limit of 16 gives 32 slots and 32 model states. The
// state array takes its size from slots, which therefore has to stay declared before it.
PatchSlotManager::PatchSlotManager(EngineContext* engineContext)
    : SlotAllocator(SlotCountFor(SynthLimits::GetMaxNumPatchesPerPerformance())),
      context(engineContext),
      slots(size_t(std::max(0, 2 * SynthLimits::GetMaxNumPatchesPerPerformance()))),
      modelStates(slots.size())
{
}

PatchSlotManager::~PatchSlotManager()
{
    Clear();
}

void PatchSlotManager::AllocateSlotMemory()
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (models == nullptr)
        return;
    for (PatchSlot& slot : slots)
        if (models->GetPatchSlotSizeA() != 0)
            slot.modelMemory = AlignedMemoryBlock(std::size_t(models->GetPatchSlotSizeA()), kSlotMemoryAlignment);
    for (PatchSlotModelState& state : modelStates)
        models->AllocatePatchSlotMemory(state);
}

void PatchSlotManager::SetSlotState(int32_t slot, int32_t value, void* state, uint8_t owner0, uint8_t owner1)
{
    if (slot < 0 || size_t(slot) >= slots.size())
        return;
    PatchSlot& record = slots[size_t(slot)];
    record.value = value;
    record.state = state;
    record.owner[0] = owner0;
    record.owner[1] = owner1;
}

// All four owner bytes go back to free, although SetSlotState fills only the first two. The thread
// numbers and the model memory stay, and the processor is not destroyed here; ClearOwner does
// that.
void PatchSlotManager::ClearSlot(int32_t slot)
{
    if (slot < 0 || size_t(slot) >= slots.size())
        return;
    PatchSlot& record = slots[size_t(slot)];
    for (uint8_t& owner : record.owner)
        owner = PatchSlot::kFreeOwner;
    record.value = 0;
    record.state = nullptr;
    record.blockStamp = 0;
}

// Afterwards the record count is 0, so the range checks in SetSlotState and ClearSlot turn away
// every index.
void PatchSlotManager::Clear()
{
    slots.clear();
    modelStates.clear();
}

void PatchSlotManager::AllocateVectorMemory(SoundingVoiceVector& vector)
{
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    // Without a model manager each size is 0, and the three blocks are still created.
    const auto size = [models](uint64_t (VoiceModelManager::*get)() const) {
        return models != nullptr ? std::size_t((models->*get)()) : std::size_t(0);
    };
    vector.modelPartA.memory =
        AlignedMemoryBlock(size(&VoiceModelManager::GetVoiceVectorSizeA), kVectorMemoryAlignment);
    vector.modelPartB.memory =
        AlignedMemoryBlock(size(&VoiceModelManager::GetVoiceVectorSizeB), kVectorMemoryAlignment);
    vector.modelPartC.memory =
        AlignedMemoryBlock(size(&VoiceModelManager::GetVoiceVectorSizeC), kVectorMemoryAlignment);
    // Each processor slot owns a state block, where a voice modulator builds its blocks.
    constexpr std::size_t kSlotBytes = ModulatorBase::kSubRateParamsCapacity;
    static_assert(kSlotBytes % ModulatorBase::kSubRateParamsAlignment == 0, "slot blocks stay aligned");
    vector.processorMemory =
        AlignedMemoryBlock(kSlotBytes * vector.processorSlots.size(), ModulatorBase::kSubRateParamsAlignment);
    auto* memory = static_cast<unsigned char*>(vector.processorMemory.Get());
    // Slot 2 begins two whole blocks in. These pointers hold only while processorMemory keeps this
    // allocation.
    for (std::size_t i = 0; i < vector.processorSlots.size(); ++i)
        vector.processorSlots[i].state = memory + i * kSlotBytes;
}

void PatchSlotManager::BindVoiceModel(SoundingVoiceVector& vector)
{
    const ProgramPatchBase* patch = vector.GetPatch();
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    if (patch == nullptr || models == nullptr)
        return;
    const int32_t modelIndex = patch->GetVoiceModelIndex();
    VoiceModelBase* model = models->GetModel(modelIndex);
    vector.modelPartC.id = modelIndex;
    vector.processor = model->CreateVoiceVectorProcessor(vector.modelPartC.memory.Get(), vector);
    vector.modelPartC.object = vector.processor;
    if (vector.processor != nullptr) {
        vector.processorBound = true;
        EngineContext* context = vector.GetContext();
        // One block behind the counter: a vector bound in block 100 records 99, and one without a
        // context records -1.
        vector.boundBlockCount = int32_t(context != nullptr ? context->GetBlockCounter() : 0) - 1;
    }
}

void PatchSlotManager::StampBlockCounter(SoundingVoiceVector& vector)
{
    EngineContext* context = vector.GetContext();
    vector.blockStamp = int32_t(context != nullptr ? context->GetBlockCounter() : 0);
}

} // namespace Corvane
