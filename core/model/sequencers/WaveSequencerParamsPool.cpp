/*
 * Hands out a fixed set of pair blocks to voices and takes them back without locking or
 * allocating. Free blocks are chained by index through `next` from `head`, while `slotOf` tells
 * which tempo slot a taken block belongs to. Taking pops an index, resets the block and then
 * publishes its slot; giving back clears the slot first and pushes the index after. The per-slot
 * walks scan the whole array and skip blocks whose `slotOf` differs, so no separate in-use list
 * has to be kept in step.
 */
#include "WaveSequencerParamsPool.h"

#include "EngineContext.h"
#include "Voice.h"
#include "WaveSequencerBase.h"

namespace Corvane {

// A negative voice count becomes zero, which leaves every array empty and makes each take return
// null. `numBlocks` is declared ahead of the arrays, and they rely on that because their sizes are
// read from it.
WaveSequencerParamsPool::WaveSequencerParamsPool(EngineContext* engineContext, int32_t maxVoices)
    : context(engineContext),
      numBlocks(maxVoices > 0 ? maxVoices : 0),
      blocks(new WaveSequencerSubRateParams[size_t(numBlocks)]),
      next(new std::atomic<int32_t>[size_t(numBlocks)]),
      slotOf(new std::atomic<int8_t>[size_t(numBlocks)]),
      takeNumber(new std::atomic<uint64_t>[size_t(numBlocks)])
{
    for (int32_t i = 0; i < numBlocks; ++i) {
        next[size_t(i)].store(kNone, std::memory_order_relaxed);
        slotOf[size_t(i)].store(kNoSlot, std::memory_order_relaxed);
        takeNumber[size_t(i)].store(0, std::memory_order_relaxed);
    }
    // Pushed in order, so the last block is taken first.
    for (int32_t i = 0; i < numBlocks; ++i)
        Push(i);
}

WaveSequencerParamsPool::~WaveSequencerParamsPool() = default;

WaveSequencerSubRateParams& WaveSequencerParamsPool::GetBlock(int32_t index) noexcept
{
    return blocks[size_t(index)];
}

// The tag grows with every exchange, so a stale `top` fails even when the same index is back on
// the stack. If block 3 is on top with tag 5 and is popped and pushed again meanwhile, the head
// holds 3 with tag 7 and the exchange against tag 5 is refused.
int32_t WaveSequencerParamsPool::Pop() noexcept
{
    uint64_t top = head.load(std::memory_order_acquire);
    for (;;) {
        const int32_t index = IndexOf(top);
        if (index == kNone)
            return kNone;
        const int32_t below = next[size_t(index)].load(std::memory_order_relaxed);
        if (head.compare_exchange_weak(top, Pack(TagOf(top) + 1, below), std::memory_order_acq_rel,
                                       std::memory_order_acquire))
            return index;
    }
}

void WaveSequencerParamsPool::Push(int32_t index) noexcept
{
    uint64_t top = head.load(std::memory_order_relaxed);
    for (;;) {
        // The link is written before the exchange that exposes the block, and again on each retry,
        // since a failed exchange reloads `top`.
        next[size_t(index)].store(IndexOf(top), std::memory_order_relaxed);
        if (head.compare_exchange_weak(top, Pack(TagOf(top) + 1, index), std::memory_order_release,
                                       std::memory_order_relaxed))
            return;
    }
}

int32_t WaveSequencerParamsPool::IndexOfBlock(const WaveSequencerSubRateParams* block) const noexcept
{
    if (block == nullptr || numBlocks == 0)
        return kNone;
    const auto index = block - blocks.get();
    return index >= 0 && index < numBlocks ? int32_t(index) : kNone;
}

WaveSequencerSubRateParams* WaveSequencerParamsPool::TakeBlock(int32_t slot) noexcept
{
    const int32_t index = Pop();
    if (index == kNone)
        return nullptr;
    WaveSequencerSubRateParams& block = blocks[size_t(index)];
    block.InitPair(context);
    block.startSerial = context != nullptr ? int32_t(context->GetBlockCounter()) : 0;
    // The count before the add is returned, so the first take is number 1 and 0 stays the mark of
    // a block not yet taken.
    takeNumber[size_t(index)].store(takes.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Published last: the slot's readers see a block only once it is ready.
    slotOf[size_t(index)].store(int8_t(slot & 1), std::memory_order_release);
    return &block;
}

WaveSequencerSubRateParams* WaveSequencerParamsPool::TakeBlockForGenerator(
    int32_t slot, const RhythmicStepGenerator* generator) noexcept
{
    WaveSequencerSubRateParams* block = TakeBlock(slot);
    if (block == nullptr)
        return nullptr;
    block->owningGenerator = generator;
    block->ClearOutputs();
    return block;
}

void WaveSequencerParamsPool::GiveBack(int32_t, WaveSequencerSubRateParams* block) noexcept
{
    const int32_t index = IndexOfBlock(block);
    if (index == kNone)
        return;
    // A block goes back once: only the caller that takes it out of its slot pushes it.
    int8_t slot = slotOf[size_t(index)].load(std::memory_order_acquire);
    // Of two callers giving back the same block, one swaps its slot for `kNoSlot` and the other
    // then leaves. A second push would link the block into the stack twice.
    do {
        if (slot == kNoSlot)
            return;
    } while (!slotOf[size_t(index)].compare_exchange_weak(slot, kNoSlot, std::memory_order_acq_rel,
                                                          std::memory_order_acquire));
    Push(index);
}

void WaveSequencerParamsPool::ReturnBlock(int32_t slot, WaveSequencerSubRateParams* block) noexcept
{
    if (IndexOfBlock(block) == kNone)
        return;
    // A record that has since moved to another block keeps it; only a pointer still aimed at this
    // block is cleared.
    for (VoiceRecord*& holder : block->holders) {
        if (holder != nullptr && holder->waveSequenceState == block)
            holder->waveSequenceState = nullptr;
        holder = nullptr;
    }
    block->voices = {};
    // The block is reset before it is given back, because another thread may take it as soon as it
    // is pushed.
    block->state = WaveSequencerSubRateParams::kFree;
    GiveBack(slot, block);
}

void WaveSequencerParamsPool::ReleaseBlock(int32_t slot, WaveSequencerSubRateParams* block) noexcept
{
    if (IndexOfBlock(block) == kNone)
        return;
    block->state = WaveSequencerSubRateParams::kFree;
    GiveBack(slot, block);
}

void WaveSequencerParamsPool::ProcessBlocks(int32_t slot) noexcept
{
    // Only the low bit counts, here as in `TakeBlock`, so slot 3 means slot 1.
    const int8_t wanted = int8_t(slot & 1);
    for (int32_t i = 0; i < numBlocks; ++i) {
        if (slotOf[size_t(i)].load(std::memory_order_acquire) != wanted)
            continue;
        WaveSequencerSubRateParams& block = blocks[size_t(i)];
        if (block.owningGenerator != nullptr && block.state == WaveSequencerSubRateParams::kRunning)
            const_cast<RhythmicStepGenerator*>(block.owningGenerator)->ProcessPooledVoice(block);
    }
}

// A block of the generator itself wins over any synced one, whatever their ages. With own blocks
// taken as numbers 9 and 4, the one numbered 4 is returned.
WaveSequencerSubRateParams* WaveSequencerParamsPool::FindLeaderBlock(
    int32_t slot, const RhythmicStepGenerator* generator) const noexcept
{
    const int8_t wanted = int8_t(slot & 1);
    WaveSequencerSubRateParams* own = nullptr;
    uint64_t ownTake = 0;
    WaveSequencerSubRateParams* synced = nullptr;
    int32_t syncedSerial = 0;
    for (int32_t i = 0; i < numBlocks; ++i) {
        if (slotOf[size_t(i)].load(std::memory_order_acquire) != wanted)
            continue;
        WaveSequencerSubRateParams& block = blocks[size_t(i)];
        const uint64_t taken = takeNumber[size_t(i)].load(std::memory_order_relaxed);
        if (block.owningGenerator == generator) {
            if (own == nullptr || taken < ownTake) {
                own = &block;
                ownTake = taken;
            }
            continue;
        }
        const auto* other = dynamic_cast<const WaveSequencerBase*>(block.owningGenerator);
        // On equal start serials the block with the lower index stays, as only a smaller serial
        // replaces it.
        if (other != nullptr && other->IsSyncAllNotes() && other->GetTimingLane().GetMode().GetStoredValue() == 1
            && (synced == nullptr || block.startSerial < syncedSerial)) {
            synced = &block;
            syncedSerial = block.startSerial;
        }
    }
    return own != nullptr ? own : synced;
}

int32_t WaveSequencerParamsPool::CountFreeBlocks() const noexcept
{
    int32_t count = 0;
    // The bound on `count` ends the walk even if other threads relink the stack during it, so the
    // result is a momentary figure.
    for (int32_t index = IndexOf(head.load(std::memory_order_acquire)); index != kNone && count <= numBlocks;
         index = next[size_t(index)].load(std::memory_order_relaxed))
        ++count;
    return count;
}

int32_t WaveSequencerParamsPool::CountBlocksInUse(int32_t slot) const noexcept
{
    int32_t count = 0;
    for (int32_t i = 0; i < numBlocks; ++i)
        if (slotOf[size_t(i)].load(std::memory_order_acquire) == int8_t(slot & 1))
            ++count;
    return count;
}

} // namespace Corvane
