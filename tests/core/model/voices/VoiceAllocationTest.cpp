// Voice allocation on the real engine: a note-on prepares the voices of a program's
// patches, takes a cluster, places the voices in lanes and vectors, queues them and the
// sub-rate event processor starts them a few per block; clusters of a key are reused;
// an exhausted pool frees its oldest voices; nothing allocates while notes start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AudioThreadExpectations.h"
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
#include "Track.h"
#include "ValueKinds.h"
#include "Voice.h"
#include "VoiceAssignmentSettings.h"
#include "VoiceCluster.h"
#include "VoiceModelManager.h"
#include "VoicePool.h"
#include "VoiceRecordPool.h"

namespace Corvane {
namespace {

using Testing::DirectoryPerformance;
using Testing::TestEngine;
using Testing::TestVoiceModel;

using AllocatorTesting::Note;
using NotePatch = AllocatorTesting::HeldNotePatch;
using NoteModel = AllocatorTesting::HeldNoteModel;
using ScopedPatchLimit = AllocatorTesting::AllocatorPatchLimit;
// Notes sent to a track's allocator are followed through the pool: a strike takes a cluster and
// places voices in lanes, four to a vector, then queues them, and a later step starts them. Some
// tests take these steps by hand, advancing the block counter and calling the pool or the
// allocator directly, while others let a block stepper render whole blocks. The expected counts
// come from the same arithmetic as this helper, a quarter rounded up. Many tests run a table of
// cases on one engine, so each round has to give back its voices, waiting notes and altered
// settings before the next one counts again.
int32_t CeilQuarter(int32_t n)
{
    return AllocatorTesting::AllocatorCeilQuarter(n);
}

class VoiceAllocationTest : public AllocatorTesting::AllocatorTest
{
protected:
    // The track sounding with one-voice patches whose voice models play on the given
    // numbers of MIDI channels (1 or 3).
    std::vector<NotePatch*> PlayOnChannels(const std::vector<int32_t>& channels)
    {
        // One voice per patch keeps the counts simple: a strike makes as many voices as there are
        // patches that play on its channel.
        std::vector<NotePatch*> made = Play(std::vector<int32_t>(channels.size(), 1));
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i] == 3)
                Retype(int(i), threeChannelModelIndex);
        // A block has to pass before the patches are read again. Retyping a slot puts another
        // patch in it, so the pointers Play returned may be stale; the list is emptied and filled
        // anew from the slots. A slot whose patch has another type is left out, which callers
        // notice by the size.
        Block();
        made.clear();
        Program::PatchList& patches = TheProgram().GetPatches();
        for (int i = 0; i < patches.GetNumChildren(); ++i)
            if (auto* patch = dynamic_cast<NotePatch*>(patches.GetSlot(i)->GetPatch()))
                made.push_back(patch);
        return made;
    }
    std::vector<int32_t> RecordChannelCounts(size_t count)
    {
        std::vector<int32_t> counts;
        for (size_t i = 0; i < count; ++i)
            counts.push_back(Allocator().GetPatchLists(int32_t(i)).GetChannelCount());
        return counts;
    }
    // The low four bits of the status carry the channel counted from zero, so 0x92 is a note-on
    // for channel 2. The event goes straight to the track's data.
    void Send(uint8_t status, uint8_t key, uint8_t velocity) { Data().HandleMidiEvent(0, Note(status, key, velocity)); }
};

TEST_F(VoiceAllocationTest, APoolOfTheDefaultLimitStartsWithEverythingFreeInIndexOrder)
{
    ASSERT_EQ(SynthLimits::GetMaxNumVoices(), 96);
    // 96 voices at four lanes each make 24 vectors. There are as many clusters as voices, so
    // one-voice notes use up both at the same time.
    EXPECT_EQ(Pool().GetVectorCount(), 24);
    EXPECT_EQ(Pool().GetVoiceUsage().Count(VoicePool::UsageFree), 96);
    EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageFree), 96);
    int32_t expected = 0;
    // Each link must carry the next index, and the count afterwards catches a list that ends
    // early.
    for (auto* link = Pool().GetFreeVectors().GetFirst(); link != nullptr; link = link->next)
        EXPECT_EQ(link->element->GetIndex(), expected++);
    EXPECT_EQ(expected, 24);
    EXPECT_EQ(Pool().GetSoundingVoiceCount(), 0);
}

TEST_F(VoiceAllocationTest, ANoteTakesOneClusterAndVoicesOfEveryPatchInVectorsOfTheirOwn)
{
    struct Case
    {
        std::vector<int32_t> voicesPerNote;
        int32_t unison;
    };
    // In {4, 1, 5} the patches need 1, 1 and 2 vectors, so ten voices take four vectors rather
    // than three, because patches do not share one. In {{3}, 2} unison doubles three voices to
    // six, which take two vectors and leave two lanes free.
    const Case cases[] = {{{1}, 1}, {{2, 3}, 1}, {{4, 1, 5}, 1}, {{3}, 2}, {{2, 2}, 3}};
    for (const Case& c : cases) {
        std::vector<NotePatch*> patches = Play(c.voicesPerNote);
        ASSERT_EQ(patches.size(), c.voicesPerNote.size());
        TheProgram().GetVoiceAssignment().GetNumUnisonVoices().SetValue(IntValue(c.unison), kChangeModeDirect);
        // The cost is compared as a difference, so whatever the engine already counts before the
        // strike drops out.
        const int32_t activeBefore = Context().GetEngine()->GetSystemCost()->GetVoiceActive();
        Press(60);

        int32_t voices = 0;
        int32_t vectors = 0;
        int32_t cost = 0;
        for (size_t i = 0; i < patches.size(); ++i) {
            const int32_t v = c.voicesPerNote[i] * c.unison;
            voices += v;
            vectors += CeilQuarter(v);
            cost += v * TestVoiceModel::kVoiceCost + CeilQuarter(v) * TestVoiceModel::kVectorCost;
            EXPECT_EQ(patches[i]->allocatedVoices, v);
            // A patch lists only vectors that still have room: five voices leave one with three
            // free lanes, while four voices leave none.
            EXPECT_EQ(patches[i]->GetFreeLaneVectors().GetCount(), v % 4 != 0 ? 1 : 0);
        }
        EXPECT_EQ(ActiveClusters(), 1);
        ASSERT_NE(ClusterOn(60), nullptr);
        EXPECT_EQ(ClusterOn(60)->voices.GetCount(), voices);
        EXPECT_EQ(ClusterOn(60)->unisonCount, c.unison);
        EXPECT_EQ(ActiveVoices(), voices);
        EXPECT_EQ(Allocator().GetActiveVoiceCount(), voices);
        EXPECT_EQ(Pool().GetVectorsInUse(), vectors);
        // No block has been rendered since the strike, so every voice is placed and counted in the
        // cost but still waits to start.
        EXPECT_EQ(Pool().GetQueueLength(), voices);
        EXPECT_EQ(Context().GetEngine()->GetSystemCost()->GetVoiceActive() - activeBefore, cost);
        EXPECT_TRUE(Allocator().HasPlayedNote());
        EXPECT_EQ(Allocator().GetLowestKey(), 60);
        // Keys are grouped by eight: 60 >> 3 is 7, and adding one gives group 8.
        EXPECT_EQ(Allocator().GetKeyGroupCount(((60 >> 3) & 15) + 1), 1);

        Allocator().ReleaseAllVoices();
        EXPECT_EQ(ActiveVoices(), 0);
        EXPECT_EQ(ActiveClusters(), 0);
        EXPECT_EQ(Pool().GetVectorsInUse(), 0);
        EXPECT_EQ(Pool().GetQueueLength(), 0);
        EXPECT_EQ(Context().GetEngine()->GetSystemCost()->GetVoiceActive(), activeBefore);
        // 127 is what the lowest key reads when no note is left.
        EXPECT_EQ(Allocator().GetLowestKey(), 127);
    }
}

