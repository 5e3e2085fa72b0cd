#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "EngineCallQueue.h"
#include "Object.h"
#include "ParameterDescriptor.h"

namespace Corvane {

class DynamicObjectPoolManager;
class Engine;
class MidiSyncManager;
class MixerDsp;
class ObjectDirectory;
class PerformancePool;
class PoolObjectLoader;
class PrecacheMemoryPool;
class ProgressManager;
class QmtManager;
class SampleBankManager;
class SharedTimerThreadManager;
class StreamingManager;
class SystemMeters;
class SystemPreferences;
class WMQServer;

// Where and how a context's object server listens.
struct ServerOptions
{
    // "*" listens on every interface, as an instrument must; tools and tests give 127.0.0.1.
    std::string bindAddress = "*";
    bool announce = true;
    // The DNS-SD instance name; empty takes the system preferences' "Server Name".
    std::string instanceName;
};

// The root of one engine and its object server, and the context of its object tree:
// every server object below it shares its lock, listener domain and publishers.
// The context lock comes first, so that the write guard reaches it at the context's start.
class EngineContext : public ContextLock
{
public:
    // A running engine: every manager, the engine with its threads and, for a server port
    // other than 0, the meters (the object server joins here). The first context of the
    // process sets up the process-wide objects; the last one to leave deletes them.
    EngineContext(uint32_t precacheSizeMiB, const std::string& rootPath, int32_t productOption,
                  int32_t serverPort, double cpuClockMHz, int32_t cpuClass, bool externalRoot,
                  bool threadedAudio, const ServerOptions& serverOptions = ServerOptions());
    // The object tree's context alone: lock, listener domain, call queue and edit rings,
    // without an engine, threads or process-wide set-up. Object-model code and its tests
    // run on it; its calls through the engine call queue run at once. With a precache size
    // (MiB) its precache memory pool reserves that much memory, as a running engine's does.
    explicit EngineContext(uint32_t precacheSizeMiB = 0);
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The first full context's set-up of the process-wide objects.
    static void InitialiseGlobals(uint32_t precacheSizeMiB, const std::string& rootPath, double cpuClockMHz,
                                  int32_t cpuClass, bool externalRoot);

    ListenerDomain& GetListenerDomain() { return listenerDomain; }

    // Set by the object server while it is started, else null.
    Object::Listener* GetObjectNotificationPublisher() const { return objectPublisher.load(); }
    void SetObjectNotificationPublisher(Object::Listener* publisher) { objectPublisher.store(publisher); }
    ParameterDescriptor::Listener* GetDescriptorNotificationPublisher() const { return descriptorPublisher.load(); }
    void SetDescriptorNotificationPublisher(ParameterDescriptor::Listener* publisher)
    {
        descriptorPublisher.store(publisher);
    }

    // The object server's directory of this context's objects while the server runs, else null.
    ObjectDirectory* GetObjectDirectory() const { return objectDirectory.load(); }
    void SetObjectDirectory(ObjectDirectory* directory) { objectDirectory.store(directory); }

    // The engine's system preferences while the engine has them, else null; the engine owns them.
    SystemPreferences* GetSystemPreferences() const { return systemPreferences.load(); }
    void SetSystemPreferences(SystemPreferences* preferences) { systemPreferences.store(preferences); }

    EngineCallQueue& GetEngineCallQueue() { return *engineCallQueue; }
    AudioThreadManager& GetAudioThreadManager() { return *audioThreadManager; }
    ProgressManager* GetProgressManager() const { return progressManager.get(); }
    // The object server of a running engine's context (started only for a port other
    // than 0), else null.
    WMQServer* GetServer() const { return serverPointer.load(std::memory_order_acquire); }
    const ServerOptions& GetServerOptions() const { return serverOptions; }
    SampleBankManager* GetSampleBankManager() const { return sampleBankManager.get(); }
    // The managers below exist only in a running engine's context; null otherwise and
    // from the moment teardown deletes them.
    Engine* GetEngine() const { return enginePointer.load(std::memory_order_acquire); }
    MixerDsp* GetMixerDsp() const { return mixerDsp.get(); }
    QmtManager* GetQmtManager() const { return qmtManager.get(); }
    StreamingManager* GetStreamingManager() const { return streamingManager.get(); }
    SharedTimerThreadManager* GetSharedTimerThreadManager() const { return timerPointer.load(std::memory_order_acquire); }
    SystemMeters* GetSystemMeters() const { return systemMeters.get(); }
    MidiSyncManager* GetMidiSyncManager() const { return midiSyncManager.get(); }
    PrecacheMemoryPool* GetPrecacheMemoryPool() const { return precacheMemoryPool.get(); }
    DynamicObjectPoolManager* GetDynamicObjectPoolManager() const { return dynamicObjectPoolManager.get(); }
    PerformancePool* GetPerformancePool() const { return performancePool.get(); }

