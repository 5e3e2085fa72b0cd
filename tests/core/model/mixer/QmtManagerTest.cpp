// The QMT manager's two slots, block by block on the offline stepper: the outgoing
// performance held by its keys, then the hold time, then its fade, while the incoming one
// sounds from the other slot; reselection, target slots, the timer, activation and edits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AssignableMacroParameterModulation.h"
#include "ContextWriteLock.h"
#include "DynamicTrack.h"
#include "AudioThreadExpectations.h"
#include "EffectSlotManager.h"
#include "CountingAllocator.h"
#include "EngineContext.h"
#include "EngineOwned.h"
#include "FixedStepCycleCounter.h"
#include "LfoPhaseIncrement.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "MidiMessage.h"
#include "Mixer.h"
#include "Modulation.h"
#include "OfflineBlockStepper.h"
#include "PatchSlotManager.h"
#include "PerformanceOutputStage.h"
#include "Performance.h"
#include "PerformanceSignalList.h"
#include "PerformanceTestSupport.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "Track.h"
#include "Thread.h"
#include "ValueKinds.h"

namespace Corvane {
namespace QmtManagerTests {
namespace {

using Testing::CountingAllocator;
using Testing::FixedStepCycleCounter;
using Testing::OfflineBlockStepper;
using Testing::TestEngine;

constexpr int32_t kFull = QmtStateMachine::kFullLevel;
constexpr int32_t kSilence = 10737; // -100 dB in Q30
constexpr int kHoldFadeBlocks = 500;
constexpr int kQuickFadeBlocks = 23;
constexpr int kForcedFadeBlocks = 18;

// The level j blocks into a fade from `from` that lasts `blocks`: a whole share of the
// starting level per block, silence once it falls to -100 dB.
int32_t FadeLevel(int32_t from, int blocks, int j)
{
    const int64_t level = int64_t(from) - int64_t(j) * (from / blocks);
    return level <= kSilence ? 0 : int32_t(level);
}

// The gain a slot applies: the level as a fraction, squared.
float GainOf(int32_t level)
{
    const float fraction = float(level) * 0x1p-30f;
    return fraction * fraction;
}

int32_t HoldBlocksFor(int32_t seconds)
{
    return (seconds * 48000 + 127) / 128;
}

class QmtSlots : public ::testing::Test
{
protected:
    QmtSlots() : stepper(engine.GetContext())
    {
        // The tests drive the timer themselves.
        Qmt().StopTimer();
        stepper.Start();
    }
    ~QmtSlots() override
    {
        stepper.StopDriver();
        ContextWriteLock lock(&engine.GetContext());
        Qmt().Shutdown();
    }

    QmtManager& Qmt() { return *engine->GetQmtManager(); }
    // A loaded performance of the test's own.
    Performance* Make()
    {
        made.push_back(Testing::MakeEngineOwned<Performance>("Performance", &engine.GetContext()));
        made.back()->SetLoadState(kLoadStateLoaded);
        return made.back().get();
    }
    // One whose keys sound: an instrument track playing a patch of the test voice model.
    // Its keys and pedals hold it through the voices they keep.
    Performance* MakeSounding()
    {
        Performance* performance = Make();
        Between([&] { Testing::MakeInstrumentTracks(*performance, 1, modelIndex); });
        return performance;
    }
    // Object-model work between blocks, as the selector and the timer do it.
    void Between(const std::function<void()>& work) { stepper.Between(work); }
    void Install(Performance* performance, int slot)
    {
        Between([&] {
            performance->AddUse(); // the slot takes it over
            Qmt().InstallInSlot(performance, slot);
        });
    }
    void Select(Performance* performance)
    {
        Between([&] { Qmt().SelectPerformance(performance); });
    }
    void Tick()
    {
        Between([&] { Qmt().timerCallback(); });
    }
    // On the audio owner thread, as the sub-rate event processor hands them on.
    void Send(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[3] = {status, data1, data2};
        Qmt().DispatchMidiEvent(MidiMessageContext(), MidiMessage(bytes, 3));
    }
    void Block() { stepper.RenderBlock(output.data()); }
    void Blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            Block();
    }
    float SlotGain(int slot) { return Qmt().GetPerformanceBlock(slot).gain; }
    void SetHoldTime(int32_t seconds)
    {
        engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(seconds), kChangeModeDirect);
    }

