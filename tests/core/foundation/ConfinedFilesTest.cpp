// What lies below the file system's root is opened and listed beneath it: a link at any
// depth that leads out is refused with a message naming the path, one that stays inside is
// followed, and a folder swapped for a link after the check leads nowhere outside.

#include "ConfinedFiles.h"
#include "FileSystem.h"
#include "OpenFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using TestFiles::ReadFile;
using TestFiles::WriteFile;

namespace Corvane {
namespace {

constexpr const char* kFolders = "Internal/Database/Data/00";
constexpr const char* kFile = "Internal/Database/Data/00/object";

// The levels of the way to a file, each of which a case turns into a link.
const char* const kLevels[] = {"Internal", "Internal/Database", "Internal/Database/Data", kFolders, kFile};

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    const int fd = OpenFileForWrite(path, true);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

bool ReadBytes(const std::string& path, std::string& bytes)
{
    const int fd = OpenFileForRead(path);
    if (fd < 0)
        return false;
    char buffer[64];
    const ssize_t read = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    bytes.assign(buffer, size_t(std::max<ssize_t>(read, 0)));
    return read >= 0;
}

// A root and a place outside it, each with the same folders and a file of its own content.
class ConfinedFiles : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TestFiles::TempFolder::SetUp();
        root = PathOf("root");
        outside = PathOf("outside");
        for (const std::string& base : {root, outside, root + "/Elsewhere"}) {
            fs::create_directories(base + "/" + kFolders);
            WriteFile(base + "/" + kFile, base == outside ? "outside" : base == root ? "inside" : "elsewhere");
        }
        ASSERT_TRUE(HoldConfiningRoot(root));
    }
    void TearDown() override
    {
        SetPathCheckedHook(nullptr);
        HoldConfiningRoot(std::string());
        TestFiles::TempFolder::TearDown();
    }

    // The entry at level below the root becomes a link to the same level below base.
    void LinkLevel(const std::string& level, const std::string& base)
    {
        fs::remove_all(root + "/" + level);
        fs::create_symlink(base + "/" + level, root + "/" + level);
    }

