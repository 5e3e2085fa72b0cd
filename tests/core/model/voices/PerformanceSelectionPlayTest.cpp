// A stored performance played end to end on the engine: "Current Performance" selects its
// row, the pool loads it, the QMT manager activates it and its track, keys sent through the
// event manager hold it, and the next selection fades it out once they are up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "ContextWriteLock.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicProgramPatch.h"
#include "DynamicTrack.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EventManager.h"
#include "InstrumentTrack.h"
#include "MidiStatus.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "ValueKinds.h"
#include "VoicePool.h"

namespace Corvane {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;
using Testing::TestVoiceModel;

class PerformanceSelectionPlay : public ::testing::Test
{
protected:
    PerformanceSelectionPlay() : stepper(engine.GetContext())
    {
        // The test runs the selection delay and the QMT timer itself.
        engine->GetSharedTimerThreadManager()->Stop(Thread::kDefaultStopTimeoutMs);
        Qmt().StopTimer();
        engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
        stepper.Start();
    }
    ~PerformanceSelectionPlay() override
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        Qmt().Shutdown();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }
    void Between(const std::function<void()>& work) { stepper.Between(work); }
    void Block() { stepper.RenderBlock(output.data()); }
    // Renders blocks until the condition holds. Track activations go through the engine's
    // edit thread, so blocks keep coming for a while; the bound only ends a test that would hang.
    template <typename Condition>
    bool BlocksUntil(Condition&& condition, Testing::AudioThreadCounts* counted = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (counted != nullptr) {
                // A window per block: the pause after it stands for the device's period.
                Testing::CountingAllocator::AudioThreadWindow window;
                Block();
                *counted += Testing::CountingAllocator::GetAudioThreadCounts();
            } else {
                Block();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // MIDI comes on a thread of its own, as from the event service: the engine's input may
    // wait for an edit that is waiting for the blocks this thread renders.
    template <typename Send>
    void FromAnotherThread(Send&& send)
    {
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            send();
            sent.store(true);
        });
        while (!sent.load()) {
            Block();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sender.join();
    }
    // A performance of one instrument track whose program plays the model, stored; its row.
    int64_t StorePlayed()
    {
        int64_t row = 0;
        Between([&] {
            Performance stored("", &engine.GetContext());
            auto& tracks = stored.GetTrackList();
            tracks.DeleteAllChildObjects();
            tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
            tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)),
                                                            kChangeModeDirect);
            auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetTrack(0)->GetTrack());
            ASSERT_NE(track, nullptr);
            Program::PatchList& patches = track->GetProgram()->GetPatches();
            patches.DeleteAllChildObjects();
            patches.CreateChildObjects(-1, 1, kChangeModeDirect);
            patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
            row = stored.WriteToDatabase(0, nullptr);
        });
        return row;
    }
    // The stored performance selected and playing: its first track and that track's patch
    // active; the performance and its instrument track.
    void SelectPlayedUntilItsPatchIsActive(Performance*& performance, InstrumentTrack*& instrument)
    {
        performance = Select(StorePlayed());
        ASSERT_NE(performance, nullptr);
        ASSERT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == performance; }));
        DynamicTrack& track = *performance->GetTrackList().GetTrack(0);
        ASSERT_TRUE(BlocksUntil([&] { return track.GetActivationState() == DynamicTrack::kActive; }));
        instrument = dynamic_cast<InstrumentTrack*>(track.GetTrack());
        ASSERT_NE(instrument, nullptr);
        ProgramPatchBase* patch = instrument->GetProgram()->GetPatches().GetSlot(0)->GetPatch();
        ASSERT_NE(patch, nullptr) << "the model makes patches of its own";
        ASSERT_TRUE(BlocksUntil([&] { return patch->GetActivationState() == ProgramPatchBase::kActive; }));
    }
    // "Select" set, then its delay ended and the QMT timer run, as their threads would.
    Performance* Select(int64_t row)
    {
        Performance* current = nullptr;
        Between([&] {
            selector->SelectRowId(row);
            current = selector->GetPerformance();
        });
        engine->GetEngine()->GetTaskQueue().PostAndWait([] {});
        Between([&] { Qmt().timerCallback(); });
        return current;
    }

    int32_t modelIndex = TestVoiceModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    std::unique_ptr<PerformanceSelect> selector =
        std::make_unique<PerformanceSelect>(&engine.GetContext(), "Current Performance");
};

