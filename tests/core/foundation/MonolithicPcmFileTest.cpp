#include "CodedStreamInput.h"
#include "MonolithicPcmFile.h"
#include "ObjectFileHeader.h"
#include "TestFiles.h"

#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>
#include <vector>

using Corvane::MonolithicPcmFile;
using TestFiles::Block;
using TestFiles::Le32;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

namespace
{
class MonolithicPcm : public TestFiles::TempFolder
{
protected:
    std::string Folder() const { return m_folder.string(); }
};

uint32_t Le32At(const std::string& bytes, size_t offset)
{
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = n << 8 | static_cast<uint8_t>(bytes.at(offset + static_cast<size_t>(i)));
    return n;
}

const std::string kHeaderMessage = std::string("\x08\x01", 2) + std::string("\x12\x07\x0A\x03PCM\x18\x01", 9)
                                   + std::string("\x12\x0B\x0A\x07padding\x18\x01", 13)
                                   + std::string("\x12\x0E\x0A\x0AObjectInfo\x18\x01", 16);
} // namespace

TEST_F(MonolithicPcm, CompleteFileIsByteExact)
{
    std::string path;
    {
        MonolithicPcmFile file(Folder(), "Bank A", 2, 0, 0, 0);
        path = file.GetPath();
        ASSERT_TRUE(file.WriteHeader(true));
        file.AppendData("ab", 2);
        file.AppendData("c", 1);
        file.WriteObjectInfo();
        EXPECT_TRUE(file.Finish());
    }
    EXPECT_EQ(path, Folder() + "/54617675-0200-0000-0004-000000000000");

    const std::string bytes = ReadFile(path);
    TavuProtocolMessage::ObjectInfo info;
    info.set_uuid(std::string("Tavu\x02\0\0\0\0\x04\0\0\0\0\0\0", 16));
    info.set_author("Tavu");
    info.set_collection_name("Bank A");
    const std::string expected =
        "Tavu" + Block(kHeaderMessage) + Block(std::string(8, '\0')) + Block("abc") + Block(info.SerializeAsString());
    EXPECT_EQ(bytes, expected);

    // The container reader sees the three blocks in the order padding, data, information.
    Corvane::CodedStreamInput in;
    ASSERT_TRUE(in.OpenFile(path));
    Corvane::ObjectFileHeader header;
    ASSERT_TRUE(header.Read(in));
    EXPECT_TRUE(header.CheckPayload(0, "PCM", 0, 0, 1, 1));
    EXPECT_EQ(header.GetWrittenSize(), 48);
    std::string block;
    ASSERT_TRUE(in.SkipBlock());
    EXPECT_EQ(in.GetPosition(), MonolithicPcmFile::kDataLengthOffset);
    ASSERT_TRUE(in.ReadBytes(block));
    EXPECT_EQ(block, "abc");
    TavuProtocolMessage::ObjectInfo read;
    ASSERT_TRUE(in.ReadMessage(read));
    EXPECT_EQ(read.collection_name(), "Bank A");
}

TEST_F(MonolithicPcm, DataLengthAtOffset60FollowsTheAppends)
{
    struct Case
    {
        const char* name;
        int32_t constructedLength;
        std::vector<size_t> pieces;
        uint32_t lengthAt60;
    };
    const Case cases[] = {
        {"no data", 0, {}, 0},
        {"final length given, data written elsewhere", 5, {}, 5},
        {"three bytes appended after a header of 0", 0, {3}, 3},
        {"small and large pieces", 0, {1, 200000, 7, 65536}, 1 + 200000 + 7 + 65536},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string data;
        std::string path;
        {
            MonolithicPcmFile file(Folder(), "n", 2, 0, 0, c.constructedLength);
            path = file.GetPath();
            ASSERT_TRUE(file.WriteHeader(true));
            for (const size_t piece : c.pieces)
            {
                const std::string bytes(piece, static_cast<char>('a' + data.size() % 26));
                file.AppendData(bytes.data(), bytes.size());
                data += bytes;
            }
            // The destructor finishes the file: no Finish() here.
        }
        const std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), 64u + data.size());
        EXPECT_EQ(Le32At(bytes, 60), c.lengthAt60);
        EXPECT_EQ(bytes.substr(64, data.size()), data);
        EXPECT_EQ(bytes.size(), 64u + data.size());
    }
}

