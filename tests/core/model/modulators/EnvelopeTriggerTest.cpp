// Envelopes of common slots, started and released by their trigger's source: the rise
// through the threshold starts them, the fall releases them.
#include <gtest/gtest.h>

#include "AlignedAllocation.h"
#include "AnalogAdsr.h"
#include "EngineContext.h"
#include "GeneralEG.h"
#include "ModulationContext.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

constexpr int32_t kSettableSource = 451;

class SourceContext : public ServerObject, public ModulationContext
{
public:
    explicit SourceContext(EngineContext* engine)
        : ServerObject(""), ModulationContext(engine, nullptr, "Envelope Trigger Source", "Envelope Trigger Target")
    {
    }
    Object* GetOwnerObject() const override { return const_cast<SourceContext*>(this); }
    ModulationSource* FindLocalSource(int32_t id) const override
    {
        return id == kSettableSource ? const_cast<Settable*>(&source) : nullptr;
    }

    class Settable : public ModulationSource
    {
    public:
        Settable() : ModulationSource("Settable") {}
        void GetValue(FourFloats& out, const ModulationSourceData*, int) const noexcept override { out = values; }
        FourFloats values{};
    } source;
};

class EnvelopeTriggerTest : public ::testing::Test
{
protected:
    template <typename Kind>
    ModulatorBaseSubRateParams& Prepare(Kind& kind)
    {
        kind.GetTrigger().GetSourceSelector().SetValue(IntValue(kSettableSource), kChangeModeDirect);
        ModulatorBaseSubRateParams* block = kind.CreateSubRateParams(memory.Get());
        kind.StartVoiceLane(channel, *block, 0);
        return *block;
    }
    void Set(float value) { context.source.values.fill(value); }

    EngineContext engine;
    SourceContext context{&engine};
    ModulationSourceData channel;
    AlignedMemoryBlock memory{ModulatorBase::kSubRateParamsCapacity, ModulatorBase::kSubRateParamsAlignment};
    static constexpr FourInts kLaneZero{-1, 0, 0, 0};
};

TEST_F(EnvelopeTriggerTest, ACommonEgStartsOnTheRiseAndReleasesOnTheFall)
{
    GeneralEG eg(&context, 1, false, "EG", true, true);
    eg.GetAttackTime().SetValue(IntValue(4), kChangeModeDirect);
    eg.GetSustainLevel().SetValue(IntValue(60), kChangeModeDirect);
    eg.GetBreakLevel().SetValue(IntValue(60), kChangeModeDirect);
    eg.GetDecayTime().SetValue(IntValue(2), kChangeModeDirect);
    eg.GetSlopeTime().SetValue(IntValue(2), kChangeModeDirect);
    eg.GetReleaseTime().SetValue(IntValue(3), kChangeModeDirect);
    auto& block = static_cast<EGSubRateParams&>(Prepare(eg));
    EXPECT_EQ(block.segment[0], EGBase::kAttack) << "a common lane starts with its slot";
    Set(0.2f);
    for (int i = 0; i < 10; ++i)
        eg.ProcessSubRate(channel, block, kLaneZero);
    ASSERT_EQ(block.segment[0], EGBase::kSustain);
    Set(0.8f);
    eg.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.segment[0], EGBase::kAttack) << "the rise restarts it";
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 0.0f);
    for (int i = 0; i < 10; ++i)
        eg.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.segment[0], EGBase::kSustain);
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 0.6f);
    Set(0.1f);
    eg.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.segment[0], EGBase::kRelease);
    for (int i = 0; i < 3; ++i)
        eg.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.segment[0], EGBase::kFinished);
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 0.0f);
    block.~EGSubRateParams();
}

TEST_F(EnvelopeTriggerTest, ACommonAnalogAdsrOpensItsGateOnTheRiseAndClosesItOnTheFall)
{
    AnalogAdsr adsr(&context, false, "Analog ADSR", false);
    adsr.GetAttackTime().SetValue(IntValue(20), kChangeModeDirect);
    adsr.GetSustainLevel().SetValue(IntValue(50), kChangeModeDirect);
    auto& block = static_cast<AnalogAdsrSubRateParams&>(Prepare(adsr));
    Set(0.8f);
    adsr.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_NE(block.gate[0], 0);
    EXPECT_EQ(block.segment[0], AnalogAdsr::kAttack);
    for (int i = 0; i < 40; ++i)
        adsr.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.segment[0], AnalogAdsr::kDecay) << "sustain while the source stays up";
    Set(0.1f);
    adsr.ProcessSubRate(channel, block, kLaneZero);
    EXPECT_EQ(block.gate[0], 0);
    EXPECT_EQ(block.segment[0], AnalogAdsr::kRelease);
    block.~AnalogAdsrSubRateParams();
}

} // namespace
} // namespace Corvane
