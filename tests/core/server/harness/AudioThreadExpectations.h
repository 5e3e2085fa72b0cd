#pragma once

#include <gtest/gtest.h>

#include "CountingAllocator.h"

namespace Corvane::Testing {

// The check of a counted window: EXPECT_TRUE(StayedRealTime()) << context. Pass the sum of
// several windows' counts where a test adds them up.
inline ::testing::AssertionResult StayedRealTime(
    const AudioThreadCounts& counts = CountingAllocator::GetAudioThreadCounts())
{
    if (counts.IsRealTimeSafe())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the audio threads made " << counts
                                         << " (the lock sites are on standard error)";
}

} // namespace Corvane::Testing
