// The engine's musical clock: the fixed-point advance of each tempo, the quiet slot, the
// clock sources, following an external clock and letting go of it, the tempo meter and
// LED, and the clock broadcaster that sends the ticks; on the engine, a loopback port's
// clock is followed through "External MIDI" without an allocation in the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioThreadManager.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DebugSettings.h"
#include "Engine.h"
#include "EngineContext.h"
#include "LoopbackMidiDeviceType.h"
#include "MidiClockBroadcaster.h"
#include "MidiClockSyncTracker.h"
#include "MidiDeviceGroup.h"
#include "MidiDeviceManager.h"
#include "MidiStatus.h"
#include "MidiSyncManager.h"
#include "MidiTestSupport.h"
#include "NamedEventFifo.h"
#include "OfflineBlockStepper.h"
#include "ServerTestSupport.h"
#include "SystemDescriptors.h"
#include "SystemMeters.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "TestSignalGenerator.h"
#include "Thread.h"
#include "ValueKinds.h"

namespace Corvane {
namespace MidiSyncManagerTests {
namespace {

using Testing::CountingAllocator;
using Testing::MessageOf;
using Testing::MidiBytes;
using Testing::OfflineBlockStepper;
using Testing::RecordingMidiOutput;
using Testing::TestEngine;

// A position is a 64-bit fixed-point number of MIDI clock ticks, with whole ticks above bit 32 and
// the fraction below it. Dividing by this constant turns a position or a delta into ticks.
constexpr double kTwo32 = 4294967296.0;
constexpr double kBlockMicroseconds = 4000.0 / 3.0; // 64 samples at 48 kHz
constexpr double kBlockSeconds = 64.0 / 48000.0;

// The increment of a tempo: BPM x 2^32 / 1875 ticks per block, rounded half away from 0.
int64_t IncrementFor(float bpm)
{
    // The 1875 comes from 24 ticks per quarter and 64 samples at 48 kHz: BPM x 24 / 60 x 64 /
    // 48000 = BPM / 1875 ticks per block. At 120 BPM that is 0.064.
    const double increment = double(bpm) * kTwo32 / 1875.0;
    // The cast truncates towards zero, so the half has to carry the sign of the value. 120 BPM
    // gives 274877906.944, which becomes 274877907.
    return int64_t(increment < 0.0 ? increment - 0.5 : increment + 0.5);
}

// Dividing by a power of two loses nothing for increments of this size, so the tests can compare
// the result with EXPECT_EQ instead of allowing a tolerance.
double TicksPerBlockOf(int64_t increment)
{
    return double(increment) / kTwo32;
}

// The microseconds the tests give the manager, the loopback port and the broadcaster.
std::atomic<uint64_t> fakeNow{0};
// A plain function, because the clock is handed over as a function pointer. The counter behind it
// is atomic since the broadcaster gets the same function and sends from its own thread while a
// test moves the time.
uint64_t FakeMicroseconds()
{
    return fakeNow.load();
}

// A tempo slot as the rules advance it: a whole tick is counted in each block whose
// advance crosses an integer, once however far it moved.
struct SlotModel
{
    int64_t increment;
    // Runs on without being reduced, so it also shows how far a slot has moved when several ticks
    // pass in one block.
    int64_t position = 0;
    uint32_t ticks = 0;

    // Returns whether this block counted a tick. At 120 BPM fifteen steps reach 0.96 and the
    // sixteenth reaches 1.024, so the first tick falls in the sixteenth block.
    bool Step()
    {
        const int64_t old = position;
        position += increment;
        // Compares the whole-tick parts for inequality and not for distance. At 4000 BPM a block
        // moves 2.13 ticks and still yields a single crossing.
        const bool crossed = (position >> 32) != (old >> 32);
        if (crossed)
            ++ticks;
        return crossed;
    }
    // The main clock's position: whole ticks counted, and the fraction of the current one.
    int64_t MainPosition(uint32_t tickCount) const
    {
        // The whole part is the counted ticks and not the slot's own whole part. The two differ
        // when a slot skips ticks: after one block at 4000 BPM the slot stands at 2.133, but the
        // main clock at 1.133.
        return int64_t(uint64_t(tickCount) << 32) + int64_t(uint32_t(position));
    }
};

// Waits for the broadcaster's thread to send so many clocks (bounded); the tests check
// what was sent, not when.
bool WaitForSent(const MidiClockBroadcaster& broadcaster, uint64_t count)
{
    // Polls, because the sending happens on another thread. The limit on the rounds makes a tick
    // that is never sent fail the test instead of hanging it.
    for (int i = 0; i < 10000 && broadcaster.GetNumSent() < count; ++i)
        Thread::Sleep(1);
    return broadcaster.GetNumSent() >= count;
}

size_t CountClocks(const std::vector<MidiBytes>& sent)
{
    // A message counts only if it is exactly the one timing clock byte, so anything else that
    // reaches the output shows up as a shortfall against the expected number.
    size_t clocks = 0;
    for (const MidiBytes& message : sent)
        clocks += message == MidiBytes{MidiStatus::kTimingClock} ? 1 : 0;
    return clocks;
}

TEST(MidiSyncIncrements, AreTheTempoTimesTwoToThe32Over1875)
{
    // The values cover an exact power of two, zero, a negative tempo, which rounds away from zero,
    // and a tempo far above one tick per block.
    for (float bpm : {120.0f, 90.0f, 1875.0f, 0.0f, 133.7f, 60.5f, 4000.0f, -30.25f, 0.01f})
        EXPECT_EQ(MidiSyncManager::IncrementOf(bpm), IncrementFor(bpm)) << bpm;
    EXPECT_EQ(MidiSyncManager::IncrementOf(120.0f), 274877907);
    EXPECT_EQ(MidiSyncManager::IncrementOf(1875.0f), int64_t(1) << 32) << "one tick per block";
}

TEST(MidiSyncIncrements, WithoutASyncManagerTheClockStandsAt120)
{
    // The lookups take a null context and answer as if slot 0 or 1 ran at 120 BPM: in BPM, in
    // hundredths of a BPM, and as the fixed-point advance of one block.
    EXPECT_EQ(GetSlotTempo(nullptr, 0), 120.0);
    EXPECT_EQ(GetSlotTempoHundredths(nullptr, 1), 12000.0f);
    EXPECT_EQ(GetSlotTimingValue(nullptr, 0), IncrementFor(120.0f));
}

// A manager of its own on an engine without meters, following the trackers of a group of
// the test's, on the test's microseconds. Each block is one Update at the time of its start.
class MidiSyncManagerTest : public ::testing::Test
{
protected:
    MidiSyncManagerTest()
    {
        // The counter is shared by the whole file, so the fixture puts it back to zero before the
        // first block. Otherwise a test would start at the time the previous one left behind.
        fakeNow = 0;
        group.AddInput(&input);
        sync.SetMicrosecondClock(&FakeMicroseconds);
        sync.SetClockGroup(&group);
        sync.AttachToTempoSource();
        // Nothing but the blocks may touch the meter's accumulator.
        Preferences().GetUsingExtClock().StopTimer(&engine.GetContext(), true);
    }
    // Runs before the members are destroyed, so the input leaves the group while both still exist.
    ~MidiSyncManagerTest() override { group.RemoveInput(&input); }

