// The QMT manager's work over the sounding programs of its slots on the real engine: the
// synthesis phases reach the patches of each thread and run their slots' processors, the
// balance query assigns them threads, the patches pack their voices once the clusters
// stolen before are freed, and a change of sample banks steals the held voices and
// detaches and re-attaches the patches' sample data.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ContextWriteLock.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "InstrumentTrack.h"
#include "LoadBalancer.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "OfflineBlockStepper.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingVoiceVector.h"
#include "Voice.h"
#include "QmtManager.h"
#include "SampleBankManager.h"
#include "SoundingInstrumentTrackData.h"
#include "SubrateEventProcessor.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "TimbreVoiceAllocator.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoiceCluster.h"
#include "VoiceModelManager.h"
#include "VoicePool.h"

namespace Corvane {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;
using Testing::TestVoiceModel;
using Testing::TestVoicePatch;

// What the processors of the patches' slots were handed; the processors themselves live in
// the slots' memory and go with their patch.
struct SlotProcessorLog
{
    std::atomic<int> begins{0};
    std::atomic<uint32_t> beginBlock{0};
    std::atomic<int> runs{0};
    std::atomic<uint32_t> runBlock{0};
    std::atomic<uint32_t> runCounter{0};
    std::atomic<ProgramPatchBase*> runPatch{nullptr};
    std::atomic<int> events{0};
    std::atomic<int32_t> event{0};
    std::atomic<int32_t> eventValue{0};

    static SlotProcessorLog& Get()
    {
        static SlotProcessorLog log;
        return log;
    }
    void Clear()
    {
        begins = 0;
        runs = 0;
        events = 0;
    }
};

class RecordingSlotProcessor : public Testing::TestPatchSlotProcessor
{
public:
    void Begin(PatchSlotRecord& record) override
    {
        SlotProcessorLog::Get().beginBlock = record.blockCount;
        ++SlotProcessorLog::Get().begins;
    }
    void Run(ProgramPatchBase& patch, PatchSlotRecord& record, uint32_t counter) override
    {
        SlotProcessorLog& log = SlotProcessorLog::Get();
        log.runBlock = record.blockCount;
        log.runCounter = counter;
        log.runPatch = &patch;
        ++log.runs;
    }
    void SendEvent(ProgramPatchBase&, int32_t event, int32_t value) override
    {
        SlotProcessorLog& log = SlotProcessorLog::Get();
        log.event = event;
        log.eventValue = value;
        ++log.events;
    }
};

// Counts the steps the engine hands it, by thread index, and what it did with its data.
class PhaseCountingPatch : public TestVoicePatch
{
public:
    using TestVoicePatch::TestVoicePatch;

    // The vectors in use when the patch makes the voices of a note.
    int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) override
    {
        vectorsAtNoteOn = GetContext()->GetVoicePool()->GetVectorsInUse();
        return TestVoicePatch::StartVoices(message, entry);
    }
    void OnSlotPhase1(int32_t thread) override { ++slotPhase1[size_t(thread)]; }
    void OnSlotPhase3(int32_t thread) override { ++slotPhase3[size_t(thread)]; }
    void OnPhase2Velocities(IntrusiveList<SoundingVoiceVector>&) override { ++velocities; }
    void OnPhase2Vectors(IntrusiveList<SoundingVoiceVector>&) override { ++vectorSteps; }
    void DetachSampleData() override { log.push_back("detach"); }
    void AttachSampleData(SampleBankManager* source, bool rebind) override
    {
        log.push_back(rebind ? "attach" : "bind");
        attachedFrom = source;
    }

    std::array<std::atomic<int>, 3> slotPhase1{};
    std::array<std::atomic<int>, 3> slotPhase3{};
    std::atomic<int> velocities{0};
    std::atomic<int> vectorSteps{0};
    std::vector<std::string> log;
    SampleBankManager* attachedFrom = nullptr;
    std::atomic<int32_t> vectorsAtNoteOn{-1};
};

class PhaseCountingModel : public TestVoiceModel
{
public:
    static constexpr const char* kPhaseName = "Phase Counting Test Voice";
    const char* GetName() const override { return kPhaseName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new PhaseCountingPatch(this, program); }
    PatchSlotProcessor* CreatePatchSlotProcessor(void* memory) const override
    {
        static_assert(sizeof(RecordingSlotProcessor) <= kPatchSlotSizeB, "the slot processor fits block B");
        return memory != nullptr ? new (memory) RecordingSlotProcessor() : nullptr;
    }

