/*
 * Converts hex text to bytes and back; reading passes over the blanks between pairs, and writing
 * puts a single blank between them.
 */
#pragma once

// Hex text <-> bytes for the wire-byte tables of the schema tests ("0a 01 41").
#include <string>

namespace WireHex
{
inline std::string FromHex (const std::string& hex)
{
    std::string out;
    int high = -1;
    for (char c : hex)
    {
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else
            continue;
        if (high < 0)
            high = nibble;
        else
        {
            // Two digits make one byte: '4' then '1' gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char> (high * 16 + nibble);
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex (const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that b >> 4 stays within 0 to 15 as an index.
    for (unsigned char b : bytes)
    {
        if (! out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
} // namespace WireHex
