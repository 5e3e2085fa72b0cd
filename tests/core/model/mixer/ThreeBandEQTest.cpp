// The EQ object: its parameters and stored form, the coefficients of a sub-rate block
// from the formulas written out here, and its fixed mixer cost through the delayed
// activation, with the refusal of an output EQ.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "SystemCost.h"
#include "TestEngine.h"
#include "ThreeBandEQ.h"
#include "ValueKinds.h"

#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"

namespace Corvane {
namespace ThreeBandEQTests {

using Testing::TestEngine;

// Gives its children the engine context, as a rack does.
class Holder : public ServerObject
{
public:
    // The pointer is kept without ownership, so the context must outlive the holder.
    explicit Holder(EngineContext* context) : ServerObject("Holder"), context(context) {}
    ~Holder() override { NotifyDeletedOnce(); }
    EngineContext* GetContext() const override { return context; }

private:
    EngineContext* context;
};

// The last four arguments are the low corner, the default mid frequency and the high corner in Hz,
// then the gain range in dB. The range of 18 shows up in the descriptor as -180 to 180, in tenths.
std::unique_ptr<ThreeBandEQ> OutputEq(bool hasMid = true)
{
    return std::make_unique<ThreeBandEQ>("EQ", false, nullptr, true, hasMid, 80.0f, 3200.0f, 10000.0f, 18.0f);
}

// Names come back in child order, so comparing the whole vector checks the order as well as the
// set of children.
std::vector<std::string> ChildNames(const ServerObject& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.push_back(object.GetServerChild(i)->GetName());
    return names;
}

TEST(ThreeBandEQObject, HasItsParametersInOrderDisabledWhileOff)
{
    auto eq = OutputEq();
    EXPECT_EQ(ChildNames(*eq), (std::vector<std::string>{"I/O Meters", "Enable", "Trim", "Low Gain", "Mid Freq",
                                                         "Mid Gain", "High Gain"}));
    // Frequencies are stored in whole Hz, gains in tenths of a dB.
    EXPECT_EQ(eq->GetMidFrequency().GetStoredValue(), 3200);
    EXPECT_EQ(eq->GetGainDescriptor().GetMinimumInt(), -180);
    EXPECT_EQ(eq->GetGainDescriptor().GetMaximumInt(), 180);
    EXPECT_FALSE(eq->GetLowGain().IsEnabled());
    // Enabling the EQ is what makes its other parameters enabled; no block has to run in between.
    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    EXPECT_TRUE(eq->GetLowGain().IsEnabled());
    EXPECT_TRUE(eq->GetMidFrequency().IsEnabled());
    EXPECT_FLOAT_EQ(eq->GetLowShelfFactor(), std::tan(80.0f * 3.1415927f / 48000.0f));
    EXPECT_FLOAT_EQ(eq->GetHighShelfFactor(), std::tan(1.5707963f - 10000.0f * 3.1415927f / 48000.0f));

    auto withoutMid = OutputEq(false);
    EXPECT_EQ(ChildNames(*withoutMid),
              (std::vector<std::string>{"I/O Meters", "Enable", "Trim", "Low Gain", "Mid Gain", "High Gain"}));
    // Without the mid frequency the parameter is missing from the child list, yet the object still
    // has it and it holds the default of 3200 Hz.
    EXPECT_EQ(withoutMid->GetMidFrequency().GetStoredValue(), 3200);
}

TEST(ThreeBandEQObject, TheStoredFormReadsBackAndResetToFlatClearsIt)
{
    struct Case
    {
        int enable, trim, low, mid, midGain, high;
    };
    // The first case is the default state. The second moves each value away from its default, with
    // negative ones (-125 is -12.5 dB) and a low gain at its upper limit of 180.
    const Case cases[] = {{0, 0, 0, 3200, 0, 0}, {1, -125, 180, 640, -95, 35}};
    for (const Case& c : cases) {
        auto eq = OutputEq();
        eq->GetEnable().SetValue(IntValue(c.enable), kChangeModeDirect);
        eq->GetTrim().SetValue(IntValue(c.trim), kChangeModeDirect);
        eq->GetLowGain().SetValue(IntValue(c.low), kChangeModeDirect);
        eq->GetMidFrequency().SetValue(IntValue(c.mid), kChangeModeDirect);
        eq->GetMidGain().SetValue(IntValue(c.midGain), kChangeModeDirect);
        eq->GetHighGain().SetValue(IntValue(c.high), kChangeModeDirect);
        TavuProtocolMessage::ThreeBandEQ written;
        eq->WriteToMessage(written);
        auto read = OutputEq();
        read->ReadFromMessage(written);
        TavuProtocolMessage::ThreeBandEQ again;
        read->WriteToMessage(again);
        // Write, read into a fresh EQ and write again: equal bytes mean that nothing the message
        // carries was lost or altered on the way.
        EXPECT_EQ(written.SerializeAsString(), again.SerializeAsString()) << c.low;
        EXPECT_EQ(read->GetMidFrequency().GetStoredValue(), c.mid);
        EXPECT_EQ(read->GetHighGain().GetStoredValue(), c.high);

        // Flat means switched off, with the gains at 0 and the mid frequency back at its default
        // too, even after 640 Hz was read.
        read->ResetToFlat();
        EXPECT_EQ(read->GetEnable().GetStoredValue(), 0);
        EXPECT_EQ(read->GetLowGain().GetStoredValue(), 0);
        EXPECT_EQ(read->GetMidGain().GetStoredValue(), 0);
        EXPECT_EQ(read->GetMidFrequency().GetStoredValue(), 3200);
    }
    // An EQ without its mid frequency keeps the default whatever the message says.
    TavuProtocolMessage::ThreeBandEQ stored;
    // 500 Hz differs from the default, so taking it over would show.
    stored.mutable_mid_frequency_hz()->set_value(500.0f);
    auto withoutMid = OutputEq(false);
    withoutMid->ReadFromMessage(stored);
    EXPECT_EQ(withoutMid->GetMidFrequency().GetStoredValue(), 3200);
}

class ThreeBandEQActivationTest : public ::testing::Test
{
protected:
    ThreeBandEQActivationTest()
    {
        // The raw pointer takes over ownership from the unique_ptr, since the holder keeps its
        // children without deleting them at its own end. The destructor below deletes it.
        eq = OutputEq().release();
        holder.AddChild(eq);
    }
    // A parent does not delete its children; the EQ leaves its holder as it goes, under the
    // write lock as the engine deletes objects (the edit that starts its meters may be queued).
    ~ThreeBandEQActivationTest() override
    {
        ContextWriteLock lock(&engine.GetContext());
        // The pointer is null when a test has already removed the EQ; deleting null does nothing.
        delete eq;
    }
    SystemCost& Ledger() { return *engine->GetEngine()->GetSystemCost(); }
    // One sub-rate pass followed by one step of the block counter. The delayed deactivation is
    // measured on that counter, so the two must advance together for block counts to mean
    // anything.
    void Block()
    {
        eq->ProcessSubRate(nullptr, settings, &meterSource);
        engine->AdvanceBlockCounter();
    }