// A voice that asks for a cluster of its own plays in a secondary cluster on its key beside
// the note's cluster; only the note's cluster counts in the key's group of eight keys, so
// freeing the secondary one leaves the count, and freeing the note's gives it back.
TEST_F(VoiceAllocationTest, ASecondaryClusterCountsNothingInItsKeyGroup)
{
    std::vector<NotePatch*> patches = Play({1, 1});
    ASSERT_EQ(patches.size(), 2u);
    // Only the second patch asks for its own cluster, so one strike makes two clusters on key 60.
    patches[1]->ownCluster = true;
    const int32_t group = ((60 >> 3) & 15) + 1;
    struct Case
    {
        const char* name;
        bool secondaryFirst;
    };
    const Case cases[] = {{"the secondary cluster first", true}, {"the note's cluster first", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Press(60);
        ASSERT_EQ(ActiveClusters(), 2);
        VoiceCluster* secondary = nullptr;
        VoiceCluster* note = nullptr;
        // The conditional picks which of the two pointers receives the link's cluster. The checks
        // that follow fail if both clusters landed in the same one.
        for (auto* link = Allocator().GetKeyLists().Get(60).GetFirst(); link != nullptr; link = link->next)
            (link->element->secondary ? secondary : note) = link->element;
        ASSERT_NE(secondary, nullptr);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(secondary->voices.GetFirst()->element->GetPatch(), patches[1]);
        EXPECT_EQ(Allocator().GetKeyGroupCount(group), 1);
        VoiceCluster* firstFreed = c.secondaryFirst ? secondary : note;
        VoiceCluster* secondFreed = c.secondaryFirst ? note : secondary;
        // Both orders are tried because the group's count must depend on which cluster goes, not
        // on which goes first: it stays at 1 when the secondary one is freed and drops to 0 with
        // the note's.
        ASSERT_TRUE(Pool().ReleaseCluster(*firstFreed));
        EXPECT_EQ(Allocator().GetKeyGroupCount(group), c.secondaryFirst ? 1 : 0);
        ASSERT_TRUE(Pool().ReleaseCluster(*secondFreed));
        EXPECT_EQ(Allocator().GetKeyGroupCount(group), 0);
        EXPECT_EQ(ActiveClusters(), 0);
        // The clusters were freed through the pool and not by a note-off, so the key is lifted
        // before the next case strikes it again.
        Lift(60);
    }
    patches[1]->ownCluster = false;
}

TEST_F(VoiceAllocationTest, FreeLanesOfThePatchAreFilledBeforeANewVector)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    Press(60);
    ASSERT_EQ(Pool().GetVectorsInUse(), 1);
    SoundingVoiceVector* first = patches[0]->GetFreeLaneVectors().Front();
    ASSERT_NE(first, nullptr);
    // The second note asks for six voices while the vector in use has three lanes free: three go
    // there and three into a new vector, seven voices in all.
    patches[0]->voicesPerNote = 6;
    Press(62);
    // Three lanes of the first vector, then one new vector with one lane left free.
    EXPECT_EQ(Pool().GetVectorsInUse(), 2);
    EXPECT_EQ(first->CountActiveVoices(), 4);
    ASSERT_EQ(patches[0]->GetFreeLaneVectors().GetCount(), 1);
    SoundingVoiceVector* second = patches[0]->GetFreeLaneVectors().Front();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->CountActiveVoices(), 3);
    EXPECT_EQ(second->cost, TestVoiceModel::kVectorCost + 3 * TestVoiceModel::kVoiceCost);

    // The vector's last voice released: the vector goes back to the tail of the free list.
    Pool().ReleaseCluster(*ClusterOn(62));
    EXPECT_EQ(Pool().GetVectorsInUse(), 1);
    EXPECT_EQ(Pool().GetFreeVectors().Back(), second);
    // Key 62 had voices in both vectors. Its three lanes in the first are empty again, and what
    // stays there is the single voice of key 60.
    EXPECT_EQ(first->CountActiveVoices(), 1);
}

TEST_F(VoiceAllocationTest, QueuedVoicesStartTwoPerBlockAtFullReserveAndOneBelowIt)
{
    struct Case
    {
        float reserve;
        int32_t perBlock;
    };
    // 3.0 and 2.9 sit on either side of the limit, which itself still allows two. Five queued
    // voices go 3, 1, 0 at two per block and 4, 3, 2, 1, 0 at one.
    const Case cases[] = {{8.0f, 2}, {3.0f, 2}, {2.9f, 1}};
    for (const Case& c : cases) {
        Testing::OfflineBlockStepper::Options options;
        options.reserve = c.reserve;
        Testing::OfflineBlockStepper stepper(Context(), options);
        std::vector<NotePatch*> patches = Play({5});
        ASSERT_EQ(patches.size(), 1u);
        stepper.Start();
        stepper.Render(2);
        Press(60);
        ASSERT_EQ(Pool().GetQueueLength(), 5);
        // The bound of ten keeps a queue that never empties from looping forever; the slowest case
        // needs five blocks.
        for (int32_t block = 1; Pool().GetQueueLength() > 0 && block < 10; ++block) {
            stepper.Render(1);
            EXPECT_EQ(Pool().GetQueueLength(), std::max(0, 5 - block * c.perBlock)) << c.reserve;
        }
        EXPECT_EQ(Pool().GetSoundingVoiceCount(), 5);
        EXPECT_EQ(Pool().GetEquivalentVoiceSum(), 5);
        // The driver is stopped before the voices are freed by hand, so that no rendering runs
        // over the pool meanwhile.
        stepper.StopDriver();
        Allocator().FreeAllVoices();
        EXPECT_EQ(Pool().GetEquivalentVoiceSum(), 0);
    }
}

TEST_F(VoiceAllocationTest, StartClassesDecideWhichVoiceMayStartWithTheAllowanceLeft)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    AtEase();
    struct Case
    {
        std::vector<int32_t> classes;
        int32_t started;
    };
    // Allowance 2: class 0 always; class 1 only as the first of the call; 2 and more always.
    const Case cases[] = {{{0, 0, 0}, 2}, {{1, 1}, 1}, {{0, 1}, 1}, {{1, 0}, 2}, {{2, 2, 2}, 2}, {{0, 3}, 2}};
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.classes.size(); ++i) {
            // One patch plays all the keys, so its start class is set anew before each strike.
            patches[0]->startClass = c.classes[i];
            Press(uint8_t(40 + i));
        }
        // With the largest possible deadline time never runs out, and the result shows the classes
        // and the allowance alone. In {0, 1} the second voice is refused although one start is
        // left, while {1, 0} starts both.
        EXPECT_EQ(Pool().StartQueuedVoices(UINT64_MAX), c.started) << c.classes.size();
        // Voices that were not allowed to start are still queued. Releasing them empties the
        // queue, which would otherwise be served first in the next case.
        Allocator().ReleaseAllVoices();
    }
}

TEST_F(VoiceAllocationTest, TheSecondPhaseDeadlineStopsStartingVoices)
{
    Testing::FixedStepCycleCounter counter(100);
    std::vector<NotePatch*> patches = Play({4});
    ASSERT_EQ(patches.size(), 1u);
    AtEase();
    Press(60);
    ASSERT_EQ(Pool().GetQueueLength(), 4);
    // Each look at the counter advances it by one step: a deadline already reached starts none.
    EXPECT_EQ(Pool().StartQueuedVoices(Testing::FixedStepCycleCounter::Read()), 0);
    // The next look at the counter is 100 on and still before the deadline, so one voice starts;
    // the look after that is 200 on and stops the call.
    EXPECT_EQ(Pool().StartQueuedVoices(Testing::FixedStepCycleCounter::Read() + 150), 1);
    // Here the deadline is far enough away that the allowance of two ends the call, which leaves
    // one of the four voices.
    EXPECT_EQ(Pool().StartQueuedVoices(Testing::FixedStepCycleCounter::Read() + 1000), 2);
    EXPECT_EQ(Pool().GetQueueLength(), 1);
}

