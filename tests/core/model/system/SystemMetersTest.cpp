// Timed meters and the engine's meters: starting, ticking and stopping, what each meter
// publishes, the decaying voice-stealing peak, the activity monitor, the peak-level
// meters and the temperature meter. Ticks are driven by calling the timer callback; the
// contexts here have no timer thread, so nothing ticks on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../voices/AllocatorTestFixture.h"
#include "ActivityMonitor.h"
#include "CpuTemperatureMeter.h"
#include "EngineContext.h"
#include "LoadBalancer.h"
#include "ProgramPatchBase.h"
#include "StereoInputOutputSignalMeter.h"
#include "SynthLimits.h"
#include "SystemDescriptors.h"
#include "SystemMeters.h"
#include "ValueKinds.h"

namespace Corvane {
namespace SystemMetersTests {
namespace {

int32_t IntOf(const Object& object)
{
    return IntOfValue(object.GetValue());
}

class ValueChangeCounter : public Object::Listener
{
public:
    void ObjectValueChanged(Object*, int) override { ++count; }
    int count = 0;
};

TEST(TimedMeters, ATickPublishesTheSampleAndResetsTheAccumulator)
{
    TimedMeterValue meter("Meter", 250);
    meter.SetDescriptor(&EffectSlotMeterDescriptor);
    meter.Start(false);
    // The second Start must not be counted as a nested one. The later sequence of Stop, Start,
    // Stop and a tick ends the timer, which it would not do if each Start needed its own Stop.
    meter.Start(false);
    EXPECT_TRUE(meter.IsRunning());
    EXPECT_EQ(meter.GetTimerPeriod(), 250);
    ValueChangeCounter changes;
    meter.AddListener(&changes);

    meter.RaiseAccumulator(40);
    meter.RaiseAccumulator(30); // a lower report leaves the peak
    meter.timerCallback();
    EXPECT_EQ(IntOf(meter), 40);
    EXPECT_EQ(meter.GetAccumulator(), 0);
    // The accumulator was reset by the tick, so the same peak has to be reported again to hold the
    // value at 40. Without this report the tick would publish 0 and the change count would become
    // 2.
    meter.RaiseAccumulator(40);
    meter.timerCallback();
    EXPECT_EQ(changes.count, 1) << "an unchanged value sends no notification";

    // Stop is a request that the next tick carries out. Start withdraws it here because no tick
    // comes between the two calls.
    meter.Stop();
    meter.Start(false);
    meter.RaiseAccumulator(7);
    meter.timerCallback();
    EXPECT_TRUE(meter.IsTimerRunning()) << "a stop followed by a start before the tick keeps it running";
    EXPECT_EQ(IntOf(meter), 7);

    meter.Stop();
    meter.RaiseAccumulator(9);
    // This tick completes the stop: it drops the pending 9, publishes the minimum and ends the
    // timer.
    meter.timerCallback();
    EXPECT_FALSE(meter.IsTimerRunning());
    EXPECT_EQ(IntOf(meter), 0) << "the descriptor's minimum";
    // Raising keeps the larger value, so reading back 5 also shows that the 9 from before the stop
    // is gone. Taking the value clears the accumulator without a tick.
    meter.RaiseAccumulator(5);
    EXPECT_EQ(meter.TakeAccumulatedValue(), 5);
    EXPECT_EQ(meter.GetAccumulator(), 0);
    // The counter is declared after the meter and so is destroyed first; it has to be detached
    // before the scope ends.
    meter.RemoveListener(&changes);
}

TEST(TimedMeters, AdditionsStopAtZero)
{
    TimedMeterValue meter("Meter", 250);
    meter.AddToAccumulator(4);
    // 4 - 10 would give -6, and the accumulator holds at 0 instead.
    meter.AddToAccumulator(-10);
    EXPECT_EQ(meter.GetAccumulator(), 0);
    meter.StoreAccumulatorIfChanged(12);
    EXPECT_EQ(meter.GetAccumulator(), 12);
}

class SystemMetersTree : public ::testing::Test
{
protected:
    EngineContext context; // no timer thread, no streaming manager, no pool
    // Built from the address of the context, so it must stay declared after it: members are
    // constructed in declaration order and destroyed in reverse.
    SystemMeters meters{&context};
};

TEST_F(SystemMetersTree, ChildrenComeInTheirOrderWithTheirPeriods)
{
    struct Row
    {
        const char* name;
        int32_t period; // 0: no meter
    };
    // Row i is compared with child i, so a meter added to or moved within the tree needs the same
    // change here.
    const Row rows[] = {
        {"Available Storage", 1000},
        {"Average Total CPU Usage", 250},
        {"Synthesis Thread Usage", 0},
        {"Mixer Thread Usage", 250},
        {"Activity Monitor", 0},
        {"Disk Throughput", 250},
        {"Streaming Buffer Count", 100},
        {"Voice Count", 100},
        {"Meridox Equivalent Voice Count", 100},
        {"Voice Vector Count", 100},
        {"Voice Stealing", 64},
        {"Effect Count", 250},
        {"Patch Slot Count", 250},
        {"Mixer Channel Count", 250},
        {"Current Tempo", 250},
        {"Tempo LED", 0},
    };
    ASSERT_EQ(meters.GetNumChildren(), int(std::size(rows))) << "no pool, no memory meter";
    for (int i = 0; i < meters.GetNumChildren(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const Object* child = meters.GetChild(i);
        EXPECT_STREQ(child->GetName(), rows[i].name);
        // Children that are not timed meters give null and skip the period check. If a row marked
        // 0 became a timed meter, its period would be compared with 0.
        if (auto* meter = dynamic_cast<const TimedMeterValue*>(child)) {
            EXPECT_EQ(meter->GetPeriod(), rows[i].period);
            EXPECT_TRUE(meter->IsRunning());
        }
        const bool enabled = std::string(rows[i].name) != "Current Tempo" && std::string(rows[i].name) != "Tempo LED";
        EXPECT_EQ(child->IsEnabled(), enabled);
    }
    // Tempo is held in hundredths of a beat per minute: 12000 reads as 120.00.
    EXPECT_EQ(IntOf(meters.GetCurrentTempo()), 12000);
    EXPECT_EQ(meters.GetCurrentTempo().GetValueText(false), "120.00");
    EXPECT_TRUE(meters.GetCurrentTempo().IsUserSettable());
    EXPECT_FALSE(meters.GetVoiceCount().IsUserSettable());
    // Compares the descriptor pointers, so the two meters must share one descriptor object, not
    // merely have equal limits.
    EXPECT_EQ(meters.GetVoiceStealing().GetParameterDescriptor(), meters.GetVoiceCount().GetParameterDescriptor());

    Object* threads = meters.FindChildByName("Synthesis Thread Usage");
    for (const char* name : {"0", "1", "2"})
        EXPECT_NE(threads->FindChildByName(name), nullptr) << name;
    // There are three synthesis threads, 0 to 2; asking for the child past the end returns null.
    EXPECT_EQ(threads->GetChild(3), nullptr);
    EXPECT_NE(meters.FindObjectByPath("Synthesis Thread Usage|2"), nullptr);
}

TEST_F(SystemMetersTree, MeterDescriptorsCarryTheirLimitsAndUnits)
{
    struct Row
    {
        const ParameterDescriptor* descriptor;
        int32_t maximum;
        const char* unit;
    };
    // The voice rows are derived from this limit so that they follow it. A vector has four lanes,
    // hence a quarter as many vectors as voices.
    const int32_t voices = SynthLimits::GetMaxNumVoices();
    const Row rows[] = {
        {&EffectSlotMeterDescriptor, 136, "effects"},
        {&PatchSlotMeterDescriptor, 320, "patches"},
        {&MixerChannelsMeterDescriptor, 36, "mixer channels"},
        {&DiskThroughputMeterDescriptor, 150000000, "bytes/sec"},
        {&AvailableStorageMeterDescriptor, 500000000, "KB"},
        {&StreamingBufferMeterDescriptor, SynthLimits::GetMaxNumStreamingBuffers(), "buffers"},
        {&VoiceCountMeterDescriptor, voices, "voices"},
        {&MeridoxEquivalentVoiceCountMeterDescriptor, 2 * voices, "voices"},
        {&VoiceVectorCountMeterDescriptor, voices / 4, "voice vectors"},
        {&CpuTemperatureMeterDescriptor, 90000, "Celsius"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.descriptor->GetName());
        EXPECT_EQ(row.descriptor->GetMinimumInt(), 0);
        EXPECT_EQ(row.descriptor->GetMaximumInt(), row.maximum);
        EXPECT_EQ(row.descriptor->GetUnitText(), row.unit);
        EXPECT_FALSE(row.descriptor->CanModulate());
        EXPECT_FALSE(row.descriptor->IsRealTimeParameter());
    }
    // In hundredths of a decibel, this is -96 dB to +12 dB. Unlike the descriptors in the table,
    // this one has a negative minimum and is a real-time parameter.
    EXPECT_EQ(PeakLevelMeterDescriptor.GetMinimumInt(), -9600);
    EXPECT_EQ(PeakLevelMeterDescriptor.GetMaximumInt(), 1200);
    EXPECT_TRUE(PeakLevelMeterDescriptor.IsRealTimeParameter());
}

TEST_F(SystemMetersTree, DiskThroughputShowsBytesPerSecond)
{
    DiskThroughputMeter& disk = meters.GetDiskThroughput();
    disk.OnBytesRead(600);
    disk.OnBytesRead(400);
    disk.timerCallback();
    // The meter's period is 250 ms, so one tick covers a quarter of a second: 600 + 400 bytes in a
    // tick are shown as 4000 bytes per second.
    EXPECT_EQ(IntOf(disk), 1000 * 4);
    // No bytes were read since the last tick, so the rate falls straight to 0, with no decay.
    disk.timerCallback();
    EXPECT_EQ(IntOf(disk), 0);
}

TEST_F(SystemMetersTree, VoiceStealingRisesAtOnceAndDecaysBy212Of256)
{
    VoiceStealingMeter& stealing = meters.GetVoiceStealing();
    // The 8.8 smoothing computed here: n = count << 8 (16 bits); a fall keeps 212/256
    // of the excess.
    uint16_t s = 0;
    auto model = [&s](int32_t count) {
        // The cast to 16 bits is part of the expected behaviour: 300 << 8 is 76800, which wraps to
        // 11264, or 44 in the upper byte.
        uint32_t n = uint16_t(uint32_t(count) << 8);
        // A rise skips this branch and shows at once. After a peak of 10, s is 2560; a feed of 0
        // then gives 2560 * 212 >> 8 = 2120, shown as 8, and the next gives 1755, shown as 6.
        if (n <= s)
            n = uint16_t(n + (((uint32_t(s) - n) * 212u) >> 8));
        // The fraction bits are carried to the next tick and only the returned count drops them.
        // Smoothing the whole count instead would give a different decay.
        s = uint16_t(n);
        return int32_t(n >> 8);
    };
    const std::vector<int32_t> feeds = {10, 0, 0, 0, 0, 0, 3, 0, 300, 0};
    std::vector<int32_t> shown;
    for (int32_t feed : feeds) {
        meters.AddStolenVoices(feed);
        stealing.timerCallback();
        shown.push_back(IntOf(stealing));
        EXPECT_EQ(shown.back(), model(feed));
    }
    // Literal figures back up the model, so a mistake made alike in the model and in the meter
    // would still be noticed.
    EXPECT_EQ((std::vector<int32_t>(shown.begin(), shown.begin() + 5)), (std::vector<int32_t>{10, 8, 6, 5, 4}));
    EXPECT_EQ(shown[8], 300 % 256) << "a count beyond 255 wraps in the 8.8 form";
}

TEST_F(SystemMetersTree, ProducersReachTheirMetersAndTheSlotCountsTheirManagers)
{
    meters.RaiseSynthesisLoadPeak(1, 5000);
    // An index past the last thread must be ignored; the checks below then find thread 1 still at
    // its own peak.
    meters.RaiseSynthesisLoadPeak(3, 9999); // no such thread
    meters.RaiseMixerLoadPeak(777);
    // Load peaks are passed unsigned but held in a signed 32-bit accumulator, so the largest
    // unsigned value is held to INT32_MAX and does not turn negative.
    meters.RaiseAverageCpuUsagePeak(0xFFFFFFFFu);
    EXPECT_EQ(meters.GetSynthesisLoadPeak(1), 5000u);
    EXPECT_EQ(meters.GetMixerLoadPeak(), 777u);
    EXPECT_EQ(meters.GetAverageCpuUsagePeak(), uint32_t(INT32_MAX));
    meters.GetSynthesisThreadUsage()[1].timerCallback();
    meters.GetMixerThreadUsage().timerCallback();
    // The published value is limited by the descriptor while the accumulator is not, so the
    // expectation takes the smaller of the two. The same tick also clears the peak, as the next
    // check shows.
    EXPECT_EQ(IntOf(meters.GetSynthesisThreadUsage()[1]),
              std::min<int32_t>(5000, CpuUsageMeterDescriptor.GetMaximumInt()));
    EXPECT_EQ(meters.GetSynthesisLoadPeak(1), 0u);

    meters.GetEffectCount().timerCallback();
    meters.GetPatchSlotCount().timerCallback();
    meters.GetMixerChannelCount().timerCallback();
    EXPECT_EQ(IntOf(meters.GetEffectCount()), 0) << "the plain context has no slot managers";
    EXPECT_EQ(IntOf(meters.GetPatchSlotCount()), 0);
    EXPECT_EQ(IntOf(meters.GetMixerChannelCount()), 0);
}

// ---- Activity monitor

TEST_F(SystemMetersTree, TheActivityMonitorHasAnAssignmentPerSlotAndVector)
{
    ActivityMonitor& monitor = meters.GetActivityMonitor();
    EXPECT_EQ(monitor.GetPatchBeforeVoicesCpu().GetNumChildren(), 2 * SynthLimits::GetMaxNumPatchesPerPerformance());
    EXPECT_EQ(monitor.GetPatchAfterVoicesCpu().GetNumChildren(), 2 * SynthLimits::GetMaxNumPatchesPerPerformance());
    EXPECT_EQ(monitor.GetVoiceVectorCpu().GetNumChildren(), SynthLimits::GetMaxNumVoices() / 4);
    // -1 is the value before the first tick. A tick replaces it with 0 for a slot that has no
    // thread.
    EXPECT_EQ(IntOf(*monitor.GetPatchBeforeVoicesCpu().GetChild(0)), -1);
    EXPECT_STREQ(monitor.GetVoiceVectorCpu().GetChild(5)->GetName(), "5");
    EXPECT_FALSE(monitor.IsTimerRunning());
    // Enabling starts the timer at the default interval of 1000 ms.
    monitor.GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_EQ(monitor.GetTimerPeriod(), 1000);
    monitor.GetUpdateInterval().SetValue(IntValue(40), kChangeModeDirect);
    EXPECT_EQ(monitor.GetTimerPeriod(), 40) << "a new interval restarts the timer";
    // Disabling ends the timer at once, whereas a timed meter waits for its next tick to stop.
    monitor.GetEnable().SetValue(IntValue(0), kChangeModeDirect);
    EXPECT_FALSE(monitor.IsTimerRunning());
}

TEST(ActivityMonitorTicks, CountsThreadsAndMarksEachSlot)
{
    EngineContext context;
    ActivityMonitor monitor(&context);
    // The plain context has no patch slot manager, so the monitor reads none: every slot
    // is free without a thread.
    monitor.timerCallback();
    EXPECT_EQ(IntOf(*monitor.GetPatchBeforeVoicesCpu().GetChild(0)), 0);
    EXPECT_EQ(IntOf(*monitor.GetVoiceVectorCpu().GetChild(0)), 0);
    for (int i = 0; i < ActivityMonitor::kNumThreads; ++i)
        EXPECT_EQ(IntOf(monitor.GetPatchesBeforeVoices()[i]), 0);
}

// With voices sounding in a running engine, each vector's assignment is its synthesis
// thread + 1 while a lane is in use, and each thread's count is the vectors it renders.
class ActivityMonitorWithVoices : public AllocatorTesting::AllocatorTest
{
protected:
    void StartAll()
    {
        // The limit of 200 rounds keeps a queue that never drains from hanging the test; the
        // checks that follow then fail instead.
        for (int guard = 0; guard < 200 && Pool().GetQueueLength() > 0; ++guard) {
            AtEase();
            Pool().StartQueuedVoices(UINT64_MAX);
        }
    }
    // The engine publishes its figures at the end of each block; then the monitor ticks.
    void Tick()
    {
        Pool().PublishMeterCounts();
        monitor.timerCallback();
    }
    void ExpectTheVectorsOfThePool(int32_t inUse)
    {
        // Counted afresh from the pool's vectors, so the thread counts are checked against the
        // state itself and not against the monitor's other figures.
        int32_t perThread[ActivityMonitor::kNumThreads] = {};
        int32_t active = 0;
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v) {
            const SoundingVoiceVector& vector = Pool().GetVector(v);
            const int32_t thread = vector.synthesisThread;
            const bool busy = vector.CountActiveVoices() > 0;
            if (busy) {
                // An ASSERT here leaves only this helper, not the calling test. It must come
                // before the array is indexed by thread.
                ASSERT_GE(thread, 0);
                ASSERT_LT(thread, ActivityMonitor::kNumThreads);
                ++perThread[thread];
                ++active;
            }
            // For thread 2 a busy vector shows 3 and an idle one that still remembers its thread
            // shows -3. The offset of one keeps thread 0 apart from 0, which means no thread.
            const int32_t expected = busy ? thread + 1 : thread < 0 ? 0 : -(thread + 1);
            EXPECT_EQ(IntOf(*monitor.GetVoiceVectorCpu().GetChild(v)), expected) << "vector " << v;
        }
        // The caller's literal count guards against a pass in which both the pool and the monitor
        // report nothing.
        EXPECT_EQ(active, inUse);
        for (int i = 0; i < ActivityMonitor::kNumThreads; ++i)
            EXPECT_EQ(IntOf(monitor.GetVoiceVectors()[i]), perThread[i]) << "thread " << i;
    }

    ActivityMonitor monitor{&Context()};
};

TEST_F(ActivityMonitorWithVoices, EachVectorShowsItsThreadAndEachThreadItsVectors)
{
    // Per note: 3 voices of one patch (one vector) and 5 of the other (two vectors).
    ASSERT_EQ(Play({3, 5}).size(), 2u);
    Press(60);
    Press(64);
    StartAll();
    // The second note fills lanes left free by the first: with separate vectors for each note the
    // two notes would need 2 * (1 + 2) = 6, not 5.
    ASSERT_EQ(Pool().GetVectorsInUse(), 2 + 3) << "6 voices fill 2 vectors, 10 fill 3";
    Tick();
    ExpectTheVectorsOfThePool(5);

    Allocator().ReleaseHeldClusters();
    ASSERT_EQ(Pool().GetVectorsInUse(), 0);
    Tick();
    ExpectTheVectorsOfThePool(0);
}

// The pool writes a figure only when it changed; after every kind of change to the vectors
// and voices the published figures are what the pool holds.
TEST_F(ActivityMonitorWithVoices, ThePublishedFiguresFollowEveryChangeOfTheVectors)
{
    auto expectPublished = [this](const char* step) {
        SCOPED_TRACE(step);
        // Publishing comes first because the metered getters return the figures of the last
        // publication, while the plain getters read the pool directly.
        Pool().PublishMeterCounts();
        EXPECT_EQ(Pool().GetMeteredVoiceCount(), Pool().GetSoundingVoiceCount());
        EXPECT_EQ(Pool().GetMeteredEquivalentVoiceCount(), Pool().GetEquivalentVoiceSum());
        EXPECT_EQ(Pool().GetMeteredVectorsInUse(), Pool().GetVectorsInUse());
        for (int32_t v = 0; v < Pool().GetVectorCount(); ++v) {
            const SoundingVoiceVector& vector = Pool().GetVector(v);
            const VoicePool::MeteredVector published = Pool().GetMeteredVector(v);
            EXPECT_EQ(published.thread, vector.synthesisThread) << "vector " << v;
            // Busy is worked out from the usage of each lane, so a lane counts in any usage other
            // than free, and one such lane is enough to mark the vector active.
            bool busy = false;
            for (int32_t lane = 0; lane < SoundingVoiceVector::kNumLanes; ++lane)
                busy = busy || !Pool().GetVoiceUsage().IsIn(*vector.GetVoice(lane), VoicePool::UsageFree);
            EXPECT_EQ(published.active, busy) << "vector " << v;
        }
    };
    expectPublished("before any voice");
    std::vector<AllocatorTesting::HeldNotePatch*> patches = Play({3, 5});
    ASSERT_EQ(patches.size(), 2u);
    Press(60);
    expectPublished("vectors taken, voices queued");
    StartAll();
    expectPublished("voices started");
    // Publishing again without a change must leave the earlier figures standing, since unchanged
    // ones are not written.
    expectPublished("nothing changed");

    SoundingVoiceVector& moved = *ClusterOn(60)->voices.Front()->GetVector();
    // Adding one modulo 3 picks a different thread that is still in the range 0 to 2.
    Pool().MoveVectorToThread(moved, (moved.synthesisThread + 1) % 3);
    expectPublished("a vector moved to another thread");

    // The 5-voice patch's second vector holds one voice: releasing it frees the vector.
    std::vector<Voice*> single;
    // With one note held the vectors have 3, 4 and 1 active voices, so exactly one matches. Its
    // only voice is taken from lane 0.
    for (int32_t v = 0; v < Pool().GetVectorCount(); ++v)
        if (Pool().GetVector(v).CountActiveVoices() == 1)
            single.push_back(Pool().GetVector(v).GetVoice(0));
    ASSERT_EQ(single.size(), 1u);
    Voice* inFull = nullptr;
    for (int32_t v = 0; v < Pool().GetVectorCount() && inFull == nullptr; ++v)
        if (Pool().GetVector(v).CountActiveVoices() == 4)
            inFull = Pool().GetVector(v).GetVoice(3);
    ASSERT_NE(inFull, nullptr);
    // Three voices remain in this vector, so the voice count must change while the vector stays
    // active.
    Pool().ReleaseVoice(*inFull, false);
    expectPublished("one voice of a full vector released");
    Pool().ReleaseVoice(*single[0], false);
    expectPublished("the last voice of a vector released");

    Press(62);
    StartAll();
    // Index 1 is the patch with 5 voices per note. It has 5 - 2 voices left from note 60 and 5
    // from note 62, and these 8 fit in two vectors.
    patches[1]->PackVoiceVectors();
    expectPublished("voices packed into fewer vectors");

    Allocator().ReleaseHeldClusters();
    expectPublished("every voice released");
}

// Real patches on a track at a given place, put on a synthesis thread by the balance query:
// both assignments of each one's slot show that thread + 1 and the thread counts them,
// whatever the track's place and the patches' indices; once the patches let their slots
// go, the slots show minus (thread + 1) and no thread counts them. Slots never taken show 0.
struct PatchThreadCase
{
    // The number of tracks inserted ahead of the sounding one, and so its index in the track list.
    int32_t trackPlace;
    int32_t patches;
    int32_t thread;
};

class ActivityMonitorWithPatches : public AllocatorTesting::AllocatorTest,
                                   public ::testing::WithParamInterface<PatchThreadCase>
{
protected:
    ActivityMonitorWithPatches()
    {
        // The sounding track moves back to the place of the case.
        performance.GetTrackList().CreateChildObjects(0, GetParam().trackPlace, kChangeModeDirect);
    }
    void ExpectSlot(int32_t slot, int32_t assignment)
    {
        EXPECT_EQ(IntOf(*monitor.GetPatchBeforeVoicesCpu().GetChild(slot)), assignment) << "slot " << slot;
        EXPECT_EQ(IntOf(*monitor.GetPatchAfterVoicesCpu().GetChild(slot)), assignment) << "slot " << slot;
    }
    void ExpectThreadCounts(int32_t busyThread, int32_t count)
    {
        for (int i = 0; i < ActivityMonitor::kNumThreads; ++i) {
            // Threads other than the busy one must show 0, so a patch counted on the wrong thread
            // fails here twice. A count of 0 checks that all threads are idle.
            const int32_t expected = i == busyThread ? count : 0;
            EXPECT_EQ(IntOf(monitor.GetPatchesBeforeVoices()[i]), expected) << "thread " << i;
            EXPECT_EQ(IntOf(monitor.GetPatchesAfterVoices()[i]), expected) << "thread " << i;
        }
    }

    ActivityMonitor monitor{&Context()};
};

TEST_P(ActivityMonitorWithPatches, EachSlotShowsItsPatchsSynthesisThread)
{
    const PatchThreadCase& c = GetParam();
    ASSERT_EQ(performance.GetTrackList().IndexOfChild(holder), c.trackPlace);
    // One entry per patch with one voice each: two patches give {1, 1}.
    std::vector<AllocatorTesting::HeldNotePatch*> patches = Play(std::vector<int32_t>(size_t(c.patches), 1));
    ASSERT_EQ(patches.size(), size_t(c.patches));
    // The slot numbers are copied now because the patches give up their slots before the last
    // round of checks.
    std::vector<int32_t> slots;
    for (ProgramPatchBase* patch : patches) {
        ASSERT_EQ(patch->GetActivationState(), ProgramPatchBase::kActive);
        ASSERT_GE(patch->GetPatchSlot(), 0);
        slots.push_back(patch->GetPatchSlot());
    }

    // Until the balance query runs, a slot shows the thread its patch came with.
    monitor.timerCallback();
    for (ProgramPatchBase* patch : patches)
        ExpectSlot(patch->GetPatchSlot(), patch->GetSynthesisThread() + 1);

    LoadBalancer::BalanceQuery query;
    // Fixing the thread makes the expected assignment known in advance.
    query.forcedThread = c.thread;
    ASSERT_TRUE(TheProgram().GetPatches().AssignSynthesisThreads(query));
    monitor.timerCallback();
    for (int32_t slot : slots)
        ExpectSlot(slot, c.thread + 1);
    ExpectThreadCounts(c.thread, c.patches);
    // The last slot stands for one never taken. It must show 0, neither the initial -1 nor a
    // remembered thread.
    ExpectSlot(monitor.GetPatchBeforeVoicesCpu().GetNumChildren() - 1, 0);

    for (ProgramPatchBase* patch : patches)
        patch->Deactivate();
    // The monitor learns of the released slots only by ticking. A slot that showed 3 for thread 2
    // now shows -3, so the thread that last served it can still be read.
    monitor.timerCallback();
    for (int32_t slot : slots)
        ExpectSlot(slot, -(c.thread + 1));
    ExpectThreadCounts(c.thread, 0);
}

// The cases cover all three threads. Thread 0 matters most for the encoding, as its slots must
// show 1 and then -1 and not the 0 of an unused slot.
INSTANTIATE_TEST_SUITE_P(Cases, ActivityMonitorWithPatches,
                         ::testing::Values(PatchThreadCase{0, 1, 2}, PatchThreadCase{1, 2, 2}, PatchThreadCase{3, 1, 1},
                                           PatchThreadCase{2, 2, 0}),
                         [](const ::testing::TestParamInfo<PatchThreadCase>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores; the case {1, 2, 2} becomes Place1Patches2Thread2.
                             return "Place" + std::to_string(info.param.trackPlace) + "Patches"
                                    + std::to_string(info.param.patches) + "Thread" + std::to_string(info.param.thread);
                         });

TEST(ActivityMonitorReadOnlyAssignments, ReadingOneChangesNothing)
{
    ActivityMonitor::CpuAssignmentParameter assignment;
    assignment.Init("0", &CpuAssignmentDescriptor, IntValue(-1), 1);
    assignment.SetValue(IntValue(2), kChangeModeDirect);
    TavuProtocolMessage::IntParameter message;
    message.set_value(-3);
    // Reading reports success although the value is not taken over, so stored data holding an
    // assignment still loads. The value stays 2, not -3.
    ASSERT_TRUE(assignment.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(IntOf(assignment), 2);
    std::string bytes;
    // The buffer starts empty and must still be empty after a successful write; the parameter
    // counts as storable all the same.
    ASSERT_TRUE(assignment.WriteToBuffer(bytes));
    EXPECT_TRUE(bytes.empty()) << "an empty stored form";
    EXPECT_TRUE(assignment.IsStorable());
    EXPECT_EQ(assignment.GetTypeName(), "IntParameter");
    EXPECT_EQ(assignment.GetValueText(false), "+2");
}

// ---- Peak levels and temperature

TEST(PeakLevelMeters, LevelsAreHundredthsOfADecibelHeldToTheRange)
{
    auto model = [](float amplitude) {
        // The logarithm of 0 is minus infinity, so silence is given the bottom of the range
        // directly.
        double db = amplitude > 0.0f ? 20.0 * std::log10(double(amplitude)) : -96.0;
        // Limits both ends before rounding: 1e-7 is -140 dB and becomes -9600, while 10.0 is +20
        // dB and becomes 1200.
        db = std::min(12.0, std::max(-96.0, db));
        return int32_t(std::lround(db * 100.0));
    };
    for (float amplitude : {0.0f, 1.0f, 4.0f, 0.5f, 0.25f, 1e-7f, 10.0f, 0.7071f})
        EXPECT_EQ(StereoInputOutputSignalMeter::ToHundredthsOfDb(amplitude), model(amplitude)) << amplitude;
    // 20 * log10(0.5) is about -6.02 dB, hence -602. An amplitude of 4.0 is about 12.04 dB and is
    // held to 12.
    EXPECT_EQ(StereoInputOutputSignalMeter::ToHundredthsOfDb(0.5f), -602);
    EXPECT_EQ(StereoInputOutputSignalMeter::ToHundredthsOfDb(4.0f), 1200);
}

TEST(PeakLevelMeters, ATickShowsTheHighestLevelOfThePeriod)
{
    StereoInputOutputSignalMeter meters;
    EXPECT_STREQ(meters.GetName(), "I/O Meters");
    EXPECT_EQ(IntOf(meters.GetOutputLeft()), -9600);
    meters.Start(false);
    meters.Update(0.1f, 0.0f, 0.5f, 1.0f);
    // The arguments are input left, input right, output left and output right. The second call is
    // higher only on input left, so that channel takes the new level and the outputs keep the
    // first one.
    meters.Update(0.2f, 0.0f, 0.25f, 0.5f);
    for (TimedMeterValue* meter :
         {&meters.GetInputLeft(), &meters.GetInputRight(), &meters.GetOutputLeft(), &meters.GetOutputRight()})
        meter->timerCallback();
    EXPECT_EQ(IntOf(meters.GetInputLeft()), StereoInputOutputSignalMeter::ToHundredthsOfDb(0.2f));
    EXPECT_EQ(IntOf(meters.GetInputRight()), -9600);
    EXPECT_EQ(IntOf(meters.GetOutputLeft()), -602);
    EXPECT_EQ(IntOf(meters.GetOutputRight()), 0);
    // With no update since the last tick the level must fall to -9600. Falling to 0 would be wrong
    // on this scale, where 0 is an amplitude of 1.0.
    meters.GetOutputLeft().timerCallback();
    EXPECT_EQ(IntOf(meters.GetOutputLeft()), -9600) << "a silent period";
    meters.Stop();
}

TEST(CpuTemperature, NegativeReadingsShowZeroAndValuesShowDegrees)
{
    CpuTemperatureMeter meter;
    meter.Start(false);
    // Stored straight into the cell because raising keeps the larger value and would leave a
    // negative reading out.
    meter.GetAccumulatorCell().store(-5000);
    meter.timerCallback();
    EXPECT_EQ(IntOf(meter), 0);
    // Readings are in thousandths of a degree and the text has two decimals: 45230 becomes 45.23.
    meter.GetAccumulatorCell().store(45230);
    meter.timerCallback();
    EXPECT_EQ(meter.GetValueText(false), "45.23");
    std::string text;
    CpuTemperatureMeterDescriptor.ConvertValueToText(text, IntValue(90000));
    EXPECT_EQ(text, "90.00");
    EXPECT_EQ(CpuTempStealThresholdDescriptor.GetMaximumInt(), 90000);
}

TEST(CpuTemperature, TheHottestThermalZoneFeedsTheMeter)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    // The removal that follows clears what an earlier run with the same id may have left.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-thermal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // The cooling device has the highest figure on purpose: if it were taken for a zone, the meter
    // would show 99999 and the file count would be 3.
    for (const auto& [zone, value] : {std::pair{"thermal_zone0", "41000"}, std::pair{"thermal_zone1", "52500"},
                                      std::pair{"cooling_device0", "99999"}}) {
        std::filesystem::create_directories(root / zone);
        std::ofstream(root / zone / "temp") << value << "\n";
    }
    ThermalZoneReader reader(root.string());
    EXPECT_EQ(reader.GetZoneFiles().size(), 2u);
    CpuTemperatureMeter meter;
    // The lambda holds a reference to the reader, which must therefore outlive the meter;
    // declaring the reader first ensures that.
    meter.SetSource([&reader](int32_t& milliCelsius) { return reader.Read(milliCelsius); });
    meter.Start(false);
    meter.timerCallback();
    // The tick asks the source itself, with nothing raised beforehand, and shows the higher of
    // 41000 and 52500.
    EXPECT_EQ(IntOf(meter), 52500);

    // A missing directory must give a reader without zones and not an exception.
    EXPECT_FALSE(ThermalZoneReader((root / "absent").string()).HasZones());
    // The checks above use EXPECT, which lets the test go on after a failure, so a failed check
    // does not skip this removal.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace SystemMetersTests
} // namespace Corvane
