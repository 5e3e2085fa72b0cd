/*
 * Tests how the base product preloads sound data and hands the damper over when the current
 * performance changes. PreloadProduct stands in for a real product and notes each preload step
 * along with the progress item it was given, so the tests can compare the order of steps, the
 * item's total and its time on show. The damper tests check the message builder by itself first,
 * then the whole path from an old performance's raw pedal byte to the state of the new one.
 */
#include "EngineContext.h"
#include "EngineProductBase.h"
#include "Performance.h"
#include "ProgressItem.h"
#include "ProgressManager.h"
#include "SystemPreferences.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
// A product whose preload steps leave a trace. The three vectors grow together in Record, so one
// index describes the same step in each of them.
class PreloadProduct : public Corvane::EngineProductBase
{
public:
    explicit PreloadProduct(Corvane::EngineContext* engineContext) : context(engineContext) {}

    void InitialiseGlobals() override {}
    std::string GetProductName() override { return "Test Synth"; }
    bool GetCalibrationData(Corvane::EngineContext*, std::string&) override { return false; }
    bool SetCalibrationData(Corvane::EngineContext*, const std::string&) override { return false; }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }

    int64_t GetExtraPreloadAmount(Corvane::EngineContext*) override { return extra; }
    void PreloadSampleBanks(Corvane::EngineContext* ctx, Corvane::ProgressItem* item,
                            const std::atomic<bool>& cancel) override
    {
        // Noted before the base class runs, so the step is on record and the item's total is read
        // before the base implementation handles the item.
        Record("banks", item);
        EngineProductBase::PreloadSampleBanks(ctx, item, cancel);
        // Raises the cancel flag after the bank step has finished, which lets a test cancel
        // between the two steps on a single thread.
        if (cancelInBanks != nullptr)
            cancelInBanks->store(true);
    }
    void PreloadProductData(Corvane::EngineContext*, Corvane::ProgressItem* item) override { Record("product", item); }

    void Record(const char* step, Corvane::ProgressItem* item)
    {
        calls.push_back(step);
        itemTotals.push_back(item->GetTotal());
        itemsShown.push_back(context->GetProgressManager()->GetNumChildren());
    }

    Corvane::EngineContext* context;
    int64_t extra = 1000;
    // Not owned; points at the test's own flag, or stays null when the run isn't to be cancelled.
    std::atomic<bool>* cancelInBanks = nullptr;
    std::vector<std::string> calls;
    std::vector<int32_t> itemTotals;
    std::vector<int> itemsShown;
};