TEST_F(PerformanceSelectionPlay, TheSelectedRowSoundsHeldByItsKeysUntilTheNextSelectionFadesItOut)
{
    const int64_t row = StorePlayed();
    ASSERT_GT(row, 0);
    Performance* first = Select(row);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLoadState(), kLoadStateLoaded);
    ASSERT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == first; }));
    EXPECT_EQ(first->GetState(), QmtStateMachine::kSounding);
    DynamicTrack& track = *first->GetTrackList().GetTrack(0);
    ASSERT_TRUE(BlocksUntil([&] { return track.GetActivationState() == DynamicTrack::kActive; }))
        << track.GetActivationState();
    EXPECT_NE(track.GetTrack()->GetCurrentSoundingData(), nullptr);

    // Keys through the event manager hold it.
    EventManager& events = *engine->GetEngine()->GetEventManager();
    const int32_t keys[] = {60, 64, 67};
    FromAnotherThread([&] {
        for (int32_t key : keys)
            events.NoteOn(1, key, 100);
    });
    ASSERT_TRUE(BlocksUntil([&] { return first->GetHeldNotes(false).count == int32_t(std::size(keys)); }));
    EXPECT_TRUE(first->HasRoutedNotes());

    // The built-in performance comes in the other slot; the first waits for its keys.
    const int firstSlot = first->GetSlotIndex();
    Performance* second = Select(0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    ASSERT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == second; }));
    EXPECT_NE(second->GetSlotIndex(), firstSlot);
    for (int i = 0; i < 8; ++i)
        Block();
    EXPECT_EQ(Qmt().GetPerformanceBlock(firstSlot).gain, 1.0f) << "held by its keys";
    EXPECT_TRUE(Qmt().IsSlotActive(firstSlot));
    FromAnotherThread([&] {
        for (int32_t key : keys)
            events.NoteOff(1, key, 0);
    });
    // With no hold time it fades once the keys are up, then leaves its slot.
    EXPECT_TRUE(BlocksUntil([&] { return Qmt().GetPerformanceBlock(firstSlot).gain < 1.0f; }));
    EXPECT_TRUE(BlocksUntil([&] { return Qmt().GetPerformanceBlock(firstSlot).gain == 0.0f; }));
    EXPECT_TRUE(BlocksUntil([&] { return first->GetState() == QmtStateMachine::kFinished; })) << first->GetState();
    // The QMT timer empties its slot.
    Between([&] { Qmt().timerCallback(); });
    EXPECT_EQ(Qmt().PerformanceOfSlot(firstSlot), nullptr);
    EXPECT_EQ(Qmt().GetCurrentPerformance(), second);
    EXPECT_EQ(Qmt().GetPerformanceBlock(second->GetSlotIndex()).gain, 1.0f);
}

TEST_F(PerformanceSelectionPlay, AKeyHeldOnATracksOwnChannelHoldsTheOutgoingPerformance)
{
    Performance* first = nullptr;
    InstrumentTrack* instrument = nullptr;
    ASSERT_NO_FATAL_FAILURE(SelectPlayedUntilItsPatchIsActive(first, instrument));
    // The track listens on a channel of its own: its keys never reach the performance's.
    const int32_t ownChannel = (engine->GetSystemPreferences()->GetGlobalChannelValue() + 3) % 16;
    Between([&] {
        instrument->GetUseGlobalMidiChannel().SetValue(IntValue(0), kChangeModeDirect);
        instrument->GetMidiInputChannel().SetValue(IntValue(ownChannel), kChangeModeDirect);
    });
    EventManager& events = *engine->GetEngine()->GetEventManager();
    FromAnotherThread([&] { events.NoteOn(ownChannel + 1, 60, 100); });
    ASSERT_TRUE(BlocksUntil([&] { return instrument->GetChannelValues().GetHeldNotes().size() == 1; }));
    EXPECT_EQ(first->GetHeldNotes(false).count, 0);

    const int firstSlot = first->GetSlotIndex();
    Performance* second = Select(0);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(BlocksUntil([&] { return Qmt().GetCurrentPerformance() == second; }));
    for (int i = 0; i < 8; ++i)
        Block();
    EXPECT_EQ(first->GetState(), QmtStateMachine::kWaitingForRelease) << "held by the track's key";
    EXPECT_EQ(Qmt().GetPerformanceBlock(firstSlot).gain, 1.0f);
    FromAnotherThread([&] { events.NoteOff(ownChannel + 1, 60, 0); });
    EXPECT_TRUE(BlocksUntil([&] { return Qmt().GetPerformanceBlock(firstSlot).gain < 1.0f; }));
}

