#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Poco/UUID.h>

#include "MidiInputDevice.h"
#include "MidiMessage.h"
#include "MidiRouting.h"
#include "Object.h"
#include "SharedThreadTimer.h"
#include "SoundLibraryBase.h"
#include "TaskQueue.h"
#include "Thread.h"
#include "ThreadPool.h"

namespace Corvane {

class EngineContext;
class EventManager;
class MidiDeviceGroup;
class ParameterSmoother;
class ProductAudioExtension;
class ProductBase;
class ProductBlockBuffer;
class ProductMidiDevice;
class ProductMidiHandler;
class SubrateEventProcessor;
class SystemCost;
class SystemPreferences;

// The engine context's hub for everything that is not a voice: the background machinery
// (task queue, thread pool, the "Engine BG Task" and "Edit Transaction" threads), the
// system preferences and the product's settings with their files, the sub-rate part of every audio block, and the
// first receiver of all MIDI input.
//
// Sound data is loaded on the "Engine BG Task" thread: the product's sound data once the
// engine has started, and the precache of every sample collection the sound library adds
// later. Stopping cancels what is still loading.
class Engine : public MidiInputDevice::Listener, public TaskQueue::Owner, public SoundLibraryBase::Listener
{
public:
    // Routes of MIDI input (the source kinds of the routing record): the instrument's own
    // keyboard and controls, another source on another channel or a system message, and
    // another source on the "Global Channel".
    static constexpr int32_t kRouteInternal = MidiRouting::kRouteInternal;
    static constexpr int32_t kRouteOther = MidiRouting::kRouteOther;
    static constexpr int32_t kRouteGlobalChannel = MidiRouting::kRouteGlobalChannel;

    static constexpr const char* kPreferencesFileName = "Corvane.preferences";
    // After the name of the product's settings object.
    static constexpr const char* kSettingsFileExtension = ".settings";
    static constexpr int kSettingsWriteDelayMs = 1000;
    static constexpr int kTaskQueueShutdownMs = 10000;
    static constexpr int kBackgroundThreadPriority = 5;
    static constexpr int kBackgroundSchedulingClass = 2;
    static constexpr int kPoolPriority = 6;
    static constexpr int kPoolSchedulingClass = 3;
    static constexpr int kPoolIdleSleepMicroseconds = 500;

    // Serves the task queue.
    class BackgroundTaskThread : public Thread
    {
    public:
        explicit BackgroundTaskThread(TaskQueue& taskQueue) : Thread("Engine BG Task"), queue(taskQueue) {}
        ~BackgroundTaskThread() override { StopAndWake(); }
        // Sets the stop flag before waking, so that the thread sees it at once.
        void StopAndWake();

    protected:
        void run() override;

    private:
        TaskQueue& queue;
    };

    // Applies the edits that engine-side threads post, about once a millisecond.
    class EditTransactionThread : public Thread
    {
    public:
        explicit EditTransactionThread(EngineContext* engineContext)
            : Thread("Edit Transaction"), context(engineContext)
        {
        }
        ~EditTransactionThread() override { Stop(kDefaultStopTimeoutMs); }

    protected:
        void run() override;

    private:
        EngineContext* context;
    };

    // Writes the settings files one second after the last change.
    class GlobalSettingsWriteTimer : public SharedThreadTimer
    {
    public:
        explicit GlobalSettingsWriteTimer(Engine& owner) : engine(owner) {}
        void timerCallback() override;

    private:
        Engine& engine;
    };

    explicit Engine(EngineContext* engineContext);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool Initialise(int port, bool startServer, int midiDeviceArg);
    void Stop();
    // The sub-rate work of one audio block, on the audio owner thread; load above 1.0
    // means that the previous block overran. A block whose work throws ends there; it is
    // counted without a lock or an allocation, and the "Edit Transaction" thread puts it
    // on the log (standard error) at most once a second.
    void Process(float load) noexcept;
    // The product audio extension's share of the mixer phase; on the mixer thread, or on
    // the audio owner thread in single-threaded mode.
    void ProcessProductMixer() noexcept;
    // Blocks whose sub-rate work ended at an exception, since the engine was made.
    uint32_t GetNumProcessFailures() const { return processFailures.count.load(std::memory_order_relaxed); }
    // How many of them the log has told of so far.
    uint32_t GetNumReportedProcessFailures() const { return processFailures.reported.load(std::memory_order_acquire); }
    // Writes the failures not told yet to the log, unless the last report is less than a
    // second old; not on the audio owner thread.
    void ReportProcessFailures();

    // Neither stopping nor waiting for its first block: object code routes changes
    // through the engine call queue only then.
    // The audio owner thread, as a block begins: from now on calls for the engine queue.
    void MarkProcessing() noexcept { notYetProcessing.store(false, std::memory_order_seq_cst); } // engine side
    bool IsRunning() const
    {
        return !stopping.load(std::memory_order_acquire) && !notYetProcessing.load(std::memory_order_acquire);
    }
    bool IsStopping() const { return stopping.load(std::memory_order_acquire); }

