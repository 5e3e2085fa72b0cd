/*
 * Exercises the client's file access: copies in chunks both ways, digests, single requests,
 * deadlines, the updater folder and the check of an update's file list. Most tests call the
 * client's file system against a live server, then look at two places, the requests in the
 * recording service and the files on disk. Device paths lie under the server's root, while local
 * files sit in a folder beside it. The install list tests need no server and work on a temporary
 * folder alone.
 */
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "ClientServicesTestSupport.h"
#include "RemoteFileSystem.h"
#include "TransferTestFiles.h"
#include "Server.h"

#include "API/Message/FileSystemMessages.pb.h"

namespace Corvane::Testing {
namespace {

namespace fs = std::filesystem;
using TavuProtocolMessage::ReadFileRequest;
using TavuProtocolMessage::WriteFileRequest;

// The literal offsets in the tests below, such as 131072 and 262144, are the first and second
// multiple of this size.
constexpr int32_t kChunk = RemoteFileSystem::kChunkSize;

// Asks to cancel once a number of chunks has gone.
class CancellingProgress : public FileTransferProgress
{
public:
    explicit CancellingProgress(int chunksBeforeCancel) : chunksLeft(chunksBeforeCancel) {}
    void ProgressChanged(float fraction) override
    {
        fractions.push_back(fraction);
        // Counts down per report: 2 asks to cancel at the second chunk. A start value of 0 goes to
        // -1 and never asks, so such a test sets the flag itself.
        if (--chunksLeft == 0)
            cancelRequested = true;
    }
    int chunksLeft;
    std::vector<float> fractions;
};

class RemoteFileSystemTest : public ClientServicesFixture
{
protected:
    void SetUp() override
    {
        ClientServicesFixture::SetUp();
        files = client->GetRemoteFileSystem();
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(client->GetFileSystem(), files);
        // Beside the server's root and not in it, with the process id and the test's name in the
        // folder name, so that runs at the same time do not delete each other's files.
        local = fs::path(server->GetRoot()).parent_path()
                / ("tessary-client-local-" + std::to_string(::getpid()) + "-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(local);
        fs::create_directories(local);
        // Requests made while connecting are dropped, since the tests count what they cause
        // themselves.
        recorder().Clear();
    }
    void TearDown() override
    {
        fs::remove_all(local);
        ClientServicesFixture::TearDown();
    }

    RecordingService& recorder() { return *product.fileSystem; }
    // An instrument path below the root and the same file as this process sees it.
    Poco::Path DevicePath(const std::string& name) const
    {
        // Starts with the server's root, because the server refuses paths outside it.
        return Poco::Path(server->GetRoot() + "/User/" + name, Poco::Path::PATH_UNIX);
    }
    fs::path OnDevice(const std::string& name) const { return fs::path(server->GetRoot()) / "User" / name; }

    RemoteFileSystem* files = nullptr;
    fs::path local;
};

// A stream and a local file, each read chunk by chunk into the request that goes.
TEST_F(RemoteFileSystemTest, StreamsAndFilesLandByteExactInChunksAtAscendingOffsets)
{
    struct Case
    {
        size_t size;
        std::vector<uint64_t> offsets;
    };
    // Sizes sit on the edges of a chunk: 131072 fits in one, 131073 needs a second for its last
    // byte, and 300000 ends with 37856 bytes at 262144. Size 0 sends no write at all.
    const Case cases[] = {
        {0, {}}, {1, {0}}, {131072, {0}}, {131073, {0, 131072}}, {300000, {0, 131072, 262144}},
    };
    for (const bool fromFile : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(fromFile ? "file " : "stream ") + std::to_string(c.size));
            recorder().Clear();
            // Seeding the pattern with the size gives each case its own content, so bytes left
            // from another case would not pass.
            const std::string bytes = Pattern(c.size, unsigned(c.size));
            const std::string name = "stream-" + std::to_string(c.size) + ".bin";
            // The first chunk replaces the file, so the device file is exactly the stream.
            WriteWhole(OnDevice(name), "an older, longer content that must not survive the copy");
            FileTransferProgress progress;
            progress.totalBytes = c.size;
            if (fromFile) {
                WriteWhole(local / name, bytes);
                EXPECT_EQ(files->CopyFileToDevice((local / name).string(), DevicePath(name), &progress),
                          TransferResult::kCompleted);
            } else {
                google::protobuf::io::ArrayInputStream array(bytes.data(), int(bytes.size()));
                google::protobuf::io::CodedInputStream input(&array);
                EXPECT_EQ(files->WriteStreamToDevice(input, DevicePath(name), int32_t(c.size), &progress),
                          TransferResult::kCompleted);
            }
            // The progress counts bytes handed over, so it has to end at exactly the size, not at
            // a multiple of the chunk.
            EXPECT_EQ(progress.doneBytes, c.size);

            const auto writes = recorder().Requests<WriteFileRequest>("WriteFile");
            ASSERT_EQ(writes.size(), c.offsets.size());
            for (size_t i = 0; i < writes.size(); ++i) {
                EXPECT_EQ(writes[i].file_offset_bytes(), c.offsets[i]);
                // The substring is cut at the end of the data, so the last chunk is expected to be
                // short: one byte for size 131073.
                EXPECT_EQ(writes[i].buffer(), bytes.substr(c.offsets[i], kChunk));
                EXPECT_EQ(writes[i].file_path(), DevicePath(name).toString(Poco::Path::PATH_UNIX));
                // No override text has been configured, so the field stays empty.
                EXPECT_EQ(writes[i].override_path_safety_checks(), "");
            }
            // With size 0 no write goes out, so there is no new content on the device to compare.
            if (c.size > 0) {
                EXPECT_EQ(ReadWhole(OnDevice(name)), bytes);
            }
        }
    }
}

// WriteChunk lends its bytes to the request: whatever the answer, the caller gets them
// back as they were, ready for the next read.
TEST_F(RemoteFileSystemTest, AChunkLentToTheRequestComesBackWhole)
{
    struct Case
    {
        const char* what;
        Poco::Path path;
        bool written;
    };
    const Case cases[] = {
        {"inside the root", DevicePath("lent.bin"), true},
        {"refused outside the root", Poco::Path("/outside-of-any-root/lent.bin", Poco::Path::PATH_UNIX), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder().Clear();
        const std::string bytes = Pattern(kChunk, 11);
        std::string chunk = bytes;
        // Comparing the address as well as the content shows that the caller gets the same buffer
        // back, not a copy of it.
        const char* storage = chunk.data();
        // The refused case matters as much as the accepted one: the caller must have its bytes
        // again after a failure too.
        EXPECT_EQ(files->WriteChunk(c.path, 262144, chunk), c.written);
        EXPECT_EQ(chunk, bytes);
        EXPECT_EQ(chunk.data(), storage);
        const WriteFileRequest sent = recorder().Only<WriteFileRequest>("WriteFile");
        EXPECT_EQ(sent.file_offset_bytes(), 262144u);
        EXPECT_EQ(sent.buffer(), bytes);
        if (c.written) {
            // The only write starts at 262144 in a file that did not exist, so the comparison
            // skips the gap before it.
            EXPECT_EQ(ReadWhole(OnDevice("lent.bin")).substr(262144), bytes);
        }
    }
}

TEST_F(RemoteFileSystemTest, FilesGoToTheDeviceAndComeBackWithTheirDigest)
{
    // Two full chunks and a rest of 37856 bytes, so the copy back ends in a partial read.
    const std::string bytes = Pattern(300000, 7);
    WriteWhole(local / "out.bin", bytes);
    ASSERT_EQ(files->CopyFileToDevice((local / "out.bin").string(), DevicePath("copy.bin"), nullptr),
              TransferResult::kCompleted);
    EXPECT_EQ(ReadWhole(OnDevice("copy.bin")), bytes);

    // An older, longer local file is replaced whole.
    WriteWhole(local / "back.bin", Pattern(400000, 8));
    FileTransferProgress progress;
    progress.totalBytes = bytes.size();
    ASSERT_EQ(files->CopyFileFromDevice((local / "back.bin").string(), DevicePath("copy.bin"), &progress),
              TransferResult::kCompleted);
    EXPECT_EQ(ReadWhole(local / "back.bin"), bytes);
    EXPECT_EQ(progress.doneBytes, bytes.size());
    const auto reads = recorder().Requests<ReadFileRequest>("ReadFile");
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].file_offset_bytes(), 262144u);
    // The last read asks for 37856 bytes and not for a full chunk, because the server refuses a
    // read that runs past the end of the file.
    EXPECT_EQ(reads[2].read_bytes(), 300000u - 262144u);

