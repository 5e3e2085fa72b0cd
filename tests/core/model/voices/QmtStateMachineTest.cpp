// The sound transition's state machine: its states and registrations, the Q30 level and
// its fades (checked against the fixed numbers: 23, 500, 18, 1 and 75 blocks), the hold
// time from the system preferences, and the gain applied as the level's square.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "EngineContext.h"
#include "QmtManager.h"
#include "QmtStateMachine.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

using Testing::TestEngine;
using State = QmtStateMachine::State;

// Drives single sounds on a real engine context and checks state, integer level and the QMT
// manager's registration after each step. The Sound subclass turns the two answers the machine
// asks for, keys released and notes played, into plain flags, so a test chooses which way Release
// goes. Block pairs ProcessBlock with one advance of the context's block counter; both are needed,
// since a silent sound finishes by counting advances. Single events are covered by a table of
// cases, the fades by exact arithmetic on the level, and the manager's reclaiming by two
// registered sounds.
constexpr int32_t kFull = QmtStateMachine::kFullLevel;

// A sound whose keys and playing the test sets.
struct Sound : QmtStateMachine
{
    // Mode 0 leaves the sound idle at level 0; mode 1 has it sounding at full level straight from
    // the constructor.
    explicit Sound(EngineContext* context, int32_t mode = 0) : QmtStateMachine(context, mode) {}
    bool IsReleased() const override { return released; }
    bool HasPlayed() const override { return played; }
    // With both flags true Release goes to the hold. Clearing released sends it to waiting for the
    // keys instead, and clearing played sends it straight into the quick fade. A flag has to be
    // set before Release to have that effect.
    bool released = true;
    bool played = true;
};

class QmtMachine : public ::testing::Test
{
protected:
    EngineContext& Context() { return engine.GetContext(); }
    bool Registered(const QmtStateMachine& machine) { return Context().GetQmtManager()->IsActive(&machine); }
    // One audio block: the owner's step, then the block counter advances.
    void Block(QmtStateMachine& machine)
    {
        // The step comes before the advance, so a sound that falls silent in one call has seen one
        // advance by the next call and two by the one after, which is when it finishes.
        machine.ProcessBlock();
        Context().AdvanceBlockCounter();
    }
    void Blocks(QmtStateMachine& machine, int count)
    {
        for (int i = 0; i < count; ++i)
            Block(machine);
    }

    TestEngine engine;
};

TEST_F(QmtMachine, StartsIdleOrSoundingAtFullLevelAtOnce)
{
    Sound idle(&Context());
    EXPECT_EQ(idle.GetState(), QmtStateMachine::kIdle);
    EXPECT_EQ(idle.GetLevel(), 0);
    EXPECT_EQ(idle.GetStep(), -1);
    idle.Start();
    EXPECT_EQ(idle.GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(idle.GetLevel(), kFull);
    Sound started(&Context(), 1);
    EXPECT_EQ(started.GetLevel(), kFull);
    // Sounding alone does not register a sound; it enters the manager's list when its transition
    // begins, by Release or by a forced fade.
    EXPECT_FALSE(Registered(started));
}

TEST_F(QmtMachine, AReleasedSoundHoldsThenFadesOverFiveHundredBlocksThenFinishes)
{
    ASSERT_EQ(IntOfValue(Context().GetSystemPreferences()->GetQmtHoldTime().GetValue()), 10);
    const int32_t holdBlocks = Context().GetSystemPreferences()->GetQmtHoldTimeBlocks();
    ASSERT_EQ(holdBlocks, (10 * 48000 + 127) / 128);
    // 480000 samples are exactly 3750 blocks of 128; adding 127 rounds a partial block up and
    // changes nothing here.
    ASSERT_EQ(holdBlocks, 3750);

    Sound sound(&Context(), 1);
    sound.Release();
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kHolding);
    EXPECT_TRUE(Registered(sound));
    Blocks(sound, holdBlocks);
    EXPECT_EQ(sound.GetLevel(), kFull) << "full level through the hold";
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kHolding);

    // The division drops a fraction: 1073741824 / 500 is 2147483.6, so 500 steps of 2147483 take
    // off 1073741500 and would leave 324. The level still reads 0 after the last step because so
    // small a rest counts as silence.
    const int32_t step = -(kFull / 500);
    ASSERT_EQ(step, -2147483);
    int32_t expected = kFull;
    for (int block = 1; block < 500; ++block) {
        Block(sound);
        expected += step;
        ASSERT_EQ(sound.GetLevel(), expected) << block;
    }
    Block(sound);
    EXPECT_EQ(sound.GetLevel(), 0) << "the 500th step crosses the silence threshold";
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kFadingOut);
    Block(sound);
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kFadingOut) << "one advance: still listed";
    EXPECT_TRUE(Registered(sound));
    Block(sound);
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kFinished) << "two advances after silence";
    EXPECT_FALSE(Registered(sound));
}

