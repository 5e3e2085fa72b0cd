/*
 * Computes MD5 digests from data that arrives in pieces. MD5Init sets the state, each MD5Update
 * counts the bytes, completes a buffered block first and runs whole blocks straight from the
 * caller's memory, and MD5Final pads and writes the digest. Between calls the buffer holds fewer
 * than 64 bytes, and the low count modulo 64 says how many.
 */
#include "MD5.h"

#include <cstring>

namespace Corvane
{
namespace
{
constexpr std::uint32_t kBlockSize = 64;
constexpr std::uint32_t kLengthSize = 8; // the bit count that ends the padding
// Keeps 29 bits, so that the low count times 8 still fits in 32 bits.
constexpr std::uint32_t kLowCountMask = 0x1FFFFFFF;

// floor(abs(sin(i + 1)) * 2^32)
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row for each round of 16 steps; the column is the step modulo 4.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, because a shift by 32 is undefined; the table's shifts run from 4
// to 23.
std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Assembles the word byte by byte, so neither the host's byte order nor the alignment of p
// matters.
std::uint32_t ReadLittleEndian(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteLittleEndian(unsigned char* p, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((x >> (8 * i)) & 0xFF);
}

// Transforms every whole block of the data; gives the first byte after them.
const unsigned char* Transform(MD5Context* context, const unsigned char* data, std::uint32_t length)
{
    std::uint32_t a = context->a, b = context->b, c = context->c, d = context->d;
    // A remainder below 64 bytes is left unread; the returned pointer stands at it.
    for (; length >= kBlockSize; length -= kBlockSize, data += kBlockSize)
    {
        for (int i = 0; i < 16; ++i)
            context->block[i] = ReadLittleEndian(data + 4 * i);

        const std::uint32_t savedA = a, savedB = b, savedC = c, savedD = d;
        // Step 17, for example, is in round 1, takes word (5 * 17 + 1) % 16 = 6 and rotates by
        // kShift[1][1] = 9.
        for (int step = 0; step < 64; ++step)
        {
            const int round = step / 16;
            std::uint32_t mix;
            int word;
            switch (round)
            {
            case 0:
                mix = d ^ (b & (c ^ d)); // (b & c) | (~b & d)
                word = step;
                break;
            case 1:
                mix = c ^ (d & (b ^ c)); // (b & d) | (c & ~d)
                word = (5 * step + 1) % 16;
                break;
            case 2:
                mix = b ^ c ^ d;
                word = (3 * step + 5) % 16;
                break;
            default:
                mix = c ^ (b | ~d);
                word = (7 * step) % 16;
                break;
            }
            const std::uint32_t rotated =
                b + RotateLeft(a + mix + kSine[step] + context->block[word], kShift[round][step % 4]);
            // The four registers move along by one place, so the order counts: each is copied
            // before it is overwritten.
            a = d;
            d = c;
            c = b;
            b = rotated;
        }
        a += savedA;
        b += savedB;
        c += savedC;
        d += savedD;
    }
    context->a = a;
    context->b = b;
    context->c = c;
    context->d = d;
    return data;
}
} // namespace

void MD5Init(MD5Context* context)
{
    // The start values of RFC 1321. The buffer needs no clearing, since a count of zero marks it
    // as empty.
    context->a = 0x67452301;
    context->b = 0xEFCDAB89;
    context->c = 0x98BADCFE;
    context->d = 0x10325476;
    context->lo = 0;
    context->hi = 0;
}

void MD5Update(MD5Context* context, const void* data, std::uint32_t length)
{
    auto bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t savedLo = context->lo;
    // The sum may wrap at 32 bits without harm to its low 29 bits. A result below the old count
    // means a carry: 0x1FFFFFFF plus 1 gives 0 and adds one to hi.
    context->lo = (savedLo + length) & kLowCountMask;
    if (context->lo < savedLo)
        ++context->hi;
    // Whole units of 2^29 bytes, which are 2^32 bits, go directly to the high word.
    context->hi += length >> 29;

    const std::uint32_t used = savedLo % kBlockSize;
    if (used != 0)
    {
        const std::uint32_t available = kBlockSize - used;
        // With 60 bytes buffered, 3 more are only stored, while 4 complete the block and transform
        // it.
        if (length < available)
        {
            std::memcpy(context->buffer + used, bytes, length);
            return;
        }
        std::memcpy(context->buffer + used, bytes, available);
        bytes += available;
        length -= available;
        Transform(context, context->buffer, kBlockSize);
    }
    if (length >= kBlockSize)
    {
        // The mask rounds down to whole blocks: 150 bytes give 128 to transform and leave 22 for
        // the buffer.
        bytes = Transform(context, bytes, length & ~(kBlockSize - 1));
        length %= kBlockSize;
    }
    if (length != 0)
        std::memcpy(context->buffer, bytes, length);
}

void MD5Final(unsigned char digest[kMD5DigestSize], MD5Context* context)
{
    std::uint32_t used = context->lo % kBlockSize;
    // There is room for the marker byte, since at most 63 bytes are buffered.
    context->buffer[used++] = 0x80;
    std::uint32_t available = kBlockSize - used;
    // With 55 bytes buffered, 8 remain after the marker and the length just fits; with 56, only 7
    // remain and a second block follows.
    if (available < kLengthSize)
    {
        // 56 bytes or more in the last block: the length needs a block of its own.
        std::memset(context->buffer + used, 0, available);
        Transform(context, context->buffer, kBlockSize);
        used = 0;
        available = kBlockSize;
    }
    std::memset(context->buffer + used, 0, available - kLengthSize);
    WriteLittleEndian(context->buffer + 56, context->lo << 3);
    WriteLittleEndian(context->buffer + 60, context->hi);
    Transform(context, context->buffer, kBlockSize);

    WriteLittleEndian(digest, context->a);
    WriteLittleEndian(digest + 4, context->b);
    WriteLittleEndian(digest + 8, context->c);
    WriteLittleEndian(digest + 12, context->d);
    std::memset(context, 0, sizeof *context);
}
} // namespace Corvane