    unsigned char digest[16] = {};
    ASSERT_EQ(files->ComputeFileMD5((local / "back.bin").string(), digest, nullptr, 0), TransferResult::kCompleted);
    EXPECT_EQ(HexOf(digest), Md5Text(bytes));
    WriteWhole(local / "abc", "abc");
    ASSERT_EQ(files->ComputeFileMD5((local / "abc").string(), digest, nullptr, 0), TransferResult::kCompleted);
    // The published MD5 test value for this text, which checks the digest without relying on the
    // Md5Text helper.
    EXPECT_EQ(HexOf(digest), "900150983cd24fb0d6963f7d28e17f72");

    // A missing source gives kFailed on either side, which callers can tell apart from kCancelled.
    EXPECT_EQ(files->CopyFileToDevice((local / "missing").string(), DevicePath("x"), nullptr), TransferResult::kFailed);
    EXPECT_EQ(files->CopyFileFromDevice((local / "y").string(), DevicePath("missing"), nullptr),
              TransferResult::kFailed);
    EXPECT_EQ(files->ComputeFileMD5((local / "missing").string(), digest, nullptr, 0), TransferResult::kFailed);
}

TEST_F(RemoteFileSystemTest, ACancelledCopyOrDigestIsNeitherSuccessNorFailure)
{
    const std::string bytes = Pattern(3 * kChunk, 9);
    WriteWhole(local / "big.bin", bytes);

    CancellingProgress beforeAnyChunk(0);
    // Set before the copy starts, so the flag has to be looked at before the first chunk: no write
    // may be recorded.
    beforeAnyChunk.cancelRequested = true;
    EXPECT_EQ(files->CopyFileToDevice((local / "big.bin").string(), DevicePath("c.bin"), &beforeAnyChunk),
              TransferResult::kCancelled);
    EXPECT_TRUE(recorder().Requests<WriteFileRequest>("WriteFile").empty());

    CancellingProgress afterOne(1);
    // With the total known, the one report after the first of three chunks is a third.
    afterOne.totalBytes = bytes.size();
    EXPECT_EQ(files->CopyFileToDevice((local / "big.bin").string(), DevicePath("c.bin"), &afterOne),
              TransferResult::kCancelled);
    EXPECT_EQ(recorder().Requests<WriteFileRequest>("WriteFile").size(), 1u);
    ASSERT_EQ(afterOne.fractions.size(), 1u);
    EXPECT_FLOAT_EQ(afterOne.fractions[0], 1.0f / 3.0f);

    WriteWhole(OnDevice("whole.bin"), bytes);
    // No total is given here; the cancel depends on the number of chunks alone, two of the three.
    CancellingProgress reading(2);
    EXPECT_EQ(files->CopyFileFromDevice((local / "half.bin").string(), DevicePath("whole.bin"), &reading),
              TransferResult::kCancelled);
    EXPECT_EQ(recorder().Requests<ReadFileRequest>("ReadFile").size(), 2u);

    unsigned char digest[16];
    CancellingProgress digesting(1);
    // One progress report into three chunks, the digest stops with kCancelled, so the digest bytes
    // are not looked at.
    EXPECT_EQ(files->ComputeFileMD5((local / "big.bin").string(), digest, &digesting, 0), TransferResult::kCancelled);
}

