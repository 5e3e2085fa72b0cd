// The budget check and voice stealing on the real engine: what a note that fits reserves,
// which clusters are stolen first by their scores, the protected lowest key, reuse of the
// asking allocator's own cluster, load shedding and the steal request's satisfaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocatorTestFixture.h"
#include "AudioThreadExpectations.h"
#include "MidiStatus.h"
#include "StealRequest.h"
#include "StreamingManager.h"

namespace Corvane {
namespace AllocatorTesting {
namespace {

using Alloc = TimbreVoiceAllocator;
using Processor = Testing::TestVoiceVectorProcessor;

class VoiceStealingTest : public AllocatorTest
{
protected:
    void StartAll()
    {
        for (int guard = 0; guard < 200 && Pool().GetQueueLength() > 0; ++guard) {
            AtEase();
            Pool().StartQueuedVoices(UINT64_MAX);
        }
    }
    bool IsEnding(VoiceCluster* cluster)
    {
        return cluster != nullptr && Pool().GetClusterUsage().IsIn(*cluster, VoicePool::UsageEnding);
    }
    float OutputGain() { return holder->GetTrack()->GetOutput().GetLastOutputGain(); }
    // The synthesis step of every patch's vectors on the three threads, block by block: the
    // test model writes its lanes' decaying levels into the vectors' output blocks.
    void Render(const std::vector<HeldNotePatch*>& patches, int blocks)
    {
        for (int block = 0; block < blocks; ++block) {
            for (HeldNotePatch* patch : patches)
                for (int32_t thread = 0; thread < 3; ++thread)
                    patch->ProcessPhase2Vectors(thread);
            Context().AdvanceBlockCounter();
        }
    }
    // The loudness of one voice as stealing hears it: the patch's level for the voice (the
    // velocity over 127) times the peak of the lane's output, squared, times the track's
    // output gain.
    float Heard(int velocity, float peak) { return std::pow(float(velocity) / 127.0f * peak, 2.0f) * OutputGain(); }
    // The track's output at 0 dB, so that its clusters have a loudness to compare.
    void Audible()
    {
        holder->GetTrack()->GetOutput().SetVolume(0);
        holder->GetTrack()->ComputeOutputs(nullptr);
        ASSERT_GT(OutputGain(), 0.0f);
    }
};

TEST_F(VoiceStealingTest, ANoteThatFitsReservesItsVoicesVectorsAndCost)
{
    std::vector<HeldNotePatch*> patches = Play({3, 5});
    ASSERT_EQ(patches.size(), 2u);
    NoteRequest request;
    ASSERT_TRUE(TheProgram().PrepareNoteOn(Note(MidiStatus::kNoteOn, 60, 100), request));
    SystemCost& ledger = *Context().GetEngine()->GetSystemCost();
    const int32_t startingBefore = ledger.GetVoiceStarting();
    EXPECT_EQ(Pool().CheckBudget(request, &Allocator(), Note(MidiStatus::kNoteOn, 60, 100), true),
              VoicePool::kBudgetFits);
    // Vectors: ceil(3/4) + ceil(5/4); cost: every record and every new vector.
    EXPECT_EQ(patches[0]->reservedVoices, 3);
    EXPECT_EQ(patches[1]->reservedVoices, 5);
    EXPECT_EQ(Pool().GetVectorsReserved(), 1 + 2);
    EXPECT_EQ(ledger.GetVoiceStarting() - startingBefore,
              8 * TestVoiceModel::kVoiceCost + 3 * TestVoiceModel::kVectorCost);
    request.Discard(Context().GetVoiceRecordPool());
}

TEST_F(VoiceStealingTest, NotesThatNeverStartGiveTheirReservationBack)
{
    std::vector<HeldNotePatch*> patches = Play({3});
    ASSERT_EQ(patches.size(), 1u);
    SystemCost& ledger = *Context().GetEngine()->GetSystemCost();
    const int32_t startingBefore = ledger.GetVoiceStarting();
    TimbreVoiceAllocatorList& registry = *Context().GetTimbreVoiceAllocatorList();
    // Queued behind another track's note, with their reservations, then dropped.
    registry.queuedNoteCount = 1;
    Press(60);
    Press(62);
    registry.queuedNoteCount -= 1;
    ASSERT_EQ(Allocator().GetPendingCount(), 2);
    EXPECT_EQ(patches[0]->reservedVoices, 6);
    // New vectors per note: ceil((3 - lane figure) / 4), the lane figure 0 and then 3.
    EXPECT_EQ(Pool().GetVectorsReserved(), 1 + 0);
    Allocator().DropPendingNotes();
    EXPECT_EQ(patches[0]->reservedVoices, 0);
    EXPECT_EQ(Pool().GetVectorsReserved(), 0);
    EXPECT_EQ(ledger.GetVoiceStarting(), startingBefore);

    // A note whose patch takes no second voice on a sounding key leaves nothing behind.
    Press(60);
    const int32_t afterFirst = ledger.GetVoiceStarting();
    patches[0]->sameKeyPolicy = 0;
    Press(60);
    EXPECT_EQ(patches[0]->reservedVoices, 0);
    EXPECT_EQ(Pool().GetVectorsReserved(), 0);
    EXPECT_EQ(ledger.GetVoiceStarting(), afterFirst);
}

TEST_F(VoiceStealingTest, NothingIsStolenWhileEveryVoiceStillWaitsToStart)
{
    ASSERT_EQ(Play({2}).size(), 1u);
    for (uint8_t key = 40; key < 50; ++key)
        Press(key);
    ASSERT_EQ(Pool().GetQueueLength(), 20);
    EXPECT_EQ(Pool().StealVoicesForCost(100000), 0);
    EXPECT_EQ(Pool().ShedLoadVoices(100000), 0);
    EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), 0);
}

TEST_F(VoiceStealingTest, ScoresStealQuietHeldAndReleasedClustersFirstAndKeepTheLowestKey)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> down;
        std::vector<uint8_t> released;
        // Keys whose cluster is stolen by a request for one voice's cost, in order.
        std::vector<uint8_t> stolen;
    };
    const Case cases[] = {
        // Equal loudness: the one that started earlier goes first.
        {"released ties by start", {40}, {60, 62}, {60, 62}},
        // Released (x 1.5 on 0.7) before held keys down (x 3); the lowest key last.
        {"released before keys down", {40, 70}, {60}, {60, 70, 40}},
        // The lone lowest key survives passes 2 and 3, even released.
        {"lowest key released", {70}, {40}, {70, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> order;
        for (uint8_t key : c.down) {
            Press(key);
            Context().AdvanceBlockCounter();
        }
        for (uint8_t key : c.released) {
            Press(key);
            Context().AdvanceBlockCounter();
        }
        StartAll();
        Audible();
        for (uint8_t key : c.released)
            Lift(key);
        std::vector<VoiceCluster*> clusters;
        for (uint8_t key : c.stolen)
            clusters.push_back(ClusterOn(key));
        for (size_t i = 0; i < c.stolen.size(); ++i) {
            EXPECT_EQ(Pool().StealVoicesForCost(1), 1);
            for (size_t k = 0; k < clusters.size(); ++k)
                EXPECT_EQ(IsEnding(clusters[k]), k <= i) << "after steal " << i << ", key " << int(c.stolen[k]);
        }
        // Stolen clusters end at the next block and leave the allocator.
        const int32_t left = int32_t(c.down.size() + c.released.size() - c.stolen.size());
        EXPECT_EQ(Allocator().GetEndingList().GetCount(), int32_t(c.stolen.size()));
        Context().AdvanceBlockCounter();
        Pool().ReleaseExpiredClusters();
        EXPECT_EQ(ActiveClusters(), left);
        EXPECT_EQ(Allocator().GetEndingList().GetCount(), 0);
        EXPECT_EQ(Allocator().GetActiveVoiceCount(), left);
        for (uint8_t key : c.down)
            Lift(key);
        Allocator().FreeAllVoices();
    }
}

TEST_F(VoiceStealingTest, TheScoreFollowsLoudnessNeighboursClassAndTheOwnKey)
{
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    // Six keys in the group of 48..55 and one in the group above.
    for (uint8_t key : {48, 49, 50, 51, 52, 53, 56})
        Press(key, 100);
    StartAll();
    Audible();
    // Each lane starts at the model's amplitude, the peak of its output block.
    const float loud = Heard(100, Processor::kAmplitude);
    struct Case
    {
        uint8_t key;
        int32_t weightClass;
        bool ownAllocator;
        int32_t requestedKey;
        float expected;
    };
    // Key 48: n = (0 + 4 x 6 + 1) / 4 = 6 -> 75 % off; key 56: n = (6 + 4 x 1 + 0) / 4 = 2.
    const Case cases[] = {
        {48, 0, false, -1, loud * 0.25f},
        {48, 4, false, -1, loud * 0.25f * 3.0f},
        {48, 1, true, 48, loud * 0.25f * 1.5f * 0.75f},
        {48, 0, true, 49, loud * 0.25f},
        {56, 2, false, -1, (loud - 2.0f * loud * 0.125f) * 2.0f},
    };
    for (const Case& c : cases) {
        VoiceCluster* cluster = ClusterOn(c.key);
        ASSERT_NE(cluster, nullptr);
        EXPECT_FLOAT_EQ(
            cluster->ComputeStealScore(c.weightClass, c.ownAllocator ? &Allocator() : nullptr, c.requestedKey),
            c.expected)
            << int(c.key) << " class " << c.weightClass;
    }
    // Released and held clusters count quieter.
    Lift(48);
    EXPECT_FLOAT_EQ(ClusterOn(48)->UpdateLoudness(), loud * 0.7f);
    Control(Alloc::kDamperController, 127);
    Lift(49);
    EXPECT_FLOAT_EQ(ClusterOn(49)->UpdateLoudness(), loud * 0.8f);
    // A voice still waiting makes the cluster as loud as can be, also once its key went up
    // (its voice then waits in state 2), with no factor for the release.
    Control(Alloc::kDamperController, 0);
    Press(90);
    EXPECT_FLOAT_EQ(ClusterOn(90)->UpdateLoudness(), 1.0f);
    Press(91);
    VoiceCluster* lifted = ClusterOn(91);
    ASSERT_NE(lifted, nullptr);
    Lift(91);
    ASSERT_EQ(lifted->voices.GetFirst()->element->GetState(), kVoiceNoteOffPending);
    ASSERT_TRUE(Allocator().GetHoldingLists().IsIn(*lifted, Alloc::Released));
    EXPECT_FLOAT_EQ(lifted->UpdateLoudness(), 1.0f);
}

// A cluster is as loud as its lanes' output: the peak over entries 1 to 16 of each lane,
// times the patch's level for the voice, squared and summed over its voices, at most 1.
TEST_F(VoiceStealingTest, TheLoudnessIsThePeakOfEachLanesOutputTimesItsLevel)
{
    std::vector<HeldNotePatch*> patches = Play({2});
    ASSERT_EQ(patches.size(), 1u);
    Press(60, 127);
    StartAll();
    Audible();
    VoiceCluster* cluster = ClusterOn(60);
    ASSERT_NE(cluster, nullptr);
    std::vector<Voice*> voices;
    for (auto* link = cluster->voices.GetFirst(); link != nullptr; link = link->next)
        voices.push_back(link->element);
    ASSERT_EQ(voices.size(), 2u);
    struct Written
    {
        int entry;
        float value;
    };
    struct Case
    {
        const char* name;
        // What each of the two voices' lanes holds; every other entry 0.
        std::vector<Written> first;
        std::vector<Written> second;
        float expected;
    };
    const float gain = OutputGain();
    const Case cases[] = {
        {"silent", {}, {}, 0.0f},
        {"entry 0 is not heard", {{0, 0.9f}}, {{0, 0.9f}}, 0.0f},
        {"the peak of the block", {{1, 0.2f}, {8, 0.5f}, {16, 0.3f}}, {}, 0.25f * gain},
        {"the last entry counts", {}, {{16, 0.4f}}, 0.16f * gain},
        {"below 0 is silence", {{4, -0.8f}}, {}, 0.0f},
        {"voices add their squares", {{2, 0.6f}}, {{3, 0.7f}}, (0.36f + 0.49f) * gain},
        {"at most 1", {{2, 0.9f}}, {{3, 0.8f}}, 1.0f * gain},
    };
    for (const Case& c : cases) {
        const std::vector<Written>* written[] = {&c.first, &c.second};
        for (size_t v = 0; v < voices.size(); ++v) {
            SoundingVoiceVector& vector = *voices[v]->GetVector();
            const size_t lane = size_t(voices[v]->GetLane());
            for (auto& entry : vector.outputBlock)
                entry[lane] = 0.0f;
            for (const Written& w : *written[v])
                vector.outputBlock[size_t(w.entry)][lane] = w.value;
        }
        EXPECT_FLOAT_EQ(cluster->UpdateLoudness(), c.expected) << c.name;
    }
}

// The loudness is scaled last by the gain of the track's "Output": its volume of v tenths of a
// decibel by 10^(v / 200), past 1 as well; a silent output makes every cluster silent.
TEST_F(VoiceStealingTest, TheLoudnessFollowsTheGainOfTheTracksOutput)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    Press(60, 127);
    StartAll();
    Audible();
    VoiceCluster* cluster = ClusterOn(60);
    ASSERT_NE(cluster, nullptr);
    const float atZeroDb = cluster->UpdateLoudness();
    ASSERT_GT(atZeroDb, 0.0f);
    struct Case
    {
        int32_t volume;
        double factor;
    };
    const Case cases[] = {{-60, std::pow(10.0, -0.3)}, {-200, 0.1}, {60, std::pow(10.0, 0.3)}, {-850, 0.0}};
    for (const Case& c : cases) {
        holder->GetTrack()->GetOutput().SetVolume(c.volume);
        holder->GetTrack()->ComputeOutputs(nullptr);
        const double expected = double(atZeroDb) * c.factor;
        EXPECT_NEAR(cluster->UpdateLoudness(), expected, 1e-5 * expected) << c.volume;
    }
}

