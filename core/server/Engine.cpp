#include "Engine.h"

#include "BackgroundLoader.h"

#include <exception>
#include <iostream>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "ContextWriteLock.h"
#include "CpuInfo.h"
#include "EffectSlotManager.h"
#include "EngineContext.h"
#include "EngineProductBase.h"
#include "EventManager.h"
#include "FileSystem.h"
#include "MidiDeviceGroup.h"
#include "MidiSyncManager.h"
#include "PatchSlotManager.h"
#include "ProductBase.h"
#include "QmtManager.h"
#include "VoicePool.h"
#include "SampleBankManager.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "SubrateEventProcessor.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "WMQServer.h"

namespace Corvane {

namespace {
constexpr uint8_t kSystemExclusive = 0xF0;
constexpr uint8_t kFirstNonNoteStatus = 0xA0;  // below: note off and note on
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOnReleaseVelocity = 64;  // a note on with velocity 0 is a release
// "Convert Position" is not a preference yet, so its value reads as 1.
constexpr uint8_t kConvertPositionDefault = 1;
} // namespace

void Engine::BackgroundTaskThread::StopAndWake()
{
    SignalStop();
    queue.Wake();
    Stop(kDefaultStopTimeoutMs);
}

void Engine::BackgroundTaskThread::run()
{
    try {
        while (!ShouldStop())
            if (queue.Wait(1000))
                queue.RunNext();
    } catch (const std::exception&) {
        // A task that throws ends the task thread.
    }
}

namespace {
// An edit that throws is dropped; the ones behind it still apply, and the thread lives on.
void ApplyEdits(AudioThreadManager& edits)
{
    for (;;) {
        try {
            edits.ApplyPendingEdits();
            return;
        } catch (const std::exception& error) {
            std::cerr << "Engine: a queued edit failed: " << error.what() << "\n";
        } catch (...) {
            std::cerr << "Engine: a queued edit failed\n";
        }
    }
}
} // namespace

void Engine::EditTransactionThread::run()
{
    AudioThreadManager& edits = context->GetAudioThreadManager();
    while (!ShouldStop()) {
        ApplyEdits(edits);
        Thread::Sleep(1);
    }
    // Edits posted before the stop are still applied.
    ApplyEdits(edits);
}

void Engine::GlobalSettingsWriteTimer::timerCallback()
{
    // Stopped before writing: a change made during the write restarts the timer, and
    // that later write must not be cancelled.
    StopTimer(engine.GetContext(), false);
    engine.WriteGlobalSettings();
}

Engine::Engine(EngineContext* engineContext) : context(engineContext)
{
    internalMidi = std::make_unique<MidiDeviceGroup>(context, "Internal MIDI");
    externalMidi = std::make_unique<MidiDeviceGroup>(context, "External MIDI");
    taskQueue = std::make_unique<TaskQueue>(this);
    threadPool = std::make_unique<ThreadPool>(context, "High Priority", kPoolPriority, kPoolSchedulingClass,
                                              kPoolIdleSleepMicroseconds);
    settingsWriteTimer = std::make_unique<GlobalSettingsWriteTimer>(*this);
}

Engine::~Engine()
{
    if (!stopping.load())
        Stop();
    context->SetSystemPreferences(nullptr);
    systemPreferences.reset();
    systemCost.reset();
    settingsWriteTimer.reset();
    editTransactionThread.reset();
    backgroundThreadPointer.store(nullptr);
    backgroundThread.reset();
    eventManagerPointer.store(nullptr);
    eventManager.reset();
    subrateEventProcessor.reset();
    taskQueue.reset();
    threadPool.reset();
    externalMidi.reset();
    internalMidi.reset();
}

bool Engine::UsesPreferenceFiles()
{
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr && product->EnablesEngineFileSetup();
}

std::string Engine::GetPreferencesFilePath() const
{
    return Poco::Path(FileSystem::GetInstance()->GetInternalPath(), kPreferencesFileName).toString();
}

bool Engine::Initialise(int port, bool startServer, int /*midiDeviceArg*/)
{
    systemCost = std::make_unique<SystemCost>(context);
    subrateEventProcessor = std::make_unique<SubrateEventProcessor>(context, systemCost.get());

    // Collections that the library adds from now on have their precache loaded.
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);

