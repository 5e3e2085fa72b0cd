#include "ObjectFile.h"

#include "BinaryFileRead.h"
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "FileSystem.h"
#include "Object.h"
#include "ObjectFileHeader.h"
#include "Storage/ObjectInfo.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <exception>
#include <sstream>

namespace Corvane
{
namespace
{
using TavuProtocolMessage::ObjectInfo;

bool LastEntryIsInfo(const ObjectFileHeader& header)
{
    const int count = header.payload_info_size();
    return count > 0 && header.payload_info(count - 1).type() == kObjectInfoEntry;
}

// Entries that belong to the object: all but a trailing information entry.
int ObjectEntryCount(const ObjectFileHeader& header)
{
    return header.payload_info_size() - (LastEntryIsInfo(header) ? 1 : 0);
}

bool OpenBytes(CodedStreamInput& input, const std::string& bytes)
{
    if (bytes.size() > static_cast<size_t>(CodedStreamInput::kMaxFileBytes))
        return false;
    return input.OpenBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

template <typename WritePayload>
bool WriteMessageFileWith(CodedStreamOutput& output, const std::string& typeName, int version, const ObjectInfo* info,
                          WritePayload&& writePayload)
{
    try
    {
        WriteMessageFileHeader(output, typeName, version, info != nullptr);
        writePayload(output);
        if (info)
            output.WriteMessage(*info);
        return !output.HadError();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <typename WritePayload>
bool WriteMessageFileToPath(const std::string& path, bool createFolders, WritePayload&& write)
{
    try
    {
        CodedStreamOutput output;
        if (!output.OpenFile(path, 0, true, createFolders))
            return false;
        const bool written = write(output);
        return output.Finish() && written;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <typename WritePayload>
bool WriteMessageFileToString(std::string& target, WritePayload&& write)
{
    try
    {
        std::ostringstream stream;
        CodedStreamOutput output;
        output.OpenStdStream(stream);
        const bool written = write(output);
        if (!output.Finish() || !written)
            return false;
        target = stream.str();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

template <typename ReadPayload>
bool ReadMessageFileWith(CodedStreamInput& input, const std::string& typeName, int version, ObjectInfo* info,
                         ReadPayload&& readPayload)
{
    try
    {
        ObjectFileHeader header;
        if (!CheckObjectFileHeader(input, header, typeName, version, info != nullptr))
            return false;
        if (!readPayload(input))
            return false;
        if (!info || !LastEntryIsInfo(header))
            return true;
        // A message file has nothing between its payload and the information; skip
        // whatever another writer put there rather than parse it as the information.
        for (int entry = 1; entry < header.payload_info_size() - 1; ++entry)
            if (!input.SkipBlock())
                return false;
        return input.ReadMessage(*info);
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

bool CheckObjectFileHeader(CodedStreamInput& input, ObjectFileHeader& header, const std::string& typeName, int version,
                           bool withInfo)
{
    if (!header.Read(input))
        return false;
    const int count = header.payload_info_size();
    if (count < (withInfo ? 2 : 1))
        return false;
    const auto& first = header.payload_info(0);
    if (first.type() != typeName || first.version() != version)
        return false;
    return !withInfo || header.payload_info(count - 1).type() == kObjectInfoEntry;
}

void WriteObjectFileHeader(StorableObjectBase& object, CodedStreamOutput& output, const ObjectInfo* info)
{
    ObjectFileHeader header;
    header.AddPayload(object.GetTypeName(), object.GetFileVersion(), 1);
    object.AddExtraChunkInfos(header);
    if (info)
        header.AddPayload(kObjectInfoEntry, 0, 1);
    header.Write(output);
}

bool WriteObjectToFile(StorableObjectBase& object, const std::string& path, const ObjectInfo* info)
{
    try
    {
        CodedStreamOutput output;
        if (!output.OpenFile(path, 0, true, true))
            return false;
        WriteObjectFileHeader(object, output, info);
        object.WriteToStream(output);
        object.WriteExtraChunks(output);
        if (info)
            output.WriteMessage(*info);
        return output.Finish();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ReadObjectFileHeader(StorableObjectBase& object, CodedStreamInput& input, ObjectFileHeader& header, bool withInfo)
{
    if (!CheckObjectFileHeader(input, header, object.GetTypeName(), object.GetFileVersion(), withInfo))
        return false;
    const int entries = ObjectEntryCount(header);
    for (int entry = 1; entry < entries; ++entry)
        if (!object.AcceptChunk(header, entry))
            return false;
    return true;
}

bool ReadObjectFromStream(StorableObjectBase& object, CodedStreamInput& input, ObjectInfo* info)
{
    try
    {
        ObjectFileHeader header;
        if (!ReadObjectFileHeader(object, input, header, info != nullptr))
            return false;
        if (!object.ReadFromStream(input))
            return false;
        const int entries = ObjectEntryCount(header);
        for (int entry = 1; entry < entries; ++entry)
            if (!object.ReadExtraChunk(input, entry))
                return false;
        return info ? input.ReadMessage(*info) : true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ReadObjectFromFile(StorableObjectBase& object, const std::string& path, ObjectInfo* info)
{
    try
    {
        CodedStreamInput input;
        return input.OpenFile(path, 0) && ReadObjectFromStream(object, input, info);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ReadObjectFromFileImage(StorableObjectBase& object, const std::string& bytes, ObjectInfo* info)
{
    try
    {
        CodedStreamInput input;
        return OpenBytes(input, bytes) && ReadObjectFromStream(object, input, info);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void AddMessageFilePayloads(ObjectFileHeader& header, const std::string& typeName, int version, bool withInfo)
{
    header.AddPayload(typeName, version, 1);
    if (withInfo)
        header.AddPayload(kObjectInfoEntry, 0, 1);
}

int WriteMessageFileHeader(CodedStreamOutput& output, const std::string& typeName, int version, bool withInfo)
{
    ObjectFileHeader header;
    AddMessageFilePayloads(header, typeName, version, withInfo);
    header.Write(output);
    return header.GetWrittenSize();
}

int GetMessageFileHeaderSize(const std::string& typeName, int version, bool withInfo)
{
    ObjectFileHeader header;
    AddMessageFilePayloads(header, typeName, version, withInfo);
    return header.GetWrittenSize();
}

bool WriteMessageToStream(CodedStreamOutput& output, const google::protobuf::MessageLite& message,
                          const std::string& typeName, int version, const ObjectInfo* info)
{
    return WriteMessageFileWith(output, typeName, version, info,
                                [&](CodedStreamOutput& out) { out.WriteMessage(message); });
}

bool WriteBytesToStream(CodedStreamOutput& output, const std::string& bytes, const std::string& typeName, int version,
                        const ObjectInfo* info)
{
    return WriteMessageFileWith(output, typeName, version, info,
                                [&](CodedStreamOutput& out) { out.WriteBytes(bytes); });
}

bool WriteMessageFile(const std::string& path, const google::protobuf::MessageLite& message,
                      const std::string& typeName, int version, const ObjectInfo* info, bool createFolders)
{
    return WriteMessageFileToPath(path, createFolders, [&](CodedStreamOutput& output) {
        return WriteMessageToStream(output, message, typeName, version, info);
    });
}

bool WriteBytesFile(const std::string& path, const std::string& bytes, const std::string& typeName, int version,
                    const ObjectInfo* info, bool createFolders)
{
    return WriteMessageFileToPath(path, createFolders, [&](CodedStreamOutput& output) {
        return WriteBytesToStream(output, bytes, typeName, version, info);
    });
}

bool WriteMessageToString(std::string& target, const google::protobuf::MessageLite& message,
                          const std::string& typeName, int version, const ObjectInfo* info)
{
    return WriteMessageFileToString(target, [&](CodedStreamOutput& output) {
        return WriteMessageToStream(output, message, typeName, version, info);
    });
}

bool WriteBytesToString(std::string& target, const std::string& bytes, const std::string& typeName, int version,
                        const ObjectInfo* info)
{
    return WriteMessageFileToString(
        target, [&](CodedStreamOutput& output) { return WriteBytesToStream(output, bytes, typeName, version, info); });
}

bool ReadMessageFromStream(CodedStreamInput& input, google::protobuf::MessageLite& message, const std::string& typeName,
                           int version, ObjectInfo* info)
{
    return ReadMessageFileWith(input, typeName, version, info,
                               [&](CodedStreamInput& in) { return in.ReadMessage(message); });
}

bool ReadBytesFromStream(CodedStreamInput& input, std::string& bytes, const std::string& typeName, int version,
                         ObjectInfo* info)
{
    return ReadMessageFileWith(input, typeName, version, info,
                               [&](CodedStreamInput& in) { return in.ReadBytes(bytes); });
}

bool ReadMessageFile(const std::string& path, google::protobuf::MessageLite& message, const std::string& typeName,
                     int version, ObjectInfo* info)
{
    CodedStreamInput input;
    return input.OpenFile(path, 0) && ReadMessageFromStream(input, message, typeName, version, info);
}

bool ReadBytesFile(const std::string& path, std::string& bytes, const std::string& typeName, int version,
                   ObjectInfo* info)
{
    CodedStreamInput input;
    return input.OpenFile(path, 0) && ReadBytesFromStream(input, bytes, typeName, version, info);
}

bool ReadMessageFromString(const std::string& bytes, google::protobuf::MessageLite& message,
                           const std::string& typeName, int version, ObjectInfo* info)
{
    CodedStreamInput input;
    return OpenBytes(input, bytes) && ReadMessageFromStream(input, message, typeName, version, info);
}

bool ReadObjectFileTypeName(CodedStreamInput& input, std::string& typeName)
{
    try
    {
        ObjectFileHeader header;
        if (!header.Read(input) || header.payload_info_size() < 1)
            return false;
        typeName = header.payload_info(0).type();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ReadObjectFileTypeName(const std::string& path, std::string& typeName)
{
    CodedStreamInput input;
    return input.OpenFile(path, 0) && ReadObjectFileTypeName(input, typeName);
}

bool ReadObjectFileTypeName(const void* data, int length, std::string& typeName)
{
    CodedStreamInput input;
    return input.OpenBuffer(data, length) && ReadObjectFileTypeName(input, typeName);
}

bool ReadObjectFileInfo(CodedStreamInput& input, ObjectInfo& info, std::string* typeName)
{
    try
    {
        ObjectFileHeader header;
        if (!header.Read(input) || header.payload_info_size() < 1)
            return false;
        if (typeName)
            *typeName = header.payload_info(0).type();
        for (int entry = 1; entry < header.payload_info_size(); ++entry)
        {
            if (header.payload_info(entry).type() != kObjectInfoEntry)
                continue;
            for (int skipped = 0; skipped < entry; ++skipped)
                if (!input.SkipBlock())
                    return false;
            return input.ReadMessage(info);
        }
        return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool ReadObjectFileInfo(const std::string& path, ObjectInfo& info, std::string* typeName)
{
    CodedStreamInput input;
    return input.OpenFile(path, 0) && ReadObjectFileInfo(input, info, typeName);
}

bool ReadObjectFileInfo(const void* data, int length, ObjectInfo& info, std::string* typeName)
{
    CodedStreamInput input;
    return input.OpenBuffer(data, length) && ReadObjectFileInfo(input, info, typeName);
}

bool RewriteObjectFileInfo(const std::string& path, const ObjectInfo& info, ObjectInfo* replaced)
{
    try
    {
        int infoOffset = 0;
        {
            CodedStreamInput input;
            ObjectFileHeader header;
            if (!input.OpenFile(path, 0) || !header.Read(input) || !LastEntryIsInfo(header))
                return false;
            for (int entry = 0; entry < header.payload_info_size() - 1; ++entry)
                if (!input.SkipBlock())
                    return false;
            infoOffset = input.GetPosition();
            if (replaced != nullptr && !input.ReadMessage(*replaced))
                return false;
        }

        std::string kept(static_cast<size_t>(infoOffset), '\0');
        BinaryFileRead original;
        if (!original.Open(path) || !original.Read(kept.data(), kept.size()))
            return false;
        original.Close();

        // Everything before the information block, then the new block, into a file
        // beside the old one that replaces it only when complete.
        return ReplaceFileContent(path, [&](const std::string& temporary) {
            CodedStreamOutput output;
            if (!output.OpenFile(temporary, 0, true, false))
                return false;
            auto* coded = output.GetCodedStream();
            if (!coded)
                return false;
            coded->WriteRaw(kept.data(), static_cast<int>(kept.size()));
            output.WriteMessage(info);
            return output.Finish();
        });
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool RewriteObjectInfoInBuffer(std::string& target, const std::string& bytes, const ObjectInfo& info)
{
    try
    {
        CodedStreamInput input;
        ObjectFileHeader header;
        if (!OpenBytes(input, bytes) || !header.Read(input))
            return false;
        std::ostringstream stream;
        CodedStreamOutput output;
        output.OpenStdStream(stream);
        header.Write(output);
        std::string block;
        for (int entry = 0; entry < header.payload_info_size(); ++entry)
        {
            if (!input.ReadBytes(block))
                return false;
            if (header.payload_info(entry).type() == kObjectInfoEntry)
                output.WriteMessage(info);
            else
                output.WriteBytes(block);
        }
        if (!output.Finish())
            return false;
        target = stream.str();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace Corvane
