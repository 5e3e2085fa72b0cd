// A bank played after the application sent it: a bank built by the sample-bank tests'
// builder goes to the loopback instrument through the application's sender and client
// device, a stored performance whose patch's multisample set refers to the bank is
// selected, and a note-on through the event service starts a lane whose render state is
// the one the formulas give for the key and velocity, and whose start data and stream
// hold the bank's PCM frames.
#include "BankCompiler.h"
#include "BankSender.h"
#include "BankTestSupport.h"
#include "Client.h"
#include "ClientBankDevice.h"
#include "ContextWriteLock.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "InstrumentTrack.h"
#include "LoopbackInstrument.h"
#include "PcmOsc.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "Program.h"
#include "QmtManager.h"
#include "RemoteEventManager.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SoundingVoiceVector.h"
#include "StreamingManager.h"
#include "SystemPreferences.h"
#include "TestBanks.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoiceModelManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace SentBankPlayTest
{
namespace
{
using namespace Corvane;
using namespace Corvane::Common;

// What a lane's start left in its render state, published once to the test thread.
struct StartedLane
{
    int32_t zoneIndex = -1;
    bool started = false;
    PcmOscLaneState state;
    PcmOscRenderState render;
};

// The patch of the sample voice model: one PCM oscillator, stored as the patch's data.
class SamplePatch : public Testing::TestVoicePatch
{
public:
    SamplePatch(VoiceModelBase* model, Program* program) : TestVoicePatch(model, program) { AddChild(&osc); }
    ~SamplePatch() override { RemoveChildren(IndexOfChild(&osc), 1, false); }

    bool WriteToBuffer(std::string& bytes) const override { return osc.WriteToBuffer(bytes); }
    bool ReadFromBuffer(const std::string& bytes) override { return osc.ReadFromBuffer(bytes); }

    PcmOsc osc;
    StartedLane lane;
    std::atomic<bool> published{false};
};

// Starts the oscillator's lane at the voice's key and velocity and renders silence.
class SampleLaneProcessor : public VoiceVectorProcessor
{
public:
    void StartLane(SoundingVoiceVector& vector, int32_t lane) override
    {
        Voice* voice = vector.GetVoice(lane);
        auto* patch = voice != nullptr ? dynamic_cast<SamplePatch*>(voice->GetPatch()) : nullptr;
        if (patch == nullptr)
            return;
        const size_t l = size_t(lane);
        const int32_t zone = patch->osc.GetMultiSampleSet().FindLayerForVelocity(voice->GetVelocity());
        state.zoneIndex[l] = uint8_t(zone < 0 ? 0 : zone);
        state.velocity[l] = uint8_t(voice->GetVelocity());
        state.notePitch[l] = float(voice->GetNote());
        state.pitchFactor[l] = 1.0f;
        const bool started = zone >= 0 && patch->osc.StartLane(*voice, state, render, float(voice->GetNote()), 1.0f);
        if (patch->published.load(std::memory_order_acquire))
            return;
        patch->lane.zoneIndex = zone;
        patch->lane.started = started;
        patch->lane.state = state;
        patch->lane.render = render;
        patch->published.store(true, std::memory_order_release);
    }
    void EndLane(SoundingVoiceVector& vector, int32_t lane) override { Stop(vector, lane); }
    void ReleaseLane(SoundingVoiceVector& vector, int32_t lane) override { Stop(vector, lane); }
    void Render(SoundingVoiceVector&, float*) override {}

private:
    void Stop(SoundingVoiceVector& vector, int32_t lane)
    {
        Voice* voice = vector.GetVoice(lane);
        if (auto* patch = voice != nullptr ? dynamic_cast<SamplePatch*>(voice->GetPatch()) : nullptr)
            patch->osc.StopLane(*voice, state, render);
    }

    PcmOscLaneState state;
    PcmOscRenderState render;
};

class SampleVoiceModel : public VoiceModelBase
{
public:
    static constexpr int32_t kType = 91;
    static constexpr const char* kName = "Sample Voice";

    SampleVoiceModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}

    static int32_t Register()
    {
        VoiceModelManager* models = VoiceModelManager::GetInstance();
        if (const int32_t existing = models->IndexOfName(kName))
            return existing;
        models->Register(std::make_unique<SampleVoiceModel>());
        return models->GetCount() - 1;
    }

    const char* GetName() const override { return kName; }
    void GetVoiceVectorMemorySizes(uint64_t& a, uint64_t& b, uint64_t& c) const override
    {
        a = 0;
        b = 0;
        c = sizeof(SampleLaneProcessor);
    }
    VoiceVectorProcessor* CreateVoiceVectorProcessor(void* memory, SoundingVoiceVector&) const override
    {
        return memory != nullptr ? new (memory) SampleLaneProcessor() : nullptr;
    }
    ProgramPatchBase* CreatePatch(Program* program) override { return new SamplePatch(this, program); }
};

constexpr int kKey = 67;
constexpr int kVelocity = 100;
constexpr int kOriginalKey = 60;
constexpr float kTuneCents = 25.0f;

// The user bank: "Soft" for velocities 1-63 and "Loud" for 64-127, each one key zone over
// every key, original key 60 tuned +25 cents; "Loud"'s sample outruns its start cache and
// loops.
TestBanks::BankShape PlayedBank()
{
    TestBanks::BankShape shape;
    shape.name = "Played Bank";
    shape.multiSamples.clear();
    shape.samples.clear();
    const char* names[] = {"Soft", "Loud"};
    for (int m = 0; m < 2; ++m)
    {
        TestBanks::MultiSampleShape multi;
        multi.name = names[m];
        multi.withUuid = false;
        multi.zones = {TestBanks::ZoneShape{}};
        multi.zones[0].sample = m;
        multi.zones[0].originalKey = kOriginalKey;
        multi.zones[0].tuneCents = kTuneCents;
        shape.multiSamples.push_back(multi);
        TestBanks::SampleShape sample;
        sample.frames = m == 0 ? 2000 : 30000;
        sample.sampleRate = 48000;
        sample.start = 120;
        sample.loopStart = m == 0 ? 0 : 21000;
        shape.samples.push_back(sample);
    }
    return shape;
}

struct SentBankPlayFixture : ::testing::Test
{
    SentBankPlayFixture()
        : instrument(Testing::FindFreePortPair(),
                     std::filesystem::canonical(root.Get().getFullPathName().toStdString()).string()),
          device(client, context)
    {
        client.SetShortDeadlineMs(1000);
        client.SetLongDeadlineMs(4000);
        ContextWriteLock lock(&Context());
        Context().GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
    }

    ~SentBankPlayFixture() override { client.Disconnect(); }

    EngineContext& Context() { return instrument.GetContext(); }

    SampleBankBase* InstalledBank() { return Context().GetSampleBankManager()->FindBank(MakeUserBankId().ToUuid()); }

    // The bank's files in the order the application's compiler hands them to the sender.
    std::vector<TransferFile> SendOrder(const TestBanks::BuiltBank& built) const
    {
        std::vector<TransferFile> files{{TransferFile::kPrecache, juce::File(built.precacheFile)}};
        for (const std::string& pcm : built.pcmFiles)
            files.push_back({TransferFile::kPcm, juce::File(pcm)});
        files.push_back({TransferFile::kMetadata, juce::File(built.metadataFile)});
        return files;
    }

    PerformanceSelect* Selector()
    {
        Server& server = instrument.GetServer();
        for (int i = 0; i < server.GetNumChildren(); ++i)
            if (auto* selector = dynamic_cast<PerformanceSelect*>(server.GetChild(i)))
                return selector;
        return nullptr;
    }

    // Stored on the instrument: one instrument track whose program plays the sample voice
    // model; its set's layers refer to the bank's two multisamples.
    int64_t StorePerformance()
    {
        ContextWriteLock lock(&Context());
        SampleBankBase* bank = InstalledBank();
        if (bank == nullptr)
            return 0;
        Performance stored("", &Context());
        stored.GetNameParameter().SetValue(TextValue("Played"), kChangeModeDirect);
        TrackList& tracks = stored.GetTrackList();
        tracks.DeleteChildObjects(0, tracks.GetNumChildren(), kChangeModeDirect);
        tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
        if (track == nullptr)
            return 0;
        Program::PatchList& patches = track->GetProgram()->GetPatches();
        patches.DeleteChildObjects(0, patches.GetNumChildren(), kChangeModeDirect);
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
        auto* patch = dynamic_cast<SamplePatch*>(patches.GetSlot(0)->GetPatch());
        if (patch == nullptr)
            return 0;
        MultiSampleSet& set = patch->osc.GetMultiSampleSet();
        set.GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
        const int32_t ranges[2][2] = {{1, 63}, {64, 127}};
        for (int m = 0; m < 2; ++m)
        {
            auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(m)->GetZone());
            zone.GetMultiSampleParameter().SetValue(UuidValue(bank->GetMultiSample(m)->GetUuid()), kChangeModeDirect);
            zone.GetVelocityZone().GetBottom().SetValue(IntValue(ranges[m][0]), kChangeModeDirect);
            zone.GetVelocityZone().GetTop().SetValue(IntValue(ranges[m][1]), kChangeModeDirect);
        }
        return stored.WriteToDatabase(0, nullptr);
    }

    // The selected performance's patch once it sounds with its track and patch active.
    SamplePatch* SoundingPatch(int64_t row)
    {
        SamplePatch* found = nullptr;
        const bool ready = Testing::WaitFor([&] {
            ContextWriteLock lock(&Context());
            Performance* selected = Selector()->GetPerformance();
            if (selected == nullptr || selected->GetRowId() != row
                || Context().GetQmtManager()->GetCurrentPerformance() != selected
                || selected->GetState() != QmtStateMachine::kSounding)
                return false;
            DynamicTrack* holder = selected->GetTrackList().GetTrack(0);
            auto* track = holder != nullptr ? dynamic_cast<InstrumentTrack*>(holder->GetTrack()) : nullptr;
            if (track == nullptr || holder->GetActivationState() != DynamicTrack::kActive)
                return false;
            auto* patch = dynamic_cast<SamplePatch*>(track->GetProgram()->GetPatches().GetSlot(0)->GetPatch());
            if (patch == nullptr || patch->GetActivationState() != ProgramPatchBase::kActive)
                return false;
            found = patch;
            return true;
        }, 30000);
        return ready ? found : nullptr;
    }

    std::vector<uint8_t> Bytes(const uint8_t* data, int64_t count) const
    {
        return data != nullptr ? std::vector<uint8_t>(data, data + count) : std::vector<uint8_t>();
    }

    int32_t modelIndex = SampleVoiceModel::Register();
    TestAudio::TempFolder folder;
    TestAudio::TempFolder root;
    TestContext context{folder.Get()};
    Tessary::Instrument::LoopbackInstrument instrument;
    Client client;
    ClientBankDevice device;
};
} // namespace

