/*
 * Checks the block format that CodedStreamOutput writes and CodedStreamInput reads: a 4-byte
 * little-endian length, then a protobuf message or raw bytes. Expected bytes are spelled out or
 * built with the Block and Le32 helpers, so an error made alike by writer and reader would still
 * show. The tests go through memory, files, descriptors, pipes and standard streams, and cover
 * broken lengths, offsets, size limits and descriptor ownership. Output may stay buffered until
 * Finish or the destructor, so the written bytes are inspected only after one of these, and a
 * write error may surface only in Finish.
 */
#include "CodedStreamInput.h"
#include "CodedStreamOutput.h"
#include "TestFiles.h"

#include "Storage/FileInfo.pb.h"

#include <google/protobuf/io/coded_stream.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sstream>
#include <unistd.h>

using Corvane::CodedStreamInput;
using Corvane::CodedStreamOutput;
using TestFiles::Block;
using TestFiles::Le32;
using TestFiles::ReadFile;
using TestFiles::WriteFile;
using TavuProtocolMessage::FileInfo;

namespace
{
// Has a nested entry besides the plain field, so that a read which merges into an old message
// instead of replacing it would show a second entry.
FileInfo SampleInfo()
{
    FileInfo info;
    info.set_tavu_file_version(1);
    auto* entry = info.add_payload_info();
    entry->set_type("PCM");
    entry->set_num_items(3);
    return info;
}

// Goes to the protobuf stream directly, so no length is put before the bytes, unlike with
// WriteBytes.
void WriteRaw(CodedStreamOutput& out, const std::string& bytes)
{
    out.GetCodedStream()->WriteRaw(bytes.data(), static_cast<int>(bytes.size()));
}

class CodedStreamFiles : public TestFiles::TempFolder
{
};
} // namespace

TEST(CodedStream, BlocksHaveALittleEndianLengthThenTheWireForm)
{
    std::stringstream target;
    {
        CodedStreamOutput out;
        out.OpenStdStream(target);
        FileInfo versionOnly;
        versionOnly.set_tavu_file_version(1);
        out.WriteMessage(versionOnly);
        out.WriteBytes("abc");
        out.WriteBytes(std::string(300, 'z'));
        // ByteSizeLong also stores the computed sizes in the message, where protobuf's cached-size
        // serialization looks for them; the body is written without a length, so the size is
        // computed here first.
        versionOnly.ByteSizeLong();
        out.WriteMessageBody(versionOnly);
        EXPECT_TRUE(out.Finish());
    }
    // The first block is length 2, then tag 08 (field 1, varint) and value 1. 300 is 0x12C, hence
    // the bytes 2c 01. The final 08 01 has no length before it because only the body was written.
    // The counts passed to std::string keep the zero bytes, at which a plain literal would end.
    const std::string expected = std::string("\x02\x00\x00\x00\x08\x01", 6) + std::string("\x03\x00\x00\x00", 4) + "abc"
                                 + std::string("\x2c\x01\x00\x00", 4) + std::string(300, 'z') + "\x08\x01";
    EXPECT_EQ(target.str(), expected);
}

TEST(CodedStream, BlocksReadBackInOrderWithTheirSizesAndPositions)
{
    const FileInfo info = SampleInfo();
    std::stringstream target;
    {
        // Finish is not called here: leaving the scope has to flush everything into target before
        // its bytes are taken.
        CodedStreamOutput out;
        out.OpenStdStream(target);
        out.WriteMessage(info);
        out.WriteMessage(FileInfo()); // length 0
        out.WriteBytes("");
        out.WriteBytes("x");
        out.WriteBytes(std::string(1000, '\xA5'));
        out.WriteBytes("skipped");
    }
    const std::string bytes = target.str();

    CodedStreamInput in;
    ASSERT_TRUE(in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())));
    // The message starts with an entry and another version, so the comparison below fails if
    // anything old survives the read.
    FileInfo read = SampleInfo();
    read.set_tavu_file_version(7);
    int size = -1;
    ASSERT_TRUE(in.ReadMessage(read, &size));
    EXPECT_EQ(size, static_cast<int>(info.ByteSizeLong()));
    EXPECT_EQ(read.SerializeAsString(), info.SerializeAsString());
    EXPECT_EQ(in.GetPosition(), 4 + size);

    ASSERT_TRUE(in.ReadMessage(read, &size)); // an empty block clears the message
    EXPECT_EQ(size, 0);
    EXPECT_EQ(read.tavu_file_version(), 0);
    EXPECT_EQ(read.payload_info_size(), 0);

    // The first block read into this text is empty, so the old content has to be cleared and not
    // just left alone.
    std::string text = "old";
    for (const std::string& expected : {std::string(), std::string("x"), std::string(1000, '\xA5')})
    {
        ASSERT_TRUE(in.ReadBytes(text, &size));
        EXPECT_EQ(text, expected);
        EXPECT_EQ(size, static_cast<int>(expected.size()));
    }
    const int beforeSkip = in.GetPosition();
    ASSERT_TRUE(in.SkipBlock(&size));
    EXPECT_EQ(size, 7);
    // The skip passes the 4 bytes of length and the 7 of "skipped".
    EXPECT_EQ(in.GetPosition(), beforeSkip + 4 + 7);
    EXPECT_EQ(in.GetPosition(), static_cast<int>(bytes.size()));

    // At the end every read reports that no block follows.
    EXPECT_FALSE(in.ReadMessage(read));
    EXPECT_FALSE(in.ReadBytes(text));
    EXPECT_FALSE(in.SkipBlock());
}

