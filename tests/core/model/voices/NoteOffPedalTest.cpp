// Note-off, the damper and sostenuto pedals and the holding states of the voice allocator
// on the real engine: sequences of keys and pedals and the state every cluster ends in.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AudioThreadExpectations.h"
#include "MidiStatus.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Alloc = TimbreVoiceAllocator;
// Sends keys and pedals to the voice allocator and checks which holding list each cluster of
// voices ends up in. A key press makes a cluster of voices; lifting the key moves it to a released
// or held state, and pedal changes move it on from there. Voices wait in the pool's queue until
// StartQueuedVoices or a rendered block starts them, and several results depend on whether that
// has happened. Most table-driven tests run their cases on one allocator, so each case has to
// clear up before the next.
constexpr int32_t kGone = -1;

// One step of a sequence: a key down or up, or a pedal value.
struct Step
{
    enum Kind
    {
        kPress,
        kLift,
        kDamper,
        kSostenuto
    } kind;
    // The key number for a press or a lift, the controller value for a pedal.
    uint8_t value;
};
// This and the three builders below keep the tables short: P(60), L(60) is key 60 down, then up.
Step P(uint8_t key)
{
    return {Step::kPress, key};
}
Step L(uint8_t key)
{
    return {Step::kLift, key};
}
Step D(uint8_t value)
{
    return {Step::kDamper, value};
}
Step S(uint8_t value)
{
    return {Step::kSostenuto, value};
}

// An empty `states` means that no cluster plays the key, neither sounding nor released.
struct Expectation
{
    uint8_t key;
    // The holding states of the clusters that play the key, oldest first.
    std::vector<int32_t> states;
};

// The two flags are the pedal positions the allocator reports after the last step and before the
// reset.
struct Sequence
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Expectation> expected;
    bool damper;
    bool sostenuto;
};

class NoteOffPedalTest : public AllocatorTest
{
protected:
    // Sends the steps in order and renders no block between them, so the states checked afterwards
    // are those the events themselves set.
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps)
            switch (step.kind) {
            case Step::kPress:
                Press(step.value);
                break;
            case Step::kLift:
                Lift(step.value, 30);
                break;
            case Step::kDamper:
                Control(Alloc::kDamperController, step.value);
                break;
            case Step::kSostenuto:
                Control(Alloc::kSostenutoController, step.value);
                break;
            }
    }
    // Walks the key's list from its oldest cluster. Released clusters are still in that list,
    // while cut ones have left it, so a release shows as one Released entry and a cut as an empty
    // vector.
    std::vector<int32_t> StatesOn(uint8_t key)
    {
        std::vector<int32_t> states;
        for (auto* link = Allocator().GetKeyLists().Get(key).GetFirst(); link != nullptr; link = link->next)
            states.push_back(HoldingStateOf(Allocator(), *link->element));
        return states;
    }
    // Clears the allocator for the next case. The pedals go up first, so that the lifts after them
    // do not pass keys on to a pedal. FreeAllVoices then takes what remains, such as released
    // clusters, which would otherwise show up in the key lists of the next case.
    void Reset()
    {
        Control(Alloc::kDamperController, 0);
        Control(Alloc::kSostenutoController, 0);
        for (uint8_t key = 0; key < 128; ++key)
            Lift(key);
        Allocator().FreeAllVoices();
    }
};

