#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Corvane {

// A named ring between one producer thread and one consumer thread. One slot always stays
// empty, so a ring of N slots holds N - 1 entries; a push into a full ring drops the entry.
// Each side publishes its index with an atomic exchange after touching the slot, so
// neither side ever waits for the other and nothing allocates after construction.
template <typename Entry, int N>
class NamedEventFifo
{
public:
    static constexpr int32_t kNumSlots = N;

    explicit NamedEventFifo(const char* fifoName) : name(fifoName) {}
    NamedEventFifo(const NamedEventFifo&) = delete;
    NamedEventFifo& operator=(const NamedEventFifo&) = delete;

    const char* GetName() const { return name; }

    // Producer side.
    bool Push(const Entry& entry)
    {
        const int32_t write = writeIndex.load(std::memory_order_relaxed);
        const int32_t next = Next(write);
        if (next == readIndex.load(std::memory_order_acquire))
            return false;
        slots[size_t(write)] = entry;
        writeIndex.exchange(next, std::memory_order_acq_rel);
        return true;
    }

    bool IsFull() const
    {
        return Next(writeIndex.load(std::memory_order_relaxed)) == readIndex.load(std::memory_order_acquire);
    }

    // Consumer side.
    bool Pop(Entry& entry)
    {
        const int32_t read = readIndex.load(std::memory_order_relaxed);
        if (read == writeIndex.load(std::memory_order_acquire))
            return false;
        entry = slots[size_t(read)];
        readIndex.exchange(Next(read), std::memory_order_acq_rel);
        return true;
    }

    bool IsEmpty() const
    {
        return readIndex.load(std::memory_order_acquire) == writeIndex.load(std::memory_order_acquire);
    }

private:
    static int32_t Next(int32_t index) { return index == N - 1 ? 0 : index + 1; }

    const char* name;
    std::array<Entry, size_t(N)> slots{};
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
};

} // namespace Corvane
