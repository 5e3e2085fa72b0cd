/*
 * Runs one engine inside its context: Initialise builds the preferences, product parts and worker
 * threads, Process computes the blocks, and Stop takes the parts down again. Incoming MIDI enters
 * at HandleIncomingMidiMessage, which queues everything but system exclusive; HandleQueuedMidi
 * later shapes and dispatches a queued message. Routing and shaping read atomics that
 * UpdateCurveSelection fills, so they need no context lock. Settings files are read under the
 * context's write lock and saved under its read lock, by a delayed timer and a last time in Stop.
 */
#include "Engine.h"

#include "BackgroundLoader.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include <Poco/File.h>
#include <Poco/Path.h>

#include "ConfinedFiles.h"
#include "ContextWriteLock.h"
#include "CpuInfo.h"
#include "EffectSlotManager.h"
#include "EngineContext.h"
#include "EngineProductBase.h"
#include "EventManager.h"
#include "FileSystem.h"
#include "MidiCurveTable.h"
#include "MidiDeviceGroup.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "ParameterSmoother.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "ProductAudioExtension.h"
#include "ProductBase.h"
#include "ProductMidiHandler.h"
#include "QmtManager.h"
#include "ScopeGuard.h"
#include "VoicePool.h"
#include "SampleBankManager.h"
#include "SoundLibrary.h"
#include "SoundLibraryProgress.h"
#include "StreamingManager.h"
#include "SubrateEventProcessor.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "WMQServer.h"

