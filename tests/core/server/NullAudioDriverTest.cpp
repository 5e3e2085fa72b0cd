#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Engine.h"
#include "EngineCallQueue.h"
#include "EngineContext.h"
#include "CountingAllocator.h"
#include "EngineFixture.h"
#include "FixedStepCycleCounter.h"
#include "MidiMessage.h"
#include "NullAudioDriver.h"
#include "OfflineBlockStepper.h"
#include "PlayedPerformance.h"
#include "SubrateEventProcessor.h"
#include "TestEngine.h"
#include "TestVoiceModel.h"
#include "VoicePool.h"

// The null driver's wakes on a clock of the test's own, with the real engine and the test
// voice model: what the driver's thread would do, wake by wake, with nothing left to timing.
namespace Corvane {
namespace {
using namespace Testing;
using Clock = NullAudioDriver::Clock;

Clock::time_point fakeNow;
Clock::time_point FakeNow()
{
    return fakeNow;
}

constexpr auto kBlock = std::chrono::nanoseconds(NullAudioDriver::kBlockNanoseconds);
// As the program runs it: four blocks a buffer, four buffers a rest wake.
constexpr int kBufferBlocks = 4;
constexpr auto kBuffer = kBlock * kBufferBlocks;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kDamper = 64;
// A peer that sends one message after another, each once the last was answered.
constexpr auto kMessageSpacing = std::chrono::microseconds(100);

int64_t Micros(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

class NullDriverWakes : public ::testing::Test
{
protected:
    NullDriverWakes() : driver(&engine.GetContext(), &FakeNow)
    {
        // The stepper keeps the audio owner thread: the driver's wakes run on this one.
        EXPECT_TRUE(played.RenderUntilActive());
        stepper.Render(kSettlingBlocks);
        fakeNow = Clock::time_point(std::chrono::seconds(1000));
        start = fakeNow;
        firstBlock = engine->GetBlockCounter();
        driver.SetBlocksPerWake(kBufferBlocks);
        sleep = driver.Wake();
        Settle();
    }

    static OfflineBlockStepper& Started(OfflineBlockStepper& stepper)
    {
        stepper.Start();
        return stepper;
    }
    Doorbell& Bell() { return engine->GetEngineCallQueue().GetDoorbell(); }
    VoicePool& Pool() { return *engine->GetVoicePool(); }

    // The driver's thread wakes where its sleep ends, and at once for a ring while its sleep
    // ends on one (a ring that came while it did not waits for the next such sleep).
    void Settle()
    {
        while (sleep.endsOnArrival && Bell().Wait(Clock::time_point()))
            sleep = driver.Wake();
    }
    void AdvanceTo(Clock::time_point time)
    {
        while (sleep.until <= time) {
            fakeNow = std::max(fakeNow, sleep.until);
            sleep = driver.Wake();
            Settle();
        }
        fakeNow = time;
    }
    void Advance(Clock::duration duration) { AdvanceTo(fakeNow + duration); }
    // To a rest wake of the driver's own, then the given blocks and a bit into its sleep.
    void IntoRestWake(int blocks)
    {
        AdvanceTo(sleep.until);
        Advance(kBlock * blocks + kBlock / 4);
    }
    // A message of a peer, queued as the event service queues it.
    bool Send(uint8_t status, uint8_t key, uint8_t value)
    {
        const uint8_t bytes[3] = {status, key, value};
        const bool queued =
            engine->GetEngine()->GetSubrateEventProcessor()->EnqueueMidi(nullptr, MidiMessage(bytes, 3));
        Settle();
        return queued;
    }
    // The engine block whose time the clock is in.
    uint32_t BlockOfNow() const { return firstBlock + uint32_t((fakeNow - start) / kBlock); }
    bool AtRest() { return !engine->GetAudioThreadManager().HasVoiceVectors(); }
    // Advances until a voice started since the log began, at most by the bound; the time it took.
    Clock::duration TimeToStart(Clock::duration bound)
    {
        const auto arrival = fakeNow;
        while (TestVoiceStartLog::GetInstance().GetStarts().empty() && fakeNow - arrival < bound)
            Advance(kStartStep);
        return fakeNow - arrival;
    }

    static constexpr int kSettlingBlocks = 300;
    static constexpr auto kStartStep = std::chrono::microseconds(50);
    FixedStepCycleCounter cycles;
    // Registered before the context is made.
    int32_t modelIndex = TestVoiceModel::Register();
    TestEngine engine;
    OfflineBlockStepper stepper{engine.GetContext()};
    PlayedPerformance played{engine.GetContext(), Started(stepper), 1};
    NullAudioDriver driver;
    NullAudioDriver::Sleep sleep;
    Clock::time_point start;
    uint32_t firstBlock = 0;
};

// A note sent while nothing sounds starts its voice as one sent while a key is held: in the
// buffer of the next callback of the device's time, wherever in the sixteen blocks of a rest
// wake it arrives, at most a buffer after it was sent.
TEST_F(NullDriverWakes, ANoteAtRestStartsAsSoonAsOneWhileBusy)
{
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    for (const bool busy : {false, true}) {
        if (busy) {
            Send(kNoteOn, 100, 100);
            Advance(kBuffer * 2);
        }
        for (int phase = 0; phase < NullAudioDriver::kBlocksPerWakeAtRest; ++phase) {
            SCOPED_TRACE(testing::Message() << (busy ? "busy" : "at rest") << ", phase " << phase);
            IntoRestWake(phase);
            ASSERT_EQ(AtRest(), !busy);
            log.StartRecording();
            const uint32_t arrivedIn = BlockOfNow();
            const auto nextCallback = start + kBuffer * ((fakeNow - start) / kBuffer + 1);
            const int64_t expected = Micros(nextCallback - fakeNow);
            ASSERT_TRUE(Send(kNoteOn, 60, 100));
            const int64_t took = Micros(TimeToStart(std::chrono::milliseconds(100)));
            ASSERT_FALSE(log.GetStarts().empty());
            // Found within the step that passes the callback.
            EXPECT_GE(took, expected);
            EXPECT_LT(took, expected + Micros(kStartStep));
            EXPECT_LE(took, Micros(kBuffer));
            const int32_t startedIn = int32_t(log.GetStarts().front().block);
            EXPECT_GE(startedIn - int32_t(arrivedIn), 1);
            EXPECT_LE(startedIn - int32_t(arrivedIn), kBufferBlocks);
            Send(kNoteOff, 60, 0);
            AdvanceTo(fakeNow + std::chrono::milliseconds(200));
        }
    }
}

// Rounds as a peer plays them: a short note, then the note-offs of every key (or the damper
// lifted), and once the meters read no voice, at once a note-on. The note-offs come in
// faster than a rest wake's sixteen blocks; none of the round's messages may be lost.
TEST_F(NullDriverWakes, NoNoteIsLostAfterAllNotesOffAtRest)
{
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    for (const bool everyKey : {true, false}) {
        for (int round = 0; round < 16; ++round) {
            SCOPED_TRACE(testing::Message()
                         << (everyKey ? "every key's note-off" : "damper up") << ", round " << round);
            // Each round starts in another block of the rest wake.
            IntoRestWake(round);
            ASSERT_TRUE(Send(kNoteOn, 60, 100));
            Advance(std::chrono::milliseconds(30));
            ASSERT_TRUE(Send(kNoteOff, 60, 0));
            Advance(std::chrono::milliseconds(600));
            int lost = 0;
            if (everyKey) {
                for (int key = 0; key < 128; ++key) {
                    lost += Send(kNoteOff, uint8_t(key), 0) ? 0 : 1;
                    Advance(kMessageSpacing);
                }
            } else {
                lost += Send(kControlChange, kDamper, 0) ? 0 : 1;
            }
            while (Pool().GetMeteredVoiceCount() != 0 || Pool().GetMeteredVectorsInUse() != 0)
                Advance(std::chrono::milliseconds(1));
            ASSERT_TRUE(AtRest());
            log.StartRecording();
            lost += Send(kNoteOn, 50, 100) ? 0 : 1;
            EXPECT_EQ(lost, 0);
            TimeToStart(std::chrono::milliseconds(100));
            ASSERT_EQ(log.GetStarts().size(), 1u);
            EXPECT_EQ(log.GetStarts().front().key, 50);
            Send(kNoteOff, 50, 0);
            Advance(std::chrono::milliseconds(300));
        }
    }
}

// A burst of pipelined messages, faster than one a block but slower than the ring fills in a
// buffer, is taken as it comes at rest as well as while a key is held.
TEST_F(NullDriverWakes, ABurstOverflowsTheMidiRingNoMoreAtRestThanWhileBusy)
{
    constexpr int kBurst = 200;
    constexpr auto kPipelined = std::chrono::microseconds(50);
    constexpr uint8_t kHeldKey = 120;
    for (const bool busy : {false, true}) {
        if (busy) {
            Send(kNoteOn, kHeldKey, 100);
            Advance(kBuffer * 2);
        }
        Advance(kBlock * 5);
        ASSERT_EQ(AtRest(), !busy);
        int dropped = 0;
        for (int i = 0; i < kBurst; ++i) {
            dropped += Send(kNoteOff, uint8_t(i % 100), 0) ? 0 : 1;
            Advance(kPipelined);
        }
        EXPECT_EQ(dropped, 0) << (busy ? "busy" : "at rest");
        Advance(std::chrono::milliseconds(50));
        EXPECT_FALSE(engine->GetEngine()->GetSubrateEventProcessor()->HasQueuedMidi());
    }
}

// A call at rest runs after the blocks whose time has passed, so what it reads of the engine
// is at most a buffer away from now, as while a voice sounds, never a rest wake behind.
TEST_F(NullDriverWakes, ACallAtRestSeesTheEngineAsOfNow)
{
    EngineCallQueue& calls = engine->GetEngineCallQueue();
    for (int phase = 0; phase < NullAudioDriver::kBlocksPerWakeAtRest; ++phase) {
        IntoRestWake(phase);
        ASSERT_TRUE(AtRest());
        std::atomic<uint32_t> seen{0};
        std::atomic<bool> ran{false};
        std::thread caller([&] {
            calls.CallAndWait([&] {
                seen = engine->GetBlockCounter();
                ran = true;
            });
        });
        ASSERT_TRUE(WaitFor([&] { return !calls.IsEmpty(); }));
        // Runs on this thread, in one of the wakes.
        const auto queuedAt = fakeNow;
        Settle();
        while (!ran.load() && fakeNow - queuedAt < std::chrono::milliseconds(100))
            Advance(std::chrono::microseconds(50));
        caller.join();
        EXPECT_LE(Micros(fakeNow - queuedAt), Micros(kBuffer)) << "phase " << phase;
        const int32_t behind = int32_t(BlockOfNow()) - int32_t(seen.load());
        EXPECT_LE(behind, kBufferBlocks) << "phase " << phase;
        EXPECT_GE(behind, -kBufferBlocks) << "phase " << phase;
    }
}

// A short note whose note-off comes within the block of its note-on still starts its voice,
// which is released as it starts: at rest and while another key is held.
TEST_F(NullDriverWakes, ANoteOffInTheBlockOfItsNoteOnStartsAndReleasesTheVoice)
{
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    for (const bool busy : {false, true}) {
        if (busy) {
            Send(kNoteOn, 100, 100);
            Advance(kBuffer * 2);
        }
        for (const auto gap : {std::chrono::microseconds(0), std::chrono::microseconds(300)}) {
            if (busy)
                Advance(kBlock * 7 + kBlock / 5);
            else
                IntoRestWake(7);
            ASSERT_EQ(AtRest(), !busy);
            log.StartRecording();
            const int32_t before = Pool().GetMeteredVoiceCount();
            ASSERT_TRUE(Send(kNoteOn, 60, 100));
            Advance(gap);
            ASSERT_TRUE(Send(kNoteOff, 60, 0));
            TimeToStart(std::chrono::milliseconds(100));
            ASSERT_EQ(log.GetStarts().size(), 1u) << "busy " << busy << " gap " << gap.count();
            EXPECT_EQ(log.GetStarts().front().key, 60);
            Advance(std::chrono::milliseconds(200));
            EXPECT_EQ(Pool().GetMeteredVoiceCount(), before) << "released and ended";
        }
    }
}

// The bell rings from any thread, real-time code too; the wakes at rest render blocks as
// the engine does, with nothing allocated and nothing locked.
TEST_F(NullDriverWakes, RingingAndTheWakesAtRestAreRealTimeSafe)
{
    if (!CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "the counting allocator's hooks are not linked into this build";
    {
        CountingAllocator::AudioThreadWindow window;
        for (int i = 0; i < 100; ++i)
            Bell().Ring();
    }
    EXPECT_TRUE(CountingAllocator::GetAudioThreadCounts().IsRealTimeSafe())
        << CountingAllocator::GetAudioThreadCounts();
    ASSERT_TRUE(Bell().Wait(Clock::time_point()));

    IntoRestWake(5);
    TestVoiceStartLog& log = TestVoiceStartLog::GetInstance();
    log.StartRecording();
    const uint8_t bytes[3] = {kNoteOn, 60, 100};
    ASSERT_TRUE(engine->GetEngine()->GetSubrateEventProcessor()->EnqueueMidi(nullptr, MidiMessage(bytes, 3)));
    ASSERT_TRUE(Bell().Wait(Clock::time_point()));
    {
        CountingAllocator::AudioThreadWindow window;
        // The wake the note rings, then the callback that takes it, then rest wakes.
        for (int i = 0; i < 6; ++i) {
            sleep = driver.Wake();
            fakeNow = std::max(fakeNow, sleep.until);
        }
    }
    EXPECT_TRUE(CountingAllocator::GetAudioThreadCounts().IsRealTimeSafe())
        << CountingAllocator::GetAudioThreadCounts();
    EXPECT_EQ(log.GetStarts().size(), 1u);
}

} // namespace
} // namespace Corvane