    systemPreferences = std::make_unique<SystemPreferences>(context);
    context->SetSystemPreferences(systemPreferences.get());
    if (ProductBase* product = ProductBase::GetProduct())
        productSettings = product->CreateSettingsObject(context);
    if (WMQServer* server = context->GetServer()) {
        server->AddChild(systemPreferences.get());
        if (auto* settings = dynamic_cast<ServerObject*>(productSettings.get()))
            server->AddChild(settings);
    }
    systemPreferences->SetSettingsChangedCallback([this] { ScheduleGlobalSettingsWrite(); });

    internalMidi->AddListener(this);
    externalMidi->AddListener(this);
    externalMidi->EnableActiveSensingTransmit();
    // It joins "External MIDI", through which the engine hears it.
    eventManager = std::make_unique<EventManager>(context);
    eventManagerPointer.store(eventManager.get(), std::memory_order_release);

    if (UsesPreferenceFiles()) {
        ContextWriteLock lock(context);
        // Reading the file changes values; that is no reason to write it again.
        systemPreferences->SetSuppressSettingsWrite(true);
        const std::string path = GetPreferencesFilePath();
        if (Poco::File(path).exists() || Poco::File(path + ".bak").exists())
            RestoreFromBackup(*systemPreferences, path);
        systemPreferences->SetSuppressSettingsWrite(false);
    }
    systemPreferences->GetDebugSettings().ApplyToEngine();

    if (MidiSyncManager* sync = context->GetMidiSyncManager())
        sync->AttachToTempoSource();
    // Every voice model is registered by now, so the largest one sizes the slots' memory.
    if (PatchSlotManager* patchSlots = context->GetPatchSlotManager())
        patchSlots->AllocateSlotMemory();

    if (startServer)
        StartServer(port);

    const CpuInfo* cpu = CpuInfo::GetInstance();
    subrateEventProcessor->ComputeThresholds(cpu != nullptr ? cpu->GetCyclesPerBlock() : 0);

    backgroundThread = std::make_unique<BackgroundTaskThread>(*taskQueue);
    backgroundThread->Start(kBackgroundThreadPriority, kBackgroundSchedulingClass, -1);
    backgroundThreadPointer.store(backgroundThread.get());
    editTransactionThread = std::make_unique<EditTransactionThread>(context);
    editTransactionThread->Start(kBackgroundThreadPriority, kBackgroundSchedulingClass, -1);

    // What was dropped into the library's automatic-import folder joins the library now.
    if (SoundLibrary* library = SoundLibrary::GetExisting(); library != nullptr && library->IsDatabaseOpen())
        library->AutoImport(context, false);

    taskQueue->Post([this] { PreloadSoundData(); }, false);
    systemPreferences->OnEngineStarted();
    return true;
}

void Engine::PreloadSoundData()
{
    // MIDI input comes back also when the preload throws, which ends the task thread.
    struct SuppressedMidi
    {
        Engine& engine;
        explicit SuppressedMidi(Engine& owner) : engine(owner) { engine.SetMidiInputSuppressed(true); }
        ~SuppressedMidi() { engine.SetMidiInputSuppressed(false); }
    };
    {
        const SuppressedMidi suppressed(*this);
        if (auto* product = dynamic_cast<EngineProductBase*>(ProductBase::GetProduct()))
            product->PreloadSoundData(context, soundDataCancel);
    }
    if (soundDataCancel.load())
        return;
    if (WMQServer* server = context->GetServer())
        server->SetSoundDataPreloaded();
}