    // MIDI input: every message of "Internal MIDI" and "External MIDI" arrives here, on the
    // thread that delivers it; SysEx goes to the system preferences, channel messages on to
    // the audio owner thread, which hands them to the sounding performances through
    // HandleQueuedMidi.
    void MessageReceived(MidiInputDevice* source, const MidiMessage& message) override
    {
        HandleIncomingMidiMessage(source, message);
    }
    // The instrument's own notes are echoed to "External MIDI", the identity request is
    // answered, other SysEx goes to the product and the preferences, channel messages to
    // the audio owner thread.
    void HandleIncomingMidiMessage(MidiInputDevice* source, const MidiMessage& message);
    // On the audio owner thread: the curves shape the message, then the sounding
    // performances take it. Takes no lock.
    void HandleQueuedMidi(MidiInputDevice* source, const MidiMessage& message);
    MidiRouting ComputeRouting(MidiInputDevice* source, const MidiMessage& message) const;
    // The message as the curves shape it for its route (unchanged where they do not apply).
    MidiMessage ShapeQueuedMidi(const MidiRouting& routing, const MidiMessage& message) const;
    // SysEx alone: the product first, then the identity request, then the preferences.
    void HandleSysEx(const MidiMessage& message);
    // Sends the product's identity reply to "External MIDI"; false when it gives none.
    bool SendIdentityReply();
    // A copy to "External MIDI", a channel message on the "Global Channel".
    void SendToExternalOutputs(const MidiMessage& message);
    // The curves from "Velocity Curve", "Aftertouch Curve" and "Convert Position", and the
    // copies of the preferences that routing reads without a lock.
    void UpdateCurveSelection();
    int32_t GetVelocityCurve() const { return velocityCurve.load(std::memory_order_acquire); }
    int32_t GetAftertouchCurve() const { return aftertouchCurve.load(std::memory_order_acquire); }
    // The one source whose MIDI is shaped by the curves although it is not internal.
    void SetDirectSource(MidiInputDevice* source) { directSource.store(source, std::memory_order_release); }
    // Echoed notes still sounding on "External MIDI".
    size_t CountEchoedNotes() const;
    // While set, MIDI input is dropped.
    void SetMidiInputSuppressed(bool suppressed) { midiInputSuppressed.store(suppressed); }
    bool IsMidiInputSuppressed() const { return midiInputSuppressed.load(); }

    // The product preloads its sound data with MIDI input suppressed meanwhile; then the
    // server reports the sound data preloaded, unless the engine stopped during the load.
    // On the "Engine BG Task" thread, where Initialise posts it.
    void PreloadSoundData();
    // SoundLibraryBase::Listener: the precache of the collections added and marked for
    // preload is loaded by a task of the "Engine BG Task" thread.
    void SampleCollectionAdded(SoundLibraryBase* library,
                               const SoundLibraryBase::CollectionNames& collections) override;

    // Under the context read lock, which its callers hold. False when the preferences or
    // the product's settings could not be saved (they stay as they are in memory).
    bool WriteGlobalSettings();
    void ScheduleGlobalSettingsWrite();
    // Reads the global settings back from the factory folder (internal path / the settings
    // object's name / "FACTORY") and imports the product's factory data file found there;
    // the three arguments go to the product. Nothing of this system asks for it.
    void RestoreFactorySettings(int first, int second, int third);
    bool IsRestoringFactorySettings() const { return factoryRestore.load(std::memory_order_acquire); }
    std::string GetFactorySettingsFolder() const;
    void StartServer(int port);
    std::string GetPreferencesFilePath() const;
    // Empty while the product has no settings object.
    std::string GetSettingsFilePath() const;

    // TaskQueue::Owner
    bool HasTaskThread(TaskQueue* queue) override;
    bool IsTaskThread(TaskQueue* queue) override;

    TaskQueue& GetTaskQueue() { return *taskQueue; }
    ThreadPool& GetThreadPool() { return *threadPool; }
    SystemPreferences* GetSystemPreferences() const { return systemPreferences.get(); }
    SystemCost* GetSystemCost() const { return systemCost.get(); }
    SubrateEventProcessor* GetSubrateEventProcessor() const { return subrateEventProcessor.get(); }
    // Between Initialise and Stop.
    ParameterSmoother* GetParameterSmoother() const { return parameterSmoother.load(std::memory_order_acquire); }
    // The input through which clients play into the engine, between Initialise and Stop.
    EventManager* GetEventManager() const { return eventManagerPointer.load(std::memory_order_acquire); }
    // What the product made for the engine, between Initialise and Stop.
    ProductAudioExtension* GetProductAudioExtension() const
    {
        return audioExtensionPointer.load(std::memory_order_acquire);
    }
    // Until the engine is destroyed.
    ProductBlockBuffer* GetProductBlockBuffer() const { return productBlockBuffer.get(); }
    // Between Initialise and Stop; for the settings, under the context lock.
    ProductMidiDevice* GetProductMidiDevice() const { return productMidiDevice.get(); }
    Object* GetProductSettings() const { return productSettings.get(); }
    EngineContext* GetContext() const { return context; }
    // The instrument's own MIDI, and the external MIDI that the event service plays into
    // and that the engine sends through; for the engine's whole life.
    MidiDeviceGroup* GetInternalMidi() const { return internalMidi.get(); }
    MidiDeviceGroup* GetExternalMidi() const { return externalMidi.get(); }
    int GetSettingsWriteCount() const { return settingsWrites.load(); }
    int GetSettingsWriteFailureCount() const { return settingsWriteFailures.load(); }
    int GetRequestedServerPort() const { return requestedServerPort; }

private:
    static bool UsesPreferenceFiles();
    // The task of SampleCollectionAdded: total is the precache bytes to load.
    void LoadAddedSoundData(const std::vector<Poco::UUID>& collections, int64_t total);
    void EchoLocalKeys(const MidiRouting& routing, const MidiMessage& message, int32_t globalChannel,
                       int32_t transposition, bool performanceLoaded);
    // Without a lock, from the members the input threads last saw.
    bool IsInternalSource(MidiInputDevice* source) const;
    // The members of "Internal MIDI" into the lock-free copy; on input threads.
    void RefreshInternalSources();