TEST(EngineProductBase, PreloadSoundDataRunsItsStepsOnceBehindOneProgressItem)
{
    struct Case
    {
        const char* name;
        bool cancelBefore;
        bool cancelInBanks;
        int runs;
        bool resetBetweenRuns;
        std::vector<std::string> calls;
        bool preloaded;
    };
    // A second run without a reset repeats the product step but not the bank step. Cancelling
    // beforehand leaves no calls and the product not preloaded; cancelling during the bank step
    // drops the product step, yet the banks still count as preloaded.
    const Case cases[] = {
        {"once", false, false, 1, false, {"banks", "product"}, true},
        {"again", false, false, 2, false, {"banks", "product", "product"}, true},
        {"after reset", false, false, 2, true, {"banks", "product", "banks", "product"}, true},
        {"cancelled before", true, false, 1, false, {}, false},
        {"cancelled in banks", false, true, 1, false, {"banks"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Corvane::EngineContext context;
        PreloadProduct product(&context);
        std::atomic<bool> cancel{c.cancelBefore};
        if (c.cancelInBanks)
            product.cancelInBanks = &cancel;
        for (int run = 0; run < c.runs; ++run)
        {
            if (run > 0 && c.resetBetweenRuns)
                product.ResetPreloadState();
            product.PreloadSoundData(&context, cancel);
            // The item has left the manager by the time the call returns, after a cancelled run
            // too.
            EXPECT_EQ(context.GetProgressManager()->GetNumChildren(), 0);
        }
        EXPECT_EQ(product.calls, c.calls);
        EXPECT_EQ(product.IsPreloaded(), c.preloaded);
        // No banks are loaded, so the total is the product's extra amount alone.
        for (size_t i = 0; i < product.calls.size(); ++i)
        {
            EXPECT_EQ(product.itemTotals[i], 1000);
            EXPECT_EQ(product.itemsShown[i], 1);
        }
    }
}

TEST(EngineProductBase, PreloadTotalBeyond32BitsIsClamped)
{
    Corvane::EngineContext context;
    PreloadProduct product(&context);
    // The cast comes before the shift because 1 << 40 would overflow a 32-bit int.
    product.extra = int64_t(1) << 40;
    std::atomic<bool> cancel{false};
    product.PreloadSoundData(&context, cancel);
    // Stops the test here if a step is absent, since the next line indexes the vector.
    ASSERT_EQ(product.itemTotals.size(), 2u);
    EXPECT_EQ(product.itemTotals[0], std::numeric_limits<int32_t>::max());
}

TEST(EngineProductBase, NoBanksMeansNothingToPreload)
{
    Corvane::EngineContext context;
    PreloadProduct product(&context);
    EXPECT_EQ(product.GetSampleDataPreloadAmount(&context), 0);
    EXPECT_EQ(product.GetSampleDataPreloadAmount(nullptr), 0);
}
} // namespace

namespace
{
TEST(EngineProductBase, DamperHandOverClampsTheGlobalChannelAndMasksTheState)
{
    struct Case
    {
        int globalChannel;
        uint8_t damperState;
        uint8_t status;
        uint8_t value;
    };
    // Channel -1 becomes 0 and 20 becomes 15, so the status is 0xB0 + 15 = 0xBF. The state keeps
    // its low seven bits: 0xC0 gives 0x40, 0xFF gives 0x7F and 0x80 gives 0.
    const Case cases[] = {
        {-1, 100, 0xB0, 100}, {0, 0, 0xB0, 0},       {3, 127, 0xB3, 127},   {15, 80, 0xBF, 80},
        {20, 64, 0xBF, 64},   {3, 0xC0, 0xB3, 0x40}, {3, 0xFF, 0xB3, 0x7F}, {3, 0x80, 0xB3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.globalChannel << ", state " << int(c.damperState));
        const Corvane::MidiMessage message =
            Corvane::EngineProductBase::BuildDamperHandOver(c.globalChannel, c.damperState);
        ASSERT_EQ(message.GetLength(), 3);
        EXPECT_EQ(message.GetStatus(), c.status);
        EXPECT_EQ(message.GetData1(), 64);
        EXPECT_EQ(message.GetData2(), c.value);
    }
}

TEST(EngineProductBase, CurrentPerformanceChangeHandsTheDamperToTheNewPerformance)
{
    struct Case
    {
        const char* name;
        bool withPreferences;
        int32_t storedChannel; // stored as is, past the descriptor's clipping
        int oldDamper;         // -1: no old performance
        uint8_t newDamperBefore;
        uint8_t expected;
    };
    // The new performance starts with a different state from the expected one where a hand-over
    // takes place, so an untouched pedal would show. With no old performance there is nothing to
    // hand over and 70 stays.
    const Case cases[] = {
        {"held damper stays held", true, 0, 100, 0, 100},
        {"released damper releases the new one", true, 5, 0, 127, 0},
        {"raw state masked to 7 bits", true, 3, 0xC0, 0, 0x40},
        {"negative global channel", true, -1, 90, 0, 90},
        {"global channel above 15", true, 20, 90, 0, 90},
        {"no system preferences", false, 0, 81, 0, 81},
        {"no old performance", true, 0, -1, 70, 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Corvane::EngineContext context;
        PreloadProduct product(&context);
        Corvane::SystemPreferences preferences(&context);
        preferences.GetGlobalChannel().StoreIntValue(c.storedChannel);
        if (c.withPreferences)
            context.SetSystemPreferences(&preferences);

        Corvane::Performance oldPerformance("Pool Object", &context);
        Corvane::Performance newPerformance("Pool Object", &context);
        if (c.oldDamper >= 0)
        {
            // The raw bytes are kept unchecked, as from an incoming message.
            const uint8_t press[3] = {0xB0, 64, uint8_t(c.oldDamper)};
            oldPerformance.DispatchMidiEvent({}, Corvane::MidiMessage(press, 3), false);
        }
        const uint8_t before[3] = {0xB0, 64, c.newDamperBefore};
        newPerformance.DispatchMidiEvent({}, Corvane::MidiMessage(before, 3), false);

        // A null old performance is a valid argument and must leave the new one's pedal alone.
        product.OnPerformanceChanged(c.oldDamper >= 0 ? &oldPerformance : nullptr, &newPerformance);
        EXPECT_EQ(int(newPerformance.GetDamperPedalState()), int(c.expected));
        // The preferences are declared after the context and so destroyed before it; clearing the
        // pointer keeps the context from holding one to a dead object.
        context.SetSystemPreferences(nullptr);
    }
}
} // namespace