// A note struck hard that has decayed sounds quieter than a soft note just struck, and is
// stolen first.
TEST_F(VoiceStealingTest, ALoudNoteThatHasDecayedIsStolenBeforeASoftFreshOne)
{
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    // The lowest key is kept through the scored passes; it is not what this test compares.
    Press(40, 64);
    Press(60, 127);
    StartAll();
    Audible();
    constexpr int kDecayBlocks = 200;
    Render(patches, kDecayBlocks);
    Press(72, 40);
    StartAll();
    Render(patches, 1);
    const float decayed = Processor::kAmplitude * std::pow(Processor::kDecayPerBlock, float(kDecayBlocks));
    EXPECT_NEAR(ClusterOn(60)->UpdateLoudness(), Heard(127, decayed), 1e-3f * Heard(127, decayed));
    EXPECT_FLOAT_EQ(ClusterOn(72)->UpdateLoudness(), Heard(40, Processor::kAmplitude));
    ASSERT_LT(Heard(127, decayed), Heard(40, Processor::kAmplitude));

    VoiceCluster* loud = ClusterOn(60);
    VoiceCluster* soft = ClusterOn(72);
    VoiceCluster* lowest = ClusterOn(40);
    EXPECT_EQ(Pool().StealVoicesForCost(1), 1);
    EXPECT_TRUE(IsEnding(loud));
    EXPECT_FALSE(IsEnding(soft));
    EXPECT_FALSE(IsEnding(lowest));
}

