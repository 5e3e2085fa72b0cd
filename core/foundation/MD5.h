#pragma once

#include <cstdint>

namespace Corvane
{
// RFC 1321 MD5, fed piecewise so that large files can be digested in pieces.
struct MD5Context
{
    std::uint32_t lo; // bytes processed so far: the low 29 bits ...
    std::uint32_t hi; // ... and the rest, so that lo * 8 is the low word of the bit count
    std::uint32_t a, b, c, d;
    unsigned char buffer[64]; // an incomplete block
    std::uint32_t block[16];  // the block being transformed
};

constexpr int kMD5DigestSize = 16;

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, std::uint32_t length);
// Writes the digest and wipes the whole context; initialise it again before reuse.
void MD5Final(unsigned char digest[kMD5DigestSize], MD5Context* context);
} // namespace Corvane
