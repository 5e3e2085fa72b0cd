#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Poco/UUID.h>
#include <google/protobuf/repeated_field.h>

namespace Corvane {

// How the sound database writes what is neither a plain number nor a plain text: these
// texts are part of the database file format, so every reader and writer uses them.

// The 16 canonical bytes in standard base64: 24 characters ending in "==".
std::string UuidToBase64(const Poco::UUID& uuid);
// Base64 of the first byteCount canonical bytes; with 12, the 16-character prefix of the
// UUID text.
std::string UuidPrefixToBase64(const Poco::UUID& uuid, int byteCount);
// Whole groups of three bytes, and for 16 bytes the last byte with "=="; callers pass
// 16 or 12.
void EncodeBase64(const unsigned char* bytes, int byteCount, std::string& text);
// The null UUID for anything that is not a UUID text.
Poco::UUID Base64ToUuid(const std::string& text);
// The empty text gives 16 zero bytes and true; any other text that is not a UUID text
// false.
bool Base64ToUuidBytes(const std::string& text, unsigned char* bytes16);

// A list column holds each item followed by ";"; characters after the last ";" are no item.
void SplitListText(const std::string& text, std::vector<std::string>& items);
void SplitListTextToField(const std::string& text, google::protobuf::RepeatedPtrField<std::string>* field);
// The list text of the items. An item holding ";" would read back as two, so it is
// refused with Poco::InvalidArgumentException.
std::string JoinRepeatedText(const google::protobuf::RepeatedPtrField<std::string>& items);

// A text between single quotes, inner single quotes doubled.
std::string QuoteSqlString(const std::string& text);
// The name without double quotes, tabs, line feeds, carriage returns and spaces.
std::string CleanIdentifier(const std::string& name);
void AppendInt64(std::string& text, int64_t value);

} // namespace Corvane
