#pragma once

#include <atomic>
#include <memory>

#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "EngineCallQueue.h"
#include "Object.h"
#include "ParameterDescriptor.h"

namespace Corvane {

class ObjectDirectory;
class ProgressManager;
class SampleBankManager;
class SystemPreferences;

// The root of one engine and its object server, and the context of its object tree:
// every server object below it shares its lock, listener domain and publishers.
// The context lock comes first, so that the write guard reaches it at the context's start.
class EngineContext : public ContextLock
{
public:
    EngineContext();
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
    bool IsReady() const { return ready.load(); }

    // Raised by one at the end of every processing block; MIDI state stamps the messages
    // of one block with it.
    uint32_t GetBlockCounter() const { return blockCounter.load(std::memory_order_relaxed); }
    void AdvanceBlockCounter() { blockCounter.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<Object::Listener*> objectPublisher{nullptr};
    std::atomic<ParameterDescriptor::Listener*> descriptorPublisher{nullptr};
    std::atomic<ObjectDirectory*> objectDirectory{nullptr};
    std::atomic<SystemPreferences*> systemPreferences{nullptr};
    ListenerDomain listenerDomain;
    std::unique_ptr<ProgressManager> progressManager;
    std::unique_ptr<EngineCallQueue> engineCallQueue;
    std::unique_ptr<AudioThreadManager> audioThreadManager;
    std::unique_ptr<SampleBankManager> sampleBankManager;
    std::atomic<bool> ready{false};
    std::atomic<uint32_t> blockCounter{0};
};

} // namespace Corvane
