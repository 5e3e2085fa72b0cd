#include "BinaryFileWrite.h"
#include "FileSystem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using Corvane::RestoreFileFromBackup;
using Corvane::SaveFileSafely;
using TestFiles::ReadFile;
using TestFiles::WriteFile;
namespace fs = std::filesystem;

namespace
{
bool WriteBytes(const std::string& path, const std::string& bytes)
{
    Corvane::BinaryFileWrite file;
    return file.Open(path, true) && file.Write(bytes.data(), bytes.size());
}

auto Writer(const std::string& bytes)
{
    return [bytes](const std::string& temporary) { return WriteBytes(temporary, bytes); };
}

class SafeSave : public TestFiles::TempFolder
{
};

// A first save has no earlier content to keep: nothing to report.
TEST_F(SafeSave, NewFileIsSavedWithoutABackupMessage)
{
    const std::string path = PathOf("doc");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveFileSafely(path, Writer("first")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path + ".bak"));
}

// Earlier content that cannot be kept (its backup's name is taken by a folder) is
// reported; the save still goes on.
TEST_F(SafeSave, ABackupThatFailsIsReportedAndTheSaveGoesOn)
{
    const std::string path = PathOf("doc");
    WriteFile(path, "old");
    fs::create_directory(path + ".bak");
    WriteFile(path + ".bak/inside", "kept");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveFileSafely(path, Writer("new")));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.rfind("Cannot make backup (", 0), 0u) << messages;
    EXPECT_NE(messages.find("): " + path + "\n"), std::string::npos) << messages;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(path + ".bak/inside"), "kept");
}

TEST_F(SafeSave, SecondSaveKeepsTheOldContentAsBackup)
{
    const std::string path = PathOf("doc");
    WriteFile(path, "old");
    WriteFile(path + ".bak", "older");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(SaveFileSafely(path, Writer("new")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ReadFile(path + ".bak"), "old");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path + ".bak.new"));
}

TEST_F(SafeSave, FailedWriteLeavesTheFileAlone)
{
    const std::string path = PathOf("doc");
    WriteFile(path, "old");
    struct Case
    {
        std::function<bool(const std::string&)> write;
        std::string message;
    } cases[] = {
        {[](const std::string& temporary) {
             WriteBytes(temporary, "half");
             return false;
         },
         "Cannot save temporary file: " + path + "\n"},
        {[](const std::string&) -> bool { throw std::runtime_error("disk on fire"); },
         "Cannot save temporary file (disk on fire):" + path + "\n"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveFileSafely(path, c.write));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
}

TEST_F(SafeSave, FailedRenameIsReported)
{
    // A folder in the way: the rename of a file over it fails.
    const std::string path = PathOf("busy");
    fs::create_directories(path + "/inside");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveFileSafely(path, Writer("new")));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Cannot write back from temporary file ("), std::string::npos) << messages;
    EXPECT_EQ(ReadFile(path + ".tmp"), "new");
}

TEST_F(SafeSave, RestoreAnswersWhatReallyHappened)
{
    const std::string path = PathOf("doc");
    const auto readsGood = [](const std::string& p) { return ReadFile(p) == "good"; };

    WriteFile(path, "good");
    EXPECT_TRUE(RestoreFileFromBackup(path, readsGood));

    WriteFile(path, "broken");
    WriteFile(path + ".bak", "good");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RestoreFileFromBackup(path, readsGood));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Restoring from backup file: " + path + "\n");
    EXPECT_EQ(ReadFile(path), "good");

    // The backup is as broken as the file.
    WriteFile(path, "broken");
    WriteFile(path + ".bak", "broken too");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RestoreFileFromBackup(path, readsGood));
    testing::internal::GetCapturedStderr();

    // No backup at all.
    WriteFile(path, "broken");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RestoreFileFromBackup(path, readsGood));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Cannot restore from backup file ("), std::string::npos) << messages;
    EXPECT_EQ(ReadFile(path), "broken");
}

// Content that tells its own generation and whether it is whole: the generation as
// 8 bytes, then a length-varying pattern that depends on it.
std::string ContentOf(uint64_t generation)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &generation, 8);
    const size_t length = 150000 + (generation * 7919) % 100000;
    bytes.reserve(8 + length);
    uint32_t state = static_cast<uint32_t>(generation) * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i)
    {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

bool IsWhole(const std::string& bytes, uint64_t& generation)
{
    if (bytes.size() < 8)
        return false;
    std::memcpy(&generation, bytes.data(), 8);
    return bytes == ContentOf(generation);
}

// A child saves the file over and over and is killed at a random moment; whatever the
// moment, the file must hold one whole generation, never a missing or a mixed file.
TEST_F(SafeSave, KilledSaverLeavesOldOrNewContent)
{
    const std::string path = PathOf("crash.doc");
    ASSERT_TRUE(SaveFileSafely(path, Writer(ContentOf(0))));

    // Kill within about two and a half saves, so that kills land in every step and most
    // children also get whole saves done; the save time depends on the disk and its load.
    const auto measureStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SaveFileSafely(path, Writer(ContentOf(0))));
    const auto saveUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - measureStart).count()
        / 5;
    const int maxDelayUs = static_cast<int>(std::clamp<int64_t>(saveUs * 5 / 2, 2000, 60000));

    constexpr int kKills = 300;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
    uint64_t lastGeneration = 0;
    int kills = 0;
    for (int round = 1; round <= kKills; ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::alarm(30); // never outlive a stuck parent
            ::close(STDERR_FILENO);
            for (uint64_t generation = uint64_t(round) << 32;; ++generation)
                SaveFileSafely(path, Writer(ContentOf(generation)));
        }
        if (round % 10 == 0)
        {
            // Now and then the child finishes a save of its own before it dies, so new
            // content shows however slowly a child starts (forks are slow under sanitizers).
            uint64_t seen = 0;
            for (int wait = 0; wait < 20000; ++wait)
            {
                if (IsWhole(ReadFile(path), seen) && seen >> 32 == uint64_t(round))
                    break;
                ::usleep(500);
            }
        }
        else
            ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            ++kills;

        uint64_t generation = 0;
        ASSERT_TRUE(IsWhole(ReadFile(path), generation)) << "round " << round;
        ASSERT_GE(generation, lastGeneration) << "round " << round;
        lastGeneration = generation;
    }
    EXPECT_EQ(kills, kKills);
    // Some children got through whole saves, so the test saw new content too.
    EXPECT_GT(lastGeneration, 0u);
}
} // namespace
