// The file-system service over the wire: a generated stub against a running server, whose
// file-system root is a temporary folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/FileSystemMessages.rpcz.h"
#include "Engine.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "EntrySwapper.h"
#include "FileSystemServiceImpl.h"
#include "ServerTestSupport.h"
#include "rpcz/rpc.h"

namespace fs = std::filesystem;
namespace Msg = TavuProtocolMessage;

namespace {

// Sends file requests through a client stub to a running server, then compares the answers with
// what lies on disk. The fixture starts the server, makes a second folder beside the server's
// root, and wraps the requests in small helpers that return the result or the whole response.
// Paths for the server go out as raw text built by InRoot, while the tests prepare and inspect the
// same entries directly through std::filesystem. Calibration data and free space come from a
// product object that the fixture holds. Several tables run their cases in order on shared state,
// so a case may depend on the ones before it.
constexpr std::int32_t kDeadlineMs = 20000;
constexpr size_t kChunkSize = 131072; // what clients send and read at a time
// Goes into the override field of write and delete requests. The tests expect the same refusals
// with it as without it.
const char* const kOverridePhrase = "permit unguarded routing";

// Reads the disk directly, past the service. A file that cannot be opened gives an empty string,
// so a comparison with non-empty text also fails when the file is missing.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // Opening this way truncates, so older content is replaced. The temporary stream closes at the
    // end of the statement, so the bytes are in the file before the next request goes out.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from chunk to chunk, so that a misplaced chunk shows.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    // The term i * 131 repeats every 256 bytes, and 131072 is a multiple of 256, so by itself it
    // would make all full chunks equal. Adding the chunk number shifts each one: byte 0 is 0, byte
    // 131072 is 1.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / kChunkSize) & 0xFF);
    return bytes;
}

// Every name in a listing, children included.
void CollectNames(const google::protobuf::RepeatedPtrField<Msg::GetFileListResponse::FileNode>& nodes,
                  std::set<std::string>& names)
{
    // The names land in a set, so the order of the listing does not matter, and a name listed
    // twice counts once.
    for (const auto& node : nodes) {
        names.insert(node.name());
        CollectNames(node.child_node(), names);
    }
}

