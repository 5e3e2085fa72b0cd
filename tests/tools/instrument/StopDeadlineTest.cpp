// The bound of the instrument's stop: a stop that finishes leaves the deadline unused, one
// that waits for ever is ended by it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "StopDeadline.h"

namespace {

using Tessary::Instrument::StopDeadline;

TEST(StopDeadline, AFinishedStopNeverExpires)
{
    std::atomic<int> expired{0};
    {
        const StopDeadline deadline(std::chrono::hours(1), [&] { ++expired; });
    }
    EXPECT_EQ(expired.load(), 0);
}

// The stop below only ends once the deadline has expired: its wait stands for a request
// handler that nothing else would wake.
TEST(StopDeadline, AStopThatWaitsForEverIsEndedByTheDeadline)
{
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    const StopDeadline deadline(std::chrono::milliseconds(20), [&] { ended.set_value(); });
    // The bound of this wait is reached only when the deadline never expires.
    EXPECT_EQ(end.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

} // namespace
