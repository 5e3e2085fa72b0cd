// The number generator on the four lanes of a test voice vector: its set value, its
// random values per trigger from a set seed, its seeding, enablement and stored form.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "AudioThreadExpectations.h"
#include "CountingAllocator.h"
#include "CpuInfo.h"
#include "DynamicModulatorList.h"
#include "ModulationFixture.h"
#include "NumberGenerator.h"
#include "Performance.h"
#include "TestEngine.h"

namespace Corvane {
namespace NumberGeneratorTests {
namespace {

// A lane takes part in a tick when its mask is -1, with all bits set, and is left out when it is
// 0.
constexpr FourInts kAllLanes{-1, -1, -1, -1};
constexpr int32_t kVelocitySource = 253;
constexpr uint32_t kMultiplier = 196314165u;
constexpr uint32_t kIncrement = 907633515u;

// Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The step is restated here
// so that the generator is compared with a calculation of its own.
uint32_t Next(uint32_t state)
{
    return state * kMultiplier + kIncrement;
}
// The state is read as a signed number and divided by 2^31: 0x40000000 gives 0.5 and 0x80000000
// gives -1. States just below 2^31 round up to 2^31 as floats and would give 1, so the result is
// held to the largest float below 1.
float ValueOf(uint32_t state)
{
    return std::min(float(int32_t(state)) / 2147483648.0f, std::nextafter(1.0f, 0.0f));
}

// The value needs more than 32 bits, so the seeding test also covers the cut to the low half,
// 0x23456789.
uint64_t FixedCounter()
{
    return 0x123456789ull;
}

class NumberGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(performance.GetModulatorList().CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        vector.SetPerformance(&performance);
        // This generator is built directly on the slot and is owned by the test. The slot's own
        // modulator is left alone, except in the kind table test.
        generator = std::make_unique<NumberGenerator>(Slot(), 1, true);
        NewBlock();
    }
    void TearDown() override
    {
        // The generator refers to the slot it was built on, so it has to go before the list is
        // released.
        generator.reset();
        performance.ReleaseModulatorList();
    }

    DynamicModulator& Slot() { return *performance.GetModulatorList().GetSlot(0); }
    void NewBlock()
    {
        block = static_cast<NumberGeneratorSubRateParams*>(generator->CreateSubRateParams(memory));
        // Replaces the seed taken from the cycle counter and the addresses. The block's random
        // state is then kSeed, and the expected sequences start from it.
        block->SeedRandom(7u, kSeed);
    }
    void Set(ServerObject& parameter, int32_t value) { parameter.SetValue(IntValue(value), kChangeModeDirect); }
    // The trigger fires on velocity rising through 50 %.
    void TriggerOnVelocity()
    {
        Set(generator->GetTrigger().GetSourceSelector(), kVelocitySource);
        // All lanes begin well below the threshold, so a later 127 is a rise through it. A lane
        // that started high could not fire.
        for (int32_t lane = 0; lane < 4; ++lane)
            vector.SetVelocity(lane, 10);
    }
    float Value(int lane) const { return block->outputs[0].values[size_t(lane)]; }

