// What the wire cannot show of the path guard: a root reached through a link, what the
// caller's path holds after a refusal, the system's length limits and links that lead
// through "..". The confinement cases run over the wire in FileSystemServiceTest.
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ClientPathGuard.h"

namespace fs = std::filesystem;
using Corvane::ClientPath;
using Corvane::ClientPathAccess;
using Corvane::ResolvePathInside;

namespace {

class ClientPathGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tessary-guard-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "real" / "Internal");
        fs::create_directory_symlink(folder / "real", folder / "spelled");
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Spelled() const { return (folder / "spelled").string(); }
    std::string Real() const { return (folder / "real").string(); }

    fs::path folder;
};

TEST_F(ClientPathGuardTest, AnswersKeepTheRootsSpellingThroughALink)
{
    struct Case
    {
        std::string requested;
        std::string resolved;
    };
    const Case cases[] = {
        {Spelled() + "/Internal/new.bin", Spelled() + "/Internal/new.bin"},
        {Real() + "/Internal/new.bin", Spelled() + "/Internal/new.bin"},
        {Spelled() + "/Internal/../Missing/deeper/new.bin", Spelled() + "/Missing/deeper/new.bin"},
    };
    for (const Case& c : cases) {
        Poco::Path resolved;
        ASSERT_TRUE(ResolvePathInside(Spelled() + "/", c.requested, ClientPathAccess::Write, resolved)) << c.requested;
        EXPECT_EQ(resolved.toString(Poco::Path::PATH_UNIX), c.resolved) << c.requested;
    }

    Poco::Path root;
    ASSERT_TRUE(ResolvePathInside(Spelled(), Real() + "/.", ClientPathAccess::Read, root));
    EXPECT_EQ(root.toString(Poco::Path::PATH_UNIX), Spelled());
}

// A delete names the link itself, in the root's spelling; a write goes where it leads.
// A link outside the root is not deleted even when it leads inside.
TEST_F(ClientPathGuardTest, DeletesNameTheLinkItself)
{
    fs::create_directories(folder / "real" / "Internal" / "target");
    fs::create_directory_symlink(folder / "real" / "Internal" / "target", folder / "real" / "Internal" / "link");
    fs::create_directory_symlink(folder / "real" / "Internal", folder / "into");

    Poco::Path deleted;
    ASSERT_TRUE(ResolvePathInside(Spelled(), Real() + "/Internal/link", ClientPathAccess::Delete, deleted));
    EXPECT_EQ(deleted.toString(Poco::Path::PATH_UNIX), Spelled() + "/Internal/link");
    Poco::Path written;
    ASSERT_TRUE(ResolvePathInside(Spelled(), Real() + "/Internal/link", ClientPathAccess::Write, written));
    EXPECT_EQ(written.toString(Poco::Path::PATH_UNIX), Spelled() + "/Internal/target");

    Poco::Path refused;
    EXPECT_FALSE(ResolvePathInside(Spelled(), (folder / "into").string(), ClientPathAccess::Delete, refused));
    EXPECT_FALSE(ResolvePathInside(Spelled(), Spelled() + "/Internal/..", ClientPathAccess::Delete, refused));
}

TEST_F(ClientPathGuardTest, ARefusalLeavesThePathAsItWas)
{
    Poco::Path resolved("/kept/as/it/was", Poco::Path::PATH_UNIX);
    EXPECT_FALSE(ResolvePathInside(Spelled(), Spelled(), ClientPathAccess::Write, resolved));
    EXPECT_FALSE(ResolvePathInside(Spelled(), folder.string(), ClientPathAccess::Read, resolved));
    EXPECT_FALSE(ResolvePathInside("", "/anything", ClientPathAccess::Read, resolved));
    EXPECT_FALSE(ResolvePathInside((folder / "missing-root").string(), (folder / "missing-root" / "a").string(),
                                   ClientPathAccess::Read, resolved));
    EXPECT_EQ(resolved.toString(Poco::Path::PATH_UNIX), "/kept/as/it/was");
}

// Missing folders of one-letter names after the given start, making a path of exactly
// length bytes (length - start.size() must be even).
std::string PathOfLength(const std::string& start, size_t length)
{
    std::string path = start;
    while (path.size() < length)
        path += "/a";
    return path;
}

