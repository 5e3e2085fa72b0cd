// The per-block steps walk typed lists that the patch lists and the performance keep beside
// the object tree. Whatever changes the tree between two blocks (patches and tracks added,
// removed and rearranged, a patch's model or a track's kind switched, a program replaced,
// a patch or a track deleted while it sounds) the next block visits exactly what a walk of
// the tree finds, in the tree's order, and the blocks allocate nothing; lists changed from
// an edit thread while the blocks render reach the engine side whole.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AudioThreadExpectations.h"
#include "ContextWriteLock.h"
#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "FixedStepCycleCounter.h"
#include "InstrumentTrack.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "Mixer.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SoundingInstrumentTrackData.h"
#include "SynthLimits.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoicePool.h"

#include "Bank/Program.pb.h"

namespace Corvane {
namespace {

using Testing::CountingAllocator;
using Testing::OfflineBlockStepper;
using Testing::TestEngine;
using Testing::TestVoiceModel;
using Testing::TestVoicePatch;

// One visit of the second synthesis phase: the patch and the thread index it ran for.
struct PhaseVisit
{
    const ProgramPatchBase* patch = nullptr;
    int32_t thread = -1;
    bool operator==(const PhaseVisit& other) const { return patch == other.patch && thread == other.thread; }
};

std::ostream& operator<<(std::ostream& stream, const PhaseVisit& visit)
{
    return stream << visit.patch << "@" << visit.thread;
}

// Where the logging patches note their second phase, without allocating or locking.
class PhaseVisitLog
{
public:
    static constexpr int kCapacity = 512;

    static PhaseVisitLog& Get()
    {
        static PhaseVisitLog log;
        return log;
    }
    void Clear() { count.store(0, std::memory_order_release); }
    void Note(const ProgramPatchBase* patch, int32_t thread)
    {
        const int index = count.fetch_add(1, std::memory_order_acq_rel);
        if (index < kCapacity) {
            patches[size_t(index)].store(patch, std::memory_order_release);
            threads[size_t(index)].store(thread, std::memory_order_release);
        }
    }
    std::vector<PhaseVisit> Visits() const
    {
        std::vector<PhaseVisit> visits;
        const int noted = std::min(count.load(std::memory_order_acquire), kCapacity);
        for (int i = 0; i < noted; ++i)
            visits.push_back({patches[size_t(i)].load(std::memory_order_acquire),
                              threads[size_t(i)].load(std::memory_order_acquire)});
        return visits;
    }

private:
    std::atomic<int> count{0};
    std::array<std::atomic<const ProgramPatchBase*>, kCapacity> patches{};
    std::array<std::atomic<int32_t>, kCapacity> threads{};
};

class LoggingPatch : public TestVoicePatch
{
public:
    using TestVoicePatch::TestVoicePatch;

    void OnPhase2Vectors(IntrusiveList<SoundingVoiceVector>& vectors) override
    {
        for (int32_t thread = 0; thread < 3; ++thread)
            if (&vectors == &GetThreadVectors(thread))
                PhaseVisitLog::Get().Note(this, thread);
    }
};

// Two models of the logging patch, so that a switch of model makes a patch of another class.
template <int32_t Type>
class LoggingModel : public TestVoiceModel
{
public:
    LoggingModel() : TestVoiceModel(Type) {}
    const char* GetName() const override { return Name(); }
    ProgramPatchBase* CreatePatch(Program* program) override { return new LoggingPatch(this, program); }

    static const char* Name() { return Type == kFirstType ? "Logging Test Voice" : "Other Logging Test Voice"; }
    static int32_t Register() { return Testing::RegisterVoiceModelOnce<LoggingModel>(Name()); }