TEST_F(VoiceAllocationTest, AVoiceReleasedWhileQueuedLeavesTheQueueInOrder)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    for (uint8_t key : {50, 51, 52, 53})
        Press(key);
    ASSERT_EQ(Pool().GetQueueLength(), 4);
    Voice* third = ClusterOn(52)->voices.Front();
    // The voices are looked up before the release and compared by address afterwards, so a gap, a
    // swap or a voice queued twice would show.
    Voice* order[] = {ClusterOn(50)->voices.Front(), ClusterOn(51)->voices.Front(), ClusterOn(53)->voices.Front()};
    Pool().ReleaseVoice(*third, false);
    ASSERT_EQ(Pool().GetQueueLength(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Pool().GetQueued(i), order[i]);
    EXPECT_EQ(ClusterOn(52), nullptr) << "its only voice gone, the cluster is free";
    EXPECT_EQ(ActiveClusters(), 3);
}

TEST_F(VoiceAllocationTest, AStruckKeyReusesItsClusterWhenItCanBeRetriggered)
{
    struct Case
    {
        bool singleTrigger;
        // The patch's readiness at the first strike and at the later ones.
        int32_t firstReadiness;
        int32_t readiness;
        int32_t strikes;
        // Clusters on the key afterwards, and whether the first cluster still sounds there.
        int32_t clustersOnKey;
        bool firstStillThere;
        int32_t activeClusters;
    };
    const Case cases[] = {
        // Ready and single trigger: the second strike retriggers the one cluster.
        {true, 2, 2, 2, 1, true, 1},
        // The cluster was not ready when filled: it is cut and a new one starts.
        {true, 1, 2, 2, 1, false, 2},
        // Without single trigger up to three clusters share a key; a fourth strike
        // retriggers the oldest while every patch is ready.
        {false, 2, 2, 3, 3, true, 3},
        {false, 2, 2, 4, 3, true, 3},
        // Patches not ready: the quietest of the three is cut (the softest strike, the first).
        {false, 1, 1, 4, 3, false, 4},
    };
    for (const Case& c : cases) {
        Testing::OfflineBlockStepper stepper(Context());
        std::vector<NotePatch*> patches = Play({2});
        ASSERT_EQ(patches.size(), 1u);
        patches[0]->readiness = c.firstReadiness;
        TheProgram().GetVoiceAssignment().GetSingleTrigger().SetValue(IntValue(c.singleTrigger ? 1 : 0),
                                                                      kChangeModeDirect);
        stepper.Start();
        VoiceCluster* first = nullptr;
        for (int32_t strike = 0; strike < c.strikes; ++strike) {
            // Rising velocities do two jobs: they make the first strike the quietest of its key,
            // and they let the check below tell which strike a cluster was last triggered by.
            Press(64, uint8_t(90 + strike));
            if (strike == 0) {
                // The first cluster is remembered here, before the readiness changes for later
                // strikes. That order lets a case have a cluster that was not ready when it was
                // filled although its patch is ready now.
                first = ClusterOn(64);
                patches[0]->readiness = c.readiness;
            }
            // Three blocks are enough to start both voices of the strike even at one per block, so
            // the next strike meets a sounding cluster.
            stepper.Render(3);
        }
        EXPECT_EQ(Allocator().GetKeyLists().Count(64), c.clustersOnKey) << c.singleTrigger << c.readiness << c.strikes;
        bool found = false;
        for (auto* link = Allocator().GetKeyLists().Get(64).GetFirst(); link != nullptr; link = link->next)
            found = found || link->element == first;
        EXPECT_EQ(found, c.firstStillThere) << c.singleTrigger << c.readiness << c.strikes;
        // A cut cluster leaves its key's list at once but still counts as active. That is why the
        // second case has one cluster on the key and two active, and the last has three and four.
        EXPECT_EQ(ActiveClusters(), c.activeClusters) << c.singleTrigger << c.readiness << c.strikes;
        // More strikes than clusters on the key, with the first one still there, means that the
        // first was struck again: the first case ends with velocity 91 and the four-strike case
        // with 93. Retriggering keeps the two voices and adds none.
        if (c.firstStillThere && c.strikes > c.clustersOnKey) {
            // Retriggered with the last strike's velocity.
            EXPECT_EQ(first->triggerMessage.GetData2(), 90 + c.strikes - 1);
            EXPECT_EQ(first->voices.GetCount(), 2);
        }
        stepper.StopDriver();
        Allocator().ReleaseAllVoices();
    }
}

TEST_F(VoiceAllocationTest, AnExhaustedPoolGivesTheOldestVoicesToTheNewNote)
{
    struct Case
    {
        int32_t voicesPerNote;
        int32_t notes;
    };
    // 96 voices in 24 vectors and 96 clusters. A note that finds no free lane and no free
    // vector frees every voice of vector 0 (with the clusters left empty); a note that finds
    // no free cluster frees the oldest voice first.
    const Case cases[] = {{4, 24}, {4, 25}, {1, 96}, {1, 97}, {3, 32}, {3, 33}};
    for (const Case& c : cases) {
        std::vector<NotePatch*> patches = Play({c.voicesPerNote});
        ASSERT_EQ(patches.size(), 1u);
        // All notes but the last are played here; the last is struck below, once the test has
        // worked out what it should free.
        for (int32_t n = 0; n < c.notes - 1; ++n) {
            Press(uint8_t(n));
            Settle();
        }
        const int32_t voicesBefore = ActiveVoices();
        const int32_t clustersBefore = ActiveClusters();
        const bool laneFree = voicesBefore + c.voicesPerNote <= 96;
        const bool clusterFree = clustersBefore < 96;
        // What the last note will free: vector 0's voices, or the oldest voice.
        int32_t freedVoices = 0;
        std::vector<VoiceCluster*> emptied;
        // The cluster shortage is looked at first because 1 x 97 lacks both a lane and a cluster.
        // Freeing the oldest voice then yields both, so one voice goes and not the whole of vector
        // 0.
        if (!clusterFree) {
            Voice* oldest = Pool().GetVoiceUsage().Oldest(VoicePool::UsageActive);
            freedVoices = 1;
            if (oldest->GetCluster()->voices.GetCount() == 1)
                emptied.push_back(oldest->GetCluster());
        } else if (!laneFree) {
            SoundingVoiceVector& first = Pool().GetVector(0);
            for (int32_t lane = 0; lane < 4; ++lane) {
                VoiceCluster* owner = first.GetVoice(lane)->GetCluster();
                ++freedVoices;
                int32_t inFirst = 0;
                // A cluster is left empty only if all its voices lie in vector 0. For 3 x 33 that
                // vector holds three voices of key 0 and one of key 1: four voices go, but only
                // key 0's cluster is emptied and key 1 keeps two voices. That leaves 96 - 4 + 3 =
                // 95 voices and 32 + 1 - 1 = 32 clusters.
                for (auto* link = owner->voices.GetFirst(); link != nullptr; link = link->next)
                    inFirst += link->element->GetVector() == &first ? 1 : 0;
                // One cluster can own several lanes of the vector, so it is looked up first and
                // entered only once.
                if (inFirst == owner->voices.GetCount()
                    && std::find(emptied.begin(), emptied.end(), owner) == emptied.end())
                    emptied.push_back(owner);
            }
        }
        // The keys are copied before the last strike because a freed cluster can be taken again by
        // the new note and would then report another key.
        std::vector<int32_t> emptiedKeys;
        for (VoiceCluster* cluster : emptied)
            emptiedKeys.push_back(cluster->GetTriggerKey());
        Press(uint8_t(c.notes - 1));
        const std::string label = std::to_string(c.voicesPerNote) + " x " + std::to_string(c.notes);
        // Short of vectors, the budget check queues the note while stealing frees voices;
        // with every voice still waiting to start nothing can be stolen, so the replay a
        // block later takes what it needs by force.
        if (!laneFree || !clusterFree) {
            EXPECT_EQ(Allocator().GetPendingCount(), 1) << label;
        }
        // The waiting note is replayed in a later block, so the counts below hold only after this.
        Settle();
        EXPECT_EQ(Pool().GetVectorsInUse(), CeilQuarter(std::min(96, c.notes * c.voicesPerNote))) << label;
        EXPECT_EQ(ActiveVoices(), voicesBefore - freedVoices + c.voicesPerNote) << label;
        EXPECT_EQ(ActiveClusters(), clustersBefore + 1 - int32_t(emptied.size())) << label;
        EXPECT_EQ(Allocator().GetActiveVoiceCount(), ActiveVoices()) << label;
        ASSERT_NE(ClusterOn(uint8_t(c.notes - 1)), nullptr) << label;
        EXPECT_EQ(ClusterOn(uint8_t(c.notes - 1))->voices.GetCount(), c.voicesPerNote) << label;
        // Every key held one cluster; the freed ones' keys hold none now.
        for (int32_t key : emptiedKeys)
            EXPECT_EQ(ClusterOn(key), nullptr) << label << " key " << key;
        Allocator().ReleaseAllVoices();
        EXPECT_EQ(Pool().GetVectorsInUse(), 0);
        EXPECT_EQ(Pool().GetFreeVectors().GetCount(), 24);
        EXPECT_EQ(ActiveVoices(), 0);
    }
}