    // The engine is declared before the holder, which takes its context while being built. Members
    // are destroyed after the destructor's body, so both still exist when the EQ is deleted there.
    TestEngine engine;
    Holder holder{&engine.GetContext()};
    ThreeBandEQ* eq = nullptr;
    ThreeBandEQSettings settings;
    ThreeBandEQState meterSource;
};

TEST_F(ThreeBandEQActivationTest, AnEnabledEqBooksItsCostAndWritesTheFormulasCoefficients)
{
    // Costs are compared with this starting value, so other bookings in the same ledger do not
    // matter.
    const int32_t before = Ledger().GetMixerActive();
    // A block with the EQ off books nothing and reports it as disabled.
    Block();
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kIdle);

    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    eq->GetTrim().SetValue(IntValue(-60), kChangeModeDirect);
    eq->GetLowGain().SetValue(IntValue(120), kChangeModeDirect);
    eq->GetMidFrequency().SetValue(IntValue(1000), kChangeModeDirect);
    eq->GetMidGain().SetValue(IntValue(-90), kChangeModeDirect);
    eq->GetHighGain().SetValue(IntValue(-45), kChangeModeDirect);
    // A single block is enough to go from idle to active and to fill in the coefficients.
    Block();
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(eq->GetCostTracker().GetAmount(), ThreeBandEQ::kFixedMixerCost);
    // The literal pins the size of the cost; comparing with the constant alone would follow a
    // change to it.
    EXPECT_EQ(Ledger().GetMixerActive() - before, 5300);
    ASSERT_EQ(settings.enabled, 1);

