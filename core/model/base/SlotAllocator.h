#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace Corvane {

// A fixed pool of numbered slots for the two performances that a sound transition keeps
// alive: a bit per slot, the number in use, the slots the QMT manager has announced as
// about to be freed, and the owners waiting for a slot. Its counts change under the cost
// mutex (SystemCost::GetCostMutex); every take and free notifies.
template <int MaxSlots, int NoSlot>
class SlotAllocator
{
public:
    static constexpr int32_t kMaxSlots = MaxSlots;
    static constexpr int32_t kNoSlot = NoSlot;

    // 2 x the per-performance limit when that lies in 1..MaxSlots, else MaxSlots.
    static int32_t SlotCountFor(int32_t perPerformance)
    {
        const int64_t doubled = 2 * int64_t(perPerformance);
        return doubled >= 1 && doubled <= MaxSlots ? int32_t(doubled) : MaxSlots;
    }

    explicit SlotAllocator(int32_t count) : slotCount(std::clamp(count, 0, int32_t(MaxSlots))) {}
    virtual ~SlotAllocator() = default;
    SlotAllocator(const SlotAllocator&) = delete;
    SlotAllocator& operator=(const SlotAllocator&) = delete;

    virtual void NotifyChanged() {}

    // The lowest free slot below the slot count, or NoSlot when all are taken.
    int32_t TakeSlot()
    {
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            if (!IsTaken(slot)) {
                words[size_t(slot / 64)] |= Bit(slot);
                usedCount.store(usedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                reservations = std::max(reservations - 1, 0);
                NotifyChanged();
                return slot;
            }
        }
        return kNoSlot;
    }

    void FreeSlot(int32_t slot)
    {
        if (slot < 0 || slot >= slotCount || !IsTaken(slot))
            return;
        words[size_t(slot / 64)] &= ~Bit(slot);
        usedCount.store(usedCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        pendingFree = std::max(pendingFree - 1, 0);
        NotifyChanged();
    }

    bool IsTaken(int32_t slot) const
    {
        return slot >= 0 && slot < MaxSlots && (words[size_t(slot / 64)] & Bit(slot)) != 0;
    }

    void AddPendingFree(int32_t count) { pendingFree += count; }
    void AddReservation() { ++reservations; }
    void CancelReservation() { reservations = std::max(reservations - 1, 0); }
    // The slots still to be had: free ones and those about to be freed.
    int32_t GetAvailable() const { return slotCount - GetUsedCount() + pendingFree; }

    int32_t GetSlotCount() const { return slotCount; }
    // Also read by the meters' timer thread, outside the cost mutex.
    int32_t GetUsedCount() const { return usedCount.load(std::memory_order_relaxed); }
    int32_t GetPendingFree() const { return pendingFree; }
    int32_t GetReservations() const { return reservations; }

private:
    static uint64_t Bit(int32_t slot) { return uint64_t(1) << (slot % 64); }

    int32_t slotCount;
    std::array<uint64_t, (MaxSlots + 63) / 64> words{};
    // Changed only under the cost mutex; atomic for the readers outside it.
    std::atomic<int32_t> usedCount{0};
    int32_t pendingFree = 0;
    int32_t reservations = 0;
};

} // namespace Corvane
