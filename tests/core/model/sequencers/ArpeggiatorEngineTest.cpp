// The arpeggiator runtime driven tick by tick at 480 ticks per quarter note: held keys
// give the note stream of each mode and octave range, with the note times computed here
// from the step length, gate and swing; the shared event pool's recycling, its delayed
// events and a full sounding list.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ArpEventPool.h"
#include "Arpeggiator.h"
#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "EngineContext.h"

namespace Corvane {
// Named, so that its helpers may share a unity unit with other tests.
namespace ArpeggiatorEngineTests {
namespace {

// One call that the runtime made to its owner, stamped with the test's clock and kept in call
// order, so that a note-off and a note-on at the same tick can still be told apart.
struct PlayedNote
{
    uint32_t tick;
    bool on;
    int32_t key;
    int32_t velocity;
};

class RecordingOwner : public ArpeggiatorOwner
{
public:
    // The reserve keeps push_back from allocating, which the tests with an allocation window
    // depend on, since the owner is called inside it.
    explicit RecordingOwner(EngineContext* context) : context(context) { played.reserve(4096); }

    void NoteOn(int32_t key, int32_t velocity) override
    {
        // Recorded before the hook runs, so that whatever the hook sets off in the runtime comes
        // later in the list.
        played.push_back({now, true, key, velocity});
        if (onNoteOn)
            onNoteOn(key);
    }
    void NoteOff(int32_t key, int32_t velocity) override { played.push_back({now, false, key, velocity}); }
    EngineContext* GetEngineContext() const override { return context; }

    std::vector<PlayedNote> Ons() const
    {
        std::vector<PlayedNote> result;
        for (const PlayedNote& note : played)
            if (note.on)
                result.push_back(note);
        return result;
    }
    std::vector<int32_t> OnKeys() const
    {
        std::vector<int32_t> keys;
        for (const PlayedNote& note : played)
            if (note.on)
                keys.push_back(note.key);
        return keys;
    }

    EngineContext* context;
    std::vector<PlayedNote> played;
    // Advanced by the tests, not by the runtime. They raise it after a Tick call, so a note from
    // the very first call is stamped 0.
    uint32_t now = 0;
    // An optional hook for calling back into the runtime in the middle of a note; empty by
    // default.
    std::function<void(int32_t)> onNoteOn;
};

// The step lengths by resolution index for q ticks per quarter note.
int32_t StepLength(int32_t index, int32_t q)
{
    // For q = 480 this gives 40, 60, 80, 120, 160, 240, 320 and 480. Even indices are triplets,
    // two thirds of the straight length that follows them: index 4 is 2 * 240 / 3 = 160.
    const int32_t lengths[8] = {2 * (q / 8) / 3, q / 8, 2 * (q / 4) / 3, q / 4, 2 * (q / 2) / 3, q / 2, 2 * q / 3, q};
    return lengths[index];
}

// Maps a key above 127 to the same pitch class in 116 to 127: 128 gives 116, 139 gives 127, and
// 140 gives 116 again. Keys up to 127 are unchanged.
int32_t Fold(int32_t key)
{
    return key > 127 ? ((key - 128) % 12) + 116 : key;
}

// Holds one runtime wired to a recording owner. Tests that loop over cases build their own pair
// instead, so that no held key or timer position carries over, and share just the context.
class ArpeggiatorEngineTest : public ::testing::Test
{
protected:
    ArpeggiatorEngineTest() : owner(&context)
    {
        arp.SetOwner(&owner);
        arp.SetTicksPerQuarter(480);
    }

    // Settings in force from the first tick.
    ArpSettings& Settings() { return arp.GetPendingSettings(); }

    // Brings the runtime to the point just before its first tick, with the keys already held.
    // Settings must be edited before this call to count for the first step.
    void StartWith(const std::vector<int32_t>& keys, uint8_t velocity = 100)
    {
        // Keys entering before the first tick see these settings too; the start's own
        // step length gives way to the settings' at the first tick.
        Settings().changed = 1;
        arp.ApplyPendingSettings();
        arp.Start();
        // Marks the settings as changed once more after the start, so that the first tick applies
        // them again.
        Settings().changed = 1;
        for (int32_t key : keys) {
            // Outputs of NoteOn, not needed here; the tests about restarts look at trigger.
            bool trigger = false;
            double delay = 0.0;
            arp.NoteOn(uint8_t(key), velocity, 0, trigger, delay);
        }
    }

    // One tick per call: the test clock and the engine's ticks advance together.
    void RunTicks(uint32_t ticks)
    {
        for (uint32_t i = 0; i < ticks; ++i) {
            // Tick comes before the clock moves, so notes made in this call carry the tick it
            // stands for.
            arp.Tick(1);
            ++owner.now;
        }
    }