    SystemPreferences& Preferences() { return *engine->GetSystemPreferences(); }
    // The direct change mode lets the tests call Block() right after this, without applying
    // pending edits first.
    void SetSource(int32_t source) { Preferences().GetMidiClockSource().SetValue(IntValue(source), kChangeModeDirect); }
    // Reads the accumulator that the blocks write, not the preference's published value. This
    // works because the constructor stopped the timer.
    int32_t UsingExternal() { return Preferences().GetUsingExtClock().GetAccumulator(); }
    MidiClockSyncTracker& Tracker() { return *input.GetClockSyncTracker(); }
    // The start of the coming block, since Block() raises the index at its end. It is computed
    // from the index each time, so the 1333.33 microseconds do not build up a rounding error.
    double BlockStart() const { return double(blockIndex) * kBlockMicroseconds; }

    // Queues the clocks that arrived before the coming block; returns how many.
    int FeedClocks(const std::vector<int64_t>& times, size_t& next)
    {
        // The caller keeps the cursor between blocks, so each clock is delivered once. The
        // comparison is strict: a clock exactly at a block's start waits for the next one. A clock
        // at 50000 is fed before block 38, which starts at 50666.7, because block 37 started at
        // 49333.3.
        int fed = 0;
        for (; next < times.size() && double(times[next]) < BlockStart(); ++next, ++fed)
            input.HandleIncomingMessage(&input, MessageOf({MidiStatus::kTimingClock}), times[next]);
        return fed;
    }
    void Block()
    {
        // The time is cut to whole microseconds, so block 1 starts at 1333. Tests that predict
        // tick times must cut it the same way.
        fakeNow = uint64_t(BlockStart());
        sync.Update();
        ++blockIndex;
    }