    static constexpr int32_t kFirstType = 86;
};
using FirstLoggingModel = LoggingModel<86>;
using SecondLoggingModel = LoggingModel<87>;

// Room for three patches in each program of two tracks and the ones added, before the
// engine sizes its patch slots.
struct ListLimits
{
    ListLimits()
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = 3;
        configuration.maxNumPatchesPerPerformance = 9;
        SynthLimits::SetConfiguration(configuration);
    }
    ~ListLimits() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

// Public: the table of changes below works on it from outside.
class EngineLists : public ::testing::Test
{
public:
    static constexpr int kTracks = 2;
    static constexpr int kPatchesPerTrack = 2;

    EngineLists() : stepper(engine.GetContext())
    {
        Qmt().StopTimer();
        stepper.Start();
        Between([&] {
            TrackList& tracks = Tracks();
            tracks.DeleteAllChildObjects();
            for (int t = 0; t < kTracks; ++t)
                AddInstrumentTrack(kPatchesPerTrack);
            performance.SetLoadState(kLoadStateLoaded);
            performance.AddUse(); // the slot takes it over
            Qmt().InstallInSlot(&performance, 0);
        });
    }
    ~EngineLists() override
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        Qmt().Shutdown();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }
    TrackList& Tracks() { return performance.GetTrackList(); }
    InstrumentTrack* Instrument(int t) { return dynamic_cast<InstrumentTrack*>(Tracks().GetTrack(t)->GetTrack()); }
    Program::PatchList& Patches(int t) { return Instrument(t)->GetProgram()->GetPatches(); }
    void Between(const std::function<void()>& work) { stepper.Between(work); }
    void Block() { stepper.RenderBlock(output.data()); }