    // Hears the preferences that choose the curves.
    class CurveListener : public Object::Listener
    {
    public:
        explicit CurveListener(Engine& owner) : engine(owner) {}
        void ObjectValueChanged(Object*, int) override { engine.UpdateCurveSelection(); }
        // A recall of the preferences stores without telling each value.
        void ObjectRecallCompleted(Object*) override { engine.UpdateCurveSelection(); }

    private:
        Engine& engine;
    };
    void ListenToCurves(bool listen);

    EngineContext* context;
    std::unique_ptr<MidiDeviceGroup> internalMidi;
    std::unique_ptr<MidiDeviceGroup> externalMidi;
    std::unique_ptr<ThreadPool> threadPool;
    std::unique_ptr<TaskQueue> taskQueue;
    std::unique_ptr<SystemPreferences> systemPreferences;
    std::unique_ptr<Object> productSettings;
    std::unique_ptr<SubrateEventProcessor> subrateEventProcessor;
    std::unique_ptr<SystemCost> systemCost;
    std::unique_ptr<ParameterSmoother> smoother;
    std::atomic<ParameterSmoother*> parameterSmoother{nullptr}; // read by object code
    std::unique_ptr<EventManager> eventManager;
    std::atomic<EventManager*> eventManagerPointer{nullptr}; // read by rpc workers
    std::atomic<bool> midiInputSuppressed{false};
    std::unique_ptr<ProductMidiDevice> productMidiDevice;
    std::unique_ptr<ProductMidiHandler> productMidiHandler;
    std::atomic<ProductMidiHandler*> midiHandlerPointer{nullptr}; // read by input threads
    std::unique_ptr<ProductAudioExtension> audioExtension;
    // Read by the mixer thread and the input threads.
    std::atomic<ProductAudioExtension*> audioExtensionPointer{nullptr};
    // Per incoming key, the notes the echo sent for it.
    mutable std::mutex noteMutex;
    std::multimap<uint8_t, std::pair<uint8_t, int32_t>> noteMap;
    std::atomic<MidiInputDevice*> directSource{nullptr};
    static constexpr int kMaxInternalSources = 16;
    std::array<std::atomic<MidiInputDevice*>, kMaxInternalSources> internalSources{};
    std::atomic<int32_t> velocityCurve{3};
    std::atomic<int32_t> aftertouchCurve{2};
    std::atomic<int32_t> routingGlobalChannel{0};
    std::atomic<bool> routingLocalControlOff{false};
    std::atomic<int32_t> routingConvertPosition{1};
    std::atomic<bool> routingExternalShaped{true};
    CurveListener curveListener{*this};
    bool curvesHeard = false;
    std::unique_ptr<BackgroundTaskThread> backgroundThread;
    std::atomic<BackgroundTaskThread*> backgroundThreadPointer{nullptr}; // read by posting threads
    std::unique_ptr<EditTransactionThread> editTransactionThread;
    std::unique_ptr<GlobalSettingsWriteTimer> settingsWriteTimer;
    // The product as Initialise found it, whose per-block hook runs with the buffer it made.
    ProductBase* blockProduct = nullptr;
    std::unique_ptr<ProductBlockBuffer> productBlockBuffer;
    std::atomic<int> settingsWrites{0};
    std::atomic<int> settingsWriteFailures{0};
    int requestedServerPort = 0;
    std::atomic<bool> factoryRestore{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> notYetProcessing{true};
    // Set by Stop: the loading of sound data ends at its next piece.
    std::atomic<bool> soundDataCancel{false};

    // Written by the audio owner thread (the count, and the text while it is not held),
    // read by the reporting thread, which lets the text go once it has told it.
    struct ProcessFailures
    {
        static constexpr size_t kTextBytes = 160;
        std::atomic<uint32_t> count{0};
        std::atomic<uint32_t> reported{0};
        std::atomic<bool> textHeld{false};
        char text[kTextBytes] = {};
        int64_t lastReportMs = 0; // the reporting thread's own
    };
    void NoteProcessFailure(const char* what);
    ProcessFailures processFailures;
};

} // namespace Corvane
