/*
 * Runs five kinds of lane in one generator and checks two properties of its ticks: the output
 * repeats exactly from one run to the next, and ticking stays real-time. The fixture's SetUp()
 * builds the lanes and sets their order, and Run() starts the generator and records what the lanes
 * wrote for each tick. The allocation check drives Start() and Tick() directly, because Run()
 * allocates a vector of its own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "PitchLane.h"
#include "PulseWidthLane.h"
#include "ShapeLane.h"
#include "StepLaneFixture.h"
#include "VectorEGLane.h"
#include "VolumeLane.h"

namespace Corvane {
namespace {

using Testing::StepLaneFixture;

// The gate, volume, pitch, vector EG and shape lanes together, in the wave sequencer's
// order, with random step orders and shaped values: ticks allocate nothing, and the same
// run gives the same values.
class VoiceLanesTogether : public StepLaneFixture
{
protected:
    void SetUp() override
    {
        StepLaneFixture::SetUp();
        auto& gate = AddLane<PulseWidthLane>(kLaneTypeGate, 3);
        auto& volume = AddLane<VolumeLane>(kLaneTypeVolume, 4);
        auto& pitch = AddLane<PitchLane>(kLaneTypePitch, 5);
        auto& vectorEG = AddLane<VectorEGLane>(kLaneTypeVectorEG, 3);
        auto& shape = AddLane<ShapeLane>(kLaneTypeShape, 2);
        // The steps get gate values 20, 50 and 80 and X positions -60, 0 and 60, so a wrong step
        // shows in the recorded values.
        for (int32_t i = 0; i < 3; ++i) {
            gate.GetSteps().GetTypedStep(i)->GetStepValue().SetValue(IntValue(30 * i + 20), kChangeModeDirect);
            vectorEG.GetSteps().GetTypedStep(i)->GetXPosition().SetValue(IntValue(60 * i - 60), kChangeModeDirect);
        }
        for (int32_t i = 0; i < 4; ++i)
            volume.GetSteps().GetTypedStep(i)->GetVolume().SetValue(IntValue(-100 * i), kChangeModeDirect);
        for (int32_t i = 0; i < 5; ++i)
            pitch.GetSteps().GetTypedStep(i)->GetTranspose().SetValue(IntValue(3 * i - 6), kChangeModeDirect);
        shape.GetSteps().GetTypedStep(1)->GetShape().SetValue(IntValue(2), kChangeModeDirect);
        volume.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
        pitch.GetUseShape().SetValue(IntValue(1), kChangeModeDirect);
        pitch.GetUseScale().SetValue(IntValue(1), kChangeModeDirect);
        pitch.GetSequenceControl().GetRandomization().SetValue(IntValue(1), kChangeModeDirect);
        // The table is indexed by lane type number, so type 5 gets rank 0 and type 9 gets rank 2.
        // The lane indices are refreshed once, after all ten ranks are set.
        const int32_t ranks[] = {9, 8, 7, 6, 5, 0, 1, 3, 4, 2};
        for (int32_t type = 0; type < 10; ++type)
            generator.GetLaneList().SetTypeRank(type, ranks[type]);
        generator.GetLaneList().RefreshLaneIndices();
    }
    std::vector<float> Run(int32_t ticks)
    {
        std::vector<float> values;
        // Each tick records four pitches, four volumes, one gate level and one output value, ten
        // floats in all; 2000 ticks give 20000.
        values.reserve(size_t(ticks) * 10);
        Start();
        for (int32_t tick = 0; tick < ticks; ++tick) {
            Tick();
            for (int32_t voice = 0; voice < 4; ++voice) {
                values.push_back(patch.pitch[size_t(voice)]);
                values.push_back(patch.volume[size_t(voice)]);
            }
            values.push_back(patch.gateLevel[0]);
            values.push_back(blocks[0].outputs[2].values[0]);
        }
        return values;
    }
};

TEST_F(VoiceLanesTogether, TicksAllocateNothingAndRepeat)
{
    const std::vector<float> first = Run(2000);
    // The comparison is exact. It needs Start() to bring the lanes and their random step order
    // back to the same beginning.
    EXPECT_EQ(Run(2000), first);
    // This comes after the repeat check, which therefore also runs in builds without the
    // allocation hooks.
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    // Starting happens before the window opens, so only the ticks are watched. The inner scope
    // closes the window before the result is read.
    Start();
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        for (int32_t tick = 0; tick < 10000; ++tick)
            Tick();
    }
    EXPECT_TRUE(Testing::StayedRealTime());
}

} // namespace
} // namespace Corvane
