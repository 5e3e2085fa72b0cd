/*
 * Checks how default settings get from files in the User and Factory folders into the manager's
 * memory and from there into objects. Files arrive by a scan, an install or a write of an object;
 * a recall then reads the image in memory. The fixture sets the root on the shared FileSystem
 * instance before any of this, as the manager finds its folders through it. One test leaves the
 * root unset on purpose.
 */
#include "DefaultsManager.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "TestFiles.h"
#include "TestStorable.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

using Corvane::DefaultsManager;
using Corvane::FileSystem;
using TestFiles::ReadFile;
using TestFiles::TestStorable;
using TestFiles::WriteFile;
namespace fs = std::filesystem;

namespace
{
using TestFiles::TempFolder;

class Defaults : public TestFiles::TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        ASSERT_TRUE(FileSystem::GetInstance()->CreateRootFolders(PathOf("root"), false));
        user = PathOf("root/Internal/Defaults/User");
        factory = PathOf("root/Internal/Defaults/Factory");
    }

    // An object file of the test type holding number.
    static std::string ImageOf(int number)
    {
        // The image is made by a real write to a file that is read back and removed, so it has
        // exactly the bytes that a stored object has.
        TestStorable object;
        object.number = number;
        // Parallel test processes each need their own image file.
        const std::string path = ::testing::TempDir() + "/corvane-defaults-image-" + std::to_string(::getpid());
        EXPECT_TRUE(Corvane::WriteObjectToFile(object, path, nullptr));
        const std::string image = ReadFile(path);
        fs::remove(path);
        return image;
    }

    std::string user;
    std::string factory;
    DefaultsManager manager;
};