// The caller supplies the size, so the read must stop right after the body and leave "rest"
// unread. A negative size is refused.
TEST(CodedStream, ReadMessageOfSizeReadsNoLength)
{
    const std::string body = SampleInfo().SerializeAsString();
    const std::string bytes = body + "rest";
    CodedStreamInput in;
    ASSERT_TRUE(in.OpenBuffer(bytes.data(), static_cast<int>(bytes.size())));
    FileInfo read;
    ASSERT_TRUE(in.ReadMessageOfSize(static_cast<int>(body.size()), read));
    EXPECT_EQ(read.payload_info(0).type(), "PCM");
    EXPECT_EQ(in.GetPosition(), static_cast<int>(body.size()));
    EXPECT_FALSE(in.ReadMessageOfSize(-1, read));
}

// Each input is a whole buffer; every one of the three reads must fail on it.
struct BadBlock
{
    const char* name;
    std::string bytes;
    // The flags are separate because a block with a correct length can still hold bytes that are
    // no message: ReadMessage fails on it, while ReadBytes and SkipBlock succeed.
    bool messageFails, bytesFail, skipFails;
    // The length is handed out even when the read then fails, as a signed value: 0x80000000
    // arrives as INT32_MIN and 0xFFFFFFFF as -1.
    int sizeSeen; // what the size place receives; 99 when no length could be read
};

TEST(CodedStream, BadBlocksFailWithoutThrowing)
{
    const std::string header = SampleInfo().SerializeAsString();
    // In the zero tag row, field 1 is read first and then comes tag 0, which no field can have,
    // with two bytes of the block still unread. In the last row each FF announces another byte of
    // the tag, and the block ends before the tag does.
    const BadBlock cases[] = {
        {"empty input", "", true, true, true, 99},
        {"three bytes of length", std::string("\x01\x00\x00", 3), true, true, true, 99},
        {"length 2^31", Le32(0x80000000u) + "abcd", true, true, true, INT32_MIN},
        {"length 2^32-1", Le32(0xFFFFFFFFu) + "abcd", true, true, true, -1},
        {"length past the end", Le32(10) + "abcd", true, true, true, 10},
        {"truncated message", Block(header).substr(0, 4 + header.size() - 1), true, true, true,
         static_cast<int>(header.size())},
        // A message that parses from a prefix of its block must not pass for the whole block.
        {"valid message padded past its length", Le32(static_cast<uint32_t>(header.size() + 10)) + header, true, true,
         true, static_cast<int>(header.size() + 10)},
        {"zero tag inside the block", Block(std::string("\x08\x01\x00\x08\x02", 5)), true, false, false, 5},
        {"not a message", Block("\xFF\xFF\xFF"), true, false, false, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<int>(c.bytes.size());
        FileInfo message;
        std::string text;
        int size = 99;
        // Each kind of read gets its own input, since a read moves the position and a failed one
        // could affect the next.
        CodedStreamInput forMessage, forBytes, forSkip;
        ASSERT_TRUE(forMessage.OpenBuffer(c.bytes.data(), length));
        ASSERT_TRUE(forBytes.OpenBuffer(c.bytes.data(), length));
        ASSERT_TRUE(forSkip.OpenBuffer(c.bytes.data(), length));
        EXPECT_EQ(!forMessage.ReadMessage(message, &size), c.messageFails);
        EXPECT_EQ(size, c.sizeSeen);
        EXPECT_EQ(!forBytes.ReadBytes(text), c.bytesFail);
        EXPECT_EQ(!forSkip.SkipBlock(), c.skipFails);
    }
}

TEST_F(CodedStreamFiles, OutputOffsetDecidesWhetherTruncateApplies)
{
    struct Case
    {
        int64_t offset;
        bool truncate;
        std::string expected;
    };
    // In the last row the write starts 2 bytes past the end of 8, so the system fills the gap with
    // zeros and the file has 12 bytes.
    const Case cases[] = {
        {0, true, "XY"},        {0, false, "XYcdefgh"},
        {3, true, "abcXYfgh"}, // a non-zero offset never truncates
        {3, false, "abcXYfgh"}, {10, true, std::string("abcdefgh\0\0XY", 12)},
    };
    const auto path = PathOf("offsets.bin");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // Restores the 8 bytes, since each row writes over the same file.
        WriteFile(path, "abcdefgh");
        CodedStreamOutput out;
        ASSERT_TRUE(out.OpenFile(path, c.offset, c.truncate, false));
        WriteRaw(out, "XY");
        ASSERT_TRUE(out.Finish());
        EXPECT_EQ(ReadFile(path), c.expected);
    }
}

