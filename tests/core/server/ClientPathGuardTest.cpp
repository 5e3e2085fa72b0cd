// What the wire cannot show of the path guard: a root reached through a link, and what
// the caller's path holds after a refusal. The confinement cases run over the wire in
// FileSystemServiceTest.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ClientPathGuard.h"

namespace fs = std::filesystem;
using Corvane::ClientPathAccess;
using Corvane::ResolvePathInside;

namespace {

// Resolves requested paths against a temporary root reached through a directory link, and checks
// how the answers are spelled and what is refused. SetUp builds real/Internal and a link named
// spelled that leads to real; the tests pass the link as the root and mix both spellings in the
// requests. The tree is made anew for each test, so a test may add links and folders of its own.
// ResolvePathInside tells success by its return value and gives the path through its last
// argument.
class ClientPathGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("tessary-guard-" + std::to_string(::getpid()));
        // A run that died may have left a tree under the same id, and making the link over an old
        // one would throw.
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
    // The third request folds Internal/.. away and ends in folders that do not exist, which a
    // write may name.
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
    // The root itself may be read: real/. is the same folder, answered without the dot or a
    // trailing slash.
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
    // Internal/.. comes back to the root, which a delete may not name.
    EXPECT_FALSE(ResolvePathInside(Spelled(), Spelled() + "/Internal/..", ClientPathAccess::Delete, refused));
}

TEST_F(ClientPathGuardTest, ARefusalLeavesThePathAsItWas)
{
    // One path goes through all four refusals, so a change by one of them shows in the last check.
    Poco::Path resolved("/kept/as/it/was", Poco::Path::PATH_UNIX);
    EXPECT_FALSE(ResolvePathInside(Spelled(), Spelled(), ClientPathAccess::Write, resolved));
    EXPECT_FALSE(ResolvePathInside(Spelled(), folder.string(), ClientPathAccess::Read, resolved));
    EXPECT_FALSE(ResolvePathInside("", "/anything", ClientPathAccess::Read, resolved));
    EXPECT_FALSE(ResolvePathInside((folder / "missing-root").string(), (folder / "missing-root" / "a").string(),
                                   ClientPathAccess::Read, resolved));
    EXPECT_EQ(resolved.toString(Poco::Path::PATH_UNIX), "/kept/as/it/was");
}

} // namespace