    // Appends an instrument track whose program holds patches of the first logging model.
    void AddInstrumentTrack(int patches)
    {
        TrackList& tracks = Tracks();
        ASSERT_EQ(tracks.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        DynamicTrack* holder = tracks.GetTrack(tracks.GetNumChildren() - 1);
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        Program::PatchList& list = dynamic_cast<InstrumentTrack*>(holder->GetTrack())->GetProgram()->GetPatches();
        list.DeleteAllChildObjects();
        for (int i = 0; i < patches; ++i)
            AddPatch(list, firstModel);
    }
    static void AddPatch(Program::PatchList& list, int32_t model)
    {
        ASSERT_EQ(list.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        list.GetSlot(list.GetNumChildren() - 1)->GetTypeParameter().SetValue(IntValue(model), kChangeModeDirect);
    }

    template <typename Condition>
    bool BlocksUntil(Condition&& condition)
    {
        return stepper.RenderUntil(condition, output.data());
    }
    // Every track sounds and every patch of its program is admitted.
    bool AllActive()
    {
        for (int t = 0; t < Tracks().GetNumChildren(); ++t) {
            DynamicTrack* holder = Tracks().GetTrack(t);
            if (holder->GetActivationState() != DynamicTrack::kActive || Instrument(t) == nullptr
                || Instrument(t)->HasRunningChange())
                return false;
            for (int i = 0; i < Patches(t).GetNumChildren(); ++i)
                if (Patches(t).GetSlot(i)->GetPatch()->GetActivationState() != ProgramPatchBase::kActive)
                    return false;
        }
        return true;
    }
    bool UntilAllActive()
    {
        return BlocksUntil([&] { return AllActive(); });
    }

    // What the second phase of a block must visit, found through the object tree: for each
    // thread index, every active instrument track in order that its type switch does not
    // hold, its current sounding data and then its older ones, each while active or
    // deactivating, and every logging patch of their programs.
    std::vector<PhaseVisit> TreeWalk()
    {
        std::vector<const ProgramPatchBase*> patches;
        for (int t = 0; t < Tracks().GetNumChildren(); ++t) {
            DynamicTrack* holder = Tracks().GetTrack(t);
            const int32_t state = holder->GetActivationState();
            if (holder->GetPauseCount() != 0
                || (state != DynamicTrack::kActive && state != DynamicTrack::kDeactivating))
                continue;
            auto* track = dynamic_cast<InstrumentTrack*>(holder->GetTrack());
            if (track == nullptr)
                continue;
            const auto add = [&patches](SoundingTrackData* data) {
                auto* instrument = dynamic_cast<SoundingInstrumentTrackData*>(data);
                if (instrument == nullptr || !instrument->IsActiveOrDeactivating() || !instrument->GetProgram())
                    return;
                Program::PatchList& list = instrument->GetProgram()->GetPatches();
                for (int i = 0; i < list.GetNumChildren(); ++i)
                    if (auto* patch = dynamic_cast<LoggingPatch*>(list.GetSlot(i)->GetPatch()))
                        patches.push_back(patch);
            };
            add(track->GetCurrentSoundingData());
            for (const auto& data : track->GetReleasedSoundingData())
                add(data.get());
        }
        std::vector<PhaseVisit> visits;
        for (int32_t thread = 0; thread < 3; ++thread)
            for (const ProgramPatchBase* patch : patches)
                visits.push_back({patch, thread});
        return visits;
    }
    // The engine's lists name what the tree holds, in its order: the tracks, what kind each
    // holds, and the patch slots of every program the tracks play or fade out.
    void ExpectListsMatchTheTree()
    {
        const std::vector<Performance::EngineTrack>& entries = performance.GetEngineTracks();
        ASSERT_EQ(entries.size(), size_t(Tracks().GetNumChildren()));
        for (int t = 0; t < Tracks().GetNumChildren(); ++t) {
            SCOPED_TRACE(t);
            DynamicTrack* holder = Tracks().GetTrack(t);
            const Performance::EngineTrack& entry = entries[size_t(t)];
            EXPECT_EQ(entry.holder, holder);
            EXPECT_EQ(entry.track, holder->GetTrack());
            EXPECT_EQ(entry.instrument, dynamic_cast<InstrumentTrack*>(holder->GetTrack()));
            EXPECT_EQ(entry.hasSolo, holder->GetTrack()->HasSolo());
            auto* track = dynamic_cast<InstrumentTrack*>(holder->GetTrack());
            if (track == nullptr)
                continue;
            std::vector<Program*> programs = {track->GetProgram().get()};
            if (auto* data = dynamic_cast<SoundingInstrumentTrackData*>(track->GetCurrentSoundingData()))
                programs.push_back(data->GetProgram().get());
            for (const auto& data : track->GetReleasedSoundingData())
                if (auto* released = dynamic_cast<SoundingInstrumentTrackData*>(data.get()))
                    programs.push_back(released->GetProgram().get());
            for (Program* program : programs) {
                Program::PatchList& list = program->GetPatches();
                std::vector<DynamicProgramPatch*> slots;
                for (int i = 0; i < list.GetNumChildren(); ++i)
                    slots.push_back(list.GetSlot(i));
                EXPECT_EQ(list.GetEngineSlots(), slots);
            }
        }
    }
    // One block, counted on the audio threads; what its second phase visited. Where the
    // allocation hooks are not linked (the sanitizer builds) the counts stay 0.
    std::vector<PhaseVisit> CountedBlock()
    {
        PhaseVisitLog::Get().Clear();
        {
            CountingAllocator::AudioThreadWindow window;
            Block();
        }
        EXPECT_TRUE(Testing::StayedRealTime());
        return PhaseVisitLog::Get().Visits();
    }
    void Send(uint8_t status, uint8_t key)
    {
        const uint8_t bytes[3] = {status, key, uint8_t(status == MidiStatus::kNoteOn ? 100 : 0)};
        Qmt().DispatchMidiEvent(MidiMessageContext(), MidiMessage(bytes, 3));
    }
    // A stored program of the given number of patches of the first logging model.
    std::string ProgramBytes(const char* name, int patches)
    {
        Program scratch("", nullptr, nullptr);
        scratch.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
        for (int i = 0; i < patches; ++i)
            AddPatch(scratch.GetPatches(), firstModel);
        TavuProtocolMessage::Program message;
        scratch.WriteToMessage(message);
        std::string bytes;
        message.SerializeToString(&bytes);
        return bytes;
    }

    // Two audio inputs and a second output beside the main one, before the performance makes
    // its channels for them.
    bool AddPorts()
    {
        Mixer& mixer = *engine->GetMixer();
        return mixer.GetInputs().Add(std::make_unique<AudioInput>("In 1", "Input 1"))
               && mixer.GetInputs().Add(std::make_unique<AudioInput>("In 2", "Input 2"))
               && mixer.GetOutputs().Add(std::make_unique<AudioOutput>("Out 2", "Output 2"));
    }

    ListLimits limits;
    int32_t firstModel = FirstLoggingModel::Register();
    int32_t secondModel = SecondLoggingModel::Register();
    Testing::FixedStepCycleCounter cycles;
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    bool portsAdded = AddPorts();
    Testing::EngineOwned<Performance> owned =
        Testing::MakeEngineOwned<Performance>("Performance", &engine.GetContext());
    Performance& performance = *owned;
};

struct TreeChange
{
    const char* name;
    std::function<void(EngineLists&)> change;
};

class EngineListChanges : public EngineLists, public ::testing::WithParamInterface<TreeChange>
{
};

// Changes whose effect the very next block shows.
TEST_P(EngineListChanges, TheNextBlockVisitsWhatTheTreeHolds)
{
    ASSERT_TRUE(UntilAllActive());
    const std::vector<PhaseVisit> before = TreeWalk();
    ASSERT_EQ(before.size(), size_t(3 * kTracks * kPatchesPerTrack));
    ASSERT_EQ(CountedBlock(), before);

    Between([&] { GetParam().change(*this); });
    ExpectListsMatchTheTree();
    const std::vector<PhaseVisit> expected = TreeWalk();
    ASSERT_NE(expected, before) << "the change shows in the tree";
    EXPECT_EQ(CountedBlock(), expected);
    // And in every block after it.
    EXPECT_EQ(CountedBlock(), TreeWalk());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EngineListChanges,
    ::testing::Values(
        TreeChange{"PatchAdded", [](EngineLists& test) { EngineLists::AddPatch(test.Patches(0), test.firstModel); }},
        TreeChange{"FirstPatchRemoved",
                   [](EngineLists& test) { test.Patches(0).DeleteChildObjects(0, 1, kChangeModeDirect); }},
        TreeChange{"LastPatchRemoved",
                   [](EngineLists& test) { test.Patches(1).DeleteChildObjects(1, 1, kChangeModeDirect); }},
        TreeChange{"PatchesRearranged",
                   [](EngineLists& test) {
                       test.Patches(1).RearrangeChildObjects({1, 0});
                   }},
        TreeChange{"PatchModelSwitched",
                   [](EngineLists& test) {
                       test.Patches(0).GetSlot(1)->GetTypeParameter().SetValue(IntValue(test.secondModel),
                                                                               kChangeModeDirect);
                   }},
        TreeChange{"FirstTrackRemoved",
                   [](EngineLists& test) { test.Tracks().DeleteChildObjects(0, 1, kChangeModeDirect); }},
        TreeChange{"TracksRearranged",
                   [](EngineLists& test) {
                       test.Tracks().RearrangeChildObjects({1, 0});
                   }},
        TreeChange{"TrackSwitchedOff",
                   [](EngineLists& test) {
                       test.Tracks().GetTrack(1)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kOff)),
                                                                              kChangeModeDirect);
                   }}),
    [](const ::testing::TestParamInfo<TreeChange>& info) { return std::string(info.param.name); });