TEST_F(VoiceAllocationTest, ClustersDrawTheirRandomValueFromTheVoiceLcg)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    VoiceCluster::SeedRandom(kSeed);
    // The test runs the same generator beside the engine's from the same seed. Unsigned arithmetic
    // wraps at 32 bits, and reading the result as signed and scaling it by 2^-31 gives a value
    // from -1 up to 1. A further draw between two clusters would put all later values out of step.
    uint32_t x = kSeed;
    for (uint8_t key : {30, 31, 32}) {
        Press(key);
        x = x * 196314165u + 907633515u;
        EXPECT_FLOAT_EQ(ClusterOn(key)->randomValue, float(int32_t(x)) * 0x1p-31f);
        // No block passes between the strikes, so all three clusters carry the same stamp.
        EXPECT_EQ(ClusterOn(key)->startStamp, int32_t(Context().GetBlockCounter()));
    }
}

TEST_F(VoiceAllocationTest, NotesOfABusyTrackWaitAndPlayInALaterBlock)
{
    Testing::OfflineBlockStepper stepper(Context());
    std::vector<NotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    stepper.Start();
    const int32_t state = Data().GetActivationState();
    // A track whose activation is pending may not play. The strike makes no cluster and is counted
    // twice: in the track's own queue and in the count shared by all tracks.
    Data().SetActivationState(1);
    Press(70);
    EXPECT_EQ(Allocator().GetPendingCount(), 1);
    EXPECT_EQ(Context().GetTimbreVoiceAllocatorList()->queuedNoteCount, 1);
    EXPECT_EQ(ActiveClusters(), 0);
    stepper.Render(2);
    // Rendering alone does not let the note go: both blocks find the track still busy and leave
    // the note in place.
    EXPECT_EQ(Allocator().GetPendingCount(), 1) << "still busy";
    Data().SetActivationState(state);
    stepper.Render(1);
    EXPECT_EQ(Allocator().GetPendingCount(), 0);
    // The shared count must fall along with the track's own. Left at 1 it would make later notes
    // queue behind a note that no longer exists.
    EXPECT_EQ(Context().GetTimbreVoiceAllocatorList()->queuedNoteCount, 0);
    ASSERT_NE(ClusterOn(70), nullptr);
    EXPECT_EQ(ClusterOn(70)->voices.GetCount(), 2);
    stepper.StopDriver();
}

TEST_F(VoiceAllocationTest, AClusterTakenAwayIsFreedAtTheFirstBlockAfterIt)
{
    std::vector<NotePatch*> patches = Play({3});
    ASSERT_EQ(patches.size(), 1u);
    Press(45);
    VoiceCluster* cluster = ClusterOn(45);
    ASSERT_NE(cluster, nullptr);
    Pool().MarkEnding(*cluster);
    struct Step
    {
        int32_t advance;
        bool ending;
    };
    // The same block leaves it ending; the next one frees it with its voices.
    const Step steps[] = {{0, true}, {0, true}, {1, false}};
    for (const Step& step : steps) {
        for (int32_t i = 0; i < step.advance; ++i)
            Context().AdvanceBlockCounter();
        Pool().ReleaseExpiredClusters();
        EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), step.ending ? 1 : 0);
        EXPECT_EQ(ActiveVoices(), step.ending ? 3 : 0);
        EXPECT_EQ(ClusterOn(45) == cluster, step.ending);
    }
    EXPECT_EQ(Pool().GetVectorsInUse(), 0);
    EXPECT_EQ(Allocator().GetActiveVoiceCount(), 0);
}

TEST_F(VoiceAllocationTest, AVoiceMovedIntoAFreeLaneEmptiesAndFreesItsVector)
{
    std::vector<NotePatch*> patches = Play({4});
    ASSERT_EQ(patches.size(), 1u);
    SystemCost& cost = *Context().GetEngine()->GetSystemCost();
    const int32_t activeBefore = cost.GetVoiceActive();
    Press(50);
    // The first note fills a vector with four voices. With none of its lanes free, the single
    // voice of the second note has to open another vector.
    patches[0]->voicesPerNote = 1;
    Press(52);
    ASSERT_EQ(Pool().GetVectorsInUse(), 2);
    Voice* moving = ClusterOn(52)->voices.Front();
    SoundingVoiceVector& destination = *ClusterOn(50)->voices.Front()->GetVector();
    SoundingVoiceVector* source = moving->GetVector();
    ASSERT_NE(source, &destination);
    // One voice of the full vector goes: its lane is the one the moved voice takes.
    Voice* leaving = destination.GetVoice(2);
    Pool().ReleaseVoice(*leaving, false);
    // Three voices are left in one vector and one in the other. Both vectors still cost their full
    // share, which is what the move saves.
    EXPECT_EQ(cost.GetVoiceActive() - activeBefore, 2 * TestVoiceModel::kVectorCost + 4 * TestVoiceModel::kVoiceCost);

    Pool().MoveVoiceToVector(destination, *moving);
    EXPECT_EQ(moving->GetVector(), &destination);
    EXPECT_EQ(moving->GetLane(), 2);
    EXPECT_EQ(destination.GetVoice(2), moving);
    // The emptied vector still has a voice in lane 0 that names it as its own, so it can be handed
    // out again from the free list.
    EXPECT_EQ(source->GetVoice(0)->GetVector(), source);
    EXPECT_EQ(Pool().GetVectorsInUse(), 1);
    EXPECT_EQ(source->GetPatch(), nullptr);
    EXPECT_EQ(Pool().GetFreeVectors().Back(), source);
    EXPECT_EQ(destination.cost, TestVoiceModel::kVectorCost + 4 * TestVoiceModel::kVoiceCost);
    EXPECT_EQ(cost.GetVoiceActive() - activeBefore, TestVoiceModel::kVectorCost + 4 * TestVoiceModel::kVoiceCost);
    // Data kept per lane has to travel with the voice: the note number of key 52 now stands in
    // lane 2.
    EXPECT_EQ(destination.noteA[2], 52);

    // Adding one modulo 3 always gives a thread other than the present one, so the move cannot
    // pass by doing nothing.
    const int32_t thread = (destination.synthesisThread + 1) % 3;
    Pool().MoveVectorToThread(destination, thread);
    EXPECT_EQ(destination.synthesisThread, thread);
    // The thread number and the patch's list for that thread have to change together.
    EXPECT_TRUE(patches[0]->GetThreadVectors(thread).Contains(destination.vectorListLink));
}