// Whether the entry itself is there: a link counts even when its target has gone.
bool EntryExists(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

// Keeps calibration data in memory; "fail" makes either direction throw.
class CalibratedProduct : public Corvane::Testing::RuntimeTestProduct
{
public:
    static constexpr uint64_t kFreeBytes = 123456789;

    bool GetCalibrationData(Corvane::EngineContext*, std::string& bytes) override
    {
        // The exception leaves the product here; the calibration test expects the client to get
        // RESULT_GENERIC_FAILURE for it.
        if (calibration == "fail")
            throw std::runtime_error("calibration unreadable");
        bytes = calibration;
        return true;
    }
    bool SetCalibrationData(Corvane::EngineContext*, const std::string& bytes) override
    {
        // Throws before the assignment, so a failed write keeps the earlier bytes. The "write
        // throws" case reads them back to prove it.
        if (bytes == "fail")
            throw std::runtime_error("calibration unwritable");
        calibration = bytes;
        return true;
    }
    // Only device 0 has space, so an index lost or changed on the way would show as 0 instead of
    // kFreeBytes.
    uint64_t GetAvailableUserStorageSpace(int deviceIndex) override { return deviceIndex == 0 ? kFreeBytes : 0; }

    // Holds what the last successful write stored. A test can also set it directly, which is the
    // only way to get "fail" in, since SetCalibrationData throws on that value.
    std::string calibration;
};

// The server, a stub over inproc, and beside the root a folder of the test's own that no
// client path may reach: root + "-outside", so that its path even begins with the root's.
class FileSystemServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        outside = fs::path(server.GetRoot() + "-outside");
        // Clears what an interrupted earlier run may have left at this path; a missing folder is
        // no error for remove_all. The folder must hold nothing but "secret" at the start, because
        // one test compares its complete list of names.
        fs::remove_all(outside);
        WriteWhole(outside / "secret", "secret");
        // CreateChannel(false) gives the inproc channel. release() gives up the ownership and the
        // true hands it to the stub, so the channel lives as long as the stub does.
        stub = std::make_unique<Msg::FileSystemService_Stub>(server.CreateChannel(false).release(), true);
    }
    void TearDown() override
    {
        // Ends the client side while the server still runs. The member order keeps the same rule:
        // stub is declared after server and so is destroyed before it.
        stub.reset();
        fs::remove_all(outside);
    }

    fs::path Root() const { return fs::path(server.GetRoot()); }
    // Joins plain text and normalizes nothing, so "..", doubled separators and backslashes reach
    // the server just as the test spelled them.
    std::string InRoot(const std::string& relative) const { return server.GetRoot() + "/" + relative; }

    Msg::QueryResult Write(const std::string& path, uint64_t offset, const std::string& bytes,
                           const std::string& overridePhrase = std::string())
    {
        Msg::WriteFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_buffer(bytes);
        request.set_override_path_safety_checks(overridePhrase);
        Msg::WriteFileResponse response;
        stub->WriteFile(request, &response, kDeadlineMs);
        return response.result();
    }

    // Returns the whole response, not just the result, so that tests can also check that a refused
    // read carries no bytes.
    Msg::ReadFileResponse Read(const std::string& path, uint64_t offset, uint64_t count)
    {
        Msg::ReadFileRequest request;
        request.set_file_path(path);
        request.set_file_offset_bytes(offset);
        request.set_read_bytes(count);
        Msg::ReadFileResponse response;
        stub->ReadFile(request, &response, kDeadlineMs);
        return response;
    }

    Msg::QueryResult Delete(const std::string& path, bool recursive, const std::string& overridePhrase = std::string())
    {
        Msg::DeleteFileRequest request;
        request.set_file_path(path);
        request.set_recursive(recursive);
        request.set_override_path_safety_checks(overridePhrase);
        Msg::DeleteFileResponse response;
        stub->DeleteFile(request, &response, kDeadlineMs);
        return response.result();
    }

    Msg::GetFileListResponse List(const std::string& path, bool recurse)
    {
        Msg::GetFileListRequest request;
        request.set_folder_path(path);
        request.set_recurse_directories(recurse);
        Msg::GetFileListResponse response;
        stub->GetFileList(request, &response, kDeadlineMs);
        return response;
    }

    Msg::GetFileSizeResponse FileSize(const std::string& path)
    {
        Msg::GetFileSizeRequest request;
        request.set_file_path(path);
        Msg::GetFileSizeResponse response;
        stub->GetFileSize(request, &response, kDeadlineMs);
        return response;
    }

    Msg::GetFolderSizeResponse FolderSize(const std::string& path, bool recurse)
    {
        Msg::GetFolderSizeRequest request;
        request.set_folder_path(path);
        request.set_recurse(recurse);
        Msg::GetFolderSizeResponse response;
        stub->GetFolderSize(request, &response, kDeadlineMs);
        return response;
    }

    // What a client sends as the bank transfer does: ascending chunks at the running offset.
    void WriteInChunks(const std::string& path, const std::string& bytes)
    {
        // substr clips the last piece: 300000 bytes go out as 131072, 131072 and 37856. Empty
        // input sends no request at all, so no file would be made. A failed ASSERT leaves only
        // this helper, and the calling test goes on.
        for (size_t offset = 0; offset < bytes.size(); offset += kChunkSize)
            ASSERT_EQ(Write(path, offset, bytes.substr(offset, kChunkSize)), Msg::RESULT_OK) << offset;
    }

    std::string ReadInChunks(const std::string& path, size_t size)
    {
        std::string bytes;
        for (size_t offset = 0; offset < size; offset += kChunkSize) {
            // The count is trimmed to what is left, because a read reaching past the end is
            // refused as a whole and not shortened. Of 300000 bytes, the last request asks for
            // 37856 at offset 262144.
            const Msg::ReadFileResponse answer = Read(path, offset, std::min(kChunkSize, size - offset));
            // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so
            // cannot stand in a method that returns a string.
            EXPECT_EQ(answer.result(), Msg::RESULT_OK) << offset;
            bytes += answer.buffer();
        }
        return bytes;
    }

    CalibratedProduct product; // before the server, which reads it from its start on
    Corvane::Testing::RunningServer server;
    fs::path outside;
    std::unique_ptr<Msg::FileSystemService_Stub> stub;
};

TEST_F(FileSystemServiceTest, RootPathsAreTheRootAndItsExternalFolderInUnixForm)
{
    Msg::GetRootPathResponse root;
    stub->GetRootPath(Msg::GetRootPathRequest(), &root, kDeadlineMs);
    EXPECT_EQ(root.result(), Msg::RESULT_OK);
    // GetRoot() has no trailing separator, but the answer ends in one; InRoot adds its own for the
    // same reason.
    EXPECT_EQ(root.root_path(), server.GetRoot() + "/");

    Msg::GetRootPathResponse external;
    stub->GetExternalRootPath(Msg::GetRootPathRequest(), &external, kDeadlineMs);
    EXPECT_EQ(external.result(), Msg::RESULT_OK);
    EXPECT_EQ(external.root_path(), server.GetRoot() + "/External/");
}