// A stolen cluster has left the holding lists, but its key still counts in its group and
// may be the lowest key until the pool frees it: then both are given back.
TEST_F(VoiceStealingTest, FreeingStolenClustersGivesTheirKeyGroupCountsAndLowestKeyBack)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    const std::vector<uint8_t> keys = {40, 41, 42, 43, 44, 45, 70};
    for (uint8_t key : keys)
        Press(key);
    StartAll();
    Audible();
    auto countsSum = [this] {
        int32_t sum = 0;
        for (int32_t entry = 0; entry < 18; ++entry)
            sum += Allocator().GetKeyGroupCount(entry);
        return sum;
    };
    ASSERT_EQ(countsSum(), 7);
    ASSERT_EQ(Allocator().GetLowestKey(), 40);
    // The crowded group goes first, then 70; the lone lowest key last.
    std::vector<uint8_t> left = keys;
    for (uint8_t stolen : {41, 42, 43, 44, 45, 70, 40}) {
        SCOPED_TRACE(int(stolen));
        VoiceCluster* cluster = ClusterOn(stolen);
        ASSERT_EQ(Pool().StealVoicesForCost(1), 1);
        EXPECT_TRUE(IsEnding(cluster));
        Context().AdvanceBlockCounter();
        Pool().ReleaseExpiredClusters();
        left.erase(std::find(left.begin(), left.end(), stolen));
        EXPECT_EQ(ActiveClusters(), int32_t(left.size()));
        EXPECT_EQ(countsSum(), int32_t(left.size()));
        for (uint8_t key : left)
            EXPECT_EQ(Allocator().GetKeyGroupCount(((key >> 3) & 15) + 1),
                      std::count_if(left.begin(), left.end(), [key](uint8_t k) { return k >> 3 == key >> 3; }))
                << int(key);
        EXPECT_EQ(Allocator().GetLowestKey(), left.empty() ? 127 : *std::min_element(left.begin(), left.end()));
    }

    // A later note in that region finds no crowd left: n = (0 + 4 x 1 + 0) / 4 = 1.
    Press(44);
    StartAll();
    VoiceCluster* fresh = ClusterOn(44);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Allocator().GetLowestKey(), 44);
    const float loud = Heard(100, Processor::kAmplitude);
    EXPECT_FLOAT_EQ(fresh->ComputeStealScore(0, nullptr, -1), loud - loud * 0.125f);
}