    // Everything below the outside place, by path.
    std::vector<std::string> OutsideEntries() const
    {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            entries.push_back(entry.path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::string root;
    std::string outside;
};

TEST_F(ConfinedFiles, ALinkThatLeadsOutAtAnyLevelIsRefusedAndNamed)
{
    const std::vector<std::string> before = OutsideEntries();
    for (const char* level : kLevels) {
        SCOPED_TRACE(level);
        TearDown();
        SetUp();
        LinkLevel(level, outside);
        const std::string file = root + "/" + kFile;
        testing::internal::CaptureStderr();
        std::string bytes;
        EXPECT_FALSE(ReadBytes(file, bytes)) << bytes;
        EXPECT_EQ(errno, EACCES);
        struct stat status;
        EXPECT_FALSE(StatConfined(file, status));
        // A link at the file itself is replaced by what is saved; the folders are there.
        const bool linksFolder = std::string(level) != kFile;
        // A listing shows nothing of the outside: the folder does not open, or the file's
        // link is neither file nor folder.
        std::vector<ConfinedEntry> entries;
        EXPECT_EQ(ListConfined(root + "/" + kFolders, entries), !linksFolder);
        std::vector<FileListNode> listed;
        EXPECT_EQ(FileSystem::GetInstance()->GetFileList(Poco::Path(root + "/" + kFolders), listed, true),
                  !linksFolder);
        EXPECT_TRUE(listed.empty());
        for (const ConfinedEntry& entry : entries)
            EXPECT_TRUE(entry.isLink && !entry.isFile && !entry.isFolder) << entry.path;
        EXPECT_EQ(WriteBytes(root + "/" + kFolders + "/new", "new"), !linksFolder);
        EXPECT_EQ(SaveFileSafely(file, [](const std::string& temporary) { return WriteBytes(temporary, "new"); }),
                  !linksFolder);
        EXPECT_EQ(OpenConfinedFolder(root + "/" + kFolders + "/made", true).IsOpen(), !linksFolder);
        // A link at the folder itself goes, what it leads to stays.
        const bool linkAbove = std::string(kFolders).rfind(std::string(level) + "/", 0) == 0;
        EXPECT_EQ(RemoveConfined(root + "/" + kFolders, true), !linkAbove);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("Refusing " + file), std::string::npos) << logged;
        EXPECT_EQ(ReadFile(outside + "/" + kFile), "outside");
        EXPECT_EQ(OutsideEntries(), before);
    }
}

TEST_F(ConfinedFiles, ALinkThatStaysInsideAtAnyLevelIsFollowed)
{
    for (const char* level : kLevels) {
        SCOPED_TRACE(level);
        TearDown();
        SetUp();
        LinkLevel(level, root + "/Elsewhere");
        const std::string file = root + "/" + kFile;
        std::string bytes;
        EXPECT_TRUE(ReadBytes(file, bytes));
        EXPECT_EQ(bytes, "elsewhere");
        std::vector<ConfinedEntry> entries;
        EXPECT_TRUE(ListConfined(root + "/" + kFolders, entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].path, file);
        EXPECT_TRUE(entries[0].isFile);
        EXPECT_EQ(entries[0].size, std::string("elsewhere").size());
        EXPECT_TRUE(WriteBytes(root + "/" + kFolders + "/new", "new"));
        EXPECT_TRUE(SaveFileSafely(file, [](const std::string& temporary) { return WriteBytes(temporary, "saved"); }));
        EXPECT_TRUE(OpenConfinedFolder(root + "/" + kFolders + "/made", true).IsOpen());
        const std::string madeIn = std::string(level) == kFile ? root : root + "/Elsewhere";
        EXPECT_TRUE(fs::is_directory(madeIn + "/" + kFolders + "/made"));
        EXPECT_TRUE(ReadBytes(file, bytes));
        EXPECT_EQ(bytes, "saved");
    }
}

// Each way of reaching the file, with the database folder swapped for a link to the outside
// at the moment the check has passed and the open follows.
TEST_F(ConfinedFiles, AFolderSwappedForALinkAfterTheCheckLeadsNowhereOutside)
{
    // Each answers whether it read the outside's content.
    struct Case
    {
        const char* what;
        std::function<bool(const std::string& root)> readOutside;
    };
    const Case cases[] = {
        {"read",
         [](const std::string& base) {
             std::string bytes;
             return ReadBytes(base + "/" + kFile, bytes) && bytes == "outside";
         }},
        {"write",
         [](const std::string& base) {
             WriteBytes(base + "/" + kFolders + "/new", "new");
             return false;
         }},
        {"safe save",
         [](const std::string& base) {
             SaveFileSafely(base + "/" + kFile,
                            [](const std::string& temporary) { return WriteBytes(temporary, "new"); });
             return false;
         }},
        {"listed folder",
         [](const std::string& base) {
             std::vector<FileListNode> listed;
             FileSystem::GetInstance()->GetFileList(Poco::Path(base + "/" + kFolders), listed, false);
             return listed.size() == 1 && listed[0].sizeBytes == std::string("outside").size();
         }},
        {"made folder",
         [](const std::string& base) {
             OpenConfinedFolder(base + "/" + kFolders + "/made", true);
             return false;
         }},
        {"removed folder",
         [](const std::string& base) {
             RemoveConfined(base + "/" + kFolders, true);
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::vector<std::string> before = OutsideEntries();
        const std::string database = root + "/Internal/Database";
        int swaps = 0;
        SetPathCheckedHook([&](const std::string& path) {
            if (swaps++ > 0 || path.rfind(database, 0) != 0)
                return;
            fs::rename(database, root + "/Aside");
            fs::create_symlink(outside + "/Internal/Database", database);
        });
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.readOutside(root));
        testing::internal::GetCapturedStderr();
        SetPathCheckedHook(nullptr);
        EXPECT_GT(swaps, 0);
        EXPECT_TRUE(fs::is_symlink(database));
        EXPECT_EQ(ReadFile(outside + "/" + kFile), "outside");
        EXPECT_EQ(OutsideEntries(), before);
    }
}

// Paths that do not lie below the root open as the system opens them.
TEST_F(ConfinedFiles, PathsOutsideTheRootOpenAsTheSystemOpensThem)
{
    fs::create_symlink(outside + "/Internal", PathOf("elsewhere"));
    std::string bytes;
    EXPECT_TRUE(ReadBytes(PathOf("elsewhere/Database/Data/00/object"), bytes));
    EXPECT_EQ(bytes, "outside");
    EXPECT_TRUE(OpenConfinedFolder(PathOf("elsewhere/made"), true).IsOpen());
    EXPECT_TRUE(fs::is_directory(outside + "/Internal/made"));
}

} // namespace
} // namespace Corvane