TEST_F(EngineLists, AnAddedTrackIsPreparedInTheNextBlockAndItsPatchesVisitedOnceItSounds)
{
    ASSERT_TRUE(UntilAllActive());
    Between([&] { AddInstrumentTrack(1); });
    ExpectListsMatchTheTree();
    DynamicTrack& added = *Tracks().GetTrack(kTracks);
    ASSERT_EQ(added.GetActivationState(), DynamicTrack::kInactive);
    ASSERT_EQ(added.GetPostingState(), DynamicTrack::kNothingPosted);
    CountedBlock();
    EXPECT_NE(added.GetPostingState(), DynamicTrack::kNothingPosted) << "the block prepared the new track";
    ASSERT_TRUE(UntilAllActive());
    const std::vector<PhaseVisit> expected = TreeWalk();
    ASSERT_EQ(expected.size(), size_t(3 * (kTracks * kPatchesPerTrack + 1)));
    EXPECT_EQ(CountedBlock(), expected);
}

// A track that changes its kind has a new object: once it sounds again as an instrument
// track, its new program's patches are visited.
TEST_F(EngineLists, ATrackSwitchedOffAndBackIsVisitedWithItsNewProgram)
{
    ASSERT_TRUE(UntilAllActive());
    Between([&] {
        DynamicTrack& holder = *Tracks().GetTrack(0);
        holder.GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kOff)), kChangeModeDirect);
        holder.GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        Patches(0).DeleteAllChildObjects();
        for (int i = 0; i < 3; ++i)
            AddPatch(Patches(0), secondModel);
    });
    ExpectListsMatchTheTree();
    ASSERT_TRUE(UntilAllActive());
    const std::vector<PhaseVisit> expected = TreeWalk();
    ASSERT_EQ(expected.size(), size_t(3 * (3 + kPatchesPerTrack)));
    EXPECT_EQ(CountedBlock(), expected);
    // "Solo" of the new object counts in the next block's mixer step.
    EXPECT_FALSE(performance.IsSoloActive());
    Between([&] { Instrument(0)->GetSolo().SetValue(IntValue(1), kChangeModeDirect); });
    CountedBlock();
    EXPECT_TRUE(performance.IsSoloActive());
}

