// The product's hooks into the engine: its audio extension (made and initialised when the
// engine starts, shown below the object server before the system preferences, handed the
// system-exclusive messages that nothing else answers, run in every mixer phase, deleted at
// the stop), its per-block hook with the buffer that the engine keeps for it, and the order
// in which the engine's start and stop reach the product: the audio bus, the settings
// object read from its file, the MIDI device between the two MIDI groups, the finishing
// hook before the object server starts.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineFixture.h"
#include "FileSystem.h"
#include "MidiDeviceGroup.h"
#include "MidiMessage.h"
#include "OfflineBlockStepper.h"
#include "Parameter/Value.pb.h"
#include "PlayedPerformance.h"
#include "ProductAudioExtension.h"
#include "ProductMidiDevice.h"
#include "ProductMidiHandler.h"
#include "SoundLibrary.h"
#include "SoundLibraryTestFiles.h"
#include "SystemPreferences.h"
#include "TestPorts.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "WMQServer.h"

namespace Corvane {
namespace {

// What the hooks saw, kept apart from the objects that the engine deletes.
struct HookLog
{
    // The hooks may run on threads other than the test's, so the single values are atomic and the
    // lists below share one mutex.
    std::atomic<int> initialised{0};
    std::atomic<bool> hadParentAtInitialise{false};
    std::atomic<int> mixerPhases{0};
    std::atomic<std::thread::id> mixerThread{};
    std::atomic<int> blocks{0};
    std::atomic<std::thread::id> blockThread{};
    std::atomic<EngineContext*> blockContext{nullptr};
    std::atomic<ProductBlockBuffer*> blockBuffer{nullptr};
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sysEx; // guarded by mutex
    std::vector<std::string> deleted;        // guarded by mutex

    void NoteDeleted(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleted.push_back(what);
    }
};

// Writes what the engine does with its audio extension into a log that outlives it. The log
// belongs to the product, so the destructor's note can still be read once the engine is gone.
class RecordingExtension : public ProductAudioExtension
{
public:
    RecordingExtension(EngineContext* context, HookLog& hookLog)
        : ProductAudioExtension("Product Audio", context), log(hookLog)
    {
    }
    ~RecordingExtension() override { log.NoteDeleted("extension"); }
    void Initialise() override
    {
        // Sampled inside the call, because the extension does get a parent later and a check after
        // the start couldn't tell which came first.
        log.hadParentAtInitialise.store(GetParent() != nullptr);
        ++log.initialised;
    }
    void HandleSysEx(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // Copies the bytes, so the log doesn't depend on how long the message's own storage lasts.
        log.sysEx.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }
    void ProcessMixer() noexcept override
    {
        // Uses atomics rather than the mutex, so the mixer phase doesn't wait for a test that is
        // reading the lists.
        log.mixerThread.store(std::this_thread::get_id());
        ++log.mixerPhases;
    }

private:
    HookLog& log;
};

class RecordingBlockBuffer : public ProductBlockBuffer
{
public:
    explicit RecordingBlockBuffer(HookLog& hookLog) : log(hookLog) {}
    ~RecordingBlockBuffer() override { log.NoteDeleted("block buffer"); }

private:
    HookLog& log;
};

// Takes the SysEx of its own manufacturer id, as a product's handler does.
class OwnSysExHandler : public ProductMidiHandler
{
public:
    static constexpr uint8_t kOwnManufacturer = 0x7D;
    bool HandleSysEx(const MidiMessage& message) override
    {
        // The length is checked first, as a one-byte message has no manufacturer id to read. True
        // means the message was answered here and goes no further.
        return message.GetLength() > 1 && message.GetData()[1] == kOwnManufacturer;
    }
};

// Creates the recording objects and keeps plain pointers to them for the tests. The engine owns
// the objects and deletes them at its stop, so the pointers are valid only while the engine lives;
// the log stays readable afterwards.
class HookProduct : public Testing::RuntimeTestProduct
{
public:
    HookProduct() { usesPreferenceFiles = false; }
    std::unique_ptr<ProductAudioExtension> CreateAudioExtension(EngineContext* context) override
    {
        auto made = std::make_unique<RecordingExtension>(context, log);
        // The pointer is taken before the return hands ownership to the engine.
        extension = made.get();
        return made;
    }
    std::unique_ptr<ProductBlockBuffer> CreateBlockBuffer(EngineContext*) override
    {
        auto made = std::make_unique<RecordingBlockBuffer>(log);
        buffer = made.get();
        return made;
    }
    void ProcessBlock(EngineContext* context, ProductBlockBuffer* blockBuffer) override
    {
        log.blockContext.store(context);
        log.blockBuffer.store(blockBuffer);
        log.blockThread.store(std::this_thread::get_id());
        // Counted once per call; the tests compare differences of this count, not its absolute
        // value.
        ++log.blocks;
    }
    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext*) override
    {
        return std::make_unique<OwnSysExHandler>();
    }

