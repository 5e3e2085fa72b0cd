/*
 * Converts UUIDs, string lists, names and integers between their C++ forms and the texts used in
 * database columns and SQL statements. A UUID passes through a 16-byte buffer in both directions:
 * encoding copies its bytes out and writes base64, while decoding looks the characters up in a
 * reverse table and reports bad input as the null UUID or as false. Lists are joined and split
 * with ";" after each item, so the two directions must change together. The only shared state is
 * the reverse table, built on first use and only read afterwards.
 */
#include "SQLiteText.h"

#include <Poco/Exception.h>

#include <cstring>

namespace Corvane {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kUuidBytes = 16;
constexpr size_t kUuidTextLength = 24;
constexpr size_t kCheckedCharacters = 20;
constexpr unsigned char kInvalid = 0xFF;

// Turns a character back into its 6-bit number: 'A' gives 0, '/' gives 63. Valid numbers end at
// 63, so kInvalid cannot collide with one.
struct InverseAlphabet
{
    unsigned char values[256];
    InverseAlphabet()
    {
        std::memset(values, kInvalid, sizeof values);
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        values[static_cast<unsigned char>('=')] = 0;
    }
};

const InverseAlphabet& Inverse()
{
    static const InverseAlphabet inverse;
    return inverse;
}

void CanonicalBytes(const Poco::UUID& uuid, unsigned char* bytes)
{
    uuid.copyTo(reinterpret_cast<char*>(bytes));
}

// Characters 21 and 22 are not checked: a character outside the alphabet counts as 0.
unsigned char Lenient(char c)
{
    const unsigned char v = Inverse().values[static_cast<unsigned char>(c)];
    return v == kInvalid ? 0 : v;
}

// Decodes characters 1 to 20 into bytes 1 to 15 and 21, 22 into byte 16; false, with the
// bytes so far kept, at the first character outside the alphabet.
bool DecodeUuidText(const std::string& text, unsigned char* bytes)
{
    // Reads as far as text[21] without a length test, so callers must first make sure that the
    // text has kUuidTextLength characters.
    for (size_t group = 0; group < kCheckedCharacters / 4; ++group) {
        unsigned char v[4];
        for (size_t k = 0; k < 4; ++k) {
            v[k] = Inverse().values[static_cast<unsigned char>(text[4 * group + k])];
            if (v[k] == kInvalid)
                return false;
        }
        // Four 6-bit numbers make three bytes: "QUJD" reads as 16, 20, 9, 3 and gives 65, 66, 67.
        bytes[3 * group] = static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4));
        bytes[3 * group + 1] = static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        bytes[3 * group + 2] = static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]);
    }
    // Only the top two bits of the second number are used; its low four bits are dropped, so
    // "AA==" and "AP==" both end in byte 0.
    bytes[15] = static_cast<unsigned char>((Lenient(text[20]) << 2) | (Lenient(text[21]) >> 4));
    return true;
}
} // namespace

void EncodeBase64(const unsigned char* bytes, int byteCount, std::string& text)
{
    text.clear();
    const int groups = byteCount / 3;
    text.reserve(static_cast<size_t>(groups) * 4 + 4);
    for (int g = 0; g < groups; ++g) {
        const unsigned a = bytes[3 * g];
        const unsigned b = bytes[3 * g + 1];
        const unsigned c = bytes[3 * g + 2];
        text += kAlphabet[a >> 2];
        text += kAlphabet[((a & 0x03) << 4) | (b >> 4)];
        text += kAlphabet[((b & 0x0F) << 2) | (c >> 6)];
        text += kAlphabet[c & 0x3F];
    }
    // Five groups cover 15 of the 16 bytes, so the last one needs two characters of its own plus
    // padding.
    if (byteCount == kUuidBytes) {
        const unsigned last = bytes[15];
        text += kAlphabet[last >> 2];
        text += kAlphabet[(last & 0x03) << 4];
        text += "==";
    }
}

std::string UuidToBase64(const Poco::UUID& uuid)
{
    unsigned char bytes[kUuidBytes];
    CanonicalBytes(uuid, bytes);
    std::string text;
    EncodeBase64(bytes, kUuidBytes, text);
    return text;
}

std::string UuidPrefixToBase64(const Poco::UUID& uuid, int byteCount)
{
    unsigned char bytes[kUuidBytes];
    CanonicalBytes(uuid, bytes);
    std::string text;
    // Clamped to 0..16, because the encoder trusts the count and would read past the buffer.
    EncodeBase64(bytes, byteCount < 0 ? 0 : (byteCount > kUuidBytes ? kUuidBytes : byteCount), text);
    return text;
}

Poco::UUID Base64ToUuid(const std::string& text)
{
    if (text.size() != kUuidTextLength)
        return Poco::UUID::null();
    unsigned char bytes[kUuidBytes] = {};
    if (!DecodeUuidText(text, bytes))
        return Poco::UUID::null();
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(bytes));
    return uuid;
}

bool Base64ToUuidBytes(const std::string& text, unsigned char* bytes16)
{
    if (text.empty() || text.size() != kUuidTextLength) {
        // A wrong length zeroes the output. A bad character does not: the bytes after the last
        // complete group then keep what the caller had there.
        std::memset(bytes16, 0, kUuidBytes);
        return text.empty();
    }
    return DecodeUuidText(text, bytes16);
}

void SplitListText(const std::string& text, std::vector<std::string>& items)
{
    size_t start = 0;
    // "a;b;c" adds "a" and "b"; ";;" adds two empty items. Items already in the vector stay.
    for (size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start)) {
        items.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

void SplitListTextToField(const std::string& text, google::protobuf::RepeatedPtrField<std::string>* field)
{
    size_t start = 0;
    for (size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start)) {
        field->Add()->assign(text, start, end - start);
        start = end + 1;
    }
}

std::string JoinRepeatedText(const google::protobuf::RepeatedPtrField<std::string>& items)
{
    constexpr size_t kReserved = 256;
    std::string text;
    text.reserve(kReserved);
    for (const std::string& item : items) {
        // An empty item passes and becomes a lone ";", which splits back into one empty item,
        // while an empty list gives an empty text.
        if (item.find(';') != std::string::npos)
            throw Poco::InvalidArgumentException("A list item of the sound database must not contain ';'", item);
        text += item;
        text += ';';
    }
    return text;
}

std::string QuoteSqlString(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    // O'Neil becomes 'O''Neil', so a quote in the text cannot end the SQL literal.
    for (const char c : text) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string CleanIdentifier(const std::string& name)
{
    std::string cleaned;
    cleaned.reserve(name.size());
    for (const char c : name)
        if (c != '"' && c != '\t' && c != '\n' && c != '\r' && c != ' ')
            cleaned += c;
    return cleaned;
}

void AppendInt64(std::string& text, int64_t value)
{
    // The longest result has 20 characters, a sign and 19 digits. Digits are written from the
    // back, lowest first.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    // Negated in unsigned arithmetic, so the smallest value needs no special case.
    uint64_t magnitude = value < 0 ? (~static_cast<uint64_t>(value) + 1) : static_cast<uint64_t>(value);
    // The test comes last so that 0 still writes one digit.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    text.append(p, end);
}

} // namespace Corvane
