#pragma once

#include <atomic>
#include <memory>

#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "EngineCallQueue.h"
#include "Object.h"
#include "ParameterDescriptor.h"

namespace Corvane {

class DynamicObjectPoolManager;
class ObjectDirectory;
class PoolObjectLoader;
class PrecacheMemoryPool;
class ProgressManager;
class SampleBankManager;
class SystemPreferences;

// The root of one engine and its object server, and the context of its object tree:
// every server object below it shares its lock, listener domain and publishers.
// The context lock comes first, so that the write guard reaches it at the context's start.
class EngineContext : public ContextLock
{
public:
    // With a precache size (MiB, at most 2047), the precache memory pool reserves that much
    // memory at once; with 0 its allocations go to the heap and it has no figures.
    explicit EngineContext(int32_t precacheMiB = 0);
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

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
    SampleBankManager* GetSampleBankManager() const { return sampleBankManager.get(); }
    PrecacheMemoryPool* GetPrecacheMemoryPool() const { return precacheMemoryPool.get(); }
    DynamicObjectPoolManager* GetDynamicObjectPoolManager() const { return dynamicObjectPoolManager.get(); }

    // The background loader while its thread runs, else null (then nothing loads pooled
    // objects); the loader's owner sets it.
    PoolObjectLoader* GetPoolObjectLoader() const { return poolObjectLoader.load(); }
    void SetPoolObjectLoader(PoolObjectLoader* loader) { poolObjectLoader.store(loader); }
    bool IsReady() const { return ready.load(); }

private:
    std::atomic<Object::Listener*> objectPublisher{nullptr};
    std::atomic<ParameterDescriptor::Listener*> descriptorPublisher{nullptr};
    std::atomic<ObjectDirectory*> objectDirectory{nullptr};
    std::atomic<SystemPreferences*> systemPreferences{nullptr};
    std::atomic<PoolObjectLoader*> poolObjectLoader{nullptr};
    ListenerDomain listenerDomain;
    std::unique_ptr<ProgressManager> progressManager;
    std::unique_ptr<EngineCallQueue> engineCallQueue;
    std::unique_ptr<AudioThreadManager> audioThreadManager;
    std::unique_ptr<PrecacheMemoryPool> precacheMemoryPool;
    std::unique_ptr<SampleBankManager> sampleBankManager;
    std::unique_ptr<DynamicObjectPoolManager> dynamicObjectPoolManager;
    std::atomic<bool> ready{false};
};

} // namespace Corvane