    // The order of these members matters. The group and the input need the engine's context, and
    // the manager comes after both, so it is destroyed before the group and the tracker it
    // follows.
    TestEngine engine;
    MidiDeviceGroup group{&engine.GetContext(), "Clock Inputs"};
    MidiInputDevice input{&engine.GetContext(), nullptr, "Clock In", MidiInputDevice::kKeepsClockSyncRing};
    MidiSyncManager sync{&engine.GetContext()};
    int64_t blockIndex = 0;
};

// Each time is computed from the start and not from the previous one. With 50000 and 20833 the
// list begins 50000, 70833, 91666.
std::vector<int64_t> ClockTimes(int64_t start, int64_t interval, int count)
{
    std::vector<int64_t> times;
    for (int i = 0; i < count; ++i)
        times.push_back(start + int64_t(i) * interval);
    return times;
}

TEST_F(MidiSyncManagerTest, NothingMovesUntilATempoIsSetOrAfterTheSlotIsCleared)
{
    EXPECT_EQ(sync.GetCurrentSlot(), MidiSyncManager::kIdle);
    EXPECT_EQ(sync.GetClockSource(), kMidiClockAuto) << "attached to the setting";
    for (int b = 0; b < 20; ++b)
        Block();
    EXPECT_EQ(sync.GetMainClock().position, 0);
    EXPECT_EQ(sync.GetTickCount(), 0u);
    // The slot already carries 120 BPM before a tempo is set. What holds the clock still is that
    // no slot is current, not an increment of zero.
    EXPECT_EQ(sync.GetTempoSlot(0).increment, IncrementFor(120.0f));
    EXPECT_EQ(sync.GetPreviousBlock(0).tempoBpm, 120.0);
    EXPECT_EQ(sync.GetMainClock().ticksPerBlock, 0.064);

    // Setting a tempo also makes its slot the current one, which is why the very next block moves
    // the main clock.
    sync.SetTempo(0, 120.0f);
    Block();
    const int64_t moved = sync.GetMainClock().position;
    EXPECT_EQ(moved, IncrementFor(120.0f));
    sync.ClearCurrentSlot();
    for (int b = 0; b < 20; ++b)
        Block();
    EXPECT_EQ(sync.GetMainClock().position, moved);
}

// One tempo and the number of blocks to run it. The block counts are long enough for many
// crossings, except at 0 BPM, where the clock has to stay put.
struct TempoCase
{
    float bpm;
    int blocks;
};

class MidiSyncInternalClock : public MidiSyncManagerTest, public ::testing::WithParamInterface<TempoCase>
{
};

// Runs the manager and SlotModel side by side and compares them after every block, so a failure
// names the first block where they part.
TEST_P(MidiSyncInternalClock, AdvancesByTheIncrementAndCountsOneTickPerCrossingBlock)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, GetParam().bpm);
    SlotModel model{IncrementFor(GetParam().bpm)};
    const double ticksPerBlock = TicksPerBlockOf(model.increment);
    int64_t lastMain = 0;
    for (int b = 0; b < GetParam().blocks; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        Block();
        model.Step();
        const MidiSyncManager::ClockRecord& main = sync.GetMainClock();
        ASSERT_EQ(sync.GetTickCount(), model.ticks);
        ASSERT_EQ(sync.GetTempoSlot(0).position, model.position);
        ASSERT_EQ(main.position, model.MainPosition(model.ticks));
        // The main delta is measured between main positions and is not always the increment. At
        // 4000 BPM the slot goes from 14.933 to 17.067 in the eighth block while the main clock
        // goes from 7.933 to 8.067, a delta of 0.133 ticks.
        ASSERT_EQ(main.delta, main.position - lastMain);
        ASSERT_EQ(main.deltaTicks, double(main.delta) / kTwo32);
        ASSERT_EQ(main.ticksPerBlock, ticksPerBlock);
        // Octaves are counted from 120 BPM: 0.064 x 15.625 = 1, whose logarithm is 0, and 240 BPM
        // would give 1. At 0 BPM both sides are minus infinity, which still compares equal.
        ASSERT_EQ(main.tempoOctaves, std::log2f(float(ticksPerBlock * 15.625)));
        // The tempo is read back from the rounded increment, so it can differ from the requested
        // BPM by a tiny amount. Comparing with the requested number itself would fail at 120 BPM.
        ASSERT_EQ(sync.GetTempo(0), ticksPerBlock * 1875.0);
        ASSERT_EQ(sync.GetTimingValue(0), main.delta) << "the current slot's record is the main one";
        ASSERT_EQ(sync.GetSlotClock(0).position, main.position);
        lastMain = main.position;
    }
    EXPECT_FALSE(sync.IsFollowing());
    EXPECT_EQ(UsingExternal(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tempos, MidiSyncInternalClock,
                         ::testing::Values(TempoCase{120.0f, 1875}, TempoCase{90.0f, 1875}, TempoCase{60.5f, 3000},
                                           TempoCase{1875.0f, 300}, TempoCase{4000.0f, 300}, TempoCase{0.0f, 300},
                                           TempoCase{133.7f, 2000}),
                         [](const ::testing::TestParamInfo<TempoCase>& info) {
                             // Test names allow no decimal point, so the tempo is given in tenths:
                             // 60.5 BPM becomes Bpm605.
                             return "Bpm" + std::to_string(int(info.param.bpm * 10.0f));
                         });

// The rounding decides whether the last tick is counted. 1875 x 274877907 lies 105 units above 120
// x 2^32, so tick 120 is crossed in the very last block. An increment rounded down would leave the
// count at 119.
TEST_F(MidiSyncManagerTest, At120BpmTheClockCounts120TicksIn1875Blocks)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, 120.0f);
    for (int b = 0; b < 1875; ++b)
        Block();
    // 120 BPM x 24 ticks per quarter / 60 s x 2.5 s.
    EXPECT_EQ(sync.GetTickCount(), uint32_t(120 * 24 / 60 * 5 / 2));
    EXPECT_EQ(sync.GetTempoSlot(0).position, 1875 * IncrementFor(120.0f));
    EXPECT_EQ(sync.GetTempoSlot(0).position - (int64_t(120) << 32), 1875 * IncrementFor(120.0f) - (int64_t(120) << 32))
        << "120 ticks within the rounding of the increment";
    // Allows less than one fixed-point unit of rounding per block. The actual excess is 105 units,
    // from 0.056 in each block.
    EXPECT_LT(sync.GetTempoSlot(0).position - (int64_t(120) << 32), 1875);
}

TEST_F(MidiSyncManagerTest, AboveOneTickPerBlockOnlyOneTickIsCountedPerBlock)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, 4000.0f);
    for (int b = 0; b < 100; ++b)
        Block();
    EXPECT_EQ(sync.GetTickCount(), 100u);
    // 100 blocks of 2.133 ticks move the slot to 213 whole ticks, against 100 counted.
    EXPECT_GT(sync.GetTempoSlot(0).position >> 32, 200) << "the position itself moved further";
}

TEST_F(MidiSyncManagerTest, ANewSpeedKeepsThePositionAndThePreviousBlockIsKept)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, 120.0f);
    for (int b = 0; b < 10; ++b)
        Block();
    // These are read before the speed changes, because the next block moves them into the
    // previous-block record.
    const int64_t position = sync.GetTempoSlot(0).position;
    const int64_t delta = sync.GetSlotClock(0).delta;
    const float octaves = sync.GetSlotClock(0).tempoOctaves;
    // Changes the speed alone. After ten blocks at 120 BPM the slot stands at 0.64 ticks, and the
    // next block at 150 BPM takes it to 0.72 instead of starting over.
    sync.SetTempoIncrement(0, 150.0f);
    Block();
    EXPECT_EQ(sync.GetTempoSlot(0).position, position + IncrementFor(150.0f)) << "no jump";
    EXPECT_EQ(sync.GetPreviousBlock(0).delta, delta);
    EXPECT_EQ(sync.GetPreviousBlock(0).tempoOctaves, octaves);
    // The previous-block record lags by one block: the first block at 150 BPM still reports 120
    // here, and only the second one reports 150.
    EXPECT_EQ(sync.GetPreviousBlock(0).tempoBpm, TicksPerBlockOf(IncrementFor(120.0f)) * 1875.0);
    EXPECT_EQ(sync.GetMainClock().ticksPerBlock, TicksPerBlockOf(IncrementFor(150.0f)));
    Block();
    EXPECT_EQ(sync.GetPreviousBlock(0).tempoBpm, TicksPerBlockOf(IncrementFor(150.0f)) * 1875.0);
}