    HookLog log;
    RecordingExtension* extension = nullptr;
    RecordingBlockBuffer* buffer = nullptr;
};

class EngineProductHooks : public Testing::EngineFixtureWith<HookProduct>
{
};

TEST_F(EngineProductHooks, TheAudioExtensionStartsWithTheEngineBeforeThePreferencesAndGoesAtItsStop)
{
    auto context = MakeEngine(0, false);
    Engine* engine = context->GetEngine();
    // Stops the test before the pointer is used to look up the child's place in the server.
    ASSERT_NE(product.extension, nullptr);
    EXPECT_EQ(engine->GetProductAudioExtension(), product.extension);
    EXPECT_EQ(product.log.initialised.load(), 1);
    EXPECT_FALSE(product.log.hadParentAtInitialise.load()) << "initialised before it joins the server";
    WMQServer* server = context->GetServer();
    ASSERT_NE(server, nullptr);
    const int extensionIndex = server->IndexOfChild(product.extension);
    const int preferencesIndex = server->IndexOfChild(engine->GetSystemPreferences());
    // Makes sure the extension was found at all, since a negative index would also pass the
    // comparison below.
    ASSERT_GE(extensionIndex, 0);
    EXPECT_LT(extensionIndex, preferencesIndex);
    EXPECT_EQ(engine->GetProductBlockBuffer(), product.buffer);

    // The stop deletes the extension; the buffer goes with the engine, after it.
    context.reset();
    const std::vector<std::string> expected = {"extension", "block buffer"};
    // Read after the engine has gone, which works because the log is a member of the product and
    // not of the deleted objects.
    EXPECT_EQ(product.log.deleted, expected);
}

TEST_F(EngineProductHooks, SysExThatNothingElseAnswersReachesTheAudioExtension)
{
    auto context = MakeEngine(0, false);
    // The start-up preload drops MIDI input while it runs.
    ASSERT_TRUE(Testing::WaitForEngineTasks(*context));
    Engine* engine = context->GetEngine();
    // Sets the channel that the identity cases rely on: a request to 0x05 is the engine's to
    // answer, while one to 0x04 isn't and falls through to the extension.
    engine->GetSystemPreferences()->GetGlobalChannel().SetValue(IntValue(5), kChangeModeDirect);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool reachesExtension;
    };
    // The third byte of an identity request is its device id, where 0x7F addresses all devices.
    // The cases cover each outcome: answered by the product's handler, answered by the engine, or
    // left over for the extension.
    const Case cases[] = {
        {"another maker's message", {0xF0, 0x41, 0x10, 0x42, 0xF7}, true},
        {"the product handler's own", {0xF0, OwnSysExHandler::kOwnManufacturer, 0x01, 0xF7}, false},
        {"identity request to all", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, false},
        {"identity request to the global channel", {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, false},
        {"identity request to another channel", {0xF0, 0x7E, 0x04, 0x06, 0x01, 0xF7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Held for the clearing alone. The extension's HandleSysEx locks the same
            // non-recursive mutex, so keeping it during the call below would deadlock if the
            // message were delivered on this thread.
            std::lock_guard<std::mutex> lock(product.log.mutex);
            product.log.sysEx.clear();
        }
        engine->HandleIncomingMidiMessage(nullptr, MidiMessage(c.bytes.data(), int32_t(c.bytes.size())));
        // Taken only after the message has gone in; the result is checked at once, without
        // waiting, so delivery has to be complete when the call returns.
        std::lock_guard<std::mutex> lock(product.log.mutex);
        if (c.reachesExtension) {
            // Exactly one entry, so a message delivered twice fails as well, and the index below
            // is valid.
            ASSERT_EQ(product.log.sysEx.size(), 1u);
            EXPECT_EQ(product.log.sysEx[0], c.bytes);
        } else {
            EXPECT_TRUE(product.log.sysEx.empty());
        }
    }
}

// Runs the same test body with the engine single-threaded and threaded; the parameter is true for
// threaded.
class EngineProductBlockHooks : public Testing::EngineFixtureWith<HookProduct>,
                                public ::testing::WithParamInterface<bool>
{
};

TEST_P(EngineProductBlockHooks, EveryBlockRunsThePerBlockHookWithItsBufferAndTheMixerHook)
{
    const bool threaded = GetParam();
    // A sounding voice, so that a threaded engine hands its blocks to the audio threads.
    Testing::TestVoiceModel::Register();
    auto context = MakeEngine(0, threaded);
    Testing::OfflineBlockStepper stepper(*context);
    stepper.Start();
    Testing::PlayedPerformance performance(*context, stepper, 1);
    // The performance has to be active before the key press, and the voice must have started
    // before the counts are taken.
    ASSERT_TRUE(performance.RenderUntilActive());
    performance.Press(0, 60);
    ASSERT_TRUE(performance.RenderUntilStarted());
    // Getting the voice to sound has already rendered blocks, so the hooks are measured from here:
    // 8 rendered blocks must add exactly 8 to each count.
    const int blocksBefore = product.log.blocks.load();
    const int mixerPhasesBefore = product.log.mixerPhases.load();
    constexpr int kBlocks = 8;
    stepper.Render(kBlocks);
    // Confirms that the voice lasted through the measured blocks, without which the threaded run
    // wouldn't exercise the audio threads as intended.
    EXPECT_EQ(performance.GetSoundingVoices(), 1);
    EXPECT_EQ(product.log.blocks.load() - blocksBefore, kBlocks);
    EXPECT_EQ(product.log.blockContext.load(), context.get());
    EXPECT_EQ(product.log.blockBuffer.load(), product.buffer);
    // Holds in both modes: the per-block hook stays on the thread that renders, which is the
    // test's own, while the mixer hook moves to another thread when the engine is threaded.
    EXPECT_EQ(product.log.blockThread.load(), std::this_thread::get_id()) << "on the audio owner thread";
    EXPECT_EQ(product.log.mixerPhases.load() - mixerPhasesBefore, kBlocks);
    if (threaded)
        EXPECT_NE(product.log.mixerThread.load(), std::this_thread::get_id()) << "on the mixer thread";
    else
        EXPECT_EQ(product.log.mixerThread.load(), std::this_thread::get_id());
}

// The lambda turns the parameter into a readable suffix for the test's name.
INSTANTIATE_TEST_SUITE_P(Modes, EngineProductBlockHooks, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Threaded" : "SingleThreaded"); });

// The base product makes neither, and the engine runs without them.
class EngineWithoutProductHooks : public Testing::EngineFixture
{
};

TEST_F(EngineWithoutProductHooks, TheBaseProductMakesNoExtensionAndNoBuffer)
{
    auto context = MakeEngine(0, false);
    Engine* engine = context->GetEngine();
    EXPECT_EQ(engine->GetProductAudioExtension(), nullptr);
    EXPECT_EQ(engine->GetProductBlockBuffer(), nullptr);
    Testing::OfflineBlockStepper stepper(*context);
    stepper.Start();
    stepper.Render(2);
    stepper.StopDriver();
    // A fresh engine starts counting at 0 and two blocks were rendered, so the missing buffer
    // didn't keep blocks from completing.
    EXPECT_EQ(context->GetBlockCounter(), 2u);
    const uint8_t sysEx[] = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    // There is no extension to take this message and nothing to check afterwards; the point is
    // that the call returns normally.
    engine->HandleIncomingMidiMessage(nullptr, MidiMessage(sysEx, 5));
}

// What the engine's start and stop did with the product, in order, kept apart from the
// objects that the engine deletes.
struct StartLog
{
    std::mutex mutex;
    std::vector<std::string> events; // guarded by mutex

    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    // Returns a copy made under the lock, so a test can compare it while the engine goes on adding
    // events.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }
};

// The bytes of the messages that reached a device or a hook, in order.
class MessageLog
{
public:
    void Add(const MidiMessage& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }
    // A copy for the same reason as in StartLog: the list may grow while the caller looks at it.
    std::vector<std::vector<uint8_t>> Get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }

private:
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> messages; // guarded by mutex
};

// A storable settings object: one number, 5 by default.
class RecordingSettings : public ServerObject
{
public:
    static constexpr int kDefaultNumber = 5;

    // Keeps a reference to the product's log, which must outlive the engine that owns this object.
    RecordingSettings(EngineContext* engineContext, StartLog& startLog)
        : ServerObject("Product Settings"), context(engineContext), log(startLog)
    {
    }
    ~RecordingSettings() override
    {
        // Looks for the file at the moment of deletion. The note says "written" if the engine
        // stored the settings before deleting them and "missing" if no file was there, which ties
        // the order of saving and deleting to one event.
        const std::filesystem::path file =
            std::filesystem::path(FileSystem::GetInstance()->GetInternalPath().toString())
            / "Product Settings.settings";
        log.Note(std::string("settings object deleted, file ")
                 + (std::filesystem::exists(file) ? "written" : "missing"));
    }
    EngineContext* GetContext() const override { return context; }
    std::string GetTypeName() const override { return "Value"; }
    bool IsStorable() const override { return true; }
    // Writes the number as a Value message, the counterpart of ReadFromStream; the two must change
    // together or stored files no longer read back.
    void WriteToStream(CodedStreamOutput& output) const override
    {
        TavuProtocolMessage::Value message;
        message.set_int_value(number);
        output.WriteMessage(message);
    }
    bool ReadFromStream(CodedStreamInput& input) override
    {
        TavuProtocolMessage::Value message;
        // A failed read leaves the number untouched and adds no event, so a spoilt file shows up
        // in the log only through what the engine does next.
        if (!input.ReadMessage(message))
            return false;
        number = message.int_value();
        log.Note("settings read " + std::to_string(number));
        return true;
    }
    bool RecallDefaultSettings() override
    {
        // Sets the number as well as noting the event, so tests can check the state and the path
        // that led to it.
        number = kDefaultNumber;
        log.Note("settings defaults");
        return true;
    }

    // Starts at 0, which is neither the default 5 nor a number the tests store, so an object that
    // was neither read nor recalled is noticed.
    int number = 0;

private:
    EngineContext* context;
    StartLog& log;
};

class RecordingMidiDevice : public ProductMidiDevice
{
public:
    RecordingMidiDevice(EngineContext* engineContext, StartLog& startLog)
        : ProductMidiDevice(engineContext, "Product MIDI"), log(startLog)
    {
    }
    // Describes the engine's state at the moment the device is deleted. The suffixes appear if the
    // device is still among the internal MIDI outputs, still has listeners, or the task thread
    // still runs. The engine must therefore still be reachable through the context here.
    ~RecordingMidiDevice() override
    {
        Engine* engine = GetContext()->GetEngine();
        const std::vector<MidiOutputDevice*> outputs = engine->GetInternalMidi()->GetMemberOutputs();
        const bool stillOutput = std::find(outputs.begin(), outputs.end(), this) != outputs.end();
        log.Note(std::string("MIDI device deleted") + (stillOutput ? ", still an output" : "")
                 + (GetNumListeners() != 0 ? ", still heard" : "")
                 + (engine->HasTaskThread(nullptr) ? ", task thread running" : ""));
    }
    // Keeps what the engine sends out through this device, so a test can compare the bytes.
    void Send(const MidiMessage& message) override { sent.Add(message); }

    MessageLog sent;

private:
    StartLog& log;
};

// The extension for the order tests: it notes its deletion in the shared log and keeps received
// messages apart in its own list, so they don't disturb the sequence of events.
class NotingExtension : public ProductAudioExtension
{
public:
    NotingExtension(EngineContext* context, StartLog& startLog)
        : ProductAudioExtension("Product Audio", context), log(startLog)
    {
    }
    ~NotingExtension() override { log.Note("audio extension deleted"); }
    void HandleSysEx(const MidiMessage& message) override { sysEx.Add(message); }

    MessageLog sysEx;

private:
    StartLog& log;
};

// A product object that notes its deletion and nothing else.
template <typename Base>
class NotesDeletion : public Base
{
public:
    // Both arguments are kept without a copy: the log has to outlive this object, and the name
    // must point to text that lasts, such as the literals passed by StartOrderProduct.
    NotesDeletion(StartLog& startLog, const char* objectName) : log(startLog), name(objectName) {}
    ~NotesDeletion() override { log.Note(std::string(name) + " deleted"); }

private:
    StartLog& log;
    const char* name;
};

// Notes each hook as the engine reaches it, with what the engine had done by then.
class StartOrderProduct : public Testing::RuntimeTestProduct
{
public:
    std::unique_ptr<ProductBlockBuffer> CreateBlockBuffer(EngineContext* context) override
    {
        // The suffix would appear if the system preferences existed already; the expected list has
        // the plain name, so the buffer must be made before them.
        log.Note(std::string("block buffer")
                 + (context->GetSystemPreferences() == nullptr ? "" : ", preferences made"));
        return std::make_unique<NotesDeletion<ProductBlockBuffer>>(log, "block buffer");
    }
    void SetUpAudioBus(EngineContext* context) override
    {
        // Here the suffix is the expected outcome: the event manager has to exist by the time the
        // product sets up its bus.
        log.Note(std::string("audio bus") + (context->GetEngine()->GetEventManager() != nullptr ? ", events in" : ""));
    }
    std::unique_ptr<ProductAudioExtension> CreateAudioExtension(EngineContext* context) override
    {
        log.Note("audio extension");
        auto made = std::make_unique<NotingExtension>(context, log);
        extension = made.get();
        return made;
    }
    std::unique_ptr<Object> CreateSettingsObject(EngineContext* context) override
    {
        log.Note("settings object");
        auto made = std::make_unique<RecordingSettings>(context, log);
        settings = made.get();
        return made;
    }
    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext*) override
    {
        log.Note("MIDI handler");
        return std::make_unique<NotesDeletion<ProductMidiHandler>>(log, "MIDI handler");
    }
    std::unique_ptr<ProductMidiDevice> CreateMidiDevice(EngineContext* context, int argument) override
    {
        // Notes the argument to show that the option given to the context's constructor arrives
        // here unchanged.
        log.Note("MIDI device " + std::to_string(argument));
        auto made = std::make_unique<RecordingMidiDevice>(context, log);
        device = made.get();
        return made;
    }
    void FinishContextSetUp(EngineContext* context) override
    {
        // The plain text is expected, as the server must not listen until the product has finished
        // its set-up.
        log.Note(std::string("finish set-up") + (context->GetServer()->IsListening() ? ", server listening" : ""));
    }
    const char* GetExtraSettingsPath() override { return factoryDataFile; }
    void OnSettingsRestoreStarted(int first, int second, int third) override
    {
        // Puts the three numbers into the event in order, so swapped or lost arguments change the
        // text.
        log.Note("restore started " + std::to_string(first) + " " + std::to_string(second) + " "
                 + std::to_string(third));
    }
    void OnSettingsRestoreCompleted() override { log.Note("restore completed"); }

    StartLog log;
    NotingExtension* extension = nullptr;
    RecordingSettings* settings = nullptr;
    RecordingMidiDevice* device = nullptr;
    // Null until a test names a file. It is read when the engine asks for the path, so it can be
    // set after the start.
    const char* factoryDataFile = nullptr;
};

class EngineStartOrder : public Testing::EngineFixtureWith<StartOrderProduct>
{
protected:
    // A non-zero option, so that one lost on its way to the MIDI device would show in the event.
    static constexpr int kProductOption = 7;

