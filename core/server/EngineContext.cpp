#include "EngineContext.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "SystemCost.h"
#include "TimbreVoiceAllocator.h"
#include "VectorEGPool.h"
#include "VoicePool.h"

#include "ArpEventPool.h"
#include "BackgroundLoader.h"
#include "CollectionFileCacheManager.h"
#include "ContextManager.h"
#include "CpuInfo.h"
#include "DefaultsManager.h"
#include "DynamicObjectPoolManager.h"
#include "EffectAlgorithmManager.h"
#include "EffectSlotManager.h"
#include "Engine.h"
#include "FileSystem.h"
#include "MidiDeviceManager.h"
#include "MidiSyncManager.h"
#include "Mixer.h"
#include "MixerDsp.h"
#include "PatchSlotManager.h"
#include "ModulationSource.h"
#include "VoiceModelManager.h"
#include "VoiceRecordPool.h"
#include "PerformancePool.h"
#include "PrecacheMemoryPool.h"
#include "ProductBase.h"
#include "ProgressManager.h"
#include "QmtManager.h"
#include "RandomizedStepOrderPool.h"
#include "WaveSequencerParamsPool.h"
#include "SampleBankManager.h"
#include "Scale.h"
#include "SharedThreadTimer.h"
#include "SoundLibrary.h"
#include "StreamingManager.h"
#include "SynthLimits.h"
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
    EffectAlgorithmManager::GetInstance();
    VoiceModelManager::GetInstance();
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
        CreateSampleBankManagers(precacheSizeMiB);
        // Arpeggiators of object-model code play through it as an engine's do.
        arpEventPool.Create();
        audioThreadManager.Create(this, false);
        CreateDynamicObjectPoolManager();
        progressManager.Create();
        engineCallQueue.Create(this);
        // Performances built on the light context get the engine's ports and channel records.
        mixer.Create(this);
        mixerChannelTable.Create(Mixer::ChannelCapacityFor(SynthLimits::GetNominalMaxPerformanceTracks()));
    } catch (...) {
        TearDown();
        throw;
    }
    ready.exchange(true);
}