// "Hold" turned off lets the kept keys go; with the damper down they still sound until the
// pedal comes up, with it up they end at once.
TEST_F(PerformanceSelectionPlay, HoldOffWithTheDamperDownLeavesTheHeldVoicesToThePedal)
{
    Performance* first = nullptr;
    InstrumentTrack* instrument = nullptr;
    ASSERT_NO_FATAL_FAILURE(SelectPlayedUntilItsPatchIsActive(first, instrument));

    VoicePool& pool = *engine->GetVoicePool();
    EventManager& events = *engine->GetEngine()->GetEventManager();
    const uint8_t channel = uint8_t(engine->GetSystemPreferences()->GetGlobalChannelValue() & 0x0F);
    const auto damper = [&](uint8_t value) {
        const uint8_t bytes[] = {uint8_t(MidiStatus::kControlChange | channel), 64, value};
        FromAnotherThread([&] { events.RawMidiMessage(bytes, 3); });
    };
    const auto setHold = [&](int32_t on) {
        Between([&] { first->GetHold().SetValue(IntValue(on), kChangeModeDirect); });
        for (int i = 0; i < 4; ++i)
            Block();
    };
    struct Case
    {
        bool damperDown;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.damperDown ? "damper down" : "damper up");
        setHold(1);
        FromAnotherThread([&] { events.NoteOn(channel + 1, 60, 100); });
        ASSERT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 1; }));
        FromAnotherThread([&] { events.NoteOff(channel + 1, 60, 0); });
        for (int i = 0; i < 8; ++i)
            Block();
        EXPECT_EQ(pool.GetSoundingVoiceCount(), 1) << "kept by Hold";
        if (c.damperDown)
            damper(127);
        setHold(0);
        if (!c.damperDown) {
            EXPECT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 0; }));
            continue;
        }
        // The model's released voices end in the next block: these would have ended them.
        for (int i = 0; i < 8; ++i)
            Block();
        EXPECT_EQ(pool.GetSoundingVoiceCount(), 1) << "held by the damper";
        damper(0);
        EXPECT_TRUE(BlocksUntil([&] { return pool.GetSoundingVoiceCount() == 0; })) << pool.GetSoundingVoiceCount();
    }
}

TEST_F(PerformanceSelectionPlay, KeysStartOneVoiceEachOfTheModelsOwnPatchAndReleasedVoicesGoBackWithoutAllocating)
{
    Performance* first = nullptr;
    InstrumentTrack* instrument = nullptr;
    ASSERT_NO_FATAL_FAILURE(SelectPlayedUntilItsPatchIsActive(first, instrument));
    ProgramPatchBase* patch = instrument->GetProgram()->GetPatches().GetSlot(0)->GetPatch();

    VoicePool& pool = *engine->GetVoicePool();
    EventManager& events = *engine->GetEngine()->GetEventManager();
    Testing::AudioThreadCounts counted;
    const bool hooks = Testing::CountingAllocator::AreHooksInstalled();
    // Blocks until the condition holds, counting what the audio side allocates meanwhile.
    auto blocksCounting = [&](auto&& condition) { return BlocksUntil(condition, &counted); };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int32_t keys[] = {60, 64, 67};
        FromAnotherThread([&] {
            for (int32_t key : keys)
                events.NoteOn(1, key + round, 100);
        });
        EXPECT_TRUE(blocksCounting([&] { return pool.GetSoundingVoiceCount() == int32_t(std::size(keys)); }))
            << pool.GetSoundingVoiceCount();
        EXPECT_EQ(patch->allocatedVoices, int32_t(std::size(keys)));
        FromAnotherThread([&] {
            for (int32_t key : keys)
                events.NoteOff(1, key + round, 0);
        });
        EXPECT_TRUE(blocksCounting([&] { return pool.GetSoundingVoiceCount() == 0; })) << pool.GetSoundingVoiceCount();
        EXPECT_EQ(patch->allocatedVoices, 0);
    }
    if (hooks) {
        EXPECT_TRUE(Testing::StayedRealTime(counted));
    }
}

} // namespace
} // namespace Corvane