// Buffers count as being released from the steal of their voice until it is freed; a
// voice freed without a steal gives back its buffers in use and leaves that count alone.
TEST_F(VoiceStealingTest, OnlyAStolenVoiceGivesBackBuffersBeingReleased)
{
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    constexpr int32_t kBuffers = 2;
    patches[0]->streamingBuffers = kBuffers;
    Press(40);
    Press(70);
    StartAll();
    Audible();
    StreamingManager& streaming = *Context().GetStreamingManager();
    const int32_t inUse = streaming.GetNumBuffersInUse();
    ASSERT_GE(inUse, 2 * kBuffers);
    ASSERT_EQ(streaming.GetNumReturningBuffers(), 0);

    VoiceCluster* first = ClusterOn(40);
    VoiceCluster* second = ClusterOn(70);
    ASSERT_EQ(Pool().StealVoicesForCost(1), 1);
    ASSERT_NE(IsEnding(first), IsEnding(second));
    VoiceCluster* kept = IsEnding(first) ? second : first;
    EXPECT_EQ(streaming.GetNumReturningBuffers(), kBuffers);

    Pool().ReleaseVoice(*kept->voices.Front(), false);
    EXPECT_EQ(streaming.GetNumBuffersInUse(), inUse - kBuffers);
    EXPECT_EQ(streaming.GetNumReturningBuffers(), kBuffers) << "the stolen voice still holds its buffers";

    Context().AdvanceBlockCounter();
    Pool().ReleaseExpiredClusters();
    EXPECT_EQ(ActiveClusters(), 0);
    EXPECT_EQ(streaming.GetNumBuffersInUse(), inUse - 2 * kBuffers);
    EXPECT_EQ(streaming.GetNumReturningBuffers(), 0);
}

