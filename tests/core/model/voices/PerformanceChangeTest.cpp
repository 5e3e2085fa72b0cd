// Performance changes played on the engine one after another: each change gives back what
// the outgoing performance held (its tracks' sounding data with their mixer channels,
// patch slots and fixed cost), and the incoming one plays on every track.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "AudioThreadExpectations.h"
#include "ContextWriteLock.h"
#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EventManager.h"
#include "EveryTrackPlays.h"
#include "InstrumentTrack.h"
#include "Mixer.h"
#include "OfflineBlockStepper.h"
#include "ParameterSmoother.h"
#include "PatchSlotManager.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingPerformanceFixture.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SystemCost.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane {
namespace PerformanceChangeTests {
namespace {

using Testing::TestVoiceModel;

constexpr int32_t kTracks = 4;

// The test voice model is registered before the engine is made, so that the engine's slots
// fit its patches.
struct RegistersTheTestModel
{
    int32_t modelIndex = TestVoiceModel::Register();
};

class PerformanceChange : protected RegistersTheTestModel, public Testing::PlayingPerformanceFixture
{
protected:
    PerformanceChange() { engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect); }

    Mixer::ChannelSlots& MixerSlots() { return engine->GetMixer()->GetChannelSlots(); }
    PatchSlotManager& PatchSlots() { return *engine->GetPatchSlotManager(); }
    SystemCost& Cost() { return *engine->GetEngine()->GetSystemCost(); }
    void Block() { Blocks(1); }
    // Four instrument tracks, each program with one patch of the test model; its row.
    int64_t StoreFourTracks(const std::string& name, bool hold = false)
    {
        int64_t row = 0;
        Between([&] {
            Performance stored("", &engine.GetContext());
            stored.GetNameParameter().SetValue(TextValue(name), kChangeModeDirect);
            stored.GetHold().SetValue(IntValue(hold ? 1 : 0), kChangeModeDirect);
            TrackList& tracks = stored.GetTrackList();
            tracks.DeleteAllChildObjects();
            tracks.CreateChildObjects(-1, kTracks, kChangeModeDirect);
            for (int t = 0; t < kTracks; ++t) {
                tracks.GetTrack(t)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                                kChangeModeDirect);
                auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(t)->GetTrack());
                ASSERT_NE(track, nullptr);
                Program::PatchList& patches = track->GetProgram()->GetPatches();
                patches.DeleteAllChildObjects();
                patches.CreateChildObjects(-1, 1, kChangeModeDirect);
                patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
            }
            row = stored.WriteToDatabase(0, nullptr);
        });
        return row;
    }
    // Rendering blocks until every track of the performance plays.
    bool EveryTrackPlays(Performance& performance)
    {
        return BlocksUntil([&] { return Testing::EveryTrackPlays(performance); });
    }
};

TEST_F(PerformanceChange, EachChangeLeavesWhatTheSelectedPerformanceAloneHolds)
{
    const int64_t rows[] = {StoreFourTracks("A"), StoreFourTracks("B"), StoreFourTracks("C")};
    for (int64_t row : rows)
        ASSERT_GT(row, 0);
    ASSERT_GE(MixerSlots().GetSlotCount(), 2 * kTracks) << "room for two performances";
    EventManager& events = *engine->GetEngine()->GetEventManager();
    VoicePool& pool = *engine->GetVoicePool();
    for (int change = 0; change < 9; ++change) {
        SCOPED_TRACE("change " + std::to_string(change));
        Performance* selected = Select(rows[change % 3]);
        ASSERT_NE(selected, nullptr);
        ASSERT_TRUE(TransitionOver(selected));
        ASSERT_TRUE(EveryTrackPlays(*selected));
        // One mixer channel, one patch slot and the fixed mixer cost of a track for each of
        // its tracks, and no more: the outgoing one gave everything back.
        CostRecord held;
        Between([&] {
            EXPECT_EQ(MixerSlots().GetUsedCount(), kTracks);
            EXPECT_EQ(MixerSlots().GetReservations(), 0);
            EXPECT_EQ(PatchSlots().GetUsedCount(), kTracks);
            selected->GetCost(held);
            EXPECT_EQ(Cost().GetMixerActive(), held.mixer);
            EXPECT_EQ(Cost().GetSynthesisActive(), held.synthesis);
        });
        EXPECT_GE(held.mixer, kTracks * Track::kFixedMixerCost);
        // A key plays one voice on every track, and its release ends them.
        FromAnotherThread([&] { events.NoteOn(1, 60, 100); });
        EXPECT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == kTracks; }))
            << pool.GetSoundingVoiceCount();
        FromAnotherThread([&] { events.NoteOff(1, 60, 0); });
        EXPECT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 0; })) << pool.GetSoundingVoiceCount();
    }
}