void Engine::SampleCollectionAdded(SoundLibraryBase* library,
                                   const SoundLibraryBase::CollectionNames& collections)
{
    auto* soundLibrary = dynamic_cast<SoundLibrary*>(library);
    if (soundLibrary == nullptr)
        return;
    // What the library's own table marks for preload, at the size it has noted.
    const SoundLibrary::CollectionMap known = soundLibrary->GetSampleCollections();
    std::vector<Poco::UUID> ids;
    int64_t total = 0;
    for (const auto& entry : collections) {
        ids.push_back(entry.first);
        const auto found = known.find(entry.first);
        if (found != known.end() && found->second.preload)
            total += int64_t(found->second.ramSize);
    }
    if (total == 0)
        return;
    taskQueue->Post([this, ids = std::move(ids), total] { LoadAddedSoundData(ids, total); }, false);
}

void Engine::LoadAddedSoundData(const std::vector<Poco::UUID>& collections, int64_t total)
{
    ScopedProgressItem progress(context, EngineProductBase::kLoadingSoundDataText,
                                EngineProductBase::ToProgressTotal(total));
    if (SampleBankManager* banks = context->GetSampleBankManager()) {
        for (const Poco::UUID& collection : collections) {
            banks->PreloadBank(collection, progress.Get(), soundDataCancel);
            if (soundDataCancel.load())
                break;
        }
    }
    // The voices of the sounding performances take up the sample data loaded.
    ContextWriteLock lock(context);
    if (QmtManager* qmt = context->GetQmtManager())
        qmt->PostToEngine([] {}, [] {});
}

void Engine::StartServer(int port)
{
    requestedServerPort = port;
    WMQServer* server = context->GetServer();
    if (server == nullptr)
        return;
    const ServerOptions& options = context->GetServerOptions();
    std::string name = options.instanceName;
    if (name.empty() && systemPreferences)
        name = systemPreferences->GetServerNameValue();
    // An instrument that was never named announces itself by its product's name.
    if (name.empty())
        if (ProductBase* product = ProductBase::GetProduct())
            name = product->GetProductName();
    if (!server->Start(port, name, options.announce, options.bindAddress))
        std::cerr << "Engine: the object server did not start on port " << port << "\n";
}

void Engine::Stop()
{
    stopping.store(true, std::memory_order_release);
    soundDataCancel.store(true);
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
    if (QmtManager* qmt = context->GetQmtManager()) {
        ContextWriteLock lock(context);
        qmt->Shutdown();
    }
    // No load may run while the object model goes.
    if (BackgroundLoader* loader = context->GetBackgroundLoader())
        loader->Stop();

    taskQueue->Shutdown(kTaskQueueShutdownMs);
    backgroundThreadPointer.store(nullptr);
    if (backgroundThread) {
        backgroundThread->StopAndWake();
        backgroundThread.reset();
    }

    Thread::Sleep(2);
    editTransactionThread.reset();  // applies the last edits as it ends

    if (QmtManager* qmt = context->GetQmtManager())
        qmt->StopTimer();
    if (settingsWriteTimer) {
        settingsWriteTimer->StopTimer(context, true);
        settingsWriteTimer.reset();
    }
    WriteGlobalSettings();

    // Before the system preferences and the event manager go: no client may reach them
    // afterwards.
    if (WMQServer* server = context->GetServer())
        server->Stop();
    eventManagerPointer.store(nullptr, std::memory_order_release);
    eventManager.reset();
    internalMidi->RemoveListener(this);
    externalMidi->RemoveListener(this);
    externalMidi->DisableActiveSensingTransmit();
    internalMidi->ClearMembers();
    externalMidi->ClearMembers();
    context->SetSystemPreferences(nullptr);
    systemPreferences.reset();
    productSettings.reset();
}

