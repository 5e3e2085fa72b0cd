#pragma once

#include "TlsfAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Corvane
{
class EngineContext;

// The one block of memory from which all sample start data in memory comes: the precache
// blocks of preloaded banks and the start-cache blocks loaded on demand. Pieces are
// handed out by the allocator in TlsfAllocator.h; the pool counts what is free for the
// user sample memory figures.
//
// Free bytes count every allocation as its block size plus 8 bytes of header, so they
// always equal the usable bytes minus that sum over the live allocations.
class PrecacheMemoryPool
{
public:
    static constexpr int32_t kPoolOverhead = 16;
    // Pools must keep their counters in 32 bits.
    static constexpr uint32_t kMaxPoolBytes = 0x7FFFFFFF;

    explicit PrecacheMemoryPool(EngineContext* context);
    ~PrecacheMemoryPool();
    PrecacheMemoryPool(const PrecacheMemoryPool&) = delete;
    PrecacheMemoryPool& operator=(const PrecacheMemoryPool&) = delete;

    // Reserves size bytes and puts the allocator in them. False, leaving the pool without
    // a block (allocations then come from the heap), when the memory cannot be had, is
    // too small for the allocator's control structure or larger than kMaxPoolBytes, or
    // when the pool already has a block.
    bool Initialize(uint32_t size);
    // The same over memory that the caller owns and keeps until the pool is gone. Memory
    // that the allocator refuses (not 8-byte aligned, too small) leaves a block without
    // a usable allocator: every allocation then fails.
    bool InitializeWith(void* memory, uint32_t size);

    // With a block: throws std::bad_alloc for more than the free bytes; null when no free
    // block fits (fragmentation) or the alignment is not a power of two. Without a block:
    // the aligned heap.
    void* Allocate(size_t size, size_t alignment);
    void Free(void* pointer);

    // Purges pooled objects, oldest release first, until the free bytes reach the reserve
    // threshold again or nothing more can be purged.
    void MakeRoom();

    bool HasBlock() const { return block != nullptr; }
    int32_t GetFreeBytes() const { return freeBytes.load(std::memory_order_acquire); }
    int32_t GetUsableBytes() const { return usableBytes; }
    int32_t GetReserveThreshold() const { return reserveThreshold; }
    uint32_t GetAllocationCount() const { return allocationCount; }
    uint32_t GetFreeCount() const { return freeCount; }

    // Integrity of the allocator's structures (0 faults when sound); for tests.
    int CheckIntegrity();

private:
    bool Owns(const void* pointer) const;

    EngineContext* context;
    std::mutex mutex;
    bool owned = false;
    uint8_t* block = nullptr;
    uint32_t blockSize = 0;
    tlsf_t allocator = nullptr;
    std::atomic<int32_t> freeBytes{0};
    int32_t usableBytes = 0;
    int32_t reserveThreshold = 0;
    uint32_t allocationCount = 0;
    uint32_t freeCount = 0;
};
} // namespace Corvane