TEST(DefaultsFileNames, TypeNameComesFromTheExactExtension)
{
    // The extension must match in case and stand at the very end, while earlier dots belong to the
    // name: a.b.defaults gives a.b. A file named just .defaults has no type name left, so it
    // answers empty like a file that does not match.
    const struct
    {
        const char* fileName;
        const char* typeName;
    } cases[] = {
        {"Program.defaults", "Program"},
        {"a.b.defaults", "a.b"},
        {"Program.Defaults", ""},
        {"Program.defaults.bak", ""},
        {"notes.txt", ""},
        {"defaults", ""},
        {".defaults", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultsManager::TypeNameFromFileName(c.fileName), c.typeName) << c.fileName;
}

TEST_F(Defaults, UserFilesComeBeforeFactoryFiles)
{
    WriteFile(user + "/Value.defaults", ImageOf(1));
    WriteFile(factory + "/Value.defaults", ImageOf(2));
    WriteFile(factory + "/Program.defaults", "factory program");
    fs::create_directories(user + "/deeper");
    // The scan goes into subfolders, and the type name comes from the file name alone, so this one
    // counts as Scale.
    WriteFile(user + "/deeper/Scale.defaults", "user scale");
    // If case were ignored, this user file would win over the factory's Program; getting the
    // factory text below shows that it was passed over.
    WriteFile(user + "/Program.Defaults", "wrong case");
    WriteFile(user + "/Performance.defaults.bak", "backup");

    ASSERT_TRUE(manager.ScanDefaultsFolders());
    std::string image;
    ASSERT_TRUE(manager.GetDefaults("Value", image));
    EXPECT_EQ(image, ImageOf(1));
    ASSERT_TRUE(manager.GetDefaults("Program", image));
    EXPECT_EQ(image, "factory program");
    ASSERT_TRUE(manager.GetDefaults("Scale", image));
    EXPECT_EQ(image, "user scale");
    EXPECT_FALSE(manager.HasDefaults("Performance"));

    TestStorable object;
    ASSERT_TRUE(manager.RecallDefaultSettings(object));
    EXPECT_EQ(object.number, 1);
}

TEST_F(Defaults, InstallingCopiesAndLoads)
{
    WriteFile(PathOf("Value.defaults"), ImageOf(5));
    // The flag picks the target folder: false installs into Factory, true into User.
    EXPECT_TRUE(manager.InstallDefaultsFile(PathOf("Value.defaults"), false));
    EXPECT_EQ(ReadFile(factory + "/Value.defaults"), ImageOf(5));
    EXPECT_TRUE(manager.HasDefaults("Value"));

    WriteFile(PathOf("notes.txt"), "x");
    EXPECT_FALSE(manager.InstallDefaultsFile(PathOf("notes.txt"), true));
    EXPECT_FALSE(fs::exists(user + "/notes.txt"));

    // Copied, but it cannot be read as a file: the install reports the failure.
    fs::create_directories(PathOf("Odd.defaults"));
    EXPECT_FALSE(manager.InstallDefaultsFile(PathOf("Odd.defaults"), true));
    EXPECT_FALSE(manager.HasDefaults("Odd"));

    // A missing source throws, unlike the wrong extension above, which only answers false. Callers
    // have to handle both.
    EXPECT_THROW(manager.InstallDefaultsFile(PathOf("Missing.defaults"), true), std::exception);
}

TEST_F(Defaults, InstallingAFileThatIsAlreadyInPlaceKeepsIt)
{
    // The same file under its own name and under another spelling of its folder.
    for (const std::string& path : {user + "/Value.defaults", user + "/./Value.defaults"})
    {
        WriteFile(user + "/Value.defaults", ImageOf(6));
        EXPECT_TRUE(manager.InstallDefaultsFile(path, true)) << path;
        EXPECT_EQ(ReadFile(user + "/Value.defaults"), ImageOf(6)) << path;
        std::string image;
        ASSERT_TRUE(manager.GetDefaults("Value", image)) << path;
        EXPECT_EQ(image, ImageOf(6)) << path;
    }
}

TEST_F(Defaults, WrittenDefaultsTakeEffectAtOnce)
{
    TestStorable object;
    object.number = 33;
    EXPECT_FALSE(manager.HasDefaultSettings(object));
    ASSERT_TRUE(manager.WriteAsDefaults(object));
    EXPECT_TRUE(manager.HasDefaultSettings(object));
    EXPECT_TRUE(fs::exists(user + "/Value.defaults"));
    // No temporary file may stay behind in the defaults folder after a successful write.
    EXPECT_FALSE(fs::exists(user + "/Value.defaults.tmp"));

    fs::remove(user + "/Value.defaults"); // recall reads the memory image, not the folder
    object.number = 0;
    ASSERT_TRUE(manager.RecallDefaultSettings(object));
    EXPECT_EQ(object.number, 33);

    // Another file version of the type is refused and the object keeps its state.
    TestStorable newer;
    // The stored image came from an object with the default version, so version 4 does not match
    // it.
    newer.version = 4;
    newer.number = 8;
    EXPECT_FALSE(manager.RecallDefaultSettings(newer));
    EXPECT_EQ(newer.number, 8);
}

TEST_F(Defaults, NothingForObjectsThatAreNotStorable)
{
    // Inherits everything else from the storable test type, so a write that ignored IsStorable
    // would create Value.defaults, the file checked for below.
    class Plain : public TestStorable
    {
        bool IsStorable() const override { return false; }
    } plain;
    EXPECT_FALSE(manager.WriteAsDefaults(plain));
    EXPECT_FALSE(manager.RecallDefaultSettings(plain));
    EXPECT_FALSE(fs::exists(user + "/Value.defaults"));
}

TEST_F(Defaults, FailedWriteKeepsThePreviousDefaults)
{
    TestStorable object;
    object.number = 1;
    ASSERT_TRUE(manager.WriteAsDefaults(object));
    // A folder in the way of the file: the rename fails.
    fs::remove(user + "/Value.defaults");
    // The entry inside keeps the folder from being removed like an empty one, so the way stays
    // blocked.
    fs::create_directories(user + "/Value.defaults/blocker");
    object.number = 2;
    EXPECT_FALSE(manager.WriteAsDefaults(object));
    object.number = 0;
    // Still 1, not 2: the image in memory is replaced only when the file could be written, so
    // memory and disk do not drift apart through a failed write.
    ASSERT_TRUE(manager.RecallDefaultSettings(object));
    EXPECT_EQ(object.number, 1);
}

// Before the root is set there is no defaults folder: nothing may land in the working folder.
TEST_F(TempFolder, NothingIsStoredBeforeTheRootIsSet)
{
    delete FileSystem::GetInstance(); // the next use makes a file system without a root
    fs::create_directories(PathOf("work"));
    fs::create_directories(PathOf("elsewhere"));
    WriteFile(PathOf("elsewhere/Value.defaults"), "image");
    const fs::path before = fs::current_path();
    // A relative path built from an empty root would resolve here, where the emptiness check at
    // the end would find the stray file. Until the old folder is restored only EXPECT checks are
    // used, since a failed ASSERT would return early and leave the process in the temporary
    // folder.
    fs::current_path(PathOf("work"));

    DefaultsManager manager;
    TestStorable object;
    EXPECT_FALSE(manager.WriteAsDefaults(object));
    EXPECT_FALSE(manager.HasDefaultSettings(object));
    EXPECT_THROW(manager.InstallDefaultsFile(PathOf("elsewhere/Value.defaults"), true), std::exception);
    EXPECT_FALSE(manager.HasDefaults("Value"));

    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(PathOf("work")));
    // Drops the instance without a root, so that the next use starts with a new one.
    delete FileSystem::GetInstance();
}

// Recalls on worker threads while defaults are stored (run under a thread sanitizer to
// see the guard at work).
TEST_F(Defaults, RecallsAndWritesRunSideBySide)
{
    TestStorable written;
    // Stored before the readers start, so a recall that finds nothing counts as a real failure and
    // not as an early start.
    ASSERT_TRUE(manager.WriteAsDefaults(written));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop)
            {
                // Each pass has its own object, so the manager is the only thing the readers share
                // with the writer.
                TestStorable object;
                if (!manager.HasDefaultSettings(object) || !manager.RecallDefaultSettings(object))
                    ++failures;
            }
        });
    for (int i = 0; i < 50; ++i)
    {
        written.number = i;
        ASSERT_TRUE(manager.WriteAsDefaults(written));
    }
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(failures, 0);
}
} // namespace
