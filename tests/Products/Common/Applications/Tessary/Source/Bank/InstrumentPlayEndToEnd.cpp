// The whole instrument from the application's side, over tcp on 127.0.0.1: a bank compiled
// and sent by the application's own bank code, a stored performance whose program plays
// the bank's multisample selected by a client, and notes and pedals sent through the event
// service. The "Meters" voice count follows the keys and the pedals, a flood of note-ons
// past the voice count steals the oldest clusters, the instrument stops cleanly, and the
// audio threads allocate nothing all the while.
#include "BankCompiler.h"
#include "BankSender.h"
#include "BankTestSupport.h"
#include "Client.h"
#include "ClientBankDevice.h"
#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "InstrumentTrack.h"
#include "LoopbackInstrument.h"
#include "MidiMessage.h"
#include "NoteRequest.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "RemoteEventManager.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SynthLimits.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "VoiceModelManager.h"
#include "VoicePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace BankTest
{
namespace
{
using Corvane::IntValue;
using Corvane::kChangeModeDirect;

constexpr int32_t kVoices = 16;
constexpr uint32_t kCheckpointMs = 10000;
// Enough blocks for a queued MIDI message to be taken, its voices started or stolen and
// the stolen ones ended, and the pool's counts published.
constexpr uint32_t kSettleBlocks = 24;

bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The played multisample, found in the instrument's installed bank before the performance
// is selected; the audio side only reads it.
std::atomic<Corvane::MultiSampleBase*> playedMultiSample{nullptr};

bool Covers(Corvane::MultiSampleBase& multiSample, int key)
{
    for (int zone = 0; zone < multiSample.GetNumKeyZones(); ++zone)
    {
        Corvane::MultiSampleKeyZoneBase* keyZone = multiSample.GetKeyZone(zone);
        if (keyZone != nullptr && key >= keyZone->GetBottomKey() && key <= keyZone->GetTopKey())
            return true;
    }
    return false;
}

// A patch that plays the bank's multisample: one voice for a key of one of its key zones,
// none for any other key. Its voices have level 0, so that every started cluster scores
// the same when voices are stolen and their age alone decides.
class BankVoicePatch : public Corvane::Testing::TestVoicePatch
{
public:
    using TestVoicePatch::TestVoicePatch;

    int32_t StartVoices(const Corvane::MidiMessage& message, Corvane::NoteRequestEntry& entry) override
    {
        Corvane::MultiSampleBase* multiSample = playedMultiSample.load(std::memory_order_acquire);
        if (multiSample == nullptr || !Covers(*multiSample, message.GetData1() & 0x7F))
            return 0;
        return TestVoicePatch::StartVoices(message, entry);
    }
    float GetVoiceLevel(const Corvane::Voice&) const override { return 0.0f; }
    // Ready, but not so ready that a new note may retrigger a sounding cluster in place of
    // stealing it (a retriggered cluster keeps its start and would be taken again).
    int32_t GetReadiness() const override { return 1; }
};

class BankVoiceModel : public Corvane::Testing::TestVoiceModel
{
public:
    static constexpr int32_t kBankModelType = 91;
    static constexpr const char* kBankModelName = "Bank Test Voice";

    BankVoiceModel() : TestVoiceModel(kBankModelType) {}
    const char* GetName() const override { return kBankModelName; }
    Corvane::ProgramPatchBase* CreatePatch(Corvane::Program* program) override
    {
        return new BankVoicePatch(this, program);
    }

    static int32_t Register() { return Corvane::Testing::RegisterVoiceModelOnce<BankVoiceModel>(kBankModelName); }
};

// Before the instrument builds its voice pool, and back to the default after it has gone.
struct VoiceLimit
{
    VoiceLimit()
    {
        Corvane::SynthLimits::Configuration configuration;
        configuration.maxNumVoices = kVoices;
        Corvane::SynthLimits::SetConfiguration(configuration);
    }
    ~VoiceLimit() { Corvane::SynthLimits::SetConfiguration(Corvane::SynthLimits::Configuration()); }
};

struct InstrumentPlay : ::testing::Test
{
    InstrumentPlay()
    {
        instrument = std::make_unique<Tessary::Instrument::LoopbackInstrument>(
            Corvane::Testing::FindFreePortPair(),
            std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string());
        client = std::make_unique<Corvane::Client>();
        device = std::make_unique<ClientBankDevice>(*client, context);
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
        Corvane::ContextWriteLock lock(&Context());
        Context().GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
    }

    ~InstrumentPlay() override
    {
        playedMultiSample.store(nullptr);
        meter = nullptr;
        // The client's sockets share the process's messaging context, which goes with the
        // last engine context: the client goes first.
        device.reset();
        client.reset();
        instrument.reset();
    }

    Corvane::EngineContext& Context() { return instrument->GetContext(); }
    Corvane::VoicePool& Pool() { return *Context().GetVoicePool(); }

    Corvane::SampleBankBase* InstalledBank()
    {
        return Context().GetSampleBankManager()->FindBank(MakeUserBankId().ToUuid());
    }

    // Compiled and sent as the BANK tab sends it.
    bool SendBank(const std::vector<ZoneShape>& zones)
    {
        std::unique_ptr<MultiSample> keys = maker.Make("Keys", zones);
        const juce::File compiled = folder.Child("compiled");
        if (!compiled.createDirectory())
            return false;
        TransferJob job;
        job.pausesEnabled = false;
        BankCompiler compiler(job, compiled);
        if (!compiler.Compile({keys.get()}, "Played Bank"))
            return false;
        BankSender sender(job, *device);
        return sender.SendBank(compiler.GetFiles());
    }

    // One instrument track whose program has one patch of the bank voice model; its row.
    int64_t StorePerformance(const std::string& name)
    {
        Corvane::ContextWriteLock lock(&Context());
        Corvane::Performance stored("", &Context());
        stored.GetNameParameter().SetValue(Corvane::TextValue(name), kChangeModeDirect);
        Corvane::TrackList& tracks = stored.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(Corvane::TrackType::kInstrument)),
                                                        kChangeModeDirect);
        auto* track = dynamic_cast<Corvane::InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
        if (track == nullptr)
            return 0;
        Corvane::Program::PatchList& patches = track->GetProgram()->GetPatches();
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
        return stored.WriteToDatabase(0, nullptr);
    }

    Corvane::PerformanceSelect* Selector()
    {
        Corvane::Server& server = instrument->GetServer();
        for (int i = 0; i < server.GetNumChildren(); ++i)
            if (auto* selector = dynamic_cast<Corvane::PerformanceSelect*>(server.GetChild(i)))
                return selector;
        return nullptr;
    }

    // The selected performance once it sounds with its track and patch active.
    Corvane::Performance* Sounding(int64_t row)
    {
        Corvane::Performance* playing = nullptr;
        const bool ready = Eventually([&] {
            Corvane::ContextWriteLock lock(&Context());
            Corvane::Performance* selected = Selector()->GetPerformance();
            if (selected == nullptr || selected->GetRowId() != row
                || Context().GetQmtManager()->GetCurrentPerformance() != selected
                || selected->GetState() != Corvane::QmtStateMachine::kSounding)
                return false;
            Corvane::DynamicTrack* holder = selected->GetTrackList().GetTrack(0);
            auto* track = holder != nullptr ? dynamic_cast<Corvane::InstrumentTrack*>(holder->GetTrack()) : nullptr;
            if (track == nullptr || holder->GetActivationState() != Corvane::DynamicTrack::kActive)
                return false;
            Corvane::ProgramPatchBase* patch = track->GetProgram()->GetPatches().GetSlot(0)->GetPatch();
            if (patch == nullptr || patch->GetActivationState() != Corvane::ProgramPatchBase::kActive)
                return false;
            playing = selected;
            return true;
        });
        return ready ? playing : nullptr;
    }

    void Settle()
    {
        const uint32_t from = Context().GetBlockCounter();
        ASSERT_TRUE(Eventually([&] { return Context().GetBlockCounter() - from >= kSettleBlocks; }));
    }

    // What sounds once the events sent so far have been played: the pool's count, the
    // performance's own count and the meter that the client sees. A loaded engine may take
    // its queued notes over more blocks than the settling ones (it plays them within a
    // budget a block), so the counts are awaited.
    void ExpectVoices(int32_t voices, const std::string& after)
    {
        SCOPED_TRACE(after);
        Settle();
        EXPECT_TRUE(Eventually([&] {
            return Pool().GetMeteredVoiceCount() == voices && playing->GetNumSoundingVoices() == voices;
        })) << Pool().GetMeteredVoiceCount()
            << " in the pool, " << playing->GetNumSoundingVoices() << " in the performance";
        EXPECT_TRUE(Eventually([&] {
            return client->Checkpoint(kCheckpointMs) && Corvane::IntOfValue(meter->GetValue()) == voices;
        })) << Corvane::IntOfValue(meter->GetValue());
    }

    void Controller(uint8_t controller, uint8_t value)
    {
        const uint8_t bytes[] = {0xB0, controller, value};
        events->RawMidiMessage(bytes, 3);
    }

    VoiceLimit limit;
    int32_t modelIndex = BankVoiceModel::Register();
    TestAudio::TempFolder folder;
    TestAudio::TempFolder root;
    TestContext context{folder.Get()};
    juce::UndoManager undo;
    MultiSampleMaker maker{folder.Get(), undo};
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    std::unique_ptr<Corvane::Client> client;
    std::unique_ptr<ClientBankDevice> device;
    Corvane::RemoteEventManager* events = nullptr;
    Corvane::ObjectReference meter;
    Corvane::Performance* playing = nullptr;
};

