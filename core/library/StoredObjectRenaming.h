#pragma once

#include <cstdint>
#include <string>

namespace TavuProtocolMessage {
class ObjectInfo;
}

namespace Corvane {

// A stored object carries its name in its ObjectInfo header and in its own message, by the
// renamer of the data type; data types without a message name (samples, multisamples,
// arpeggio patterns, piano types, wave tables) carry it in the header only, and a file that
// does not read as the type's current version is left untouched. The file is rewritten
// beside itself and renamed into place, so a failed write keeps the object as it was.

// The name inside the stored object; false when the data type has no renamer or the file
// does not read as its current version (a rename then changes the header only).
bool ReadStoredObjectName(int32_t dataType, const std::string& path, std::string& name);
// The name into the object's message and, when given, the header into the file, both in the
// one replace of the file (without one, the file keeps its header). False as
// ReadStoredObjectName is, and when the write failed.
bool WriteStoredObjectName(int32_t dataType, const std::string& path, const std::string& name,
                           const TavuProtocolMessage::ObjectInfo* header);

} // namespace Corvane