// Construction, in this order; a slot whose manager's class is not part of the engine
// yet passes its turn empty.
EngineContext::EngineContext(uint32_t precacheSizeMiB, const std::string& rootPath, int32_t productOption, int32_t port,
                             double cpuClockMHz, int32_t cpuClass, bool externalRoot, bool threadedAudio,
                             const ServerOptions& options)
    : serverPort(port), serverOptions(options)
{
    ContextManager::GetInstance().Register(this, precacheSizeMiB, rootPath, cpuClockMHz, cpuClass, externalRoot);
    try {
        CreateSampleBankManagers(precacheSizeMiB);
        arpEventPool.Create();
        audioThreadManager.Create(this, threadedAudio);
        backgroundLoader.Create(this);
        CreateDynamicObjectPoolManager();
        effectSlotManager.Create();
        scaleLibrary.Create(this);
        midiDeviceManager.Create();
        mixer.Create(this);
        mixerDsp.Create(this);
        patchSlotManager.Create(this);
        performancePool.Create(this);
        progressManager.Create();
        randomizedStepOrderPool.Create(SynthLimits::GetMaxNumVoices());
        sharedTimerThreadManager.Create(this);
        qmtManager.Create(this);
        streamingManager.Create(this);
        engineCallQueue.Create(this);
        timbreVoiceAllocatorList.Create(this);
        vectorEGPool.Create(this);
        voiceRecordPool.Create();
        voicePool.Create(this);
        waveSequencerParamsPool.Create(this, SynthLimits::GetMaxNumVoices());
        if (serverPort != 0)
            systemMeters.Create(this);
        else
            systemMeters.PassEmpty();
        mixerChannelTable.Create(Mixer::ChannelCapacityFor(SynthLimits::GetNominalMaxPerformanceTracks()));
        // It takes the meters, the progress object and its "Current Performance" selector
        // as its children; the engine starts it for a port other than 0.
        server.Create(this);
        engine.Create(this);
        midiSyncManager.Create(this);
        if (ProductBase* product = ProductBase::GetProduct())
            product->OnContextCreated(this);
        if (VoiceModelManager* models = VoiceModelManager::GetInstance())
            models->SetEngineContext(this);
        engine->Initialise(serverPort, serverPort != 0, productOption);
        if (SystemCost* cost = engine->GetSystemCost())
            cost->SetVoiceCostControl(voicePool.Get());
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
    precacheMemoryPool.Create(this);
    if (precacheSizeMiB > 0 && precacheSizeMiB <= kMaxPrecacheSizeMiB)
        precacheMemoryPool->Initialize(precacheSizeMiB * (1u << 20));
    sampleBankManager.Create(this);
    sampleBankManager->Initialize();
    if (SoundLibrary* library = SoundLibrary::GetExisting()) {
        library->RefreshCollectionPrecacheSizes(this);
        library->AlignSampleBankRecords(this);
    }
}

void EngineContext::CreateDynamicObjectPoolManager()
{
    dynamicObjectPoolManager.Create(this);
    // Nothing pooled may outlive a collection it could refer to.
    SoundLibrary::GetInstance()->AddDatabaseListener(dynamicObjectPoolManager.Get());
}

EngineContext::~EngineContext()
{
    TearDown();
}

// Teardown, in this order. Two steps come first that keep the threads of the server and
// of the audio driver off the managers while they go: the object server stops before
// anything is deleted (no client request may reach a manager that goes), and the audio
// driver and the audio threads stop with it (no block may run).
void EngineContext::TearDown()
{
    ready.exchange(false);
    if (WMQServer* running = server.Get())
        running->Stop();
    if (AudioThreadManager* audio = audioThreadManager.Get()) {
        audio->CloseBlockEntry();
        audio->StopThreads();
    }
    // The QMT manager's timer activates performances, which set the tempo of the MIDI sync
    // manager: it has ended its last callback before that manager goes.
    if (QmtManager* qmt = qmtManager.Get())
        qmt->StopTimer();
    midiSyncManager.Reset();
    if (EngineCallQueue* queue = engineCallQueue.Get())
        queue->Shutdown();
    if (Engine* running = engine.Get())
        running->Stop();

    systemMeters.Reset();
    arpEventPool.Reset();
    mixerChannelTable.Reset();
    effectSlotManager.Reset();
    midiDeviceManager.Reset();
    mixer.Reset();
    mixerDsp.Reset();
    patchSlotManager.Reset();
    progressManager.Reset();
    randomizedStepOrderPool.Reset();
    scaleLibrary.Reset();
    streamingManager.Reset();
    timbreVoiceAllocatorList.Reset();
    vectorEGPool.Reset();
    voiceRecordPool.Reset();
    voicePool.Reset();
    waveSequencerParamsPool.Reset();
    if (SoundLibrary* library = SoundLibrary::GetExisting(); library != nullptr && dynamicObjectPoolManager)
        library->RemoveDatabaseListener(dynamicObjectPoolManager.Get());
    {
        ContextWriteLock lock(this);
        qmtManager.Reset();
        performancePool.Reset();
        for (auto& extension : extensions)
            extension.reset();
        sampleBankManager.Reset();
        // After the banks: their start caches leave the purge list and give their memory back.
        dynamicObjectPoolManager.Reset();
        backgroundLoader.Reset();
    }
    precacheMemoryPool.Reset();
    engine.Reset();
    engineCallQueue.Reset();
    sharedTimerThreadManager.Reset();
    // The object server goes after the shared timers, whose callbacks may still publish
    // through its notification publishers until their thread has ended.
    server.Reset();
    audioThreadManager.Reset();
    ContextManager::GetInstance().Unregister(this);
}

bool EngineContext::IsEngineProcessing() const
{
    Engine* running = GetEngine();
    AudioThreadManager* audio = audioThreadManager.Get();
    return running != nullptr && running->IsRunning() && audio != nullptr && audio->HasDriver()
           && audio->IsBlockEntryOpen();
}

bool EngineContext::IsOnEngineSide() const
{
    const AudioThreadManager* audio = audioThreadManager.Get();
    if (audio != nullptr && (std::this_thread::get_id() == audio->GetOwnerThread() || audio->IsAudioThread()))
        return true;
    const EngineCallQueue* queue = engineCallQueue.Get();
    return !IsEngineProcessing() || (queue != nullptr && (queue->IsBypassed() || queue->IsShutDown()));
}

void FailSideCheck(const char* side, const char* function, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s runs on the %s side only, and was called on another thread\n", file, line, function,
                 side);
    std::abort();
}

bool EngineContext::IsOnEditSide() const
{
    // The audio owner thread counts while blocks reach the engine; a thread that took the
    // owner's place for blocks it ran itself edits once no driver feeds the engine.
    const AudioThreadManager* audio = audioThreadManager.Get();
    if (audio == nullptr || audio->IsAudioThread())
        return audio == nullptr;
    return std::this_thread::get_id() != audio->GetOwnerThread() || !IsEngineProcessing();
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
    AudioThreadManager* audio = audioThreadManager.Get();
    return running == nullptr || !running->IsRunning() || audio == nullptr || !audio->IsRunning() || !IsSynthRunning();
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