// One step of a key and pedal sequence, and what sounds after it.
struct PedalStep
{
    const char* what;
    enum Kind
    {
        kPress,
        kLift,
        kDamper,
        kSostenuto
    } kind;
    uint8_t value;
    int32_t voices;
};

TEST_F(InstrumentPlay, ABankSentByTheApplicationPlaysThroughTheEventServiceUntilTheInstrumentStops)
{
    // From the first blocks on: the audio threads' own start-up (their edit rings, the
    // running notice) is not the real-time work.
    ASSERT_TRUE(Eventually([&] { return Context().IsSynthRunning(); }));
    Settle();
    Corvane::Testing::CountingAllocator::AudioThreadWindow window(Context().GetAudioThreadManager().GetOwnerThread());
    const bool counting = Corvane::Testing::CountingAllocator::AreHooksInstalled();

    ASSERT_EQ(client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), ""), Corvane::Client::kConnected);
    // Stealing for a measured overload depends on how busy the machine is; only the voice
    // count decides here.
    Corvane::ObjectReference reactive =
        client->GetObjectByPath("|System Preferences|Debug Settings|Enable Reactive Stealing");
    ASSERT_NE(reactive, nullptr);
    reactive->SetValue(IntValue(0), kChangeModeDirect);
    ASSERT_TRUE(client->Checkpoint(kCheckpointMs));
    ASSERT_TRUE(Eventually([&] { return !Context().GetEngine()->GetSystemCost()->IsReactiveStealing(); }));
    // Keys 36 to 96 in two key zones; nothing below or above.
    ZoneShape low;
    low.bottomKey = 36;
    low.topKey = 59;
    low.originalKey = 48;
    ZoneShape high;
    high.bottomKey = 60;
    high.topKey = 96;
    high.originalKey = 72;
    ASSERT_TRUE(SendBank({low, high}));
    Corvane::SampleBankBase* bank = InstalledBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "Played Bank");
    ASSERT_EQ(bank->GetNumMultiSamples(), 1);
    ASSERT_EQ(bank->GetMultiSample(0)->GetName(), "Keys");
    playedMultiSample.store(bank->GetMultiSample(0), std::memory_order_release);

    const int64_t row = StorePerformance("Bank Player");
    ASSERT_GT(row, 0);
    Corvane::ObjectReference select = client->GetObjectByPath("|Current Performance|Select");
    meter = client->GetObjectByPath("|Meters|Voice Count");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(meter, nullptr);
    events = client->GetEventManager();
    ASSERT_NE(events, nullptr);
    select->SetValue(Corvane::Int64Value(row), kChangeModeDirect);
    playing = Sounding(row);
    ASSERT_NE(playing, nullptr) << "loaded, activated and sounding with its track and patch";
    ExpectVoices(0, "selected");

    // Keys and pedals: the damper holds from 80, the sostenuto from 64, and only the keys
    // down when it went down; keys outside the multisample's zones play nothing.
    const PedalStep steps[] = {
        {"a key outside the zones", PedalStep::kPress, 20, 0},
        {"three keys of both zones", PedalStep::kPress, 40, 1},
        {"", PedalStep::kPress, 64, 2},
        {"", PedalStep::kPress, 67, 3},
        {"the first lifted", PedalStep::kLift, 40, 2},
        {"the others lifted", PedalStep::kLift, 64, 1},
        {"", PedalStep::kLift, 67, 0},
        {"damper at 79 is up", PedalStep::kDamper, 79, 0},
        {"", PedalStep::kPress, 60, 1},
        {"a key lifted with the damper up ends", PedalStep::kLift, 60, 0},
        {"damper at 80 is down", PedalStep::kDamper, 80, 0},
        {"", PedalStep::kPress, 60, 1},
        {"", PedalStep::kPress, 62, 2},
        {"keys lifted under the damper sound on", PedalStep::kLift, 60, 2},
        {"", PedalStep::kLift, 62, 2},
        {"damper up ends them", PedalStep::kDamper, 0, 0},
        {"", PedalStep::kPress, 70, 1},
        {"sostenuto at 63 is up", PedalStep::kSostenuto, 63, 1},
        {"a key lifted under a sostenuto at 63 ends", PedalStep::kLift, 70, 0},
        {"", PedalStep::kPress, 70, 1},
        {"sostenuto at 64 holds the key that is down", PedalStep::kSostenuto, 64, 1},
        {"", PedalStep::kLift, 70, 1},
        {"a key pressed after it is not held", PedalStep::kPress, 72, 2},
        {"", PedalStep::kLift, 72, 1},
        {"sostenuto up ends the held key", PedalStep::kSostenuto, 0, 0},
    };
    for (const PedalStep& step : steps)
    {
        switch (step.kind)
        {
            case PedalStep::kPress:
                events->NoteOn(1, step.value, 100);
                break;
            case PedalStep::kLift:
                events->NoteOff(1, step.value, 0);
                break;
            case PedalStep::kDamper:
                Controller(64, step.value);
                break;
            case PedalStep::kSostenuto:
                Controller(66, step.value);
                break;
        }
        ExpectVoices(step.voices, std::string(step.what) + " (key or value " + std::to_string(step.value) + ")");
    }

    // The pool full, oldest key first and the lowest key always the newest (it is never
    // stolen while it is the only one); then a flood of further keys, each of which steals
    // the oldest voice once the one before has taken its place. (Counted at a fixed moment
    // instead, a loaded engine that still plays its queued notes gives a passing count.)
    std::vector<int> pressed;
    for (int key = 96; key > 96 - kVoices; --key)
    {
        events->NoteOn(1, key, 100);
        pressed.push_back(key);
        ExpectVoices(int32_t(pressed.size()), "filling, key " + std::to_string(key));
    }
    constexpr int kFlood = 4;
    for (int n = 0; n < kFlood; ++n)
    {
        const int key = 96 - kVoices - n;
        events->NoteOn(1, key, 100);
        pressed.push_back(key);
        ExpectVoices(kVoices, "flooding, key " + std::to_string(key));
    }
    const int32_t stolen = kFlood;
    // The stolen ones are the oldest: lifting them changes nothing, and every later key
    // lifted ends one voice.
    int32_t expected = kVoices;
    for (size_t i = 0; i < pressed.size(); ++i)
    {
        events->NoteOff(1, pressed[i], 0);
        if (int32_t(i) >= stolen)
            --expected;
        ExpectVoices(expected, "lifted the " + std::to_string(i + 1) + " oldest keys");
    }

    // Keys still down when the instrument stops.
    events->NoteOn(1, 50, 100);
    events->NoteOn(1, 80, 100);
    ExpectVoices(2, "held at the stop");
    if (counting)
    {
        EXPECT_TRUE(Corvane::Testing::StayedRealTime());
    }
    meter = nullptr;
    reactive = nullptr;
    select = nullptr;
    device.reset();
    client->Disconnect();
    client.reset();
    playing = nullptr;
    instrument.reset();
    if (counting)
    {
        EXPECT_TRUE(Corvane::Testing::StayedRealTime()) << "while stopping";
    }
}
} // namespace
} // namespace BankTest
