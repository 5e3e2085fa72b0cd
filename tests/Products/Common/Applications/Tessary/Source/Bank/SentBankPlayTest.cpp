// A bank played after the application sent it: a bank built by the sample-bank tests'
// builder goes to the loopback instrument through the application's sender and client
// device, a stored performance whose patch's multisample set refers to the bank is
// selected, and a note-on through the event service starts a lane whose render state is
// the one the formulas give for the key and velocity, and whose start data and stream
// hold the bank's PCM frames. A wave sequence whose steps name the bank's multisamples
// steps through them on its two voices at the timing lane's pace, with crossfades, and
// gives its block back when the note ends, all without allocating on the audio thread.
#include "BankCompiler.h"
#include "BankSender.h"
#include "BankTestSupport.h"
#include "Client.h"
#include "ClientBankDevice.h"
#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "InstrumentTrack.h"
#include "LoopbackInstrument.h"
#include "NoteRequest.h"
#include "PcmOsc.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "Program.h"
#include "QmtManager.h"
#include "RemoteEventManager.h"
#include "SampleBankBase.h"
#include "SampleBankManager.h"
#include "SequenceControl.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SoundingVoiceVector.h"
#include "StreamingManager.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "TestBanks.h"
#include "TestVoiceModel.h"
#include "TimingLane.h"
#include "TimingStep.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoiceModelManager.h"
#include "WaveSequencerBase.h"
#include "WaveSequencerParamsPool.h"
#include "ZR3Lane.h"
#include "ZR3WaveSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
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

// One block of a wave-sequence note as its current voice's vector saw it: which of the
// pair plays, its sample's data, and the levels of both voices.
struct WaveSequenceTick
{
    std::atomic<uint32_t> block{0};
    std::atomic<int32_t> currentVoice{-1};
    std::atomic<const void*> source{nullptr};
    std::atomic<float> currentLevel{0.0f};
    std::atomic<float> otherLevel{0.0f};
    std::atomic<bool> written{false};
};

class SampleLaneProcessor;

// The patch of the sample voice model: one PCM oscillator, stored as the patch's data. A
// note whose velocity falls in a wave-sequence zone plays two voices that share the
// sequence's block.
class SamplePatch : public Testing::TestVoicePatch
{
public:
    static constexpr int kMaxTicks = 2048;

    SamplePatch(VoiceModelBase* model, Program* program) : TestVoicePatch(model, program) { AddChild(&osc); }
    ~SamplePatch() override { RemoveChildren(IndexOfChild(&osc), 1, false); }

    bool WriteToBuffer(std::string& bytes) const override { return osc.WriteToBuffer(bytes); }
    bool ReadFromBuffer(const std::string& bytes) override { return osc.ReadFromBuffer(bytes); }

    int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) override
    {
        MultiSampleSet& set = osc.GetMultiSampleSet();
        const int32_t layer = set.FindLayerForVelocity(message.GetData2());
        auto* zone = layer >= 0 ? dynamic_cast<WaveSequenceVelocityZone*>(set.GetLayer(layer)->GetZone()) : nullptr;
        const int32_t made = TestVoicePatch::StartVoices(message, entry);
        if (zone == nullptr || made == 0 || TestVoicePatch::StartVoices(message, entry) == 0)
            return made;
        if (GetProgram() != nullptr)
            GetProgram()->StartWaveSequenceNote(&zone->GetWaveSequencer(), *entry.first, *entry.last);
        return 2;
    }

    WaveSequenceVoiceParts GetWaveSequenceVoiceParts(const Voice& voice) override;
    // The wave-sequence note's current voice notes each block of its vector.
    void ProcessVoiceVector(SoundingVoiceVector& vector) override;

    PcmOsc osc;
    StartedLane lane;
    std::atomic<bool> published{false};
    // The block in which a wave-sequence note's second voice joined its block, and the
    // note's blocks from then on.
    std::atomic<uint32_t> pairStartBlock{0};
    std::atomic<bool> pairStarted{false};
    std::array<WaveSequenceTick, kMaxTicks> ticks;
    std::atomic<int> tickCount{0};
};

