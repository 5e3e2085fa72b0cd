#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <Poco/UUID.h>

#include "Bank/Program.pb.h"
#include "ObjectFile.h"
#include "Storage/ObjectInfo.pb.h"
#include "UuidConversions.h"

// Stored objects in the library's file form, for the tests that reach a sound library
// over the protocol.
namespace Corvane::Testing::SoundLibraryTestFiles {

// Distinct, readable UUIDs: n in the first and the last group.
inline Poco::UUID NumberedUuid(int n)
{
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-1000-8000-00000000%04x", n, n & 0xFFFF);
    return Poco::UUID(text);
}

inline std::string BytesOf(const Poco::UUID& uuid)
{
    std::string bytes;
    UuidToBytes(uuid, bytes);
    return bytes;
}

inline TavuProtocolMessage::ObjectInfo ProgramInfo(const Poco::UUID& uuid, const std::string& name)
{
    TavuProtocolMessage::ObjectInfo info;
    info.set_uuid(BytesOf(uuid));
    info.set_name(name);
    return info;
}

// A stored program file, folders made as needed.
inline void WriteProgram(const std::string& path, const Poco::UUID& uuid, const std::string& name)
{
    TavuProtocolMessage::Program program;
    program.set_name(name);
    const TavuProtocolMessage::ObjectInfo info = ProgramInfo(uuid, name);
    ASSERT_TRUE(WriteMessageFile(path, program, "Program", 2, &info, true)) << path;
}

// The bytes of an object file whose first payload has the type name, as a client sends them.
inline std::string ObjectFileBytes(const std::string& typeName, const TavuProtocolMessage::ObjectInfo& info)
{
    TavuProtocolMessage::Program payload;
    payload.set_name(info.name());
    std::string bytes;
    EXPECT_TRUE(WriteMessageToString(bytes, payload, typeName, 2, &info));
    return bytes;
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace Corvane::Testing::SoundLibraryTestFiles