TEST_F(RemoteFileSystemTest, RequestsCarryTheirFieldsAndAnswersFillTheirOutputs)
{
    EXPECT_EQ(files->GetRootPath().toString(Poco::Path::PATH_UNIX), server->GetRoot() + "/");

    WriteWhole(OnDevice("a/one.bin"), "1");
    WriteWhole(OnDevice("a/two.bin"), "22");
    // Starts with two nodes to show that the list is added to: two files in the folder make four.
    // A caller that wants only the folder's content has to pass an empty list.
    std::vector<FileListNode> list(2);
    ASSERT_TRUE(files->GetFileList(DevicePath("a"), list, false));
    ASSERT_EQ(list.size(), 4u) << "appended after the two nodes already there";
    EXPECT_EQ(recorder().Only<TavuProtocolMessage::GetFileListRequest>("GetFileList").folder_path(),
              DevicePath("a").toString(Poco::Path::PATH_UNIX));

    // 99 is no answer any of these calls should give, so it tells an output that was written from
    // one that was left alone.
    uint64_t bytes = 99;
    ASSERT_TRUE(files->GetFolderSize(DevicePath("a"), true, bytes));
    // One byte in one.bin and two in two.bin.
    EXPECT_EQ(bytes, 3u);
    EXPECT_TRUE(recorder().Only<TavuProtocolMessage::GetFolderSizeRequest>("GetFolderSize").recurse());
    ASSERT_TRUE(files->GetFileSize(DevicePath("a/two.bin"), bytes));
    EXPECT_EQ(bytes, 2u);
    // A path outside the root is refused: a failure answer writes 0.
    bytes = 99;
    EXPECT_FALSE(files->GetFolderSize(Poco::Path("/etc"), false, bytes));
    EXPECT_EQ(bytes, 0u);
    bytes = 99;
    // A missing file inside the root is treated like a refused path: false, with 0 written.
    EXPECT_FALSE(files->GetFileSize(DevicePath("a/none"), bytes));
    EXPECT_EQ(bytes, 0u);
    // The index 3 only has to arrive in the request unchanged; the space reported is not checked.
    ASSERT_TRUE(files->GetAvailableUserStorageSpace(bytes, 3));
    EXPECT_EQ(recorder()
                  .Only<TavuProtocolMessage::GetAvailableUserStorageSpaceRequest>("GetAvailableUserStorageSpace")
                  .device_index(),
              3);

    std::string read = "kept";
    // Five bytes from offset 1 do not fit in a file of two. The read fails as a whole instead of
    // returning the one byte there is, and the output keeps its old text.
    EXPECT_FALSE(files->ReadFile(DevicePath("a/two.bin"), 1, 5, read)) << "past the end";
    EXPECT_EQ(read, "kept");
    ASSERT_TRUE(files->ReadFile(DevicePath("a/two.bin"), 1, 1, read));
    EXPECT_EQ(read, "2");

    // The override text goes along only when one is configured and asked for.
    ASSERT_TRUE(files->WriteFile(DevicePath("w.bin"), 0, "x", true));
    files->SetPathCheckOverride("operator phrase");
    // Now one is configured but not asked for, which also leaves the field empty. Only the third
    // write meets both conditions.
    ASSERT_TRUE(files->WriteFile(DevicePath("w.bin"), 1, "y", false));
    ASSERT_TRUE(files->WriteFile(DevicePath("w.bin"), 2, "z", true));
    const auto writes = recorder().Requests<WriteFileRequest>("WriteFile");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].override_path_safety_checks(), "");
    EXPECT_EQ(writes[1].override_path_safety_checks(), "");
    EXPECT_EQ(writes[2].override_path_safety_checks(), "operator phrase");
    // The three writes at offsets 0, 1 and 2 add up: a write at a later offset keeps what is
    // already in the file.
    EXPECT_EQ(ReadWhole(OnDevice("w.bin")), "xyz");

    ASSERT_TRUE(files->DeleteFile(DevicePath("a"), true));
    EXPECT_FALSE(fs::exists(OnDevice("a")));
    EXPECT_TRUE(recorder().Only<TavuProtocolMessage::DeleteFileRequest>("DeleteFile").recursive());
    EXPECT_TRUE(files->Synchronize());

    // The test product has no calibration: the failure answer still hands over its (empty) data.
    std::string calibration = "old";
    EXPECT_FALSE(files->GetCalibrationData(calibration));
    EXPECT_EQ(calibration, "");

    std::string updateText = "old";
    EXPECT_FALSE(files->StartSystemUpdate(updateText)) << "this platform has no updater";
    EXPECT_EQ(updateText, "");
    // The caller gives no path; the client fills in this fixed one.
    EXPECT_EQ(recorder().Only<TavuProtocolMessage::StartSystemUpdateRequest>("StartSystemUpdate").updater_path(),
              "/Updater/CurrentUpdater");
}