TEST_F(VoiceAllocationTest, APatchPreparesItsVoicesWithTheUnisonGainAndTheDamperVelocity)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    struct Case
    {
        int32_t unison;
        uint8_t damper;
        uint8_t velocity;
    };
    // A damper at 63 still counts as up and at 64 as down. At 64 the reduction is 8 + (7 >> 6) =
    // 8, so 100 becomes 92; at 100 it is 8 + (259 >> 6) = 12, giving 88; at 127 it is 15, more
    // than the velocity of 10, so the result is held at 1.
    const Case cases[] = {{1, 0, 100}, {4, 0, 100}, {2, 63, 100}, {1, 64, 100}, {1, 100, 100}, {1, 127, 10}};
    for (const Case& c : cases) {
        TheProgram().GetVoiceAssignment().GetNumUnisonVoices().SetValue(IntValue(c.unison), kChangeModeDirect);
        // The controller is sent before the strike because the velocity is lowered when the voices
        // are prepared.
        Data().HandleMidiEvent(0, Note(MidiStatus::kControlChange, 64, c.damper));
        Press(60, c.velocity);
        ASSERT_NE(ClusterOn(60), nullptr);
        // With the damper down (above 63) the velocity drops by 8 + (7 (v - 63) >> 6), to 1 at least.
        const int32_t reduction = 8 + ((7 * (int32_t(c.damper) - 63)) >> 6);
        const int32_t velocity = c.damper > 63 ? (c.velocity > reduction ? c.velocity - reduction : 1) : c.velocity;
        EXPECT_EQ(ClusterOn(60)->voices.GetCount(), c.unison);
        for (auto* link = ClusterOn(60)->voices.GetFirst(); link != nullptr; link = link->next) {
            const VoiceRecord& record = *link->element->GetRecord();
            EXPECT_EQ(record.triggerMessage.GetData2(), velocity) << c.damper;
            // Unison voices share the power of one: four voices play at half gain and two at about
            // 0.707.
            EXPECT_FLOAT_EQ(record.gainScale, 1.0f / std::sqrt(float(c.unison))) << c.unison;
        }
        Allocator().ReleaseAllVoices();
    }
}

TEST_F(VoiceAllocationTest, ANoteBeyondTheMaximumTakesThePlaceOfTheOldestOfTheHighestHoldingList)
{
    struct Case
    {
        int32_t readiness;
        int32_t releasedKey;
        // The cluster that gives way (by its old key), and whether it is retriggered or cut.
        int32_t replacedKey;
        bool retriggered;
    };
    // With all keys down the oldest note, key 60, gives way. A released key goes before the held
    // ones even when it is younger, as 64 and 62 do here. Readiness 2 moves the cluster to the new
    // key, while readiness 1 cuts it and takes another.
    const Case cases[] = {{2, -1, 60, true}, {2, 64, 64, true}, {1, -1, 60, false}, {1, 62, 62, false}};
    for (const Case& c : cases) {
        Testing::OfflineBlockStepper stepper(Context());
        std::vector<NotePatch*> patches = Play({1});
        ASSERT_EQ(patches.size(), 1u);
        patches[0]->readiness = c.readiness;
        TheProgram().GetVoiceAssignment().GetMaxNumNotes().SetValue(IntValue(4), kChangeModeDirect);
        stepper.Start();
        std::vector<VoiceCluster*> clusters;
        for (uint8_t key : {60, 62, 64, 65}) {
            Press(key);
            clusters.push_back(ClusterOn(key));
        }
        // Four blocks start the four voices even at one per block, so the fifth note meets
        // sounding clusters.
        stepper.Render(4);
        if (c.releasedKey >= 0)
            Data().HandleMidiEvent(0, Note(MidiStatus::kNoteOff, uint8_t(c.releasedKey), 0));
        // Looked up before the fifth strike, since afterwards a retriggered cluster is found under
        // key 67 and no longer under its old key.
        VoiceCluster* replaced = ClusterOn(c.replacedKey);
        ASSERT_NE(replaced, nullptr);
        Press(67);
        stepper.Render(2);
        // A cut cluster no longer counts as held, so the limit of four is met in either way of
        // replacing; the list of killed clusters tells the two apart.
        EXPECT_EQ(Allocator().CountHeld(), 4) << c.readiness << " " << c.releasedKey;
        EXPECT_EQ(ClusterOn(c.replacedKey), nullptr) << c.readiness << " " << c.releasedKey;
        ASSERT_NE(ClusterOn(67), nullptr);
        EXPECT_EQ(ClusterOn(67) == replaced, c.retriggered) << c.readiness << " " << c.releasedKey;
        EXPECT_EQ(Allocator().GetHoldingLists().Count(TimbreVoiceAllocator::Killed), c.retriggered ? 0 : 1);
        for (VoiceCluster* cluster : clusters) {
            if (cluster != replaced) {
                EXPECT_NE(ClusterOn(cluster->GetTriggerKey()), nullptr);
            }
        }
        stepper.StopDriver();
        Allocator().ReleaseAllVoices();
        TheProgram().GetVoiceAssignment().GetMaxNumNotes().SetValue(IntValue(0), kChangeModeDirect);
    }
}

TEST_F(VoiceAllocationTest, DelayedVoicesQueueOnceTheirDelayHasRunOut)
{
    std::vector<NotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    ASSERT_TRUE(Allocator().IsDirty());
    // The patch's "Delay" (in blocks) and "Trigger on Key Off"; a patch still waiting for
    // its admission delays its voices even without a delay, until it is admitted; a voice
    // whose delay ran out while its performance is busy waits for it, but not for a track
    // data whose activation is pending again: only the performance holds delayed voices.
    struct Case
    {
        bool triggerOnKeyOff;
        int32_t delay;
        bool pending;
        // Blocks from the note on in which the performance is busy (loading).
        int32_t busyBlocks;
        // The track data's activation pending (state 1) over the four blocks.
        bool dataActivating;
        // Queue length after each of four blocks.
        std::vector<int32_t> queued;
    };
    // The queue is read after each advance, so a delay of 3 shows from the third entry and a delay
    // of 1 from the first. Being busy for three blocks pushes the latter to the fourth entry. No
    // key is lifted in the case that triggers on key off, so its voices stay out of the queue.
    const Case cases[] = {{false, 3, false, 0, false, {0, 0, 2, 2}}, {false, 1, false, 0, false, {2, 2, 2, 2}},
                          {false, 0, true, 0, false, {0, 0, 2, 2}},  {true, 0, false, 0, false, {0, 0, 0, 0}},
                          {false, 1, false, 3, false, {0, 0, 0, 2}}, {false, 1, false, 0, true, {2, 2, 2, 2}}};
    NotePatch& patch = *patches[0];
    for (const Case& c : cases) {
        patch.GetDelay().SetValue(IntValue(c.delay), kChangeModeDirect);
        patch.GetTriggerOnKeyOff().SetValue(IntValue(c.triggerOnKeyOff ? 1 : 0), kChangeModeDirect);
        if (c.pending) {
            // Going inactive and asking for activation again leaves the patch waiting for its
            // admission, which the first phase grants in the loop below.
            patch.Deactivate();
            patch.RequestActivation(0, true);
            ASSERT_EQ(patch.GetActivationState(), ProgramPatchBase::kActivating);
        }
        Allocator().UpdateDelayedVoices();
        // The strike has to come before the performance gets busy. A note that arrives while it is
        // busy would wait in the pending queue and have no delayed voices to watch.
        Press(60);
        EXPECT_EQ(Pool().GetQueueLength(), 0);
        if (c.busyBlocks > 0)
            performance.AdjustLoadingCount(1);
        const int32_t activation = Data().GetActivationState();
        if (c.dataActivating)
            Data().SetActivationState(SoundingTrackData::kActivating);
        for (size_t block = 0; block < c.queued.size(); ++block) {
            // The load ends before this block's advance, so the voices can be queued in the same
            // round.
            if (c.busyBlocks > 0 && block == size_t(c.busyBlocks))
                performance.AdjustLoadingCount(-1);
            Context().AdvanceBlockCounter();
            // The order matters: the counter moves first, then the patch may be admitted on its
            // own thread, and only then are the delayed voices looked at.
            patch.ProcessPhase1(patch.GetSynthesisThread());
            Allocator().UpdateDelayedVoices();
            EXPECT_EQ(Pool().GetQueueLength(), c.queued[block])
                << c.triggerOnKeyOff << " " << c.delay << " " << c.dataActivating << " " << block;
        }
        Data().SetActivationState(activation);
        Allocator().ReleaseAllVoices();
    }
}

