/*
 * Builds repeatable byte strings, moves them to and from disk in one call and turns MD5 digests
 * into hex text, so that digests can be compared as plain strings.
 */
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

// Files of the transfer tests: contents, whole reads and writes, and an MD5 of another
// implementation to compare with.
namespace Corvane::Testing {

// The same size and seed give the same bytes on each run, because the standard fixes the mt19937
// sequence.
inline std::string Pattern(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
    // An ofstream makes no folders, and without them its open would fail with no exception.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Md5Text(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    return Poco::DigestEngine::digestToHex(engine.digest());
}

inline std::string HexOf(const unsigned char digest[16])
{
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        // The padding keeps leading zeros, so 0x0a gives "0a" and the text has 32 characters.
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        text += pair;
    }
    return text;
}

} // namespace Corvane::Testing