TEST_F(CodedStreamFiles, OutputIntoAMissingFolderNeedsCreateFolders)
{
    const auto nested = PathOf("a/b/c/file.bin");
    {
        CodedStreamOutput out;
        EXPECT_FALSE(out.OpenFile(nested, 0, true, false));
        // Finish must not report success for a stream whose open failed.
        EXPECT_FALSE(out.Finish());
    }
    // The refused open must not leave the first folders of the path behind.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a"));
    {
        CodedStreamOutput out;
        ASSERT_TRUE(out.OpenFile(nested, 0, true, true));
        out.WriteBytes("hello");
        EXPECT_TRUE(out.Finish());
    }
    EXPECT_EQ(ReadFile(nested), Block("hello"));

    // A file where a folder should be fails even when folders may be created.
    WriteFile(PathOf("plain"), "x");
    CodedStreamOutput out;
    EXPECT_FALSE(out.OpenFile(PathOf("plain/inner/file.bin"), 0, true, true));
    EXPECT_FALSE(out.OpenFile(PathOf("plain/file.bin"), 0, true, false));
    // A negative offset is refused, although the folder exists and the file could be created.
    EXPECT_FALSE(out.OpenFile(PathOf("missing.bin"), -1, true, false));
}

TEST_F(CodedStreamFiles, TruncateSetsTheLengthAndBufferedBytesStillLand)
{
    struct Case
    {
        size_t existing, written;
        int64_t truncateTo;
        // It is the larger of written and truncateTo in each row; the 100 old bytes never decide
        // it. With 10 written and a cut to 4, the buffered bytes go out afterwards from position 0
        // and make the file 10 long again.
        size_t finalSize;
    };
    const Case cases[] = {
        {100, 4, 4, 4},   // written up to the new length: exactly that long
        {100, 10, 4, 10}, // bytes still buffered are written at the stream's position
        {0, 4, 50, 50},   // growing pads with zeros
    };
    const auto path = PathOf("truncate.bin");
    for (const auto& c : cases)
    {
        WriteFile(path, std::string(c.existing, 'o'));
        CodedStreamOutput out;
        // Opened without truncation, so that the old bytes are still there for Truncate to cut.
        ASSERT_TRUE(out.OpenFile(path, 0, false, false));
        WriteRaw(out, std::string(c.written, 'n'));
        EXPECT_TRUE(out.Truncate(c.truncateTo));
        ASSERT_TRUE(out.Finish());
        EXPECT_EQ(std::filesystem::file_size(path), c.finalSize);
    }
    std::stringstream target; // outlives the stream, which flushes into it when it goes
    CodedStreamOutput memory;
    memory.OpenStdStream(target);
    EXPECT_FALSE(memory.Truncate(0)); // no descriptor
}

TEST_F(CodedStreamFiles, InputFromAnOffset)
{
    const auto path = PathOf("input.bin");
    const std::string first = Block("first"), second = Block("second");
    WriteFile(path, first + second);
    std::string text;

    CodedStreamInput fromSecond;
    ASSERT_TRUE(fromSecond.OpenFile(path, static_cast<int64_t>(first.size())));
    EXPECT_EQ(fromSecond.GetFileSize(), static_cast<int64_t>(first.size() + second.size()));
    // Positions count from the offset where reading began, while GetFileSize covers the whole
    // file: here 0 against 9 + 10 = 19.
    EXPECT_EQ(fromSecond.GetPosition(), 0);
    ASSERT_TRUE(fromSecond.ReadBytes(text));
    EXPECT_EQ(text, "second");
    EXPECT_FALSE(fromSecond.SkipBlock());

    // Opening exactly at the end (19) or far past it succeeds; the lack of data shows only in the
    // first read.
    for (const int64_t offset : {int64_t(first.size() + second.size()), int64_t(1000)})
    {
        SCOPED_TRACE(offset);
        CodedStreamInput atEnd;
        ASSERT_TRUE(atEnd.OpenFile(path, offset));
        EXPECT_FALSE(atEnd.ReadBytes(text));
    }
    CodedStreamInput missing;
    EXPECT_FALSE(missing.OpenFile(PathOf("missing.bin")));
    EXPECT_FALSE(missing.ReadBytes(text));
}