TEST_F(FileSystemServiceTest, FileListGivesFullPathsSizesAndChildren)
{
    WriteWhole(Root() / "Listed" / "top.bin", std::string(7, 'a'));
    WriteWhole(Root() / "Listed" / "sub" / "deep.bin", std::string(3, 'b'));

    const Msg::GetFileListResponse flat = List(InRoot("Listed"), false);
    ASSERT_EQ(flat.result(), Msg::RESULT_OK);
    // The subfolder is listed as an entry even without recursion, only without its children:
    // top.bin and sub make two.
    ASSERT_EQ(flat.file_node_size(), 2);
    // The order of the nodes is left open; is_folder tells which of the two is at hand.
    for (const auto& node : flat.file_node()) {
        EXPECT_EQ(node.child_node_size(), 0);
        if (!node.is_folder()) {
            EXPECT_EQ(node.name(), InRoot("Listed/top.bin"));
            EXPECT_EQ(node.size_bytes(), 7);
        } else
            EXPECT_EQ(node.name(), InRoot("Listed/sub"));
    }

    const Msg::GetFileListResponse deep = List(InRoot("Listed"), true);
    ASSERT_EQ(deep.result(), Msg::RESULT_OK);
    // Still two at the top level: recursion hangs deep.bin below its folder's node and does not
    // add it beside the others.
    ASSERT_EQ(deep.file_node_size(), 2);
    for (const auto& node : deep.file_node())
        if (node.is_folder()) {
            // Must be an ASSERT, because the next lines take child 0, which may only be asked for
            // when it exists.
            ASSERT_EQ(node.child_node_size(), 1);
            EXPECT_EQ(node.child_node(0).name(), InRoot("Listed/sub/deep.bin"));
            EXPECT_EQ(node.child_node(0).size_bytes(), 3);
            EXPECT_FALSE(node.child_node(0).is_folder());
        }

    const Msg::GetFileListResponse missing = List(InRoot("Missing"), true);
    EXPECT_EQ(missing.result(), Msg::RESULT_FILE_IO_ERROR);
    EXPECT_EQ(missing.file_node_size(), 0);
}

TEST_F(FileSystemServiceTest, ReadsAndSizesAnswerTheirTables)
{
    WriteWhole(Root() / "Data" / "ten.bin", "0123456789");
    WriteWhole(Root() / "Data" / "sub" / "five.bin", "abcde");

    struct ReadCase
    {
        const char* name;
        std::string path;
        uint64_t offset;
        uint64_t count;
        Msg::QueryResult result;
        std::string bytes;
    };
    // A read must lie wholly within the 10 bytes: 7 + 3 = 10 passes, and so does 10 + 0, but 8 + 3
    // = 11 is a wrong parameter. The huge values would turn negative if taken as signed 64-bit
    // numbers, 2^64 - 2 becoming -2, and must still be refused. An entry that cannot be read as a
    // file gives an I/O error instead.
    const ReadCase reads[] = {
        {"middle", InRoot("Data/ten.bin"), 4, 3, Msg::RESULT_OK, "456"},
        {"to the end", InRoot("Data/ten.bin"), 7, 3, Msg::RESULT_OK, "789"},
        {"nothing at the end", InRoot("Data/ten.bin"), 10, 0, Msg::RESULT_OK, ""},
        {"past the end", InRoot("Data/ten.bin"), 8, 3, Msg::RESULT_WRONG_PARAMETER, ""},
        {"offset past the end", InRoot("Data/ten.bin"), 11, 0, Msg::RESULT_WRONG_PARAMETER, ""},
        {"huge count", InRoot("Data/ten.bin"), 0, ~uint64_t{0}, Msg::RESULT_WRONG_PARAMETER, ""},
        {"huge offset", InRoot("Data/ten.bin"), ~uint64_t{0} - 1, 1, Msg::RESULT_WRONG_PARAMETER, ""},
        {"missing file", InRoot("Data/missing.bin"), 0, 1, Msg::RESULT_FILE_IO_ERROR, ""},
        {"a folder", InRoot("Data"), 0, 1, Msg::RESULT_FILE_IO_ERROR, ""},
    };
    for (const ReadCase& c : reads) {
        const Msg::ReadFileResponse answer = Read(c.path, c.offset, c.count);
        EXPECT_EQ(answer.result(), c.result) << c.name;
        EXPECT_EQ(answer.buffer(), c.bytes) << c.name;
    }

    struct SizeCase
    {
        const char* name;
        std::string path;
        bool recurse;
        Msg::QueryResult fileResult;
        uint64_t fileBytes;
        Msg::QueryResult folderResult;
        uint64_t folderBytes;
    };
    // Each path is asked for both as a file and as a folder, and the wrong kind fails with 0
    // bytes. The folder counts 10 bytes by itself and 10 + 5 = 15 with its subfolder. A missing
    // entry gives RESULT_GENERIC_FAILURE here, while listing or reading one gives
    // RESULT_FILE_IO_ERROR.
    const SizeCase sizes[] = {
        {"file", InRoot("Data/ten.bin"), false, Msg::RESULT_OK, 10, Msg::RESULT_GENERIC_FAILURE, 0},
        {"folder", InRoot("Data"), false, Msg::RESULT_GENERIC_FAILURE, 0, Msg::RESULT_OK, 10},
        {"folder and below", InRoot("Data"), true, Msg::RESULT_GENERIC_FAILURE, 0, Msg::RESULT_OK, 15},
        {"missing", InRoot("Missing"), true, Msg::RESULT_GENERIC_FAILURE, 0, Msg::RESULT_GENERIC_FAILURE, 0},
    };
    for (const SizeCase& c : sizes) {
        const Msg::GetFileSizeResponse file = FileSize(c.path);
        EXPECT_EQ(file.result(), c.fileResult) << c.name;
        EXPECT_EQ(file.used_bytes(), c.fileBytes) << c.name;
        const Msg::GetFolderSizeResponse folder = FolderSize(c.path, c.recurse);
        EXPECT_EQ(folder.result(), c.folderResult) << c.name;
        EXPECT_EQ(folder.used_bytes(), c.folderBytes) << c.name;
    }
}