namespace Corvane {

namespace {
constexpr uint8_t kNoteOnReleaseVelocity = 64; // a note on with velocity 0 is a release
// Where the preferences have no "Convert Position".
constexpr uint8_t kConvertPositionDefault = 1;
// System messages count as channel 255 for routing.
constexpr int32_t kSystemChannel = 255;
// The folder of the settings that a reset to the factory's reads.
constexpr const char* kFactoryFolderName = "FACTORY";
// The universal identity request: F0 7E dd 06 01 F7.
constexpr int32_t kIdentityRequestLength = 6;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kGeneralInformation = 0x06;
constexpr uint8_t kIdentityRequest = 0x01;
constexpr uint8_t kAllDevices = 0x7F;

// False when neither the file nor its backup is there, or neither reads.
bool ReadWithBackup(StorableObjectBase& object, const std::string& path)
{
    if (!Poco::File(path).exists() && !Poco::File(path + ".bak").exists())
        return false;
    return RestoreFromBackup(object, path);
}
} // namespace

void Engine::BackgroundTaskThread::StopAndWake()
{
    // The stop request is set before the queue is woken, so that the thread, once out of its wait,
    // finds it and leaves the loop instead of waiting again.
    SignalStop();
    queue.Wake();
    Stop(kDefaultStopTimeoutMs);
}

void Engine::BackgroundTaskThread::run()
{
    try {
        // A wait that brings no task leads back to the stop check. A task that is already running
        // is finished before the stop is noticed.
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
        // The engine is asked for anew in each round, since the context may have none. Failures
        // are printed here because the audio thread only notes them and must not wait for output.
        if (Engine* engine = context->GetEngine())
            engine->ReportProcessFailures();
        Thread::Sleep(1);
    }
    // Edits posted before the stop are still applied.
    ApplyEdits(edits);
}

void Engine::GlobalSettingsWriteTimer::timerCallback()
{
    // Stopped before writing: a change made during the write restarts the timer, and
    // that later write must not be cancelled. A write that failed (a full disk) stays
    // pending and is tried again a period later, so that a crash cannot lose the change.
    StopTimer(engine.GetContext(), false);
    bool written = false;
    {
        // The preferences name the current performance, which a selection replaces under
        // the write lock.
        ContextReadLock lock(engine.GetContext());
        written = engine.WriteGlobalSettings();
    }
    // No retry once the engine is stopping: Stop ends this timer and then writes the settings
    // itself.
    if (!written && !engine.IsStopping())
        StartTimer(engine.GetContext(), kSettingsWriteDelayMs);
}

Engine::Engine(EngineContext* engineContext) : context(engineContext)
{
    // Stop uses the two MIDI groups and the task queue without a null check, so they have to exist
    // from construction on, even for an engine that was never initialised.
    internalMidi = std::make_unique<MidiDeviceGroup>(context, "Internal MIDI");
    externalMidi = std::make_unique<MidiDeviceGroup>(context, "External MIDI");
    taskQueue = std::make_unique<TaskQueue>(this);
    threadPool = std::make_unique<ThreadPool>(context, "High Priority", kPoolPriority, kPoolSchedulingClass,
                                              kPoolIdleSleepMicroseconds);
    settingsWriteTimer = std::make_unique<GlobalSettingsWriteTimer>(*this);
}

Engine::~Engine()
{
    // After an earlier Stop the flag is set and it does not run again. Many of the resets below
    // then find their member already empty; the rest belong to parts that Stop leaves alive, such
    // as the MIDI groups, the task queue and the thread pool.
    if (!stopping.load())
        Stop();
    // Has to come before the preferences go, because the listener is registered on objects inside
    // them. After Stop the preferences are null and the call returns at once.
    ListenToCurves(false);
    context->SetSystemPreferences(nullptr);
    systemPreferences.reset();
    audioExtensionPointer.store(nullptr, std::memory_order_release);
    audioExtension.reset();
    systemCost.reset();
    parameterSmoother.store(nullptr, std::memory_order_release);
    smoother.reset();
    productBlockBuffer.reset();
    settingsWriteTimer.reset();
    editTransactionThread.reset();
    // Cleared before the thread object is destroyed, since HasTaskThread and IsTaskThread go by
    // this pointer.
    backgroundThreadPointer.store(nullptr);
    backgroundThread.reset();
    productMidiDevice.reset();
    midiHandlerPointer.store(nullptr, std::memory_order_release);
    productMidiHandler.reset();
    productSettings.reset();
    eventManagerPointer.store(nullptr);
    eventManager.reset();
    subrateEventProcessor.reset();
    // The groups go after the event manager, which joined the external one when it was made.
    externalMidi.reset();
    internalMidi.reset();
    taskQueue.reset();
    threadPool.reset();
}

bool Engine::UsesPreferenceFiles()
{
    // Without a product, or with one that leaves file set-up off, Initialise reads no preference
    // file and WriteGlobalSettings has nothing to do.
    ProductBase* product = ProductBase::GetProduct();
    return product != nullptr && product->EnablesEngineFileSetup();
}

std::string Engine::GetPreferencesFilePath() const
{
    return Poco::Path(FileSystem::GetInstance()->GetInternalPath(), kPreferencesFileName).toString();
}

std::string Engine::GetSettingsFilePath() const
{
    // The file is named after the product's settings object, so without one there is no path and
    // the result is empty.
    if (!productSettings)
        return std::string();
    return Poco::Path(FileSystem::GetInstance()->GetInternalPath(),
                      std::string(productSettings->GetName()) + kSettingsFileExtension)
        .toString();
}

bool Engine::Initialise(int port, bool startServer, int midiDeviceArg)
{
    ProductBase* product = ProductBase::GetProduct();
    // Null when there is no product or it is of another kind. The steps that need the engine
    // product are then skipped, while those that need only the base still run.
    auto* engineProduct = dynamic_cast<EngineProductBase*>(product);

    systemCost = std::make_unique<SystemCost>(context);
    subrateEventProcessor = std::make_unique<SubrateEventProcessor>(context, systemCost.get());
    smoother = std::make_unique<ParameterSmoother>(context);
    // Published only once the object is complete; the release store pairs with the acquire load in
    // Process, which reads this pointer and not the owning member.
    parameterSmoother.store(smoother.get(), std::memory_order_release);
    blockProduct = product;
    if (product != nullptr)
        productBlockBuffer = product->CreateBlockBuffer(context);

    systemPreferences = std::make_unique<SystemPreferences>(context);
    context->SetSystemPreferences(systemPreferences.get());
    // Installed before the file is read. ScheduleGlobalSettingsWrite returns early while the
    // suppression set around that read is on.
    systemPreferences->SetSettingsChangedCallback([this] { ScheduleGlobalSettingsWrite(); });

    // Collections that the library adds from now on have their precache loaded.
    if (SoundLibrary* library = SoundLibrary::GetInstance())
        library->AddDatabaseListener(this);

    // It joins "External MIDI", through which the engine hears it.
    eventManager = std::make_unique<EventManager>(context);
    eventManagerPointer.store(eventManager.get(), std::memory_order_release);

    systemPreferences->GetDebugSettings().ApplyToEngine();
    if (UsesPreferenceFiles()) {
        ContextWriteLock lock(context);
        // Reading the file changes values; that is no reason to write it again.
        systemPreferences->SetSuppressSettingsWrite(true);
        // The result is not looked at: with neither file nor backup the preferences keep the
        // values they already have.
        ReadWithBackup(*systemPreferences, GetPreferencesFilePath());
        systemPreferences->SetSuppressSettingsWrite(false);
    }
    {
        // Whatever the file says: a start shows its progress.
        ContextWriteLock lock(context);
        systemPreferences->GetDebugSettings().GetEnableProgress().SetValue(IntValue(1), kChangeModeDirect);
    }
    if (StreamingManager* streaming = context->GetStreamingManager())
        streaming->NumberBuffers();

    internalMidi->AddListener(this);
    externalMidi->AddListener(this);
    externalMidi->EnableActiveSensingTransmit();

    if (MidiSyncManager* sync = context->GetMidiSyncManager())
        sync->AttachToTempoSource();
    if (product != nullptr)
        product->SetUpAudioBus(context);
    // Every voice model is registered by now, so the largest one sizes the vectors' and the
    // slots' memory.
    if (VoicePool* pool = context->GetVoicePool())
        pool->PrepareVectors();
    if (PatchSlotManager* patchSlots = context->GetPatchSlotManager())
        patchSlots->AllocateSlotMemory();

    WMQServer* server = context->GetServer();
    if (engineProduct != nullptr)
        audioExtension = engineProduct->CreateAudioExtension(context);
    if (audioExtension) {
        // Initialised before it joins the server and before its pointer is published, so neither a
        // client nor the audio thread meets it half set up.
        audioExtension->Initialise();
        if (server != nullptr)
            server->AddChild(audioExtension.get());
        audioExtensionPointer.store(audioExtension.get(), std::memory_order_release);
    }
    if (server != nullptr)
        server->AddChild(systemPreferences.get());

    if (product != nullptr) {
        std::unique_ptr<Object> settings = product->CreateSettingsObject(context);
        // The settings write timer may already run (a preference changed above).
        ContextWriteLock lock(context);
        // Only the move needs the lock. The timer's save looks at this member under the read lock,
        // so it sees either null or the finished object.
        productSettings = std::move(settings);
    }
    // Only settings that are also a ServerObject join the server; others are still read and saved,
    // but are no child of it.
    if (auto* settings = dynamic_cast<ServerObject*>(productSettings.get()); settings != nullptr && server != nullptr)
        server->AddChild(settings);
    if (engineProduct != nullptr) {
        productMidiHandler = engineProduct->CreateMidiHandler(context);
        midiHandlerPointer.store(productMidiHandler.get(), std::memory_order_release);
    }

    if (engineProduct != nullptr)
        productMidiDevice = engineProduct->CreateMidiDevice(context, midiDeviceArg);
    if (productMidiDevice) {
        // The device is linked both ways: it is an output of the internal group, and what it
        // receives enters through the external group's listener. Stop undoes both links before it
        // destroys the device.
        internalMidi->AddOutput(productMidiDevice.get());
        productMidiDevice->AddListener(&externalMidi->GetReceiveListener());
    }

    if (productSettings && productSettings->IsStorable()) {
        ContextWriteLock lock(context);
        // Defaults are recalled in two cases: preference files are not in use, so none is tried,
        // or neither the file nor its backup could be read.
        if (!UsesPreferenceFiles() || !ReadWithBackup(*productSettings, GetSettingsFilePath()))
            productSettings->RecallDefaultSettings();
    }

    if (product != nullptr)
        product->FinishContextSetUp(context);

    // Started after the children were added and the settings read, so a client that connects at
    // once finds them in place.
    if (startServer)
        StartServer(port);

    // What was dropped into the library's automatic-import folder joins the library now.
    if (SoundLibrary* library = SoundLibrary::GetExisting(); library != nullptr && library->IsDatabaseOpen())
        library->AutoImport(context, false);

    // Takes the values read above into the atomics that routing and shaping use. The listener is
    // attached afterwards, for later changes.
    UpdateCurveSelection();
    ListenToCurves(true);

    const CpuInfo* cpu = CpuInfo::GetInstance();
    // A null record, or one that was never initialised, makes the thresholds be computed from 0
    // cycles per block.
    subrateEventProcessor->ComputeThresholds(cpu != nullptr ? cpu->GetCyclesPerBlock() : 0);

    backgroundThread = std::make_unique<BackgroundTaskThread>(*taskQueue);
    backgroundThread->Start(kBackgroundThreadPriority, kBackgroundSchedulingClass, -1);
    // Published after the start, so HasTaskThread says true only for a thread that has been
    // started.
    backgroundThreadPointer.store(backgroundThread.get());
    editTransactionThread = std::make_unique<EditTransactionThread>(context);
    editTransactionThread->Start(kBackgroundThreadPriority, kBackgroundSchedulingClass, -1);

    // Queued, so that Initialise returns without waiting for the samples. Stop sets
    // soundDataCancel to ask a running preload to end early.
    taskQueue->Post([this] { PreloadSoundData(); }, false);
    systemPreferences->OnEngineStarted();
    return true;
}

void Engine::PreloadSoundData()
{
    // MIDI input comes back also when the preload throws, which ends the task thread.
    {
        // While this is set, HandleIncomingMidiMessage drops each message at its entry. Nothing is
        // kept, so keys pressed during the preload do not sound afterwards.
        SetMidiInputSuppressed(true);
        const ScopeGuard suppressed([this] { SetMidiInputSuppressed(false); });
        if (auto* product = dynamic_cast<EngineProductBase*>(ProductBase::GetProduct()))
            product->PreloadSoundData(context, soundDataCancel);
    }
    // A cancelled preload may have left samples out, so the server is not told that the data is
    // there.
    if (soundDataCancel.load())
        return;
    if (WMQServer* server = context->GetServer())
        server->SetSoundDataPreloaded();
}

void Engine::SampleCollectionAdded(SoundLibraryBase* library, const SoundLibraryBase::CollectionNames& collections)
{
    // The table with sizes and preload marks is read from SoundLibrary, so an announcement from
    // another kind of library is ignored.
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
        // With added collections of 4000 and 1000 bytes marked for preload and one of 7000
        // unmarked, the total is 5000. A collection missing from the table adds nothing.
        if (found != known.end() && found->second.preload)
            total += int64_t(found->second.ram_size_bytes);
    }
    // Nothing marked, or only sizes of 0: no task is posted and no progress item appears.
    if (total == 0)
        return;
    // The ids are moved into the task because it may run after this call has returned and the
    // caller's collections are gone.
    taskQueue->Post([this, ids = std::move(ids), total] { LoadAddedSoundData(ids, total); }, false);
}