    // Registered before the engine is made, so that the engine's slots fit its patches.
    int32_t modelIndex = Testing::TestVoiceModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper;
    OfflineBlockStepper::Block output{};
    std::vector<Testing::EngineOwned<Performance>> made;
};

// ---- a performance change, block by block

struct ChangeCase
{
    const char* name;
    int32_t holdSeconds;
    bool played;    // a key went down on the outgoing performance
    int heldBlocks; // blocks its key stays down after the change
};

class PerformanceChange : public QmtSlots, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(PerformanceChange, TheOldOneIsHeldThenFadesWhileTheNewOneSounds)
{
    const ChangeCase& c = GetParam();
    SetHoldTime(c.holdSeconds);
    Performance* first = MakeSounding();
    Install(first, 0);
    Blocks(2);
    ASSERT_EQ(first->GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(SlotGain(0), 1.0f);
    if (c.played) {
        Send(MidiStatus::kNoteOn, 60, 100);
        Block();
    }

    Performance* second = Make();
    Select(second);
    EXPECT_EQ(Qmt().GetPendingPerformance(), second);
    EXPECT_EQ(Qmt().GetPendingSlot(), 1) << "the empty slot";
    EXPECT_EQ(first->GetState(), c.played ? QmtStateMachine::kWaitingForRelease : QmtStateMachine::kFadingOut);
    EXPECT_TRUE(Qmt().IsActive(first)) << "a released performance is a running transition";

    // Loaded and its slot free: it sounds from the other slot at the next tick.
    Tick();
    EXPECT_EQ(Qmt().GetCurrentSlot(), 1);
    EXPECT_EQ(Qmt().GetCurrentPerformance(), second);
    EXPECT_EQ(Qmt().PerformanceOfSlot(0), first);
    EXPECT_EQ(second->GetSlotIndex(), 1);

    int32_t holdBlocks = 0;
    int fadeBlocks = kQuickFadeBlocks;
    if (c.played) {
        for (int i = 0; i < c.heldBlocks; ++i) {
            Block();
            ASSERT_EQ(first->GetState(), QmtStateMachine::kWaitingForRelease) << i;
            ASSERT_EQ(SlotGain(0), 1.0f) << i;
        }
        Send(MidiStatus::kNoteOff, 60, 0);
        holdBlocks = HoldBlocksFor(c.holdSeconds);
        fadeBlocks = kHoldFadeBlocks;
    }
    for (int i = 0; i < holdBlocks; ++i) {
        Block();
        ASSERT_EQ(first->GetState(), QmtStateMachine::kHolding) << i;
        ASSERT_EQ(SlotGain(0), 1.0f) << i;
        ASSERT_EQ(SlotGain(1), 1.0f) << i;
    }
    for (int j = 1; j <= fadeBlocks; ++j) {
        Block();
        const int32_t level = FadeLevel(kFull, fadeBlocks, j);
        ASSERT_EQ(first->GetState(), QmtStateMachine::kFadingOut) << j;
        ASSERT_EQ(first->GetLevel(), level) << j;
        ASSERT_EQ(SlotGain(0), GainOf(level)) << j;
        ASSERT_EQ(second->GetState(), QmtStateMachine::kSounding) << j;
        ASSERT_EQ(SlotGain(1), 1.0f) << j;
    }
    EXPECT_EQ(first->GetLevel(), 0);
    // Silent for one more block, then finished.
    Block();
    EXPECT_EQ(first->GetState(), QmtStateMachine::kFadingOut);
    Block();
    EXPECT_EQ(first->GetState(), QmtStateMachine::kFinished);
    EXPECT_FALSE(Qmt().IsActive(first));

    // The timer empties its slot and gives its use back.
    EXPECT_EQ(first->GetUseCount(), 1);
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(0), nullptr);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kIdle);
    EXPECT_EQ(first->GetUseCount(), 0);
    EXPECT_EQ(Qmt().GetCurrentPerformance(), second);
    EXPECT_EQ(second->GetUseCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PerformanceChange,
                         ::testing::Values(ChangeCase{"NeverPlayed", 10, false, 0},
                                           ChangeCase{"KeyHeldNoHoldTime", 0, true, 5},
                                           ChangeCase{"KeyHeldOneSecond", 1, true, 3},
                                           ChangeCase{"KeyUpAtOnceTwoSeconds", 2, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtSlots, TheDamperHoldsTheOutgoingOneAndCarriesOverToTheIncomingOne)
{
    SetHoldTime(0);
    Performance* first = MakeSounding();
    Install(first, 0);
    // The pedal keeps the released key's voice.
    Send(MidiStatus::kControlChange, 64, 127);
    Send(MidiStatus::kNoteOn, 60, 100);
    Block();
    Send(MidiStatus::kNoteOff, 60, 0);
    Block();
    Performance* second = Make();
    Select(second);
    Tick();
    EXPECT_EQ(second->GetDamperPedalState(), 127) << "the held pedal carries over";
    Blocks(4);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kWaitingForRelease) << "the pedal holds it";
    Send(MidiStatus::kControlChange, 64, 0);
    Block();
    EXPECT_EQ(first->GetState(), QmtStateMachine::kFadingOut);
    EXPECT_EQ(first->GetLevel(), FadeLevel(kFull, kHoldFadeBlocks, 1));
}

// ---- the product's hook when the current performance changes

// Notes each change of the current performance instead of handing the damper over.
class ChangeRecordingProduct : public Testing::HarnessProduct
{
public:
    struct Change
    {
        Performance* from;
        Performance* to;
    };
    void OnPerformanceChanged(Performance* from, Performance* to) override { changes.push_back({from, to}); }
    std::vector<Change> changes;
};

TEST_F(QmtSlots, EachChangeOfTheCurrentPerformanceGoesThroughTheProductHook)
{
    ChangeRecordingProduct product;
    Performance* first = MakeSounding();
    Install(first, 0);
    EXPECT_TRUE(product.changes.empty()) << "nothing sounded before";
    Send(MidiStatus::kNoteOn, 60, 100);
    Send(MidiStatus::kControlChange, 64, 127);
    Block();

    // Installed from the timer: the hook hands over what the product wants, here nothing.
    Performance* second = Make();
    Select(second);
    ASSERT_TRUE(product.changes.empty()) << "pending is no change yet";
    Tick();
    ASSERT_EQ(product.changes.size(), 1u);
    EXPECT_EQ(product.changes[0].from, first);
    EXPECT_EQ(product.changes[0].to, second);
    EXPECT_EQ(second->GetDamperPedalState(), 0) << "no damper sent past the product";

    // Selected again while its key still holds it: current at once, through the hook too.
    ASSERT_EQ(first->GetState(), QmtStateMachine::kWaitingForRelease);
    Select(first);
    ASSERT_EQ(product.changes.size(), 2u);
    EXPECT_EQ(product.changes[1].from, second);
    EXPECT_EQ(product.changes[1].to, first);
    Select(first);
    EXPECT_EQ(product.changes.size(), 2u) << "selecting the current one again changes nothing";
}

// ---- selecting again, and the slot a third performance takes

TEST_F(QmtSlots, SelectedAgainWhileWaitingForItsKeysItIsCurrentAtOnceAtItsLevel)
{
    Performance* first = MakeSounding();
    Install(first, 0);
    Send(MidiStatus::kNoteOn, 60, 100);
    Block();
    Performance* second = Make();
    Select(second);
    Block();
    ASSERT_EQ(first->GetState(), QmtStateMachine::kWaitingForRelease);
    Select(first);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(first->GetLevel(), kFull);
    EXPECT_EQ(Qmt().GetCurrentPerformance(), first);
    EXPECT_FALSE(Qmt().IsActive(first));
    EXPECT_EQ(Qmt().GetPendingPerformance(), nullptr) << "the pending one is given up";
    EXPECT_EQ(second->GetUseCount(), 0);
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(1), nullptr);
}

TEST_F(QmtSlots, SelectedAgainWhileFadingItFadesFastThenComesBackInItsOwnSlot)
{
    Performance* first = Make();
    Install(first, 0);
    Performance* second = Make();
    Select(second); // never played: the quick fade
    Tick();
    constexpr int kFaded = 5;
    Blocks(kFaded);
    const int32_t from = FadeLevel(kFull, kQuickFadeBlocks, kFaded);
    ASSERT_EQ(first->GetLevel(), from);

    Select(first);
    EXPECT_EQ(Qmt().GetPendingPerformance(), first);
    EXPECT_EQ(Qmt().GetPendingSlot(), 0) << "its own slot";
    EXPECT_TRUE(first->IsFastFade());
    EXPECT_EQ(second->GetState(), QmtStateMachine::kFadingOut) << "the current one is released";
    for (int j = 1; j <= kForcedFadeBlocks; ++j) {
        Block();
        ASSERT_EQ(first->GetLevel(), FadeLevel(from, kForcedFadeBlocks, j)) << j;
    }
    Blocks(2);
    ASSERT_EQ(first->GetState(), QmtStateMachine::kFinished);

    // One tick empties the slot and installs it again, at full level at once.
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(0), first);
    EXPECT_EQ(Qmt().GetCurrentSlot(), 0);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(first->GetLevel(), kFull);
    EXPECT_FALSE(first->IsFastFade());
    EXPECT_EQ(first->GetUseCount(), 1);
    Block();
    EXPECT_EQ(SlotGain(0), 1.0f);
}

