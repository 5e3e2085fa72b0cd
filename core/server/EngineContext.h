#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AudioThreadManager.h"
#include "ContextWriteLock.h"
#include "EngineCallQueue.h"
#include "ManagerSlot.h"
#include "Object.h"
#include "ParameterDescriptor.h"

// The arpeggiator runtime's classes have no namespace.
class ArpEventPool;

namespace Corvane {

class BackgroundLoader;
class DynamicObjectPoolManager;
class EffectSlotManager;
class Engine;
class MidiDeviceManager;
class MidiSyncManager;
class Mixer;
class MixerChannelTable;
class MixerDsp;
class ObjectDirectory;
class PatchSlotManager;
class PerformancePool;
class PoolObjectLoader;
class PrecacheMemoryPool;
class ProgressManager;
class QmtManager;
class RandomizedStepOrderPool;
class SampleBankManager;
class ScaleLibrary;
class SharedTimerThreadManager;
class StreamingManager;
class SystemMeters;
class SystemPreferences;
class TimbreVoiceAllocatorList;
class VectorEGPool;
class VoicePool;
class VoiceRecordPool;
class WaveSequencerParamsPool;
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
// It creates every manager of the engine in a fixed order and deletes them in a fixed order
// of their own (EngineContext.cpp lists both); each manager has a slot, and the slot of a
// manager whose class is not part of the engine yet stays empty and takes its turn.
class EngineContext : public ContextLock
{
public:
    // A running engine: every manager, the engine with its threads and, for a server port
    // other than 0, the meters (the object server joins here). The first context of the
    // process sets up the process-wide objects; the last one to leave deletes them.
    EngineContext(uint32_t precacheSizeMiB, const std::string& rootPath, int32_t productOption, int32_t serverPort,
                  double cpuClockMHz, int32_t cpuClass, bool externalRoot, bool threadedAudio,
                  const ServerOptions& serverOptions = ServerOptions());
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

    EngineCallQueue& GetEngineCallQueue() { return *engineCallQueue.Get(); }
    bool IsRunningEngineCallsInPlace() const
    {
        const EngineCallQueue* queue = engineCallQueue.Get();
        return queue != nullptr && queue->IsRunningCallsInPlace();
    }
    AudioThreadManager& GetAudioThreadManager() { return *audioThreadManager.Get(); }
    ProgressManager* GetProgressManager() const { return progressManager.Get(); }
    // The object server of a running engine's context (started only for a port other
    // than 0), else null.
    WMQServer* GetServer() const { return server.Get(); }
    const ServerOptions& GetServerOptions() const { return serverOptions; }
    SampleBankManager* GetSampleBankManager() const { return sampleBankManager.Get(); }
    PrecacheMemoryPool* GetPrecacheMemoryPool() const { return precacheMemoryPool.Get(); }
    DynamicObjectPoolManager* GetDynamicObjectPoolManager() const { return dynamicObjectPoolManager.Get(); }
    // The managers below exist only in a running engine's context; null otherwise and
    // from the moment teardown deletes them. Those whose classes are not part of the
    // engine yet are always null.
    Engine* GetEngine() const { return engine.Get(); }
    ArpEventPool* GetArpEventPool() const { return arpEventPool.Get(); }
    BackgroundLoader* GetBackgroundLoader() const { return backgroundLoader.Get(); }
    EffectSlotManager* GetEffectSlotManager() const { return effectSlotManager.Get(); }
    ScaleLibrary* GetScaleLibrary() const { return scaleLibrary.Get(); }
    MidiDeviceManager* GetMidiDeviceManager() const { return midiDeviceManager.Get(); }
    // The engine's audio bus: its ports and mixer channel slots.
    Mixer* GetMixer() const { return mixer.Get(); }
    MixerDsp* GetMixerDsp() const { return mixerDsp.Get(); }
    PatchSlotManager* GetPatchSlotManager() const { return patchSlotManager.Get(); }
    PerformancePool* GetPerformancePool() const { return performancePool.Get(); }
    RandomizedStepOrderPool* GetRandomizedStepOrderPool() const { return randomizedStepOrderPool.Get(); }
    SharedTimerThreadManager* GetSharedTimerThreadManager() const { return sharedTimerThreadManager.Get(); }
    QmtManager* GetQmtManager() const { return qmtManager.Get(); }
    StreamingManager* GetStreamingManager() const { return streamingManager.Get(); }
    TimbreVoiceAllocatorList* GetTimbreVoiceAllocatorList() const { return timbreVoiceAllocatorList.Get(); }
    VectorEGPool* GetVectorEGPool() const { return vectorEGPool.Get(); }
    VoiceRecordPool* GetVoiceRecordPool() const { return voiceRecordPool.Get(); }
    VoicePool* GetVoicePool() const { return voicePool.Get(); }
    WaveSequencerParamsPool* GetWaveSequencerParamsPool() const { return waveSequencerParamsPool.Get(); }
    SystemMeters* GetSystemMeters() const { return systemMeters.Get(); }
    MixerChannelTable* GetMixerChannelTable() const { return mixerChannelTable.Get(); }
    MidiSyncManager* GetMidiSyncManager() const { return midiSyncManager.Get(); }