    static int32_t Register() { return Testing::RegisterVoiceModelOnce<PhaseCountingModel>(kPhaseName); }
};

class QmtSoundingPrograms : public ::testing::Test
{
protected:
    QmtSoundingPrograms() : stepper(engine.GetContext())
    {
        Qmt().StopTimer();
        stepper.Start();
        Between([&] {
            auto& tracks = performance.GetTrackList();
            tracks.DeleteAllChildObjects();
            tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
            tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                            kChangeModeDirect);
            Program::PatchList& patches = TheProgram().GetPatches();
            patches.DeleteAllChildObjects();
            patches.CreateChildObjects(-1, 1, kChangeModeDirect);
            patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
            performance.SetLoadState(kLoadStateLoaded);
            performance.AddUse(); // the slot takes it over
            Qmt().InstallInSlot(&performance, 0);
        });
    }
    ~QmtSoundingPrograms() override
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        Qmt().Shutdown();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }
    DynamicTrack& Holder() { return *performance.GetTrackList().GetTrack(0); }
    InstrumentTrack& Track() { return *dynamic_cast<InstrumentTrack*>(Holder().GetTrack()); }
    Program& TheProgram() { return *Track().GetProgram(); }
    PhaseCountingPatch& Patch()
    {
        return *dynamic_cast<PhaseCountingPatch*>(TheProgram().GetPatches().GetSlot(0)->GetPatch());
    }
    void Between(const std::function<void()>& work) { stepper.Between(work); }
    void Block() { stepper.RenderBlock(output.data()); }
    template <typename Condition>
    bool BlocksUntil(Condition&& condition)
    {
        return stepper.RenderUntil(condition, output.data());
    }
    bool UntilPatchActive()
    {
        return BlocksUntil([&] {
            return Holder().GetActivationState() == DynamicTrack::kActive && Track().GetProgram() != nullptr
                   && Patch().GetActivationState() == ProgramPatchBase::kActive;
        });
    }
    void Send(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[3] = {status, data1, data2};
        Qmt().DispatchMidiEvent(MidiMessageContext(), MidiMessage(bytes, 3));
    }

    int32_t modelIndex = PhaseCountingModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    Testing::EngineOwned<Performance> owned =
        Testing::MakeEngineOwned<Performance>("Performance", &engine.GetContext());
    Performance& performance = *owned;
};

TEST_F(QmtSoundingPrograms, TheSynthesisPhasesReachThePatchesOfTheirThread)
{
    // Admission completes in the first phase of the patch's thread.
    ASSERT_TRUE(UntilPatchActive()) << Patch().GetActivationState();
    ASSERT_GE(Patch().GetPatchSlot(), 0);
    stepper.StopDriver();
    const int32_t own = Patch().GetSynthesisThread();
    std::array<int, 3> phase1{};
    std::array<int, 3> phase3{};
    for (int t = 0; t < 3; ++t) {
        phase1[size_t(t)] = Patch().slotPhase1[size_t(t)];
        phase3[size_t(t)] = Patch().slotPhase3[size_t(t)];
    }
    const int velocities = Patch().velocities;
    const int vectors = Patch().vectorSteps;
    stepper.Start();
    constexpr int kBlocks = 5;
    for (int i = 0; i < kBlocks; ++i)
        Block();
    stepper.StopDriver();
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const int expected = t == own ? kBlocks : 0;
        EXPECT_EQ(Patch().slotPhase1[size_t(t)] - phase1[size_t(t)], expected);
        EXPECT_EQ(Patch().slotPhase3[size_t(t)] - phase3[size_t(t)], expected);
    }
    // The second phase visits the patch for every thread's list.
    EXPECT_EQ(Patch().velocities - velocities, 3 * kBlocks);
    EXPECT_EQ(Patch().vectorSteps - vectors, 3 * kBlocks);
    stepper.Start();
}