// The replaced program fades out from the track's older sounding data while the new one
// sounds: both are visited, the new one first.
TEST_F(EngineLists, AReplacedProgramIsVisitedBesideTheOneThatFadesOut)
{
    ASSERT_TRUE(UntilAllActive());
    Send(MidiStatus::kNoteOn, 60);
    ASSERT_TRUE(
        BlocksUntil([&] { return engine->GetVoicePool()->GetSoundingVoiceCount() == kTracks * kPatchesPerTrack; }));
    Program* old = Instrument(0)->GetProgram().get();
    const std::string replacement = ProgramBytes("Replacement", 3);
    Between([&] { Instrument(0)->ChangeProgramFromBuffer(replacement); });
    ASSERT_TRUE(BlocksUntil([&] { return Instrument(0)->GetProgram().get() != old && AllActive(); }));
    ExpectListsMatchTheTree();
    const std::vector<PhaseVisit> expected = TreeWalk();
    EXPECT_EQ(CountedBlock(), expected);
    size_t perThread = 0;
    for (const PhaseVisit& visit : expected)
        perThread += visit.thread == 0 ? 1 : 0;
    EXPECT_GE(perThread, size_t(3 + kPatchesPerTrack)) << "the new program and the other track";
}

// Deleted while their voices sound: the next block no longer visits them.
TEST_F(EngineLists, APatchOrTrackDeletedWhileItSoundsIsGoneFromTheNextBlock)
{
    ASSERT_TRUE(UntilAllActive());
    VoicePool& pool = *engine->GetVoicePool();
    Send(MidiStatus::kNoteOn, 60);
    Send(MidiStatus::kNoteOn, 64);
    ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 2 * kTracks * kPatchesPerTrack; }));

    Between([&] { Patches(0).DeleteChildObjects(0, 1, kChangeModeDirect); });
    ExpectListsMatchTheTree();
    std::vector<PhaseVisit> expected = TreeWalk();
    ASSERT_EQ(expected.size(), size_t(3 * (kTracks * kPatchesPerTrack - 1)));
    EXPECT_EQ(CountedBlock(), expected);

    Between([&] { Tracks().DeleteChildObjects(1, 1, kChangeModeDirect); });
    ExpectListsMatchTheTree();
    expected = TreeWalk();
    ASSERT_EQ(expected.size(), size_t(3 * (kPatchesPerTrack - 1)));
    EXPECT_EQ(CountedBlock(), expected);
    // A patch that goes ends the voices its track holds: everything is given back.
    EXPECT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 0 && pool.GetVectorsInUse() == 0; }))
        << pool.GetSoundingVoiceCount();
}