// Starts the oscillator's lane at the voice's key and velocity and renders silence; keeps
// the wave-sequence side of its four voices.
class SampleLaneProcessor : public VoiceVectorProcessor
{
public:
    std::array<float, 4> sequenceLevel{};
    std::array<int32_t, 4> sequenceRestart{};
    std::array<float, 4> gateLevel{};
    std::array<int32_t, 4> stepMarker{};
    std::array<int32_t, 4> noteTrigger{};
    std::array<float, 4> pitchOffset{};
    PcmOscLaneState state;
    PcmOscRenderState render;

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
        const VoiceRecord* record = voice->GetRecord();
        const WaveSequencerSubRateParams* block = record != nullptr ? record->waveSequenceState : nullptr;
        if (block != nullptr && block->attachedVoices == 2 && block->voices[1] == voice
            && !patch->pairStarted.load(std::memory_order_acquire))
        {
            patch->pairStartBlock.store(vector.GetContext()->GetBlockCounter(), std::memory_order_relaxed);
            patch->pairStarted.store(true, std::memory_order_release);
        }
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
};

SampleLaneProcessor* ProcessorOf(const Voice* voice)
{
    return voice != nullptr && voice->GetVector() != nullptr
               ? dynamic_cast<SampleLaneProcessor*>(voice->GetVector()->processor)
               : nullptr;
}

WaveSequenceVoiceParts SamplePatch::GetWaveSequenceVoiceParts(const Voice& voice)
{
    WaveSequenceVoiceParts parts;
    SampleLaneProcessor* processor = ProcessorOf(&voice);
    if (processor == nullptr)
        return parts;
    parts.oscillator = &osc;
    parts.oscillatorState = &processor->state;
    parts.zone = &processor->render;
    parts.sequenceLevel = &processor->sequenceLevel;
    parts.sequenceRestart = &processor->sequenceRestart;
    parts.gateLevel = &processor->gateLevel;
    parts.stepMarker = &processor->stepMarker;
    parts.noteTrigger = &processor->noteTrigger;
    parts.pitch = &processor->pitchOffset;
    return parts;
}

void SamplePatch::ProcessVoiceVector(SoundingVoiceVector& vector)
{
    for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
    {
        Voice* voice = vector.GetVoice(lane);
        const VoiceRecord* record = voice != nullptr ? voice->GetRecord() : nullptr;
        const WaveSequencerSubRateParams* block = record != nullptr ? record->waveSequenceState : nullptr;
        if (block == nullptr || block->state != WaveSequencerSubRateParams::kRunning
            || block->GetCurrentVoice() != voice)
            continue;
        const SampleLaneProcessor* processor = ProcessorOf(voice);
        const Voice* other = block->GetOtherVoice();
        const SampleLaneProcessor* otherProcessor = ProcessorOf(other);
        const int index = tickCount.fetch_add(1, std::memory_order_acq_rel);
        if (processor == nullptr || index >= kMaxTicks)
            continue;
        WaveSequenceTick& tick = ticks[size_t(index)];
        tick.block.store(vector.GetContext()->GetBlockCounter(), std::memory_order_relaxed);
        tick.currentVoice.store(block->currentVoice, std::memory_order_relaxed);
        tick.source.store(processor->state.dataSource[size_t(lane)], std::memory_order_relaxed);
        tick.currentLevel.store(processor->sequenceLevel[size_t(lane)], std::memory_order_relaxed);
        tick.otherLevel.store(otherProcessor != nullptr ? otherProcessor->sequenceLevel[size_t(other->GetLane())]
                                                        : -1.0f,
                              std::memory_order_relaxed);
        tick.written.store(true, std::memory_order_release);
    }
}

class SampleVoiceModel : public VoiceModelBase
{
public:
    static constexpr int32_t kType = 91;
    static constexpr const char* kName = "Sample Voice";

    SampleVoiceModel() : VoiceModelBase(MakeVoiceModelId(kType), kType) {}