TEST_F(NoteOffPedalTest, KeysAndPedalsMoveClustersThroughTheHoldingStates)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    // The pedals switch at different values: the damper is down from 80, the sostenuto from 64.
    // Pressed with the damper up, the sostenuto takes the keys held at that moment, so 60 and 64
    // but not the later 67. Pressed with the damper down, it also takes key 62, struck afterwards.
    // After three strikes of one key, a single note-off releases the oldest.
    const Sequence sequences[] = {
        {"key up", {P(60), L(60)}, {{60, {Alloc::Released}}}, false, false},
        {"key still down", {P(60)}, {{60, {Alloc::KeyDown}}}, false, false},
        {"damper 79 is up", {D(79), P(60), L(60)}, {{60, {Alloc::Released}}}, false, false},
        {"damper 80 is down", {D(80), P(60), L(60)}, {{60, {Alloc::DamperHeld}}}, true, false},
        {"damper up releases", {D(127), P(60), L(60), D(0)}, {{60, {Alloc::Released}}}, false, false},
        {"a key down under the damper stays down", {D(127), P(60), D(0)}, {{60, {Alloc::KeyDown}}}, false, false},
        {"sostenuto 63 is up", {P(60), S(63), L(60)}, {{60, {Alloc::Released}}}, false, false},
        {"sostenuto 64 captures the held key", {P(60), S(64), L(60)}, {{60, {Alloc::SostenutoHeld}}}, false, true},
        {"only keys held at the press",
         {P(60), P(64), S(127), L(60), L(64), P(67), L(67)},
         {{60, {Alloc::SostenutoHeld}}, {64, {Alloc::SostenutoHeld}}, {67, {Alloc::Released}}},
         false,
         true},
        {"sostenuto up releases its keys",
         {P(60), P(64), S(127), L(60), L(64), P(67), L(67), S(0)},
         {{60, {Alloc::Released}}, {64, {Alloc::Released}}, {67, {Alloc::Released}}},
         false,
         false},
        {"sostenuto under the damper captures every key",
         {D(127), P(60), L(60), S(127), P(62), L(62)},
         {{60, {Alloc::DamperHeld}}, {62, {Alloc::SostenutoHeld}}},
         true,
         true},
        {"damper up hands captured keys to the sostenuto",
         {D(127), P(60), L(60), S(127), P(62), L(62), D(0)},
         {{60, {Alloc::SostenutoHeld}}, {62, {Alloc::SostenutoHeld}}},
         false,
         true},
        {"sostenuto up under the damper waits for the damper",
         {P(60), S(127), L(60), D(127), S(0)},
         {{60, {Alloc::DamperHeld}}},
         true,
         false},
        {"and the damper then releases it",
         {P(60), S(127), L(60), D(127), S(0), D(0)},
         {{60, {Alloc::Released}}},
         false,
         false},
        {"repeated strikes release one per note-off",
         {P(60), P(60), P(60), L(60)},
         {{60, {Alloc::Released, Alloc::KeyDown, Alloc::KeyDown}}},
         false,
         false},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Run(sequence.steps);
        for (const Expectation& e : sequence.expected)
            EXPECT_EQ(StatesOn(e.key), e.states) << "key " << int(e.key);
        // The pedals are compared before Reset, which puts both of them up.
        EXPECT_EQ(Allocator().IsDamperDown(), sequence.damper);
        EXPECT_EQ(Allocator().IsSostenutoDown(), sequence.sostenuto);
        Reset();
        EXPECT_EQ(ActiveClusters(), 0);
    }
}

TEST_F(NoteOffPedalTest, SostenutoLeavesTheEndOfTheDamperListInOrder)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    Press(60);
    Control(Alloc::kSostenutoController, 127);
    Lift(60);
    Control(Alloc::kDamperController, 127);
    Press(62);
    Lift(62);
    Control(Alloc::kSostenutoController, 0);
    // Key 60 was captured and became SostenutoHeld, while 62 came after the damper and became
    // DamperHeld. Lifting the sostenuto appends 60 behind 62, so the list follows the order of
    // arrival in the state, not the age of the notes.
    const IntrusiveList<VoiceCluster>& damperHeld = Allocator().GetHoldingLists().Get(Alloc::DamperHeld);
    ASSERT_EQ(damperHeld.GetCount(), 2);
    EXPECT_EQ(damperHeld.Front()->GetTriggerKey(), 62);
    EXPECT_EQ(damperHeld.GetLast()->element->GetTriggerKey(), 60);
}

