/*
 * Checks the reading and writing of whole files through BinaryFileRead and BinaryFileWrite, with
 * real files in a temporary folder. Bytes are prepared or checked with the plain WriteFile and
 * ReadFile helpers, so each class is mostly tested on its own; the large file test is the one that
 * passes data from the writer to the reader. The handler for failed opens is set on the class and
 * not on one reader, so it is state that the tests share and the fixture resets.
 */
#include "BinaryFileRead.h"
#include "BinaryFileWrite.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using Corvane::BinaryFileRead;
using Corvane::BinaryFileWrite;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

namespace
{
class BinaryFile : public TestFiles::TempFolder
{
protected:
    // The handlers are locals of a test, so a pointer left registered would dangle in the tests
    // that follow.
    void TearDown() override
    {
        BinaryFileRead::SetErrorHandler(nullptr);
        TempFolder::TearDown();
    }
};

// Answers true a fixed number of times, optionally making the file on the first retry.
class CountingHandler : public BinaryFileRead::ErrorHandler
{
public:
    CountingHandler(int retries, std::string createOnRetry = {})
        : m_retries(retries), m_createOnRetry(std::move(createOnRetry))
    {
    }
    // Counts before comparing, so the refusing call is counted too: with 2 retries, calls 1 and 2
    // answer true, call 3 answers false, and calls ends at 3.
    bool ShouldRetry(BinaryFileRead&, const std::string& path) override
    {
        ++calls;
        lastPath = path;
        // The file must exist before the answer is given, since the reader opens it again as soon
        // as it hears true.
        if (!m_createOnRetry.empty())
            WriteFile(m_createOnRetry, "now here");
        return calls <= m_retries;
    }
    int calls = 0;
    std::string lastPath;

private:
    int m_retries;
    std::string m_createOnRetry;
};
} // namespace

TEST_F(BinaryFile, FailedOpenAsksTheHandlerUntilItGivesUp)
{
    const auto missing = PathOf("missing.bin");
    BinaryFileRead reader;
    EXPECT_FALSE(reader.Open(missing)); // built-in handler: no retry
    EXPECT_EQ(reader.GetSize(), 0);
    EXPECT_FALSE(reader.Read(nullptr, 1));

    CountingHandler twice(2);
    BinaryFileRead::SetErrorHandler(&twice);
    EXPECT_FALSE(reader.Open(missing));
    EXPECT_EQ(twice.calls, 3);
    EXPECT_EQ(twice.lastPath, missing);

    CountingHandler fixer(1, missing);
    BinaryFileRead::SetErrorHandler(&fixer);
    ASSERT_TRUE(reader.Open(missing));
    EXPECT_EQ(fixer.calls, 1);
    // The handler wrote "now here", which is 8 bytes.
    EXPECT_EQ(reader.GetSize(), 8);

    BinaryFileRead::SetErrorHandler(nullptr);
    CountingHandler unused(5);
    // The reader still holds missing.bin here, so this open fails on a reader that has a file.
    EXPECT_FALSE(reader.Open(PathOf("other.bin")));
    EXPECT_EQ(unused.calls, 0);
    EXPECT_EQ(reader.GetSize(), 0); // the earlier file was closed by the new Open
}

TEST_F(BinaryFile, FolderIsNotAFileToRead)
{
    BinaryFileRead reader;
    // POSIX lets a folder be opened for reading, so a successful system open is not enough to
    // accept the path.
    EXPECT_FALSE(reader.Open(m_folder.string()));
    EXPECT_EQ(reader.GetSize(), 0);
    std::string all;
    EXPECT_FALSE(reader.ReadAll(all));
    EXPECT_TRUE(all.empty());
}

TEST_F(BinaryFile, ReadsExactCountsOnly)
{
    const auto path = PathOf("data.bin");
    WriteFile(path, "0123456789");
    BinaryFileRead reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.GetSize(), 10);

    struct Case
    {
        int64_t offset;
        // 0 counts from the start, 1 from the current position and 2 from the end; the row with 7
        // expects an unknown origin to count from the end as well, 10 - 3 = 7.
        int origin;
        int64_t position;
        size_t count;
        bool read;
        const char* bytes;
    };
    const Case cases[] = {
        {2, 0, 2, 3, true, "234"}, {1, 1, 6, 4, true, "6789"}, {-3, 2, 7, 3, true, "789"}, {-3, 7, 7, 4, false, ""},
        {0, 2, 10, 1, false, ""},  {0, 0, 0, 0, true, ""},     {20, 0, 20, 1, false, ""}, // past the end
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        // The rows share one reader and depend on their order: the first read stops at 5, from
        // where the second row's offset of 1 leads to 6. Seeking to 20 in a file of 10 bytes
        // succeeds, and only the read there fails.
        ASSERT_TRUE(reader.Seek(c.offset, c.origin));
        EXPECT_EQ(reader.Tell(), c.position);
        char buffer[16] = {};
        EXPECT_EQ(reader.Read(buffer, c.count), c.read);
        if (c.read)
        {
            EXPECT_EQ(std::string(buffer, c.count), c.bytes);
        }
    }
    EXPECT_FALSE(reader.Seek(-1, 0));

    std::string all = "junk";
    // The position is not at the start by now, yet the whole content is expected, in place of the
    // old text.
    ASSERT_TRUE(reader.ReadAll(all));
    EXPECT_EQ(all, "0123456789");
    WriteFile(path, "");
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.ReadAll(all));
    EXPECT_EQ(all, "");
    reader.Close();
    EXPECT_FALSE(reader.ReadAll(all));
}