TEST_F(MonolithicPcm, ReopenedWriterContinuesAndPatchesTheLength)
{
    std::string path;
    {
        MonolithicPcmFile first(Folder(), "n", 2, 0, 1, 0);
        path = first.GetPath();
        ASSERT_TRUE(first.WriteHeader(true));
        first.AppendData("abc", 3);
        ASSERT_TRUE(first.Finish());
    }
    {
        MonolithicPcmFile second(Folder(), "n", 2, 0, 1, 3);
        ASSERT_TRUE(second.ReopenAtOffset(MonolithicPcmFile::kDataOffset + 3));
        second.AppendData("de", 2);
        EXPECT_TRUE(second.Finish());
    }
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(Le32At(bytes, 60), 5u);
    EXPECT_EQ(bytes.substr(64), "abcde");
}

TEST_F(MonolithicPcm, HeaderWithoutTruncateKeepsTheRest)
{
    MonolithicPcmFile probe(Folder(), "n", 2, 0, 0, 0);
    const std::string path = probe.GetPath();
    WriteFile(path, std::string(100, 'o'));
    {
        MonolithicPcmFile file(Folder(), "n", 2, 0, 0, 0);
        ASSERT_TRUE(file.WriteHeader(false));
        ASSERT_TRUE(file.Finish());
    }
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 4), "Tavu");
    EXPECT_EQ(bytes.substr(64), std::string(36, 'o'));
}

TEST_F(MonolithicPcm, FileIsNamedByItsBankId)
{
    struct Case
    {
        uint8_t vendorKind;
        uint16_t bank;
        int32_t index;
        const char* name;
    };
    const Case cases[] = {
        {2, 0, 0, "54617675-0200-0000-0004-000000000000"},
        {0, 1, -2, "54617675-0000-0000-0004-0100feffffff"}, // a precache file
        {1, 0x00A3, 7, "54617675-0100-0000-0004-a30007000000"},
    };
    for (const auto& c : cases)
    {
        MonolithicPcmFile file(Folder() + "/", "n", c.vendorKind, c.bank, c.index, 0);
        EXPECT_EQ(file.GetPath(), Folder() + "/" + c.name);
    }
}

TEST_F(MonolithicPcm, FinishReportsWhatTheDestructorCannot)
{
    const std::string blockedFolder = Folder() + "/blocked";
    WriteFile(blockedFolder, "a file, not a folder");
    struct Case
    {
        const char* name;
        std::string folder;
        int32_t constructedLength;
        std::function<void(MonolithicPcmFile&)> write;
        bool finished;
    };
    const Case cases[] = {
        {"missing folders are made", Folder() + "/made/on/demand", 0,
         [](MonolithicPcmFile& f) {
             ASSERT_TRUE(f.WriteHeader(true));
             f.AppendData("x", 1);
         },
         true},
        {"never opened", Folder(), 0, [](MonolithicPcmFile&) {}, false},
        {"folder is a file", blockedFolder, 0,
         [](MonolithicPcmFile& f) {
             EXPECT_FALSE(f.WriteHeader(true));
             f.AppendData("x", 1);
         },
         false},
        {"data past 0x7FFFFFFF", Folder(), 0x7FFFFFF0,
         [](MonolithicPcmFile& f) {
             ASSERT_TRUE(f.WriteHeader(true));
             const std::string piece(0x0F, 'x');
             f.AppendData(piece.data(), piece.size()); // exactly at the limit
             f.AppendData("y", 1);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MonolithicPcmFile file(c.folder, "n", 2, 0, 0, c.constructedLength);
        c.write(file);
        EXPECT_EQ(file.Finish(), c.finished);
        EXPECT_EQ(file.Finish(), c.finished);
    }
    // The refused append changed nothing: the length written is the last one that fit.
    MonolithicPcmFile probe(Folder(), "n", 2, 0, 0, 0);
    EXPECT_EQ(Le32At(ReadFile(probe.GetPath()), 60), 0x7FFFFFFFu);
}

TEST_F(MonolithicPcm, FullDiskFailsTheFinish)
{
    MonolithicPcmFile file(Folder(), "n", 2, 0, 0, 0);
    ASSERT_EQ(::symlink("/dev/full", file.GetPath().c_str()), 0);
    ASSERT_TRUE(file.WriteHeader(true));
    const std::string piece(300000, 'p');
    file.AppendData(piece.data(), piece.size());
    file.WriteObjectInfo();
    EXPECT_FALSE(file.Finish());
}