// One note-off meets three kinds of voice in the same cluster: one that sounds, one still waiting
// for its delay and one that starts on release. The patch of each remaining voice tells which kind
// it was.
TEST_F(NoteOffPedalTest, ReleasingTellsEachVoiceByItsStateAndTriggerMode)
{
    std::vector<HeldNotePatch*> patches = Play({1, 1, 1});
    ASSERT_EQ(patches.size(), 3u);
    AtEase();
    // Patch 0 sounds and releases, patch 1 waits for a delay, patch 2 starts at note-off.
    patches[1]->GetDelay().SetValue(IntValue(5), kChangeModeDirect);
    patches[2]->GetTriggerOnKeyOff().SetValue(IntValue(1), kChangeModeDirect);
    Press(60, 90);
    // Only the voice of patch 0 starts here. The other two belong to the cluster already but are
    // held back by their settings.
    ASSERT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 1);
    VoiceCluster* cluster = ClusterOn(60);
    ASSERT_NE(cluster, nullptr);
    ASSERT_EQ(cluster->voices.GetCount(), 3);
    Lift(60, 33);
    EXPECT_EQ(HoldingStateOf(Allocator(), *cluster), Alloc::Released);
    // The delayed voice never sounds; the release-triggered one queues with the velocity.
    ASSERT_EQ(cluster->voices.GetCount(), 2);
    int32_t released = 0;
    int32_t queued = 0;
    // Two voices are left, so a voice that is not released must be the one started by the
    // note-off. It carries the release velocity 33, not the 90 of the strike.
    for (auto* link = cluster->voices.GetFirst(); link != nullptr; link = link->next) {
        Voice& voice = *link->element;
        if (voice.GetState() == kVoiceReleased) {
            ++released;
            EXPECT_EQ(voice.GetPatch(), patches[0]);
        } else {
            ++queued;
            EXPECT_EQ(voice.GetPatch(), patches[2]);
            EXPECT_EQ(voice.GetReleaseVelocity(), 33);
        }
    }
    EXPECT_EQ(released, 1);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(Pool().GetQueueLength(), 1);
}

// A single patch with a hold range is enough to make the whole cluster RangeHeld. The second patch
// shows that the hold keeps sounding voices but does not suppress those triggered by the release.
TEST_F(NoteOffPedalTest, AKeyInTheHoldRangeKeepsItsVoicesAndTheClusterIsRangeHeld)
{
    std::vector<HeldNotePatch*> patches = Play({1, 1});
    ASSERT_EQ(patches.size(), 2u);
    AtEase();
    patches[0]->holdBottom = 48;
    patches[0]->holdTop = 72;
    patches[1]->GetTriggerOnKeyOff().SetValue(IntValue(1), kChangeModeDirect);
    struct Case
    {
        uint8_t key;
        int32_t state;
        int32_t sounding;
    };
    // Inside the range the sounding voice is kept; the release-triggered voice starts anyway.
    const Case cases[] = {{60, Alloc::RangeHeld, 1}, {80, Alloc::Released, 0}};
    for (const Case& c : cases) {
        Press(c.key);
        // The count is 1 because the voice of the second patch waits for the note-off. A voice
        // left in the queue by the previous case would raise it.
        ASSERT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 1);
        VoiceCluster* cluster = ClusterOn(c.key);
        ASSERT_NE(cluster, nullptr);
        Lift(c.key);
        EXPECT_EQ(HoldingStateOf(Allocator(), *cluster), c.state) << int(c.key);
        int32_t sounding = 0;
        for (auto* link = cluster->voices.GetFirst(); link != nullptr; link = link->next)
            sounding += link->element->GetState() == kVoiceSounding ? 1 : 0;
        EXPECT_EQ(sounding, c.sounding) << int(c.key);
        EXPECT_EQ(Pool().GetQueueLength(), 1) << int(c.key);
        // Returns the queued release voice to the pool, so that the next case starts with an empty
        // queue and its counts of 1 hold.
        Allocator().ReleaseAllVoices();
    }
}

