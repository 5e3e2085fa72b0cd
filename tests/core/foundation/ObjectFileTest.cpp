#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "ObjectFileHeader.h"
#include "Storage/ObjectInfo.pb.h"
#include "TestFiles.h"
#include "TestStorable.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Corvane;
using TavuProtocolMessage::ObjectInfo;
using TestFiles::ReadFile;
using TestFiles::TestStorable;
using TestFiles::WriteFile;

namespace
{
ObjectInfo InfoNamed(const std::string& name)
{
    ObjectInfo info;
    info.set_name(name);
    return info;
}

class ObjectFiles : public TestFiles::TempFolder
{
protected:
    TestStorable Written(int number, bool withExtra)
    {
        TestStorable object;
        object.number = number;
        object.withExtra = withExtra;
        object.extra = "chunk";
        return object;
    }
};

TEST_F(ObjectFiles, ObjectRoundTripsWithChunksAndInformation)
{
    const std::string path = PathOf("made/on/write/thing.value");
    TestStorable written = Written(42, true);
    const ObjectInfo info = InfoNamed("Lead");
    ASSERT_TRUE(WriteObjectToFile(written, path, &info));

    TestStorable read;
    read.withExtra = true;
    ObjectInfo readInfo;
    ASSERT_TRUE(ReadObjectFromFile(read, path, &readInfo));
    EXPECT_EQ(read.number, 42);
    EXPECT_EQ(read.extra, "chunk");
    EXPECT_EQ(readInfo.name(), "Lead");

    TestStorable fromImage;
    ASSERT_TRUE(ReadObjectFromFileImage(fromImage, ReadFile(path), nullptr));
    EXPECT_EQ(fromImage.number, 42);

    std::string typeName;
    ASSERT_TRUE(ReadObjectFileTypeName(path, typeName));
    EXPECT_EQ(typeName, "Value");
    // The information entry comes after the extra chunk: one block is skipped per entry.
    ObjectInfo found;
    typeName.clear();
    ASSERT_TRUE(ReadObjectFileInfo(path, found, &typeName));
    EXPECT_EQ(found.name(), "Lead");
    EXPECT_EQ(typeName, "Value");
}

TEST_F(ObjectFiles, HeaderChecksDecideBeforeAnythingIsRead)
{
    const std::string withInfo = PathOf("with.value");
    const std::string without = PathOf("without.value");
    TestStorable written = Written(7, true);
    const ObjectInfo info = InfoNamed("x");
    ASSERT_TRUE(WriteObjectToFile(written, withInfo, &info));
    ASSERT_TRUE(WriteObjectToFile(written, without, nullptr));

    struct Case
    {
        const char* what;
        std::string path;
        int version;
        bool wantInfo;
        bool acceptChunks;
        bool expected;
    } cases[] = {
        {"same version", without, 3, false, true, true},
        {"higher version", without, 4, false, true, false},
        {"lower version", without, 2, false, true, false},
        {"info wanted but absent", without, 3, true, true, false},
        {"info present but not wanted", withInfo, 3, false, true, true},
        {"chunk refused", without, 3, false, false, false},
    };
    for (const Case& c : cases)
    {
        TestStorable read;
        read.number = -1;
        read.version = c.version;
        read.acceptChunks = c.acceptChunks;
        ObjectInfo readInfo;
        EXPECT_EQ(ReadObjectFromFile(read, c.path, c.wantInfo ? &readInfo : nullptr), c.expected) << c.what;
        EXPECT_EQ(read.number, c.expected ? 7 : -1) << c.what;
    }
}

TEST_F(ObjectFiles, MessageFilesInEveryForm)
{
    TavuProtocolMessage::Value message;
    message.set_string_value("text");
    const ObjectInfo info = InfoNamed("info");

    const std::string path = PathOf("sub/message.file");
    ASSERT_FALSE(WriteMessageFile(path, message, "Value", 2, &info, false));
    ASSERT_TRUE(WriteMessageFile(path, message, "Value", 2, &info, true));
    std::string image;
    ASSERT_TRUE(WriteMessageToString(image, message, "Value", 2, &info));
    EXPECT_EQ(image, ReadFile(path));
    EXPECT_EQ(image.substr(0, 4), "Tavu");

    TavuProtocolMessage::Value read;
    ObjectInfo readInfo;
    ASSERT_TRUE(ReadMessageFile(path, read, "Value", 2, &readInfo));
    EXPECT_EQ(read.string_value(), "text");
    EXPECT_EQ(readInfo.name(), "info");
    EXPECT_FALSE(ReadMessageFromString(image, read, "Value", 3, nullptr));
    EXPECT_FALSE(ReadMessageFromString(image, read, "Other", 2, nullptr));
    ASSERT_TRUE(ReadMessageFromString(image, read, "Value", 2, nullptr));

    const std::string bytesPath = PathOf("bytes.file");
    ASSERT_TRUE(WriteBytesFile(bytesPath, std::string("\0raw\xFF", 5), "Raw", 1, nullptr, false));
    std::string bytes;
    ASSERT_TRUE(ReadBytesFile(bytesPath, bytes, "Raw", 1, nullptr));
    EXPECT_EQ(bytes, std::string("\0raw\xFF", 5));
    EXPECT_FALSE(ReadBytesFile(bytesPath, bytes, "Raw", 1, &readInfo));
    std::string bytesImage;
    ASSERT_TRUE(WriteBytesToString(bytesImage, "abc", "Raw", 1, nullptr));

    // The header size is where the payload block starts.
    const int headerSize = GetMessageFileHeaderSize("Raw", 1, false);
    EXPECT_EQ(bytesImage.substr(static_cast<size_t>(headerSize)), TestFiles::Block("abc"));
    std::ostringstream stream;
    CodedStreamOutput output;
    output.OpenStdStream(stream);
    EXPECT_EQ(WriteMessageFileHeader(output, "Raw", 1, true), GetMessageFileHeaderSize("Raw", 1, true));
}

TEST_F(ObjectFiles, RewritingTheInformationLeavesNoOldBytes)
{
    const std::string path = PathOf("thing.value");
    TestStorable written = Written(5, true);
    const ObjectInfo large = InfoNamed(std::string(300, 'L'));
    ASSERT_TRUE(WriteObjectToFile(written, path, &large));
    const size_t sizeWithLarge = ReadFile(path).size();

    for (const std::string& name : {std::string("s"), std::string(1000, 'G')})
    {
        const ObjectInfo info = InfoNamed(name);
        ASSERT_TRUE(RewriteObjectFileInfo(path, info));
        ObjectInfo found;
        ASSERT_TRUE(ReadObjectFileInfo(path, found, nullptr));
        EXPECT_EQ(found.name(), name);
        EXPECT_EQ(ReadFile(path).size(), sizeWithLarge - large.ByteSizeLong() + info.ByteSizeLong());
        TestStorable read;
        read.withExtra = true;
        ASSERT_TRUE(ReadObjectFromFile(read, path, &found));
        EXPECT_EQ(read.number, 5);
        EXPECT_EQ(read.extra, "chunk");
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));