    // Builds the engine directly instead of through the fixture's MakeEngine because the product
    // option has to be passed. The server is bound to the loopback address and isn't announced.
    std::unique_ptr<EngineContext> MakeEngineWithOption(int port)
    {
        ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.announce = false;
        return std::make_unique<EngineContext>(0, root.string(), kProductOption, port, 2000.0, 1, false, false,
                                               options);
    }
};

TEST_F(EngineStartOrder, TheStartReachesTheProductHooksInOrderAndTheStopUndoesThemInOrder)
{
    // Uses a real free port pair where the other tests pass 0, since this test checks that the
    // server is listening after the start.
    auto context = MakeEngineWithOption(Testing::FindFreePortPair());
    // The settings object is created before the MIDI handler and device but gets its values after
    // them, as "settings defaults" stands behind "MIDI device 7".
    const std::vector<std::string> started = {
        "block buffer",      "audio bus, events in", "audio extension",
        "settings object",   "MIDI handler",         "MIDI device " + std::to_string(kProductOption),
        "settings defaults", "finish set-up",
    };
    EXPECT_EQ(product.log.Events(), started);
    EXPECT_TRUE(context->GetServer()->IsListening()) << "started after the product's set-up";
    Engine* engine = context->GetEngine();
    EXPECT_EQ(engine->GetProductMidiDevice(), product.device);
    EXPECT_EQ(engine->GetProductSettings(), product.settings);
    EXPECT_EQ(product.settings->GetParent(), context->GetServer());

    // Drops the start's events, so the list below holds only those of the stop.
    product.log.Clear();
    context.reset();
    // The device goes first, already detached as output and without listeners but with the task
    // thread still running. The settings file exists before its object is deleted, and the block
    // buffer goes last.
    const std::vector<std::string> stopped = {
        "MIDI device deleted, task thread running",
        "MIDI handler deleted",
        "settings object deleted, file written",
        "audio extension deleted",
        "block buffer deleted",
    };
    EXPECT_EQ(product.log.Events(), stopped);
}

TEST_F(EngineStartOrder, TheProductMidiDeviceIsAnOutputOfInternalMidiAndWhatItReceivesEntersExternalMidi)
{
    auto context = MakeEngineWithOption(0);
    // The start-up preload drops MIDI input while it runs.
    ASSERT_TRUE(Testing::WaitForEngineTasks(*context));
    Engine* engine = context->GetEngine();
    RecordingMidiDevice* device = product.device;
    ASSERT_NE(device, nullptr);

    const uint8_t noteOn[] = {0x90, 60, 100};
    // Sent to the group, not to the device, so the bytes can only arrive if the device is a member
    // output of it.
    engine->GetInternalMidi()->Send(MidiMessage(noteOn, 3));
    const std::vector<std::vector<uint8_t>> sent = {{0x90, 60, 100}};
    EXPECT_EQ(device->sent.Get(), sent);

    // What the device receives reaches the engine through "External MIDI": a SysEx that
    // nothing else answers ends at the audio extension.
    const std::vector<uint8_t> sysEx = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    // Plays a message arriving from the device itself; the extension at the far end shows that it
    // passed through the engine's input path.
    device->HandleIncomingMessage(device, MidiMessage(sysEx.data(), int32_t(sysEx.size())), 0);
    const std::vector<std::vector<uint8_t>> heard = {sysEx};
    EXPECT_EQ(product.extension->sysEx.Get(), heard);
}

TEST_F(EngineStartOrder, TheSettingsObjectIsReadFromItsFileOrItsBackupElseItRecallsItsDefaults)
{
    std::string path;
    {
        auto context = MakeEngineWithOption(0);
        path = context->GetEngine()->GetSettingsFilePath();
        EXPECT_EQ(std::filesystem::path(path).filename(), "Product Settings.settings");
        EXPECT_EQ(product.settings->number, RecordingSettings::kDefaultNumber) << "no file yet";
        // Declared after the context and therefore released before it, so the engine's stop
        // doesn't run while this scope still holds the lock.
        ContextWriteLock lock(context.get());
        // Differs from the default 5, so a later start that reports 42 must have got it from a
        // stored file.
        product.settings->number = 42;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << "the stop writes the settings";

    struct Case
    {
        const char* name;
        bool preferenceFiles;
        bool spoilFile;
        int number;
        const char* event;
    };
    // The order matters. The first case needs the intact file written above, and the second needs
    // the backup left by the earlier runs. The defaults case stands last, so whatever its stop
    // stores can't reach a case that expects 42.
    const Case cases[] = {
        {"read from the file", true, false, 42, "settings read 42"},
        {"read from the backup when the file does not read", true, true, 42, "settings read 42"},
        {"defaults for a product without preference files", false, false, RecordingSettings::kDefaultNumber,
         "settings defaults"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the engine is made, because the choice between reading and recalling falls
        // during the start.
        product.usesPreferenceFiles = c.preferenceFiles;
        if (c.spoilFile) {
            ASSERT_TRUE(std::filesystem::exists(path + ".bak"));
            // The temporary stream closes at the end of this statement, so the spoilt content is
            // on disk before the engine starts. The backup beside it is left intact.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "not an object file";
        }
        product.log.Clear();
        auto context = MakeEngineWithOption(0);
        EXPECT_EQ(product.settings->number, c.number);
        const std::vector<std::string> events = product.log.Events();
        // The expected event occurs exactly once; the next check also rules out the other kind,
        // for instance a recall of defaults followed by a successful read.
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string(c.event)), 1);
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) {
                                    return e.rfind("settings read", 0) == 0 || e == "settings defaults";
                                }),
                  1)
            << "one read or one recall";
    }
}

