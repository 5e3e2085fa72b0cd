#include "EngineContext.h"

#include "ContextManager.h"
#include "DynamicObjectPoolManager.h"
#include "PrecacheMemoryPool.h"
#include "ProgressManager.h"
#include "SampleBankManager.h"

namespace Corvane {

EngineContext::EngineContext(int32_t precacheMiB)
{
    ContextManager::GetInstance().Register(this);
    progressManager = std::make_unique<ProgressManager>();
    engineCallQueue = std::make_unique<EngineCallQueue>(this);
    audioThreadManager = std::make_unique<AudioThreadManager>(this);
    precacheMemoryPool = std::make_unique<PrecacheMemoryPool>(this);
    if (precacheMiB > 0 && precacheMiB <= 2047)
        precacheMemoryPool->Initialize(static_cast<uint32_t>(precacheMiB) * (1u << 20));
    sampleBankManager = std::make_unique<SampleBankManager>(this);
    sampleBankManager->Initialize();
    dynamicObjectPoolManager = std::make_unique<DynamicObjectPoolManager>(this);
    ready.exchange(true);
}

EngineContext::~EngineContext()
{
    ready.exchange(false);
    // Banks first: their start caches leave the purge list and give their memory back.
    sampleBankManager.reset();
    dynamicObjectPoolManager.reset();
    precacheMemoryPool.reset();
    progressManager.reset();
    audioThreadManager.reset();
    engineCallQueue.reset();
    ContextManager::GetInstance().Unregister(this);
}

} // namespace Corvane