    // Tenths of a dB divided by 200 give the exponent: -60 is -6 dB, 10^-0.3, about 0.501.
    EXPECT_FLOAT_EQ(settings.trim, std::pow(10.0f, -60.0f / 200.0f));
    // Low shelf, g >= 1, b1 negated.
    const float a = std::tan(80.0f * 3.1415927f / 48000.0f);
    // 120 tenths give exp(1.3816), about 3.98, the linear gain of 12 dB.
    const float gl = std::exp(120.0f * 0.011512927f);
    const float kl = 1.0f / (1.0f + a);
    EXPECT_FLOAT_EQ(settings.lowB0, (1.0f + a * gl) * kl);
    EXPECT_FLOAT_EQ(settings.lowB1, -(1.0f - a * gl) * kl);
    EXPECT_FLOAT_EQ(settings.lowA1, (1.0f - a) * kl);
    // Peaking, g < 1.
    const float w = 1000.0f * 0.0001308997f;
    const float t = std::tan(0.5f * w);
    const float c = std::cos(w);
    const float gm = std::exp(-90.0f * 0.011512927f);
    // The gain is about 0.355, so the cut form applies and t is divided by it: t / gm is about
    // 0.185, which makes km about 0.844.
    const float km = 1.0f / (1.0f + t / gm);
    EXPECT_FLOAT_EQ(settings.midB0, (1.0f + t) * km);
    EXPECT_FLOAT_EQ(settings.midB1, -2.0f * c * km);
    EXPECT_FLOAT_EQ(settings.midB2, (1.0f - t) * km);
    EXPECT_FLOAT_EQ(settings.midA1, 2.0f * c * km);
    EXPECT_FLOAT_EQ(settings.midA2, -(1.0f - t / gm) * km);
    // High shelf, g < 1, a1 negated.
    const float h = std::tan(1.5707963f - 10000.0f * 3.1415927f / 48000.0f);
    const float gh = std::exp(-45.0f * 0.011512927f);
    // h is about 1.30 and h / gh about 2.19. Both exceed 1, so b1 comes out negative and a1
    // positive, the reverse of what the signs in the formulas suggest.
    const float kh = 1.0f / (1.0f + h / gh);
    EXPECT_FLOAT_EQ(settings.highB0, (1.0f + h) * kh);
    EXPECT_FLOAT_EQ(settings.highB1, (1.0f - h) * kh);
    EXPECT_FLOAT_EQ(settings.highA1, -(1.0f - h / gh) * kh);
}

TEST_F(ThreeBandEQActivationTest, SwitchingOffKeepsTheCostFor19BlocksWhileTheAudioFades)
{
    const int32_t before = Ledger().GetMixerActive();
    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    Block();
    ASSERT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kActive);
    eq->GetEnable().SetValue(IntValue(0), kChangeModeDirect);
    // The switch alone changes the state to pending; the cost stays booked until the delay has run
    // out.
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kDeactivationPending);
    int blocks = 0;
    // The limit of 100 ends the loop if the state never gets back to idle.
    while (eq->GetActivation().GetState() != DelayedActivationBase::kIdle && blocks < 100) {
        Block();
        // The audio side is told to switch off from the first block on, although the cost is still
        // held. Its fade of 1152 frames takes 18 blocks of 64, so the booking outlasts it.
        EXPECT_EQ(settings.enabled, 0);
        ++blocks;
    }
    // The target is 19 blocks on from the switch; it has passed once the counter is beyond
    // it, in the 21st step counted from the switch's block.
    EXPECT_EQ(blocks, 19 + 2);
    EXPECT_EQ(Ledger().GetMixerActive(), before);
    EXPECT_EQ(eq->GetCostTracker().GetState(), FixedCostAllocationTrackerBase::kStateNone);
}

TEST_F(ThreeBandEQActivationTest, AnEqRemovedWhileItHoldsItsCostGivesItBack)
{
    const int32_t before = Ledger().GetMixerActive();
    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    Block();
    ASSERT_EQ(Ledger().GetMixerActive() - before, ThreeBandEQ::kFixedMixerCost);
    // Unlike the end of the holder, this call deletes the child, and with it the booking has to
    // go. The pointer is cleared next so that the fixture does not delete the object a second
    // time.
    holder.DeleteChildObjects(0, 1, kChangeModeDirect);
    eq = nullptr;
    EXPECT_EQ(Ledger().GetMixerActive(), before);
}

TEST_F(ThreeBandEQActivationTest, TheRacksActivationBooksAnEnabledEqAndItsDeactivationReleasesIt)
{
    const int32_t before = Ledger().GetMixerActive();
    eq->Activate();
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kIdle) << "off: nothing to book";
    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    // Activating an enabled EQ books its cost at once, without a block.
    eq->Activate();
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kActive);
    EXPECT_EQ(Ledger().GetMixerActive() - before, ThreeBandEQ::kFixedMixerCost);
    // This path skips the delay: the state is idle and the cost returned right after the call,
    // with no blocks in between.
    eq->Deactivate();
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kIdle);
    EXPECT_EQ(Ledger().GetMixerActive(), before);
}

TEST_F(ThreeBandEQActivationTest, ARefusedOutputEqSwitchesItselfOff)
{
    {
        SystemCost::CostLock lock(SystemCost::GetCostMutex());
        // Takes so much of the budget that 5299 units remain, one fewer than the EQ needs.
        const int32_t take = Ledger().GetMixerBudget() - Ledger().GetMixerActive() - (ThreeBandEQ::kFixedMixerCost - 1);
        bool exceeded = false;
        ASSERT_TRUE(Ledger().TryAllocateMixerCost(take, true, exceeded));
        Ledger().CommitMixerCost(take, true);
        Ledger().SetFixedCostStealing(true);
    }
    eq->GetEnable().SetValue(IntValue(1), kChangeModeDirect);
    Block();
    // The refusal reaches the stored parameter as well, so the EQ reads as off and does not merely
    // stay silent.
    EXPECT_EQ(eq->GetEnable().GetStoredValue(), 0);
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_EQ(eq->GetActivation().GetState(), DelayedActivationBase::kIdle);
}

} // namespace ThreeBandEQTests
} // namespace Corvane