// The program's "Hold" keeps the released keys of its "Hold Range" (bounds included)
// sounding, though the patch holds none of its own.
TEST_F(NoteOffPedalTest, TheProgramsHoldKeepsTheKeysOfItsRange)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    AtEase();
    VoiceAssignmentSettings& assignment = TheProgram().GetVoiceAssignment();
    assignment.GetHoldRange().GetBottom().SetValue(IntValue(48), kChangeModeDirect);
    assignment.GetHoldRange().GetTop().SetValue(IntValue(72), kChangeModeDirect);
    struct Case
    {
        bool hold;
        uint8_t key;
        int32_t state;
        int32_t sounding;
    };
    // Keys 48 and 72 are the bounds and are held, while 47 and 73 lie one outside and are
    // released. The last row switches the hold off for a key inside the range, which shows that
    // the range alone holds nothing.
    const Case cases[] = {
        {true, 60, Alloc::RangeHeld, 1}, {true, 48, Alloc::RangeHeld, 1}, {true, 72, Alloc::RangeHeld, 1},
        {true, 47, Alloc::Released, 0},  {true, 73, Alloc::Released, 0},  {false, 60, Alloc::Released, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hold ? "hold " : "no hold ") + std::to_string(c.key));
        // Set before the key is pressed and in each case, because the program keeps the setting
        // from one case to the next.
        assignment.GetHold().SetValue(IntValue(c.hold ? 1 : 0), kChangeModeDirect);
        Press(c.key);
        ASSERT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 1);
        VoiceCluster* cluster = ClusterOn(c.key);
        ASSERT_NE(cluster, nullptr);
        Lift(c.key);
        EXPECT_EQ(HoldingStateOf(Allocator(), *cluster), c.state);
        int32_t sounding = 0;
        for (auto* link = cluster->voices.GetFirst(); link != nullptr; link = link->next)
            sounding += link->element->GetState() == kVoiceSounding ? 1 : 0;
        EXPECT_EQ(sounding, c.sounding);
        Reset();
    }
}

// Releasing all voices goes by each voice's state: waiting ones go back to the pool at
// once, sounding and released ones are terminated, ending ones are left alone; notes still
// pending stay queued.
TEST_F(NoteOffPedalTest, ReleasingAllVoicesGoesByEachVoicesState)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    AtEase();
    Press(60);
    Press(62);
    Press(67);
    Press(69);
    // Two starts a block at most.
    ASSERT_EQ(Pool().StartQueuedVoices(UINT64_MAX) + Pool().StartQueuedVoices(UINT64_MAX), 4);
    Lift(62);
    Press(64);
    Press(65);
    Lift(65);
    // The voices are looked up now because the clusters on 64 and 65 are gone after the release,
    // and ClusterOn then answers null. The voice objects belong to the pool and can still be asked
    // for their state.
    auto voiceOn = [&](int32_t key) { return ClusterOn(key)->voices.Front(); };
    Voice* sounding = voiceOn(60);
    Voice* released = voiceOn(62);
    Voice* reserved = voiceOn(64);
    Voice* noteOffPending = voiceOn(65);
    Voice* terminated = voiceOn(67);
    Voice* stolen = voiceOn(69);
    terminated->Terminate();
    stolen->Steal();
    // Six voices in six different states, each with the state it must have after ReleaseAllVoices.
    // The loop below first confirms the `before` column, so a wrong setup stops the test before
    // the release is judged.
    const struct
    {
        Voice* voice;
        int32_t before;
        int32_t after;
    } cases[] = {
        {reserved, kVoiceReserved, kVoiceFree},           {noteOffPending, kVoiceNoteOffPending, kVoiceFree},
        {sounding, kVoiceSounding, kVoiceTerminated},     {released, kVoiceReleased, kVoiceTerminated},
        {terminated, kVoiceTerminated, kVoiceTerminated}, {stolen, kVoiceStolen, kVoiceStolen},
    };
    for (const auto& c : cases)
        ASSERT_EQ(c.voice->GetState(), c.before);
    // A note that waits behind another track's.
    TimbreVoiceAllocatorList& registry = *Context().GetTimbreVoiceAllocatorList();
    // Pretends that one note of another track is queued, which makes the next press wait instead
    // of starting. The decrement after the press removes the pretended note and leaves the count
    // at 1 for the real one, matching the pending count.
    registry.queuedNoteCount = 1;
    Press(72);
    registry.queuedNoteCount -= 1;
    ASSERT_EQ(Allocator().GetPendingCount(), 1);

    Allocator().ReleaseAllVoices();
    for (const auto& c : cases)
        EXPECT_EQ(c.voice->GetState(), c.after) << "was " << c.before;
    EXPECT_EQ(ClusterOn(64), nullptr);
    EXPECT_EQ(ClusterOn(65), nullptr);
    EXPECT_EQ(Pool().GetQueueLength(), 0);
    EXPECT_EQ(Allocator().GetPendingCount(), 1);
    // What the allocator's end does: nothing is left.
    Allocator().FreeAllVoices();
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(ActiveClusters(), 0);
    EXPECT_EQ(Allocator().GetPendingCount(), 0);
    // Freeing has to take the allocator's own pending note out of the shared count too, since a
    // count left above 0 makes later notes queue.
    EXPECT_EQ(registry.queuedNoteCount, 0);
}

