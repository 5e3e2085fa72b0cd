#pragma once

// The fixture of the voice allocator's note-off, pedal and stealing tests: a track of the
// real engine whose program plays patches of a test voice model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "FixedStepCycleCounter.h"
#include "InstrumentTrack.h"
#include "MidiStatus.h"
#include "NoteRequest.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceTestSupport.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "SoundingInstrumentTrackData.h"
#include "SoundingVoiceVector.h"
#include "SynthLimits.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "TimbreVoiceAllocator.h"
#include "VectorEGPool.h"
#include "Track.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoiceAssignmentSettings.h"
#include "VoiceCluster.h"
#include "VoiceModelManager.h"
#include "VoicePool.h"
#include "VoiceRecordPool.h"

namespace Corvane {
namespace AllocatorTesting {

using Testing::DirectoryPerformance;
using Testing::TestEngine;
using Testing::TestVoiceModel;

inline MidiMessage Note(uint8_t status, uint8_t key, uint8_t velocity)
{
    const uint8_t bytes[] = {status, key, velocity};
    return MidiMessage(bytes, 3);
}

// A patch of the tests' voice model that makes a set number of voices per note.
class HeldNotePatch : public ProgramPatchOff
{
public:
    using ProgramPatchOff::ProgramPatchOff;

    int32_t StartVoices(const MidiMessage& message, NoteRequestEntry& entry) override
    {
        VoiceRecordPool& pool = *GetContext()->GetVoiceRecordPool();
        for (int32_t i = 0; i < voicesPerNote; ++i) {
            VoiceRecord* record = pool.Acquire();
            record->patch = this;
            record->voice = nullptr;
            record->startListener = nullptr;
            record->waveSequenceState = nullptr;
            record->vectorEG = nullptr;
            if (withVectorEG)
                if (VectorEGPool* vectorEGs = VectorEGPool::OfProduct(GetContext()))
                    if (PerformanceVectorEG* vectorEG = vectorEGs->AcquireEntry(*this))
                        vectorEGs->AddUser(*vectorEG, *record);
            record->triggerMessage = message;
            record->secondMessage = message;
            record->cost = TestVoiceModel::kVoiceCost;
            record->streamingBuffers = streamingBuffers;
            record->startClass = startClass;
            record->equivalentVoices = 1;
            record->ownCluster = ownCluster;
            entry.Append(record);
        }
        return voicesPerNote;
    }
    int32_t GetReadiness() const override { return readiness; }
    int32_t GetVectorCost() const override { return TestVoiceModel::kVectorCost; }
    void ProcessVoiceVector(SoundingVoiceVector& vector) override
    {
        Testing::TestVoiceVectorProcessor::ProcessVector(vector);
    }
    bool SupportsChords() const override { return chords; }
    bool SupportsUnison() const override { return unison; }
    bool HandlesDamperVelocity(const ChannelValuesBase&) const override { return handlesDamper; }

    int32_t voicesPerNote = 1;
    int32_t streamingBuffers = 0; // per voice
    bool chords = true;
    bool unison = true;
    // Whether the model plays the damper into its voices itself.
    bool handlesDamper = false;
    // Whether each voice asks for a cluster of its own.
    bool ownCluster = false;
    // Whether its voices follow the performance's vector envelope.
    bool withVectorEG = false;
    int32_t readiness = 1;
    int32_t startClass = 0;
    // Keys the patch holds on release (a hold range); bottom above top: none.
    int32_t holdBottom = 1;
    int32_t holdTop = 0;
    bool IsKeyHeld(int32_t key) const override { return key >= holdBottom && key <= holdTop; }
    // 0: a sounding key takes no second voice; 1: cut it; 2: play beside it.
    int32_t sameKeyPolicy = 2;
    int32_t GetSameKeyPolicy(int32_t) const override { return sameKeyPolicy; }
};

class HeldNoteModel : public TestVoiceModel
{
public:
    HeldNoteModel() = default;
    explicit HeldNoteModel(int32_t type) : TestVoiceModel(type) {}

    static constexpr const char* kHeldNoteModelName = "Held Note Test Voice";
    const char* GetName() const override { return kHeldNoteModelName; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new HeldNotePatch(this, program); }

    static int32_t Register() { return Testing::RegisterVoiceModelOnce<HeldNoteModel>(kHeldNoteModelName); }
};

// The same patches, playing on three MIDI channels.
class ThreeChannelHeldNoteModel : public HeldNoteModel
{
public:
    static constexpr int32_t kThreeChannelType = 95;
    static constexpr const char* kThreeChannelName = "Held Note Test Voice On Three Channels";
    ThreeChannelHeldNoteModel() : HeldNoteModel(kThreeChannelType) { SetChannelCount(3); }
    const char* GetName() const override { return kThreeChannelName; }