TEST_F(RemoteFileSystemTest, WithoutAServerRequestsFailAndLeaveTheirOutputs)
{
    // Both deadlines are cut, because the calls below do not all wait for the same one and each
    // should fail soon.
    client->SetShortDeadlineMs(300);
    client->SetLongDeadlineMs(300);
    server->GetServer().Stop();
    EXPECT_TRUE(files->GetRootPath().toString().empty());
    uint64_t bytes = 99;
    EXPECT_FALSE(files->GetFolderSize(DevicePath(""), false, bytes));
    // No answer came, so the output stays at 99. A failure that the server does answer writes 0
    // instead, so callers cannot take the output as a sign of failure.
    EXPECT_EQ(bytes, 99u);
    std::string calibration = "kept";
    EXPECT_FALSE(files->GetCalibrationData(calibration));
    EXPECT_EQ(calibration, "kept");
    EXPECT_FALSE(files->WriteFile(DevicePath("x"), 0, "x"));
}

TEST_F(RemoteFileSystemTest, TransfersWaitTheLongDeadlineAndTheUpdateItsOwn)
{
    // The file exists so that the requests on it are ordinary ones and only the holding delays
    // them.
    WriteWhole(OnDevice("d.bin"), "data");
    client->SetShortDeadlineMs(kShortDeadlineForTestsMs);
    client->SetLongDeadlineMs(kLongDeadlineForTestsMs);
    // Reading and writing file data must still be waiting once the short deadline has passed,
    // since a chunk may take longer than a plain request.
    EXPECT_TRUE(WaitsWhileHeld(recorder(), "WriteFile", [&] { files->WriteFile(DevicePath("d.bin"), 0, "x"); }));
    EXPECT_TRUE(WaitsWhileHeld(recorder(), "ReadFile", [&] {
        std::string bytes;
        files->ReadFile(DevicePath("d.bin"), 0, 1, bytes);
    }));
    // Requests that move no file data give up at the short deadline, even while the long one is
    // still running.
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetFileSize", [&] {
        uint64_t bytes = 0;
        files->GetFileSize(DevicePath("d.bin"), bytes);
    }));
    EXPECT_TRUE(EndsWhileHeld(recorder(), "DeleteFile", [&] { files->DeleteFile(DevicePath("d.bin"), false); }));

    // Neither of the client's deadlines.
    client->SetLongDeadlineMs(kShortDeadlineForTestsMs);
    EXPECT_TRUE(WaitsWhileHeld(recorder(), "StartSystemUpdate", [&] {
        std::string text;
        files->StartSystemUpdate(text);
    }));
}