    // The declaration order matters: owner is constructed with the address of context, and arp,
    // which points to owner, is destroyed first.
    EngineContext context;
    RecordingOwner owner;
    Arpeggiator arp;
};

struct ModeCase
{
    const char* name;
    uint16_t mode;
    // The number of octaves added above the held keys, so 0 plays them as struck and 2 spans three
    // octaves.
    int32_t octave;
    std::vector<int32_t> expected;
};

TEST_F(ArpeggiatorEngineTest, EachModeWalksTheHeldKeysThroughItsOctaves)
{
    const int32_t C4 = 60, E4 = 64, G4 = 67, C5 = 72, E5 = 76, G5 = 79;
    // Three keys over two octaves make a cycle of 6 steps in Up and Down. Alt1 turns without
    // repeating its end notes, a cycle of 10, while Alt2 plays both ends twice, a cycle of 12. The
    // lists run past the turn to show which of the two happens.
    const std::vector<ModeCase> cases = {
        {"Up", 0, 1, {C4, E4, G4, C5, E5, G5, C4, E4, G4, C5, E5, G5, C4}},
        {"Down", 1, 1, {G5, E5, C5, G4, E4, C4, G5, E5, C5, G4, E4, C4, G5}},
        {"Alt1", 2, 1, {C4, E4, G4, C5, E5, G5, E5, C5, G4, E4, C4, E4, G4, C5, E5, G5, E5}},
        {"Alt2", 3, 1, {C4, E4, G4, C5, E5, G5, G5, E5, C5, G4, E4, C4, C4, E4, G4, C5}},
        {"Up one octave", 0, 0, {C4, E4, G4, C4, E4, G4}},
        {"Down three octaves", 1, 2, {G4 + 24, E4 + 24, C4 + 24, G5, E5, C5, G4, E4, C4, G4 + 24}},
        {"Alt2 one octave", 3, 0, {C4, E4, G4, G4, E4, C4, C4, E4}},
    };
    for (const ModeCase& c : cases) {
        // Names the failing case, as the checks inside the loop share their lines.
        SCOPED_TRACE(c.name);
        RecordingOwner caseOwner(&context);
        Arpeggiator runtime;
        runtime.SetOwner(&caseOwner);
        runtime.SetTicksPerQuarter(480);
        runtime.GetPendingSettings().octave = c.octave;
        runtime.SetMode(c.mode);
        runtime.Start();
        bool trigger = false;
        double delay = 0.0;
        // Played out of order: "Sort" keeps them ascending.
        for (int32_t key : {G4, C4, E4})
            runtime.NoteOn(uint8_t(key), 100, 0, trigger, delay);
        const uint32_t length = 120; // "1/16"
        // Runs exactly one step length per expected note: the last step starts inside the run and
        // the following one would fall just after it, so the whole lists can be compared.
        for (uint32_t tick = 0; tick < length * uint32_t(c.expected.size()); ++tick) {
            runtime.Tick(1);
            ++caseOwner.now;
        }
        EXPECT_EQ(caseOwner.OnKeys(), c.expected);
        const std::vector<PlayedNote> ons = caseOwner.Ons();
        // The key order alone would not notice a late or early step, so each start is also
        // compared with the plain grid of 120 ticks.
        for (size_t k = 0; k < ons.size(); ++k)
            EXPECT_EQ(ons[k].tick, k * length) << "step " << k;
    }
}

TEST_F(ArpeggiatorEngineTest, RandomModeDrawsFromTheSharedShiftRegister)
{
    Settings().octave = 1;
    arp.SetMode(4);
    // Ascending, as the expected keys below are taken by position from this list.
    const std::vector<int32_t> held = {60, 64, 67};
    StartWith(held);
    RunTicks(120 * 16);
    // The register starts at 1 (the timer's previous tick was 0 at the start).
    uint16_t state = 1;
    std::vector<int32_t> expected;
    for (int k = 0; k < 16; ++k) {
        // The new bit is the XOR of bits 15, 11, 2 and 0. From state 1 it is 1, giving state 3;
        // then 7, then 14.
        const uint16_t feedback = ((state >> 15) ^ (state >> 11) ^ (state >> 2) ^ state) & 1;
        state = uint16_t((state << 1) | feedback);
        // One draw picks both key and octave from 3 keys times 2 octaves. State 3 gives d = 3,
        // which is key 60 raised an octave; state 7 gives d = 1, which is 64; state 14 gives d =
        // 2, which is 67.
        const int32_t d = state % (3 * 2);
        expected.push_back(held[size_t(d % 3)] + 12 * (d / 3));
    }
    EXPECT_EQ(owner.OnKeys(), expected);
}

TEST_F(ArpeggiatorEngineTest, GateAndResolutionSetWhenNotesStartAndEnd)
{
    struct Case
    {
        int32_t resolution;
        uint8_t gate;
    };
    // Covers a plain gate, a gate of 100 where a note ends as the next begins, a gate of 0 where
    // it ends at its own start, and 130, which counts as 100.
    const Case cases[] = {{3, 80}, {5, 50}, {0, 100}, {7, 0}, {2, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " gate " << int(c.gate));
        RecordingOwner caseOwner(&context);
        Arpeggiator runtime;
        runtime.SetOwner(&caseOwner);
        runtime.SetTicksPerQuarter(480);
        runtime.GetPendingSettings().resolution = c.resolution;
        runtime.GetPendingSettings().gate = c.gate;
        // Marks the edited settings as changed, so that they are taken over.
        runtime.GetPendingSettings().changed = 1;
        runtime.Start();
        bool trigger = false;
        double delay = 0.0;
        // Different velocities for the two keys show that a generated note takes the velocity of
        // its own key.
        runtime.NoteOn(60, 90, 0, trigger, delay);
        runtime.NoteOn(67, 110, 0, trigger, delay);
        const uint32_t length = uint32_t(StepLength(c.resolution, 480));
        // The expected values apply the upper limit of 100 themselves: case {2, 130} must end its
        // notes after 80 ticks, the full step.
        const uint32_t gate = c.gate > 100 ? 100 : c.gate;
        const uint32_t steps = 6;
        for (uint32_t tick = 0; tick < length * steps; ++tick) {
            runtime.Tick(1);
            ++caseOwner.now;
        }
        // Each step k: its note on at k * L, off at k * L + L * gate / 100; the keys'
        // own velocities.
        std::vector<PlayedNote> expected;
        // The pushes follow the expected call order. With gate 0 the note-on precedes its note-off
        // at the same tick; with gate 100 the old note's end precedes the next note's start. For
        // resolution 5 and gate 50, step 1 starts at 240 and ends at 360.
        for (uint32_t k = 0; k < steps; ++k) {
            const int32_t key = k % 2 == 0 ? 60 : 67;
            const int32_t velocity = k % 2 == 0 ? 90 : 110;
            expected.push_back({k * length, true, key, velocity});
            // Integer division, multiplied first so that small gates are not lost.
            const uint32_t off = k * length + length * gate / 100;
            // With gate 100 the last note ends exactly when the run is over, so its note-off is
            // not recorded and must not be expected.
            if (off < length * steps)
                expected.push_back({off, false, key, 64});
        }
        // A fatal check, because the loop below indexes both lists by the same i.
        ASSERT_EQ(caseOwner.played.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(caseOwner.played[i].tick, expected[i].tick) << i;
            EXPECT_EQ(caseOwner.played[i].on, expected[i].on) << i;
            EXPECT_EQ(caseOwner.played[i].key, expected[i].key) << i;
            EXPECT_EQ(caseOwner.played[i].velocity, expected[i].velocity) << i;
        }
    }
}

TEST_F(ArpeggiatorEngineTest, SwingMovesTheOffBeatSteps)
{
    // Half swing both ways, a value near the top, and one whose shift does not divide evenly.
    for (const int8_t swing : {int8_t(50), int8_t(-50), int8_t(99), int8_t(33)}) {
        SCOPED_TRACE(int(swing));
        RecordingOwner caseOwner(&context);
        Arpeggiator runtime;
        runtime.SetOwner(&caseOwner);
        runtime.SetTicksPerQuarter(480);
        runtime.GetPendingSettings().swing = swing;
        runtime.GetPendingSettings().changed = 1;
        runtime.Start();
        bool trigger = false;
        double delay = 0.0;
        runtime.NoteOn(60, 100, 0, trigger, delay);
        const int32_t length = 120;
        for (int tick = 0; tick < length * 8; ++tick) {
            runtime.Tick(1);
            ++caseOwner.now;
        }
        const std::vector<PlayedNote> ons = caseOwner.Ons();
        // Guards the indexing of seven steps below.
        ASSERT_GE(ons.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            // Only odd steps move. Swing 50 shifts step 1 by 60 * 50 / 50 = 60 ticks, from 120 to
            // 180, and -50 brings it to 60. Swing 99 gives 5940 / 50 = 118, so it starts at 238,
            // still before step 2 at 240. Swing 33 gives 39, the fraction being cut off.
            const int32_t offset = k % 2 == 1 ? ((length >> 1) * swing) / 50 : 0;
            // Compared as signed numbers, since the offset can be negative.
            EXPECT_EQ(int64_t(ons[size_t(k)].tick), int64_t(k * length + offset)) << "step " << k;
        }
    }
}

TEST_F(ArpeggiatorEngineTest, KeysAboveTheTopFoldIntoTheTopOctave)
{
    struct Case
    {
        int32_t key;
        int32_t octave;
    };
    // Key 127 with one added octave folds 139 back to 127, so the same key is played twice. Key
    // 100 with three gives 100, 112, 124 and then 136 folded to 124. The cases cover both folding
    // from the first added octave and folding only at the last.
    for (const Case c : {Case{127, 1}, Case{120, 1}, Case{125, 3}, Case{100, 3}}) {
        SCOPED_TRACE(c.key);
        RecordingOwner caseOwner(&context);
        Arpeggiator runtime;
        runtime.SetOwner(&caseOwner);
        runtime.SetTicksPerQuarter(480);
        runtime.GetPendingSettings().octave = c.octave;
        runtime.GetPendingSettings().changed = 1;
        runtime.Start();
        bool trigger = false;
        double delay = 0.0;
        runtime.NoteOn(uint8_t(c.key), 100, 0, trigger, delay);
        // One step for each octave of the single held key, so exactly one cycle is played.
        for (int tick = 0; tick < 120 * (c.octave + 1); ++tick) {
            runtime.Tick(1);
            ++caseOwner.now;
        }
        std::vector<int32_t> expected;
        for (int32_t o = 0; o <= c.octave; ++o)
            expected.push_back(Fold(c.key + 12 * o));
        // The repeated keys must still appear as separate notes: a folded octave is played, not
        // skipped.
        EXPECT_EQ(caseOwner.OnKeys(), expected);
    }
}

TEST_F(ArpeggiatorEngineTest, TicksReturnTheWaitUntilTheNextNoteEndOrStep)
{
    StartWith({60, 64});
    // Driven as the slot drives it: called only when the wait it asked for has passed.
    uint32_t now = 0;
    // The first call covers one tick and stands for tick 0, which is why callTicks starts at 0
    // while now has not moved.
    uint32_t wait = arp.Tick(1);
    std::vector<uint32_t> callTicks = {0};
    while (now < 1200) {
        now += wait;
        // The clock is set before the call here, as one call covers the whole wait and its notes
        // belong to the wait's end.
        owner.now = now;
        callTicks.push_back(now);
        // The returned wait is passed back as the number of elapsed ticks; another number would
        // put the engine out of step with now.
        wait = arp.Tick(wait);
    }
    // Gate 80 of 120: a note ends 96 ticks after its step, the next step 24 later.
    for (size_t i = 0; i < callTicks.size(); ++i)
        EXPECT_EQ(callTicks[i], uint32_t(i / 2) * 120 + (i % 2 == 1 ? 96 : 0)) << i;
    const std::vector<PlayedNote> ons = owner.Ons();
    ASSERT_GE(ons.size(), 10u);
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(ons[k].tick, k * 120);
        EXPECT_EQ(ons[k].key, k % 2 == 0 ? 60 : 64);
    }
}

TEST_F(ArpeggiatorEngineTest, TheFirstStepAfterARestartIsDueAtOnceWhateverTheResolution)
{
    // The timer was placed for the first step before the settings gave a new step length.
    Settings().resolution = 5;
    StartWith({60});
    // Three steps of 240 ticks, expected at 0, 240 and 480. A first step still placed by the old
    // step length would move the whole row.
    RunTicks(240 * 3);
    const std::vector<PlayedNote> ons = owner.Ons();
    ASSERT_EQ(ons.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(ons[k].tick, k * 240);
}

TEST_F(ArpeggiatorEngineTest, ANewResolutionKeepsTheStepGridOfThePreviousTick)
{
    StartWith({60});
    RunTicks(131); // the engine stands at tick 130, its previous tick 129
    Settings().resolution = 5;
    Settings().changed = 1;
    RunTicks(1000);
    // At the tick of test time 131 the settings come first: current' = current - current
    // mod L' + previous mod L', counter = current' / L' + 1, next = counter x L'; then the
    // tick advances the timer to current' + 1. Later steps follow every L'.
    const uint32_t newLength = uint32_t(StepLength(5, 480));
    // With the new length of 240 this is 130 - 130 + 129 = 129, one tick behind where the engine
    // stood.
    const uint32_t current = 130 - 130 % newLength + 129 % newLength;
    // (129 / 240 + 1) * 240 = 240, the first grid point after the current tick.
    const uint32_t next = (current / newLength + 1) * newLength;
    std::vector<uint32_t> expected = {0, 120};
    // Starts at 131 + 240 - 130 = 241 and goes on to 481, 721 and 961. The bound 1131 is the total
    // number of ticks run, 131 + 1000.
    for (uint32_t t = 131 + (next - (current + 1)); t < 1131; t += newLength)
        expected.push_back(t);
    std::vector<uint32_t> ticks;
    for (const PlayedNote& note : owner.Ons())
        ticks.push_back(note.tick);
    EXPECT_EQ(ticks, expected);
}

TEST_F(ArpeggiatorEngineTest, ConsumedKeysAndPassedKeysFollowTheScanZone)
{
    // Consumed means that NoteOn or NoteOff returns false and the owner should not play the key
    // itself; true hands the key on to the owner.
    Settings().keyBottom = 48;
    Settings().keyTop = 72;
    Settings().velocityBottom = 10;
    StartWith({});
    arp.Tick(1); // adopt the scan zone
    bool trigger = false;
    double delay = 0.0;
    EXPECT_FALSE(arp.NoteOn(60, 100, 0, trigger, delay)) << "inside the zone: consumed";
    // The first key held is the one that starts the pattern.
    EXPECT_TRUE(trigger);
    EXPECT_TRUE(arp.NoteOn(80, 100, 0, trigger, delay)) << "above the zone: passed";
    // The output is written for a passed key as well; it still held true from the call before.
    EXPECT_FALSE(trigger);
    EXPECT_TRUE(arp.NoteOn(50, 5, 0, trigger, delay)) << "below the velocity range: passed";
    EXPECT_FALSE(arp.NoteOff(60, 64)) << "its note-off is consumed too";
    // The zone's velocity range is applied to the release velocity too, so 5 falls below the
    // bottom of 10 and passes although key 60 lies inside the key range.
    EXPECT_TRUE(arp.NoteOff(60, 5)) << "a release velocity outside the range passes";
    EXPECT_TRUE(arp.NoteOff(80, 64));
    EXPECT_TRUE(arp.NoteOff(50, 64)) << "a passed note-on's note-off passes";

    Settings().keyboard = 1;
    Settings().changed = 1;
    // The keyboard setting takes effect when a tick adopts it, so it must run before the next key.
    arp.Tick(1);
    EXPECT_TRUE(arp.NoteOn(62, 100, 0, trigger, delay)) << "keyboard on: the owner plays it too";
    EXPECT_TRUE(arp.NoteOff(62, 64));
}

TEST_F(ArpeggiatorEngineTest, AStoppedRuntimePassesEverythingAndPlaysNothing)
{
    // Start is never called in this test; pending settings alone do not make the runtime run.
    Settings().changed = 1;
    bool trigger = false;
    double delay = 0.0;
    EXPECT_TRUE(arp.NoteOn(60, 100, 0, trigger, delay));
    RunTicks(500);
    EXPECT_TRUE(owner.played.empty());
    EXPECT_TRUE(arp.NoteOff(60, 64));
}

TEST_F(ArpeggiatorEngineTest, StopEndsTheSoundingNoteAndForgetsTheHeldKeys)
{
    Settings().gate = 100;
    StartWith({60});
    // Short of the note's end, so the note is still sounding when Stop is called.
    RunTicks(10);
    ASSERT_EQ(owner.played.size(), 1u);
    arp.Stop();
    // The note-off arrives within Stop itself; no further tick is needed.
    ASSERT_EQ(owner.played.size(), 2u);
    EXPECT_FALSE(owner.played[1].on);
    EXPECT_EQ(owner.played[1].key, 60);
    arp.Start();
    // More than four steps of 120 ticks, so a key that survived the stop would have been heard.
    RunTicks(500);
    EXPECT_EQ(owner.played.size(), 2u) << "keys held across a stop must be struck again";
}

TEST_F(ArpeggiatorEngineTest, LatchedKeysRegroupAfterAPause)
{
    // Set before StartWith, which applies the settings before any key arrives, so latch already
    // holds at the first note-off.
    Settings().latch = 1;
    StartWith({});
    bool trigger = false;
    double delay = 0.0;
    arp.NoteOn(60, 100, 0, trigger, delay);
    arp.NoteOff(60, 64);
    // Moves the block counter on without ticking the runtime: the pause between keys is measured
    // in blocks, and ten are within the window.
    for (int i = 0; i < 10; ++i)
        context.AdvanceBlockCounter();
    arp.NoteOn(64, 100, 0, trigger, delay);
    arp.NoteOff(64, 64);
    arp.NoteOn(60, 100, 0, trigger, delay); // struck again within the window: twice in the list
    arp.NoteOff(60, 64);
    // A reference to the engine's own list, so the later check reads its new contents without
    // fetching it again.
    const ArpNoteList& list = arp.GetEngine().GetNoteList();
    EXPECT_EQ(std::vector<uint8_t>(list.notes, list.notes + list.count), (std::vector<uint8_t>{60, 60, 64}));

    // One block more than the regroup window, so that the next key counts as the start of a new
    // group.
    for (int i = 0; i < ArpEngine::kLatchRegroupBlocks + 1; ++i)
        context.AdvanceBlockCounter();
    arp.NoteOn(67, 100, 0, trigger, delay);
    EXPECT_EQ(std::vector<uint8_t>(list.notes, list.notes + list.count), (std::vector<uint8_t>{67}))
        << "after the pause the released keys are dropped first";
}

TEST_F(ArpeggiatorEngineTest, TurningLatchOffDropsTheReleasedKeys)
{
    Settings().latch = 1;
    StartWith({60, 64});
    bool trigger = false;
    double delay = 0.0;
    // Released while latched: the key stays in the list and goes on playing, but it is remembered
    // as no longer down, which decides what is dropped below.
    arp.NoteOff(60, 64);
    RunTicks(240);
    const ArpNoteList& list = arp.GetEngine().GetNoteList();
    EXPECT_EQ(list.count, 2) << "latched";
    EXPECT_EQ(owner.OnKeys(), (std::vector<int32_t>{60, 64}));
    Settings().latch = 0;
    Settings().changed = 1;
    RunTicks(240);
    // Only 64 is still physically held, so only it survives when latch goes off.
    EXPECT_EQ(std::vector<uint8_t>(list.notes, list.notes + list.count), (std::vector<uint8_t>{64}));
    // The first two notes come from the latched pair, and the two steps of the second run both
    // find 64 alone.
    EXPECT_EQ(owner.OnKeys(), (std::vector<int32_t>{60, 64, 64, 64}));
    arp.NoteOn(67, 100, 0, trigger, delay);
    EXPECT_FALSE(trigger) << "a key joins the held one";
}

TEST_F(ArpeggiatorEngineTest, WithoutSyncNotesOnlyTheFirstKeyRestarts)
{
    Settings().keyRestart = 1;
    StartWith({60});
    // Past the second step at 120, so the pattern is under way when the second key arrives.
    RunTicks(130);
    bool trigger = false;
    double delay = 0.0;
    arp.NoteOn(64, 100, 0, trigger, delay);
    EXPECT_FALSE(trigger) << "a second key joins";
    // Both keys are released, which empties the held list; the 50 ticks that follow then run with
    // nothing to play.
    arp.NoteOff(60, 64);
    arp.NoteOff(64, 64);
    RunTicks(50);
    arp.NoteOn(67, 100, 0, trigger, delay);
    EXPECT_TRUE(trigger) << "the first key after all were released restarts";
}

TEST_F(ArpeggiatorEngineTest, UnsortedKeysPlayInPlayingOrder)
{
    Settings().sort = 0;
    // Neither ascending nor descending, so the result cannot come from a sorted walk in either
    // direction.
    StartWith({67, 60, 64});
    RunTicks(120 * 3);
    EXPECT_EQ(owner.OnKeys(), (std::vector<int32_t>{67, 60, 64}));
}

TEST_F(ArpeggiatorEngineTest, EmptyCyclesOfARunningRuntimeAreSafe)
{
    // Up and Down wrap their cycle on even empty steps, where the cycle has no length.
    for (uint16_t mode : {uint16_t(0), uint16_t(1), uint16_t(4)}) {
        RecordingOwner caseOwner(&context);
        Arpeggiator runtime;
        // No ticks per quarter are set here, so the runtime's default timing is used; the second
        // note at 120 shows that it gives the same step length.
        runtime.SetOwner(&caseOwner);
        runtime.SetMode(mode);
        runtime.Start();
        // The clock stays at 0 during these empty ticks, so the times below count from the moment
        // the key is struck.
        for (int tick = 0; tick < 2000; ++tick)
            runtime.Tick(1);
        bool trigger = false;
        double delay = 0.0;
        runtime.NoteOn(60, 100, 0, trigger, delay);
        for (int tick = 0; tick < 240; ++tick) {
            runtime.Tick(1);
            ++caseOwner.now;
        }
        const std::vector<PlayedNote> ons = caseOwner.Ons();
        // Exactly two notes in 240 ticks: the key restarts the pattern at once instead of waiting
        // for the step grid of the empty run.
        ASSERT_EQ(ons.size(), 2u) << mode;
        EXPECT_EQ(ons[1].tick, 120u);
    }
}

TEST_F(ArpeggiatorEngineTest, AnOwnerMayCallItsRuntimeFromANote)
{
    StartWith({60, 64, 67});
    // Each generated note releases a key and strikes it again at once.
    owner.onNoteOn = [this](int32_t key) {
        bool trigger = false;
        double delay = 0.0;
        const uint8_t held = uint8_t(key == 60 ? 64 : 60);
        arp.NoteOff(held, 64);
        arp.NoteOn(held, 100, 0, trigger, delay);
    };
    RunTicks(120 * 12);
    // Cleared once the run is over, so that no later note calls back into the runtime.
    owner.onNoteOn = nullptr;
    EXPECT_EQ(owner.Ons().size(), 12u);
    const ArpEventPool* pool = context.GetArpEventPool();
    ASSERT_NE(pool, nullptr);
    // An event queued from within the callback must be returned like any other; a record lost
    // would leave fewer free than exist.
    EXPECT_EQ(pool->GetNumFree(), pool->GetNumEvents()) << "every record came back once";
    EXPECT_EQ(pool->GetNumPending(), 0u);
    // Steps do not overlap at this gate, so one sounding note at most can remain, whatever keys
    // were exchanged during the calls.
    EXPECT_LE(arp.GetSoundingList().GetCount(), 1);
}

TEST_F(ArpeggiatorEngineTest, ATickAllocatesNothingOnceThePoolIsWarm)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    Settings().octave = 3;
    arp.SetMode(2);
    StartWith({48, 52, 55, 59});
    // Lets the first allocations, such as the pool's, happen outside the window.
    RunTicks(100);
    {
        // The inner scope ends the window before the checks, as the test framework may itself
        // allocate.
        Testing::CountingAllocator::AudioThreadWindow window;
        RunTicks(120 * 40);
        bool trigger = false;
        double delay = 0.0;
        // Keys are also struck and released inside the window, as they change the held list by
        // another path than the ticks do.
        arp.NoteOn(62, 100, 0, trigger, delay);
        arp.NoteOff(62, 64);
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

// ---- the event pool ----

class ArpEventPoolTest : public ::testing::Test
{
protected:
    // The owner needs no context here: these tests call the pool and the sounding list directly,
    // without a runtime.
    ArpEventPoolTest() : owner(nullptr) { list.SetOwner(&owner); }

    // Queues a note whose end is given as an absolute tick, not a length. With due at 0 it is
    // played by the next Process call; a later due tick makes it a delayed note.
    void QueueNote(uint32_t tick, uint8_t key, uint32_t offTick, uint8_t enabled = 1, uint32_t due = 0)
    {
        // Allocate also places the record in the pending queue, so filling in its fields is all
        // that is left to do before Process.
        ArpEvent* event = pool.Allocate();
        event->kind = ArpEvent::kNote;
        event->tick = tick;
        event->enabled = enabled;
        event->velocity = 100;
        event->dueTick = due;
        event->payload.key = key;
        event->payload.velocity = 100;
        event->payload.offTick = offTick;
    }
    // Queues an event without a note. Process takes the marker's tick as the present time, which
    // is how these tests move time on.
    void QueueMarker(uint8_t kind, uint32_t tick, uint8_t enabled = 1)
    {
        ArpEvent* event = pool.Allocate();
        event->kind = kind;
        event->tick = tick;
        event->enabled = enabled;
    }

    ArpEventPool pool;
    ArpEngine engine; // current tick 0, next step at 120
    RecordingOwner owner;
    ArpSoundingList list;
};

TEST_F(ArpEventPoolTest, RecordsAreRecycledAndThePoolGrowsByEight)
{
    // The pool has its first 64 records before anything is queued.
    EXPECT_EQ(pool.GetNumEvents(), 64u);
    EXPECT_EQ(pool.GetNumFree(), 64u);
    for (int i = 0; i < 64; ++i)
        QueueMarker(ArpEvent::kTimeMarker, 0);
    EXPECT_EQ(pool.GetNumEvents(), 64u);
    QueueMarker(ArpEvent::kTimeMarker, 0);
    EXPECT_EQ(pool.GetNumEvents(), 72u) << "the 65th event";
    // 72 records less the 65 that are pending.
    EXPECT_EQ(pool.GetNumFree(), 7u);
    // Process empties the queue and hands every record back, the eight added ones included.
    list.Process(pool, engine);
    EXPECT_EQ(pool.GetNumFree(), 72u);
    EXPECT_EQ(pool.GetNumPending(), 0u);
}

TEST_F(ArpEventPoolTest, GrowthsWithinTheReserveAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        // Starting from 64 and growing by eight, the pool lands exactly on kReservedEvents only if
        // that constant stays a multiple of the growth; the equality below depends on it.
        for (size_t i = 0; i < ArpEventPool::kReservedEvents; ++i)
            QueueMarker(ArpEvent::kTimeMarker, 0);
    }
    EXPECT_EQ(Testing::CountingAllocator::GetAudioThreadAllocations(), 0u);
    EXPECT_EQ(pool.GetNumEvents(), ArpEventPool::kReservedEvents);
    // Outside the window, because growing past the reserve may allocate.
    QueueMarker(ArpEvent::kTimeMarker, 0);
    EXPECT_EQ(pool.GetNumEvents(), ArpEventPool::kReservedEvents + ArpEventPool::kGrowth)
        << "past the reserve the pool still grows";
    list.Process(pool, engine);
    EXPECT_EQ(pool.GetNumFree(), pool.GetNumEvents());
}

TEST_F(ArpEventPoolTest, ASoundingKeyOnlyMovesItsEnd)
{
    QueueNote(0, 60, 50);
    list.Process(pool, engine);
    QueueNote(10, 60, 90);
    // The wait is counted from the event's own tick: 90 - 10 = 80, sooner than the step at 120,
    // which is 110 away.
    EXPECT_EQ(list.Process(pool, engine), 80u) << "until its new end at 90";
    ASSERT_EQ(owner.played.size(), 1u) << "not started again";
    // Past the first end at 50 but before the new one at 90, so a note-off here would mean the old
    // end was kept.
    QueueMarker(ArpEvent::kTimeMarker, 60);
    list.Process(pool, engine);
    EXPECT_EQ(owner.played.size(), 1u) << "still sounding at 60";
    QueueMarker(ArpEvent::kTimeMarker, 90);
    list.Process(pool, engine);
    ASSERT_EQ(owner.played.size(), 2u);
    EXPECT_FALSE(owner.played[1].on);
    EXPECT_EQ(owner.played[1].velocity, 64);
}

TEST_F(ArpEventPoolTest, AllNotesOffEndsNothingWhileDisabled)
{
    QueueNote(0, 60, 1000);
    QueueNote(0, 64, 1000);
    list.Process(pool, engine);
    // The last argument clears the enabled flag; the event is taken from the queue but has no
    // effect.
    QueueMarker(ArpEvent::kAllNotesOff, 0, 0);
    list.Process(pool, engine);
    EXPECT_EQ(list.GetCount(), 2);
    QueueMarker(ArpEvent::kAllNotesOff, 0, 1);
    list.Process(pool, engine);
    EXPECT_EQ(list.GetCount(), 0);
    // Two note-ons and two note-offs.
    EXPECT_EQ(owner.played.size(), 4u);
}

TEST_F(ArpEventPoolTest, AFullSoundingListEndsItsOldestNote)
{
    const int n = ArpSoundingList::kNumEntries;
    // Fills each entry with its own key, 40 upwards. Only the first ends early, at tick 5.
    for (int i = 0; i < n; ++i)
        QueueNote(0, uint8_t(40 + i), i == 0 ? 5 : 1000);
    // Must be queued ahead of the next note: it ends key 40 and so frees the first entry.
    QueueMarker(ArpEvent::kTimeMarker, 5);
    // The first entry, free again, takes the newest note: the oldest is now in the second.
    QueueNote(5, 80, 1000);
    list.Process(pool, engine);
    ASSERT_EQ(list.GetCount(), n);
    ASSERT_EQ(list.GetEntry(0).key, 80);
    // After the reuse of the first entry, age and position disagree: 41 in the second entry is now
    // the oldest, then 42.
    for (const int32_t expectedEnd : {41, 42}) {
        owner.played.clear();
        // Gives 101 and 102. The new key must not be sounding already, or only its end would move
        // and nothing would be pushed out.
        const uint8_t key = uint8_t(60 + expectedEnd);
        QueueNote(6, key, 1000);
        list.Process(pool, engine);
        EXPECT_EQ(list.GetCount(), n);
        ASSERT_EQ(owner.played.size(), 2u);
        EXPECT_FALSE(owner.played[0].on);
        EXPECT_EQ(owner.played[0].key, expectedEnd) << "the oldest note ends before the new one starts";
        EXPECT_TRUE(owner.played[1].on);
        EXPECT_EQ(owner.played[1].key, key);
    }
    // The first entry is still untouched, which shows that the choice goes by age and not by
    // position.
    EXPECT_EQ(list.GetEntry(0).key, 80);
}

TEST_F(ArpEventPoolTest, DelayedNotesWaitForTheirDueTickAndFollowARebase)
{
    QueueNote(0, 60, 200, 1, 100);
    EXPECT_EQ(list.Process(pool, engine), 100u) << "the delayed note is due before the step at 120";
    // The note has left the pending queue but keeps its record until it is due.
    EXPECT_EQ(pool.GetNumDelayed(), 1u);
    EXPECT_TRUE(owner.played.empty());
    // A rebase moves the time origin forward by 40: due tick 100 becomes 60 and the end at 200
    // becomes 160.
    QueueMarker(ArpEvent::kRebase, 40);
    list.Process(pool, engine);
    // The due tick less the current one, 60 - 50 = 10.
    EXPECT_EQ(list.ProcessDelayed(50, pool), 10u) << "due at 60 after the rebase by 40";
    EXPECT_TRUE(owner.played.empty());
    list.ProcessDelayed(60, pool);
    ASSERT_EQ(owner.played.size(), 1u);
    // The end moved together with the start, so the note keeps its length of 100 ticks.
    EXPECT_EQ(list.GetEntry(0).offTick, 160u);
    EXPECT_EQ(pool.GetNumDelayed(), 0u);
}

TEST_F(ArpEventPoolTest, ProcessWaitsForTheEarliestOfTheStepAndTheNoteEnds)
{
    QueueNote(0, 60, 50);
    QueueNote(0, 62, 30);
    QueueMarker(ArpEvent::kTimeMarker, 10);
    // The end at 30 is the nearest: 30 - 10 = 20, although that note was queued second.
    EXPECT_EQ(list.Process(pool, engine), 20u);
    QueueMarker(ArpEvent::kTimeMarker, 30);
    // The note ending at 30 is gone, so the one ending at 50 decides: 50 - 30 = 20.
    EXPECT_EQ(list.Process(pool, engine), 20u);
    QueueMarker(ArpEvent::kTimeMarker, 50);
    EXPECT_EQ(list.Process(pool, engine), 70u) << "only the step at 120 is left";
    QueueMarker(ArpEvent::kTimeMarker, 130);
    // The step at 120 already lies behind tick 130; a wait of 0 or a wrapped unsigned difference
    // would stall the caller.
    EXPECT_EQ(list.Process(pool, engine), 1u) << "at least one tick";
}

} // namespace
} // namespace ArpeggiatorEngineTests
} // namespace Corvane