// The allocator takes a plain function pointer as its clock, so the time the test sets has to live
// outside the test's body.
int32_t testMilliseconds = 0;
int32_t TestClock()
{
    return testMilliseconds;
}

TEST_F(VoiceAllocationTest, AKeyMoreThan30MsAfterTheChordsFirstPlaysLegato)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    TimbreVoiceAllocator::SetMillisecondClock(&TestClock);
    struct Case
    {
        int32_t gapMs;
        bool legato;
    };
    // The limit itself still belongs to the chord: 30 ms after the first key is not legato, 31 ms
    // is.
    const Case cases[] = {{20, false}, {30, false}, {31, true}, {40, true}};
    for (const Case& c : cases) {
        testMilliseconds = 1000;
        Press(60);
        testMilliseconds = 1000 + c.gapMs;
        Press(67);
        Voice* second = ClusterOn(67)->voices.Front();
        // The flag is kept per lane in the vector, so it is read through the voice's vector and
        // lane.
        EXPECT_EQ(second->GetVector()->legatoMask[size_t(second->GetLane())] != 0, c.legato) << c.gapMs;
        Voice* first = ClusterOn(60)->voices.Front();
        EXPECT_EQ(first->GetVector()->legatoMask[size_t(first->GetLane())], 0) << c.gapMs;
        Allocator().ReleaseAllVoices();
    }
    // The clock is set through a static function and outlives this fixture, so it is put back for
    // the tests that run afterwards.
    TimbreVoiceAllocator::SetMillisecondClock(nullptr);
}

TEST_F(VoiceAllocationTest, MonoLowPriorityIgnoresHigherKeysAndRetriggersToALowerOne)
{
    Testing::OfflineBlockStepper stepper(Context());
    std::vector<NotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    patches[0]->readiness = 2;
    VoiceAssignmentSettings& assign = TheProgram().GetVoiceAssignment();
    // Mode and priority are set before the first strike, so each note of the test is judged by
    // them.
    assign.GetMode().SetValue(IntValue(1), kChangeModeDirect);
    assign.GetMonoPriority().SetValue(IntValue(TimbreVoiceAllocator::kPriorityLow), kChangeModeDirect);
    ASSERT_TRUE(assign.IsEffectivelyMono());
    stepper.Start();
    Press(60);
    VoiceCluster* cluster = ClusterOn(60);
    ASSERT_NE(cluster, nullptr);
    stepper.Render(4);
    // Key 60 is still down and lower, so this strike gets no cluster of its own.
    Press(64);
    EXPECT_EQ(ClusterOn(64), nullptr);
    struct Case
    {
        uint8_t key;
        int32_t triggerKey;
    };
    // 67 lies above a held key: ignored. 55 is the lowest: the one cluster moves to it.
    const Case cases[] = {{67, 60}, {55, 55}};
    for (const Case& c : cases) {
        Press(c.key, 80);
        stepper.Render(2);
        EXPECT_EQ(ActiveClusters(), 1) << int(c.key);
        EXPECT_EQ(cluster->GetTriggerKey(), c.triggerKey) << int(c.key);
        // It has to be the same cluster object with its two voices, which shows that the note
        // moved and was not cut and made anew.
        EXPECT_EQ(ClusterOn(c.triggerKey), cluster) << int(c.key);
        EXPECT_EQ(cluster->voices.GetCount(), 2);
    }
    EXPECT_EQ(Allocator().GetLowestKey(), 55);
    stepper.StopDriver();
}

TEST_F(VoiceAllocationTest, ANoteThatFindsTheWaitingQueueFullIsDroppedWithItsRecords)
{
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    TimbreVoiceAllocatorList& registry = *Context().GetTimbreVoiceAllocatorList();
    VoiceRecordPool& records = *Context().GetVoiceRecordPool();
    constexpr int32_t kCapacity = TimbreVoiceAllocator::kPendingCapacity;
    constexpr uint8_t kFirstKey = 20;
    // A note of another track waits: these notes queue behind it.
    registry.queuedNoteCount = 1;
    for (int32_t i = 0; i < kCapacity; ++i)
        Press(uint8_t(kFirstKey + i));
    ASSERT_EQ(Allocator().GetPendingCount(), kCapacity);
    // Each waiting note keeps the voice records prepared for it, so the free count has dropped by
    // now and serves as the mark for the next strike.
    const int freeWhenFull = records.GetNumFree();
    ASSERT_LT(freeWhenFull, records.GetNumRecords()) << "the waiting notes hold their records";

    Press(uint8_t(kFirstKey + kCapacity));
    EXPECT_EQ(Allocator().GetPendingCount(), kCapacity);
    EXPECT_EQ(registry.queuedNoteCount, 1 + kCapacity) << "the dropped note is not counted";
    EXPECT_EQ(records.GetNumFree(), freeWhenFull) << "the dropped note's records went back";
    // The queue turns away the newest note: the first and the last entry are still those that
    // filled it.
    EXPECT_EQ(Allocator().GetPending(0).message.GetData1(), kFirstKey);
    EXPECT_EQ(Allocator().GetPending(kCapacity - 1).message.GetData1(), kFirstKey + kCapacity - 1);
    EXPECT_EQ(ActiveClusters(), 0);

    // The other track's note was only a number in the count, so it is taken off by hand.
    // FreeAllVoices then subtracts this track's own notes, and exactly 0 must remain.
    registry.queuedNoteCount -= 1;
    Allocator().FreeAllVoices();
    EXPECT_EQ(registry.queuedNoteCount, 0);
}

TEST_F(VoiceAllocationTest, PendingNotesReplayOnlyFromLaterBlocksAndBeforeTheFirstPhaseDeadline)
{
    Testing::FixedStepCycleCounter counter(100);
    std::vector<NotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    struct Case
    {
        bool laterBlock;
        uint64_t deadlineAhead;
        int32_t handled;
    };
    // Each look at the counter advances it by one step of 100.
    const Case cases[] = {{false, 100000, 0}, {true, 0, 0}, {true, 150, 1}, {true, 100000, 3}};
    TimbreVoiceAllocatorList& registry = *Context().GetTimbreVoiceAllocatorList();
    for (const Case& c : cases) {
        // A note of another track waits: these notes queue behind it with their requests.
        registry.queuedNoteCount = 1;
        for (uint8_t key : {40, 41, 42})
            Press(key);
        ASSERT_EQ(Allocator().GetPendingCount(), 3);
        ASSERT_EQ(registry.queuedNoteCount, 4);
        // With the other track's note gone from the count, only the block and the deadline can
        // still hold these notes back.
        registry.queuedNoteCount -= 1;
        if (c.laterBlock)
            Context().AdvanceBlockCounter();
        // Read after the strikes and the advance, so looks at the counter made by those do not use
        // up the time allowed.
        const uint64_t deadline = Testing::FixedStepCycleCounter::Read() + c.deadlineAhead;
        EXPECT_EQ(Allocator().ProcessPendingNotes(deadline), c.handled) << c.laterBlock << " " << c.deadlineAhead;
        EXPECT_EQ(Allocator().GetPendingCount(), 3 - c.handled);
        EXPECT_EQ(ActiveClusters(), c.handled);
        EXPECT_EQ(registry.queuedNoteCount, 3 - c.handled);
        if (c.handled > 0) {
            EXPECT_NE(ClusterOn(40), nullptr) << "oldest first";
        }
        // Dropped notes leave the registry's count too.
        Allocator().FreeAllVoices();
        EXPECT_EQ(registry.queuedNoteCount, 0);
    }
}