    static int32_t Register() { return Corvane::Testing::RegisterVoiceModelOnce<SampleVoiceModel>(kName); }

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
        SystemPreferences& preferences = *Context().GetSystemPreferences();
        preferences.GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
        // Stealing for a measured overload follows how busy the machine is: on a loaded one
        // it took the played voice in the block after its start, and the stream it had
        // opened was closed before it was filled.
        preferences.GetDebugSettings().GetEnableReactiveStealing().SetValue(IntValue(0), kChangeModeDirect);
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
        return StorePerformance([](MultiSampleSet& set, SampleBankBase& bank) {
            set.GetLayers().CreateChildObjects(0, 2, kChangeModeDirect);
            const int32_t ranges[2][2] = {{1, 63}, {64, 127}};
            for (int m = 0; m < 2; ++m)
            {
                auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*set.GetLayer(m)->GetZone());
                zone.GetMultiSampleParameter().SetValue(UuidValue(bank.GetMultiSample(m)->GetUuid()),
                                                        kChangeModeDirect);
                zone.GetVelocityZone().GetBottom().SetValue(IntValue(ranges[m][0]), kChangeModeDirect);
                zone.GetVelocityZone().GetTop().SetValue(IntValue(ranges[m][1]), kChangeModeDirect);
            }
            return true;
        });
    }

    // The same with the patch's set filled by the caller.
    int64_t StorePerformance(const std::function<bool(MultiSampleSet&, SampleBankBase&)>& fillSet)
    {
        ContextWriteLock lock(&Context());
        SampleBankBase* bank = InstalledBank();
        if (bank == nullptr)
            return 0;
        Performance stored("", &Context());
        stored.GetNameParameter().SetValue(TextValue("Played"), kChangeModeDirect);
        TrackList& tracks = stored.GetTrackList();
        tracks.DeleteAllChildObjects();
        tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
        if (track == nullptr)
            return 0;
        Program::PatchList& patches = track->GetProgram()->GetPatches();
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
        auto* patch = dynamic_cast<SamplePatch*>(patches.GetSlot(0)->GetPatch());
        if (patch == nullptr)
            return 0;
        if (!fillSet(patch->osc.GetMultiSampleSet(), *bank))
            return 0;
        return stored.WriteToDatabase(0, nullptr);
    }

    // Selects the row as a client does and waits for its patch to sound.
    SamplePatch* SelectAndSound(int64_t row)
    {
        ObjectReference select = client.GetObjectByPath("|Current Performance|Select");
        if (select == nullptr)
            return nullptr;
        select->SetValue(Int64Value(row), kChangeModeDirect);
        return SoundingPatch(row);
    }

    // The selected performance's patch once it sounds with its track and patch active.
    SamplePatch* SoundingPatch(int64_t row)
    {
        SamplePatch* found = nullptr;
        const bool ready = Testing::WaitFor(
            [&] {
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
            },
            30000);
        return ready ? found : nullptr;
    }

    // The bank built and sent as the application sends it, through its sender and its
    // client's device; true once it is the instrument's user bank.
    bool SendBank(const TestBanks::BankShape& shape)
    {
        const TestBanks::BuiltBank built =
            TestBanks::WriteFolderBank(folder.Get().getFullPathName().toStdString(), shape);
        if (client.Connect("Tessary", "1.0.0", "127.0.0.1", instrument.GetPort(), "") != Client::kConnected)
            return false;
        TransferJob job;
        job.pausesEnabled = false;
        BankSender sender(job, device);
        if (!sender.SendBank(SendOrder(built)))
            return false;
        ContextWriteLock lock(&Context());
        return InstalledBank() != nullptr;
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
    SamplePatch* patch = SelectAndSound(row);
    ASSERT_NE(patch, nullptr) << "selected, loaded, activated and sounding";

    ASSERT_FALSE(Context().GetEngine()->GetSystemCost()->IsReactiveStealing());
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
    // A closed stream is filled no further: its voice ended.
    Testing::WaitFor(
        [&] { return stream->GetFilled() >= streamedFrames * 2 || stream->GetState() == StreamingBuffer::kFree; },
        30000);
    ASSERT_NE(stream->GetState(), StreamingBuffer::kFree) << "the lane let go of its stream while the note is held";
    ASSERT_GE(stream->GetFilled(), streamedFrames * 2);
    EXPECT_EQ(Bytes(stream->GetReadPointer(), streamedFrames * 2),
              TestBanks::ExpectedFrames(shape, 1, int(start + startFrames), streamedFrames));

    events->NoteOff(1, kKey, 0);
    EXPECT_TRUE(Testing::WaitFor(
        [&] {
            return Context().GetStreamingManager() == nullptr || Context().GetStreamingManager()->GetOpenCount() == 0;
        },
        30000))
        << "the released lane closes its stream";
    client.Disconnect();
}