// If a note-on is still waiting, its note-off must not overtake it or fall into the same block, or
// the note would be lost or end before it was held. The note-off therefore joins the queue with a
// stamp one higher.
TEST_F(NoteOffPedalTest, ANoteOffForAWaitingNoteOnQueuesOneBlockBehindIt)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    TimbreVoiceAllocatorList& registry = *Context().GetTimbreVoiceAllocatorList();
    // A note of another track waits, so this one queues behind it.
    registry.queuedNoteCount = 1;
    Press(60);
    registry.queuedNoteCount -= 1;
    Lift(60);
    ASSERT_EQ(Allocator().GetPendingCount(), 2);
    const Alloc::PendingNote& on = Allocator().GetPending(0);
    const Alloc::PendingNote& off = Allocator().GetPending(1);
    // Marks the note-on as already having its note-off. That is why the second Lift below adds
    // nothing and the pending count stays at 2.
    EXPECT_EQ(on.noteOffQueued, 1);
    EXPECT_EQ(off.raw, 1);
    EXPECT_EQ(off.stamp, on.stamp + 1);
    EXPECT_EQ(off.message.GetStatus(), 0x80);
    // A second note-off finds nothing more to follow.
    Lift(60);
    EXPECT_EQ(Allocator().GetPendingCount(), 2);

    Allocator().MarkDirty();
    Context().AdvanceBlockCounter();
    // Takes the note-on alone, although the note-off is queued as well: its stamp is one block
    // later. The cluster is KeyDown for that block, and the next advance and call release it.
    EXPECT_EQ(Allocator().ProcessPendingNotes(UINT64_MAX), 1);
    ASSERT_NE(ClusterOn(60), nullptr);
    EXPECT_EQ(HoldingStateOf(Allocator(), *ClusterOn(60)), Alloc::KeyDown);
    Context().AdvanceBlockCounter();
    EXPECT_EQ(Allocator().ProcessPendingNotes(UINT64_MAX), 1);
    EXPECT_EQ(HoldingStateOf(Allocator(), *ClusterOn(60)), Alloc::Released);
}