TEST_F(PerformanceChange, AnActivatedPerformanceSoundsOnEveryTrackBeforeItsFirstBlock)
{
    const int64_t row = StoreFourTracks("A");
    ASSERT_GT(row, 0);
    // Select installs it at once: the slot is free and the row loads while it is acquired.
    Performance* selected = Select(row);
    ASSERT_NE(selected, nullptr);
    Between([&] {
        ASSERT_EQ(Qmt().GetCurrentPerformance(), selected);
        TrackList& tracks = selected->GetTrackList();
        for (int t = 0; t < tracks.GetNumChildren(); ++t) {
            SCOPED_TRACE(t);
            DynamicTrack& holder = *tracks.GetTrack(t);
            EXPECT_EQ(holder.GetActivationState(), DynamicTrack::kActive);
            SoundingTrackData* data = holder.GetTrack()->GetCurrentSoundingData();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->GetActivationState(), SoundingTrackData::kActive);
            EXPECT_GE(data->GetMixerSlot(), 0);
        }
        EXPECT_EQ(MixerSlots().GetUsedCount(), kTracks);
    });
}

TEST_F(PerformanceChange, AParameterOfAPerformanceThatLeavesItsSlotStopsWhereItIs)
{
    const int64_t first = StoreFourTracks("A");
    const int64_t second = StoreFourTracks("B");
    Performance* outgoing = Select(first);
    ASSERT_NE(outgoing, nullptr);
    ASSERT_TRUE(TransitionOver(outgoing));
    const int slot = outgoing->GetSlotIndex();
    ASSERT_NE(Select(second), nullptr);
    ASSERT_TRUE(BlocksUntil([&] { return outgoing->GetState() == QmtStateMachine::kFinished; }));
    // A move of a track's volume that began while it faded, far from its end.
    ParameterSmoother& smoother = *engine->GetEngine()->GetParameterSmoother();
    IntParameter& volume = outgoing->GetTrackList().GetTrack(0)->GetTrack()->GetOutput().GetVolume();
    const int32_t from = volume.GetStoredValue();
    const int32_t target = from == 60 ? -850 : 60;
    Between([&] { smoother.StartSmoothing(&volume, target, kChangeModeDirect); });
    Block();
    ASSERT_EQ(smoother.GetActiveCount(), 1);
    Between([&] { Qmt().timerCallback(); });
    ASSERT_EQ(Qmt().PerformanceOfSlot(slot), nullptr);
    EXPECT_EQ(smoother.GetActiveCount(), 0);
    const int32_t left = volume.GetStoredValue();
    EXPECT_NE(left, target) << "not committed";
    for (int i = 0; i < 8; ++i)
        Block();
    EXPECT_EQ(volume.GetStoredValue(), left);
}

TEST_F(PerformanceChange, VoicesThatHoldKeepsEndWithTheFadeOfTheirPerformance)
{
    const int64_t held = StoreFourTracks("A", true);
    const int64_t next = StoreFourTracks("B");
    Performance* outgoing = Select(held);
    ASSERT_NE(outgoing, nullptr);
    ASSERT_TRUE(TransitionOver(outgoing));
    ASSERT_TRUE(EveryTrackPlays(*outgoing));
    EventManager& events = *engine->GetEngine()->GetEventManager();
    VoicePool& pool = *engine->GetVoicePool();
    // "Hold" keeps the released key's voices.
    FromAnotherThread([&] { events.NoteOn(1, 60, 100); });
    FromAnotherThread([&] { events.NoteOff(1, 60, 0); });
    ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == kTracks; }));
    // Half a second of hold once it has left.
    Between([&] { engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(1), kChangeModeDirect); });
    const int32_t holdBlocks = engine->GetSystemPreferences()->GetQmtHoldTimeBlocks();
    Performance* incoming = Select(next);
    ASSERT_NE(incoming, nullptr);
    const int slot = outgoing->GetSlotIndex();
    ASSERT_TRUE(BlocksUntil([&] { return outgoing->GetState() == QmtStateMachine::kHolding; }));
    for (int32_t i = 0; i < holdBlocks / 2; ++i)
        Block();
    EXPECT_EQ(pool.GetSoundingVoiceCount(), kTracks) << "they sound on through the hold";
    ASSERT_TRUE(TransitionOver(incoming));
    EXPECT_EQ(Qmt().PerformanceOfSlot(slot), nullptr);
    EXPECT_EQ(pool.GetSoundingVoiceCount(), 0);
    EXPECT_EQ(PatchSlots().GetUsedCount(), kTracks);
}

} // namespace
} // namespace PerformanceChangeTests
} // namespace Corvane
