#include "MD5.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::string Hex(const unsigned char* digest)
{
    std::string text;
    char pair[3];
    for (int i = 0; i < Corvane::kMD5DigestSize; ++i)
    {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

std::string DigestInPieces(const std::string& data, const std::vector<std::size_t>& pieces)
{
    Corvane::MD5Context context;
    Corvane::MD5Init(&context);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < data.size(); ++i)
    {
        const std::size_t size = std::min(pieces[i % pieces.size()], data.size() - offset);
        Corvane::MD5Update(&context, data.data() + offset, static_cast<std::uint32_t>(size));
        offset += size;
    }
    unsigned char digest[Corvane::kMD5DigestSize];
    Corvane::MD5Final(digest, &context);
    return Hex(digest);
}

std::string Digest(const std::string& data)
{
    return DigestInPieces(data, {data.size() + 1});
}

// Bytes that differ from block to block, so a misplaced block changes the digest.
std::string Pattern(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return data;
}
} // namespace

TEST(MD5, Rfc1321TestSuite)
{
    const std::pair<const char*, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : suite)
        EXPECT_EQ(Digest(input), digest) << '"' << input << '"';
}

TEST(MD5, PaddingAroundTheBlockEnd)
{
    // From 56 bytes on, the bit count no longer fits the last block and needs one more.
    const std::pair<std::size_t, const char*> cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
        {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
    };
    for (const auto& [size, digest] : cases)
        EXPECT_EQ(Digest(Pattern(size)), digest) << size;
}

TEST(MD5, PiecesOfAnySizeGiveTheSameDigest)
{
    const std::string data = Pattern(1000);
    const std::string whole = "10046f077f2082ac19676b8079f1cb1a";
    ASSERT_EQ(Digest(data), whole);
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {3}, {63}, {64}, {65}, {127, 1}, {0, 5}, {56, 8, 200}, {999}, {7, 64, 13, 128},
    };
    for (const auto& pieces : splits)
        EXPECT_EQ(DigestInPieces(data, pieces), whole) << "first piece " << pieces[0];
}

TEST(MD5, FinalWipesTheContext)
{
    Corvane::MD5Context context;
    Corvane::MD5Init(&context);
    Corvane::MD5Update(&context, "secret", 6);
    unsigned char digest[Corvane::kMD5DigestSize];
    Corvane::MD5Final(digest, &context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
    EXPECT_EQ(std::count(bytes, bytes + sizeof context, 0), static_cast<std::ptrdiff_t>(sizeof context));

    // Initialised again, the context gives a fresh digest.
    Corvane::MD5Init(&context);
    Corvane::MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, CountCarriesPast512MiB)
{
    // 2^29 bytes is where the low part of the byte count wraps into the high part.
    constexpr std::uint32_t kPiece = 1 << 20;
    const std::string zeros(kPiece, '\0');
    Corvane::MD5Context context;
    Corvane::MD5Init(&context);
    for (int i = 0; i < 512; ++i)
        Corvane::MD5Update(&context, zeros.data(), kPiece);
    Corvane::MD5Update(&context, zeros.data(), 64);
    unsigned char digest[Corvane::kMD5DigestSize];
    Corvane::MD5Final(digest, &context);
    EXPECT_EQ(Hex(digest), "86d6d3e2fba02caee5d80c9d0246acf5");
}
