// The playing performance's vector envelope on the engine, rendered block by block by the
// offline stepper: its notes take entries of the context's pool, and the fixed block of
// its slot follows the channel's gate through the envelope's points.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "ClassicVectorEG.h"
#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "MidiMessage.h"
#include "MidiStatus.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingPerformanceFixture.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "TestEngine.h"
#include "VectorEGPool.h"

namespace Corvane {
namespace PerformanceVectorEGEngineTests {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;

TestEngine::Options WithVectorEG()
{
    TestEngine::Options options;
    options.performanceVectorEG = true;
    return options;
}

class PerformanceVectorEGEngine : public Testing::PlayingPerformanceFixture
{
protected:
    static constexpr std::array<int32_t, 5> kTicks = {5, 8, 3, 6, 4};

    PerformanceVectorEGEngine() : PlayingPerformanceFixture(WithVectorEG()) {}

    VectorEGPool& Pool() { return *engine->GetVectorEGPool(); }
    // On the audio owner thread, as the sub-rate event processor hands them on.
    void Send(uint8_t status, uint8_t data1, uint8_t data2)
    {
        const uint8_t bytes[3] = {status, data1, data2};
        Qmt().DispatchMidiEvent(MidiMessageContext(), MidiMessage(bytes, 3));
    }
    // The point a held note plays in the given tick of its envelope (the first is 1).
    static int32_t HeldPoint(int32_t ticks)
    {
        int32_t point = 0;
        for (int32_t left = ticks; left >= kTicks[size_t(point)];) {
            left -= kTicks[size_t(point)];
            point = point == 3 ? 0 : point + 1;
        }
        return point;
    }
};

TEST_F(PerformanceVectorEGEngine, TheSlotsEnvelopeRunsWithTheGateAndItsNotesTakeEntries)
{
    Performance* performance = Play();
    ASSERT_NE(performance, nullptr);
    Between([&] {
        ClassicVectorEG& envelope = performance->GetVectorEG();
        envelope.GetLoopRepeatCount().SetValue(IntValue(127), kChangeModeDirect);
        TimingLane& timing = envelope.GetTimingLane();
        timing.GetCrossfadeType().SetValue(IntValue(0), kChangeModeDirect);
        for (int32_t i = 0; i < 5; ++i)
            timing.GetSteps().GetTimingStep(i)->GetDurationTimeParameter().SetValue(IntValue(kTicks[size_t(i)]),
                                                                                    kChangeModeDirect);
    });
    const int slot = performance->GetSlotIndex();
    VectorEGPool::Params& fixed = Pool().GetFixedBlock(slot);
    Blocks(4);
    EXPECT_FALSE(fixed.running) << "no gate, no envelope";

    Send(MidiStatus::kNoteOn, 60, 100);
    EXPECT_EQ(Pool().GetNumActive(), 1) << "the note took an entry";
    int32_t ticks = 0;
    ASSERT_TRUE(BlocksUntil([&] { return fixed.running; }));
    ticks = 1;
    EXPECT_EQ(fixed.owningGenerator, &performance->GetVectorEG());
    for (; ticks < 60; ++ticks) {
        ASSERT_EQ(fixed.playingTimingStep, HeldPoint(ticks)) << "tick " << ticks;
        Blocks(1);
    }
    Send(MidiStatus::kNoteOff, 60, 0);
    EXPECT_EQ(Pool().GetNumActive(), 0) << "no voice followed the note: its entry went back";
    Blocks(2);
    EXPECT_EQ(fixed.timingLaneState.step, ClassicVectorEG::kReleasePoint) << "the gate fell";

    // The performance-level source reads the slot's fixed block.
    ModulationSource* source = performance->FindModulationSource(ModulationSourcePerformanceVectorEG::kFirstId);
    ASSERT_NE(source, nullptr);
    FourFloats value;
    source->GetValue(value, &performance->GetChannelValueSet(false), 0);
    EXPECT_EQ(value, Pool().GetOutputValue(performance, 0));
}

} // namespace
} // namespace PerformanceVectorEGEngineTests
} // namespace Corvane