TEST_F(MidiSyncManagerTest, ASecondSlotTakesOverAndTheFirstKeepsRunningQuietly)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, 120.0f);
    SlotModel slot0{IncrementFor(120.0f)};
    for (int b = 0; b < 20; ++b) {
        Block();
        slot0.Step();
    }
    // The delta of slot 0 in its last block as the current slot. Its record keeps this value once
    // the slot runs quietly, so it is needed to predict the record's position below.
    const int64_t quietDelta = sync.GetSlotClock(0).delta;
    const uint32_t ticksBefore = sync.GetTickCount();
    // Setting a tempo on slot 1 makes it current. Its own position starts from zero, while the
    // tick count goes on from where slot 0 left it.
    sync.SetTempo(1, 90.0f);
    EXPECT_EQ(sync.GetCurrentSlot(), 1);
    EXPECT_EQ(sync.GetTempoSlot(1).position, 0);
    EXPECT_EQ(sync.GetSlotClock(1).position, sync.GetMainClock().position) << "the main record was copied";
    SlotModel slot1{IncrementFor(90.0f)};
    for (int b = 0; b < 400; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        Block();
        slot0.Step();
        slot1.Step();
        ASSERT_EQ(sync.GetTempoSlot(0).position, slot0.position);
        // It takes the slot's position, then moves on by the delta it last had.
        ASSERT_EQ(sync.GetSlotClock(0).position, slot0.position + quietDelta);
        ASSERT_EQ(sync.GetSlotClock(0).ticksPerBlock, TicksPerBlockOf(slot0.increment));
        ASSERT_EQ(sync.GetSlotClock(0).tempoOctaves, std::log2f(float(TicksPerBlockOf(slot0.increment) * 15.625)));
        ASSERT_EQ(sync.GetTickCount(), ticksBefore + slot1.ticks) << "only the current slot counts";
        // The whole ticks carry over but the fraction is the new slot's. Slot 0 left the main
        // clock at 1.28, and the first block of slot 1 puts it at 1.048.
        ASSERT_EQ(sync.GetMainClock().position, slot1.MainPosition(ticksBefore + slot1.ticks));
        ASSERT_EQ(sync.GetSlotClock(1).position, sync.GetMainClock().position);
        ASSERT_EQ(sync.GetTempo(1), TicksPerBlockOf(slot1.increment) * 1875.0);
        ASSERT_EQ(sync.GetTempo(0), TicksPerBlockOf(slot0.increment) * 1875.0);
        ASSERT_EQ(sync.GetTempo(7), sync.GetTempo(0)) << "any other slot reads slot 0";
    }
}

TEST_F(MidiSyncManagerTest, OffSchedulesNoTickAndInternalSchedulesEachAtItsMoment)
{
    // Local to the test, so it is destroyed before the engine. That is why it is taken out of
    // External MIDI at the end.
    RecordingMidiOutput output;
    MidiDeviceGroup& external = *engine->GetEngine()->GetExternalMidi();
    external.AddOutput(&output);
    sync.CreateClockBroadcaster();
    MidiClockBroadcaster* broadcaster = sync.GetClockBroadcaster();
    ASSERT_NE(broadcaster, nullptr);
    sync.CreateClockBroadcaster();
    EXPECT_EQ(sync.GetClockBroadcaster(), broadcaster) << "made once";

    SetSource(kMidiClockOff);
    sync.SetTempo(0, 120.0f);
    // The same model runs through both halves of the test. It has to keep step during the Off
    // blocks too, or the moments predicted after the switch would be wrong.
    SlotModel model{IncrementFor(120.0f)};
    for (int b = 0; b < 400; ++b) {
        Block();
        model.Step();
    }
    EXPECT_EQ(sync.GetTickCount(), model.ticks) << "positions still advance";
    EXPECT_GT(model.ticks, 20u);
    // Still the initial zero, although 400 blocks at 0.064 have counted 25 ticks: Off stops the
    // scheduling and not the clock.
    EXPECT_EQ(broadcaster->GetLastScheduledTime(), 0u);

    SetSource(kMidiClockInternal);
    std::vector<uint64_t> scheduled;
    for (int b = 0; b < 2000; ++b) {
        // Taken before Block() raises the index, and cut to whole microseconds as Block() does, so
        // that both sides compute from the same start.
        const double now = double(uint64_t(BlockStart()));
        Block();
        if (model.Step()) {
            // The crossing lies low-32-bits / increment of a block before the block's end.
            const double tick = now + kBlockMicroseconds
                                - (kBlockMicroseconds / double(model.increment)) * double(uint32_t(model.position));
            ASSERT_EQ(broadcaster->GetLastScheduledTime(), uint64_t(tick)) << "block " << b;
            scheduled.push_back(uint64_t(tick));
            // These moments lie long past on the broadcaster's own counter, so each goes at
            // once; waiting for it keeps the test's fast blocks from filling the queue.
            ASSERT_TRUE(WaitForSent(*broadcaster, scheduled.size()));
        }
    }
    ASSERT_GT(scheduled.size(), 100u);
    for (size_t i = 1; i < scheduled.size(); ++i) {
        // 20833.3 microseconds apart, within the rounding of the increment and the
        // microsecond steps of the clock.
        EXPECT_NEAR(double(scheduled[i] - scheduled[i - 1]), 62500.0 / 3.0, 2.0) << "tick " << i;
    }
    EXPECT_EQ(broadcaster->GetNumSent(), scheduled.size());
    EXPECT_EQ(CountClocks(output.Sent()), scheduled.size()) << "one clock byte each, to External MIDI";
    external.RemoveOutput(&output);
}

TEST_F(MidiSyncManagerTest, ExternalWithoutAClockHoldsTheMainClock)
{
    SetSource(kMidiClockExternal);
    sync.SetTempo(0, 120.0f);
    for (int b = 0; b < 100; ++b) {
        Block();
        // The meter reports the chosen source here, so it reads 1 although no external clock has
        // arrived.
        ASSERT_EQ(UsingExternal(), 1);
    }
    EXPECT_EQ(sync.GetMainClock().position, 0);
    EXPECT_EQ(sync.GetMainClock().delta, 0);
    EXPECT_EQ(sync.GetTickCount(), 0u);
    EXPECT_EQ(sync.GetTempoSlot(0).position, 100 * IncrementFor(120.0f)) << "the slots run on quietly";
    EXPECT_EQ(sync.GetSlotClock(0).position, 0);
    EXPECT_EQ(sync.GetMainClock().ticksPerBlock, 0.064) << "no clock was ever followed";
}

