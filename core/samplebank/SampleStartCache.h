#pragma once

#include "PoolObject.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{
class EngineContext;
class SampleDataSourceBase;

// The start data of one byte range of a sample's PCM data, so that a voice can start
// before the disk answers. Data positions count from the start of the PCM data region;
// both first and last belong to the range.
//
// Preloaded blocks point into their bank's precache block and are loaded for the life
// of the bank (one permanent use, never purged). On-demand blocks are loaded by the
// background loader into memory of the precache memory pool and purged again by the
// pool manager once unused.
class SampleStartCache : public PoolObject
{
public:
    // Bytes read and held past the last position: the audio that follows the range.
    static constexpr uint32_t kTailBytes = 32;
    // Reads go in pieces of this many bytes, with the cancel flag checked before each.
    static constexpr uint32_t kReadPieceBytes = 8192;

    // A preloaded block over data that its bank owns.
    SampleStartCache(SampleDataSourceBase* owner, uint32_t first, uint32_t last, const uint8_t* data);
    // An on-demand block, unloaded.
    SampleStartCache(SampleDataSourceBase* owner, uint32_t first, uint32_t last, EngineContext* context);
    ~SampleStartCache() override;

    const char* GetPoolName() const override { return "SampleStartCache"; }
    EngineContext* GetContext() const override { return context; }
    void Purge() override;
    int32_t Load(const std::atomic<bool>& cancel) override;
    int64_t GetSizeUnits() const override { return int64_t(last) - int64_t(first) + 1; }
    void UnloadIfUnused() override;

    SampleDataSourceBase* GetOwner() const { return owner; }
    uint32_t GetFirst() const { return first; }
    uint32_t GetLast() const { return last; }
    bool IsReverse() const { return reverse; }
    bool IsOnDemand() const { return onDemand; }
    bool Contains(int64_t position) const { return position >= first && position <= last; }
    // Null while an on-demand block is not loaded.
    const uint8_t* GetData() const { return data.load(std::memory_order_acquire); }

    // Widens the range to include [newFirst, newLast]; a loaded block is read again at
    // once over the wider range.
    void Widen(uint32_t newFirst, uint32_t newLast);

private:
    void FreeMemory();

    SampleDataSourceBase* owner;
    uint32_t first;
    uint32_t last;
    bool reverse = false;
    EngineContext* context = nullptr;
    bool onDemand;
    std::atomic<uint8_t*> data{nullptr};
};
} // namespace Corvane