TEST_F(VoiceAllocationTest, ChannelTablesFollowTheLargestChannelCountOfThePatches)
{
    enum Edit
    {
        kNone,
        kRemove,
        kRetypeToOne,
        kRetypeToThree,
        kAdd,
        kSwap
    };
    struct Case
    {
        const char* name;
        std::vector<int32_t> channels;
        int32_t tables;
        Edit edit;
        int slot;
        // Afterwards: the tables and each patch's channel arrays, in patch order.
        int32_t tablesAfter;
        std::vector<int32_t> recordsAfter;
    };
    // The number of tables is the largest channel count among the patches. Removing one of two
    // three-channel patches therefore keeps three tables, while removing the only one drops to a
    // single table.
    const Case cases[] = {
        {"one channel", {1}, 1, kNone, 0, 1, {1}},
        {"second patch removed", {1, 3}, 3, kRemove, 1, 1, {1}},
        {"first patch removed", {3, 1}, 3, kRemove, 0, 1, {1}},
        {"one of two three-channel patches removed", {3, 1, 3}, 3, kRemove, 0, 3, {1, 3}},
        {"retyped to one channel", {1, 3}, 3, kRetypeToOne, 1, 1, {1, 1}},
        {"retyped to three channels", {1, 1}, 1, kRetypeToThree, 0, 3, {3, 1}},
        {"a patch added in front", {3}, 3, kAdd, 0, 3, {1, 3}},
        {"two patches swapped", {1, 3}, 3, kSwap, 0, 3, {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayOnChannels(c.channels);
        EXPECT_EQ(Allocator().GetChannelTableCount(), c.tables);
        EXPECT_EQ(RecordChannelCounts(c.channels.size()), c.channels);
        Program::PatchList& patches = TheProgram().GetPatches();
        switch (c.edit) {
        case kRemove:
            patches.DeleteChildObjects(c.slot, 1, kChangeModeDirect);
            break;
        case kRetypeToOne:
            Retype(c.slot, modelIndex);
            break;
        case kRetypeToThree:
            Retype(c.slot, threeChannelModelIndex);
            break;
        case kAdd:
            patches.CreateChildObjects(c.slot, 1, kChangeModeDirect);
            Retype(c.slot, modelIndex);
            break;
        case kSwap:
            patches.RearrangeChildObjects({1, 0});
            break;
        case kNone:
            break;
        }
        // The edit is followed by a block before the tables are read, and the checks then look at
        // the allocator as the engine would use it.
        Block();
        EXPECT_EQ(Allocator().GetChannelTableCount(), c.tablesAfter);
        EXPECT_EQ(RecordChannelCounts(c.recordsAfter.size()), c.recordsAfter);
        // Tables above the count must be gone and not just unused, which is why each possible
        // channel is asked.
        for (int32_t channel = 0; channel < TimbreVoiceAllocator::kMaxChannels; ++channel)
            EXPECT_EQ(Allocator().GetChannelTable(channel) != nullptr, channel < c.tablesAfter) << channel;
    }
}

TEST_F(VoiceAllocationTest, AVoiceKeepsItsKeyListWhenItsPatchMoves)
{
    // Only the three-channel patch has a key list on channel 2; it goes to the front.
    PlayOnChannels({1, 3});
    Send(0x92, 60, 100);
    ASSERT_EQ(Allocator().GetPatchLists(1).KeyList(2, 60)->GetCount(), 1);
    // Nothing is rendered between the swap and the checks, so the records have to move with their
    // patches during the edit itself.
    TheProgram().GetPatches().RearrangeChildObjects({1, 0});
    ASSERT_EQ(Allocator().GetPatchLists(0).GetChannelCount(), 3);
    EXPECT_EQ(Allocator().GetPatchLists(0).KeyList(2, 60)->GetCount(), 1);
    EXPECT_EQ(Allocator().GetPatchLists(1).KeyList(2, 60), nullptr);
    // The note-off on channel 2 still finds its cluster.
    Send(0x82, 60, 0);
    // The note-off looks in the tables of channel 2, so a voice left behind in the old record
    // would stay held.
    EXPECT_EQ(AllocatorTesting::HoldingStateOf(Allocator(), *ClusterOn(60)), TimbreVoiceAllocator::Released);
    Allocator().ReleaseAllVoices();
}

// The patch list renumbers its patches before it tells the allocator: a note that comes in
// between still files each voice under its own patch's record.
TEST_F(VoiceAllocationTest, ANoteWhileThePatchesAreRenumberedFilesEachVoiceUnderItsOwnPatch)
{
    std::vector<NotePatch*> patches = PlayOnChannels({1, 1});
    ASSERT_EQ(patches.size(), 2u);
    // The indices are exchanged by hand and the allocator is not told. If it filed voices by the
    // patch's index, the voice of the first patch would land in record 1.
    patches[0]->SetPatchIndex(1);
    patches[1]->SetPatchIndex(0);
    Send(MidiStatus::kNoteOn, 60, 100);
    for (int32_t record = 0; record < 2; ++record) {
        SCOPED_TRACE(record);
        IntrusiveList<Voice>& voices = Allocator().GetPatchLists(record).voices;
        // An empty list would let the loop below pass without checking a single voice.
        ASSERT_FALSE(voices.IsEmpty());
        for (auto* link = voices.GetFirst(); link != nullptr; link = link->next)
            EXPECT_EQ(link->element->GetPatch(), patches[size_t(record)]);
    }
    // The indices are put back before the release, so patches and records agree again for whatever
    // comes after.
    patches[0]->SetPatchIndex(0);
    patches[1]->SetPatchIndex(1);
    Allocator().ReleaseAllVoices();
}

TEST_F(VoiceAllocationTest, TheSameKeyOnTwoChannelsKeepsTwoClustersAndTwoKeyLists)
{
    struct Case
    {
        uint8_t secondChannel;
        // Voices of the first strike still sounding after the second (the patches cut a
        // sounding key's voices on their own channel only).
        int32_t firstSounding;
        // The cluster the second channel's note-off releases: 0 the first, 1 the second.
        int32_t released;
    };
    // On another channel both voices of the first strike go on and the note-off releases the
    // second strike. On the same channel the patches cut the first strike's voices, and the
    // note-off releases the older cluster while the newer stays down.
    const Case cases[] = {{2, 2, 1}, {1, 2, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.secondChannel));
        Testing::OfflineBlockStepper stepper(Context());
        std::vector<NotePatch*> patches = PlayOnChannels({1, 3});
        ASSERT_EQ(patches.size(), 2u);
        for (NotePatch* patch : patches)
            patch->sameKeyPolicy = 1;
        stepper.Start();
        Send(MidiStatus::kNoteOn, 60, 100);
        // The first strike's two voices must be sounding before the second arrives, since the
        // count below looks at their state.
        stepper.Render(3);
        Send(uint8_t(MidiStatus::kNoteOn | c.secondChannel), 60, 90);
        ASSERT_EQ(Allocator().GetKeyLists().Count(60), 2);
        VoiceCluster* first = Allocator().GetKeyLists().Get(60).GetFirst()->element;
        VoiceCluster* second = Allocator().GetKeyLists().Get(60).GetLast()->element;
        EXPECT_EQ(first->GetTriggerKey(), 60);
        int32_t sounding = 0;
        for (auto* link = first->voices.GetFirst(); link != nullptr; link = link->next)
            sounding += link->element->GetState() == kVoiceSounding ? 1 : 0;
        EXPECT_EQ(sounding, c.firstSounding);
        // Each channel's table holds its own strike; the three-channel patch keeps each
        // strike's voice in the key list of its channel.
        const TimbreVoiceAllocator::ChannelKeyTable* table = Allocator().GetChannelTable(c.secondChannel);
        ASSERT_NE(table, nullptr);
        // Both strikes share one table when they come on channel 0, so it counts two clusters
        // there; otherwise each table holds one.
        EXPECT_EQ(table->byTriggerKey.Count(60), c.secondChannel == 0 ? 2 : 1);
        if (c.secondChannel != 0) {
            EXPECT_EQ(Allocator().GetChannelTable(0)->byTriggerKey.Get(60).Front(), first);
            EXPECT_EQ(table->byTriggerKey.Get(60).Front(), second);
            EXPECT_EQ(Allocator().GetPatchLists(1).KeyList(c.secondChannel, 60)->GetCount(), 1);
            EXPECT_EQ(Allocator().GetPatchLists(1).KeyList(0, 60)->GetCount(), 1);
            // The one-channel patch has no key list on the second channel.
            EXPECT_EQ(Allocator().GetPatchLists(0).KeyList(c.secondChannel, 60), nullptr);
        }
        Send(uint8_t(MidiStatus::kNoteOff | c.secondChannel), 60, 0);
        VoiceCluster* released = c.released == 0 ? first : second;
        VoiceCluster* down = c.released == 0 ? second : first;
        EXPECT_EQ(AllocatorTesting::HoldingStateOf(Allocator(), *released), TimbreVoiceAllocator::Released);
        EXPECT_EQ(AllocatorTesting::HoldingStateOf(Allocator(), *down), TimbreVoiceAllocator::KeyDown);
        stepper.StopDriver();
        Allocator().ReleaseAllVoices();
    }
}

TEST_F(VoiceAllocationTest, TablesChangeWhileTheEngineRendersWithoutAllocatingThere)
{
    Testing::OfflineBlockStepper stepper(Context());
    PlayOnChannels({1, 1});
    stepper.Start();
    std::vector<Testing::OfflineBlockStepper::Block> blocks(1);
    stepper.Render(blocks);
    // The edits come from a thread of their own, as from the edit side; the swaps wait for
    // the blocks this thread renders.
    const int32_t models[] = {threeChannelModelIndex, modelIndex, threeChannelModelIndex};
    const int32_t expected[] = {3, 1, 3};
    const bool hooks = Testing::CountingAllocator::AreHooksInstalled();
    for (size_t i = 0; i < std::size(models); ++i) {
        // Counts are gathered per edit, so a failure names the change of model that allocated.
        Testing::AudioThreadCounts counted;
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        // Made before the window: making a thread allocates on this, the audio owner thread.
        std::thread editor([&] {
            while (!go.load())
                std::this_thread::yield();
            // The edit waits for rendered blocks, so the loop below has to go on rendering until
            // done is set; joining the thread first would leave both waiting for each other.
            Retype(1, models[i]);
            done.store(true);
        });
        // A window per render: the pauses between them stand for the device's period.
        const auto render = [&] {
            Testing::CountingAllocator::AudioThreadWindow window;
            stepper.Render(blocks);
            // The counts are read while the window is still open, and added up over all renders of
            // this edit.
            counted += Testing::CountingAllocator::GetAudioThreadCounts();
        };
        go.store(true);
        while (!done.load()) {
            render();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        editor.join();
        render();
        EXPECT_EQ(Allocator().GetChannelTableCount(), expected[i]) << i;
        EXPECT_EQ(Allocator().GetPatchLists(1).GetChannelCount(), expected[i]) << i;
        // Without the hooks nothing is counted and the check would prove nothing, though the
        // tables are still tested.
        if (hooks) {
            EXPECT_TRUE(Testing::StayedRealTime(counted)) << i;
        }
        // The new tables take notes at once.
        Send(0x92, 64, 100);
        stepper.Render(blocks);
        // Channel 2 exists only while the second patch plays on three channels. With a single
        // table the same strike makes no cluster.
        EXPECT_EQ(Allocator().GetKeyLists().Count(64), expected[i] == 3 ? 1 : 0) << i;
        Allocator().ReleaseAllVoices();
    }
    stepper.StopDriver();
}

TEST_F(VoiceAllocationTest, NotesStartWithoutAllocatingOnTheAudioOwnerThread)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the allocation hooks are not linked";
    Testing::OfflineBlockStepper stepper(Context());
    std::vector<NotePatch*> patches = Play({3, 2});
    ASSERT_EQ(patches.size(), 2u);
    stepper.Start();
    // The output blocks are allocated before the window opens, so the test's own memory does not
    // count against the engine.
    std::vector<Testing::OfflineBlockStepper::Block> blocks(4);
    stepper.Render(blocks);
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (uint8_t key = 48; key < 60; ++key) {
            Press(key);
            stepper.Render(blocks);
            Data().HandleMidiEvent(0, Note(MidiStatus::kNoteOff, key, 0));
        }
        // This pass strikes all twelve keys again with no block between them, asking for 60 voices
        // at once, where the first pass rendered after each strike.
        for (uint8_t key = 48; key < 60; ++key)
            Press(key);
        stepper.Render(blocks);
        EXPECT_TRUE(Testing::StayedRealTime());
    }
    // Makes sure that notes really started, since a window in which nothing played would also be
    // free of allocations.
    EXPECT_GT(Pool().GetSoundingVoiceCount(), 0);
    stepper.StopDriver();
}