    static constexpr uint32_t kSeed = 0xdeadbeefu;
    Testing::TestEngine engine;
    Performance performance{"", &engine.GetContext()};
    Testing::TestVoiceVector vector{&engine.GetContext()};
    std::unique_ptr<NumberGenerator> generator;
    // Blocks are constructed in this raw memory, so there is nothing to delete. Creating another
    // block overwrites the one that block points at.
    alignas(ModulatorBase::kSubRateParamsAlignment) unsigned char memory[ModulatorBase::kSubRateParamsCapacity];
    NumberGeneratorSubRateParams* block = nullptr;
};

TEST_F(NumberGeneratorTest, TheKindTableBuildsIt)
{
    // Here the slot builds the modulator through its type parameter, unlike the fixture's
    // generator, so a missing entry in the kind table would show as a failed cast.
    Set(Slot().GetTypeParameter(), NumberGenerator::kKind);
    auto* built = dynamic_cast<NumberGenerator*>(Slot().GetModulator());
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(built->GetModulatorTypeName(), "Number Generator");
    EXPECT_STREQ(built->GetShortTypeName(), "Num Generator");
    EXPECT_EQ(built->GetFixedCost(), 1000);
    EXPECT_EQ(built->GetSourceCategory(), 4);
    EXPECT_EQ(Slot().GetNameParameter().GetStoredValue(), "Performance Num Generator 1");
    ASSERT_EQ(built->GetNumChildren(), 3);
    EXPECT_STREQ(built->GetServerChild(0)->GetName(), "Trigger");
    EXPECT_STREQ(built->GetServerChild(1)->GetName(), "Value");
    EXPECT_STREQ(built->GetServerChild(2)->GetName(), "Random");
}

TEST_F(NumberGeneratorTest, SetValueInEveryLaneEveryTick)
{
    struct Case
    {
        int32_t value;
        float expected;
    };
    // The stored value counts hundredths of a percent: 1234 is 12.34 % and comes out as 0.1234,
    // while -10000 gives the lower limit of -1.
    for (const Case& c : {Case{5000, 0.5f}, Case{-10000, -1.0f}, Case{1234, 0.1234f}, Case{0, 0.0f}}) {
        Set(generator->GetValueParameter(), c.value);
        // A leftover step makes the check below meaningful: the tick itself has to write the 0.
        block->outputs[0].steps.fill(0.3f);
        // Lanes outside the mask get the value too.
        generator->ProcessSubRate(vector, *block, FourInts{-1, 0, 0, -1});
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_FLOAT_EQ(Value(lane), c.expected) << c.value;
            EXPECT_EQ(block->outputs[0].steps[size_t(lane)], 0.0f);
        }
    }
}

TEST_F(NumberGeneratorTest, RandomValuesComeFromOneSequenceInLaneOrder)
{
    Set(generator->GetRandom(), 1);
    TriggerOnVelocity();
    uint32_t state = kSeed;
    // Starting lanes 2 then 0 draws two values in that order.
    ASSERT_TRUE(generator->StartVoiceLane(vector, *block, 2));
    ASSERT_TRUE(generator->StartVoiceLane(vector, *block, 0));
    state = Next(state);
    EXPECT_EQ(Value(2), ValueOf(state));
    state = Next(state);
    EXPECT_EQ(Value(0), ValueOf(state));
    EXPECT_EQ(Value(1), 0.0f) << "a lane not started is 0";
    ASSERT_TRUE(generator->StartVoiceLane(vector, *block, 1));
    ASSERT_TRUE(generator->StartVoiceLane(vector, *block, 3));
    // Lanes 1 and 3 took one number each when they started, so the expected state moves on by two.
    state = Next(Next(state));

    // No lane fires: the values stay.
    const FourFloats before = block->outputs[0].values;
    generator->ProcessSubRate(vector, *block, kAllLanes);
    EXPECT_EQ(block->outputs[0].values, before);

    // Lanes 3 and 1 fire in one tick: lane 1 takes the first value.
    vector.SetVelocity(3, 127);
    vector.SetVelocity(1, 127);
    generator->ProcessSubRate(vector, *block, kAllLanes);
    state = Next(state);
    EXPECT_EQ(Value(1), ValueOf(state));
    state = Next(state);
    EXPECT_EQ(Value(3), ValueOf(state));
    EXPECT_EQ(Value(0), before[0]);
    EXPECT_EQ(Value(2), before[2]);

    // A firing lane outside the mask keeps its value.
    vector.SetVelocity(0, 127);
    vector.SetVelocity(2, 127);
    generator->ProcessSubRate(vector, *block, FourInts{0, 0, -1, 0});
    EXPECT_EQ(Value(0), before[0]);
    // One step on from the state is right only if lane 0, which is masked out, drew no number
    // although its velocity rose too.
    EXPECT_EQ(Value(2), ValueOf(Next(state)));
}

TEST_F(NumberGeneratorTest, RandomValuesStayBelowOneAndReachMinusOne)
{
    // The state before the one that gives 2^31: (2^31 - c) x a^-1 modulo 2^32.
    uint32_t inverse = 1;
    // Each round doubles the number of correct low bits of the inverse. An odd multiplier has one
    // correct bit to begin with, so five rounds give 2, 4, 8, 16 and then all 32.
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kMultiplier * inverse;
    ASSERT_EQ(inverse * kMultiplier, 1u);
    block->blockRandom = (0x80000000u - kIncrement) * inverse;
    EXPECT_EQ(NumberGenerator::NextRandomValue(*block), -1.0f);
    EXPECT_EQ(block->blockRandom, 0x80000000u);
    // The states just below 2^31 round to 2^31 as floats; they still give less than 1.
    for (uint32_t top = 0x7fffffc0u; top != 0x80000000u; ++top) {
        block->blockRandom = (top - kIncrement) * inverse;
        const float value = NumberGenerator::NextRandomValue(*block);
        ASSERT_LT(value, 1.0f) << top;
        ASSERT_GT(value, 0.9999999f) << top;
    }
}

TEST_F(NumberGeneratorTest, ANewBlockIsSeededFromTheCounterAndItsAddresses)
{
    CpuInfo::SetCycleCounter(&FixedCounter);
    auto* fresh = static_cast<NumberGeneratorSubRateParams*>(generator->CreateSubRateParams(memory));
    // The counter is put back before the first check, so that a failure cannot leave the fixed one
    // in place for other tests.
    CpuInfo::SetCycleCounter(nullptr);
    const auto counter = uint32_t(FixedCounter());
    // Lane 0 starts from the low half of the counter plus the address of the field divided by 8.
    // Each further lane is derived from the one before it as ~(5 * lane).
    uint32_t lane = counter + uint32_t(uintptr_t(&fresh->laneRandom[0]) >> 3);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fresh->laneRandom[i], lane) << i;
        lane = ~(5u * lane);
    }
    EXPECT_EQ(fresh->blockRandom, counter + uint32_t(uintptr_t(&fresh->blockRandom) >> 3));
    EXPECT_EQ(fresh->outputs[0].values, (FourFloats{}));
    EXPECT_EQ(fresh->laneActive, (FourInts{}));
}

