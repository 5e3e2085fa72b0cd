/*
 * Brings the start bytes of a sample range into memory and gives that memory back. Load reads an
 * on-demand block into pool memory and publishes it through the atomic data pointer; Purge,
 * UnloadIfUnused and the destructor release it when the use count allows. Preloaded blocks turn
 * away at the onDemand tests, so their bank's bytes are never written or freed here. A null
 * context is allowed and means that no loader, manager or pool is reached.
 */
#include "SampleStartCache.h"

#include "BinaryFileRead.h"
#include "ContextWriteLock.h"
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "PrecacheMemoryPool.h"
#include "SampleBankBase.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Corvane
{
namespace
{
PrecacheMemoryPool* PoolOf(EngineContext* context)
{
    return context != nullptr ? context->GetPrecacheMemoryPool() : nullptr;
}
} // namespace

// The const_cast only fits the pointer to the shared data member; Load and UnloadIfUnused return
// early for a preloaded block.
SampleStartCache::SampleStartCache(SampleDataSourceBase* dataSource, uint32_t firstPosition, uint32_t lastPosition,
                                   const uint8_t* preloaded)
    : owner(dataSource), first(firstPosition), last(lastPosition), onDemand(false),
      data(const_cast<uint8_t*>(preloaded))
{
    // Loaded with one use that never ends: never queued, never purged.
    SetLoadState(kLoadStateLoaded);
    AddUse();
}

SampleStartCache::SampleStartCache(SampleDataSourceBase* dataSource, uint32_t firstPosition, uint32_t lastPosition,
                                   EngineContext* engineContext)
    : owner(dataSource), first(firstPosition), last(lastPosition), context(engineContext), onDemand(true)
{
}

SampleStartCache::~SampleStartCache()
{
    if (!onDemand)
        return;
    // Withdrawn from the loader and the purge list first, so that neither is left with a pointer
    // to a destroyed object.
    if (PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr)
        loader->CancelLoad(this);
    if (DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr)
        manager->RemoveFromPurgeList(this);
    if (GetUseCount() == 0)
        FreeMemory();
}

void SampleStartCache::Purge()
{
    if (DynamicObjectPoolManager* manager = context != nullptr ? context->GetDynamicObjectPoolManager() : nullptr)
        manager->RemoveFromPurgeList(this);
    // Must be set before RemoveRequest below, because the loader acts on the pending unload.
    if (onDemand && GetData() != nullptr)
        SetUnloadPending(true);
    PoolObjectLoader* loader = context != nullptr ? context->GetPoolObjectLoader() : nullptr;
    if (loader != nullptr)
    {
        // The loader carries out the pending unload once no load of the block runs.
        loader->RemoveRequest(this, true);
    }
    else if (IsUnloadPending())
    {
        SetUnloadPending(false);
        ContextWriteLock lock(context);
        UnloadIfUnused();
    }
}

int32_t SampleStartCache::Load(const std::atomic<bool>& cancel)
{
    if (!onDemand)
        return kLoadStateLoaded;
    PrecacheMemoryPool* pool = PoolOf(context);
    if (pool == nullptr || last < first)
        return kLoadStateOutOfMemory;
    // Widened to 64 bits before adding 1, since positions 0 to 0xFFFFFFFF hold 2^32 bytes.
    // Positions 1000 to 9191 give 8192 bytes, 8224 with the tail, read as pieces of 8192 and 32.
    const uint64_t rangeBytes = uint64_t(last) - uint64_t(first) + 1;
    const uint64_t bytes = rangeBytes + kTailBytes;
    uint8_t* memory = nullptr;
    try
    {
        memory = static_cast<uint8_t*>(pool->Allocate(bytes, 1));
    }
    catch (const std::bad_alloc&)
    {
        return kLoadStateOutOfMemory;
    }
    if (memory == nullptr)
        return kLoadStateOutOfMemory;

    // The new memory is not published yet, so a failed or cancelled load gives it back and leaves
    // data as it was.
    const auto fail = [pool, memory](int32_t state) {
        pool->Free(memory);
        return state;
    };
    BinaryFileRead file;
    const int fileIndex = owner->GetPcmFileIndex();
    const int64_t start = owner->GetPcmChunkOffset(fileIndex) + owner->GetPcmHeaderSize() + int64_t(first);
    if (!file.Open(owner->GetPcmFilePath()) || !file.Seek(start, 0))
        return fail(kLoadStateReadError);
    // The range itself must be there; of the tail after it only what the file holds, zeros
    // past its end (the last sample of a file may end right before the file's last bytes).
    const int64_t available = std::max<int64_t>(0, file.GetSize() - start);
    if (available < int64_t(rangeBytes))
        return fail(kLoadStateReadError);
    const uint64_t readable = std::min<uint64_t>(bytes, uint64_t(available));
    for (uint64_t done = 0; done < readable;)
    {
        if (cancel.load())
            return fail(kLoadStateCancelled);
        const uint64_t piece = std::min<uint64_t>(kReadPieceBytes, readable - done);
        if (!file.Read(memory + done, static_cast<size_t>(piece)))
            return fail(kLoadStateReadError);
        done += piece;
    }
    std::memset(memory + readable, 0, static_cast<size_t>(bytes - readable));
    // Published only when every byte is in place: the exchange pairs with the acquire in GetData,
    // so a reader that sees the pointer also sees the filled buffer.
    uint8_t* previous = data.exchange(memory, std::memory_order_acq_rel);
    if (previous != nullptr)
        pool->Free(previous);
    return kLoadStateLoaded;
}

void SampleStartCache::UnloadIfUnused()
{
    if (!onDemand || GetUseCount() != 0)
        return;
    if (GetData() != nullptr)
        FreeMemory();
    SetLoadState(kLoadStateUnloaded);
}

void SampleStartCache::FreeMemory()
{
    // The exchange hands the pointer to one caller; a second call finds null and frees nothing.
    uint8_t* memory = data.exchange(nullptr, std::memory_order_acq_rel);
    if (memory == nullptr)
        return;
    ContextWriteLock lock(context);
    if (PrecacheMemoryPool* pool = PoolOf(context))
        pool->Free(memory);
}

void SampleStartCache::Widen(uint32_t newFirst, uint32_t newLast)
{
    // The range only grows: 100 to 199 widened by 50 to 150 becomes 50 to 199. The reload below
    // runs on the calling thread and cannot be cancelled; if it fails, data stays null.
    first = std::min(first, newFirst);
    last = std::max(last, newLast);
    if (!onDemand || GetData() == nullptr)
        return;
    FreeMemory();
    const std::atomic<bool> notCancelled{false};
    SetLoadState(Load(notCancelled));
}
} // namespace Corvane