// While its performance loads, or while an edit of it or of an object below it is pending,
// a track's notes wait in the pending queue and queued voices do not start; both go on
// once it is free again.
TEST_F(VoiceAllocationTest, NotesAndVoiceStartsWaitWhileThePerformanceIsBusy)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    AtEase();
    // Each case raises and lowers a different count that makes the performance busy; the pending
    // edit is made on the program, an object below the performance.
    const struct
    {
        const char* name;
        std::function<void(int)> adjust;
    } cases[] = {
        {"loading", [&](int delta) { performance.AdjustLoadingCount(delta); }},
        {"edit pending below it", [&](int delta) { TheProgram().AdjustPendingEditCount(delta); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Struck while the performance is free, so this voice reaches the start queue. Key 62
        // comes later and gets no further than the pending queue, so the two kinds of waiting are
        // checked side by side.
        Press(60);
        ASSERT_EQ(Pool().GetQueueLength(), 1);
        c.adjust(1);
        EXPECT_TRUE(performance.IsBusy());
        EXPECT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 0);
        EXPECT_EQ(Pool().GetQueueLength(), 1);
        Press(62);
        EXPECT_EQ(Allocator().GetPendingCount(), 1);
        EXPECT_EQ(ClusterOn(62), nullptr);
        // Notes are not replayed in the block they came in. Advancing the counter leaves the busy
        // performance as the one reason for the 0 below.
        Context().AdvanceBlockCounter();
        EXPECT_EQ(Allocator().ProcessPendingNotes(UINT64_MAX), 0);
        c.adjust(-1);
        EXPECT_FALSE(performance.IsBusy());
        // No new strike and no further block is needed: the queued voice and the waiting note both
        // go on as soon as the count is back at zero.
        EXPECT_EQ(Pool().StartQueuedVoices(UINT64_MAX), 1);
        EXPECT_EQ(Allocator().ProcessPendingNotes(UINT64_MAX), 1);
        EXPECT_NE(ClusterOn(62), nullptr);
        Allocator().FreeAllVoices();
    }
}

class BusyWatcher : public Object::Listener
{
public:
    explicit BusyWatcher(const Performance& watched) : performance(watched) {}
    // Called in the middle of the load, when the new track is added. The flag stays set once a
    // call has found the performance busy, because afterwards the state is gone and could not be
    // asked for.
    void ChildrenAdded(Object*, int, int) override { seenBusy = seenBusy || performance.IsBusy(); }
    const Performance& performance;
    bool seenBusy = false;
};

TEST(PerformanceLoad, APerformanceIsBusyWhileItLoads)
{
    TestEngine engine;
    Performance performance("", &engine.GetContext());
    BusyWatcher watcher(performance);
    // The listener sits on the track list because making the default track is the step that shows
    // the load from inside.
    performance.GetTrackList().AddListener(&watcher);
    const std::atomic<bool> cancel{false};
    // Row 0: the built-in default, which makes its track anew.
    EXPECT_EQ(performance.Load(cancel), kLoadStateLoaded);
    // The watcher is destroyed before the performance, being declared after it, so it is taken off
    // the list first and the list keeps no pointer to it.
    performance.GetTrackList().RemoveListener(&watcher);
    EXPECT_TRUE(watcher.seenBusy);
    EXPECT_FALSE(performance.IsBusy());
}

} // namespace
} // namespace Corvane