TEST_F(VoiceStealingTest, AFullPoolReusesTheAllocatorsOwnClusterOnTheSameKey)
{
    std::vector<HeldNotePatch*> patches = Play({4});
    ASSERT_EQ(patches.size(), 1u);
    patches[0]->readiness = 2;
    for (uint8_t key = 0; key < 24; ++key)
        Press(key);
    StartAll();
    Audible();
    ASSERT_EQ(Pool().GetVectorsInUse(), Pool().GetVectorCount());
    VoiceCluster* own = ClusterOn(5);
    ASSERT_NE(own, nullptr);
    Press(5, 77);
    // Retriggered for the note: nothing stolen, nothing queued.
    EXPECT_EQ(Allocator().GetPendingCount(), 0);
    EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), 0);
    EXPECT_EQ(ActiveClusters(), 24);
    EXPECT_EQ(own->triggerMessage.GetData2(), 77);
    EXPECT_EQ(patches[0]->reservedVoices, 0);

    // Another key, with reuse not allowed (a patch not fully ready): the quietest cluster by
    // score is stolen and the note waits a block for its vector.
    patches[0]->readiness = 1;
    Press(30, 90);
    EXPECT_EQ(Allocator().GetPendingCount(), 1);
    EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), 1);
    EXPECT_EQ(Pool().GetVectorsPending(), 1);
    EXPECT_NE(ClusterOn(0), nullptr) << "the lone lowest key is kept";
}

