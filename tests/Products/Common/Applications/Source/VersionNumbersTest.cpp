/*
 * Table-driven checks of how version strings are ordered and how a device row is chosen and tested
 * against its minimum version. Failures in the version tables print both strings, so the broken
 * case can be found without a debugger.
 */
#include "SupportedDevice.h"
#include "VersionNumbers.h"

#include <gtest/gtest.h>

using namespace Corvane::Common;

TEST(VersionNumbersTest, ComparesNumberByNumber)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        { "1.10.0", "1.2.6", 1 }, // not as text: "1" before "2"
        { "1.2.6", "1.2.6", 0 },  { "1.2.7", "1.2.6", 1 }, { "2.0.0", "1.99.99", 1 },
        { "1.2", "1.2.0", 0 },    { "1.2.0.1", "1.2", 1 }, { "0.9", "1", -1 },
    };
    for (const auto& c : cases)
    {
        const int result = CompareVersionNumbers(c.a, c.b);
        // Only the sign counts: a result of 7 becomes 1 - 0 = 1, and -3 becomes 0 - 1 = -1.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " vs " << c.b;
    }
}

TEST(SupportedDeviceTest, MinimumVersionNeedsThreePartsAndNumericOrder)
{
    struct Case
    {
        const char* version;
        const char* minimum;
        bool passes;
    };
    // "2.0" fails against "2.0.0" although plain comparison treats a missing part as zero, while a
    // minimum may be as short as "2". An empty minimum accepts even text that is no version.
    const Case cases[] = {
        { "1.9.9", "2.0.0", false },   { "2.0.0", "2.0.0", true },  { "2.0", "2.0.0", false },
        { "1.10.0", "1.2.0", true },   { "3.0.8", "3.0.9", false }, { "4.0.0", "3.0.9", true },
        { "1.2.3.4", "1.0.0", false }, { "anything", "", true },    { "2.1.0", "2", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.passes, MeetsMinimumVersion(c.version, c.minimum)) << c.version << " against " << c.minimum;
}

TEST(SupportedDeviceTest, TheFirstRowWhoseNameBeginsTheInstanceNameDecides)
{
    // The third name is the longer match for the first lookup, yet the earlier row must win.
    const std::vector<SupportedDevice> devices { { "Tavu strelline", "m52730", "2.0.0" },
                                                 { "Tavu quorbit", "m64085", "1.1.0" },
                                                 { "Tavu strelline X", "m99999", "" } };
    EXPECT_EQ(&devices[0], FindSupportedDevice(devices, "Tavu strelline X (Studio)"));
    EXPECT_EQ(&devices[1], FindSupportedDevice(devices, "Tavu quorbit"));
    EXPECT_EQ(nullptr, FindSupportedDevice(devices, "tavu quorbit"));
    EXPECT_EQ(nullptr, FindSupportedDevice(devices, "Tavu"));
}