TEST_F(FileSystemServiceTest, ReadsAboveTheCapAreRefusedEvenWhenTheFileHoldsThem)
{
    // Taken from the service itself, so the test follows when the limit changes.
    const uint64_t cap = Corvane::FileSystemServiceImpl::kMaxReadBytes;
    // A sparse file one byte longer than the cap.
    ASSERT_EQ(Write(InRoot("big.bin"), cap, "x"), Msg::RESULT_OK);
    // One byte written at offset cap makes the file cap + 1 long. This has to hold first, or the
    // refusal below could come from the end of the file instead of the cap.
    ASSERT_EQ(fs::file_size(Root() / "big.bin"), cap + 1);

    const Msg::ReadFileResponse over = Read(InRoot("big.bin"), 0, cap + 1);
    EXPECT_EQ(over.result(), Msg::RESULT_WRONG_PARAMETER);
    EXPECT_TRUE(over.buffer().empty());

    // Exactly cap bytes from offset 1 end with the file's last byte, the 'x' at offset cap, so
    // this checks the limit and the end of the file together.
    const Msg::ReadFileResponse atCap = Read(InRoot("big.bin"), 1, cap);
    EXPECT_EQ(atCap.result(), Msg::RESULT_OK);
    // back() on an empty string is undefined, so the size has to be certain before the next line.
    ASSERT_EQ(atCap.buffer().size(), cap);
    EXPECT_EQ(atCap.buffer().back(), 'x');
}

TEST_F(FileSystemServiceTest, WritesMakeFoldersExtendAndTakeSixtyFourBitOffsets)
{
    const std::string path = InRoot("Internal/Collections/Sample/02-0000/bank.pcm");
    ASSERT_EQ(Write(path, 0, "abc"), Msg::RESULT_OK);
    // Starts 3 bytes past the end of "abc"; the gap at offsets 3 to 5 must read as zeros.
    ASSERT_EQ(Write(path, 6, "xyz"), Msg::RESULT_OK);
    // The length 9 is needed: built from the literal alone, the string would stop at the first
    // zero and hold just "abc".
    EXPECT_EQ(ReadWhole(path), std::string("abc\0\0\0xyz", 9));
    // A write in the middle replaces only its own bytes; the length and everything behind it stay.
    ASSERT_EQ(Write(path, 1, "B"), Msg::RESULT_OK);
    EXPECT_EQ(ReadWhole(path), std::string("aBc\0\0\0xyz", 9));

    // Past 2^32 the offset is kept whole (the file is sparse).
    const uint64_t far = (uint64_t{1} << 32) + 5;
    // The offset is 4294967301. Cut to 32 bits it would be 5, and the '!' would land in the gap of
    // the short file, leaving its size at 9 instead of 4294967302.
    ASSERT_EQ(Write(path, far, "!"), Msg::RESULT_OK);
    EXPECT_EQ(FileSize(path).used_bytes(), far + 1);
    EXPECT_EQ(Read(path, 0, 3).buffer(), "aBc");
    EXPECT_EQ(Read(path, far, 1).buffer(), "!");
}

TEST_F(FileSystemServiceTest, ResendingAShorterFileLeavesNoOldTail)
{
    const std::string path = InRoot("Internal/resent.bin");
    const std::string longer = Pattern(3 * kChunkSize + 17);
    WriteInChunks(path, longer);
    ASSERT_EQ(fs::file_size(path), longer.size());

    // Leaves 131074 bytes, one full chunk and 2 more. Dropping the first 3 bytes shifts the
    // pattern, so old content left in place would differ from the new at the same offset.
    const std::string shorter = Pattern(kChunkSize + 5).substr(3);
    WriteInChunks(path, shorter);
    // The old tail has to go with the write at offset 0, since a write further in, like the one at
    // offset 1 in the test above, keeps what follows it.
    EXPECT_EQ(FileSize(path).used_bytes(), shorter.size());
    EXPECT_EQ(ReadWhole(path), shorter);
}