    // The background loader while its thread runs, else null (then nothing loads pooled
    // objects); the loader's owner sets it.
    PoolObjectLoader* GetPoolObjectLoader() const { return poolObjectLoader.load(); }
    void SetPoolObjectLoader(PoolObjectLoader* loader) { poolObjectLoader.store(loader); }
    bool IsReady() const { return ready.load(); }
    int32_t GetServerPort() const { return serverPort; }

    // The engine's clock: blocks processed so far; sub-rate code reads it as the block number.
    uint32_t GetBlockCounter() const { return blockCounter.load(std::memory_order_acquire); }
    // The counter itself, for delayed activations that compare against it block by block.
    const std::atomic<uint32_t>* GetBlockCounterPointer() const { return &blockCounter; }
    void AdvanceBlockCounter() { blockCounter.fetch_add(1, std::memory_order_acq_rel); }

    // True while blocks reach a running engine, so that the engine call queue is drained.
    bool IsEngineProcessing() const;
    // Where engine-side code may run: on the audio owner, synthesis and mixer threads, or
    // on any thread while no block reaches the engine (the engine call queue then runs the
    // engine's calls on their callers).
    bool IsOnEngineSide() const;
    // Where edit-side code runs: off the audio threads (the audio owner thread among them
    // while blocks reach the engine).
    bool IsOnEditSide() const;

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
    void CreateDynamicObjectPoolManager();
    void TearDown();