    // The background loader while its thread runs, else null (then nothing loads pooled
    // objects); the loader's owner sets it.
    PoolObjectLoader* GetPoolObjectLoader() const { return poolObjectLoader.load(); }
    void SetPoolObjectLoader(PoolObjectLoader* loader) { poolObjectLoader.store(loader); }
    bool IsReady() const { return ready.load(); }
    int32_t GetServerPort() const { return serverPort; }

    // The engine's clock: blocks processed so far; sub-rate code reads it as the block number.
    uint32_t GetBlockCounter() const { return blockCounter.load(std::memory_order_acquire); }
    void AdvanceBlockCounter() { blockCounter.fetch_add(1, std::memory_order_acq_rel); }

    // True while blocks reach a running engine, so that the engine call queue is drained.
    bool IsEngineProcessing() const;

    // The audio driver reports that the synth runs once its threads are started and blocks
    // flow. The object server, when there is one, publishes it to its clients.
    void SetSynthRunning();
    bool IsSynthRunning() const { return synthRunning.load(std::memory_order_acquire); }
    // What a client is told when it registers: no block processed yet, the engine
    // stopping, the audio threads not started or the synth not reported running.
    bool IsSynthUnavailable() const;

    // Extension slots for the product; each setter deletes the object it replaces.
    struct Extension
    {
        virtual ~Extension() = default;
    };
    void SetExtension(int slot, std::unique_ptr<Extension> extension);
    Extension* GetExtension(int slot) const;

private:
    static constexpr int kNumExtensionSlots = 3;
    // Precache sizes above this do not fit the pool's 32-bit counters.
    static constexpr uint32_t kMaxPrecacheSizeMiB = 2047;
    void CreateSampleBankManagers(uint32_t precacheSizeMiB);
    void TearDown();

    std::atomic<Object::Listener*> objectPublisher{nullptr};
    std::atomic<ParameterDescriptor::Listener*> descriptorPublisher{nullptr};
    std::atomic<ObjectDirectory*> objectDirectory{nullptr};
    std::atomic<SystemPreferences*> systemPreferences{nullptr};
    std::atomic<PoolObjectLoader*> poolObjectLoader{nullptr};
    ListenerDomain listenerDomain;
    int32_t serverPort = 0;
    ServerOptions serverOptions;
    std::unique_ptr<WMQServer> server;
    std::atomic<WMQServer*> serverPointer{nullptr};
    std::atomic<uint32_t> blockCounter{0};
    std::unique_ptr<AudioThreadManager> audioThreadManager;
    std::unique_ptr<MixerDsp> mixerDsp;
    std::unique_ptr<ProgressManager> progressManager;
    std::unique_ptr<PrecacheMemoryPool> precacheMemoryPool;
    std::unique_ptr<SampleBankManager> sampleBankManager;
    std::unique_ptr<DynamicObjectPoolManager> dynamicObjectPoolManager;
    std::unique_ptr<PerformancePool> performancePool;
    std::unique_ptr<SharedTimerThreadManager> sharedTimerThreadManager;
    std::atomic<SharedTimerThreadManager*> timerPointer{nullptr};
    std::unique_ptr<QmtManager> qmtManager;
    std::unique_ptr<StreamingManager> streamingManager;
    std::unique_ptr<EngineCallQueue> engineCallQueue;
    std::unique_ptr<SystemMeters> systemMeters;
    std::unique_ptr<Engine> engine;
    std::atomic<Engine*> enginePointer{nullptr};
    std::unique_ptr<MidiSyncManager> midiSyncManager;
    std::unique_ptr<Extension> extensions[kNumExtensionSlots];
    std::atomic<bool> synthRunning{false};
    std::atomic<bool> ready{false};
};

} // namespace Corvane
