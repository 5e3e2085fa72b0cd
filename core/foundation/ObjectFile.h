#pragma once

#include <string>

namespace google::protobuf
{
class MessageLite;
}
namespace TavuProtocolMessage
{
class ObjectInfo;
}

namespace Corvane
{
class CodedStreamInput;
class CodedStreamOutput;
class ObjectFileHeader;
class StorableObjectBase;

// Object files: a container whose first entry (type name, file version, 1) holds the
// object's own message, followed by the object's extra chunks and, optionally and always
// last, ("ObjectInfo", 0, 1). Every operation answers false on failure; exceptions thrown
// inside become false. A failed read may leave the object partly read.

constexpr const char* kObjectInfoEntry = "ObjectInfo";

// Reads the header; entry 0 must be exactly (typeName, version) and, withInfo, the last
// entry "ObjectInfo" (so at least two entries).
bool CheckObjectFileHeader(CodedStreamInput& input, ObjectFileHeader& header, const std::string& typeName, int version,
                           bool withInfo);

// Storable objects. A null info writes no information block, or reads none.
void WriteObjectFileHeader(StorableObjectBase& object, CodedStreamOutput& output,
                           const TavuProtocolMessage::ObjectInfo* info);
// Creates missing folders; true only when the whole file reached the disk.
bool WriteObjectToFile(StorableObjectBase& object, const std::string& path,
                       const TavuProtocolMessage::ObjectInfo* info);
bool ReadObjectFromStream(StorableObjectBase& object, CodedStreamInput& input, TavuProtocolMessage::ObjectInfo* info);
bool ReadObjectFromFile(StorableObjectBase& object, const std::string& path, TavuProtocolMessage::ObjectInfo* info);
bool ReadObjectFromFileImage(StorableObjectBase& object, const std::string& bytes,
                             TavuProtocolMessage::ObjectInfo* info);
// The header check and the object's acceptance of its extra entries; the stream is left
// at the first payload block.
bool ReadObjectFileHeader(StorableObjectBase& object, CodedStreamInput& input, ObjectFileHeader& header, bool withInfo);

// Message files: one payload entry (a message, or raw bytes) and optionally the information.
void AddMessageFilePayloads(ObjectFileHeader& header, const std::string& typeName, int version, bool withInfo);
int WriteMessageFileHeader(CodedStreamOutput& output, const std::string& typeName, int version, bool withInfo);
int GetMessageFileHeaderSize(const std::string& typeName, int version, bool withInfo);

bool WriteMessageToStream(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                          const std::string& typeName, int version, const TavuProtocolMessage::ObjectInfo* info);
bool WriteBytesToStream(CodedStreamOutput& output, const std::string& bytes, const std::string& typeName, int version,
                        const TavuProtocolMessage::ObjectInfo* info);
bool WriteMessageFile(const std::string& path, const google::protobuf::MessageLite& message,
                      const std::string& typeName, int version, const TavuProtocolMessage::ObjectInfo* info,
                      bool createFolders);
bool WriteBytesFile(const std::string& path, const std::string& bytes, const std::string& typeName, int version,
                    const TavuProtocolMessage::ObjectInfo* info, bool createFolders);
bool WriteMessageToString(std::string& target, const google::protobuf::MessageLite& message,
                          const std::string& typeName, int version, const TavuProtocolMessage::ObjectInfo* info);
bool WriteBytesToString(std::string& target, const std::string& bytes, const std::string& typeName, int version,
                        const TavuProtocolMessage::ObjectInfo* info);

bool ReadMessageFromStream(CodedStreamInput& input, google::protobuf::MessageLite& message, const std::string& typeName,
                           int version, TavuProtocolMessage::ObjectInfo* info);
bool ReadBytesFromStream(CodedStreamInput& input, std::string& bytes, const std::string& typeName, int version,
                         TavuProtocolMessage::ObjectInfo* info);
bool ReadMessageFile(const std::string& path, google::protobuf::MessageLite& message, const std::string& typeName,
                     int version, TavuProtocolMessage::ObjectInfo* info);
bool ReadBytesFile(const std::string& path, std::string& bytes, const std::string& typeName, int version,
                   TavuProtocolMessage::ObjectInfo* info);
bool ReadMessageFromString(const std::string& bytes, google::protobuf::MessageLite& message,
                           const std::string& typeName, int version, TavuProtocolMessage::ObjectInfo* info);

// The type name of entry 0, from a stream, a file or bytes in memory.
bool ReadObjectFileTypeName(CodedStreamInput& input, std::string& typeName);
bool ReadObjectFileTypeName(const std::string& path, std::string& typeName);
bool ReadObjectFileTypeName(const void* data, int length, std::string& typeName);

// The first "ObjectInfo" entry after entry 0; typeName, when given, gets entry 0's type.
bool ReadObjectFileInfo(CodedStreamInput& input, TavuProtocolMessage::ObjectInfo& info, std::string* typeName);
bool ReadObjectFileInfo(const std::string& path, TavuProtocolMessage::ObjectInfo& info, std::string* typeName);
bool ReadObjectFileInfo(const void* data, int length, TavuProtocolMessage::ObjectInfo& info, std::string* typeName);

// Replaces the information block, which must be the last entry. The file is rewritten
// beside the old one and renamed into place, so a failure leaves the old file whole.
// replaced, when given, gets the block that was there, read on the way.
bool RewriteObjectFileInfo(const std::string& path, const TavuProtocolMessage::ObjectInfo& info,
                           TavuProtocolMessage::ObjectInfo* replaced = nullptr);
// The same for an object file held in memory; target gets the new bytes.
bool RewriteObjectInfoInBuffer(std::string& target, const std::string& bytes,
                               const TavuProtocolMessage::ObjectInfo& info);
} // namespace Corvane