TEST_F(MidiSyncManagerTest, AutoFollowsA120BpmClockWithinTheTrackersToleranceAndLetsGoWhenItStops)
{
    // The source is left at Auto. 100 BPM differs clearly from the external 120, so a block that
    // used the wrong source would show in the tempo.
    sync.SetTempo(0, 100.0f);
    const std::vector<int64_t> clocks = ClockTimes(50000, 20833, 240);
    const double expectedTicksPerBlock = kBlockSeconds / 0.020833;
    size_t next = 0;
    int64_t lastClockBlock = -1;
    int64_t firstFollowed = -1;
    int64_t secondClockBlock = -1;
    int64_t startPosition = 0;
    int followedBlocks = 0;
    while (next < clocks.size()) {
        SCOPED_TRACE(testing::Message() << "block " << blockIndex);
        const int fed = FeedClocks(clocks, next);
        // Read before the block, because the manager decides from the state the tracker had when
        // the block began. Reading it afterwards would expect the switch one block too early.
        const bool followable = Tracker().GetState() != MidiClockSyncTracker::kIdle && Tracker().GetClockCount() >= 2;
        const uint32_t ticks = sync.GetTickCount();
        const int64_t position = sync.GetMainClock().position;
        if (fed > 0)
            lastClockBlock = blockIndex;
        Block();
        // Checked after the block, since the tracker's count can rise while the block runs.
        // Block() has already raised the index, hence the minus one.
        if (secondClockBlock < 0 && Tracker().GetClockCount() >= 2)
            secondClockBlock = blockIndex - 1;
        ASSERT_EQ(sync.IsFollowing(), followable);
        ASSERT_EQ(UsingExternal(), followable ? 1 : 0);
        if (!followable) {
            ASSERT_EQ(sync.GetMainClock().ticksPerBlock, TicksPerBlockOf(IncrementFor(100.0f)));
            continue;
        }
        if (firstFollowed < 0) {
            firstFollowed = blockIndex - 1;
            // The main position just before the first followed block, so that the distance
            // measured at the end covers exactly the blocks counted in followedBlocks.
            startPosition = position;
        }
        ++followedBlocks;
        ASSERT_EQ(sync.GetFollowedTracker(), &Tracker());
        ASSERT_EQ(sync.GetTempo(0), 120.0) << "the display does not move for a 120.002 BPM clock";
        ASSERT_EQ(sync.GetTempo(1), 120.0);
        ASSERT_EQ(sync.GetMainClock().ticksPerBlock, Tracker().GetTicksPerBlock());
        ASSERT_NEAR(sync.GetMainClock().ticksPerBlock, expectedTicksPerBlock, 1e-12);
        ASSERT_EQ(sync.GetTickCount(), ticks + uint32_t(fed)) << "a tick per clock";
        ASSERT_FALSE(Tracker().IsLost());
        if (fed > 0) {
            // After each clock the phase error lies within the band that needs no correction.
            const double t = Tracker().GetTicksPerBlock();
            ASSERT_GE(Tracker().GetPhaseError(), -t);
            ASSERT_LE(Tracker().GetPhaseError(), Tracker().GetTolerance() * t);
        }
        ASSERT_EQ(sync.GetSlotClock(0).position, sync.GetMainClock().position);
        ASSERT_EQ(sync.GetSlotClock(1).position, sync.GetMainClock().position);
    }
    ASSERT_GE(firstFollowed, 0);
    EXPECT_EQ(firstFollowed, secondClockBlock + 1) << "followed from the block after its second clock";
    // Over the followed stretch the main clock moved as far as the external one, to within
    // a tick.
    const double moved = double(sync.GetMainClock().position - startPosition) / kTwo32;
    // The external clock arrives in whole ticks at block boundaries, so the distance is compared
    // to within one tick and not exactly.
    EXPECT_NEAR(moved, followedBlocks * expectedTicksPerBlock, 1.0);

    // The clock stops: the tracker keeps running for 105 blocks after the last clock, and in
    // the block after it stops the internal slot takes over.
    for (int64_t b = lastClockBlock + 1; b <= lastClockBlock + 105; ++b) {
        ASSERT_EQ(blockIndex, b);
        Block();
        ASSERT_TRUE(sync.IsFollowing()) << "block " << b;
    }
    EXPECT_EQ(Tracker().GetState(), MidiClockSyncTracker::kIdle);
    Block();
    EXPECT_FALSE(sync.IsFollowing());
    EXPECT_EQ(UsingExternal(), 0);
    EXPECT_EQ(sync.GetMainClock().ticksPerBlock, TicksPerBlockOf(IncrementFor(100.0f)));
    EXPECT_EQ(sync.GetTempo(0), TicksPerBlockOf(IncrementFor(100.0f)) * 1875.0);
}

TEST_F(MidiSyncManagerTest, ExternalKeepsTheLastFollowedTempoAfterTheClockStops)
{
    SetSource(kMidiClockExternal);
    sync.SetTempo(0, 100.0f);
    // 19231 microseconds between clocks is close to 130 BPM, which differs from both the slot's
    // 100 and the default 120. The tempo kept at the end can therefore only be the followed one.
    const std::vector<int64_t> clocks = ClockTimes(1000, 19231, 150);
    size_t next = 0;
    double lastFollowed = 0.0;
    // Keeps running past the last clock until the tracker gives up, so the final value is saved
    // from a block that was still following.
    while (next < clocks.size() || Tracker().GetState() != MidiClockSyncTracker::kIdle) {
        FeedClocks(clocks, next);
        Block();
        if (sync.IsFollowing())
            lastFollowed = Tracker().GetTicksPerBlock();
    }
    ASSERT_NEAR(lastFollowed, kBlockSeconds / 0.019231, 1e-12);
    // One block more, because the manager notices the idle tracker only in the block after it
    // stops.
    Block();
    ASSERT_FALSE(sync.IsFollowing());
    const int64_t held = sync.GetMainClock().position;
    for (int b = 0; b < 50; ++b) {
        Block();
        ASSERT_EQ(sync.GetMainClock().position, held);
        // The position stands still while the speed and the displayed tempo stay at the last
        // followed values. The main record's ticksPerBlock therefore does not show whether the
        // clock is moving.
        ASSERT_EQ(sync.GetMainClock().ticksPerBlock, lastFollowed);
        ASSERT_EQ(sync.GetTempo(0), lastFollowed * 1875.0);
        ASSERT_EQ(UsingExternal(), 1);
    }
}