// Three keys are pressed and stay down, and with last-note priority each takes over the one
// cluster. Lifting 64 falls back to 62, the latest key still held, and not to 60, the first.
TEST_F(NoteOffPedalTest, MonoLastPriorityGoesBackToThePreviousKeyWithTheLastVelocity)
{
    Testing::OfflineBlockStepper stepper(Context());
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    patches[0]->readiness = 2;
    VoiceAssignmentSettings& assign = TheProgram().GetVoiceAssignment();
    assign.GetMode().SetValue(IntValue(1), kChangeModeDirect);
    assign.GetMonoPriority().SetValue(IntValue(Alloc::kPriorityLast), kChangeModeDirect);
    ASSERT_TRUE(assign.IsEffectivelyMono());
    stepper.Start();
    Press(60, 70);
    stepper.Render(4);
    // The pointer is kept through all the key changes, since in mono mode later keys retarget this
    // cluster instead of making a new one.
    VoiceCluster* cluster = ClusterOn(60);
    ASSERT_NE(cluster, nullptr);
    Press(62, 80);
    stepper.Render(2);
    Press(64, 90);
    stepper.Render(2);
    ASSERT_EQ(cluster->GetTriggerKey(), 64);
    Lift(64);
    stepper.Render(1);
    EXPECT_EQ(ActiveClusters(), 1);
    EXPECT_EQ(cluster->GetTriggerKey(), 62);
    // The cluster returns to key 62 but keeps velocity 90 from the strike of 64; the 80 that 62
    // was played with does not come back.
    EXPECT_EQ(cluster->triggerMessage.GetData2(), 90);
    EXPECT_EQ(HoldingStateOf(Allocator(), *cluster), Alloc::KeyDown);
    stepper.StopDriver();
}

TEST_F(NoteOffPedalTest, CutsAndForcedReleases)
{
    ASSERT_EQ(Play({2}).size(), 1u);
    AtEase();
    // A cluster whose voices never started is freed whole by a cut and stays out of Killed.
    Press(50);
    VoiceCluster* waiting = ClusterOn(50);
    ASSERT_NE(waiting, nullptr);
    Allocator().KillCluster(*waiting);
    // The freed cluster is in none of the holding lists, which HoldingStateOf reports as -1.
    EXPECT_EQ(HoldingStateOf(Allocator(), *waiting), kGone);
    EXPECT_EQ(Allocator().GetHoldingLists().Count(Alloc::Killed), 0);

    // KillOldest takes Released first, then the held lists, then keys down.
    Press(60);
    Press(62);
    Press(64);
    // Three notes of two voices make six, and at two starts a call that takes three calls. The
    // voices have to run before the cut, because a cluster whose voices never started would skip
    // Killed, as key 50 did.
    Pool().StartQueuedVoices(UINT64_MAX);
    Pool().StartQueuedVoices(UINT64_MAX);
    Pool().StartQueuedVoices(UINT64_MAX);
    Lift(64);
    // Takes 64 first, because it is released, and then 60, the older of the two keys still down.
    // Key 62 is left.
    Allocator().KillOldest(2);
    // Cut clusters leave the key lists and wait in Killed for their voices to end.
    EXPECT_EQ(Allocator().GetHoldingLists().Count(Alloc::Killed), 2);
    EXPECT_EQ(StatesOn(64), std::vector<int32_t>{});
    EXPECT_EQ(StatesOn(60), std::vector<int32_t>{});
    EXPECT_EQ(StatesOn(62), std::vector<int32_t>{Alloc::KeyDown});

    // Held clusters and the ending list go back to the pool at once.
    Allocator().ReleaseHeldClusters();
    // Key 62 was still KeyDown and not cut, so the call clears keys that are down along with the
    // held and killed clusters.
    EXPECT_EQ(ActiveClusters(), 0);
    EXPECT_EQ(ActiveVoices(), 0);
    EXPECT_EQ(Allocator().GetActiveVoiceCount(), 0);
}