    static int32_t Register() { return Testing::RegisterVoiceModelOnce<ThreeChannelHeldNoteModel>(kThreeChannelName); }
};

struct AllocatorPatchLimit
{
    explicit AllocatorPatchLimit(int32_t perProgram)
    {
        SynthLimits::Configuration configuration;
        configuration.maxNumPatchesPerProgram = perProgram;
        configuration.maxNumPatchesPerPerformance = 2 * perProgram;
        SynthLimits::SetConfiguration(configuration);
    }
    ~AllocatorPatchLimit() { SynthLimits::SetConfiguration(SynthLimits::Configuration()); }
};

inline int32_t AllocatorCeilQuarter(int32_t n)
{
    return (n + 3) / 4;
}

class AllocatorTest : public ::testing::Test
{
protected:
    AllocatorTest() : AllocatorTest(TestEngine::Options()) {}
    explicit AllocatorTest(const TestEngine::Options& options) : engine(options)
    {
        performance.QmtStateMachine::Start();
        performance.GetTrackList().CreateChildObjects(-1, 1, kChangeModeDirect);
        holder = performance.GetTrackList().GetTrack(0);
        holder->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
        VoiceCluster::SeedRandom(kSeed);
    }

    EngineContext& Context() { return engine.GetContext(); }
    VoicePool& Pool() { return *Context().GetVoicePool(); }
    void Block()
    {
        Testing::RunOwnerBlock(Context(), [this] { holder->UpdateActivation(); });
    }
    Program& TheProgram() { return *dynamic_cast<InstrumentTrack*>(holder->GetTrack())->GetProgram(); }
    SoundingInstrumentTrackData& Data()
    {
        return *dynamic_cast<SoundingInstrumentTrackData*>(holder->GetTrack()->GetCurrentSoundingData());
    }
    TimbreVoiceAllocator& Allocator() { return Data().GetVoiceAllocator(); }

    // The track sounding with patches of the given voices per note, loaded and active.
    std::vector<HeldNotePatch*> Play(const std::vector<int32_t>& voicesPerNote)
    {
        Block();
        Program::PatchList& patches = TheProgram().GetPatches();
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, int(voicesPerNote.size()), kChangeModeDirect);
        std::vector<HeldNotePatch*> made;
        for (int i = 0; i < patches.GetNumChildren(); ++i) {
            patches.GetSlot(i)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
            auto* patch = dynamic_cast<HeldNotePatch*>(patches.GetSlot(i)->GetPatch());
            if (patch == nullptr)
                continue;
            patch->voicesPerNote = voicesPerNote[size_t(i)];
            made.push_back(patch);
        }
        Block();
        return made;
    }
    void Retype(int slot, int32_t model)
    {
        TheProgram().GetPatches().GetSlot(slot)->GetTypeParameter().SetValue(IntValue(model), kChangeModeDirect);
    }
    // The track sounding with patches of the test voice model itself, loaded and active.
    std::vector<Testing::TestVoicePatch*> PlayTestVoices(int count)
    {
        Play(std::vector<int32_t>(size_t(count), 1));
        std::vector<Testing::TestVoicePatch*> made;
        for (int i = 0; i < count; ++i) {
            Retype(i, testModelIndex);
            made.push_back(dynamic_cast<Testing::TestVoicePatch*>(TheProgram().GetPatches().GetSlot(i)->GetPatch()));
        }
        Block();
        return made;
    }
    // Through the track's sounding data, which tracks the held keys first.
    void Press(uint8_t key, uint8_t velocity = 100)
    {
        Data().HandleMidiEvent(0, Note(MidiStatus::kNoteOn, key, velocity));
    }
    void Lift(uint8_t key, uint8_t velocity = 0)
    {
        Data().HandleMidiEvent(0, Note(MidiStatus::kNoteOff, key, velocity));
    }
    void Control(uint8_t controller, uint8_t value)
    {
        Data().HandleMidiEvent(0, Note(MidiStatus::kControlChange, controller, value));
    }
    // A note the budget check queued replays a block later.
    void Settle()
    {
        if (Allocator().GetPendingCount() == 0)
            return;
        Allocator().MarkDirty();
        Context().AdvanceBlockCounter();
        Allocator().ProcessPendingNotes(UINT64_MAX);
        EXPECT_EQ(Allocator().GetPendingCount(), 0);
    }
    int32_t ActiveClusters() { return Pool().GetClusterUsage().Count(VoicePool::UsageActive); }
    int32_t ActiveVoices() { return Pool().GetVoiceUsage().Count(VoicePool::UsageActive); }
    VoiceCluster* ClusterOn(int32_t key) { return Allocator().GetKeyLists().Oldest(key); }
    // The last block left the full reserve: two voices may start per call.
    void AtEase() { Context().GetEngine()->GetSystemCost()->UpdateForBlock(0.25f, 8.0f, 0); }

    static constexpr uint32_t kSeed = 0x2468ACEu;
    AllocatorPatchLimit limit{4};
    int32_t modelIndex = HeldNoteModel::Register();
    int32_t threeChannelModelIndex = ThreeChannelHeldNoteModel::Register();
    int32_t testModelIndex = TestVoiceModel::Register();
    TestEngine engine;
    Testing::EnginePerformance owner{&engine.GetContext()};
    DirectoryPerformance& performance = *owner;
    DynamicTrack* holder = nullptr;
};

inline int32_t HoldingStateOf(TimbreVoiceAllocator& allocator, VoiceCluster& cluster)
{
    return allocator.HoldingStateOf(cluster);
}

} // namespace AllocatorTesting
} // namespace Corvane