// A wave sequence over the sent bank: its sample lane's two steps name "Soft" and "Loud",
// its timing lane (time mode) has two steps of kStepTicks with linear crossfades of
// kCrossfadeTicks, looping without end.
constexpr int32_t kStepTicks = 40;
constexpr int32_t kCrossfadeTicks = 10;

bool FillWaveSequence(MultiSampleSet& set, SampleBankBase& bank)
{
    if (set.GetLayers().CreateChildObjects(0, 1, kChangeModeDirect) != 1)
        return false;
    set.GetLayer(0)->GetTypeParameter().SetValue(IntValue(ParameterDescriptorVelocityZoneType::kWaveSequence),
                                                 kChangeModeDirect);
    auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(set.GetLayer(0)->GetZone());
    if (zone == nullptr)
        return false;
    ZR3WaveSequencer& sequencer = zone->GetWaveSequencer();
    TimingLane& timing = sequencer.GetTimingLane();
    timing.GetMode().SetValue(IntValue(0), kChangeModeDirect);
    timing.GetCrossfadeType().SetValue(IntValue(1), kChangeModeDirect);
    ZR3Lane* lane = sequencer.GetSampleLane();
    if (lane == nullptr || timing.GetSteps().CreateChildObjects(0, 2, kChangeModeDirect) != 2
        || lane->GetSteps().CreateChildObjects(0, 2, kChangeModeDirect) != 2)
        return false;
    for (int i = 0; i < 2; ++i)
    {
        TimingStep& step = *timing.GetSteps().GetTimingStep(i);
        step.GetDurationTimeParameter().SetValue(IntValue(kStepTicks), kChangeModeDirect);
        step.GetCrossfadeTimeParameter().SetValue(IntValue(kCrossfadeTicks), kChangeModeDirect);
        step.GetFadeInShape().SetValue(IntValue(0), kChangeModeDirect);
        step.GetFadeOutShape().SetValue(IntValue(0), kChangeModeDirect);
        lane->GetZR3Step(i)->GetMultiSample().SetValue(UuidValue(bank.GetMultiSample(i)->GetUuid()), kChangeModeDirect);
    }
    for (SequenceControl* control : {&timing.GetSequenceControl(), &lane->GetSequenceControl()})
    {
        control->GetEndStepIndex()->SetValue(IntValue(1), kChangeModeDirect);
        control->GetLoopStartStepIndex().SetValue(IntValue(0), kChangeModeDirect);
        control->GetLoopEndStepIndex().SetValue(IntValue(1), kChangeModeDirect);
        control->GetLoopRepeatCount().SetValue(IntValue(101), kChangeModeDirect);
    }
    return true;
}