    std::atomic<Object::Listener*> objectPublisher{nullptr};
    std::atomic<ParameterDescriptor::Listener*> descriptorPublisher{nullptr};
    std::atomic<ObjectDirectory*> objectDirectory{nullptr};
    std::atomic<SystemPreferences*> systemPreferences{nullptr};
    std::atomic<PoolObjectLoader*> poolObjectLoader{nullptr};
    ListenerDomain listenerDomain;
    int32_t serverPort = 0;
    ServerOptions serverOptions;
    std::atomic<uint32_t> blockCounter{0};
    // The manager slots, in the order of construction.
    ManagerSlot<PrecacheMemoryPool> precacheMemoryPool{"precache memory pool"};
    ManagerSlot<SampleBankManager> sampleBankManager{"sample bank manager"};
    ManagerSlot<ArpEventPool> arpEventPool{"arpeggiator event pool"};
    // The edit-transaction rings are members of the audio-thread manager.
    ManagerSlot<AudioThreadManager> audioThreadManager{"audio-thread manager"};
    ManagerSlot<BackgroundLoader> backgroundLoader{"background loader"};
    ManagerSlot<DynamicObjectPoolManager> dynamicObjectPoolManager{"dynamic object pool manager"};
    ManagerSlot<EffectSlotManager> effectSlotManager{"effect slot manager"};
    ManagerSlot<ScaleLibrary> scaleLibrary{"scale library"};
    ManagerSlot<MidiDeviceManager> midiDeviceManager{"MIDI device manager"};
    ManagerSlot<Mixer> mixer{"audio bus set"};
    ManagerSlot<MixerDsp> mixerDsp{"mixer DSP"};
    ManagerSlot<PatchSlotManager> patchSlotManager{"patch slot manager"};
    ManagerSlot<PerformancePool> performancePool{"performance pool"};
    ManagerSlot<ProgressManager> progressManager{"progress object"};
    ManagerSlot<RandomizedStepOrderPool> randomizedStepOrderPool{"randomized step-order pool"};
    ManagerSlot<SharedTimerThreadManager> sharedTimerThreadManager{"shared timer thread manager"};
    ManagerSlot<QmtManager> qmtManager{"QMT manager"};
    ManagerSlot<StreamingManager> streamingManager{"streaming manager"};
    ManagerSlot<EngineCallQueue> engineCallQueue{"engine call queue"};
    ManagerSlot<TimbreVoiceAllocatorList> timbreVoiceAllocatorList{"timbre voice allocator list"};
    ManagerSlot<VectorEGPool> vectorEGPool{"vector EG pool"};
    ManagerSlot<VoiceRecordPool> voiceRecordPool{"voice record pool"};
    ManagerSlot<VoicePool> voicePool{"voice pool"};
    ManagerSlot<WaveSequencerParamsPool> waveSequencerParamsPool{"wave-sequencer parameter pool"};
    ManagerSlot<SystemMeters> systemMeters{"system meters"};
    ManagerSlot<MixerChannelTable> mixerChannelTable{"bus channel state table"};
    ManagerSlot<WMQServer> server{"object server"};
    ManagerSlot<Engine> engine{"engine"};
    ManagerSlot<MidiSyncManager> midiSyncManager{"MIDI sync manager"};
    std::unique_ptr<Extension> extensions[kNumExtensionSlots];
    std::atomic<bool> synthRunning{false};
    std::atomic<bool> ready{false};
};

// Debug builds and the sanitized builds (TESSARY_SIDE_CHECKS) check at the entry of the
// methods that run on one side that they are called there, and end the program naming the
// caller when not; release builds check nothing. Without a context there is no other side.
// The methods that assert a side carry the tag on their declarations ("// engine side" or
// "// edit side"), so that a reader of the header sees the thread.
#if !defined(NDEBUG) || defined(TESSARY_SIDE_CHECKS)
#define TESSARY_CHECKS_SIDES 1
#else
#define TESSARY_CHECKS_SIDES 0
#endif

[[noreturn]] void FailSideCheck(const char* side, const char* function, const char* file, int line);

inline void AssertEngineSide([[maybe_unused]] const EngineContext* context,
                             [[maybe_unused]] const char* function = __builtin_FUNCTION(),
                             [[maybe_unused]] const char* file = __builtin_FILE(),
                             [[maybe_unused]] int line = __builtin_LINE())
{
#if TESSARY_CHECKS_SIDES
    if (context != nullptr && !context->IsOnEngineSide())
        FailSideCheck("engine", function, file, line);
#endif
}
inline void AssertEditSide([[maybe_unused]] const EngineContext* context,
                           [[maybe_unused]] const char* function = __builtin_FUNCTION(),
                           [[maybe_unused]] const char* file = __builtin_FILE(),
                           [[maybe_unused]] int line = __builtin_LINE())
{
#if TESSARY_CHECKS_SIDES
    if (context != nullptr && !context->IsOnEditSide())
        FailSideCheck("edit", function, file, line);
#endif
}

// Runs the closure on the engine side through the context's call queue and returns once it
// has run; without a context, at once.
inline void RunOnEngine(EngineContext* context, const std::function<void()>& closure)
{
    if (context != nullptr)
        context->GetEngineCallQueue().CallAndWait(closure);
    else
        closure();
}

} // namespace Corvane