// Edits of a playing performance wait for its count to reach 0 and its voice-count source
// reads it: it must be the sum of what its tracks' allocators hold, through starts, steals
// and ends.
TEST_F(VoiceStealingTest, ThePerformanceCountsTheVoicesItsTracksStartStealAndEnd)
{
    std::vector<HeldNotePatch*> patches = Play({4});
    ASSERT_EQ(patches.size(), 1u);
    patches[0]->readiness = 2;
    EXPECT_EQ(performance.GetNumSoundingVoices(), 0);
    Press(0);
    EXPECT_EQ(performance.GetNumSoundingVoices(), 4);
    for (uint8_t key = 1; key < 24; ++key)
        Press(key);
    StartAll();
    Audible();
    ASSERT_EQ(Pool().GetVectorsInUse(), Pool().GetVectorCount());
    EXPECT_EQ(Allocator().GetActiveVoiceCount(), 24 * 4);
    EXPECT_EQ(performance.GetNumSoundingVoices(), 24 * 4);

    // A stolen cluster sounds out and counts until the pool frees it.
    patches[0]->readiness = 1;
    Press(30, 90);
    ASSERT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), 1);
    EXPECT_EQ(performance.GetNumSoundingVoices(), 24 * 4);
    Context().AdvanceBlockCounter();
    Context().AdvanceBlockCounter();
    Pool().ReleaseExpiredClusters();
    EXPECT_EQ(Pool().GetClusterUsage().Count(VoicePool::UsageEnding), 0);
    EXPECT_EQ(Allocator().GetActiveVoiceCount(), 23 * 4);
    EXPECT_EQ(performance.GetNumSoundingVoices(), 23 * 4);

    Allocator().FreeAllVoices();
    EXPECT_EQ(Allocator().GetActiveVoiceCount(), 0);
    EXPECT_EQ(performance.GetNumSoundingVoices(), 0);
}