    // The in-memory form gives the same bytes.
    std::string image;
    ASSERT_TRUE(WriteObjectToFile(written, path, &large));
    ASSERT_TRUE(RewriteObjectInfoInBuffer(image, ReadFile(path), InfoNamed("s")));
    ASSERT_TRUE(RewriteObjectFileInfo(path, InfoNamed("s")));
    EXPECT_EQ(image, ReadFile(path));
}

TEST_F(ObjectFiles, FilesWithoutTheEntriesAreRefused)
{
    const std::string empty = PathOf("empty");
    {
        CodedStreamOutput output;
        ASSERT_TRUE(output.OpenFile(empty, 0, true, false));
        ObjectFileHeader().Write(output);
        ASSERT_TRUE(output.Finish());
    }
    const std::string noInfo = PathOf("noinfo");
    TestStorable written = Written(1, false);
    ASSERT_TRUE(WriteObjectToFile(written, noInfo, nullptr));
    const std::string before = ReadFile(noInfo);

    std::string typeName;
    ObjectInfo info;
    EXPECT_FALSE(ReadObjectFileTypeName(empty, typeName));
    EXPECT_FALSE(ReadObjectFileInfo(empty, info, nullptr));
    EXPECT_FALSE(RewriteObjectFileInfo(empty, InfoNamed("n")));
    EXPECT_FALSE(ReadObjectFileInfo(noInfo, info, nullptr));
    EXPECT_FALSE(RewriteObjectFileInfo(noInfo, InfoNamed("n")));
    EXPECT_EQ(ReadFile(noInfo), before);
    EXPECT_FALSE(RewriteObjectFileInfo(PathOf("missing"), InfoNamed("n")));
}

TEST_F(ObjectFiles, SaveWithBackupAndRestore)
{
    const std::string path = PathOf("saved.value");
    TestStorable first = Written(1, false);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveWithBackup(first, path));
    testing::internal::GetCapturedStderr();
    TestStorable second = Written(2, false);
    EXPECT_TRUE(SaveWithBackup(second, path));

    TestStorable read;
    ASSERT_TRUE(RestoreFromBackup(read, path));
    EXPECT_EQ(read.number, 2);

    WriteFile(path, "damaged");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RestoreFromBackup(read, path));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Restoring from backup file: " + path + "\n");
    EXPECT_EQ(read.number, 1);
}
} // namespace
