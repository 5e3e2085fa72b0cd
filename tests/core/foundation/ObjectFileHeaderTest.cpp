#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "ObjectFileHeader.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>

using Corvane::CodedStreamInput;
using Corvane::CodedStreamOutput;
using Corvane::ObjectFileHeader;
using TestFiles::Block;
using TavuProtocolMessage::FileInfo;

namespace
{
std::string Written(const ObjectFileHeader& header, const std::string& rest = {})
{
    std::stringstream target;
    {
        CodedStreamOutput out;
        out.OpenStdStream(target);
        header.Write(out);
    }
    return target.str() + rest;
}

ObjectFileHeader PcmHeader()
{
    ObjectFileHeader header;
    header.AddPayload("PCM", 0, 1);
    header.AddPayload("padding", 0, 1);
    header.AddPayload("ObjectInfo", 0, 1);
    return header;
}

bool ReadsAsHeader(const std::string& bytes, ObjectFileHeader& header)
{
    CodedStreamInput in;
    EXPECT_TRUE(in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())));
    return header.Read(in);
}
} // namespace

TEST(ObjectFileHeader, PcmHeaderIsTheFixed48Bytes)
{
    const ObjectFileHeader header = PcmHeader();
    EXPECT_EQ(header.GetWrittenSize(), 48);
    const std::string message = std::string("\x08\x01", 2) + std::string("\x12\x07\x0A\x03PCM\x18\x01", 9)
                                + std::string("\x12\x0B\x0A\x07padding\x18\x01", 13)
                                + std::string("\x12\x0E\x0A\x0AObjectInfo\x18\x01", 16);
    ASSERT_EQ(message.size(), 40u);
    EXPECT_EQ(Written(header), "Tavu" + Block(message));
}

TEST(ObjectFileHeader, ContainerReadsBackWithItsBlocks)
{
    ObjectFileHeader header;
    header.AddPayload("X", 2, 3);
    header.AddPayload("ObjectInfo", 0, 0);
    const std::string blocks[] = {"", "a", std::string(1000, '\x7F')};
    std::string payload;
    for (const auto& b : blocks)
        payload += Block(b);
    const std::string file = Written(header, payload);

    CodedStreamInput in;
    ASSERT_TRUE(in.OpenBuffer(file.data(), static_cast<int>(file.size())));
    ObjectFileHeader read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(in.GetPosition(), header.GetWrittenSize());
    EXPECT_EQ(read.GetFileInfo().SerializeAsString(), header.GetFileInfo().SerializeAsString());
    ASSERT_EQ(read.payload_info_size(), 2);
    std::string text;
    for (const auto& b : blocks)
    {
        ASSERT_TRUE(in.ReadBytes(text));
        EXPECT_EQ(text, b);
    }
    EXPECT_FALSE(in.SkipBlock());
}

TEST(ObjectFileHeader, ReadRefusesAnythingButMagicAndVersionOne)
{
    const std::string sound = PcmHeader().GetFileInfo().SerializeAsString();
    FileInfo versionZero = PcmHeader().GetFileInfo();
    versionZero.set_tavu_file_version(0);
    FileInfo versionTwo = versionZero;
    versionTwo.set_tavu_file_version(2);
    FileInfo noEntries;
    noEntries.set_tavu_file_version(1);

    struct Case
    {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"sound header", "Tavu" + Block(sound), true},
        {"no entries", "Tavu" + Block(noEntries.SerializeAsString()), true},
        {"empty file", "", false},
        {"three bytes", "Tav", false},
        {"magic only", "Tavu", false},
        {"upper-case magic", "TAVU" + Block(sound), false},
        {"lower-case magic", "tavu" + Block(sound), false},
        {"header truncated", ("Tavu" + Block(sound)).substr(0, 30), false},
        {"header length past the end", "Tavu" + TestFiles::Le32(1000) + sound, false},
        {"header not a FileInfo", "Tavu" + Block("\x0A\xFF\xFF"), false},
        {"version 0", "Tavu" + Block(versionZero.SerializeAsString()), false},
        {"version 2", "Tavu" + Block(versionTwo.SerializeAsString()), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectFileHeader header;
        EXPECT_EQ(ReadsAsHeader(c.bytes, header), c.accepted);
    }
}

TEST(ObjectFileHeader, CheckPayloadBoundsAreInclusiveAndTypesExact)
{
    ObjectFileHeader header;
    header.AddPayload("Metadata", 3, 5);
    struct Case
    {
        int index;
        const char* type;
        int minVersion, maxVersion, minItems, maxItems;
        bool matches;
    };
    const Case cases[] = {
        {0, "Metadata", 3, 3, 5, 5, true},     {0, "Metadata", 0, 3, 5, 100, true},
        {0, "Metadata", 4, 9, 0, 100, false},  {0, "Metadata", 0, 2, 0, 100, false},
        {0, "Metadata", 0, 9, 6, 100, false},  {0, "Metadata", 0, 9, 0, 4, false},
        {0, "Metadatas", 0, 9, 0, 100, false}, {0, "Metadat", 0, 9, 0, 100, false},
        {0, "metadata", 0, 9, 0, 100, false},  {1, "Metadata", 0, 9, 0, 100, false}, // no such entry
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(header.CheckPayload(c.index, c.type, c.minVersion, c.maxVersion, c.minItems, c.maxItems), c.matches);
    }
}
