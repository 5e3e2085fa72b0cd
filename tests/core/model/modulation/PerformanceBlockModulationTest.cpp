// The playing performance's own modulation on the engine: each sub-rate block its macros
// take their values and its effect LFOs write their rates and reset levels into its slot
// block.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ContextWriteLock.h"
#include "Engine.h"
#include "EngineContext.h"
#include "OfflineBlockStepper.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PlayingPerformanceFixture.h"
#include "QmtManager.h"
#include "SharedThreadTimer.h"
#include "SystemPreferences.h"
#include "TestEngine.h"

namespace Corvane {
namespace PerformanceBlockModulationTests {
namespace {

using Testing::OfflineBlockStepper;
using Testing::TestEngine;

using PerformanceBlockModulation = Testing::PlayingPerformanceFixture;

// Three rounds run on one performance: the defaults, a macro at 0.8 resetting an LFO set to 5 Hz,
// then the same macro at 0.2. Edits are made inside Between and are checked only after a later
// Blocks call.
TEST_F(PerformanceBlockModulation, MacrosAndEffectLfosRunEachBlock)
{
    Performance* performance = Play();
    ASSERT_NE(performance, nullptr);
    const int slot = performance->GetSlotIndex();
    Blocks(2);
    // Taken once and read again after later blocks, so the checks rely on the performance keeping
    // its slot.
    QmtManager::PerformanceBlock& block = Qmt().GetPerformanceBlock(slot);
    // The defaults: 0.7 Hz free running.
    EXPECT_EQ(block.lfoStates[0].rate, int32_t(0.7f * 89478.484f));
    // The cast truncates: 0.7 x 89478.484 is about 62634.9 and gives 62634.
    EXPECT_EQ(block.lfoStates[1].rate, int32_t(0.7f * 89478.484f));

    AssignableMacroParameterModulation* macro = nullptr;
    Between([&] {
        auto& macros = performance->GetMacroModifiers();
        ASSERT_EQ(macros.CreateChildObjects(-1, 1, kChangeModeDirect), 1);
        macro = macros.GetMacro(0);
        macro->GetValueParameter().SetValue(IntValue(800), kChangeModeDirect);
        CommonFxLfo& second = performance->GetCommonFxLfo(1);
        second.GetFrequency().SetValue(IntValue(5000), kChangeModeDirect);
        second.GetResetTriggerSource().SetValue(IntValue(256), kChangeModeDirect);
    });
    // An ASSERT inside the lambda leaves only the lambda, so a failed creation shows up here as a
    // null macro and ends the test.
    ASSERT_NE(macro, nullptr);
    // More than one block, because the previous value trails the current one by a block; both must
    // have settled at 0.8.
    Blocks(3);
    EXPECT_FLOAT_EQ(macro->GetCurrent(), 0.8f);
    EXPECT_FLOAT_EQ(macro->GetPrevious(), 0.8f);
    EXPECT_EQ(block.lfoStates[1].rate, int32_t(5.0f * 89478.484f));
    EXPECT_TRUE(block.lfoStates[1].reset) << "the macro at 80 % is above the threshold of 50 %";
    EXPECT_FALSE(block.lfoStates[0].reset);

    Between([&] { macro->GetValueParameter().SetValue(IntValue(200), kChangeModeDirect); });
    // Exactly one block, so that the current value is already 0.2 while the previous one is still
    // 0.8.
    Blocks(1);
    EXPECT_FLOAT_EQ(macro->GetCurrent(), 0.2f);
    EXPECT_FLOAT_EQ(macro->GetPrevious(), 0.8f);
    EXPECT_FALSE(block.lfoStates[1].reset);
}

TEST_F(PerformanceBlockModulation, SystemTempoSyncFollowsThePerformancesClock)
{
    Performance* performance = Play();
    ASSERT_NE(performance, nullptr);
    // The stored tempo is in hundredths of a BPM; the expected rate below holds only for 120 BPM.
    ASSERT_EQ(performance->GetTempo().GetStoredValue(), 12000);
    Between([&] { performance->GetCommonFxLfo(0).GetTempoSync().SetValue(IntValue(1), kChangeModeDirect); });
    Blocks(4);
    // 120 BPM, one cycle per quarter note: 2 Hz, 0.064 / 24 x 2^26 = 178956.97 per sample.
    const int32_t rate = Qmt().GetPerformanceBlock(performance->GetSlotIndex()).lfoStates[0].rate;
    // The exact result lies just below 178957, so both the truncated and the rounded integer are
    // accepted.
    EXPECT_TRUE(rate == 178956 || rate == 178957) << rate;
}

} // namespace
} // namespace PerformanceBlockModulationTests
} // namespace Corvane