// ---- Meters: an engine with meters, whose timers are stopped so that only the blocks
// touch the accumulators and the LED.

class MidiSyncMeters : public ::testing::Test
{
protected:
    // The group attached here has no inputs, so no external clock can appear and External always
    // means a source without a clock.
    MidiSyncMeters()
    {
        SystemMeters& meters = *engine->GetSystemMeters();
        meters.GetCurrentTempo().StopTimer(&engine.GetContext(), true);
        engine->GetSystemPreferences()->GetUsingExtClock().StopTimer(&engine.GetContext(), true);
        sync.SetClockGroup(&group);
        sync.AttachToTempoSource();
    }

    void SetSource(int32_t source)
    {
        engine->GetSystemPreferences()->GetMidiClockSource().SetValue(IntValue(source), kChangeModeDirect);
    }
    // The pending edits have to be applied first. Without that the LED's value would lag behind
    // what the last block set.
    int32_t Led()
    {
        engine->GetAudioThreadManager().ApplyPendingEdits();
        return IntOfValue(engine->GetSystemMeters()->GetTempoLed().GetValue());
    }

    TestEngine engine{TestEngine::Options{2000.0, 2, false, Testing::FindFreePortPair()}};
    MidiDeviceGroup group{&engine.GetContext(), "No Clock"};
    MidiSyncManager sync{&engine.GetContext()};
};

TEST_F(MidiSyncMeters, CurrentTempoShowsHundredthsOfABeatPerMinuteInSixteenBits)
{
    ASSERT_NE(engine->GetSystemMeters(), nullptr);
    SetSource(kMidiClockInternal);
    TimedMeterValue& tempo = engine->GetSystemMeters()->GetCurrentTempo();
    // The last tempo is 655.35 on purpose, because the check after the loop reads what it left:
    // 65535, the largest value sixteen bits hold.
    for (float bpm : {120.0f, 133.33f, 90.125f, 0.5f, 700.0f, 655.35f}) {
        SCOPED_TRACE(bpm);
        sync.SetTempo(0, bpm);
        sync.Update();
        const double shown = TicksPerBlockOf(IncrementFor(bpm)) * 1875.0;
        // Hundredths are rounded to the nearest and then cut to the low sixteen bits: 133.33 BPM
        // shows 13333, while 700 BPM gives 70000 and shows 4464.
        EXPECT_EQ(tempo.GetAccumulator(), int32_t(uint16_t(int64_t(std::trunc(shown * 100.0 + 0.5)))));
    }
    EXPECT_EQ(tempo.GetAccumulator(), 65535) << "655.35 BPM";
    sync.SetTempo(0, 700.0f);
    sync.Update();
    EXPECT_EQ(tempo.GetAccumulator(), 70000 - 65536) << "the sixteen bits wrap";
    SetSource(kMidiClockExternal);
    sync.Update();
    EXPECT_EQ(tempo.GetAccumulator(), 0) << "External without a clock";
    EXPECT_EQ(engine->GetSystemPreferences()->GetUsingExtClock().GetAccumulator(), 1);
}

class MidiSyncLed : public MidiSyncMeters, public ::testing::WithParamInterface<float>
{
};

// Models the LED next to the manager. At 120 BPM a quarter takes 24 / 0.064 = 375 blocks, so 3000
// blocks hold eight flashes, the last one starting in the final block.
TEST_P(MidiSyncLed, LightsAtEveryQuarterFor75Blocks)
{
    SetSource(kMidiClockInternal);
    sync.SetTempo(0, GetParam());
    EXPECT_EQ(sync.GetLedCountdown(), 0u);
    SlotModel model{IncrementFor(GetParam())};
    uint32_t countdown = 0;
    // Starting at zero keeps the LED dark at tick 0, although 0 is a multiple of 24.
    uint32_t lastQuarter = 0;
    int32_t led = 0;
    int ons = 0;
    for (int b = 0; b < 3000; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        sync.Update();
        model.Step();
        // The countdown runs before the quarter check, so a block that sets it to 75 does not also
        // take one off. The LED stays lit for 75 blocks, which is 100 milliseconds.
        if (countdown > 0 && --countdown == 0)
            led = 0;
        // The count stays at a multiple of 24 for several blocks, about 16 at 120 BPM. Remembering
        // the last quarter keeps those blocks from restarting the countdown.
        if (model.ticks % 24 == 0 && model.ticks != lastQuarter) {
            // Only a dark LED is switched on and counted. At 1875 BPM the next quarter comes after
            // 24 blocks with 51 still to go, so the countdown restarts and no second flash begins.
            if (countdown == 0) {
                led = 1;
                ++ons;
            }
            lastQuarter = model.ticks;
            countdown = 75;
        }
        ASSERT_EQ(sync.GetLedCountdown(), countdown);
        ASSERT_EQ(Led(), led);
    }
    if (GetParam() >= 1875.0f)
        EXPECT_EQ(ons, 1) << "a quarter every 24 blocks rearms the LED before it goes out";
    else
        EXPECT_EQ(ons, int(model.ticks / 24));
}

INSTANTIATE_TEST_SUITE_P(Tempos, MidiSyncLed, ::testing::Values(120.0f, 300.0f, 1875.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "Bpm" + std::to_string(int(info.param));
                         });

// ---- The broadcaster on its own: the test's microseconds and a group of the test's.

class MidiClockBroadcasterTest : public ::testing::Test
{
protected:
    MidiClockBroadcasterTest()
    {
        // Starting at one second leaves room for moments that already lie in the past.
        fakeNow = 1000000;
        target.AddOutput(&output);
    }
    ~MidiClockBroadcasterTest() override { target.RemoveOutput(&output); }