TEST_F(CodedStreamFiles, OneInputReadsAtMost0x7FFFFFFEBytesOfAFile)
{
    const auto path = PathOf("sparse.bin");
    const int64_t fileSize = int64_t(0x80000000) + 0x100; // sparse, costs no disk
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // With its own 4 bytes of length this block ends exactly at 0x7FFFFFFE, the last position
        // one input may reach.
        const std::string length = Le32(0x7FFFFFFE - 4);
        ASSERT_EQ(::write(fd, length.data(), 4), 4);
        // Extends the file with a hole that reads as zeros, so only the length had to be written.
        ASSERT_EQ(::ftruncate(fd, fileSize), 0);
        ::close(fd);
    }
    CodedStreamInput in;
    ASSERT_TRUE(in.OpenFile(path, 0));
    EXPECT_EQ(in.GetFileSize(), fileSize);
    ASSERT_TRUE(in.SkipBlock());
    EXPECT_EQ(in.GetPosition(), 0x7FFFFFFE);
    std::string text;
    // Four zero bytes would be a valid length of 0, so without the limit this read would succeed
    // with an empty block.
    EXPECT_FALSE(in.ReadBytes(text)); // zeros follow in the file, but past the limit

    // Nor can one large block reach past the limit.
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        // One byte more than before. The file does hold that many bytes, so it is the limit and
        // not the end of the file that makes the read fail.
        const std::string tooLong = Le32(0x7FFFFFFE - 4 + 1);
        ASSERT_EQ(::pwrite(fd, tooLong.data(), 4, 0), 4);
        ::close(fd);
    }
    CodedStreamInput whole;
    ASSERT_TRUE(whole.OpenFile(path, 0));
    EXPECT_FALSE(whole.ReadBytes(text));
}

TEST_F(CodedStreamFiles, DescriptorsAreClosedOnlyWhenOwned)
{
    const auto path = PathOf("descriptor.bin");
    for (const bool owns : {true, false})
    {
        SCOPED_TRACE(owns);
        // Opened for both directions, because the unowned descriptor is used again below to read
        // the block back.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        {
            CodedStreamOutput out;
            out.OpenDescriptor(fd, owns);
            out.WriteBytes("abc");
        }
        // F_GETFD gives -1 for a closed descriptor, which shows whether the destructor closed it.
        // The block must be in the file in both cases, though Finish was not called.
        EXPECT_EQ(::fcntl(fd, F_GETFD) != -1, !owns);
        EXPECT_EQ(ReadFile(path), Block("abc"));
        if (!owns)
        {
            // The write left the descriptor's position behind the block, and the input starts
            // reading wherever the descriptor stands.
            ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
            std::string text;
            {
                CodedStreamInput in;
                in.OpenDescriptor(fd, false);
                EXPECT_TRUE(in.ReadBytes(text));
            }
            EXPECT_EQ(text, "abc");
            EXPECT_NE(::fcntl(fd, F_GETFD), -1);
            ::close(fd);
        }
    }
}