TEST_F(BinaryFile, WriteOpenTruncatesOnlyWhenAsked)
{
    const auto path = PathOf("write.bin");
    WriteFile(path, "abcdefgh");
    BinaryFileWrite writer;
    ASSERT_TRUE(writer.Open(path, false));
    EXPECT_EQ(writer.Tell(), 0);
    ASSERT_TRUE(writer.Write("XY", 2));
    // One byte before the end of 8 is position 7, so the Z replaces the h and the file keeps its
    // length.
    ASSERT_TRUE(writer.Seek(-1, 2));
    ASSERT_TRUE(writer.Write("Z", 1));
    EXPECT_EQ(writer.Tell(), 8);
    writer.Close();
    EXPECT_EQ(ReadFile(path), "XYcdefgZ");
    EXPECT_FALSE(writer.Write("x", 1));

    // Without truncation the file would now hold "newdefgZ".
    ASSERT_TRUE(writer.Open(path, true));
    ASSERT_TRUE(writer.Write("new", 3));
    writer.Close();
    EXPECT_EQ(ReadFile(path), "new");

    EXPECT_FALSE(writer.Open(PathOf("no/such/folder.bin"), true));
    // This Linux device can be opened, but each write to it fails for lack of space.
    ASSERT_TRUE(writer.Open("/dev/full", false));
    EXPECT_FALSE(writer.Write("x", 1)); // a full disk is a failed write
}

TEST_F(BinaryFile, FilesPast2GiBKeepTheirSizeAndPositions)
{
    const auto path = PathOf("large.bin");
    // The shift binds tighter than the or, so this is 2147483653, beyond what a signed 32-bit
    // offset can hold.
    const int64_t position = int64_t(1) << 31 | 5;
    {
        // The writer's scope ends before the reader opens the file, so the size is taken after the
        // writer is gone.
        BinaryFileWrite writer;
        ASSERT_TRUE(writer.Open(path, true));
        ASSERT_TRUE(writer.Seek(position, 0)); // leaves a sparse hole
        EXPECT_EQ(writer.Tell(), position);
        ASSERT_TRUE(writer.Write("end", 3));
    }
    BinaryFileRead reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.GetSize(), position + 3);
    ASSERT_TRUE(reader.Seek(-3, 2));
    EXPECT_EQ(reader.Tell(), position);
    char buffer[3];
    ASSERT_TRUE(reader.Read(buffer, 3));
    EXPECT_EQ(std::string(buffer, 3), "end");
}

namespace
{
struct ProgressCase
{
    const char* what;
    size_t fileSize;
    size_t readSize;
    int cancelAfterChunks; // -1: never
    bool result;
    // A full chunk is 8192 bytes, so 20000 is reported as 8192, 8192 and 3616. A cancel after the
    // first adds one report for all that is left, 20000 - 8192 = 11808. In the short file only
    // 1808 bytes follow the first chunk, and that incomplete second chunk is not reported.
    std::vector<size_t> reports;
};

class ReadWithProgress : public BinaryFile, public ::testing::WithParamInterface<ProgressCase>
{
};
} // namespace

TEST_P(ReadWithProgress, ReportsEachChunkAndWhatACancelLeavesUnread)
{
    const ProgressCase& c = GetParam();
    const auto path = PathOf("progress.bin");
    std::string bytes(c.fileSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    WriteFile(path, bytes);
    BinaryFileRead reader;
    ASSERT_TRUE(reader.Open(path));
    std::atomic<bool> cancel{false};
    std::vector<size_t> reports;
    std::string read(c.readSize, '\0');
    const bool result = reader.ReadWithProgress(
        &read[0], read.size(),
        [&](size_t count) {
            reports.push_back(count);
            // The flag is set from inside the report, so the reader can see it before it starts
            // the next chunk. A value of -1 never equals the count.
            if (int(reports.size()) == c.cancelAfterChunks)
                cancel.store(true);
        },
        &cancel);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(reports, c.reports);
    if (c.result)
    {
        EXPECT_EQ(read, bytes.substr(0, c.readSize));
    }
}

// The last argument makes test names from the what field, so these must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Reads, ReadWithProgress,
                         ::testing::Values(ProgressCase{"Whole", 20000, 20000, -1, true, {8192, 8192, 3616}},
                                           ProgressCase{
                                               "CancelledAfterTheFirstChunk", 20000, 20000, 1, false, {8192, 11808}},
                                           ProgressCase{"OneChunkExactly", 8192, 8192, -1, true, {8192}},
                                           ProgressCase{"Short", 10000, 20000, -1, false, {8192}}),
                         [](const auto& info) { return std::string(info.param.what); });