    // The caller owns the broadcaster. As a local of the test it is gone before the fixture takes
    // the output out of the target and destroys both.
    std::unique_ptr<MidiClockBroadcaster> Make()
    {
        return std::make_unique<MidiClockBroadcaster>(nullptr, &FakeMicroseconds, &target);
    }

    RecordingMidiOutput output;
    MidiDeviceGroup target{nullptr, "Clock Out"};
};

TEST_F(MidiClockBroadcasterTest, TicksWhoseMomentHasPassedAreSentAtOnce)
{
    std::unique_ptr<MidiClockBroadcaster> broadcaster = Make();
    // Asks whether the reported name is a beginning of the full one. Linux keeps 15 characters of
    // a thread name, which would leave MidiClockBroadc.
    EXPECT_EQ(std::string("MidiClockBroadcaster").rfind(broadcaster->GetName(), 0), 0u)
        << "its name, as far as the platform keeps thread names";
    // Both moments lie before the fixture's 1000000, so neither has to wait.
    broadcaster->ScheduleTick(10);
    broadcaster->ScheduleTick(999999);
    ASSERT_TRUE(WaitForSent(*broadcaster, 2));
    EXPECT_EQ(output.Sent(), (std::vector<MidiBytes>{{MidiStatus::kTimingClock}, {MidiStatus::kTimingClock}}));
}

TEST_F(MidiClockBroadcasterTest, ATickEarlierThanTheLastIsSentAtTheLastOnesTime)
{
    std::unique_ptr<MidiClockBroadcaster> broadcaster = Make();
    broadcaster->ScheduleTick(500000);
    EXPECT_EQ(broadcaster->GetLastScheduledTime(), 500000u);
    // The earlier moment is raised to the previous one and the tick is kept, so two clocks still
    // go out.
    broadcaster->ScheduleTick(400000);
    EXPECT_EQ(broadcaster->GetLastScheduledTime(), 500000u) << "times never go backwards";
    ASSERT_TRUE(WaitForSent(*broadcaster, 2));
    EXPECT_EQ(CountClocks(output.Sent()), 2u);
}

TEST_F(MidiClockBroadcasterTest, ATickAheadWaitsForItsMoment)
{
    std::unique_ptr<MidiClockBroadcaster> broadcaster = Make();
    // The test's counter stands still while the tick is 3000 microseconds ahead. The wait must
    // therefore end by real time, because the counter never reaches 1003000.
    broadcaster->ScheduleTick(fakeNow.load() + 3000);
    ASSERT_TRUE(WaitForSent(*broadcaster, 1));
    EXPECT_EQ(CountClocks(output.Sent()), 1u);
}

TEST_F(MidiClockBroadcasterTest, GoingAwayEndsTheWaitForAFarTick)
{
    {
        // The inner scope destroys the broadcaster while its thread still has ticks an hour or
        // more away. The test can finish only if destruction ends that wait.
        std::unique_ptr<MidiClockBroadcaster> broadcaster = Make();
        broadcaster->ScheduleTick(fakeNow.load() + uint64_t(3600) * 1000000); // an hour on
        broadcaster->ScheduleTick(fakeNow.load() + uint64_t(7200) * 1000000);
        EXPECT_EQ(broadcaster->GetNumSent(), 0u);
    }
    // Checked after the broadcaster is gone, so no late clock can slip in after the check. The
    // waiting ticks are dropped and not flushed.
    EXPECT_TRUE(output.Sent().empty());
}

TEST(MidiClockQueues, AtMostOneEntryFewerThanTheSlotsWaits)
{
    NamedEventFifo<uint64_t, MidiClockBroadcaster::kQueueSlots> fifo("MidiClockBroadcaster");
    EXPECT_STREQ(fifo.GetName(), "MidiClockBroadcaster");
    // Filling and emptying three times moves the read and write places past the end of the
    // storage. The offset of 100 per round makes an entry left over from an earlier round
    // recognisable.
    for (int round = 0; round < 3; ++round) {
        for (uint64_t i = 0; i < 32; ++i)
            ASSERT_TRUE(fifo.Push(i + 100 * uint64_t(round)));
        // The refused 99 must not disturb what is queued: the loop below still reads the 32
        // earlier values in order.
        EXPECT_FALSE(fifo.Push(99)) << "full: the newest is dropped";
        for (uint64_t i = 0; i < 32; ++i) {
            uint64_t value = 0;
            ASSERT_TRUE(fifo.Pop(value));
            EXPECT_EQ(value, i + 100 * uint64_t(round));
        }
        uint64_t none = 0;
        EXPECT_FALSE(fifo.Pop(none));
    }
}

// ---- On the engine: a loopback port's clock through "External MIDI".

class MidiSyncOnTheEngine : public ::testing::TestWithParam<bool>
{
protected:
    // The stepper is built from the engine's context, so the engine has to be declared before it.
    MidiSyncOnTheEngine() : engine(TestEngine::Options{2000.0, 2, GetParam()}), stepper(engine.GetContext())
    {
        fakeNow = 0;
        auto type = std::make_unique<LoopbackMidiDeviceType>("Loopback");
        type->SetPorts({"Clock"});
        // The loopback port stamps messages with the test's time, which is how a clock keeps its
        // moment between two block starts.
        type->SetClock([] { return int64_t(fakeNow.load()); });
        // The plain pointer is taken before the device manager receives ownership of the type. It
        // stays usable as long as the engine's device manager keeps the type.
        loopback = type.get();
        engine->GetMidiDeviceManager()->AddDeviceType(std::move(type), false);
        input = loopback->OpenInputDevice(&engine.GetContext(), "Clock");
        output = loopback->OpenOutputDevice("Clock");
        engine->GetEngine()->GetExternalMidi()->AddInput(input);
        sync().SetMicrosecondClock(&FakeMicroseconds);
        // Started last, when the port, the input and the manager's clock are all in place.
        stepper.Start();
    }
    ~MidiSyncOnTheEngine() override
    {
        // The driver stops before anything it may use is taken away: first the blocks end, then
        // the input leaves External MIDI and the manager lets go of the test's clock.
        stepper.StopDriver();
        engine->GetEngine()->GetExternalMidi()->RemoveInput(input.get());
        sync().SetMicrosecondClock(nullptr);
    }

