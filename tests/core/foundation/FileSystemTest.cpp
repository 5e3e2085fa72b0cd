/*
 * Checks the file system layer against real files in a temporary folder: the folders made below a
 * root, reads and writes at offsets, deletion, listings, sizes and counts, and the cleaning of
 * file names. Most tests use the fixture's own FileSystem object, so a root set in one does not
 * reach the next. The shared instance is tested separately at the end.
 */
#include "FileSystem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>

using Corvane::FileListNode;
using Corvane::FileSystem;
using TestFiles::ReadFile;
using TestFiles::WriteFile;
namespace fs = std::filesystem;

namespace {
class FileSystemTest : public TestFiles::TempFolder
{
protected:
    std::string Root() const { return (m_folder / "root").string(); }

    // Takes the direct entries only, as a set, because a directory is listed in no particular
    // order. Comparing whole sets also catches extra entries, and reading the names from the
    // listing catches wrong case even on a file system that ignores case.
    static std::set<std::string> NamesIn(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    FileSystem files;
};

TEST_F(FileSystemTest, RootFoldersCarryTheirNamesInExactCase)
{
    ASSERT_TRUE(files.CreateRootFolders(Root(), true));
    EXPECT_EQ(fs::path(files.GetRootPath().toString()), fs::path(Root()) / "");
    EXPECT_EQ(NamesIn(Root()), (std::set<std::string>{"External", "Internal"}));
    EXPECT_EQ(NamesIn(fs::path(Root()) / "Internal"), std::set<std::string>{"Defaults"});
    EXPECT_EQ(NamesIn(fs::path(Root()) / "Internal" / "Defaults"), (std::set<std::string>{"Factory", "User"}));

    EXPECT_EQ(files.GetInternalPath().toString(), Root() + "/Internal/");
    // The path is answered although the folder does not exist yet: the listing above found only
    // Defaults in Internal.
    EXPECT_EQ(files.GetCollectionsPath().toString(), Root() + "/Internal/Collections/");
    EXPECT_EQ(files.GetDefaultsFolder("User").toString(), Root() + "/Internal/Defaults/User/");
    EXPECT_EQ(files.GetDefaultsFilePath("Factory", "Program").toString(),
              Root() + "/Internal/Defaults/Factory/Program.defaults");
}

TEST_F(FileSystemTest, RootWithoutSubFoldersHasNoExternal)
{
    ASSERT_TRUE(files.CreateRootFolders(Root(), false));
    EXPECT_EQ(NamesIn(Root()), std::set<std::string>{"Internal"});
}

TEST_F(FileSystemTest, PathsAreEmptyBeforeTheRootIsSet)
{
    EXPECT_TRUE(files.GetInternalPath().toString().empty());
    EXPECT_TRUE(files.GetCollectionsPath().toString().empty());
    EXPECT_TRUE(files.GetDefaultsFolder(FileSystem::kUserDefaults).toString().empty());
    EXPECT_TRUE(files.GetDefaultsFilePath(FileSystem::kFactoryDefaults, "Program").toString().empty());
    // The path is empty without a root, and writing to an empty path has to fail.
    EXPECT_FALSE(files.WriteFile(files.GetDefaultsFilePath(FileSystem::kUserDefaults, "Program"), 0, "x"));
}

TEST_F(FileSystemTest, RootThatIsAFileFallsBackToHome)
{
    WriteFile(PathOf("plain"), "x");
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The fallback makes folders in the home folder; point HOME at the test folder.
    setenv("HOME", PathOf("home").c_str(), 1);
    fs::create_directories(PathOf("home"));
    ASSERT_TRUE(files.CreateRootFolders(PathOf("plain"), false));
    // The root is now the home folder itself, and the usual folders are made directly in it.
    EXPECT_EQ(fs::path(files.GetRootPath().toString()), fs::path(PathOf("home")) / "");
    EXPECT_TRUE(fs::is_directory(PathOf("home/Internal/Defaults/User")));
    setenv("HOME", home.c_str(), 1);
}

TEST_F(FileSystemTest, WriteFileMakesFoldersAndExtendsPastTheEnd)
{
    const std::string path = PathOf("new/deeper/file.bin");
    ASSERT_TRUE(files.WriteFile(path, 0, "abc"));
    ASSERT_TRUE(files.WriteFile(path, 6, "xyz"));
    // Three bytes, a gap of three zeros from offset 3 to 5, then three bytes at offset 6 make 9.
    // The length is given because the text would otherwise end at its first zero.
    EXPECT_EQ(ReadFile(path), std::string("abc\0\0\0xyz", 9));
    // A write at an offset other than 0 changes bytes in place and keeps what follows.
    ASSERT_TRUE(files.WriteFile(path, 1, "B"));
    EXPECT_EQ(ReadFile(path), std::string("aBc\0\0\0xyz", 9));
}

TEST_F(FileSystemTest, WriteFileOfABareNameWritesIntoTheWorkingFolder)
{
    const fs::path before = fs::current_path();
    fs::current_path(m_folder);
    // A bare name has no folder part to create. The result is kept and checked only after the
    // working folder is restored.
    const bool written = files.WriteFile(Poco::Path("bare.bin"), 0, "abc");
    fs::current_path(before);
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFile(PathOf("bare.bin")), "abc");
}

TEST_F(FileSystemTest, WriteFileTakesSixtyFourBitOffsets)
{
    const std::string path = PathOf("file.bin");
    WriteFile(path, "0123456789");
    // 2^32 + 5 would land on offset 5 if the offset were cut to 32 bits (the file is sparse).
    const uint64_t far = (uint64_t{1} << 32) + 5;
    ASSERT_TRUE(files.WriteFile(path, far, "X"));
    // The last byte written is at offset 4294967301, so the size is 4294967302.
    EXPECT_EQ(fs::file_size(path), far + 1);
    std::string bytes;
    // Offset 5 still holds its old byte, so the offset was not cut.
    ASSERT_TRUE(files.ReadFile(path, 0, 10, bytes));
    EXPECT_EQ(bytes, "0123456789");
    ASSERT_TRUE(files.ReadFile(path, far, 1, bytes));
    EXPECT_EQ(bytes, "X");
    // Past the largest signed position nothing is written.
    EXPECT_FALSE(files.WriteFile(path, ~uint64_t{0}, "Y"));
    EXPECT_EQ(fs::file_size(path), far + 1);
}

TEST_F(FileSystemTest, WriteFileAtOffsetZeroReplacesTheFile)
{
    const std::string path = PathOf("file.bin");
    WriteFile(path, "0123456789");
    // Offset 0 starts the file over: the ten old bytes are gone, not just the first three. To
    // write a file in pieces, the piece at offset 0 must therefore come first.
    ASSERT_TRUE(files.WriteFile(path, 0, "abc"));
    EXPECT_EQ(ReadFile(path), "abc");
    ASSERT_TRUE(files.WriteFile(path, 3, "de"));
    EXPECT_EQ(ReadFile(path), "abcde");
    // Even an empty write at offset 0 empties the file.
    ASSERT_TRUE(files.WriteFile(path, 0, ""));
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FileSystemTest, ReadFileNeedsEveryByte)
{
    const std::string path = PathOf("file.bin");
    WriteFile(path, "0123456789");
    std::string bytes;
    ASSERT_TRUE(files.ReadFile(path, 4, 3, bytes));
    EXPECT_EQ(bytes, "456");
    // Bytes 8 to 10 are asked for, but the last one is at 9; a partial read counts as a failure.
    EXPECT_FALSE(files.ReadFile(path, 8, 3, bytes));
    EXPECT_FALSE(files.ReadFile(PathOf("missing"), 0, 1, bytes));
    // A count past the end fails before room is made for it (a peer could ask for GiBs).
    bytes.clear();
    // Clearing alone keeps the old capacity, which would blur the check below of how much the
    // failed read reserved.
    bytes.shrink_to_fit();
    EXPECT_FALSE(files.ReadFile(path, 0, uint64_t(1) << 20, bytes));
    EXPECT_LT(bytes.capacity(), 1024u);
}

TEST_F(FileSystemTest, DeleteFileKeepsMissingAndReadOnlyEntries)
{
    EXPECT_FALSE(files.DeleteFile(PathOf("missing"), false));

    const std::string locked = PathOf("locked");
    WriteFile(locked, "keep");
    ::chmod(locked.c_str(), 0444);
    // On POSIX systems removing a file depends on the permissions of its folder, not its own, so
    // the refusal has to come from DeleteFile itself.
    EXPECT_FALSE(files.DeleteFile(locked, false));
    EXPECT_EQ(ReadFile(locked), "keep");

    fs::create_directories(PathOf("tree/a"));
    WriteFile(PathOf("tree/a/b"), "1");
    // Without the recursive flag a folder with content stays.
    EXPECT_FALSE(files.DeleteFile(PathOf("tree"), false));
    EXPECT_TRUE(files.DeleteFile(PathOf("tree"), true));
    EXPECT_FALSE(fs::exists(PathOf("tree")));
}

TEST_F(FileSystemTest, ListingsSizesAndCounts)
{
    fs::create_directories(PathOf("top/sub/deep"));
    WriteFile(PathOf("top/one"), std::string(4097, 'a'));
    WriteFile(PathOf("top/sub/two"), std::string(10, 'b'));
    WriteFile(PathOf("top/sub/deep/three"), "");

    std::vector<FileListNode> flat;
    ASSERT_TRUE(files.GetFileList(PathOf("top"), flat, false));
    // The file one and the folder sub; what lies in sub shows up only in the deep listing.
    ASSERT_EQ(flat.size(), 2u);
    std::vector<FileListNode> deep;
    ASSERT_TRUE(files.GetFileList(PathOf("top"), deep, true));
    auto sub = std::find_if(deep.begin(), deep.end(), [](const FileListNode& n) { return n.isFolder; });
    ASSERT_NE(sub, deep.end());
    EXPECT_EQ(sub->path, PathOf("top/sub"));
    EXPECT_EQ(sub->children.size(), 2u);
    std::vector<FileListNode> folders;
    // The last flag keeps folders only, so the file one is left out.
    ASSERT_TRUE(files.GetFileList(PathOf("top"), folders, false, true));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].isFolder);
    EXPECT_FALSE(files.GetFileList(PathOf("top/one"), flat, false));

    uint64_t bytes = 0;
    ASSERT_TRUE(files.GetFolderSize(PathOf("top"), false, bytes));
    EXPECT_EQ(bytes, 4097u);
    ASSERT_TRUE(files.GetFolderSize(PathOf("top"), true, bytes));
    // 4097 bytes in one, 10 in sub/two and 0 in sub/deep/three.
    EXPECT_EQ(bytes, 4107u);
    ASSERT_TRUE(files.GetFileSize(PathOf("top/sub/two"), bytes));
    EXPECT_EQ(bytes, 10u);
    EXPECT_FALSE(files.GetFileSize(PathOf("top/sub"), bytes));
    EXPECT_FALSE(files.GetFolderSize(PathOf("top/one"), true, bytes));

    // Files count at every depth, here one, two and three; with true the folder sub is added.
    EXPECT_EQ(Corvane::CountFolderEntries(PathOf("top"), false), 3);
    EXPECT_EQ(Corvane::CountFolderEntries(PathOf("top"), true), 4); // "deep" does not count
    // Each file is rounded up to whole blocks: 4097 bytes take 2, 10 bytes take 1 and an empty
    // file none.
    EXPECT_EQ(Corvane::CountFolderBlocks(PathOf("top"), 4096), 3u); // 2 + 1 + 0
}