TEST_F(QmtSlots, ASelectionWhilePendingReplacesThePendingOneAndKeepsItsSlot)
{
    Performance* first = Make();
    Install(first, 0);
    Performance* second = Make();
    Performance* third = Make();
    Select(second);
    Select(third);
    EXPECT_EQ(Qmt().GetPendingPerformance(), third);
    EXPECT_EQ(Qmt().GetPendingSlot(), 1);
    EXPECT_EQ(second->GetUseCount(), 0);
    EXPECT_EQ(third->GetUseCount(), 1);
    Select(third);
    EXPECT_EQ(Qmt().GetPendingPerformance(), third);
    EXPECT_EQ(third->GetUseCount(), 1) << "selected again while pending: still one use";
    // Not loaded yet: it waits.
    third->SetLoadState(kLoadStateLoading);
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(1), nullptr);
    third->SetLoadState(kLoadStateLoaded);
    Tick();
    EXPECT_EQ(Qmt().GetCurrentPerformance(), third);
}

struct ThirdCase
{
    const char* name;
    bool outgoingHoldsKey; // the performance in the other slot still has a key down
    int expectedSlot;
};

class ThirdSelection : public QmtSlots, public ::testing::WithParamInterface<ThirdCase>
{
};

TEST_P(ThirdSelection, TheChosenSlotFadesInEighteenBlocksAndTheNewOneFollowsIt)
{
    const ThirdCase& c = GetParam();
    Performance* first = MakeSounding();
    Install(first, 0);
    Send(MidiStatus::kNoteOn, 60, 100);
    if (!c.outgoingHoldsKey)
        Send(MidiStatus::kNoteOff, 60, 0);
    Block();
    Performance* second = Make();
    Select(second);
    Tick();
    ASSERT_EQ(Qmt().GetCurrentSlot(), 1);
    ASSERT_EQ(first->GetState(), c.outgoingHoldsKey ? QmtStateMachine::kWaitingForRelease : QmtStateMachine::kHolding);

    Performance* third = Make();
    Select(third);
    EXPECT_EQ(Qmt().GetPendingSlot(), c.expectedSlot);
    Performance* leaving = Qmt().PerformanceOfSlot(c.expectedSlot);
    Performance* staying = Qmt().PerformanceOfSlot(1 - c.expectedSlot);
    EXPECT_TRUE(leaving->IsFastFade());
    const int32_t from = leaving->GetLevel();
    for (int j = 1; j <= kForcedFadeBlocks; ++j) {
        Block();
        ASSERT_EQ(leaving->GetLevel(), FadeLevel(from, kForcedFadeBlocks, j)) << j;
    }
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(c.expectedSlot), leaving) << "still fading: the new one waits";
    Blocks(2);
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(c.expectedSlot), third);
    EXPECT_EQ(Qmt().GetCurrentSlot(), c.expectedSlot);
    EXPECT_EQ(Qmt().PerformanceOfSlot(1 - c.expectedSlot), staying);
    EXPECT_EQ(leaving->GetUseCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThirdSelection,
                         ::testing::Values(ThirdCase{"OutgoingHeldTakesTheReleasedCurrentSlot", true, 1},
                                           ThirdCase{"OutgoingReleasedTakesItsSlot", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtSlots, AfterShutdownTheSlotsAreEmptyAndSelectionsAreIgnored)
{
    Performance* first = Make();
    Install(first, 0);
    Performance* second = Make();
    Select(second);
    Between([&] { Qmt().Shutdown(); });
    EXPECT_EQ(Qmt().PerformanceOfSlot(0), nullptr);
    EXPECT_EQ(Qmt().GetPendingPerformance(), nullptr);
    EXPECT_EQ(first->GetUseCount(), 0);
    EXPECT_EQ(second->GetUseCount(), 0);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kIdle);
    Select(second);
    EXPECT_EQ(Qmt().GetPendingPerformance(), nullptr);
    EXPECT_EQ(second->GetUseCount(), 0);
}

// ---- reclaiming what released performances hold

struct ReclaimCase
{
    const char* name;
    bool keyHeld; // the outgoing one waits for its key
    bool played;  // else it fades at once
    bool endedByHeldAndFading;
};

class Reclaim : public QmtSlots, public ::testing::WithParamInterface<ReclaimCase>
{
};

TEST_P(Reclaim, HeldAndFadingEndsOnlyThoseAndAllEndsEveryOne)
{
    const ReclaimCase& c = GetParam();
    Performance* first = MakeSounding();
    Install(first, 0);
    if (c.played) {
        Send(MidiStatus::kNoteOn, 60, 100);
        if (!c.keyHeld)
            Send(MidiStatus::kNoteOff, 60, 0);
    }
    Block();
    Select(Make());
    Tick();
    Block();
    ASSERT_TRUE(Qmt().IsActive(first));
    Qmt().ReclaimHeldAndFading(nullptr);
    EXPECT_EQ(first->IsKilled(), c.endedByHeldAndFading);
    EXPECT_EQ(Qmt().IsActive(first), !c.endedByHeldAndFading);
    Qmt().ReclaimAllWithVoices(nullptr);
    EXPECT_TRUE(first->IsKilled());
    EXPECT_EQ(Qmt().GetNumActive(), 0);
    // Killed: silent after one block, finished two later, then out of its slot.
    Block();
    EXPECT_EQ(first->GetLevel(), 0);
    Blocks(2);
    EXPECT_EQ(first->GetState(), QmtStateMachine::kFinished);
    Tick();
    EXPECT_EQ(Qmt().PerformanceOfSlot(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reclaim,
                         ::testing::Values(ReclaimCase{"WaitingForItsKey", true, true, false},
                                           ReclaimCase{"Holding", false, true, true},
                                           ReclaimCase{"FadingNeverPlayed", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a reclaim ends is announced to its owners as about to be freed: the main audio
// bus's channels, the effect slots and the patch slots of every transition it ended.
struct BookingCase
{
    const char* name;
    std::function<void(QmtManager&)> reclaim;
};

class ReclaimBooking : public QmtSlots, public ::testing::WithParamInterface<BookingCase>
{
};

TEST_P(ReclaimBooking, TheFreedChannelsAndSlotsAreBookedAsPendingFrees)
{
    Performance* first = Make();
    Between([&] {
        TrackList& tracks = first->GetTrackList();
        tracks.CreateChildObjects(-1, 1, kChangeModeDirect);
        tracks.GetTrack(0)->GetTypeParameter().SetValue(IntValue(int32_t(TrackType::kInstrument)), kChangeModeDirect);
    });
    Install(first, 0);
    // Its track takes its channel once the edits of its activation have been applied.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first->GetMixerChannelCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        Block();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Select(Make()); // never played: fading out at once
    Tick();
    Block();
    ASSERT_EQ(first->GetState(), QmtStateMachine::kFadingOut);
    ASSERT_TRUE(Qmt().IsActive(first));
    Mixer::ChannelSlots& bus = engine->GetMixer()->GetChannelSlots();
    EffectSlotManager& effects = *engine->GetEffectSlotManager();
    PatchSlotManager& patches = *engine->GetPatchSlotManager();
    const int32_t channels = first->GetMixerChannelCount();
    ASSERT_GT(channels, 0) << "its track holds a channel of the main bus";
    const int32_t busBefore = bus.GetPendingFree();
    const int32_t effectsBefore = effects.GetPendingFree();
    const int32_t patchesBefore = patches.GetPendingFree();
    const int32_t effectSlots = first->GetEffectSlotCount();
    const int32_t patchSlots = first->GetPatchSlotCount();

    GetParam().reclaim(Qmt());
    EXPECT_TRUE(first->IsKilled());
    EXPECT_EQ(bus.GetPendingFree(), busBefore + channels);
    EXPECT_EQ(effects.GetPendingFree(), effectsBefore + effectSlots);
    EXPECT_EQ(patches.GetPendingFree(), patchesBefore + patchSlots);

    // Once it has given them back, nothing stays announced.
    Blocks(3);
    Tick();
    ASSERT_EQ(Qmt().PerformanceOfSlot(0), nullptr);
    EXPECT_EQ(bus.GetPendingFree(), busBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ReclaimBooking,
    ::testing::Values(BookingCase{"FreeCost", [](QmtManager& qmt) { qmt.FreeCost(1, 1); }},
                      BookingCase{"ReclaimFromTransitions",
                                  [](QmtManager& qmt) { qmt.ReclaimFromTransitions(1, 0, 0); }},
                      BookingCase{"ReclaimAllTransitions", [](QmtManager& qmt) { qmt.ReclaimAllTransitions(); }},
                      BookingCase{"ReclaimAllWithVoices", [](QmtManager& qmt) { qmt.ReclaimAllWithVoices(nullptr); }},
                      BookingCase{"ReclaimHeldAndFading", [](QmtManager& qmt) { qmt.ReclaimHeldAndFading(nullptr); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtSlots, TheSlotsTempoIsThePerformancesAndClockSyncedLfosFollowIt)
{
    Performance* performance = Make();
    Install(performance, 1);
    Blocks(3);
    const MidiSyncManager& sync = *engine->GetMidiSyncManager();
    EXPECT_EQ(sync.GetCurrentSlot(), 1);
    const int64_t perBlock = std::llround(120.0 * 4294967296.0 / 1875.0);
    EXPECT_NEAR(double(GetPerformanceClockIncrement(performance)), double(perBlock), 1.0);
    double remainder = 0.0;
    const int32_t increment =
        ComputeLfoPhaseIncrement(&performance->GetChannelValueSet(false), remainder, 1, 0.0f, 0.0f, 12, 1);
    const double ticks = double(GetPerformanceClockIncrement(performance)) / 4294967296.0;
    EXPECT_EQ(increment, int32_t(float(ticks / 24.0) * 0.03125f * 2147483648.0f));
}

// ---- activation in a slot

TEST_F(QmtSlots, ActivationAndDeactivationInASlot)
{
    Performance* performance = MakeSounding();
    // Never activated: nothing changes.
    Between([&] { performance->Deactivate(); });
    EXPECT_EQ(performance->GetState(), QmtStateMachine::kIdle);

    Between([&] { performance->Activate(1, false); });
    EXPECT_EQ(performance->GetSlotIndex(), 1);
    EXPECT_EQ(performance->GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(SlotGain(1), 1.0f);
    EXPECT_TRUE(performance->GetRoutingChangedFlag().IsSet());

    Install(performance, 1);
    Send(MidiStatus::kNoteOn, 64, 90);
    Block();
    EXPECT_TRUE(performance->HasRoutedNotes());
    EXPECT_FALSE(performance->AreAllTracksReleased());
    Between([&] { performance->Deactivate(); });
    EXPECT_EQ(performance->GetState(), QmtStateMachine::kIdle);
    EXPECT_FALSE(performance->HasRoutedNotes());
    EXPECT_EQ(performance->GetHeldNotes(false).count, 0);
    EXPECT_FALSE(Qmt().IsSlotActive(1));
}

TEST_F(QmtSlots, WhileInASlotTheSystemsTranspositionReachesThePerformance)
{
    Performance* performance = Make();
    SystemPreferences& preferences = *engine->GetSystemPreferences();
    Install(performance, 0);
    Between([&] {
        preferences.GetTranspose().SetValue(IntValue(3), kChangeModeDirect);
        preferences.GetOctaveShift().SetValue(IntValue(-1), kChangeModeDirect);
    });
    EXPECT_EQ(performance->GetEffectiveTransposition(), 3 - 12);
    Between([&] {
        performance->Deactivate();
        preferences.GetTranspose().SetValue(IntValue(0), kChangeModeDirect);
    });
    EXPECT_EQ(performance->GetEffectiveTransposition(), 3 - 12) << "no longer listening";
    Between([&] { preferences.GetOctaveShift().SetValue(IntValue(0), kChangeModeDirect); });
}

// "Hold" keeps a performance on the global channel released while keys are down.
TEST_F(QmtSlots, HoldOnCountsHeldKeysAsReleased)
{
    Performance* performance = MakeSounding();
    Install(performance, 0);
    Send(MidiStatus::kNoteOn, 60, 100);
    Block();
    EXPECT_FALSE(performance->AreAllTracksReleased());
    Between([&] { performance->GetHold().SetValue(IntValue(1), kChangeModeDirect); });
    bool allOnGlobal = true;
    for (int i = 0; i < performance->GetTrackList().GetNumChildren(); ++i)
        if (DynamicTrack* track = performance->GetTrackList().GetTrack(i))
            if (Track* typed = track->GetTrack(); typed != nullptr && !typed->IsOnGlobalMidiChannel())
                allOnGlobal = false;
    EXPECT_EQ(performance->AreAllTracksReleased(), allOnGlobal);
    Block();
    EXPECT_EQ(Qmt().GetPerformanceBlock(0).hold, 1);
}

// A parameter of the performance moved by its first macro; intensity in the parameter's units.
void ModulateByFirstMacro(Performance& performance, ParameterBase& parameter, int32_t intensity)
{
    auto& macros = performance.GetMacroModifiers();
    if (macros.GetNumChildren() == 0) {
        ASSERT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    }
    ASSERT_EQ(parameter.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
    auto& modulation = static_cast<Modulation&>(*parameter.GetServerChild(parameter.GetNumChildren() - 1));
    modulation.GetSourceSelector().SetValue(IntValue(Performance::kFirstMacroSourceId), kChangeModeDirect);
    modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
}

void SetFirstMacro(Performance& performance, int32_t tenthsOfAPercent)
{
    performance.GetMacroModifiers().GetMacro(0)->GetValueParameter().SetValue(IntValue(tenthsOfAPercent),
                                                                              kChangeModeDirect);
}

TEST_F(QmtSlots, TheSlotsTempoFollowsTheModulatedTempo)
{
    Performance* performance = Make();
    // 120 BPM stored, 30 BPM more at the macro's top.
    Between([&] { ModulateByFirstMacro(*performance, performance->GetTempo(), 3000); });
    Install(performance, 1);
    const MidiSyncManager& sync = *engine->GetMidiSyncManager();
    const struct
    {
        int32_t macro;
        double bpm;
    } cases[] = {{0, 120.0}, {1000, 150.0}, {500, 135.0}, {-1000, 90.0}};
    for (const auto& c : cases) {
        Between([&] { SetFirstMacro(*performance, c.macro); });
        Blocks(2);
        EXPECT_NEAR(sync.GetTempo(1), c.bpm, 1e-3) << c.macro;
    }
    EXPECT_EQ(performance->GetTempo().GetStoredValue(), 12000);
}

// "Hold" is on whether it is stored on or moved on by a modulation alone: the note-offs it
// keeps go out in the block that sees it turn off, and the tracks on the global channel
// count as released while it is on.
class HoldKinds : public QmtSlots, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HoldKinds, KeepNoteOffsAndSendThemWhenItTurnsOff)
{
    const bool modulated = GetParam();
    Performance* performance = Make();
    if (modulated)
        Between([&] { ModulateByFirstMacro(*performance, performance->GetHold(), 1); });
    Install(performance, 0);
    Block();
    auto setHold = [&](bool on) {
        Between([&] {
            if (modulated)
                SetFirstMacro(*performance, on ? 1000 : 0);
            else
                performance->GetHold().SetValue(IntValue(on ? 1 : 0), kChangeModeDirect);
        });
    };
    setHold(true);
    Block();
    EXPECT_EQ(Qmt().GetPerformanceBlock(0).hold, 1);
    bool allOnGlobal = true;
    for (int i = 0; i < performance->GetTrackList().GetNumChildren(); ++i)
        if (DynamicTrack* track = performance->GetTrackList().GetTrack(i))
            if (Track* typed = track->GetTrack(); typed != nullptr && !typed->IsOnGlobalMidiChannel())
                allOnGlobal = false;
    Send(MidiStatus::kNoteOn, 60, 100);
    Send(MidiStatus::kNoteOff, 60, 0);
    Block();
    auto& kept = performance->GetChannelValueSet(false).GetSuppressedEvents().GetEntries();
    EXPECT_EQ(kept.size(), 1u) << "the note-off waits";
    EXPECT_EQ(performance->AreAllTracksReleased(), allOnGlobal);
    setHold(false);
    Block();
    EXPECT_EQ(Qmt().GetPerformanceBlock(0).hold, 0);
    EXPECT_TRUE(kept.empty()) << "the note-off went out";
    EXPECT_TRUE(performance->GetSoundingNotes().empty());
}

INSTANTIATE_TEST_SUITE_P(StoredOrModulated, HoldKinds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Modulated" : "Stored";
                         });

// ---- edits while playing

// The mixer step computes the common effect LFOs, and the slot's output stage goes on
// while an edit holds the performance, so that their phases keep moving.
TEST_F(QmtSlots, TheMixerStepRunsTheEffectLfosWhosePhasesMoveOnWhileAnEditHoldsThePerformance)
{
    Performance* performance = Make();
    Install(performance, 0);
    // Sounding, and the engine past its first block: until then an edit runs at once.
    Block();
    for (int i = 0; i < 200 && performance->GetState() < QmtStateMachine::kSounding; ++i)
        Block();
    ASSERT_GE(performance->GetState(), QmtStateMachine::kSounding);
    ASSERT_TRUE(engine.GetContext().IsEngineProcessing());
    QmtManager::PerformanceBlock& block = Qmt().GetPerformanceBlock(0);
    block.lfoStates[0] = CommonFxLfoSubRateState();
    performance->ProcessSubRate();
    EXPECT_EQ(block.lfoStates[0].rate, 0) << "not in the sub-rate step";
    performance->ProcessMixer();
    const int32_t rate = block.lfoStates[0].rate;
    EXPECT_GT(rate, 0);

    const PerformanceOutputStage::PhaseClock& clock = Qmt().GetOutputStage(0).GetPhaseClock(0);
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::thread editor([&] {
        performance->ExecuteEdit([&] {
            inside.store(true);
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        done.store(true);
    });
    while (!inside.load())
        Block();
    EXPECT_EQ(performance->GetSuspendCount(), 1);
    for (int i = 0; i < 4; ++i) {
        const uint32_t before = clock.phase;
        Block();
        EXPECT_EQ(clock.phase, before + uint32_t(PerformanceOutputStage::kFrames) * uint32_t(rate)) << i;
    }
    release.store(true);
    while (!done.load())
        Block();
    editor.join();
}

TEST_F(QmtSlots, AnEditOfAPlayingPerformanceRunsSuspendedAndOneOutsideASlotAtOnce)
{
    Performance* idle = Make();
    int32_t suspendedInside = -1;
    idle->ExecuteEdit([&] { suspendedInside = idle->GetSuspendCount(); });
    EXPECT_EQ(suspendedInside, 0);

    Performance* playing = Make();
    Install(playing, 0);
    // Sounding, and the engine past its first block: until then an edit runs at once.
    Block();
    for (int i = 0; i < 200 && playing->GetState() < QmtStateMachine::kSounding; ++i)
        Block();
    ASSERT_GE(playing->GetState(), QmtStateMachine::kSounding);
    ASSERT_TRUE(engine.GetContext().IsEngineProcessing());
    bool activeInside = true;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        playing->ExecuteEdit([&] {
            suspendedInside = playing->GetSuspendCount();
            activeInside = Qmt().IsSlotActive(0);
        });
        done.store(true);
    });
    while (!done.load())
        Block();
    editor.join();
    EXPECT_EQ(suspendedInside, 1);
    EXPECT_FALSE(activeInside);
    EXPECT_EQ(playing->GetSuspendCount(), 0);
    EXPECT_TRUE(Qmt().IsSlotActive(0));
}

// ---- the timer, on its own thread

TEST(QmtTimer, InstallsTheSelectedPerformanceWithinAFewTicks)
{
    TestEngine engine;
    QmtManager& qmt = *engine->GetQmtManager();
    EXPECT_TRUE(qmt.IsTimerRunning());
    EXPECT_EQ(qmt.GetTimerPeriod(), QmtManager::kTimerPeriodMs);
    Performance performance("Performance", &engine.GetContext());
    performance.SetLoadState(kLoadStateLoaded);
    {
        ContextWriteLock lock(&engine.GetContext());
        qmt.SelectPerformance(&performance);
    }
    // The timer installs and activates under the context's write lock: look under it too, or
    // the slot may show the performance before its activation has run.
    bool installed = false;
    for (int i = 0; i < 2000 && !installed; ++i) {
        {
            ContextWriteLock lock(&engine.GetContext());
            installed = qmt.GetCurrentPerformance() == &performance;
        }
        if (!installed)
            Thread::Sleep(1);
    }
    ContextWriteLock lock(&engine.GetContext());
    EXPECT_EQ(qmt.GetCurrentPerformance(), &performance);
    EXPECT_EQ(performance.GetState(), QmtStateMachine::kSounding);
    qmt.Shutdown();
}

// ---- nothing allocated on the audio threads while performances change

class ChangeAllocations : public ::testing::TestWithParam<bool>
{
};

TEST_P(ChangeAllocations, NoneOverTenThousandBlocks)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    FixedStepCycleCounter counter;
    TestEngine engine(TestEngine::Options{2000.0, 2, GetParam()});
    QmtManager& qmt = *engine->GetQmtManager();
    engine->GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
    std::vector<Testing::EngineOwned<Performance>> performances;
    for (int i = 0; i < 3; ++i) {
        performances.push_back(Testing::MakeEngineOwned<Performance>("Performance", &engine.GetContext()));
        performances.back()->SetLoadState(kLoadStateLoaded);
    }
    OfflineBlockStepper stepper(engine.GetContext());
    stepper.Start();
    // Selections from the object-model side while the blocks run; the timer installs.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread selector([&] {
        for (int round = 0; !stop.load(); ++round) {
            {
                ContextWriteLock lock(&engine.GetContext());
                qmt.SelectPerformance(performances[size_t(round % 3)].get());
            }
            Thread::Sleep(15);
        }
        finished.store(true);
    });
    const uint8_t on[3] = {0x90, 60, 100};
    const uint8_t off[3] = {0x80, 60, 0};
    const MidiMessage noteOn(on, 3);
    const MidiMessage noteOff(off, 3);
    const MidiMessageContext routing;
    OfflineBlockStepper::Block block{};
    Testing::AudioThreadCounts counted;
    int changes = 0;
    Performance* last = nullptr;
    for (int i = 0; i < 10000;) {
        {
            // A window per hundred blocks: the pause after it is the test's, not the audio side's.
            CountingAllocator::AudioThreadWindow window;
            do {
                if (i % 50 == 0)
                    qmt.DispatchMidiEvent(routing, noteOn);
                if (i % 50 == 20)
                    qmt.DispatchMidiEvent(routing, noteOff);
                stepper.RenderBlock(block.data());
                if (qmt.GetCurrentPerformance() != last) {
                    last = qmt.GetCurrentPerformance();
                    ++changes;
                }
            } while (++i % 100 != 0);
            counted += CountingAllocator::GetAudioThreadCounts();
        }
        Thread::Sleep(1); // gives the selector and the timer their turns
    }
    // The selector may wait on the engine side: blocks run until it has ended.
    stop.store(true);
    while (!finished.load())
        stepper.RenderBlock(block.data());
    selector.join();
    stepper.StopDriver();
    EXPECT_GE(changes, 3) << "performances changed while the blocks ran";
    EXPECT_TRUE(Testing::StayedRealTime(counted));
    ContextWriteLock lock(&engine.GetContext());
    qmt.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Modes, ChangeAllocations, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

} // namespace
} // namespace QmtManagerTests
} // namespace Corvane
