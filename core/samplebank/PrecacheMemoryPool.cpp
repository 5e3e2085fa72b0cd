/*
 * Hands out memory from one block managed by the TLSF allocator, or from the heap while no block
 * is set. Allocate and Free keep `freeBytes` in step with the allocator, and MakeRoom compares
 * that figure with a reserve and purges unused pooled objects to reach it. The mutex guards the
 * allocator calls.
 */
#include "PrecacheMemoryPool.h"

#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Corvane
{
namespace
{
bool IsPowerOfTwo(size_t value)
{
    // 16 & 15 is 0, so 16 passes; 12 & 11 is 8, so 12 does not.
    return value != 0 && (value & (value - 1)) == 0;
}
} // namespace

PrecacheMemoryPool::PrecacheMemoryPool(EngineContext* engineContext) : context(engineContext)
{
}

PrecacheMemoryPool::~PrecacheMemoryPool()
{
    // The allocator's control structure lies inside the block, so it goes first. A block given to
    // InitializeWith stays the caller's to free.
    if (allocator != nullptr)
        tlsf_destroy(allocator);
    if (owned)
        std::free(block);
}

bool PrecacheMemoryPool::Initialize(uint32_t size)
{
    if (block != nullptr || size > kMaxPoolBytes)
        return false;
    void* memory = std::malloc(size);
    if (memory == nullptr)
        return false;
    if (!InitializeWith(memory, size) || allocator == nullptr)
    {
        // InitializeWith leaves the block set when the allocator cannot be made; without this
        // reset, later calls would refer to freed memory.
        block = nullptr;
        blockSize = 0;
        std::free(memory);
        return false;
    }
    owned = true;
    return true;
}

bool PrecacheMemoryPool::InitializeWith(void* memory, uint32_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (block != nullptr || memory == nullptr || size > kMaxPoolBytes)
        return false;
    block = static_cast<uint8_t*>(memory);
    blockSize = size;
    allocator = tlsf_create_with_pool(memory, size);
    if (allocator == nullptr)
    {
        // Figures of 0: the user sample memory then reports nothing to fill.
        usableBytes = 0;
        reserveThreshold = 0;
        freeBytes.store(0);
        return false;
    }
    // The control structure's bytes are part of the usable figure.
    usableBytes = static_cast<int32_t>(size) - kPoolOverhead;
    // The reserve is one 64th: 100,000 bytes for 6,400,000 usable ones.
    reserveThreshold = usableBytes / 64;
    freeBytes.store(usableBytes);
    return true;
}

void* PrecacheMemoryPool::Allocate(size_t size, size_t alignment)
{
    if (alignment == 0)
        alignment = 1;
    if (!IsPowerOfTwo(alignment))
        return nullptr;
    if (block == nullptr)
    {
        void* memory = nullptr;
        // posix_memalign refuses alignments below the size of a pointer. A size of 0 is raised to
        // 1 below.
        const size_t heapAlignment = alignment < sizeof(void*) ? sizeof(void*) : alignment;
        if (posix_memalign(&memory, heapAlignment, size == 0 ? 1 : size) != 0)
            return nullptr;
        return memory;
    }
    // The clamp keeps a huge size from turning negative in the cast. Too little free memory
    // throws, whereas a bad alignment, or no single block large enough, gives null.
    if (static_cast<int64_t>(std::min<size_t>(size, INT64_MAX)) > GetFreeBytes())
        throw std::bad_alloc();

    std::lock_guard<std::mutex> lock(mutex);
    ++allocationCount;
    if (allocator == nullptr)
        return nullptr;
    void* result = alignment == 1 ? tlsf_malloc(allocator, size) : tlsf_memalign(allocator, alignment, size);
    // Charges what the allocator really set aside, not the size asked for; Free credits the same
    // amount.
    if (result != nullptr)
        freeBytes.fetch_sub(static_cast<int32_t>(tlsf_block_size(result) + tlsf_alloc_overhead()));
    return result;
}

void PrecacheMemoryPool::Free(void* pointer)
{
    if (pointer == nullptr)
        return;
    // Memory that came from the heap before the pool had a block goes back there.
    if (block == nullptr || !Owns(pointer))
    {
        std::free(pointer);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (allocator == nullptr)
        return;
    // The block size must be read before the block is given back.
    freeBytes.fetch_add(static_cast<int32_t>(tlsf_block_size(pointer) + tlsf_alloc_overhead()));
    tlsf_free(allocator, pointer);
    ++freeCount;
}

void PrecacheMemoryPool::MakeRoom()
{
    DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr;
    if (manager == nullptr)
        return;
    // Runs without the pool's mutex, which is not recursive and which Free needs. The loop ends
    // when nothing is left to purge, even if the reserve is not reached.
    while (GetFreeBytes() < reserveThreshold)
    {
        if (!manager->PurgePool(nullptr))
            break;
    }
}

int PrecacheMemoryPool::CheckIntegrity()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (allocator == nullptr)
        return 0;
    return tlsf_check(allocator) + tlsf_check_pool(tlsf_get_pool(allocator));
}

bool PrecacheMemoryPool::Owns(const void* pointer) const
{
    const auto* bytes = static_cast<const uint8_t*>(pointer);
    return bytes >= block && bytes < block + blockSize;
}
} // namespace Corvane