// A link back up is listed but not walked again, which once recursed until the system
// refused the path; a filter drops entries from listings and sizes alike.
TEST_F(FileSystemTest, WalksStopAtLinksBackUpAndTakeInWhatTheFilterAccepts)
{
    fs::create_directories(PathOf("top/sub"));
    fs::create_directories(PathOf("top/skipped"));
    WriteFile(PathOf("top/sub/two"), std::string(10, 'b'));
    WriteFile(PathOf("top/skipped/three"), "333");
    // Leads back to top, so a walk that followed it would come to sub and this link again and
    // again.
    fs::create_directory_symlink(PathOf("top"), PathOf("top/sub/up"));

    std::vector<FileListNode> deep;
    ASSERT_TRUE(files.GetFileList(PathOf("top"), deep, true));
    auto sub =
        std::find_if(deep.begin(), deep.end(), [this](const FileListNode& n) { return n.path == PathOf("top/sub"); });
    ASSERT_NE(sub, deep.end());
    ASSERT_EQ(sub->children.size(), 2u);
    for (const FileListNode& child : sub->children)
        if (child.path == PathOf("top/sub/up")) {
            EXPECT_TRUE(child.isFolder);
            EXPECT_TRUE(child.children.empty());
        }
    uint64_t bytes = 0;
    ASSERT_TRUE(files.GetFolderSize(PathOf("top"), true, bytes));
    // 10 bytes in two and 3 in three, each counted once although the link leads to them a second
    // time.
    EXPECT_EQ(bytes, 13u);

    const FileSystem::EntryFilter notSkipped = [](const std::string& path) {
        return path.find("skipped") == std::string::npos;
    };
    std::vector<FileListNode> filtered;
    ASSERT_TRUE(files.GetFileList(PathOf("top"), filtered, true, false, notSkipped));
    // Rejecting the folder skipped also drops what is in it, so its 3 bytes are missing from the
    // size below.
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].path, PathOf("top/sub"));
    ASSERT_TRUE(files.GetFolderSize(PathOf("top"), true, bytes, notSkipped));
    EXPECT_EQ(bytes, 10u);
}