// A reset to the factory's settings reads the settings and the preferences from the
// factory folder and imports the product's factory data file there, between the product's
// two notices.
TEST_F(EngineStartOrder, AFactoryRestoreReadsTheFactoryFolderAndImportsTheProductsDataFile)
{
    // The steps are: store distinct values in the factory folder, change the live ones, restore,
    // then see which values are live. Only a restore that reads the folder can bring the stored
    // ones back.
    auto context = MakeEngineWithOption(0);
    Engine& engine = *context->GetEngine();
    const std::filesystem::path folder = engine.GetFactorySettingsFolder();
    EXPECT_EQ(folder / "", std::filesystem::path(FileSystem::GetInstance()->GetInternalPath().toString())
                               / "Product Settings" / "FACTORY" / "");
    // Created by the test, so the files below have a folder to go into.
    std::filesystem::create_directories(folder);
    StringParameter& serverName = context->GetSystemPreferences()->GetServerName();
    {
        // Covers the edits and both saves, and ends with this block, before the restore begins.
        ContextWriteLock lock(context.get());
        // Kept so that the live name can be put back after "Factory Desk" has gone into the file.
        const Value ownName = serverName.GetValue();
        product.settings->number = 77;
        serverName.SetValue(TextValue("Factory Desk"), kChangeModeDirect);
        ASSERT_TRUE(SaveWithBackup(*product.settings, (folder / "Product Settings.settings").string()));
        ASSERT_TRUE(SaveWithBackup(*context->GetSystemPreferences(), (folder / "Corvane.preferences").string()));
        // Moves the live number away from the stored 77. Without this and the name's reset, the
        // checks at the end would pass even if nothing were restored.
        product.settings->number = 1;
        serverName.SetValue(ownName, kChangeModeDirect);
    }
    const Poco::UUID sound = Testing::SoundLibraryTestFiles::NumberedUuid(91);
    Testing::SoundLibraryTestFiles::WriteProgram((folder / "Factory.program").string(), sound, "Factory Sound");
    // A bare file name, while the file itself lies in the factory folder; the import finds it
    // there.
    product.factoryDataFile = "Factory.program";
    product.log.Clear();

    // Returns when the restore is complete: the flag and the events are checked straight away,
    // without waiting.
    engine.RestoreFactorySettings(1, 2, 3);
    EXPECT_FALSE(engine.IsRestoringFactorySettings());
    // The whole list is compared, so the single read must fall between the two notices and no
    // recall of defaults may occur.
    EXPECT_EQ(product.log.Events(),
              (std::vector<std::string>{"restore started 1 2 3", "settings read 77", "restore completed"}));
    EXPECT_EQ(product.settings->number, 77);
    EXPECT_EQ(TextOfValue(serverName.GetValue()), "Factory Desk");
    // Starts at 0 and is compared with 0 below, so a sound that the query doesn't find fails the
    // test.
    int64_t row = 0;
    SoundLibrary::GetInstance()->SelectColumnWhere(SoundLibrary::Column::COLUMN_UUID,
                                                   SoundLibrary::UuidToDatabaseText(sound),
                                                   SoundLibrary::Column::COLUMN_ID, row);
    EXPECT_NE(row, 0) << "the factory data file is in the library";
}

} // namespace
} // namespace Corvane
