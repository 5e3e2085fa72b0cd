#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <string>

namespace Corvane
{
// UUIDs travel as 16 raw bytes in messages (in the order of the UUID text) and as
// lower-case 8-4-4-4-12 text in file names.

// base / two upper-case hex digits of the byte sum / UUID text. Spreading the sound library's
// object files over at most 256 folders keeps each folder small.
std::string MakeUuidFilePath(const std::string& basePath, const Poco::UUID& uuid);
std::uint8_t UuidByteSum(const Poco::UUID& uuid);
std::string UuidByteSumText(const Poco::UUID& uuid);

// Accepts the 36-character text with hyphens or the 32 hex digits alone; anything else,
// including trailing characters, gives the null UUID.
Poco::UUID ParseUuidOrNull(const std::string& text);

// False, and the null UUID, unless the string holds exactly 16 bytes.
bool UuidFromBytes(const std::string& bytes, Poco::UUID& uuid);
void UuidToBytes(const Poco::UUID& uuid, std::string& bytes);
// False, and an empty string, for the null UUID.
bool UuidToBytesIfNotNull(const Poco::UUID& uuid, std::string& bytes);
} // namespace Corvane
