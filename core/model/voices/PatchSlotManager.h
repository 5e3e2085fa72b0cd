#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AlignedAllocation.h"
#include "SlotAllocator.h"
#include "VoiceModelManager.h"

namespace Corvane {

class EngineContext;
class SoundingVoiceVector;

// One patch slot: the fixed record in which the voice model of the occupying patch keeps
// its per-patch audio state. Owner bytes 255 mark a free slot.
struct alignas(64) PatchSlot
{
    static constexpr uint8_t kFreeOwner = 255;
    static constexpr int8_t kNoThread = -1;

    uint8_t owner[4] = {kFreeOwner, kFreeOwner, kFreeOwner, kFreeOwner};
    // The synthesis threads of the occupying patch's processing before and after the voices,
    // written as the patch gets its thread. A freed slot keeps them, which the activity
    // monitor shows; the monitor reads them on its timer thread.
    std::atomic<int8_t> threadBeforeVoices{kNoThread};
    std::atomic<int8_t> threadAfterVoices{kNoThread};
    int32_t value = 0;
    void* state = nullptr;
    // The engine block in which the occupying patch last ran its first phase.
    int32_t blockStamp = 0;
    AlignedMemoryBlock modelMemory;

    // The slot's model and processor are let go (model index 0, no processor).
    void ClearOwner(PatchSlotModelState& modelState) const;
};

// The engine context's pool of patch slots, sized for the two performances that a sound
// transition keeps alive. Program patches take and give back slots under the cost mutex;
// the memory of every slot is allocated once.
class alignas(64) PatchSlotManager : public AlignedAllocation<PatchSlotManager>, public SlotAllocator<320, -1>
{
public:
    static constexpr std::size_t kSlotMemoryAlignment = 64;
    static constexpr std::size_t kVectorMemoryAlignment = 16;

    explicit PatchSlotManager(EngineContext* context);
    ~PatchSlotManager() override;

    // Once, from the engine's initialisation, after every voice model is registered.
    void AllocateSlotMemory();
    // A slot outside the records is ignored.
    void SetSlotState(int32_t slot, int32_t value, void* state, uint8_t owner0, uint8_t owner1);
    // Slot -1 is ignored.
    void ClearSlot(int32_t slot);
    // Empties both record arrays.
    void Clear();

    int32_t GetNumRecords() const { return int32_t(slots.size()); }
    PatchSlot& GetSlot(int32_t slot) { return slots[size_t(slot)]; }
    PatchSlotModelState& GetModelState(int32_t slot) { return modelStates[size_t(slot)]; }
    EngineContext* GetContext() const { return context; }

    // The voice model memory of a sounding voice vector: blocks A, B and C of the voice
    // model manager's sizes, each rounded up to 16 bytes, also when a size is 0.
    static void AllocateVectorMemory(SoundingVoiceVector& vector);
    // Builds the processor of the vector's patch's voice model in block C.
    static void BindVoiceModel(SoundingVoiceVector& vector);
    static void StampBlockCounter(SoundingVoiceVector& vector);

private:
    EngineContext* context;
    std::vector<PatchSlot> slots;
    std::vector<PatchSlotModelState> modelStates;
};

} // namespace Corvane