TEST_F(QmtMachine, TheHoldTimeComesFromThePreferences)
{
    Context().GetSystemPreferences()->GetQmtHoldTime().SetValue(IntValue(3), kChangeModeDirect);
    Sound sound(&Context(), 1);
    sound.Release();
    EXPECT_EQ(sound.GetHoldCounter(), (3 * 48000 + 127) / 128);
}

TEST_F(QmtMachine, ASoundThatHasNotPlayedFadesInTwentyThreeBlocks)
{
    Sound sound(&Context(), 1);
    sound.played = false;
    sound.Release();
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kFadingOut);
    // The step is -46684427. After 22 steps 46684430 is left, and the 23rd leaves 3, which is
    // taken as silence.
    EXPECT_EQ(sound.GetStep(), -(kFull / 23));
    Blocks(sound, 22);
    EXPECT_GT(sound.GetLevel(), 0);
    Block(sound);
    EXPECT_EQ(sound.GetLevel(), 0);
}

TEST_F(QmtMachine, HeldKeysKeepTheSoundWaitingUntilTheOwnerStartsTheHold)
{
    Sound sound(&Context(), 1);
    sound.released = false;
    sound.Release();
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kWaitingForRelease);
    // 5000 blocks are more than the default hold of 3750, so a hold that ran while keys are down
    // would show here as a fade.
    Blocks(sound, 5000);
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kWaitingForRelease);
    EXPECT_EQ(sound.GetLevel(), kFull);
    // The released flag is still false at this point: StartHold acts on the owner's word and does
    // not depend on it.
    sound.StartHold();
    EXPECT_EQ(sound.GetState(), QmtStateMachine::kHolding);
    EXPECT_TRUE(Registered(sound));
}

TEST_F(QmtMachine, LaterFadesOnlyMakeTheFadeSteeper)
{
    Sound sound(&Context(), 1);
    sound.played = false;
    sound.Release();
    const int32_t quick = sound.GetStep();
    // 500 blocks would mean a step of -2147483, gentler than the -46684427 already running, so the
    // request changes nothing. A fade over one block is steeper and takes over.
    sound.StartFadeOut(500);
    EXPECT_EQ(sound.GetStep(), quick);
    sound.StartFadeOut(1);
    Block(sound);
    EXPECT_EQ(sound.GetLevel(), 0);
}

TEST_F(QmtMachine, ARestartFromHalfLevelClimbsBackInSeventyFiveBlocks)
{
    Sound half(&Context(), 1);
    half.StartFadeOut(2);
    Block(half);
    ASSERT_EQ(half.GetLevel(), 0x20000000);
    // Half the level, 536870912, over 75 blocks gives 7158278 after the fraction is dropped. 75
    // such steps add 536870850, which is 62 short of full, so one more block is needed and the
    // level stops at full instead of passing it.
    half.Restart();
    EXPECT_EQ(half.GetState(), QmtStateMachine::kSounding);
    EXPECT_EQ(half.GetStep(), 7158278);
    Blocks(half, 75);
    EXPECT_EQ(half.GetLevel(), kFull - 62);
    Block(half);
    EXPECT_EQ(half.GetLevel(), kFull);
}

// Each case brings a fresh sound into a state, applies one event and checks the state,
// the flags and the registration with the QMT manager.
struct TransitionCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::function<void(Sound&)> setUp;
    std::function<void(Sound&)> event;
    State expectState;
    bool expectRegistered;
    bool expectFastFade;
    bool expectKilled;
};

class Transitions : public QmtMachine, public ::testing::WithParamInterface<TransitionCase>
{
};

TEST_P(Transitions, MoveAsTheTableSays)
{
    const TransitionCase& c = GetParam();
    Sound sound(&Context());
    c.setUp(sound);
    c.event(sound);
    EXPECT_EQ(sound.GetState(), c.expectState);
    EXPECT_EQ(Registered(sound), c.expectRegistered);
    EXPECT_EQ(sound.IsFastFade(), c.expectFastFade);
    EXPECT_EQ(sound.IsKilled(), c.expectKilled);
}

const auto kIdleSetUp = [](Sound&) {};
const auto kSoundingSetUp = [](Sound& s) { s.Start(); };
const auto kWaitingSetUp = [](Sound& s) {
    // Start has to come first, since Release of an idle sound does nothing.
    s.Start();
    s.released = false;
    s.Release();
};
const auto kHoldingSetUp = [](Sound& s) {
    s.Start();
    s.Release();
};
const auto kFadingSetUp = [](Sound& s) {
    s.Start();
    s.played = false;
    s.Release();
};
const auto kFinishedSetUp = [](Sound& s) {
    s.Start();
    s.Release();
    s.Finish();
};

