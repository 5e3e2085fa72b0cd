#include "OpenFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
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
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}
} // namespace

TEST(OpenFile, WriteWithoutTruncateKeepsTheTail)
{
    const auto path = TempPath("open-file-\xc3\xa4\xe2\x82\xac.bin"); // UTF-8 name
    std::remove(path.c_str());
    EXPECT_EQ(Corvane::OpenFileForRead(path), -1);

    int fd = Corvane::OpenFileForWrite(path, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcdef", 6), 6);
    ::close(fd);

    fd = Corvane::OpenFileForWrite(path, false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "XY", 2), 2);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), "XYcdef");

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
    int fd = Corvane::OpenFileWithFlagsAndPermission(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Corvane::OpenFileWithFlagsAndPermission(path, O_RDWR | O_CREAT | O_EXCL, 0600), -1);
    std::remove(path.c_str());
}