// The oldest clusters are cut list by list: Released, then RangeHeld, DamperHeld,
// SostenutoHeld and KeyDown, each list from its oldest, whatever the clusters' ages.
TEST_F(NoteOffPedalTest, KillOldestCutsListByListInItsOrder)
{
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    AtEase();
    patches[0]->holdBottom = 55;
    patches[0]->holdTop = 65;
    // Starts the voice right after each press, so that the later cuts find clusters with running
    // voices and put them in Killed. The assertion returns from the lambda alone, not from the
    // test.
    const auto press = [&](uint8_t key) {
        Press(key);
        ASSERT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 1) << int(key);
    };
    press(40); // stays down: KeyDown, the oldest
    press(41);
    // Pressed while 40 and 41 are down and before 60, 80, 81 and 42, so none of the later keys is
    // captured. Key 40 is never lifted and remains KeyDown.
    Control(Alloc::kSostenutoController, 127);
    Lift(41); // SostenutoHeld
    press(60);
    Lift(60); // in the hold range: RangeHeld
    press(80);
    Lift(80); // Released
    press(81);
    Lift(81); // Released, younger
    // Has to come after the lifts of 80 and 81: with the damper already down they would not end as
    // Released.
    Control(Alloc::kDamperController, 127);
    press(42);
    Lift(42); // DamperHeld, the youngest
    // The expected order of the cuts. It runs against age: key 40 was pressed first and goes last,
    // while 42 is the youngest and goes fourth. The order of age decides just within a list, here
    // 80 before 81.
    const struct
    {
        uint8_t key;
        int32_t state;
    } order[] = {{80, Alloc::Released},   {81, Alloc::Released},      {60, Alloc::RangeHeld},
                 {42, Alloc::DamperHeld}, {41, Alloc::SostenutoHeld}, {40, Alloc::KeyDown}};
    for (const auto& next : order)
        ASSERT_EQ(StatesOn(next.key), std::vector<int32_t>{next.state}) << int(next.key);
    // After each cut, exactly the entries up to `cut` must be gone. With `cut` at 1, keys 80 and
    // 81 have empty lists, while 60, 42, 41 and 40 are still there, so one cut too many would fail
    // as well.
    for (size_t cut = 0; cut < std::size(order); ++cut) {
        Allocator().KillOldest(1);
        for (size_t i = 0; i < std::size(order); ++i)
            EXPECT_EQ(StatesOn(order[i].key).empty(), i <= cut)
                << "after " << cut + 1 << " cuts, key " << int(order[i].key);
    }
    // All six clusters went through Killed and are still there, since no block was rendered in
    // which their voices could end.
    EXPECT_EQ(Allocator().GetHoldingLists().Count(Alloc::Killed), int32_t(std::size(order)));
    Reset();
}

TEST_F(NoteOffPedalTest, RefreshingReadsTheStoredPedalsAndResetKeepsThem)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    Control(Alloc::kDamperController, 100);
    Control(Alloc::kSostenutoController, 70);
    ASSERT_TRUE(Allocator().IsDamperDown());
    ASSERT_TRUE(Allocator().IsSostenutoDown());
    Press(60);
    Lift(60);
    // The values 100 and 70 are above the switching points 80 and 64, so both pedals are down. The
    // reset drops the held cluster but leaves the pedals, as the player's feet have not moved.
    Allocator().ResetVoices();
    EXPECT_EQ(ActiveClusters(), 0);
    EXPECT_TRUE(Allocator().IsDamperDown());
    EXPECT_TRUE(Allocator().IsSostenutoDown());
}

