/*
 * Checks how files are opened: what reading, writing, truncation and caller-given flags do to a
 * real file, and what is refused. The first tests work on descriptors directly and read the result
 * back. The last one sends three different readers over the same set of paths, with a FIFO in
 * place to show whether one of them would wait.
 */
#include "OpenFile.h"

#include "BinaryFileRead.h"
#include "CodedStreamInput.h"
#include "FifoInPlace.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{
std::string TempPath(const char* name)
{
    return ::testing::TempDir() + name;
}

std::string ReadAll(const std::string& path)
{
    std::string out;
    int fd = Corvane::OpenFileForRead(path);
    char buffer[64];
    ssize_t n;
    // Reads in pieces of up to 64 bytes until read() gives 0 at the end or -1 on an error. The
    // count n sets the length, as the buffer has no terminator.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}
} // namespace

TEST(OpenFile, WriteWithoutTruncateKeepsTheTail)
{
    const auto path = TempPath("open-file-\xc3\xa4\xe2\x82\xac.bin"); // UTF-8 name
    // A file left by an earlier run would make the check for a missing file fail.
    std::remove(path.c_str());
    EXPECT_EQ(Corvane::OpenFileForRead(path), -1);

    int fd = Corvane::OpenFileForWrite(path, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcdef", 6), 6);
    ::close(fd);

    // Without truncation the two bytes replace "ab" and the other four stay.
    fd = Corvane::OpenFileForWrite(path, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "XY", 2), 2);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), "XYcdef");

    // Opening with truncation empties the file by itself; nothing is written here.
    fd = Corvane::OpenFileForWrite(path, true);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), "");
    std::remove(path.c_str());
}

TEST(OpenFile, FlagsAreTheCallers)
{
    const auto path = TempPath("open-file-flags.bin");
    std::remove(path.c_str());
    EXPECT_EQ(Corvane::OpenFileWithFlags(path, O_RDWR), -1);
    // O_EXCL lets O_CREAT succeed only while the name is free, so the same call fails once the
    // file exists.
    int fd = Corvane::OpenFileWithFlagsAndPermission(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Corvane::OpenFileWithFlagsAndPermission(path, O_RDWR | O_CREAT | O_EXCL, 0600), -1);
    std::remove(path.c_str());
}

namespace
{
class ReadOpen : public TestFiles::TempFolder
{
};
} // namespace

// A pipe or a device in a file's place would hold a reader in open() until a writer came,
// or feed it for ever: every reader refuses what is not a regular file, at once.
TEST_F(ReadOpen, OnlyRegularFilesAreOpenedForReading)
{
    const std::string file = PathOf("file.bin");
    TestFiles::WriteFile(file, "bytes");
    const std::string fifo = PathOf("fifo");
    const std::string linkToFifo = PathOf("link-to-fifo");
    Corvane::Testing::FifoInPlace inPlace(fifo);
    ASSERT_TRUE(inPlace.IsMade());
    std::filesystem::create_symlink(fifo, linkToFifo);

    struct Reader
    {
        const char* name;
        // Brings descriptor and bool results to one yes or no, so that one loop can test all the
        // readers.
        std::function<bool(const std::string&)> opens;
    };
    const Reader readers[] = {
        { "OpenFileForRead",
          [](const std::string& path) {
              const int fd = Corvane::OpenFileForRead(path);
              if (fd < 0)
                  return false;
              ::close(fd);
              return true;
          } },
        { "BinaryFileRead", [](const std::string& path) { return Corvane::BinaryFileRead().Open(path); } },
        { "CodedStreamInput", [](const std::string& path) { return Corvane::CodedStreamInput().OpenFile(path); } },
    };
    for (const Reader& reader : readers)
    {
        SCOPED_TRACE(reader.name);
        for (const std::string& refused : { fifo, linkToFifo, std::string("/dev/null"), m_folder.string() })
            EXPECT_FALSE(reader.opens(refused)) << refused;
        // The counterpart to the refusals: a reader that turned everything down would fail here.
        EXPECT_TRUE(reader.opens(file));
    }
    EXPECT_FALSE(inPlace.Stop()) << "a reader waited on the FIFO";

    // What is opened reads as a file always did: waiting where it must.
    const int fd = Corvane::OpenFileForRead(file);
    ASSERT_GE(fd, 0);
    // O_NONBLOCK keeps an open from waiting on a FIFO, but left on the descriptor it would pass to
    // the caller, so it must be clear.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(ReadAll(file), "bytes");
}