// A path the system could never open is refused at once, however many names it holds;
// the answer in the root's spelling (three bytes longer here) must fit as well.
TEST_F(ClientPathGuardTest, PathsAndNamesLongerThanTheSystemTakesAreRefused)
{
    const size_t longest = PATH_MAX - 1;
    const size_t even = (longest - Spelled().size()) % 2 == 0 ? longest : longest - 1;
    struct Case
    {
        const char* what;
        std::string requested;
        bool accepted;
    };
    const Case cases[] = {
        {"the longest path", PathOfLength(Spelled(), even), true},
        {"a name past the longest path", PathOfLength(Spelled(), even) + "/b", false},
        {"tens of thousands of missing names", PathOfLength(Spelled(), Spelled().size() + 100000), false},
        {"the longest name", Spelled() + "/" + std::string(NAME_MAX, 'n'), true},
        {"a name one byte longer", Spelled() + "/" + std::string(NAME_MAX + 1, 'n'), false},
        {"a longer name that \"..\" would remove", Spelled() + "/" + std::string(NAME_MAX + 1, 'n') + "/..", false},
        {"an answer longer than the request", PathOfLength(Real(), Real().size() % 2 == even % 2 ? even : even - 1),
         false},
    };
    for (const Case& c : cases) {
        Poco::Path resolved("/kept", Poco::Path::PATH_UNIX);
        EXPECT_EQ(ResolvePathInside(Spelled(), c.requested, ClientPathAccess::Write, resolved), c.accepted) << c.what;
        EXPECT_EQ(resolved.toString(Poco::Path::PATH_UNIX), c.accepted ? c.requested : "/kept") << c.what;
    }
}

// The guard follows links itself, one name at a time: relative targets, ".." and "."
// inside them and chains of links land where the system's own resolution lands, and a
// chain longer than the system follows is refused like a loop.
TEST_F(ClientPathGuardTest, LinksLeadWhereTheSystemLeads)
{
    const fs::path internal = folder / "real" / "Internal";
    fs::create_directories(internal / "deep" / "er");
    fs::create_directory_symlink("../Internal/./deep", internal / "relative");
    fs::create_directory_symlink("relative/er/..", internal / "chained");
    fs::create_directory_symlink(internal / "deep", internal / "absolute");
    fs::create_symlink("er/../../deep/er", internal / "deep" / "back");
    constexpr int kLinksFollowed = 40;
    fs::create_directory_symlink("deep", internal / "chain0");
    for (int i = 1; i <= kLinksFollowed; ++i)
        fs::create_directory_symlink("chain" + std::to_string(i - 1), internal / ("chain" + std::to_string(i)));

    struct Case
    {
        std::string requested;
        std::string resolved; // empty: refused
    };
    const std::string inside = Spelled() + "/Internal";
    const Case cases[] = {
        {inside + "/relative/new.bin", inside + "/deep/new.bin"},
        {inside + "/chained/er", inside + "/deep/er"},
        {inside + "/absolute/back/made/new.bin", inside + "/deep/er/made/new.bin"},
        {inside + "/relative/../../Internal/deep", inside + "/deep"},
        // Through the real root, so that the root's own link does not count.
        {Real() + "/Internal/chain" + std::to_string(kLinksFollowed - 1) + "/er", inside + "/deep/er"},
        {Real() + "/Internal/chain" + std::to_string(kLinksFollowed) + "/er", ""},
    };
    for (const Case& c : cases) {
        Poco::Path resolved("/kept", Poco::Path::PATH_UNIX);
        const bool accepted = ResolvePathInside(Spelled(), c.requested, ClientPathAccess::Write, resolved);
        EXPECT_EQ(accepted, !c.resolved.empty()) << c.requested;
        EXPECT_EQ(resolved.toString(Poco::Path::PATH_UNIX), c.resolved.empty() ? "/kept" : c.resolved) << c.requested;
    }
}

// Folders are made from the ones the check holds open: a folder of the way swapped for a link
// to the outside after the check makes nothing there, and the folders land where the check
// found the way.
TEST_F(ClientPathGuardTest, FoldersAreMadeFromTheFoldersTheCheckHolds)
{
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    fs::create_directories(folder / "real" / "Internal" / "usb");
    ClientPath made;
    ASSERT_TRUE(made.Open(Spelled(), Spelled() + "/Internal/usb/new/deeper", ClientPathAccess::Write));
    fs::rename(folder / "real" / "Internal" / "usb", folder / "real" / "Internal" / "moved");
    fs::create_directory_symlink(outside, folder / "real" / "Internal" / "usb");
    bool created = false;
    ASSERT_TRUE(made.MakeFolder(&created));
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_directory(folder / "real" / "Internal" / "moved" / "new" / "deeper"));

    // An existing folder is taken as it is; a file or a link in a folder's place is no folder.
    ClientPath existing;
    ASSERT_TRUE(existing.Open(Spelled(), Spelled() + "/Internal/moved/new", ClientPathAccess::Write));
    EXPECT_TRUE(existing.MakeFolder(&created));
    EXPECT_FALSE(created);
    ClientPath overFile;
    fs::create_directories(folder / "real" / "Internal" / "files");
    ASSERT_TRUE(overFile.Open(Spelled(), Spelled() + "/Internal/files/file", ClientPathAccess::Write));
    {
        std::ofstream(folder / "real" / "Internal" / "files" / "file") << "x";
    }
    EXPECT_FALSE(overFile.MakeFolder(&created));
    EXPECT_FALSE(created);
    ClientPath overLink;
    ASSERT_TRUE(overLink.Open(Spelled(), Spelled() + "/Internal/files/link/below", ClientPathAccess::Write));
    fs::create_directory_symlink(outside, folder / "real" / "Internal" / "files" / "link");
    EXPECT_FALSE(overLink.MakeFolder());
    EXPECT_TRUE(fs::is_empty(outside));
}

} // namespace