TEST_F(VoiceStealingTest, ShedLoadStealsAQuarterOfTheSoundingVoicesAndAtLeast12)
{
    ASSERT_EQ(Play({1}).size(), 1u);
    struct Case
    {
        int32_t voices;
        int32_t limit;
    };
    const Case cases[] = {{40, 12}, {80, 20}};
    for (const Case& c : cases) {
        for (int32_t key = 0; key < c.voices; ++key)
            Press(uint8_t(key));
        StartAll();
        Audible();
        ASSERT_EQ(Pool().GetSoundingVoiceCount(), c.voices);
        std::vector<VoiceCluster*> clusters;
        for (int32_t key = 0; key < c.voices; ++key)
            clusters.push_back(ClusterOn(uint8_t(key)));
        Testing::AudioThreadCounts counted;
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            EXPECT_EQ(Pool().ShedLoadVoices(300000), c.limit) << c.voices;
            counted = Testing::CountingAllocator::GetAudioThreadCounts();
        }
        EXPECT_TRUE(Testing::StayedRealTime(counted));
        // Oldest first, without scoring.
        EXPECT_TRUE(IsEnding(clusters[0]));
        EXPECT_TRUE(IsEnding(clusters[size_t(c.limit - 1)]));
        EXPECT_FALSE(IsEnding(clusters[size_t(c.limit)]));
        Context().AdvanceBlockCounter();
        Pool().ReleaseExpiredClusters();
        EXPECT_EQ(ActiveVoices(), c.voices - c.limit);
        Allocator().FreeAllVoices();
        for (int32_t key = 0; key < c.voices; ++key)
            Lift(uint8_t(key));
    }
}

TEST_F(VoiceStealingTest, ARequestIsSatisfiedByItsNeedsOrTheRoomInThePatchsLastVector)
{
    std::vector<HeldNotePatch*> patches = Play({1});
    ASSERT_EQ(patches.size(), 1u);
    NoteRequest note;
    note.entryCount = 1;
    note.entries[0].patch = patches[0];
    struct Case
    {
        const char* name;
        bool withNote;
        int32_t requested;
        int32_t laneFigure;
        int32_t cost;
        int32_t vectors;
        int32_t buffers;
        int32_t limit;
        int32_t stolen;
        bool done;
        bool satisfied;
    };
    const Case cases[] = {
        {"done", true, 1, 0, 5, 5, 5, 0, 0, true, true},
        {"voice limit reached", false, 0, 0, 5, 5, 5, 3, 3, false, true},
        {"voice limit not reached", false, 0, 0, 5, 0, 0, 3, 2, false, false},
        {"only buffers left", true, 1, 0, 0, 0, 1, 0, 0, false, false},
        {"nothing left", true, 1, 0, 0, 0, 0, 0, 0, false, true},
        // 3 lanes used, one odd voice: it fits beside them, one vector fewer is needed.
        {"odd voice fits the last vector", true, 5, 3, TestVoiceModel::kVectorCost, 1, 0, 0, 0, false, true},
        {"odd voices do not fit", true, 7, 1, TestVoiceModel::kVectorCost, 1, 0, 0, 0, false, false},
        {"no note: cost counts alone", false, 0, 0, 1, 0, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        note.entries[0].count = c.requested;
        patches[0]->allocatedVoices = c.laneFigure;
        StealRequest request;
        request.noteRequest = c.withNote ? &note : nullptr;
        request.costNeeded = c.cost;
        request.vectorsNeeded = c.vectors;
        request.buffersNeeded = c.buffers;
        request.voiceLimit = c.limit;
        request.voicesStolen = c.stolen;
        request.done = c.done;
        EXPECT_EQ(request.IsSatisfied(), c.satisfied) << c.name;
    }
    patches[0]->allocatedVoices = 0;
}

} // namespace
} // namespace AllocatorTesting
} // namespace Corvane