TEST(MakeSafeFileName, Cases)
{
    const std::string e = "\xC3\xA9"; // a two-byte character
    // Names are limited to 128 bytes, and trailing blanks are trimmed after the cut: 127 letters
    // and a space fill the limit, then the space goes. A two-byte character stays only if it fits
    // whole: after 126 letters it ends at byte 128 and is kept, after 127 it is dropped.
    struct Case
    {
        std::string text;
        bool removeSpaces;
        std::string expected;
    } cases[] = {
        {"a.b c", true, "abc"},
        {"a.b c", false, "ab c"},
        {"x\t y", true, "xy"},
        {"\"#@,;:<>*^|?\\/.\r\nok", false, "ok"},
        {"name  \t", false, "name"},
        {std::string(200, 'n'), false, std::string(128, 'n')},
        {std::string(127, 'n') + " " + std::string(60, 'm'), false, std::string(127, 'n')},
        // 127 bytes then a two-byte character: cutting at 128 would split it.
        {std::string(127, 'n') + e + "tail", false, std::string(127, 'n')},
        {std::string(126, 'n') + e + "tail", false, std::string(126, 'n') + e},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Corvane::MakeSafeFileName(c.text, c.removeSpaces), c.expected) << c.text;
}

TEST(FileSystemInstance, IsCreatedOnceAndClearedWhenDeleted)
{
    FileSystem* first = FileSystem::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FileSystem::GetInstance(), first);
    // Destroyed with its memory kept, so a new instance cannot take the old address: an
    // answer of that address can only be the destroyed object.
    first->~FileSystem();
    // The destructor must have cleared the stored pointer, or this call would answer the destroyed
    // object.
    FileSystem* second = FileSystem::GetInstance();
    ASSERT_NE(second, first);
    ::operator delete(first);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->GetRootPath().toString().empty());
}
} // namespace