TEST_F(FileSystemServiceTest, DeletesAnswerTheirTable)
{
    WriteWhole(Root() / "Gone" / "file.bin", "1");
    WriteWhole(Root() / "Tree" / "a" / "b.bin", "2");
    fs::create_directories(Root() / "Empty");
    // A delete of a link removes the link: a recursive one once emptied its target.
    WriteWhole(Root() / "Internal" / "Collections" / "kept.bin", "3");
    fs::create_directory_symlink(Root() / "Internal" / "Collections", Root() / "InnerLink");
    fs::create_symlink(Root() / "Internal" / "Collections" / "kept.bin", Root() / "InnerFileLink");
    // Leads to the root itself. The table expects its delete to be refused and the link to stay,
    // unlike the links to entries below the root.
    fs::create_directory_symlink(Root(), Root() / "RootLink");

    struct DeleteCase
    {
        const char* name;
        std::string relative;
        bool recursive;
        Msg::QueryResult result;
        bool remains;
        const char* kept; // what must still be there afterwards, or nullptr
    };
    // The order matters: "file again" needs the first case to have removed the file, and "Tree"
    // must survive the plain delete for the recursive one to find it. kept.bin, which both inner
    // links lead to, must outlast every case that names it.
    const DeleteCase cases[] = {
        {"file", "Gone/file.bin", false, Msg::RESULT_OK, false, nullptr},
        {"file again", "Gone/file.bin", false, Msg::RESULT_FILE_IO_ERROR, false, nullptr},
        {"full folder without recursion", "Tree", false, Msg::RESULT_FILE_IO_ERROR, true, nullptr},
        {"full folder with recursion", "Tree", true, Msg::RESULT_OK, false, nullptr},
        {"empty folder", "Empty", false, Msg::RESULT_OK, false, nullptr},
        {"link to an inner folder, recursive", "InnerLink", true, Msg::RESULT_OK, false,
         "Internal/Collections/kept.bin"},
        {"link to an inner file", "InnerFileLink", false, Msg::RESULT_OK, false, "Internal/Collections/kept.bin"},
        {"link to the root, recursive", "RootLink", true, Msg::RESULT_FILE_IO_ERROR, true,
         "Internal/Collections/kept.bin"},
    };
    for (const DeleteCase& c : cases) {
        EXPECT_EQ(Delete(InRoot(c.relative), c.recursive), c.result) << c.name;
        // Looks at the entry and not at its target. fs::exists follows links, so it would call a
        // link gone when really its target had been deleted.
        EXPECT_EQ(EntryExists(Root() / c.relative), c.remains) << c.name;
        if (c.kept) {
            EXPECT_TRUE(fs::exists(Root() / c.kept)) << c.name;
        }
    }
}

TEST_F(FileSystemServiceTest, TheOtherMethodsAnswerTheirTable)
{
    Msg::SynchronizeResponse synchronized;
    stub->Synchronize(Msg::SynchronizeRequest(), &synchronized, kDeadlineMs);
    EXPECT_EQ(synchronized.result(), Msg::RESULT_OK);

    Msg::StartSystemUpdateRequest update;
    update.set_updater_path("/Updater/CurrentUpdater");
    Msg::StartSystemUpdateResponse updated;
    stub->StartSystemUpdate(update, &updated, kDeadlineMs);
    // The update is answered as a failure with an empty text, even though a path was given.
    EXPECT_EQ(updated.result(), Msg::RESULT_GENERIC_FAILURE);
    EXPECT_EQ(updated.result_string(), "");

    Msg::GetAvailableUserStorageSpaceRequest space;
    space.set_device_index(0);
    Msg::GetAvailableUserStorageSpaceResponse free;
    stub->GetAvailableUserStorageSpace(space, &free, kDeadlineMs);
    EXPECT_EQ(free.result(), Msg::RESULT_OK);
    // The number is the product's own, so the answer shows that the request went through to it.
    EXPECT_EQ(free.available_space_bytes(), CalibratedProduct::kFreeBytes);
}

TEST_F(FileSystemServiceTest, CalibrationDataGoesToTheProductAndBack)
{
    struct Case
    {
        const char* name;
        std::string set;
        Msg::QueryResult setResult;
        Msg::QueryResult getResult;
        std::string got;
    };
    // Each case starts from what the one before stored, so "write throws" still reads the first
    // bytes back. The explicit length 5 keeps the leading zero byte from ending the string. The
    // literal is split because a hex escape takes every hex digit that follows, and the "ca" of
    // "cal" would join \x01.
    const Case cases[] = {
        {"bytes",
         std::string("\x00\x01"
                     "cal",
                     5),
         Msg::RESULT_OK, Msg::RESULT_OK,
         std::string("\x00\x01"
                     "cal",
                     5)},
        {"write throws", "fail", Msg::RESULT_GENERIC_FAILURE, Msg::RESULT_OK,
         std::string("\x00\x01"
                     "cal",
                     5)},
        {"empty", "", Msg::RESULT_OK, Msg::RESULT_OK, ""},
    };
    for (const Case& c : cases) {
        Msg::SetCalibrationDataRequest request;
        request.set_calibration_data(c.set);
        Msg::SetCalibrationDataResponse set;
        stub->SetCalibrationData(request, &set, kDeadlineMs);
        EXPECT_EQ(set.result(), c.setResult) << c.name;
        Msg::GetCalibrationDataResponse got;
        stub->GetCalibrationData(Msg::GetCalibrationDataRequest(), &got, kDeadlineMs);
        EXPECT_EQ(got.result(), c.getResult) << c.name;
        EXPECT_EQ(got.calibration_data(), c.got) << c.name;
    }

    // Set on the object directly while the server is running, so the next request meets the
    // throwing read.
    product.calibration = "fail";
    Msg::GetCalibrationDataResponse unreadable;
    stub->GetCalibrationData(Msg::GetCalibrationDataRequest(), &unreadable, kDeadlineMs);
    EXPECT_EQ(unreadable.result(), Msg::RESULT_GENERIC_FAILURE);
}