TEST_F(SentBankPlayFixture, ANoteOnPlaysTheSentBanksSampleAtTheKeysIncrementAndStreamsItsFrames)
{
    const TestBanks::BankShape shape = PlayedBank();
    ASSERT_EQ(shape.BankId(), MakeUserBankId()) << "the bank replaces the user bank";
    const TestBanks::BuiltBank built = TestBanks::WriteFolderBank(folder.Get().getFullPathName().toStdString(), shape);
    ASSERT_EQ(client.Connect("Tessary", "1.0.0", "127.0.0.1", instrument.GetPort(), ""), Client::kConnected);

    // Sent as the application sends it: through its sender and its client's device.
    TransferJob job;
    job.pausesEnabled = false;
    BankSender sender(job, device);
    ASSERT_TRUE(sender.SendBank(SendOrder(built)));
    {
        ContextWriteLock lock(&Context());
        ASSERT_NE(InstalledBank(), nullptr);
        EXPECT_EQ(InstalledBank()->GetName(), "Played Bank");
    }

    const int64_t row = StorePerformance();
    ASSERT_GT(row, 0);
    ObjectReference select = client.GetObjectByPath("|Current Performance|Select");
    ASSERT_NE(select, nullptr);
    select->SetValue(Int64Value(row), kChangeModeDirect);
    SamplePatch* patch = SoundingPatch(row);
    ASSERT_NE(patch, nullptr) << "loaded, activated and sounding";

    RemoteEventManager* events = client.GetEventManager();
    ASSERT_NE(events, nullptr);
    events->NoteOn(1, kKey, kVelocity);
    ASSERT_TRUE(Testing::WaitFor([&] { return patch->published.load(std::memory_order_acquire); }, 30000));
    const StartedLane& lane = patch->lane;
    ASSERT_TRUE(lane.started);

    // Velocity 100 falls in the second layer, "Loud", whose sample is sample 1.
    EXPECT_EQ(lane.zoneIndex, 1);
    const TestBanks::SampleShape& sample = shape.samples[1];
    const int64_t start = sample.start;
    const int64_t end = sample.frames - 1;
    // The key against the zone's original key and tune, at the output rate: Q26.
    const double semitones = double(kKey - kOriginalKey) + kTuneCents / 100.0;
    const double increment = std::exp2(semitones / 12.0) * 67108864.0;
    // The lane the voice took is the one whose start data are set.
    size_t laneIndex = 0;
    for (size_t i = 0; i < 4; ++i)
        if (lane.render.startData[i] != nullptr)
            laneIndex = i;
    const PcmOscRenderState& render = lane.render;
    EXPECT_NEAR(render.increment[laneIndex] / increment, 1.0, 2e-5);
    EXPECT_EQ(render.end[laneIndex], end - start);
    EXPECT_EQ(render.loopStart[laneIndex], int64_t(sample.loopStart) - start);
    EXPECT_EQ(render.loopLength[laneIndex], end - int64_t(sample.loopStart) + 1);
    EXPECT_FALSE(render.oneShot[laneIndex]);
    EXPECT_EQ(lane.state.startPosition[laneIndex], start);
    EXPECT_EQ(render.descrambleWord[laneIndex], 0) << "a user bank is not scrambled";

    // The start data are the bank's frames from the start on; the stream carries on where
    // they end, up to the sample's end.
    const int64_t startFrames = render.startFrames[laneIndex];
    ASSERT_GT(startFrames, 0);
    ASSERT_LT(start + startFrames, end);
    EXPECT_EQ(Bytes(render.startData[laneIndex], startFrames * 2),
              TestBanks::ExpectedFrames(shape, 1, int(start), int(startFrames)));
    StreamingBuffer* stream = render.stream[laneIndex];
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetStartFrame(), start + startFrames);
    EXPECT_EQ(stream->GetEndFrame(), end);
    EXPECT_EQ(stream->GetLoopStartFrame(), int32_t(sample.loopStart));
    const int32_t streamedFrames = int32_t(end - (start + startFrames) + 1);
    ASSERT_TRUE(Testing::WaitFor([&] { return stream->GetFilled() >= streamedFrames * 2; }, 30000))
        << stream->GetFilled();
    EXPECT_EQ(Bytes(stream->GetReadPointer(), streamedFrames * 2),
              TestBanks::ExpectedFrames(shape, 1, int(start + startFrames), streamedFrames));

    events->NoteOff(1, kKey, 0);
    EXPECT_TRUE(Testing::WaitFor([&] {
        return Context().GetStreamingManager() == nullptr || Context().GetStreamingManager()->GetOpenCount() == 0;
    }, 30000)) << "the released lane closes its stream";
    client.Disconnect();
}
} // namespace SentBankPlayTest