// A full disk must not pass for a written file.
TEST(CodedStreamFailedWrites, AreReportedByFinish)
{
    struct Case
    {
        const char* name;
        std::function<bool(CodedStreamOutput&)> open;
        // 10 bytes fit in the buffer, so their failure may come out only when they are flushed; 1
        // << 20 bytes are too many to wait there, so the error is expected right after the write.
        size_t bytes;
    };
    std::stringstream broken;
    // A stream with badbit set refuses all output, which stands for a target that has already
    // failed.
    broken.setstate(std::ios::badbit);
    const Case cases[] = {
        {"full device, buffered block", [](CodedStreamOutput& o) { return o.OpenFile("/dev/full", 0, false, false); },
         10},
        {"full device, large block", [](CodedStreamOutput& o) { return o.OpenFile("/dev/full", 0, false, false); },
         1 << 20},
        {"failed standard stream",
         [&](CodedStreamOutput& o) {
             o.OpenStdStream(broken);
             return true;
         },
         10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CodedStreamOutput out;
        ASSERT_TRUE(c.open(out));
        out.WriteBytes(std::string(c.bytes, 'x'));
        if (c.bytes > 100000)
        {
            EXPECT_TRUE(out.HadError()); // seen before the stream is finished
        }
        EXPECT_FALSE(out.Finish());
        EXPECT_TRUE(out.HadError());
        // The error stays: a second Finish, with nothing left to flush, must not turn it into
        // success.
        EXPECT_FALSE(out.Finish());
    }
}

TEST(CodedStreamFailedWrites, WritesWithNothingOpenSetTheError)
{
    CodedStreamOutput never;
    never.WriteBytes("lost");
    EXPECT_TRUE(never.HadError());
    EXPECT_FALSE(never.Finish());

    std::stringstream target;
    CodedStreamOutput finished;
    finished.OpenStdStream(target);
    finished.WriteBytes("kept");
    EXPECT_FALSE(finished.HadError());
    EXPECT_TRUE(finished.Finish());
    // Finish ends the use of the target, so this write counts as one with nothing open: it sets
    // the error and adds nothing behind the first block.
    finished.WriteBytes("after finish");
    EXPECT_TRUE(finished.HadError());
    EXPECT_EQ(target.str(), Block("kept"));
}

// Large raw blocks (PCM data) are read past the stream's buffer; the blocks around them
// must still come out in place, from every kind of source.
TEST_F(CodedStreamFiles, LargeBlocksReadBackInPlaceFromEverySource)
{
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string prefix = "0123456789";
    // The blocks take 8 + 300004 + 70004 + 300004 + 8 = 670028 bytes. The two file sources have to
    // start behind the prefix; the pipe and the buffer get the blocks without it, so the final
    // position is the same for all four.
    const std::string blocks = Block("head") + Block(big) + Block(std::string(70000, 'm')) + Block(big) + Block("tail");
    const auto path = PathOf("large.bin");
    WriteFile(path, prefix + blocks);

    enum class Source
    {
        FileAtOffset,
        DescriptorAtOffset,
        Pipe,
        Buffer
    };
    for (const Source source : {Source::FileAtOffset, Source::DescriptorAtOffset, Source::Pipe, Source::Buffer})
    {
        SCOPED_TRACE(static_cast<int>(source));
        CodedStreamInput in;
        int pipeEnds[2] = {-1, -1};
        switch (source)
        {
        case Source::FileAtOffset:
            ASSERT_TRUE(in.OpenFile(path, static_cast<int64_t>(prefix.size())));
            break;
        case Source::DescriptorAtOffset:
        {
            const int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_EQ(::lseek(fd, static_cast<off_t>(prefix.size()), SEEK_SET), static_cast<off_t>(prefix.size()));
            in.OpenDescriptor(fd, true);
            break;
        }
        case Source::Pipe:
            ASSERT_EQ(::pipe(pipeEnds), 0);
            // Nothing reads the pipe while it is filled, so all 670028 bytes must fit inside or
            // the write would block forever. The usual capacity of 64 KiB is too small; fcntl
            // returns the capacity it set.
            ASSERT_EQ(::fcntl(pipeEnds[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
            ASSERT_EQ(::write(pipeEnds[1], blocks.data(), blocks.size()), static_cast<ssize_t>(blocks.size()));
            ::close(pipeEnds[1]);
            // The writing end has to be closed by now: as long as it is open, the read after the
            // last block would wait for more data instead of finding the end.
            in.OpenDescriptor(pipeEnds[0], true);
            break;
        case Source::Buffer:
            ASSERT_TRUE(in.OpenBuffer(blocks.data(), static_cast<int>(blocks.size())));
            break;
        }
        std::string text;
        for (const std::string& expected :
             {std::string("head"), big, std::string(70000, 'm'), big, std::string("tail")})
        {
            ASSERT_TRUE(in.ReadBytes(text));
            ASSERT_EQ(text.size(), expected.size());
            // Compared as a bool so that a mismatch does not print hundreds of thousands of bytes.
            EXPECT_TRUE(text == expected);
        }
        EXPECT_EQ(in.GetPosition(), static_cast<int>(blocks.size()));
        EXPECT_FALSE(in.ReadBytes(text));
    }

    // A large block cut short by the end of the file fails.
    WriteFile(path, Block(big).substr(0, 200000));
    CodedStreamInput cut;
    ASSERT_TRUE(cut.OpenFile(path));
    std::string text;
    EXPECT_FALSE(cut.ReadBytes(text));
}
