#include "FormatByteSize.h"

#include <gtest/gtest.h>

#include <limits>

namespace Corvane::Common
{
TEST(FormatByteSize, CountsInUnitsOfOneThousand)
{
    struct Case
    {
        int64_t count;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {-999, "-999 B"},
        {1000, "1.0 KB"},
        // The single-precision step rounds 1.05 down.
        {1050, "1.0 KB"},
        {999949, "999.9 KB"},
        // What would print as 1000.0 KB moves to the next unit.
        {999950, "1.0 MB"},
        {1048576, "1.0 MB"},
        {50000000, "50.0 MB"},
        {-50000000, "-50.0 MB"},
        {4000000000, "4.0 GB"},
        {999950000000, "1.0 TB"},
        {std::numeric_limits<int64_t>::max(), "9.2 EB"},
        {std::numeric_limits<int64_t>::min(), "-9.2 EB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSize(c.count), c.text) << c.count;
}
} // namespace Corvane::Common