// Changed from an edit thread under the write lock while the blocks render: each change
// waits on the engine call queue for a block of this thread, the blocks allocate nothing
// meanwhile, and the block after the last change visits what the tree holds.
TEST_F(EngineLists, ListsChangedWhileBlocksRenderReachTheEngineWhole)
{
    ASSERT_TRUE(UntilAllActive());
    std::atomic<bool> edited{false};
    std::thread editor([&] {
        ContextWriteLock lock(&engine.GetContext());
        Patches(0).RearrangeChildObjects({1, 0});
        Patches(1).DeleteChildObjects(0, 1, kChangeModeDirect);
        Tracks().RearrangeChildObjects({1, 0});
        // Of the kind "Off" both: a switch of kind would run under the blocks.
        Patches(0).CreateChildObjects(-1, 1, kChangeModeDirect);
        Tracks().CreateChildObjects(-1, 1, kChangeModeDirect);
        Tracks().DeleteChildObjects(0, 1, kChangeModeDirect);
        edited = true;
    });
    bool inTime = true;
    {
        // No sleep here: the window counts waits on this thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        CountingAllocator::AudioThreadWindow window;
        while (!edited.load() && inTime) {
            Block();
            inTime = std::chrono::steady_clock::now() < deadline;
        }
    }
    EXPECT_TRUE(Testing::StayedRealTime());
    ASSERT_TRUE(inTime) << "the edits wait for blocks";
    editor.join();
    ExpectListsMatchTheTree();
    const std::vector<PhaseVisit> expected = TreeWalk();
    ASSERT_EQ(expected.size(), size_t(3 * kPatchesPerTrack)) << "the first track with its two patches is left";
    EXPECT_EQ(CountedBlock(), expected);
}

// The audio channels follow a rearrangement at once, also while the performance sounds.
TEST_F(EngineLists, TheAudioChannelListsFollowTheirChildren)
{
    ASSERT_TRUE(portsAdded);
    const auto inTreeOrder = [](auto& list) {
        std::vector<const ServerObject*> children;
        for (int i = 0; i < list.GetNumChildren(); ++i)
            children.push_back(list.GetChannel(i));
        return children;
    };
    const auto engineOrder = [](auto& list) {
        return std::vector<const ServerObject*>(list.GetEngineChannels().begin(), list.GetEngineChannels().end());
    };
    Performance::AudioInputChannelList& inputs = performance.GetAudioInputs();
    Performance::AudioOutputChannelList& outputs = performance.GetAudioOutputs();
    ASSERT_EQ(inputs.GetNumChildren(), 2);
    ASSERT_EQ(outputs.GetNumChildren(), 2);
    const std::vector<const ServerObject*> inputsBefore = inTreeOrder(inputs);
    EXPECT_EQ(engineOrder(inputs), inputsBefore);
    EXPECT_EQ(engineOrder(outputs), inTreeOrder(outputs));
    ASSERT_TRUE(UntilAllActive());
    Between([&] {
        inputs.RearrangeChildObjects({1, 0});
        outputs.RearrangeChildObjects({1, 0});
    });
    ASSERT_NE(inTreeOrder(inputs), inputsBefore);
    EXPECT_EQ(engineOrder(inputs), inTreeOrder(inputs));
    EXPECT_EQ(engineOrder(outputs), inTreeOrder(outputs));
    CountedBlock();
}

} // namespace
} // namespace Corvane