// A note finds its voices through the table of its channel, so without one it does nothing. The
// pedals are a single state for the allocator: pressed on channel 0 and lifted on channel 15, the
// damper still releases the key.
TEST_F(NoteOffPedalTest, NotesOnAChannelWithoutATableAreIgnoredAndPedalsCountOnEveryChannel)
{
    // The patch's voice model plays on one channel: channel 0 has the only table.
    ASSERT_EQ(Play({1}).size(), 1u);
    ASSERT_EQ(Allocator().GetChannelTableCount(), 1);
    struct OnChannel
    {
        Step step;
        uint8_t channel;
    };
    struct Case
    {
        const char* name;
        std::vector<OnChannel> steps;
        std::vector<Expectation> expected;
        bool damper;
        bool sostenuto;
    };
    const Case cases[] = {
        {"a note-on on channel 1 starts nothing", {{P(60), 1}}, {{60, {}}}, false, false},
        {"a note-off on channel 1 leaves channel 0's key down",
         {{P(60), 0}, {L(60), 1}},
         {{60, {Alloc::KeyDown}}},
         false,
         false},
        {"the damper on channel 5 holds channel 0's key",
         {{D(127), 5}, {P(60), 0}, {L(60), 0}},
         {{60, {Alloc::DamperHeld}}},
         true,
         false},
        {"the damper lifted on channel 15 releases it",
         {{D(127), 0}, {P(60), 0}, {L(60), 0}, {D(0), 15}},
         {{60, {Alloc::Released}}},
         false,
         false},
        {"the sostenuto on channel 9 captures channel 0's key",
         {{P(60), 0}, {S(127), 9}, {L(60), 0}},
         {{60, {Alloc::SostenutoHeld}}},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const OnChannel& s : c.steps) {
            // The low four bits of a MIDI status byte hold the channel. The mask keeps a larger
            // number from spilling into the bits that say which message it is.
            const uint8_t channel = s.channel & 0x0F;
            switch (s.step.kind) {
            case Step::kPress:
                Data().HandleMidiEvent(0, Note(uint8_t(MidiStatus::kNoteOn | channel), s.step.value, 100));
                break;
            case Step::kLift:
                Data().HandleMidiEvent(0, Note(uint8_t(MidiStatus::kNoteOff | channel), s.step.value, 30));
                break;
            case Step::kDamper:
                Data().HandleMidiEvent(
                    0, Note(uint8_t(MidiStatus::kControlChange | channel), Alloc::kDamperController, s.step.value));
                break;
            case Step::kSostenuto:
                Data().HandleMidiEvent(
                    0, Note(uint8_t(MidiStatus::kControlChange | channel), Alloc::kSostenutoController, s.step.value));
                break;
            }
        }
        for (const Expectation& e : c.expected)
            EXPECT_EQ(StatesOn(e.key), e.states) << "key " << int(e.key);
        EXPECT_EQ(Allocator().IsDamperDown(), c.damper);
        EXPECT_EQ(Allocator().IsSostenutoDown(), c.sostenuto);
        Reset();
        EXPECT_EQ(ActiveClusters(), 0);
    }
}

// Repeats key and pedal changes with rendered blocks between them and checks that no step breaks
// the real-time rules. Without the allocation hooks nothing would be counted, so the test is
// skipped rather than passed.
TEST_F(NoteOffPedalTest, KeysAndPedalsAllocateNothingOnTheAudioOwnerThread)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    Testing::OfflineBlockStepper stepper(Context());
    ASSERT_EQ(Play({2, 1}).size(), 2u);
    stepper.Start();
    // Created before the window opens, because building the vector allocates. The first render
    // also runs outside it, so that work done once at the start is not counted.
    std::vector<Testing::OfflineBlockStepper::Block> blocks(4);
    stepper.Render(blocks);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int round = 0; round < 4; ++round) {
            for (uint8_t key = 48; key < 56; ++key)
                Press(key);
            // Pressed before the damper and before the lifts, so the eight keys are held when they
            // come up. Clusters thus pass through the held lists on their way to release, and
            // those moves fall within the window too.
            Control(Alloc::kSostenutoController, 127);
            Control(Alloc::kDamperController, 127);
            // Lifts 48 to 59, although 48 to 55 were pressed, so note-offs that find no cluster
            // are covered as well.
            for (uint8_t key = 48; key < 60; ++key)
                Lift(key);
            stepper.Render(blocks);
            Control(Alloc::kDamperController, 0);
            Control(Alloc::kSostenutoController, 0);
            stepper.Render(blocks);
        }
        EXPECT_TRUE(Testing::StayedRealTime());
    }
    stepper.StopDriver();
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
