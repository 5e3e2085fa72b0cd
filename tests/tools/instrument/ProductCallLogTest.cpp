/*
 * Feeds one log 100000 rounds of calls and checks that its lists stay bounded, and that the popups
 * and memory answers it keeps are the newest.
 */
#include "ProductCallLog.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessary::Instrument {
namespace {

TEST(ProductCallLogTest, KeepsTheLatestCallsOfAClientThatNeverStops)
{
    ProductCallLog log;
    constexpr int kCalls = 100000;
    for (int i = 0; i < kCalls; ++i) {
        log.RecordPopup("popup " + std::to_string(i), i);
        log.RecordActivity(i % 2 == 0, false);
        log.RecordMemoryQuery(i);
    }
    const auto popups = log.GetPopups();
    const auto activity = log.GetActivityRequests();
    const auto memory = log.GetMemoryAnswers();
    ASSERT_FALSE(popups.empty());
    EXPECT_LT(popups.size(), 10000u);
    EXPECT_LT(activity.size(), 10000u);
    EXPECT_LT(memory.size(), 10000u);
    // The latest, in order.
    for (size_t i = 0; i < popups.size(); ++i) {
        // Counts back from the last call: with 100 popups kept, index 0 must be call 99900 and
        // index 99 call 99999.
        const int call = kCalls - int(popups.size() - i);
        EXPECT_EQ(popups[i].text, "popup " + std::to_string(call));
        EXPECT_EQ(popups[i].timeMs, call);
    }
    ASSERT_FALSE(memory.empty());
    EXPECT_EQ(memory.back(), kCalls - 1);
    // Tied to the size, so the oldest answer kept must fit a run without gaps.
    EXPECT_EQ(memory.front(), kCalls - int(memory.size()));
}

} // namespace
} // namespace Tessary::Instrument
