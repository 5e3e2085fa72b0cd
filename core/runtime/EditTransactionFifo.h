#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace Corvane {

class EngineContext;

// One queued edit: the closure runs under the context's write lock, and only while the
// object it names (id 0 names none) is still alive.
struct EditTransaction
{
    EngineContext* context = nullptr;
    int64_t objectId = 0;
    std::function<void()> closure;
};

// A single-producer, single-consumer ring of edits. One slot always stays empty.
class EditTransactionFifo
{
public:
    static constexpr int kNumSlots = 256;

    explicit EditTransactionFifo(const char* fifoName) noexcept : name(fifoName) {}
    EditTransactionFifo(const EditTransactionFifo&) = delete;
    EditTransactionFifo& operator=(const EditTransactionFifo&) = delete;

    const char* GetName() const noexcept { return name; }

    // False when the ring is full; the edit is then dropped.
    bool Push(EditTransaction&& edit) noexcept
    {
        const int write = writeIndex.load(std::memory_order_relaxed);
        const int next = Next(write);
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[write] = std::move(edit);
        writeIndex.exchange(next, std::memory_order_acq_rel);
        return true;
    }

    bool Pop(EditTransaction& edit) noexcept
    {
        const int read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        edit = std::move(slots[read]);
        slots[read] = EditTransaction();
        readIndex.exchange(Next(read), std::memory_order_acq_rel);
        return true;
    }

private:
    static int Next(int index) noexcept { return index == kNumSlots - 1 ? 0 : index + 1; }

    const char* name;
    EditTransaction slots[kNumSlots];
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
};

} // namespace Corvane