TEST_F(RemoteFileSystemTest, TheUpdaterFolderReplacesTheDevicesCopy)
{
    // One file at the top and one in a subfolder: had the walk gone into folders, the second could
    // show up among the writes.
    WriteWhole(local / "up" / "one", "1");
    WriteWhole(local / "up" / "sub" / "skipped", "2");
    FileTransferProgress progress;
    // This server confines clients to its root, which the updater folder is not in.
    EXPECT_EQ(files->SendUpdaterFolder((local / "up").string(), progress), TransferResult::kFailed);
    // The device's old copy is removed with everything in it, so files that the new folder lacks
    // do not remain.
    const auto removed = recorder().Only<TavuProtocolMessage::DeleteFileRequest>("DeleteFile");
    EXPECT_EQ(removed.file_path(), "/Updater/CurrentUpdater");
    EXPECT_TRUE(removed.recursive());
    const auto writes = recorder().Requests<WriteFileRequest>("WriteFile");
    ASSERT_EQ(writes.size(), 1u) << "folders are skipped, and the first failure ends the walk";
    EXPECT_EQ(writes[0].file_path(), "/Updater/CurrentUpdater/one");
}

// ---- The update folder's list, on this machine only

class InstallInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the folders of tests running at the same time
        // apart.
        folder = fs::temp_directory_path()
                 / ("tessary-install-info-" + std::to_string(::getpid()) + "-"
                    + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    uint64_t Check(const std::string& list)
    {
        WriteWhole(folder / "install.info", list);
        // Version and estimate are reset so that values from an earlier list cannot pass for this
        // one's. The progress is left as it is, which lets a test set its cancel flag before
        // calling.
        version.clear();
        estimate = 0;
        // Gives the total size of the listed files when all is well and 0 for any fault, so 0 can
        // never stand for a valid list.
        return files.ReadInstallInfo(folder.string(), version, estimate, progress);
    }

    // No request is made: the check reads local files only.
    RemoteFileSystem files{nullptr};
    fs::path folder;
    std::string version;
    int32_t estimate = 0;
    FileTransferProgress progress;
};

