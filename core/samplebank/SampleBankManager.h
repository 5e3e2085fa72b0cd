#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Corvane
{
class EngineContext;
class ProgressItem;
class SampleBankBase;

// Owns every sample bank that the engine's server side has loaded, keyed by
// (vendor kind << 16 | bank number) and walked in key order.
class SampleBankManager
{
public:
    explicit SampleBankManager(EngineContext* context);
    virtual ~SampleBankManager();

    SampleBankManager(const SampleBankManager&) = delete;
    SampleBankManager& operator=(const SampleBankManager&) = delete;

    // Bytes of precache still to load for the collections marked for preloading.
    uint32_t GetPendingPreloadSize();
    void PreloadBanks(ProgressItem* progress, const std::atomic<bool>& cancel);
    uint32_t CountPcmFileHandles();
    void OpenAllPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel);

private:
    bool PreloadsSampleData() const;

    EngineContext* context;
    std::recursive_mutex mutex;  // guards the map and every preload
    std::map<uint32_t, std::unique_ptr<SampleBankBase>> banks;
};
} // namespace Corvane