TEST_F(FileSystemServiceTest, WriteGlobalSettingsSavesThePreferencesOnTheEngineSide)
{
    Corvane::Engine* engine = server.GetContext().GetEngine();
    ASSERT_NE(engine, nullptr);
    const std::string preferences = engine->GetPreferencesFilePath();
    // With the old file out of the way, its presence after the call proves that this call wrote
    // it.
    fs::remove(preferences);
    const int writesBefore = engine->GetSettingsWriteCount();
    Msg::WriteGlobalSettingsResponse response;
    stub->WriteGlobalSettings(Msg::WriteGlobalSettingsRequest(), &response, kDeadlineMs);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    // Compared with the count taken before the call, since the engine may have saved its settings
    // earlier.
    EXPECT_GT(engine->GetSettingsWriteCount(), writesBefore);
    EXPECT_TRUE(fs::exists(preferences));

    // A save that fails is no success: no temporary file can be made where a folder stands.
    const std::string blocked = preferences + ".tmp";
    // create_directories answers true only when it made a folder, so this also fails if the
    // successful save above left its temporary file behind.
    ASSERT_TRUE(fs::create_directories(blocked));
    Msg::WriteGlobalSettingsResponse failed;
    stub->WriteGlobalSettings(Msg::WriteGlobalSettingsRequest(), &failed, kDeadlineMs);
    EXPECT_EQ(failed.result(), Msg::RESULT_FILE_IO_ERROR);
    // Removes the folder again so that it does not block later saves.
    fs::remove(blocked);
}

// Every path that leaves the root, however it is spelled, is refused by every method that
// takes a path, and nothing outside changes. The override phrase rides along on every
// write and delete: it opens nothing.
TEST_F(FileSystemServiceTest, PathsOutsideTheRootAreRefusedEverywhere)
{
    // What listings and sizes of the root answer before any link exists, flat and deep.
    WriteWhole(Root() / "top.bin", "top");
    WriteWhole(Root() / "Internal" / "inside.bin", "inside");
    // Indexed by the recurse flag: 0 for the flat answer, 1 for the deep one. They are taken
    // before the links are made and serve as the measure afterwards.
    std::set<std::string> namesInside[2];
    uint64_t bytesInside[2] = {};
    for (bool recurse : {false, true}) {
        CollectNames(List(server.GetRoot(), recurse).file_node(), namesInside[recurse]);
        bytesInside[recurse] = FolderSize(server.GetRoot(), recurse).used_bytes();
    }
    // inside.bin counts only when recursing. Were both sums equal, the comparison below would say
    // nothing about the links in subfolders.
    ASSERT_GT(bytesInside[true], bytesInside[false]);

    const std::string outsideName = outside.filename().string();
    fs::create_directory_symlink(outside, Root() / "FolderLink");
    fs::create_symlink(outside / "secret", Root() / "FileLink");
    // Its target does not exist, so a write that followed the link would create a file outside;
    // the check after the loop looks for just that name.
    fs::create_symlink(outside / "made-through-link", Root() / "Dangling");
    // Links back up: to the root's own folder, which is outside, to the root, which is
    // inside but would be walked forever, and two links that lead to each other.
    fs::create_directory_symlink(Root().parent_path(), Root() / "Internal" / "Up");
    fs::create_directory_symlink(Root(), Root() / "Internal" / "Loop");
    // A symlink may be made before its target exists, so the two can point at each other.
    fs::create_symlink(Root() / "CycleB", Root() / "CycleA");
    fs::create_symlink(Root() / "CycleA", Root() / "CycleB");
    std::string backslashed = InRoot("Internal\\..\\..\\" + outsideName + "\\secret");

    struct Case
    {
        const char* name;
        std::string path;
    };
    // The sibling case defeats a plain comparison of leading text: "<root>-outside" begins with
    // the root's text without lying below it. In "Internal/../../" the first ".." returns to the
    // root and the second leaves it. A relative path is refused even though its text names a
    // folder of the root.
    const Case cases[] = {
        {"absolute path outside", (outside / "secret").string()},
        {"sibling whose text begins with the root", server.GetRoot() + "-outside/secret"},
        {"the system root", "/"},
        {"climbing with ..", InRoot("Internal/../../" + outsideName + "/secret")},
        {"climbing from the root's own folder", InRoot("../" + outsideName)},
        {"link to a folder outside", InRoot("FolderLink/secret")},
        {"link to a file outside", InRoot("FileLink")},
        {"dangling link", InRoot("Dangling")},
        {"backslashes climbing", backslashed},
        {"relative path", "Internal/secret"},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Write(c.path, 0, "overwritten", kOverridePhrase), Msg::RESULT_FILE_IO_ERROR) << c.name;
        // A second offset is needed because a write at 0 starts the file anew while one further in
        // changes it in place; both have to be refused.
        EXPECT_EQ(Write(c.path, 3, "X"), Msg::RESULT_FILE_IO_ERROR) << c.name;
        EXPECT_EQ(Delete(c.path, true, kOverridePhrase), Msg::RESULT_FILE_IO_ERROR) << c.name;
        EXPECT_EQ(Read(c.path, 0, 1).result(), Msg::RESULT_FILE_IO_ERROR) << c.name;
        // For a missing entry inside the root the sizes answer RESULT_GENERIC_FAILURE, so this
        // result shows that the path was refused and not merely found absent.
        EXPECT_EQ(FileSize(c.path).result(), Msg::RESULT_FILE_IO_ERROR) << c.name;
        EXPECT_EQ(FolderSize(c.path, true).result(), Msg::RESULT_FILE_IO_ERROR) << c.name;
        EXPECT_EQ(List(c.path, true).result(), Msg::RESULT_FILE_IO_ERROR) << c.name;
    }
    EXPECT_EQ(ReadWhole(outside / "secret"), "secret");
    EXPECT_FALSE(fs::exists(outside / "made-through-link"));
    EXPECT_TRUE(fs::is_directory(Root() / "Internal"));

    // Listings and sizes of the root neither show nor count what the links lead out to;
    // the link to the root is listed without what lies below it.
    for (bool recurse : {false, true}) {
        const Msg::GetFileListResponse listed = List(server.GetRoot(), recurse);
        ASSERT_EQ(listed.result(), Msg::RESULT_OK) << recurse;
        std::set<std::string> names;
        CollectNames(listed.file_node(), names);
        // In the root the links to the outside, the dangling one and the cycle must all be absent,
        // so the flat listing equals the earlier one. The deep listing gains only "Internal/Loop",
        // while "Internal/Up" stays hidden.
        std::set<std::string> expected = namesInside[recurse];
        if (recurse)
            expected.insert(InRoot("Internal/Loop"));
        EXPECT_EQ(names, expected) << recurse;
        const Msg::GetFolderSizeResponse size = FolderSize(server.GetRoot(), recurse);
        EXPECT_EQ(size.result(), Msg::RESULT_OK) << recurse;
        // Equal to the sum from before the links, so even the listed link to the root adds no
        // bytes.
        EXPECT_EQ(size.used_bytes(), bytesInside[recurse]) << recurse;
    }
}