void Engine::LoadAddedSoundData(const std::vector<Poco::UUID>& collections, int64_t total)
{
    ScopedProgressItem progress(context, EngineProductBase::kLoadingSoundDataText,
                                EngineProductBase::ToProgressTotal(total));
    if (SampleBankManager* banks = context->GetSampleBankManager()) {
        for (const Poco::UUID& collection : collections) {
            // The cancel flag goes into the load and is looked at again after it, so once a stop
            // is seen no further bank is begun.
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
    // The first name that is not empty wins: the one in the server options, then the one in the
    // preferences, then the product's. With empty options and "Studio" in the preferences, the
    // server is announced as "Studio".
    std::string name = options.instanceName;
    if (name.empty() && systemPreferences)
        name = systemPreferences->GetServerNameValue();
    // An instrument that was never named announces itself by its product's name.
    if (name.empty())
        if (ProductBase* product = ProductBase::GetProduct())
            name = product->GetProductName();
    // A failed start is reported and nothing more: the engine runs on without clients, and
    // Initialise still returns true.
    if (!server->Start(port, name, options.announce, options.bindAddress))
        std::cerr << "Engine: the object server did not start on port " << port << "\n";
}

void Engine::Stop()
{
    // Both flags come first. stopping keeps ScheduleGlobalSettingsWrite from starting the timer
    // again, and soundDataCancel asks a running load to end, so that the task thread can finish
    // soon when it is stopped below.
    stopping.store(true, std::memory_order_release);
    soundDataCancel.store(true);
    // Taken off before the task queue shuts down, because a collection added later would post a
    // load there.
    if (SoundLibrary* library = SoundLibrary::GetExisting())
        library->RemoveDatabaseListener(this);
    if (QmtManager* qmt = context->GetQmtManager()) {
        ContextWriteLock lock(context);
        qmt->Shutdown();
    }
    // No load may run while the object model goes.
    if (BackgroundLoader* loader = context->GetBackgroundLoader())
        loader->Stop();

    if (productMidiDevice) {
        // Both links are cut before the device is destroyed, as the internal group was given a
        // plain pointer to it.
        productMidiDevice->RemoveListener(&externalMidi->GetReceiveListener());
        internalMidi->RemoveOutput(productMidiDevice.get());
        productMidiDevice.reset();
    }

    // Posted tasks call methods of this engine, so the queue and then its thread end before the
    // parts below are taken down.
    taskQueue->Shutdown(kTaskQueueShutdownMs);
    backgroundThreadPointer.store(nullptr);
    if (backgroundThread) {
        backgroundThread->StopAndWake();
        backgroundThread.reset();
    }

    parameterSmoother.store(nullptr, std::memory_order_release);
    smoother.reset();
    Thread::Sleep(2);
    editTransactionThread.reset(); // applies the last edits as it ends

    if (QmtManager* qmt = context->GetQmtManager())
        qmt->StopTimer();
    if (settingsWriteTimer) {
        // The first stop waits for a callback that is already running, so that its save cannot
        // overlap the one below.
        settingsWriteTimer->StopTimer(context, true);
        // A retry that the callback started while the stop waited for it.
        settingsWriteTimer->StopTimer(context, false);
        settingsWriteTimer.reset();
    }
    {
        // The preferences name the current performance, which a selection replaces under
        // the write lock.
        ContextReadLock lock(context);
        // Runs with the timer gone and before the product settings and the preferences are
        // destroyed, since it reads both. It also catches a change whose delay had not run out
        // yet.
        WriteGlobalSettings();
    }

    midiHandlerPointer.store(nullptr, std::memory_order_release);
    productMidiHandler.reset();
    productSettings.reset();
    eventManagerPointer.store(nullptr, std::memory_order_release);
    eventManager.reset();
    // The groups themselves live until the destructor, so the engine has to take itself off as
    // their listener here and empty their member lists.
    internalMidi->RemoveListener(this);
    externalMidi->RemoveListener(this);
    externalMidi->DisableActiveSensingTransmit();
    internalMidi->ClearMembers();
    externalMidi->ClearMembers();

    // Stopped already when the context stops the engine: the context stops its object
    // server before anything else, so no client reaches what went above.
    if (WMQServer* server = context->GetServer())
        server->Stop();
    ListenToCurves(false);
    context->SetSystemPreferences(nullptr);
    systemPreferences.reset();
    audioExtensionPointer.store(nullptr, std::memory_order_release);
    audioExtension.reset();
}

void Engine::Process(float load) noexcept
{
    // One try spans the whole block: a throw skips the steps that remain, and the next call begins
    // again at the top. As the method is noexcept, an exception that got out would end the
    // process.
    try {
        notYetProcessing.store(false, std::memory_order_release);
        QmtManager* qmt = context->GetQmtManager();
        if (qmt != nullptr)
            qmt->TickSlotPerformances();
        if (MidiSyncManager* sync = context->GetMidiSyncManager())
            sync->Update();
        // Clusters stolen in an earlier block give their lanes back before the patches
        // pack their voices into fewer vectors.
        if (VoicePool* pool = context->GetVoicePool())
            pool->ReleaseExpiredClusters();
        if (qmt != nullptr)
            qmt->UpdateSlotPatches();
        // The flag is true only above 1.0: a load of 1.02 passes true, one of 0.97 or of exactly
        // 1.0 passes false.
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
        if (ParameterSmoother* running = parameterSmoother.load(std::memory_order_acquire))
            running->Process();
        if (blockProduct != nullptr)
            blockProduct->ProcessBlock(context, productBlockBuffer.get());
        if (VoicePool* pool = context->GetVoicePool())
            pool->PublishMeterCounts();
    } catch (const std::exception& error) {
        // The audio thread survives whatever one block throws; the failure is told later.
        NoteProcessFailure(error.what());
    } catch (...) {
        NoteProcessFailure("an exception of another type than std::exception");
    }
}

void Engine::NoteProcessFailure(const char* what)
{
    // Each failure is counted, but its text is kept only when no earlier one is waiting. textHeld
    // says whose turn the buffer is: set, it belongs to ReportProcessFailures, which clears it
    // after copying. No memory is allocated and no mutex taken, as this runs on the audio thread.
    processFailures.count.fetch_add(1, std::memory_order_relaxed);
    if (processFailures.textHeld.load(std::memory_order_acquire))
        return;
    size_t length = 0;
    // Stops one short of the buffer's size to leave room for the terminator: with 8 bytes,
    // "overflow" would be kept as "overflo". A null text is stored as an empty one.
    for (; what != nullptr && what[length] != '\0' && length + 1 < ProcessFailures::kTextBytes; ++length)
        processFailures.text[length] = what[length];
    processFailures.text[length] = '\0';
    // Set after the terminator is written, with release order, so a reader that sees the flag sees
    // the whole text.
    processFailures.textHeld.store(true, std::memory_order_release);
}

void Engine::ReportProcessFailures()
{
    constexpr int64_t kReportIntervalMs = 1000;
    const uint32_t count = processFailures.count.load(std::memory_order_relaxed);
    const uint32_t reported = processFailures.reported.load(std::memory_order_relaxed);
    if (count == reported)
        return;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The first failure is reported at once, because reported is still 0; later ones gather for at
    // least a second. If 40 more follow within 300 ms of that first report, a single line tells of
    // all 40 once the second is over.
    if (reported != 0 && now - processFailures.lastReportMs < kReportIntervalMs)
        return;
    // Stays when a failure has been counted but its text is not published yet, as the count goes
    // up first.
    std::string text = "unknown";
    if (processFailures.textHeld.load(std::memory_order_acquire)) {
        text = processFailures.text;
        processFailures.textHeld.store(false, std::memory_order_release);
    }
    // The unsigned difference stays right when the counter wraps: with 4294967295 reported and a
    // count of 2 it gives 3.
    std::cerr << "Engine: " << (count - reported) << " audio block" << (count - reported == 1 ? "" : "s")
              << " stopped at an exception (" << count << " since the start); one of them: " << text << std::endl;
    processFailures.lastReportMs = now;
    processFailures.reported.store(count, std::memory_order_release);
}

bool Engine::IsInternalSource(MidiInputDevice* source) const
{
    // Unused entries of internalSources are null, so a null source would match one of them; it
    // counts as not internal instead.
    if (source == nullptr)
        return false;
    for (const auto& member : internalSources)
        if (member.load(std::memory_order_acquire) == source)
            return true;
    return false;
}

void Engine::RefreshInternalSources()
{
    if (!internalMidi)
        return;
    const std::vector<MidiInputDevice*> members = internalMidi->GetMemberInputs();
    // Entries beyond the members are set to null, and members beyond the array's size get no
    // entry. With room for four and two members, the last two entries become null.
    for (size_t i = 0; i < internalSources.size(); ++i)
        internalSources[i].store(i < members.size() ? members[i] : nullptr, std::memory_order_release);
}

MidiRouting Engine::ComputeRouting(MidiInputDevice* source, const MidiMessage& message) const
{
    MidiRouting routing;
    routing.source = source;
    const int32_t globalChannel = routingGlobalChannel.load(std::memory_order_acquire);
    const int32_t channel = message.IsSystemMessage() ? kSystemChannel : message.GetChannel();
    // The source decides before the channel: a message from an internal member is internal even on
    // the global channel. From outside, with a global channel of 3, a message on 3 gets
    // kRouteGlobalChannel and one on 4 gets kRouteOther.
    if (IsInternalSource(source))
        routing.route = kRouteInternal;
    else
        routing.route = channel == globalChannel ? kRouteGlobalChannel : kRouteOther;
    // Local control matters to the internal route only; elsewhere the flag keeps its default even
    // when the preference is off.
    if (routing.route == kRouteInternal && routingLocalControlOff.load(std::memory_order_acquire))
        routing.localControlOff = 1;
    const uint8_t status = message.GetStatus();
    if (status < MidiStatus::kFirstNonNote) {
        // A note on with velocity 100 keeps 100, one with velocity 0 gets 64, and a note off with
        // 30 keeps its 30.
        const bool release = MidiStatus::KindOf(status) == MidiStatus::kNoteOn && message.GetData2() == 0;
        routing.velocity = release ? kNoteOnReleaseVelocity : message.GetData2();
    }
    routing.convertPosition = uint8_t(routingConvertPosition.load(std::memory_order_acquire));
    return routing;
}

void Engine::HandleIncomingMidiMessage(MidiInputDevice* source, const MidiMessage& message)
{
    if (midiInputSuppressed.load())
        return;
    // Every message passes here before the audio owner thread routes it, so the copy of
    // the internal members is current for it there.
    RefreshInternalSources();
    const uint8_t status = message.GetStatus();
    if (status < MidiStatus::kFirstNonNote) {
        MidiRouting routing;
        int32_t globalChannel = 0;
        int32_t transposition = 0;
        bool loaded = false;
        {
            // Routing, channel and the state of the performance are read under one lock, so they
            // belong together. It is released before the echo, so no MIDI is sent while it is held
            // here.
            ContextWriteLock lock(context);
            routing = ComputeRouting(source, message);
            globalChannel = systemPreferences ? systemPreferences->GetGlobalChannelValue() : 0;
            QmtManager* qmt = context->GetQmtManager();
            Performance* current = qmt != nullptr ? qmt->GetCurrentPerformance() : nullptr;
            loaded = current != nullptr && current->GetState() == QmtStateMachine::kSounding;
            // Only a sounding performance with position conversion off transposes the echo;
            // otherwise the key's own number is sent.
            if (loaded && routing.convertPosition == 0)
                transposition = current->GetTranspose().GetStoredValue();
        }
        if (routing.route == kRouteInternal)
            EchoLocalKeys(routing, message, globalChannel, transposition, loaded);
    }
    // System exclusive is handled at once on the calling thread. Other messages, the keys echoed
    // above included, wait in the queue for the block processing.
    if (status != MidiStatus::kSystemExclusive) {
        if (subrateEventProcessor)
            subrateEventProcessor->EnqueueMidi(source, message);
        return;
    }
    HandleSysEx(message);
}

// Sends a key of the instrument to the external outputs and notes in noteMap what went out, so the
// release matches it even if the settings changed meanwhile. Key 60 played with a transposition of
// 12 sends 72, and its release ends 72 although the transposition may be 0 by then.
void Engine::EchoLocalKeys(const MidiRouting& routing, const MidiMessage& message, int32_t globalChannel,
                           int32_t transposition, bool performanceLoaded)
{
    const uint8_t incoming = message.GetData1();
    const bool noteOn = MidiStatus::KindOf(message.GetStatus()) == MidiStatus::kNoteOn && message.GetData2() > 0;
    if (noteOn) {
        // Only a note on needs a sounding performance. A release goes on to the map below, so a
        // note echoed earlier still ends after the performance has gone.
        if (!performanceLoaded)
            return;
        // Key 0 with -1 gives -1 and is sent as 11; key 127 with 1 gives 128 and is sent as 116,
        // which is the same pitch class, as 128 and 116 both leave 8 when divided by 12.
        int32_t note = int32_t(incoming) + transposition;
        // Out of range by transposition: the pitch class is kept at the nearest octave edge.
        if (note < 0)
            note = ((note % 12) + 12) % 12;
        else if (note >= 128)
            note = (note - 128) % 12 + 116;
        // The channel is added to the status byte, so it has to stay within four bits: 16 would
        // turn a note on, 0x90, into 0xA0, another kind of message.
        const int32_t channel = std::clamp(globalChannel, 0, 15);
        const uint8_t bytes[] = {uint8_t(MidiStatus::kNoteOn + channel), uint8_t(note),
                                 uint8_t(std::min<int32_t>(message.GetData2(), 127))};
        // Held over both the send and the entry, so that a release on another thread cannot fall
        // between them and miss the note.
        std::lock_guard<std::mutex> lock(noteMutex);
        if (externalMidi)
            externalMidi->SendToOutputs(MidiMessage(bytes, 3));
        noteMap.emplace(incoming, std::make_pair(uint8_t(note), channel));
        return;
    }
    // A note-off sends one note-off for every note its key echoed, and nothing when none.
    std::lock_guard<std::mutex> lock(noteMutex);
    auto range = noteMap.equal_range(incoming);
    for (auto entry = range.first; entry != range.second; ++entry) {
        // The note and channel come from the entry, not from the present settings; only the
        // velocity is that of the release.
        const uint8_t bytes[] = {uint8_t(MidiStatus::kNoteOff + std::min(entry->second.second, 15)),
                                 entry->second.first, uint8_t(std::min<int32_t>(routing.velocity, 127))};
        if (externalMidi)
            externalMidi->SendToOutputs(MidiMessage(bytes, 3));
    }
    noteMap.erase(range.first, range.second);
}

size_t Engine::CountEchoedNotes() const
{
    std::lock_guard<std::mutex> lock(noteMutex);
    return noteMap.size();
}

void Engine::HandleSysEx(const MidiMessage& message)
{
    // The order decides who answers: a product handler that returns true ends the matter, then an
    // identity request meant for this instrument does. Anything else goes to both the preferences
    // and the audio extension.
    if (ProductMidiHandler* handler = midiHandlerPointer.load(std::memory_order_acquire))
        if (handler->HandleSysEx(message))
            return;
    const uint8_t* bytes = message.GetData();
    // The length is tested first, because the byte tests after it read as far as bytes[4].
    if (message.GetLength() == kIdentityRequestLength && bytes[1] == kUniversalNonRealTime
        && bytes[3] == kGeneralInformation && bytes[4] == kIdentityRequest) {
        const int32_t globalChannel = routingGlobalChannel.load(std::memory_order_acquire);
        // With a global channel of 2, F0 7E 02 06 01 F7 and F0 7E 7F 06 01 F7 are answered. F0 7E
        // 05 06 01 F7 is meant for another device and falls through to the handlers below.
        if (bytes[2] == kAllDevices || int32_t(bytes[2]) == globalChannel) {
            SendIdentityReply();
            return;
        }
    }
    if (SystemPreferences* preferences = context->GetSystemPreferences())
        preferences->HandleSysEx(message.GetData(), message.GetLength());
    if (ProductAudioExtension* extension = audioExtensionPointer.load(std::memory_order_acquire))
        extension->HandleSysEx(message);
}

void Engine::ProcessProductMixer() noexcept
{
    if (ProductAudioExtension* extension = audioExtensionPointer.load(std::memory_order_acquire))
        extension->ProcessMixer();
}

bool Engine::SendIdentityReply()
{
    ProductBase* product = ProductBase::GetProduct();
    std::vector<uint8_t> reply;
    // Nothing is sent when there is no product, when it declines, or when its answer is empty;
    // front() below needs at least one byte.
    if (product == nullptr || !product->MakeIdentityReply(this, reply) || reply.empty())
        return false;
    // The product answers the bytes between the frame's 0xF0 and 0xF7.
    if (reply.front() != MidiStatus::kSystemExclusive) {
        // An answer of 7E 00 06 02 goes out as F0 7E 00 06 02 F7. One that already begins with F0
        // is taken as framed and left as it is.
        reply.insert(reply.begin(), MidiStatus::kSystemExclusive);
        reply.push_back(MidiStatus::kEndOfExclusive);
    }
    if (externalMidi)
        externalMidi->SendToOutputs(MidiMessage(reply.data(), int32_t(reply.size())));
    return true;
}

void Engine::SendToExternalOutputs(const MidiMessage& message)
{
    if (!externalMidi)
        return;
    // A system message has no channel in its status byte, and an empty message has no status byte
    // to rewrite, so both go out unchanged.
    if (message.IsSystemMessage() || message.GetLength() == 0) {
        externalMidi->SendToOutputs(message);
        return;
    }
    const int32_t globalChannel = routingGlobalChannel.load(std::memory_order_acquire);
    std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetLength());
    // Keeps the kind of message and replaces its channel: 0xB2 with a global channel of 4 becomes
    // 0xB4. A channel beyond 15 is held at 15, so that it cannot spill into the kind.
    bytes[0] = uint8_t(MidiStatus::KindOf(bytes[0]) | (std::clamp(globalChannel, 0, 15)));
    externalMidi->SendToOutputs(MidiMessage(bytes.data(), int32_t(bytes.size())));
}

void Engine::UpdateCurveSelection()
{
    SystemPreferences* preferences = systemPreferences.get();
    if (preferences == nullptr)
        return;
    IntParameter* convert = preferences->GetConvertPosition();
    // With conversion off, the two linear curves replace whatever the preferences select. A
    // missing parameter counts as on, in line with kConvertPositionDefault.
    const bool converting = convert == nullptr || convert->GetStoredValue() == 1;
    velocityCurve.store(converting ? preferences->GetVelocityCurve().GetStoredValue()
                                   : MidiCurveTable::kLinearVelocityCurve,
                        std::memory_order_release);
    aftertouchCurve.store(converting ? preferences->GetAftertouchCurve().GetStoredValue()
                                     : MidiCurveTable::kLinearAftertouchCurve,
                          std::memory_order_release);
    // Copies for ComputeRouting, which HandleQueuedMidi calls without taking the context's lock.
    // Local control is stored the other way round: a preference of 0 sets the flag.
    routingGlobalChannel.store(preferences->GetGlobalChannelValue(), std::memory_order_release);
    routingLocalControlOff.store(preferences->GetLocalControl().GetStoredValue() == 0, std::memory_order_release);
    routingConvertPosition.store(convert != nullptr ? convert->GetStoredValue() : kConvertPositionDefault,
                                 std::memory_order_release);
    routingExternalShaped.store(preferences->GetDebugSettings().GetEnableExternalMidiInput().GetStoredValue() != 0,
                                std::memory_order_release);
}

void Engine::ListenToCurves(bool listen)
{
    SystemPreferences* preferences = systemPreferences.get();
    // curvesHeard makes a repeated call harmless: the listener is not added twice, nor removed
    // when it was not there.
    if (preferences == nullptr || listen == curvesHeard)
        return;
    curvesHeard = listen;
    // One list serves adding and removing, so the two cannot drift apart. A further preference
    // that UpdateCurveSelection reads needs its entry here as well. The convert parameter may be
    // null and is then passed over.
    Object* heard[] = {preferences,
                       &preferences->GetVelocityCurve(),
                       &preferences->GetAftertouchCurve(),
                       preferences->GetConvertPosition(),
                       &preferences->GetGlobalChannel(),
                       &preferences->GetLocalControl(),
                       &preferences->GetDebugSettings().GetEnableExternalMidiInput()};
    for (Object* object : heard)
        if (object != nullptr) {
            if (listen)
                object->AddListener(&curveListener);
            else
                object->RemoveListener(&curveListener);
        }
}

void Engine::HandleQueuedMidi(MidiInputDevice* source, const MidiMessage& message)
{
    // Computed here and not carried along with the queued message, so it follows the settings of
    // this moment and not those at the message's arrival.
    const MidiRouting routing = ComputeRouting(source, message);
    const MidiMessage shaped = ShapeQueuedMidi(routing, message);
    if (QmtManager* qmt = context->GetQmtManager())
        qmt->DispatchMidiEvent(routing.ToMessageContext(), shaped);
    // The product's handler hears a program change in addition to the dispatch above, and after
    // it.
    if (MidiStatus::KindOf(shaped.GetStatus()) == MidiStatus::kProgramChange)
        if (ProductMidiHandler* handler = midiHandlerPointer.load(std::memory_order_acquire))
            handler->HandleProgramChange(routing, shaped);
}

MidiMessage Engine::ShapeQueuedMidi(const MidiRouting& routing, const MidiMessage& message) const
{
    MidiMessage shaped = message;
    const bool externalShaped = routingExternalShaped.load(std::memory_order_acquire);
    MidiInputDevice* source = routing.source;
    // Shaping applies to the internal route, to the direct source, and to everything when external
    // shaping is on. A null source is ruled out before the comparison, since directSource may hold
    // null too. Other messages are returned as they came.
    if (routing.route == kRouteInternal || (source != nullptr && source == directSource.load()) || externalShaped) {
        const MidiCurveTable& curves = MidiCurveTable::Get();
        const uint8_t status = message.GetStatus();
        const uint8_t kind = MidiStatus::KindOf(status);
        const uint8_t channel = status & 0x0F;
        if (kind == MidiStatus::kNoteOn && message.GetData2() > 0) {
            const uint8_t bytes[] = {status, message.GetData1(),
                                     uint8_t(std::min<int32_t>(curves.Map(GetVelocityCurve(), routing.velocity), 127))};
            shaped = MidiMessage(bytes, 3);
        } else if (kind == MidiStatus::kNoteOn || kind == MidiStatus::kNoteOff) {
            // A note on with velocity 0 becomes a real note off: 92 3C 00 turns into 82 3C 40,
            // where 40 is the 64 that ComputeRouting put in. Release velocities do not pass
            // through the curve.
            const uint8_t bytes[] = {uint8_t(MidiStatus::kNoteOff | channel), message.GetData1(),
                                     uint8_t(std::min<int32_t>(routing.velocity, 127))};
            shaped = MidiMessage(bytes, 3);
        } else if (kind == MidiStatus::kChannelPressure) {
            // The mask keeps the data byte below 128; with its top bit set it would read as a
            // status byte.
            const uint8_t bytes[] = {uint8_t(MidiStatus::kChannelPressure | channel),
                                     uint8_t(curves.Map(GetAftertouchCurve(), message.GetData1()) & 0x7F)};
            shaped = MidiMessage(bytes, 2);
        } else if (kind == MidiStatus::kPolyPressure) {
            const uint8_t bytes[] = {uint8_t(MidiStatus::kPolyPressure | channel), uint8_t(message.GetData1() & 0x7F),
                                     uint8_t(curves.Map(GetAftertouchCurve(), message.GetData2()) & 0x7F)};
            shaped = MidiMessage(bytes, 3);
        }
    }
    return shaped;
}

bool Engine::WriteGlobalSettings()
{
    // Having nothing to write counts as success, because a false would make the timer try again
    // period after period.
    if (!UsesPreferenceFiles() || !systemPreferences)
        return true;
    // The save below reports what fails.
    OpenConfinedFolder(FileSystem::GetInstance()->GetInternalPath().toString(), true);
    bool saved = SaveWithBackup(*systemPreferences, GetPreferencesFilePath());
    // The second save stands to the left of the &&, so it is tried even when the first one failed.
    // One failure is enough for false, and the retry then writes both again.
    if (productSettings && productSettings->IsStorable())
        saved = SaveWithBackup(*productSettings, GetSettingsFilePath()) && saved;
    if (!saved) {
        settingsWriteFailures.fetch_add(1);
        return false;
    }
    settingsWrites.fetch_add(1);
    return true;
}

std::string Engine::GetFactorySettingsFolder() const
{
    // With an internal path of /data and settings named Synth this gives /data/Synth/FACTORY/.
    // Without a settings object the middle folder is left out.
    Poco::Path folder(FileSystem::GetInstance()->GetInternalPath());
    if (productSettings)
        folder.pushDirectory(productSettings->GetName());
    folder.pushDirectory(kFactoryFolderName);
    return folder.toString();
}

void Engine::RestoreFactorySettings(int first, int second, int third)
{
    factoryRestore.store(true, std::memory_order_release);
    ProductBase* product = ProductBase::GetProduct();
    // The three numbers go to the product as they are; nothing else here reads them.
    if (product != nullptr)
        product->OnSettingsRestoreStarted(first, second, third);
    const std::string folder = GetFactorySettingsFolder();
    {
        // Covers the two reads only; the import below runs without this lock. A factory file that
        // is missing together with its backup leaves its object as it is, and no defaults are
        // recalled in its place.
        ContextWriteLock lock(context);
        if (systemPreferences)
            ReadWithBackup(*systemPreferences, Poco::Path(folder, kPreferencesFileName).toString());
        if (productSettings && productSettings->IsStorable())
            ReadWithBackup(
                *productSettings,
                Poco::Path(folder, std::string(productSettings->GetName()) + kSettingsFileExtension).toString());
    }
    const char* dataFile = product != nullptr ? product->GetExtraSettingsPath() : nullptr;
    // A product without extra data names no file, by null or an empty string, and the import is
    // skipped.
    if (dataFile != nullptr && *dataFile != '\0') {
        SoundLibrary::ImportOptions options;
        options.path = Poco::Path(folder, dataFile);
        options.context = context;
        SoundLibrary::ImportResult result;
        SoundLibrary::GetInstance()->ImportFileUnrestricted(options, result);
    }
    if (product != nullptr)
        product->OnSettingsRestoreCompleted();
    // The factory folder is only read from, so this write is what carries the restored values into
    // the regular settings files.
    ScheduleGlobalSettingsWrite();
    factoryRestore.store(false, std::memory_order_release);
}

void Engine::ScheduleGlobalSettingsWrite()
{
    if (systemPreferences && systemPreferences->IsSettingsWriteSuppressed())
        return;
    // Only starts the timer, so the caller does not wait for the disk. Once stopping is set
    // nothing is started, as Stop does the last write itself.
    if (settingsWriteTimer && !stopping.load())
        settingsWriteTimer->StartTimer(context, kSettingsWriteDelayMs);
}

bool Engine::HasTaskThread(TaskQueue*)
{
    // The argument is not needed, since the engine has one queue and one thread for it. The answer
    // is false before Initialise has started the thread and again after Stop.
    return backgroundThreadPointer.load() != nullptr;
}

bool Engine::IsTaskThread(TaskQueue*)
{
    // Loaded once, so that the null test and the comparison of thread ids use the same pointer.
    BackgroundTaskThread* thread = backgroundThreadPointer.load();
    return thread != nullptr && thread->GetThreadId() == Thread::GetCurrentThreadId();
}

} // namespace Corvane