    MidiSyncManager& sync() { return *engine->GetMidiSyncManager(); }
    double BlockStart() const { return double(blockIndex) * kBlockMicroseconds; }
    // Sends the clocks due before the coming block through the port, at their moments.
    int SendClocks(const std::vector<int64_t>& times, size_t& next)
    {
        int sent = 0;
        for (; next < times.size() && double(times[next]) < BlockStart(); ++next, ++sent) {
            // Time moves to each clock's own moment before sending, and Block() then moves it on
            // to the block's start. As only clocks before that start are sent, the time does not
            // run backwards.
            fakeNow = uint64_t(times[next]);
            output->Send(MessageOf({MidiStatus::kTimingClock}));
        }
        return sent;
    }
    void Block(float* buffer)
    {
        fakeNow = uint64_t(BlockStart());
        stepper.RenderBlock(buffer);
        ++blockIndex;
    }

    TestEngine engine;
    OfflineBlockStepper stepper;
    LoopbackMidiDeviceType* loopback = nullptr;
    std::shared_ptr<MidiInputDevice> input;
    std::shared_ptr<MidiOutputDevice> output;
    int64_t blockIndex = 0;
};

TEST_P(MidiSyncOnTheEngine, ALoopbackClockIsFollowedAndItsTempoReachesTheVoicesLookups)
{
    ASSERT_NE(input->GetClockSyncTracker(), nullptr) << "loopback inputs track clocks";
    // The tempo differs from the external 120 BPM, so the 120 read by the lookups at the end must
    // come from the followed clock.
    sync().SetTempo(0, 100.0f);
    const std::vector<int64_t> clocks = ClockTimes(20000, 20833, 100);
    size_t next = 0;
    OfflineBlockStepper::Block block{};
    int counted = 0;
    bool followed = false;
    while (next < clocks.size()) {
        const int sent = SendClocks(clocks, next);
        const uint32_t ticks = sync().GetTickCount();
        // Read before the block for the same reason as in the fixture without an engine: following
        // begins in the block after the one that takes in the second clock.
        const bool wasFollowing = input->GetClockSyncTracker()->GetClockCount() >= 2;
        Block(block.data());
        if (wasFollowing) {
            followed = true;
            ASSERT_TRUE(sync().IsFollowing());
            ASSERT_EQ(sync().GetTickCount(), ticks + uint32_t(sent));
            counted += sent;
        }
    }
    EXPECT_TRUE(followed);
    // 98 of the 100 clocks. The first two only make the tracker followable, and the ticks they
    // belong to are not counted from the external clock.
    EXPECT_EQ(counted, int(clocks.size()) - 2) << "all but the first two clocks moved the main clock";
    EXPECT_EQ(GetSlotTempo(&engine.GetContext(), 0), 120.0);
    EXPECT_EQ(GetSlotTempoHundredths(&engine.GetContext(), 1), 12000.0f);
    EXPECT_EQ(GetSlotTimingValue(&engine.GetContext(), 0), sync().GetSlotClock(0).delta);
    EXPECT_NEAR(sync().GetMainClock().ticksPerBlock, kBlockSeconds / 0.020833, 1e-12);
}

TEST_P(MidiSyncOnTheEngine, TenThousandBlocksOfFollowingAndSendingAllocateNothing)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "this build has no counting allocator";
    // A sounding tone gives the engine something to render, so the allocation count covers blocks
    // that really produce audio.
    TestSignalGenerator& tone = engine->GetSystemPreferences()->GetDebugSettings().GetTestSignalGenerator();
    tone.GetFrequencyParameter().SetValue(IntValue(440), kChangeModeDirect);
    tone.GetLevel().SetValue(IntValue(-200), kChangeModeDirect);
    tone.GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    // Created before the counted blocks, so that setting up the broadcaster falls outside them.
    sync().CreateClockBroadcaster();
    sync().SetTempo(0, 100.0f);
    // A clock for the first 6000 blocks; then the internal clock sends ticks of its own.
    const std::vector<int64_t> clocks = ClockTimes(20000, 20833, int(6000 * kBlockMicroseconds / 20833.0));
    size_t next = 0;
    OfflineBlockStepper::Block block{};
    Testing::AudioThreadCounts counted;
    int followedBlocks = 0;
    for (int b = 0; b < 10000; ++b) {
        SendClocks(clocks, next);
        {
            // The window covers the block alone. Sending the clocks builds messages on the test's
            // side, and what that allocates is not to be counted.
            CountingAllocator::AudioThreadWindow window;
            Block(block.data());
        }
        // Read after the window has closed and added up over all the blocks, so one allocation in
        // any of them fails the check at the end.
        counted += CountingAllocator::GetAudioThreadCounts();
        followedBlocks += sync().IsFollowing() ? 1 : 0;
    }
    EXPECT_TRUE(Testing::StayedRealTime(counted));
    EXPECT_GT(followedBlocks, 5000);
    EXPECT_FALSE(sync().IsFollowing());
    // The external clocks are followed and not scheduled at the end of the run, so a scheduled
    // time after the last of them shows that the internal clock was sending.
    EXPECT_GT(sync().GetClockBroadcaster()->GetLastScheduledTime(), uint64_t(clocks.back()))
        << "the internal clock scheduled ticks after the external one stopped";
    // The buffer holds the last rendered block. Its peak must be above zero, or the run would have
    // measured silence.
    float loudest = 0.0f;
    for (float sample : block)
        loudest = std::max(loudest, std::fabs(sample));
    EXPECT_GT(loudest, 0.0f) << "the tone sounds";
}

// Runs every engine test twice, with the third engine option off and on, because the clock has to
// behave the same in both modes.
INSTANTIATE_TEST_SUITE_P(Modes, MidiSyncOnTheEngine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Threaded" : "SingleThreaded");
                         });

} // namespace
} // namespace MidiSyncManagerTests
} // namespace Corvane
