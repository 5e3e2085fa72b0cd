#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AlignedAllocation.h"
#include "EffectAlgorithmBase.h"
#include "SlotAllocator.h"

namespace Corvane {

class EngineContext;

// The sub-rate side of one effect slot: written by the insert effect that owns the slot,
// read by the slot's audio-rate processing. It holds the audio-rate parameter object of
// the selected algorithm in storage of its own.
class EffectSlotState
{
public:
    static constexpr uint8_t kNoTag = 255;

    EffectSlotState();
    ~EffectSlotState();
    EffectSlotState(const EffectSlotState&) = delete;
    EffectSlotState& operator=(const EffectSlotState&) = delete;

    // Builds the algorithm's parameter object here when the index differs from the one
    // selected; the same index rebuilds nothing.
    void SelectAlgorithm(int32_t index);
    // Counts a change of the enabled flag into the generation.
    void SetEnabled(bool enable);

    int32_t stamp = 0;
    uint8_t tag = kNoTag;
    bool enabled = false;
    int32_t generation = 0;
    int32_t algorithmIndex = -1;
    EffectBaseAudioRateParams* params = nullptr;

private:
    alignas(16) unsigned char storage[EffectAlgorithmBase::kMaxAudioRateParamsSize];
};

// The audio side of one effect slot, in which the running algorithm lives: its delay
// memory, its processor storage and what it took over from the slot state. Its processing
// follows the slot state block by block.
struct alignas(64) EffectSlotProcessor
{
    enum class State : uint8_t
    {
        Off,
        ClrDly,
        Init,
        DryToWet,
        On,
        WetToDry,
    };

    static constexpr std::size_t kDelayMemoryBytes = 1114112;
    static constexpr std::size_t kDelayMemoryFloats = kDelayMemoryBytes / sizeof(float);
    static constexpr std::size_t kProcessorStorageBytes = 1280;

    explicit EffectSlotProcessor(int32_t slotIndex);
    ~EffectSlotProcessor();
    EffectSlotProcessor(const EffectSlotProcessor&) = delete;
    EffectSlotProcessor& operator=(const EffectSlotProcessor&) = delete;
    // Gives the slot up: tag 255, state "Off", dry, bypass selected, no processor.
    void Reset();
    const char* GetStateName() const;

    AlignedMemoryBlock delayMemory;
    std::size_t delayMemoryFloats = kDelayMemoryFloats;
    int32_t slotIndex;
    uint8_t tag = EffectSlotState::kNoTag;
    int32_t seenStamp = 0;
    bool seen = false;
    EffectAlgorithmBase* algorithm = nullptr;
    int32_t algorithmIndex = 0;
    EffectDspBase* processor = nullptr;
    alignas(16) unsigned char processorStorage[kProcessorStorageBytes];
    State state = State::Off;
    float* clearPointer = nullptr;
    std::size_t clearCount = 0;
    double mix = 0.0;
    int32_t settledGeneration = 0;
    float inputPeak[2] = {0.0f, 0.0f};
    float outputPeak[2] = {0.0f, 0.0f};
    // What the slot took over from its slot state when the stamp last changed.
    struct Copy
    {
        int32_t stamp = 0;
        uint8_t tag = EffectSlotState::kNoTag;
        bool enabled = false;
        int32_t generation = 0;
        int32_t paramsAlgorithmIndex = -1;
        EffectBaseAudioRateParams* params = nullptr;
    } copy;
    alignas(16) unsigned char paramsStorage[EffectAlgorithmBase::kMaxAudioRateParamsSize];
};

// The engine context's effect slots, sized for the two performances that a sound
// transition keeps alive. Every slot's memory, delay memory included, is allocated here
// once, so that starting an effect allocates nothing. Slot counts change under the cost
// mutex; the engine's per-block step clears the changed flag.
class alignas(64) EffectSlotManager : public AlignedAllocation<EffectSlotManager>, public SlotAllocator<136, -1>
{
public:
    EffectSlotManager();
    ~EffectSlotManager() override;

    void NotifyChanged() override { changed.store(true, std::memory_order_release); }
    bool IsChanged() const { return changed.load(std::memory_order_acquire); }
    void ClearChanged() { changed.store(false, std::memory_order_release); }

    // An insert effect asks for a slot: with as many waiting as there are slots to be had,
    // the QMT manager ends transitions until one frees an effect slot.
    void RequestSlot(EngineContext* context);

    int32_t GetNumRecords() const { return int32_t(states.size()); }
    EffectSlotState& GetState(int32_t slot) { return *states[size_t(slot)]; }
    EffectSlotProcessor& GetProcessor(int32_t slot) { return *processors[size_t(slot)]; }

private:
    std::atomic<bool> changed{false};
    std::vector<std::unique_ptr<EffectSlotState>> states;
    std::vector<std::unique_ptr<EffectSlotProcessor>> processors;
};

} // namespace Corvane