TEST_F(QmtSoundingPrograms, TheBalanceQueryAssignsTheActivePatchesAThread)
{
    ASSERT_TRUE(UntilPatchActive());
    stepper.StopDriver();
    LoadBalancer::BalanceQuery query;
    query.forcedThread = 2;
    EXPECT_TRUE(Qmt().QueryActivePatchLists(query));
    EXPECT_EQ(Patch().GetSynthesisThread(), 2);
    stepper.Start();
}

TEST_F(QmtSoundingPrograms, ABankChangeStealsTheHeldVoicesAndRebindsTheSampleData)
{
    ASSERT_TRUE(UntilPatchActive());
    Send(MidiStatus::kNoteOn, 60, 100);
    ASSERT_TRUE(BlocksUntil([&] { return engine->GetVoicePool()->GetSoundingVoiceCount() == 1; }));
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    stepper.StopDriver();
    ASSERT_EQ(data->GetVoiceAllocator().CountHeld(), 1);

    SampleBankManager* banks = engine.GetContext().GetSampleBankManager();
    ASSERT_NE(banks, nullptr);
    Qmt().BankAboutToChange(banks, Poco::UUID::null());
    EXPECT_EQ(data->GetVoiceAllocator().CountHeld(), 0) << "no voice reads data that goes";
    EXPECT_EQ(Patch().log, std::vector<std::string>({"detach"}));
    Qmt().BankChanged(banks, Poco::UUID::null());
    EXPECT_EQ(Patch().log, std::vector<std::string>({"detach", "attach"}));
    EXPECT_EQ(Patch().attachedFrom, banks);

    // Around a change made by others: let go, the work, bind again, the rest.
    Patch().log.clear();
    {
        ContextWriteLock lock(&engine.GetContext());
        Qmt().PostToEngine([&] { Patch().log.push_back("work"); }, [&] { Patch().log.push_back("then"); });
        EXPECT_EQ(Patch().log, std::vector<std::string>({"detach", "work", "attach", "then"}));
        Patch().log.clear();
        EXPECT_THROW(Qmt().PostToEngine([] {}, std::function<void()>()), std::bad_function_call);
        EXPECT_TRUE(Patch().log.empty()) << "nothing is let go for an empty closure";
    }
    stepper.Start();
}

TEST_F(QmtSoundingPrograms, EachBlockTheSoundingPatchesPackTheirVoicesIntoFewerVectors)
{
    ASSERT_TRUE(UntilPatchActive());
    VoicePool& pool = *engine->GetVoicePool();
    // Five keys fill one vector and start a second.
    for (uint8_t key = 60; key < 65; ++key)
        Send(MidiStatus::kNoteOn, key, 100);
    ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 5; }));
    ASSERT_EQ(pool.GetVectorsInUse(), 2);
    stepper.StopDriver();
    // Three voices of the full vector end: each vector keeps one voice.
    int32_t ended = 0;
    for (int32_t v = 0; v < pool.GetVectorCount() && ended < 3; ++v) {
        SoundingVoiceVector& vector = pool.GetVector(v);
        int32_t busy = 0;
        for (int32_t lane = 0; lane < 4; ++lane)
            busy += pool.GetVoiceUsage().IsIn(*vector.GetVoice(lane), VoicePool::UsageFree) ? 0 : 1;
        if (busy != 4)
            continue;
        for (int32_t lane = 0; lane < 3; ++lane, ++ended)
            pool.ReleaseVoice(*vector.GetVoice(lane), false);
    }
    ASSERT_EQ(ended, 3);
    ASSERT_EQ(pool.GetVectorsInUse(), 2);
    stepper.Start();
    Block();
    EXPECT_EQ(pool.GetVectorsInUse(), 1) << "the two voices share one vector";
    EXPECT_EQ(pool.GetVoiceUsage().Count(VoicePool::UsageActive), 2);
}