// The root itself may be listed and measured, never written over or deleted, however
// it is spelled ("home/." once let a recursive delete wipe it).
TEST_F(FileSystemServiceTest, TheRootItselfIsReadOnly)
{
    WriteWhole(Root() / "kept.bin", "kept");
    // Every entry names the root: bare, with a trailing separator, through ".", and by entering a
    // folder and stepping back out with either kind of separator.
    const std::string spellings[] = {
        server.GetRoot(), server.GetRoot() + "/", InRoot("."), InRoot("Internal/.."), InRoot("Internal\\.."),
    };
    for (const std::string& path : spellings) {
        EXPECT_EQ(Delete(path, true, kOverridePhrase), Msg::RESULT_FILE_IO_ERROR) << path;
        EXPECT_EQ(Write(path, 0, "x", kOverridePhrase), Msg::RESULT_FILE_IO_ERROR) << path;
        EXPECT_EQ(List(path, false).result(), Msg::RESULT_OK) << path;
        const Msg::GetFolderSizeResponse size = FolderSize(path, false);
        EXPECT_EQ(size.result(), Msg::RESULT_OK) << path;
        // The 4 bytes of "kept", counted without subfolders. A delete or write that had slipped
        // through just before would change this sum.
        EXPECT_EQ(size.used_bytes(), 4u) << path;
    }
    EXPECT_EQ(ReadWhole(Root() / "kept.bin"), "kept");
}

// Spellings that stay inside reach the entry they name: Windows separators (as a
// Windows client renders the bank folder), ".." that stays below the root, and links
// whose target is inside.
TEST_F(FileSystemServiceTest, InsideSpellingsReachTheirEntry)
{
    fs::create_directories(Root() / "Internal" / "Collections");
    fs::create_directory_symlink(Root() / "Internal" / "Collections", Root() / "InnerLink");
    struct Case
    {
        const char* name;
        std::string path;
        fs::path lands;
    };
    // A Windows client renders the root, "Internal" and "Collections" natively, then
    // appends "/Sample/02-0000".
    std::string bankFolder = InRoot("Internal/Collections");
    // Turns every separator of the path, those of the root included. The cases then append with
    // "/", so the server gets both kinds in one path.
    std::replace(bankFolder.begin(), bankFolder.end(), '/', '\\');
    const Case cases[] = {
        {"Windows separators", bankFolder + "/Sample/02-0000/bank.meta",
         Root() / "Internal" / "Collections" / "Sample" / "02-0000" / "bank.meta"},
        {".. inside", InRoot("Internal/Collections/../plain.bin"), Root() / "Internal" / "plain.bin"},
        {"doubled separators and .", InRoot("Internal//./dotted.bin"), Root() / "Internal" / "dotted.bin"},
        {"link inside", InRoot("InnerLink/linked.bin"), Root() / "Internal" / "Collections" / "linked.bin"},
    };
    for (const Case& c : cases) {
        // The case's name is the file's content, so a file reached by mistake would show another
        // case's text.
        ASSERT_EQ(Write(c.path, 0, c.name), Msg::RESULT_OK) << c.name;
        EXPECT_EQ(ReadWhole(c.lands), c.name) << c.name;
        EXPECT_EQ(Read(c.path, 0, 3).buffer(), std::string(c.name).substr(0, 3)) << c.name;
        EXPECT_EQ(FileSize(c.path).used_bytes(), std::string(c.name).size()) << c.name;
        // Deletes by the same spelling that wrote. For the link case this must remove linked.bin
        // from the target folder, as the check of c.lands shows.
        EXPECT_EQ(Delete(c.path, false), Msg::RESULT_OK) << c.name;
        EXPECT_FALSE(fs::exists(c.lands)) << c.name;
    }
}

