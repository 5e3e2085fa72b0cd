// A parameter of a performance modulated by one of the performance's modulators and by
// the voices' velocities: its value per lane of a four-voice vector, tick after tick, and
// no allocation on the way.
#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "DynamicModulatorList.h"
#include "Engine.h"
#include "EngineContext.h"
#include "Modulation.h"
#include "ModulationFixture.h"
#include "Performance.h"
#include "TestEngine.h"
#include "TestModulatorKinds.h"

namespace Corvane {
namespace PerLaneModulationTests {
namespace {

using Testing::RampModulator;

constexpr int32_t kVelocitySource = 253;
constexpr int kTicks = 24;

// The velocity source's unipolar scale.
double Unipolar(int32_t v)
{
    return v <= 64 ? v / 128.0 : (v - 127) / 126.0 + 1.0;
}

class PerLaneModulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        performance.AddParameter(&level, "Level", &descriptor, IntValue(kStored), 1);
        ASSERT_EQ(performance.GetModulatorList().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        DynamicModulator& slot = *performance.GetModulatorList().GetSlot(0);
        slot.GetTypeParameter().SetValue(IntValue(RampModulator::kKind), kChangeModeDirect);
        Modulate(Performance::kFirstModulatorSourceId, kRampIntensity);
        Modulate(kVelocitySource, kVelocityIntensity);
        engine->AdvanceBlockCounter();
        for (int32_t lane = 0; lane < 4; ++lane)
            vector.StartLane(lane, 60 + lane, kVelocities[size_t(lane)]);
        vector.SetPerformance(&performance);
    }
    void TearDown() override
    {
        performance.GetModulatorList().CompleteFixedCostChanges();
        level.DeleteAllChildObjects();
        performance.RemoveChildren(performance.IndexOfChild(&level), 1, false);
        performance.ReleaseModulatorList();
    }
    void Modulate(int32_t source, int32_t intensity)
    {
        level.CreateChildObjects(-1, 1, kChangeModeDirect);
        auto& modulation = static_cast<Modulation&>(*level.GetServerChild(level.GetNumChildren() - 1));
        modulation.GetSourceSelector().SetValue(IntValue(source), kChangeModeDirect);
        modulation.GetIntensityParameter().SetValue(IntValue(intensity), kChangeModeDirect);
    }
    // floor(0.5 + clamp(n + sum of source x intensity / span, lo, hi) x span), the span 100.
    static int32_t Expected(double ramp, int32_t velocity)
    {
        const double sum = ramp * kRampIntensity / 100.0 + Unipolar(velocity) * kVelocityIntensity / 100.0;
        return int32_t(std::floor(0.5 + std::clamp(kStored / 100.0 + sum, -1.0, 1.0) * 100.0));
    }

    static constexpr int32_t kStored = 10;
    static constexpr int32_t kRampIntensity = 50;
    static constexpr int32_t kVelocityIntensity = -40;
    static constexpr std::array<int32_t, 4> kVelocities{127, 64, 1, 100};

    Testing::TestKindRegistration kinds;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    BasicParameterDescriptor descriptor{"Per Lane Level", -100, 100, nullptr, ParameterDescriptor::kNumericInt,
                                        nullptr,          true, true};
    IntParameter level;
};

TEST_F(PerLaneModulationTest, TwoModulationsGiveEachLaneItsValueAtEveryTick)
{
    ASSERT_TRUE(performance.GetModulatorList().AllocateFixedCosts(&performance, &vector));
    Testing::ModulationTickDriver driver(engine.GetContext(), 120.0f);
    driver.AddPerformance(performance);
    driver.AddCommonList(performance.GetModulatorList(), vector);
    std::array<std::array<int32_t, 4>, kTicks> values{};
    driver.AddTickHandler([&](int64_t tick) { values[size_t(tick)] = level.GetModulatedValue(&vector); });

    ASSERT_EQ(level.GetModulatedValue(nullptr), (std::array<int32_t, 4>{kStored, kStored, kStored, kStored}));
    {
        Testing::CountingAllocator::AudioThreadWindow window;
        driver.Run(kTicks);
    }
    if (Testing::CountingAllocator::AreHooksInstalled()) {
        EXPECT_TRUE(Testing::StayedRealTime());
    }

    for (int tick = 0; tick < kTicks; ++tick) {
        // The ramp climbs 0.1 per tick, the same in every lane.
        const double ramp = 0.1 * (tick + 1);
        for (size_t lane = 0; lane < 4; ++lane)
            EXPECT_EQ(values[size_t(tick)][lane], Expected(ramp, kVelocities[lane]))
                << "tick " << tick << " lane " << lane;
    }
    // Spot checks: the first tick, the clamp at the top, reached by the softest voice first,
    // and the last tick.
    EXPECT_EQ(values[0], (std::array<int32_t, 4>{-25, -5, 15, -16}));
    EXPECT_EQ(values[16][2], 95);
    EXPECT_EQ(values[18][2], 100);
    EXPECT_EQ(values[kTicks - 1], (std::array<int32_t, 4>{90, 100, 100, 99}));
}

} // namespace
} // namespace PerLaneModulationTests
} // namespace Corvane