TEST_F(NumberGeneratorTest, RandomModeSwitchesTheEnablement)
{
    // The set value and the trigger exclude each other: with random off the value is editable and
    // the trigger is not, and switching random on turns both round.
    EXPECT_TRUE(generator->GetValueParameter().IsEnabled());
    EXPECT_FALSE(generator->GetTrigger().IsEnabled());
    Set(generator->GetRandom(), 1);
    EXPECT_FALSE(generator->GetValueParameter().IsEnabled());
    EXPECT_TRUE(generator->GetTrigger().IsEnabled());
    Set(generator->GetRandom(), 0);
    EXPECT_TRUE(generator->GetValueParameter().IsEnabled());
    EXPECT_FALSE(generator->GetTrigger().IsEnabled());
    Set(generator->GetValueParameter(), -2500);
    generator->ProcessSubRate(vector, *block, kAllLanes);
    EXPECT_FLOAT_EQ(Value(2), -0.25f) << "the next tick outputs the set value";
}

TEST_F(NumberGeneratorTest, TicksAllocateNothing)
{
    if (!Testing::CountingAllocator::AreHooksInstalled())
        GTEST_SKIP() << "no counting allocator in this build";
    TriggerOnVelocity();
    for (const int32_t random : {0, 1}) {
        // The parameter is set before the window opens, since only starting lanes and ticking are
        // held to the audio thread's rules.
        Set(generator->GetRandom(), random);
        {
            Testing::CountingAllocator::AudioThreadWindow window;
            for (int32_t lane = 0; lane < 4; ++lane)
                generator->StartVoiceLane(vector, *block, lane);
            for (int tick = 0; tick < 200; ++tick) {
                // The lanes take turns, and each gets 10 and 127 alternately: lane 0 gets 10 at
                // tick 0, 127 at tick 4 and 10 at tick 8. The trigger therefore keeps firing
                // inside the window.
                vector.SetVelocity(tick & 3, (tick & 4) != 0 ? 127 : 10);
                generator->ProcessSubRate(vector, *block, kAllLanes);
            }
        }
        EXPECT_TRUE(Testing::StayedRealTime());
    }
}

std::string StoredOf(const NumberGenerator& generator)
{
    TavuProtocolMessage::NumberGenerator message;
    generator.WriteToMessage(message);
    return message.SerializeAsString();
}

TEST_F(NumberGeneratorTest, StoredFormRoundTrips)
{
    for (const bool filled : {false, true}) {
        NumberGenerator written(Slot(), 1, true);
        if (filled) {
            Set(written.GetValueParameter(), -4321);
            Set(written.GetRandom(), 1);
            Set(written.GetTrigger().GetSourceSelector(), kVelocitySource);
            Set(written.GetTrigger().GetThresholdParameter(), 30);
        }
        const std::string stored = StoredOf(written);
        TavuProtocolMessage::NumberGenerator message;
        ASSERT_TRUE(message.ParseFromString(stored));
        // The message holds percent, so the stored -4321 is written as -43.21.
        EXPECT_FLOAT_EQ(message.value_percent().value(), filled ? -43.21f : 0.0f);
        NumberGenerator read(Slot(), 1, true);
        read.ReadFromMessage(message);
        EXPECT_EQ(StoredOf(read), stored) << filled;
        EXPECT_EQ(read.GetValueParameter().GetStoredValue(), written.GetValueParameter().GetStoredValue());
        // The enablement is not a stored field of its own. Reading the random switch has to bring
        // it about, so it is on in the filled case alone.
        EXPECT_EQ(read.GetTrigger().IsEnabled(), filled);
    }
}

} // namespace
} // namespace NumberGeneratorTests
} // namespace Corvane
