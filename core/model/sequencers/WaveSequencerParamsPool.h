#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane {

class EngineContext;
class RhythmicStepGenerator;
class WaveSequencerSubRateParams;

// The pair blocks of the wave sequences that sound, one per voice of the synthesis limits,
// built with the engine context. The synthesis threads take and give back blocks at once,
// so the free blocks form a lock-free stack (its head tagged against reuse of a popped
// block) and a block's tempo slot is an atomic of its own; nothing is allocated after
// construction. A block's place in the order of taking (its take number) stands for the
// position in its slot's in-use list.
class WaveSequencerParamsPool
{
public:
    static constexpr int32_t kNumSlots = 2;

    WaveSequencerParamsPool(EngineContext* context, int32_t maxVoices);
    ~WaveSequencerParamsPool();
    WaveSequencerParamsPool(const WaveSequencerParamsPool&) = delete;
    WaveSequencerParamsPool& operator=(const WaveSequencerParamsPool&) = delete;

    // A free block, reset and in use by the slot; null when every block is taken.
    WaveSequencerSubRateParams* TakeBlock(int32_t slot) noexcept;
    // The same for the generator, with its outputs cleared.
    WaveSequencerSubRateParams* TakeBlockForGenerator(int32_t slot, const RhythmicStepGenerator* generator) noexcept;
    // The oscillator gives the block back: its voices let go of it.
    void ReturnBlock(int32_t slot, WaveSequencerSubRateParams* block) noexcept;
    // The second voice has gone.
    void ReleaseBlock(int32_t slot, WaveSequencerSubRateParams* block) noexcept;
    // Every running block of the slot, once per sub-rate block.
    void ProcessBlocks(int32_t slot) noexcept;
    // The slot's oldest block of the generator; else the oldest running block of another
    // generator that syncs all notes in tempo mode; else null.
    WaveSequencerSubRateParams* FindLeaderBlock(int32_t slot, const RhythmicStepGenerator* generator) const noexcept;

    int32_t GetNumBlocks() const noexcept { return numBlocks; }
    int32_t CountFreeBlocks() const noexcept;
    int32_t CountBlocksInUse(int32_t slot) const noexcept;
    WaveSequencerSubRateParams& GetBlock(int32_t index) noexcept;

private:
    static constexpr int32_t kNone = -1;
    static constexpr int8_t kNoSlot = -1;

    static uint64_t Pack(uint32_t tag, int32_t index) noexcept { return (uint64_t(tag) << 32) | uint32_t(index + 1); }
    static int32_t IndexOf(uint64_t head) noexcept { return int32_t(uint32_t(head)) - 1; }
    static uint32_t TagOf(uint64_t head) noexcept { return uint32_t(head >> 32); }

    int32_t IndexOfBlock(const WaveSequencerSubRateParams* block) const noexcept;
    int32_t Pop() noexcept;
    void Push(int32_t index) noexcept;
    void GiveBack(int32_t slot, WaveSequencerSubRateParams* block) noexcept;

    EngineContext* context;
    int32_t numBlocks;
    std::unique_ptr<WaveSequencerSubRateParams[]> blocks;
    std::unique_ptr<std::atomic<int32_t>[]> next;
    std::unique_ptr<std::atomic<int8_t>[]> slotOf;
    std::unique_ptr<std::atomic<uint64_t>[]> takeNumber;
    std::atomic<uint64_t> head{Pack(0, kNone)};
    std::atomic<uint64_t> takes{0};
};

} // namespace Corvane
