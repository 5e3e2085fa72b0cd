#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "MidiInputDevice.h"
#include "MidiMessage.h"
#include "Object.h"
#include "SharedThreadTimer.h"
#include "TaskQueue.h"
#include "Thread.h"
#include "ThreadPool.h"

namespace Corvane {

class EngineContext;
class EventManager;
class SubrateEventProcessor;
class SystemCost;
class SystemPreferences;

// The engine context's hub for everything that is not a voice: the background machinery
// (task queue, thread pool, the "Engine BG Task" and "Edit Transaction" threads), the
// system preferences and their file, the sub-rate part of every audio block, and the
// first receiver of all MIDI input.
class Engine : public MidiInputDevice::Listener, public TaskQueue::Owner
{
public:
    // Routes of MIDI input (the source kinds of the routing record): the instrument's own
    // keyboard and controls, another source on another channel or a system message, and
    // another source on the "Global Channel".
    static constexpr int32_t kRouteInternal = 0;
    static constexpr int32_t kRouteOther = 1;
    static constexpr int32_t kRouteGlobalChannel = 2;

    static constexpr const char* kPreferencesFileName = "Corvane.preferences";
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
    // means that the previous block overran.
    void Process(float load);

    // Neither stopping nor waiting for its first block: object code routes changes
    // through the engine call queue only then.
    bool IsRunning() const { return !stopping.load(std::memory_order_acquire) && !notYetProcessing.load(std::memory_order_acquire); }
    bool IsStopping() const { return stopping.load(std::memory_order_acquire); }

    // MIDI input: every message of every input arrives here, on the thread that delivers
    // it; channel messages go on to the audio owner thread, which hands them to the
    // sounding performances through HandleQueuedMidi.
    void HandleIncomingMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;
    void HandleQueuedMidi(MidiInputDevice* source, const MidiMessage& message);
    MidiMessageContext ComputeRouting(MidiInputDevice* source, const MidiMessage& message) const;
    // While set, MIDI input is dropped.
    void SetMidiInputSuppressed(bool suppressed) { midiInputSuppressed.store(suppressed); }

    void WriteGlobalSettings();
    void ScheduleGlobalSettingsWrite();
    void StartServer(int port);
    std::string GetPreferencesFilePath() const;

    // TaskQueue::Owner
    bool HasTaskThread(TaskQueue* queue) override;
    bool IsTaskThread(TaskQueue* queue) override;

    TaskQueue& GetTaskQueue() { return *taskQueue; }
    ThreadPool& GetThreadPool() { return *threadPool; }
    SystemPreferences* GetSystemPreferences() const { return systemPreferences.get(); }
    SystemCost* GetSystemCost() const { return systemCost.get(); }
    SubrateEventProcessor* GetSubrateEventProcessor() const { return subrateEventProcessor.get(); }
    // The input through which clients play into the engine, between Initialise and Stop.
    EventManager* GetEventManager() const { return eventManagerPointer.load(std::memory_order_acquire); }
    EngineContext* GetContext() const { return context; }
    int GetSettingsWriteCount() const { return settingsWrites.load(); }
    int GetRequestedServerPort() const { return requestedServerPort; }

private:
    static bool UsesPreferenceFiles();

    EngineContext* context;
    std::unique_ptr<ThreadPool> threadPool;
    std::unique_ptr<TaskQueue> taskQueue;
    std::unique_ptr<SystemPreferences> systemPreferences;
    std::unique_ptr<Object> productSettings;
    std::unique_ptr<SubrateEventProcessor> subrateEventProcessor;
    std::unique_ptr<SystemCost> systemCost;
    std::unique_ptr<EventManager> eventManager;
    std::atomic<EventManager*> eventManagerPointer{nullptr};  // read by rpc workers
    std::atomic<bool> midiInputSuppressed{false};
    std::unique_ptr<BackgroundTaskThread> backgroundThread;
    std::atomic<BackgroundTaskThread*> backgroundThreadPointer{nullptr};  // read by posting threads
    std::unique_ptr<EditTransactionThread> editTransactionThread;
    std::unique_ptr<GlobalSettingsWriteTimer> settingsWriteTimer;
    std::atomic<int> settingsWrites{0};
    int requestedServerPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> notYetProcessing{true};
};

} // namespace Corvane
