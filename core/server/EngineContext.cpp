#include "EngineContext.h"

#include "CollectionFileCacheManager.h"
#include "ContextManager.h"
#include "CpuInfo.h"
#include "DefaultsManager.h"
#include "DynamicObjectPoolManager.h"
#include "Engine.h"
#include "FileSystem.h"
#include "MidiSyncManager.h"
#include "MixerDsp.h"
#include "ModulationSource.h"
#include "PerformancePool.h"
#include "PrecacheMemoryPool.h"
#include "ProductBase.h"
#include "ProgressManager.h"
#include "QmtManager.h"
#include "SampleBankManager.h"
#include "SharedThreadTimer.h"
#include "SoundLibrary.h"
#include "StreamingManager.h"
#include "SystemMeters.h"
#include "WMQServer.h"
#include "ZmqContext.h"

namespace Corvane {

void EngineContext::InitialiseGlobals(uint32_t /*precacheSizeMiB*/, const std::string& rootPath, double cpuClockMHz,
                                      int32_t cpuClass, bool externalRoot)
{
    if (CpuInfo* cpu = CpuInfo::GetInstance())
        cpu->Initialise(int(cpuClockMHz), cpuClass);
    FileSystem::GetInstance()->CreateRootFolders(rootPath, externalRoot);
    SoundLibrary::GetInstance()->OpenDatabase();
    if (DefaultsManager* defaults = DefaultsManager::GetInstance())
        defaults->ScanDefaultsFolders();
    CurrentObjectMap::GetInstance();
    if (ProductBase* product = ProductBase::GetProduct())
        product->InitialiseGlobals();
    API::ZmqContext::GetInstance();
    CollectionFileCacheManager::GetInstance();
    ModulationSourceOff::GetInstance();
}

EngineContext::EngineContext(uint32_t precacheSizeMiB)
{
    ContextManager::GetInstance().Register(this);
    try {
        audioThreadManager = std::make_unique<AudioThreadManager>(this, false);
        progressManager = std::make_unique<ProgressManager>();
        engineCallQueue = std::make_unique<EngineCallQueue>(this);
        CreateSampleBankManagers(precacheSizeMiB);
    } catch (...) {
        TearDown();
        throw;
    }
    ready.exchange(true);
}

EngineContext::EngineContext(uint32_t precacheSizeMiB, const std::string& rootPath, int32_t productOption,
                             int32_t port, double cpuClockMHz, int32_t cpuClass, bool externalRoot,
                             bool threadedAudio, const ServerOptions& options)
    : serverPort(port), serverOptions(options)
{
    ContextManager::GetInstance().Register(this, precacheSizeMiB, rootPath, cpuClockMHz, cpuClass, externalRoot);
    try {
        CreateSampleBankManagers(precacheSizeMiB);
        audioThreadManager = std::make_unique<AudioThreadManager>(this, threadedAudio);
        mixerDsp = std::make_unique<MixerDsp>(this);
        progressManager = std::make_unique<ProgressManager>();
        sharedTimerThreadManager = std::make_unique<SharedTimerThreadManager>(this);
        timerPointer.store(sharedTimerThreadManager.get());
        performancePool = std::make_unique<PerformancePool>(this);
        qmtManager = std::make_unique<QmtManager>(this);
        streamingManager = std::make_unique<StreamingManager>(this);
        engineCallQueue = std::make_unique<EngineCallQueue>(this);
        if (serverPort != 0)
            systemMeters = std::make_unique<SystemMeters>(this);
        // It takes the meters, the progress object and its "Current Performance" selector
        // as its children; the engine starts it for a port other than 0.
        server = std::make_unique<WMQServer>(this);
        serverPointer.store(server.get(), std::memory_order_release);
        engine = std::make_unique<Engine>(this);
        enginePointer.store(engine.get());
        midiSyncManager = std::make_unique<MidiSyncManager>(this);
        if (ProductBase* product = ProductBase::GetProduct())
            product->OnContextCreated(this);
        engine->Initialise(serverPort, serverPort != 0, productOption);
        audioThreadManager->CreateBarriers();
    } catch (...) {
        TearDown();
        throw;
    }
    ready.exchange(true);
}

// The pool first, its manager after it: the scan at once loads the banks found.
void EngineContext::CreateSampleBankManagers(uint32_t precacheSizeMiB)
{
    precacheMemoryPool = std::make_unique<PrecacheMemoryPool>(this);
    if (precacheSizeMiB > 0 && precacheSizeMiB <= kMaxPrecacheSizeMiB)
        precacheMemoryPool->Initialize(precacheSizeMiB * (1u << 20));
    sampleBankManager = std::make_unique<SampleBankManager>(this);
    sampleBankManager->Initialize();
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RefreshCollectionPrecacheSizes(this);
    dynamicObjectPoolManager = std::make_unique<DynamicObjectPoolManager>(this);
    // Nothing pooled may outlive a collection it could refer to.
    SoundLibrary::GetInstance()->AddDatabaseListener(dynamicObjectPoolManager.get());
}

EngineContext::~EngineContext()
{
    TearDown();
}

void EngineContext::TearDown()
{
    ready.exchange(false);
    // No client request may reach a manager that goes: the server stops first.
    if (server)
        server->Stop();
    // Nothing may run a block while the managers go: the audio driver stops next, and
    // with it the audio threads.
    if (audioThreadManager) {
        audioThreadManager->CloseBlockEntry();
        audioThreadManager->StopThreads();
    }
    midiSyncManager.reset();
    if (engineCallQueue)
        engineCallQueue->Shutdown();
    if (engine)
        engine->Stop();

    systemMeters.reset();
    mixerDsp.reset();
    progressManager.reset();
    streamingManager.reset();
    if (SoundLibrary* library = SoundLibrary::GetExisting(); library != nullptr && dynamicObjectPoolManager)
        library->RemoveDatabaseListener(dynamicObjectPoolManager.get());
    {
        ContextWriteLock lock(this);
        qmtManager.reset();
        performancePool.reset();
        for (auto& extension : extensions)
            extension.reset();
        sampleBankManager.reset();
        // After the banks: their start caches leave the purge list and give their memory back.
        dynamicObjectPoolManager.reset();
        precacheMemoryPool.reset();
    }
    enginePointer.store(nullptr);
    engine.reset();
    engineCallQueue.reset();
    timerPointer.store(nullptr);
    sharedTimerThreadManager.reset();
    // The server goes last: every thread that could still reach its notification
    // publishers has ended by now.
    serverPointer.store(nullptr, std::memory_order_release);
    server.reset();
    audioThreadManager.reset();
    ContextManager::GetInstance().Unregister(this);
}

bool EngineContext::IsEngineProcessing() const
{
    Engine* running = GetEngine();
    return running != nullptr && running->IsRunning() && audioThreadManager && audioThreadManager->HasDriver()
           && audioThreadManager->IsBlockEntryOpen();
}

void EngineContext::SetSynthRunning()
{
    synthRunning.store(true, std::memory_order_release);
    if (WMQServer* running = GetServer())
        running->SetSynthRunning();
}

bool EngineContext::IsSynthUnavailable() const
{
    Engine* running = GetEngine();
    return running == nullptr || !running->IsRunning() || !audioThreadManager || !audioThreadManager->IsRunning()
           || !IsSynthRunning();
}

void EngineContext::SetExtension(int slot, std::unique_ptr<Extension> extension)
{
    if (slot >= 0 && slot < kNumExtensionSlots)
        extensions[slot] = std::move(extension);
}

EngineContext::Extension* EngineContext::GetExtension(int slot) const
{
    return slot >= 0 && slot < kNumExtensionSlots ? extensions[slot].get() : nullptr;
}

} // namespace Corvane