void Engine::Process(float load)
{
    try {
        notYetProcessing.store(false, std::memory_order_release);
        QmtManager* qmt = context->GetQmtManager();
        if (qmt != nullptr)
            qmt->TickSlotPerformances();
        if (MidiSyncManager* sync = context->GetMidiSyncManager())
            sync->Update();
        if (qmt != nullptr)
            qmt->UpdateSlotPatches();
        if (VoicePool* pool = context->GetVoicePool())
            pool->ReleaseExpiredClusters();
        if (subrateEventProcessor)
            subrateEventProcessor->ProcessPhase1(load > 1.0f);
        if (EffectSlotManager* effects = context->GetEffectSlotManager(); effects != nullptr && effects->IsChanged())
            effects->ClearChanged();
        if (qmt != nullptr)
            qmt->ProcessSlotPerformancesSubRate();
        if (subrateEventProcessor)
            subrateEventProcessor->ProcessPhase2();
        if (qmt != nullptr)
            qmt->UpdateSlotStates();
        if (VoicePool* pool = context->GetVoicePool())
            pool->PublishMeterCounts();
    } catch (const std::exception&) {
        // The audio thread must survive whatever one block throws.
    }
}

void Engine::MessageReceived(MidiInputDevice* source, const MidiMessage& message)
{
    if (midiInputSuppressed.load())
        return;
    if (message.GetStatus() == kSystemExclusive) {
        if (SystemPreferences* preferences = context->GetSystemPreferences())
            preferences->HandleSysEx(message.GetData(), message.GetLength());
        return;
    }
    if (subrateEventProcessor)
        subrateEventProcessor->EnqueueMidi(source, message);
}

MidiMessageContext Engine::ComputeRouting(MidiInputDevice* source, const MidiMessage& message) const
{
    MidiMessageContext routing;
    routing.sourceId = int64_t(reinterpret_cast<intptr_t>(source));
    // No input of the instrument's own keyboard exists yet, so nothing takes the internal route.
    const int32_t globalChannel = systemPreferences ? systemPreferences->GetGlobalChannelValue() : 0;
    routing.sourceKind = message.GetChannel() == globalChannel ? kRouteGlobalChannel : kRouteOther;
    const uint8_t status = message.GetStatus();
    if (status < kFirstNonNoteStatus) {
        const bool release = (status & 0xF0) == kNoteOn && message.GetData2() == 0;
        routing.velocity = release ? kNoteOnReleaseVelocity : message.GetData2();
    }
    routing.transposeFlag = kConvertPositionDefault;
    return routing;
}

void Engine::HandleQueuedMidi(MidiInputDevice* source, const MidiMessage& message)
{
    // The velocity and aftertouch curves shape only the instrument's own inputs, which do
    // not exist yet: every message goes on as it came.
    if (QmtManager* qmt = context->GetQmtManager())
        qmt->DispatchMidiEvent(ComputeRouting(source, message), message);
}

void Engine::WriteGlobalSettings()
{
    if (!UsesPreferenceFiles() || !systemPreferences)
        return;
    try {
        Poco::File(FileSystem::GetInstance()->GetInternalPath()).createDirectories();
    } catch (const std::exception&) {
        // The save below reports what fails.
    }
    if (SaveWithBackup(*systemPreferences, GetPreferencesFilePath()))
        settingsWrites.fetch_add(1);
}

void Engine::ScheduleGlobalSettingsWrite()
{
    if (systemPreferences && systemPreferences->IsSettingsWriteSuppressed())
        return;
    if (settingsWriteTimer && !stopping.load())
        settingsWriteTimer->StartTimer(context, kSettingsWriteDelayMs);
}

bool Engine::HasTaskThread(TaskQueue*)
{
    return backgroundThreadPointer.load() != nullptr;
}

bool Engine::IsTaskThread(TaskQueue*)
{
    BackgroundTaskThread* thread = backgroundThreadPointer.load();
    return thread != nullptr && thread->GetThreadId() == Thread::GetCurrentThreadId();
}

} // namespace Corvane
