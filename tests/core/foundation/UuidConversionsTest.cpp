/*
 * Checks the conversions between a UUID and its text, its raw bytes and its folder in the data
 * path, and the probe for denormal numbers. The UUID tests start from raw bytes or from one sample
 * text and compare both directions. The last test changes the processor's floating-point mode for
 * its own thread and puts it back.
 */
#include "FloatingPointEnvironment.h"
#include "UuidConversions.h"

#include <gtest/gtest.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define TESSARY_HAS_MXCSR 1
#endif

namespace
{
// copyFrom takes a bare pointer and reads 16 bytes from it, so the string must hold at least that
// many.
Poco::UUID UuidOfBytes(const std::string& bytes)
{
    Poco::UUID uuid;
    uuid.copyFrom(bytes.data());
    return uuid;
}

std::string Bytes16(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

const char* const kSampleText = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
} // namespace

TEST(UuidConversions, ByteSumFolders)
{
    struct Case
    {
        std::string bytes;
        const char* folder;
    };
    // The folder is the sum of the bytes modulo 256 as two upper-case hex digits. For 1 to 16 the
    // sum is 136, which is 0x88. The two 0A rows show that a byte's position does not matter.
    const Case cases[] = {
        {std::string(16, '\x10'), "00"}, // 16 x 16 = 256 wraps to 0
        {std::string(1, '\x0A') + std::string(15, '\0'), "0A"},
        {std::string(15, '\0') + std::string(1, '\x0A'), "0A"},
        {std::string(16, '\xFF'), "F0"}, // 4080 mod 256
        {Bytes16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), "88"},
        {std::string(16, '\0'), "00"},
    };
    for (const auto& c : cases)
    {
        const Poco::UUID uuid = UuidOfBytes(c.bytes);
        SCOPED_TRACE(uuid.toString());
        EXPECT_EQ(Corvane::UuidByteSumText(uuid), c.folder);
        EXPECT_EQ(Corvane::MakeUuidFilePath("/data/Internal/Database/Data", uuid),
                  std::string("/data/Internal/Database/Data/") + c.folder + "/" + uuid.toString());
    }
}

TEST(UuidConversions, ParseUuidOrNull)
{
    const Poco::UUID sample(kSampleText);
    // Hyphens may be left out altogether and letters may have either case, but a text that is too
    // short, too long, in braces or holds a wrong character gives the null UUID.
    const std::pair<std::string, Poco::UUID> cases[] = {
        {kSampleText, sample},
        {"6ba7b8109dad11d180b400c04fd430c8", sample},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", sample},
        {"", Poco::UUID::null()},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c", Poco::UUID::null()},
        {std::string(kSampleText) + "x", Poco::UUID::null()},
        {std::string("{") + kSampleText + "}", Poco::UUID::null()},
        {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", Poco::UUID::null()},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", Poco::UUID::null()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Corvane::ParseUuidOrNull(text), expected) << text;
}

TEST(UuidConversions, RawBytes)
{
    const Poco::UUID sample(kSampleText);
    std::string bytes;
    Corvane::UuidToBytes(sample, bytes);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x6B); // text order: first group first
    EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0xC8);

    Poco::UUID back;
    EXPECT_TRUE(Corvane::UuidFromBytes(bytes, back));
    EXPECT_EQ(back, sample);

    for (std::size_t length : {0u, 15u, 17u})
    {
        // Starts as a real UUID, so the null check shows that a refused length resets the target.
        Poco::UUID target = sample;
        EXPECT_FALSE(Corvane::UuidFromBytes(std::string(length, '\x01'), target)) << length;
        EXPECT_TRUE(target.isNull()) << length;
    }

    std::string filled = "previous";
    EXPECT_FALSE(Corvane::UuidToBytesIfNotNull(Poco::UUID::null(), filled));
    EXPECT_TRUE(filled.empty());
    EXPECT_TRUE(Corvane::UuidToBytesIfNotNull(sample, filled));
    EXPECT_EQ(filled, bytes);
}

TEST(FloatingPointEnvironment, DenormalsFollowTheFlushToZeroMode)
{
    Corvane::SetUpThreadFloatingPoint();
    EXPECT_TRUE(Corvane::DenormalsSupported());
#ifdef TESSARY_HAS_MXCSR
    const unsigned saved = _mm_getcsr();
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    const bool withFlushToZero = Corvane::DenormalsSupported();
    // Restored before the result is checked, so that the test framework's own code does not run
    // with denormals flushed.
    _mm_setcsr(saved);
    EXPECT_FALSE(withFlushToZero);
    EXPECT_TRUE(Corvane::DenormalsSupported());
#endif
}