TEST_F(InstallInfoTest, AListPassesOnlyWhenWellFormedAndEveryDigestMatches)
{
    const std::string image = Pattern(1000, 3);
    WriteWhole(folder / "image.bin", image);
    const std::string digest = Md5Text(image);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A digest made of decimal digits alone would look the same in upper case, and the upper-case
    // list below would then be a valid one.
    ASSERT_NE(upper, digest);

    struct Case
    {
        const char* what;
        std::string list;
        uint64_t total;
    };
    // Each list after the first departs from it in a single point, so a result of 0 can be put
    // down to that point. The valid one returns 1000, the size of its only file. The time must be
    // above 0, and even a blank line between good lines spoils the list.
    const Case cases[] = {
        {"valid", "VERSION 1.2.3\nTIME_EST 120\nimage.bin " + digest + "\n", 1000},
        {"upper-case digest", "VERSION 1.2.3\nTIME_EST 120\nimage.bin " + upper + "\n", 0},
        {"blank line", "VERSION 1.2.3\n\nTIME_EST 120\nimage.bin " + digest + "\n", 0},
        {"no time line", "VERSION 1.2.3\nimage.bin " + digest + "\n", 0},
        {"time 0", "VERSION 1.2.3\nTIME_EST 0\nimage.bin " + digest + "\n", 0},
        {"no version", "TIME_EST 120\nimage.bin " + digest + "\n", 0},
        {"keyword without value", "VERSION\nTIME_EST 120\nimage.bin " + digest + "\n", 0},
        {"time keyword without value", "VERSION 1.2.3\nTIME_EST\nimage.bin " + digest + "\n", 0},
        {"no entry", "VERSION 1.2.3\nTIME_EST 120\n", 0},
        {"short digest", "VERSION 1.2.3\nTIME_EST 120\nimage.bin 1234\n", 0},
        {"missing file", "VERSION 1.2.3\nTIME_EST 120\nother.bin " + digest + "\n", 0},
        {"a folder", "VERSION 1.2.3\nTIME_EST 120\n. " + digest + "\n", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(c.list), c.total) << c.what;
        // Version and estimate are compared for the valid list only; after a fault they are not to
        // be relied on.
        if (c.total != 0) {
            EXPECT_EQ(version, "1.2.3") << c.what;
            EXPECT_EQ(estimate, 120) << c.what;
            EXPECT_EQ(progress.totalBytes, c.total);
            // The digest reads the whole file, so the bytes done reach the total.
            EXPECT_EQ(progress.doneBytes, c.total);
        }
    }
    // A folder that does not exist gives 0 as well, the same answer as a faulty list.
    EXPECT_EQ(files.ReadInstallInfo((folder / "none").string(), version, estimate, progress), 0u);
}

TEST_F(InstallInfoTest, ACancelledCheckVouchesForNothing)
{
    WriteWhole(folder / "image.bin", "abc");
    progress.cancelRequested = true;
    // The list and its digest are right, so without the cancel the result would be 3, the size of
    // the file. Cancelling has to give 0, or the caller would go on with an unchecked update.
    EXPECT_EQ(Check("VERSION 1\nTIME_EST 5\nimage.bin 900150983cd24fb0d6963f7d28e17f72\n"), 0u);
}

// Two seconds are divided by the number of chunks: 1 MiB is 8 chunks of 128 KiB, so 2000 / 8 gives
// 250 ms, and 200 chunks give 10 ms. At 201 chunks the share would drop below 10 ms and the pause
// is 0, as it is for 40 MiB with its 320 chunks. A size below one chunk counts as one, which also
// avoids dividing by zero.
TEST(RemoteFileSystemPause, TheDigestPauseSpreadsTwoSecondsOverSmallUpdates)
{
    EXPECT_EQ(RemoteFileSystem::DigestPauseMs(100), 2000u) << "less than one chunk";
    EXPECT_EQ(RemoteFileSystem::DigestPauseMs(1024 * 1024), 250u);
    EXPECT_EQ(RemoteFileSystem::DigestPauseMs(200ull * kChunk), 10u);
    EXPECT_EQ(RemoteFileSystem::DigestPauseMs(201ull * kChunk), 0u);
    EXPECT_EQ(RemoteFileSystem::DigestPauseMs(40ull * 1024 * 1024), 0u);
}

} // namespace
} // namespace Corvane::Testing