TEST_F(SentBankPlayFixture, AWaveSequenceStepsThroughTheSentBanksSamplesOnItsTwoVoices)
{
    const TestBanks::BankShape shape = PlayedBank();
    ASSERT_TRUE(SendBank(shape));
    const int64_t row = StorePerformance(FillWaveSequence);
    ASSERT_GT(row, 0);
    SamplePatch* patch = SelectAndSound(row);
    ASSERT_NE(patch, nullptr) << "selected, loaded, activated and sounding";
    ASSERT_TRUE(Testing::WaitFor([&] { return Context().IsSynthRunning(); }, 30000));
    // Stealing for a measured overload depends on how busy the machine is; a stolen voice
    // would end the pair early.
    ObjectReference reactive = client.GetObjectByPath("|System Preferences|Debug Settings|Enable Reactive Stealing");
    ASSERT_NE(reactive, nullptr);
    reactive->SetValue(IntValue(0), kChangeModeDirect);
    ASSERT_TRUE(client.Checkpoint(10000));
    ASSERT_TRUE(Testing::WaitFor([&] { return !Context().GetEngine()->GetSystemCost()->IsReactiveStealing(); }, 30000));
    WaveSequencerParamsPool* blocks = Context().GetWaveSequencerParamsPool();
    ASSERT_NE(blocks, nullptr);
    const int32_t freeBlocks = blocks->CountFreeBlocks();
    const void* sources[2] = {};
    {
        ContextWriteLock lock(&Context());
        for (int m = 0; m < 2; ++m)
            sources[m] = InstalledBank()->GetMultiSample(m)->GetKeyZone(0)->GetSample()->GetDataSource();
    }

    // The ticks of the timing lane's formulas: the first step loses half of the crossfade
    // out of it (it has none into it), every later step gains half of the one into it and
    // loses half of the one out: the pair's current voice changes kStepTicks - C / 2
    // ticks after the second voice joined, then every kStepTicks. Each change fades the new
    // voice in over C ticks: at j ticks into the crossfade the new voice plays at j / C
    // and the old at 1 - j / C, until the crossfade ends at j = C - 1.
    constexpr int kSteps = 6;
    const int32_t firstStep = kStepTicks - kCrossfadeTicks / 2;
    const int neededTicks = firstStep + kSteps * kStepTicks;

    Testing::CountingAllocator::AudioThreadWindow window(Context().GetAudioThreadManager().GetOwnerThread());
    const bool counting = Testing::CountingAllocator::AreHooksInstalled();
    RemoteEventManager* events = client.GetEventManager();
    ASSERT_NE(events, nullptr);
    events->NoteOn(1, kKey, kVelocity);
    ASSERT_TRUE(
        Testing::WaitFor([&] { return patch->tickCount.load(std::memory_order_acquire) >= neededTicks; }, 60000))
        << patch->tickCount.load();
    EXPECT_EQ(blocks->CountFreeBlocks(), freeBlocks - 1) << "the note holds one block";
    events->NoteOff(1, kKey, 0);
    EXPECT_TRUE(Testing::WaitFor([&] { return blocks->CountFreeBlocks() == freeBlocks; }, 30000))
        << "the block goes back when the note's voices end";
    if (counting)
    {
        EXPECT_TRUE(Testing::StayedRealTime());
    }

    ASSERT_TRUE(patch->pairStarted.load(std::memory_order_acquire));
    const uint32_t start = patch->pairStartBlock.load();
    const int count = std::min(patch->tickCount.load(), int(SamplePatch::kMaxTicks));
    ASSERT_GE(count, neededTicks);
    const WaveSequenceTick& first = patch->ticks[0];
    ASSERT_TRUE(first.written.load());
    EXPECT_EQ(first.block.load(), start) << "the pair runs from the block its second voice joins";
    int step = 0;
    uint32_t changedAt = start;
    int32_t current = first.currentVoice.load();
    EXPECT_EQ(current, 0);
    for (int i = 0; i < neededTicks && i < count; ++i)
    {
        const WaveSequenceTick& tick = patch->ticks[size_t(i)];
        ASSERT_TRUE(tick.written.load()) << i;
        const uint32_t block = tick.block.load();
        ASSERT_EQ(block, start + uint32_t(i)) << "one tick a block";
        if (tick.currentVoice.load() != current)
        {
            ++step;
            current = tick.currentVoice.load();
            const uint32_t expected = start + uint32_t(firstStep + (step - 1) * kStepTicks);
            EXPECT_EQ(block, expected) << "step " << step;
            changedAt = block;
        }
        // The current voice plays the step's multisample: "Soft", "Loud", "Soft", ...
        EXPECT_EQ(tick.source.load(), sources[step % 2]) << "block " << block - start << ", step " << step;
        const int32_t j = int32_t(block - changedAt);
        float incoming = 1.0f;
        if (step > 0 && j < kCrossfadeTicks - 1)
            incoming = float(j) / float(kCrossfadeTicks);
        EXPECT_NEAR(tick.currentLevel.load(), incoming, 1e-6) << "block " << block - start << ", step " << step;
        EXPECT_NEAR(tick.otherLevel.load(), 1.0f - incoming, 1e-6) << "block " << block - start << ", step " << step;
    }
    EXPECT_EQ(step, kSteps);
    client.Disconnect();
}
} // namespace SentBankPlayTest