// The rows that look alike differ in the registration. Restart and Reset drop it, while Start and
// Init(0) leave a holding sound listed. Kill leaves the state fading out but takes the sound off
// the list at once, and it marks the sound as killed, not as a fast fade.
INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(
        TransitionCase{"ReleaseOfIdleDoesNothing", kIdleSetUp, [](Sound& s) { s.Release(); }, State::kIdle, false,
                       false, false},
        TransitionCase{"ReleaseWhileWaitingDoesNothing", kWaitingSetUp, [](Sound& s) { s.Release(); },
                       State::kWaitingForRelease, true, false, false},
        TransitionCase{"ForceFadeOutOfSoundingRegisters", kSoundingSetUp, [](Sound& s) { s.ForceFadeOut(); },
                       State::kFadingOut, true, true, false},
        TransitionCase{"ForceFadeOutOfHolding", kHoldingSetUp, [](Sound& s) { s.ForceFadeOut(); }, State::kFadingOut,
                       true, true, false},
        TransitionCase{"ForceFadeOutOfIdleDoesNothing", kIdleSetUp, [](Sound& s) { s.ForceFadeOut(); }, State::kIdle,
                       false, false, false},
        TransitionCase{"ForceFadeOutOfFinishedDoesNothing", kFinishedSetUp, [](Sound& s) { s.ForceFadeOut(); },
                       State::kFinished, false, false, false},
        TransitionCase{"KillOfWaitingUnregisters", kWaitingSetUp, [](Sound& s) { s.Kill(); }, State::kFadingOut, false,
                       false, true},
        TransitionCase{"KillOfSounding", kSoundingSetUp, [](Sound& s) { s.Kill(); }, State::kFadingOut, false, false,
                       true},
        TransitionCase{"KillOfIdleDoesNothing", kIdleSetUp, [](Sound& s) { s.Kill(); }, State::kIdle, false, false,
                       false},
        TransitionCase{"RestartOfFadingUnregisters", kFadingSetUp, [](Sound& s) { s.Restart(); }, State::kSounding,
                       false, false, false},
        TransitionCase{"StartOfFinished", kFinishedSetUp, [](Sound& s) { s.Start(); }, State::kSounding, false, false,
                       false},
        TransitionCase{"StartKeepsTheRegistration", kHoldingSetUp, [](Sound& s) { s.Start(); }, State::kSounding, true,
                       false, false},
        TransitionCase{"ResetOfHolding", kHoldingSetUp, [](Sound& s) { s.Reset(); }, State::kIdle, false, false, false},
        TransitionCase{"InitZeroClearsKeepingTheRegistration", kHoldingSetUp, [](Sound& s) { s.Init(0); }, State::kIdle,
                       true, false, false},
        TransitionCase{"InitOneStarts", kIdleSetUp, [](Sound& s) { s.Init(1); }, State::kSounding, false, false, false},
        TransitionCase{"FinishUnregisters", kHoldingSetUp, [](Sound& s) { s.Finish(); }, State::kFinished, false, false,
                       false}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST_F(QmtMachine, ForcedAndKilledFadesTakeEighteenBlocksAndOne)
{
    Sound forced(&Context(), 1);
    forced.ForceFadeOut();
    // The step is -59652323; 18 of them leave 10, which again reads as 0.
    EXPECT_EQ(forced.GetStep(), -(kFull / 18));
    Blocks(forced, 18);
    EXPECT_EQ(forced.GetLevel(), 0);
    Sound killed(&Context(), 1);
    killed.Kill();
    Block(killed);
    EXPECT_EQ(killed.GetLevel(), 0);
}

struct GainCase
{
    int32_t level;
    float gain;
};

class TransitionGain : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(TransitionGain, IsTheSquareOfTheLevel)
{
    const GainCase c = GetParam();
    const double shown = double(c.level) / double(1 << 30);
    EXPECT_FLOAT_EQ(QmtStateMachine::TransitionGainOf(c.level), float(shown * shown));
    EXPECT_FLOAT_EQ(QmtStateMachine::TransitionGainOf(c.level), c.gain);
}

INSTANTIATE_TEST_SUITE_P(Levels, TransitionGain,
                         ::testing::Values(GainCase{kFull, 1.0f}, GainCase{kFull / 2, 0.25f},
                                           GainCase{kFull / 4, 0.0625f}, GainCase{0, 0.0f}));

TEST_F(QmtMachine, TheQmtManagerEndsTransitionsOldestFirstForTheSlotsTheyHold)
{
    struct SlotHolder : Sound
    {
        using Sound::Sound;
        // Each sound holds one slot until it is killed and none afterwards, so ending the older
        // one is enough for the request of 1 below and the newer one must be spared.
        int32_t GetEffectSlotCount() const override { return IsKilled() ? 0 : 1; }
    };
    SlotHolder older(&Context(), 1);
    SlotHolder newer(&Context(), 1);
    // With keys held both sounds wait at full level and stay registered. The order of the two
    // Release calls then decides which is the oldest.
    older.released = newer.released = false;
    older.Release();
    newer.Release();
    QmtManager& qmt = *Context().GetQmtManager();
    ASSERT_EQ(qmt.GetNumActive(), 2);
    qmt.ReclaimFromTransitions(0, 1, 0);
    EXPECT_TRUE(older.IsKilled());
    EXPECT_FALSE(newer.IsKilled());
    EXPECT_EQ(qmt.GetNumActive(), 1);
    EXPECT_TRUE(qmt.ReclaimAllTransitions());
    EXPECT_FALSE(qmt.ReclaimAllTransitions());
}

} // namespace
} // namespace Corvane
