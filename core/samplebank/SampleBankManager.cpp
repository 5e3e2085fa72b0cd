#include "SampleBankManager.h"

#include "ProductBase.h"
#include "SampleBankBase.h"

namespace Corvane
{
SampleBankManager::SampleBankManager(EngineContext* owningContext)
    : context(owningContext)
{
}

// Banks go without notifying anyone: nothing may observe a manager that is going away.
SampleBankManager::~SampleBankManager() = default;

bool SampleBankManager::PreloadsSampleData() const
{
    ProductBase* product = ProductBase::GetProduct();
    return product == nullptr || product->PreloadsSampleData(context);
}

uint32_t SampleBankManager::GetPendingPreloadSize()
{
    if (!PreloadsSampleData())
        return 0;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The preload mark of a collection lives in the sound library's collection map; no
    // library registers collections with this engine yet, so no precache is pending.
    return 0;
}

void SampleBankManager::PreloadBanks(ProgressItem*, const std::atomic<bool>&)
{
    if (!PreloadsSampleData())
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // As above: without collections marked for preloading there is no precache to load.
}

uint32_t SampleBankManager::CountPcmFileHandles()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    uint32_t count = 0;
    for (const auto& entry : banks)
        count += entry.second->GetPcmFileSlotCount();
    return count;
}

void SampleBankManager::OpenAllPcmFiles(ProgressItem* progress, int32_t step, const std::atomic<bool>& cancel)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    for (const auto& entry : banks)
    {
        entry.second->OpenPcmFiles(progress, step, cancel);
        if (cancel.load())
            return;
    }
}
} // namespace Corvane
