#include "UuidConversions.h"

#include <Poco/Path.h>

#include <cstdio>

namespace Corvane
{
namespace
{
constexpr std::size_t kUuidSize = 16;
constexpr std::size_t kPlainTextLength = 32;
constexpr std::size_t kHyphenatedTextLength = 36;
} // namespace

std::string MakeUuidFilePath(const std::string& basePath, const Poco::UUID& uuid)
{
    Poco::Path file(basePath);
    file.makeDirectory();
    file.pushDirectory(UuidByteSumText(uuid));
    file.setFileName(uuid.toString());
    return file.toString();
}

std::uint8_t UuidByteSum(const Poco::UUID& uuid)
{
    unsigned char bytes[kUuidSize];
    uuid.copyTo(reinterpret_cast<char*>(bytes));
    unsigned sum = 0;
    for (unsigned char b : bytes)
        sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string UuidByteSumText(const Poco::UUID& uuid)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(UuidByteSum(uuid)));
    return text;
}

Poco::UUID ParseUuidOrNull(const std::string& text)
{
    // Poco reads the first 36 characters of a longer text and ignores the rest.
    if (text.size() != kPlainTextLength && text.size() != kHyphenatedTextLength)
        return Poco::UUID::null();
    Poco::UUID uuid;
    if (!uuid.tryParse(text))
        return Poco::UUID::null();
    return uuid;
}

bool UuidFromBytes(const std::string& bytes, Poco::UUID& uuid)
{
    if (bytes.size() != kUuidSize)
    {
        uuid = Poco::UUID::null();
        return false;
    }
    uuid.copyFrom(bytes.data());
    return true;
}

void UuidToBytes(const Poco::UUID& uuid, std::string& bytes)
{
    bytes.resize(kUuidSize);
    uuid.copyTo(&bytes[0]);
}

bool UuidToBytesIfNotNull(const Poco::UUID& uuid, std::string& bytes)
{
    if (uuid.isNull())
    {
        bytes.clear();
        return false;
    }
    UuidToBytes(uuid, bytes);
    return true;
}
} // namespace Corvane