// A cluster stolen in one block is freed in the next before the patches pack their voices,
// so that its lanes count in that packing: what the sub-rate events of that block see.
TEST_F(QmtSoundingPrograms, AClusterStolenTheBlockBeforeIsFreedBeforeThePatchesPack)
{
    ASSERT_TRUE(UntilPatchActive());
    VoicePool& pool = *engine->GetVoicePool();
    // Seven keys: four voices in one vector, three in a second.
    for (uint8_t key = 60; key < 67; ++key)
        Send(MidiStatus::kNoteOn, key, 100);
    ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 7; }));
    ASSERT_EQ(pool.GetVectorsInUse(), 2);
    // Two keys of the full vector end: its two voices are too many for the other's free lane.
    Send(MidiStatus::kNoteOff, 62, 0);
    Send(MidiStatus::kNoteOff, 63, 0);
    ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 5; }));
    Block();
    ASSERT_EQ(pool.GetVectorsInUse(), 2);

    // Key 60 is stolen: its cluster ends now and is freed in the block after the next.
    auto* data = dynamic_cast<SoundingInstrumentTrackData*>(Track().GetCurrentSoundingData());
    ASSERT_NE(data, nullptr);
    VoiceCluster* stolen = data->GetVoiceAllocator().GetKeyLists().Oldest(60);
    ASSERT_NE(stolen, nullptr);
    pool.MarkEnding(*stolen);
    Block();
    ASSERT_EQ(pool.GetVectorsInUse(), 2) << "still ending in the block it was stolen in";

    // With its voice gone, key 61's voice moves into the other vector's free lane before the
    // note of that block is made: one vector is left.
    const uint8_t noteOn[3] = {MidiStatus::kNoteOn, 70, 100};
    ASSERT_TRUE(engine->GetEngine()->GetSubrateEventProcessor()->EnqueueMidi(nullptr, MidiMessage(noteOn, 3)));
    Patch().vectorsAtNoteOn = -1;
    Block();
    EXPECT_EQ(Patch().vectorsAtNoteOn.load(), 1);
}

// The patch runs the processor of its slot in its slot phase: begun once with the block of
// its first run, then run every block while its part is active and its track plays, with
// the block before the first run as the slot's counter; events reach it on the same terms.
TEST_F(QmtSoundingPrograms, TheSlotProcessorIsBegunOnceThenRunsAndTakesEventsWhileItsTrackPlays)
{
    SlotProcessorLog& log = SlotProcessorLog::Get();
    log.Clear();
    ASSERT_TRUE(UntilPatchActive());
    Block();
    stepper.StopDriver();
    PatchSlotManager& slots = *engine->GetPatchSlotManager();
    const int32_t slot = Patch().GetPatchSlot();
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(VoiceModelManager::IsPatchSlotLive(slots, slot, Patch()));
    ASSERT_EQ(log.begins.load(), 1);
    const uint32_t first = log.beginBlock;
    EXPECT_EQ(log.runCounter.load(), first - 1);
    EXPECT_EQ(log.runPatch.load(), &Patch());

    const auto blocksRun = [&](int blocks) {
        const int before = log.runs;
        stepper.Start();
        for (int i = 0; i < blocks; ++i)
            Block();
        stepper.StopDriver();
        return log.runs - before;
    };
    EXPECT_EQ(blocksRun(5), 5);
    EXPECT_EQ(log.runBlock.load(), engine->GetBlockCounter() - 1) << "the record holds the block being run";
    EXPECT_EQ(log.runCounter.load(), first - 1);
    Patch().SendSlotEvent(7, 42);
    EXPECT_EQ(log.events.load(), 1);
    EXPECT_EQ(log.event.load(), 7);
    EXPECT_EQ(log.eventValue.load(), 42);

    // A muted track's slot is not live: no runs, no events, and no second beginning after.
    Track().GetMute().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_FALSE(VoiceModelManager::IsPatchSlotLive(slots, slot, Patch()));
    EXPECT_EQ(blocksRun(3), 0);
    Patch().SendSlotEvent(8, 1);
    EXPECT_EQ(log.events.load(), 1);
    Track().GetMute().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_EQ(blocksRun(2), 2);
    EXPECT_EQ(log.begins.load(), 1);
    EXPECT_EQ(log.runCounter.load(), first - 1);

    // No slot: nothing.
    PatchSlotRecord record;
    record.blockCount = engine->GetBlockCounter();
    VoiceModelManager::RunPatchSlot(slots, -1, Patch(), record);
    VoiceModelManager::SendPatchSlotEvent(slots, -1, Patch(), 9, 9);
    EXPECT_FALSE(VoiceModelManager::IsPatchSlotLive(slots, -1, Patch()));
    EXPECT_EQ(log.begins.load(), 1);
    EXPECT_EQ(log.events.load(), 1);
    stepper.Start();
}

} // namespace
} // namespace Corvane