// The bank transfer's way over tcp: 131072-byte chunks at the running offset, read back
// the same way as the client's copies do.
TEST_F(FileSystemServiceTest, ChunkedWriteOverTcpReadsBackWhole)
{
    // The true selects tcp. The assignment destroys the inproc stub made in SetUp, and the helpers
    // use the new one from here on.
    stub = std::make_unique<Msg::FileSystemService_Stub>(server.CreateChannel(true).release(), true);
    const std::string path = InRoot("Internal/Collections/Sample/02-0000/tcp.pcm");
    // 300000 bytes, so the last chunk is a partial one of 37856.
    const std::string bytes = Pattern(2 * kChunkSize + 37856);
    WriteInChunks(path, bytes);
    EXPECT_EQ(FileSize(path).used_bytes(), bytes.size());
    EXPECT_EQ(ReadInChunks(path, bytes.size()), bytes);
    // Read from disk as well, since a write and a read that misplaced chunks in the same way would
    // cancel out over the service.
    EXPECT_EQ(ReadWhole(path), bytes);
}

} // namespace

// Someone who may write inside the root swaps a folder of the way for a link to the outside
// and back, as fast as the system lets them, while a client writes, reads, measures and
// deletes below it. Whatever each answer is, nothing outside is written, read or deleted:
// each request works in the folder it found, never by its path's text again.
TEST_F(FileSystemServiceTest, AFolderSwappedForALinkMeanwhileLeadsNowhereOutside)
{
    constexpr int kRounds = 1500;
    const std::string outsideBytes = "outside";
    // One byte shorter than the outside text, 6 against 7, so a size alone tells which file was
    // reached.
    const std::string insideBytes = "inside";
    WriteWhole(outside / "victim.bin", outsideBytes);
    fs::create_directories(Root() / "Swapped");
    fs::create_directory_symlink(outside, Root() / "Link");
    // Made only once both names exist, since it works on the two of them from here until Stop.
    Corvane::Testing::EntrySwapper swapper((Root() / "Swapped").string(), (Root() / "Link").string());

    const std::string file = InRoot("Swapped/victim.bin");
    int written = 0;
    int readOutside = 0;
    int sizedOutside = 0;
    for (int i = 0; i < kRounds; ++i) {
        if (Write(file, 0, insideBytes) == Msg::RESULT_OK)
            ++written;
        // Asks for 7 bytes. The inside file has 6, so there the read is refused as reaching past
        // the end; a successful answer with the outside text can only come from the outside file.
        const Msg::ReadFileResponse read = Read(file, 0, outsideBytes.size());
        if (read.result() == Msg::RESULT_OK && read.buffer() == outsideBytes)
            ++readOutside;
        const Msg::GetFileSizeResponse size = FileSize(file);
        if (size.result() == Msg::RESULT_OK && size.used_bytes() == outsideBytes.size())
            ++sizedOutside;
        // The answer is ignored, since it depends on where the swap stands. Were it to reach
        // outside, victim.bin would be missing in the checks below.
        Delete(file, false);
    }
    // The race ran: the folder moved and the client got through.
    EXPECT_GT(swapper.Stop(), 0);
    // Without a single successful write, the zero counts below would prove nothing.
    EXPECT_GT(written, 0);
    EXPECT_EQ(readOutside, 0);
    EXPECT_EQ(sizedOutside, 0);
    EXPECT_TRUE(fs::exists(outside / "victim.bin"));
    EXPECT_EQ(ReadWhole(outside / "victim.bin"), outsideBytes);
    EXPECT_EQ(ReadWhole(outside / "secret"), "secret");
    std::set<std::string> outsideNames;
    for (const auto& entry : fs::directory_iterator(outside))
        outsideNames.insert(entry.path().filename().string());
    // The complete set of names also catches a file newly created outside, which the checks of the
    // two known files would miss.
    EXPECT_EQ(outsideNames, (std::set<std::string>{"secret", "victim.bin"}));
}
