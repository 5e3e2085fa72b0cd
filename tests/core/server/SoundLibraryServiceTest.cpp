/*
 * Sends requests to a running sound library server through a client stub and compares the answers
 * with the library's rows, its object files on disk and the notices it publishes. Most tests first
 * store programs through the fixture, so row ids run from 1 and the program in row n has the
 * numbered UUID n. Rows are named by half-open ranges, given as pairs of numbers in one flat list.
 * Two tests run a slow request on a thread of its own while a second connection sends others.
 * There the order in which the locals are declared matters, because it decides what is released
 * and joined first when an assertion ends the test early.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ObjectId.h"
#include "SoundLibraryServiceFixture.h"
#include "SoundLibraryServiceImpl.h"

namespace sound_library_service_test {

using namespace Corvane;
using namespace Corvane::Testing;
using namespace TavuProtocolMessage;
namespace fs = std::filesystem;
namespace Db = TavuProtocolMessage::SoundDatabase;

namespace {

using SoundLibraryTestFiles::ReadFileBytes;

// Appends one half-open range as two neighbouring numbers. AddRange(field, 2, 3) names row 2
// alone, and a range from 1 to 100 may reach past the last stored row. The field is a template
// parameter so that any repeated field with a matching Add can be filled.
template <typename Field>
void AddRange(Field& field, int64_t begin, int64_t end)
{
    field.Add(begin);
    field.Add(end);
}

class SoundLibraryServiceTest : public SoundLibraryServiceFixture
{
};

// A thread that is joined on every way out of its scope: a failed assertion of the test
// that started it then ends that test alone.
class JoinedThread
{
public:
    // The body starts running at once, so whatever it captures by reference must be declared
    // before this object. Locals are destroyed in reverse order, which makes the destructor join
    // the thread while those captures are still alive.
    template <typename Body>
    explicit JoinedThread(Body&& body) : thread(std::forward<Body>(body))
    {
    }
    ~JoinedThread()
    {
        // Destroying a std::thread that is still joinable terminates the whole process. The test
        // may also have called Join() already, and joining a second time would throw, hence the
        // check.
        if (thread.joinable())
            thread.join();
    }
    // The declared copy operations also keep the compiler from adding move operations, so the
    // running thread stays with the one object whose scope joins it.
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    // May be called once at most. After it returns, what the body wrote can be read without
    // further synchronisation, which the tests rely on when they look at a response filled by the
    // thread.
    void Join() { thread.join(); }

private:
    std::thread thread;
};

TEST_F(SoundLibraryServiceTest, PathsOutsideTheRootOrInsideTheLibraryAnswerAFileError)
{
    // A real program file lies inside the library's own folder, so a refusal of its path comes
    // from where the file is and not from its absence or content.
    WriteProgram(Root() + "/Internal/Stray/stray", NumberedUuid(9), "Stray");
    // The second path starts in the external folder and climbs out of it with "..", so a check
    // that only compared the start of the text would accept it. With "/stray" appended below, the
    // empty path becomes "/stray" for the file import.
    for (const std::string& path :
         {Root() + "/Internal/Stray", External() + "/../Internal/Stray", std::string("/etc"), std::string("")}) {
        SCOPED_TRACE(path);
        ImportFolderRequest folder;
        folder.set_path(path);
        ImportFolderResponse folderResponse;
        stub.ImportFolder(folder, &folderResponse, kDeadlineMs);
        EXPECT_EQ(folderResponse.result(), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(folderResponse.num_files_imported(), 0);

        ImportFileRequest file;
        file.set_path(path + "/stray");
        ImportFileResponse fileResponse;
        stub.ImportFile(file, &fileResponse, kDeadlineMs);
        EXPECT_EQ(fileResponse.result(), RESULT_FILE_IO_ERROR);
        EXPECT_EQ(fileResponse.num_records_imported(), 0);
        EXPECT_EQ(fileResponse.imported_record_size(), 0);
    }
    // The error answers alone would not show that a refused import left a row behind, so the table
    // itself is counted.
    EXPECT_EQ(Library().GetDatabase()->CountRows(), 0u);

    // From here on there are rows to export. Without them an error could come from the empty
    // selection instead of the folder.
    ImportProgramsOrFail();
    for (const std::string& folder :
         {Root() + "/Internal", Root() + "/Internal/Export", External() + "/../..", std::string("/tmp")}) {
        SCOPED_TRACE(folder);
        ExportLibraryRequest request;
        AddRange(*request.mutable_row_id_sparse_set(), 1, 100);
        request.set_folder_path(folder);
        ExportLibraryResponse response;
        stub.ExportLibrary(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_FILE_IO_ERROR);
    }
    // A refused export must not even create its target folder: the check on the path has to come
    // before any directory is made.
    EXPECT_FALSE(fs::exists(Root() + "/Internal/Export"));
}

TEST_F(SoundLibraryServiceTest, SingleFilesAndBuffersImportWithTheirEntries)
{
    WriteProgram(External() + "/One/pad", NumberedUuid(1), "Pad");
    ImportFileRequest file;
    file.set_path(External() + "/One/pad");
    ImportFileResponse imported;
    stub.ImportFile(file, &imported, kDeadlineMs);
    ASSERT_EQ(imported.result(), RESULT_OK);
    EXPECT_EQ(imported.num_records_imported(), 1);
    ASSERT_EQ(imported.imported_record_size(), 1);
    EXPECT_EQ(imported.imported_record(0).uuid(), BytesOf(NumberedUuid(1)));
    // The table was empty, so the first import gets row id 1.
    EXPECT_EQ(imported.imported_record(0).row_id(), 1);
    EXPECT_EQ(imported.imported_record(0).name(), "Pad");

    WriteProgram(External() + "/Two/lead", NumberedUuid(2), "Lead");
    ImportFromBufferRequest buffers;
    buffers.add_buffer(ReadFileBytes(External() + "/Two/lead"));
    // This program is already stored by the file import above. It still gets an entry, in its
    // place in the request, but is not counted as imported: two entries and a count of 1.
    buffers.add_buffer(ReadFileBytes(External() + "/One/pad"));
    ImportFromBufferResponse fromBuffers;
    stub.ImportFromBuffer(buffers, &fromBuffers, kDeadlineMs);
    ASSERT_EQ(fromBuffers.result(), RESULT_OK);
    EXPECT_EQ(fromBuffers.num_records_imported(), 1);
    ASSERT_EQ(fromBuffers.imported_record_size(), 2);
    EXPECT_EQ(fromBuffers.imported_record(0).uuid(), BytesOf(NumberedUuid(2)));
    EXPECT_TRUE(fromBuffers.imported_record(1).already_existed());

    // The message now carries three buffers, two readable ones and this one. A single unreadable
    // buffer is enough to turn the result of the whole request into an error.
    buffers.add_buffer("not an object file");
    stub.ImportFromBuffer(buffers, &fromBuffers, kDeadlineMs);
    EXPECT_EQ(fromBuffers.result(), RESULT_FILE_IO_ERROR);
}

TEST_F(SoundLibraryServiceTest, BuffersAndFoldersAreExported)
{
    ImportProgramsOrFail();
    ExportToBufferRequest request;
    // No row has the id 77. The answer reports the error and still carries the buffers of rows 1
    // and 2, so a client cannot match buffers to requested ids by position once a row is missing.
    for (const int64_t id : {1, 77, 2})
        request.add_row_id(id);
    ExportToBufferResponse buffers;
    stub.ExportToBuffer(request, &buffers, kDeadlineMs);
    EXPECT_EQ(buffers.result(), RESULT_FILE_IO_ERROR);
    ASSERT_EQ(buffers.buffer_size(), 2);
    EXPECT_EQ(buffers.buffer(0), ReadFileBytes(Library().GetFilePath(NumberedUuid(1))));

    ExportLibraryRequest library;
    // The range ends at 2 to the power of 62, far past the two stored rows. The export has to work
    // on the rows that exist inside the range; walking the range number by number would not end
    // before the deadline.
    AddRange(*library.mutable_row_id_sparse_set(), 1, int64_t(1) << 62);
    // Trailing white space is no part of the folder.
    library.set_folder_path(External() + "/usb \t\n");
    ExportLibraryResponse exported;
    stub.ExportLibrary(library, &exported, kDeadlineMs);
    ASSERT_EQ(exported.result(), RESULT_OK);
    EXPECT_EQ(exported.num_files_exported(), 2);
    // The number in front of the name may start at 0 or 1; either file name passes.
    EXPECT_TRUE(fs::exists(External() + "/usb/001_Pad.program") || fs::exists(External() + "/usb/000_Pad.program"));

    ExportAllRequest all;
    // The trailing space is dropped here as well, which the check for the folder "all/Library"
    // shows.
    all.set_folder_path(External() + "/all ");
    ExportAllResponse everything;
    stub.ExportAll(all, &everything, kDeadlineMs);
    ASSERT_EQ(everything.result(), RESULT_OK);
    EXPECT_EQ(everything.num_files_exported(), 2);
    EXPECT_TRUE(fs::is_directory(External() + "/all/Library"));

    // Neither rows nor a folder are set. That is answered as an error, not as a successful export
    // of zero files.
    ExportLibraryRequest empty;
    ExportLibraryResponse none;
    stub.ExportLibrary(empty, &none, kDeadlineMs);
    EXPECT_EQ(none.result(), RESULT_FILE_IO_ERROR);
}

TEST_F(SoundLibraryServiceTest, TheSoundListExportsAreNotImplemented)
{
    ExportSoundListResponse response;
    // The method has to fail at the rpc level, which the stub reports by throwing. Any normal
    // answer, whatever its result, gets past the call and reaches FAIL. Code and text are compared
    // exactly, since both reach the client.
    try {
        stub.ExportSoundList(ExportSoundListRequest(), &response, kDeadlineMs);
        FAIL() << "an answer came";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_application_error_code(), -5);
        EXPECT_EQ(error.get_error_message(), "Method ExportSoundList() not implemented.");
    }
}

TEST_F(SoundLibraryServiceTest, EditsChangeRecordsAndPublishTheirNotices)
{
    ImportProgramsOrFail();
    subscriber.Sync();

    UpdateMetadataRequest metadata;
    AddRange(*metadata.mutable_id_range(), 1, int64_t(1) << 62);
    metadata.add_column_to_update(Db::COLUMN_AUTHOR);
    // The UUID column is requested together with the author, and the example record carries a
    // different UUID. The update answers OK and applies the author only; the example record read
    // below still has the UUID of row 1. If the column were honoured, both rows would end up with
    // the same UUID.
    metadata.add_column_to_update(Db::COLUMN_UUID);
    metadata.mutable_example_record()->mutable_info()->set_author("Ann");
    metadata.mutable_example_record()->mutable_info()->set_uuid(std::string(16, 'x'));
    UpdateMetadataResponse updated;
    stub.UpdateMetadata(metadata, &updated, kDeadlineMs);
    EXPECT_EQ(updated.result(), RESULT_OK);

    AddTagRequest tag;
    AddRange(*tag.mutable_id_range(), 2, 3);
    tag.add_tag("Warm");
    AddTagResponse tagged;
    stub.AddTag(tag, &tagged, kDeadlineMs);
    EXPECT_EQ(tagged.result(), RESULT_OK);

    // Asks which of the two columns have one value across rows 1 and 2. The names differ and the
    // author was just set to "Ann" on both, so one column comes back. The record also carries the
    // UUID of the first row in the range.
    GetExampleRecordRequest example;
    AddRange(*example.mutable_id_range(), 1, 3);
    example.add_column(Db::COLUMN_NAME);
    example.add_column(Db::COLUMN_AUTHOR);
    GetExampleRecordResponse shared;
    stub.GetExampleRecord(example, &shared, kDeadlineMs);
    ASSERT_EQ(shared.column_size(), 1);
    EXPECT_EQ(shared.column(0), Db::COLUMN_AUTHOR);
    EXPECT_EQ(shared.record().info().author(), "Ann");
    EXPECT_EQ(shared.record().info().uuid(), BytesOf(NumberedUuid(1)));

    // A request that names no type deletes nothing, so both rows are still there for the
    // DeleteSound that follows. That one removes row 1 only, its range being 1 to 2 with the end
    // excluded.
    DeleteAllSoundsForTypeResponse nothing;
    stub.DeleteAllSoundsForType(DeleteAllSoundsForTypeRequest(), &nothing, kDeadlineMs);
    EXPECT_EQ(Library().GetDatabase()->CountRows(), 2u);
    DeleteSoundRequest remove;
    AddRange(*remove.mutable_id_range(), 1, 2);
    DeleteSoundResponse removed;
    stub.DeleteSound(remove, &removed, kDeadlineMs);
    EXPECT_EQ(Library().GetDatabase()->CountRows(), 1u);

    // Notices are counted per edit, not per row: the metadata update touched two rows and the tag
    // one, which gives two change notices. The single removal notice belongs to DeleteSound. The
    // object info updates come after this collection and are not part of the counts.
    const std::vector<Message> notices = CollectNotices();
    EXPECT_EQ(CountNotices(notices, Message::kSoundLibrarySoundChanged, Server::kServerObjectId), 2u);
    EXPECT_EQ(CountNotices(notices, Message::kSoundLibrarySoundRemoved, Server::kServerObjectId), 1u);

    UpdateObjectInfoRequest infos;
    ObjectInfo& info = *infos.add_object_info();
    info.set_uuid(BytesOf(NumberedUuid(2)));
    info.set_name("Lead Two");
    UpdateObjectInfoResponse applied;
    stub.UpdateObjectInfo(infos, &applied, kDeadlineMs);
    ASSERT_EQ(applied.result(), RESULT_OK);
    EXPECT_EQ(
        std::vector<int64_t>(applied.updated_row_id_sparse_set().begin(), applied.updated_row_id_sparse_set().end()),
        (std::vector<int64_t>{2, 3}));
    // The message now holds the update for row 2 and one for a UUID that no row has. One unknown
    // object makes the result an error although the other entry is valid.
    infos.add_object_info()->set_uuid(BytesOf(NumberedUuid(5)));
    stub.UpdateObjectInfo(infos, &applied, kDeadlineMs);
    EXPECT_EQ(applied.result(), RESULT_FILE_IO_ERROR);
}

// An edit whose object file cannot be written answers a failure, one that the rpc workers
// answer (one batch) and one that goes to the long requests (a range) alike; the record of
// that file keeps its row as its file is, and those before it are stored in both.
TEST_F(SoundLibraryServiceTest, AnEditWhoseFileCannotBeWrittenAnswersAFailure)
{
    // Every row from the same start: the tag that RemoveTag takes, no author.
    StorePrograms(1, 40, {"Warm"});
    const std::string refused = Library().GetFilePath(NumberedUuid(5));
    // The rewrite goes to a file beside the object's: a folder there refuses it.
    fs::create_directories(refused + ".tmp");
    // One kind of edit and the way to recognise it. "run" sends it for the rows from 1 up to but
    // not including "end" and returns the result; "shows" tells whether an object's info carries
    // the outcome. It is applied to the database record and to the info read from the file, so
    // both are held to the same test.
    struct Edit
    {
        const char* name;
        std::function<QueryResult(int64_t end)> run;
        std::function<bool(const ObjectInfo& info)> shows;
    };
    // Each "shows" depends on the common start of one tag "Warm" and no author. AddTag, for
    // instance, expects two tags with "Cold" at index 1, behind "Warm". A change to the starting
    // tags has to be followed here.
    const Edit edits[] = {
        {"AddTag",
         [&](int64_t end) {
             AddTagRequest request;
             AddRange(*request.mutable_id_range(), 1, end);
             request.add_tag("Cold");
             AddTagResponse response;
             stub.AddTag(request, &response, kDeadlineMs);
             return response.result();
         },
         [](const ObjectInfo& info) { return info.tag_size() == 2 && info.tag(1) == "Cold"; }},
        {"RemoveTag",
         [&](int64_t end) {
             RemoveTagRequest request;
             AddRange(*request.mutable_id_range(), 1, end);
             request.add_tag("Warm");
             RemoveTagResponse response;
             stub.RemoveTag(request, &response, kDeadlineMs);
             return response.result();
         },
         [](const ObjectInfo& info) { return info.tag_size() == 0; }},
        {"UpdateMetadata",
         [&](int64_t end) {
             UpdateMetadataRequest request;
             AddRange(*request.mutable_id_range(), 1, end);
             request.add_column_to_update(Db::COLUMN_AUTHOR);
             request.mutable_example_record()->mutable_info()->set_author("Ann");
             UpdateMetadataResponse response;
             stub.UpdateMetadata(request, &response, kDeadlineMs);
             return response.result();
         },
         [](const ObjectInfo& info) { return info.author() == "Ann"; }},
    };
    // 31 rows fit one batch; the range reaches far beyond the table.
    for (const int64_t end : {int64_t(32), int64_t(1) << 62}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + " up to " + std::to_string(end));
            // Back to the start, but for the refused row, which no edit reaches.
            std::vector<ObjectInfo> start;
            // Builds the reset from what the rows hold now, because the edit before this one has
            // changed rows 1 to 4. Only tags and author are put back; the remaining info is sent
            // as it was read.
            for (int64_t row = 1; row <= 40; ++row) {
                Corvane::SoundDatabase::Record record;
                ASSERT_TRUE(Library().ReadRecordByRowId(row, record));
                start.push_back(record.info());
                start.back().clear_tag();
                start.back().add_tag("Warm");
                start.back().clear_author();
            }
            // Index 4 is row 5, whose file cannot be rewritten. Left in the list, it would make
            // the reset itself fail. It needs no reset, since no edit gets through to it.
            start.erase(start.begin() + 4);
            RowIdSet changed;
            ASSERT_TRUE(Library().UpdateObjectInfo(start, changed, 1));
            EXPECT_EQ(edit.run(end), RESULT_GENERIC_FAILURE);
            // An edit goes through the rows in order and stops at the refused one. With an end of
            // 32, rows 1 to 4 show the edit, row 5 does not, and neither do rows 6 to 31, which
            // come after it in the range. Rows 32 to 40 are outside that range but inside the
            // larger one, where they stay unchanged for the same reason as row 6.
            for (int64_t row = 1; row <= 40; ++row) {
                Corvane::SoundDatabase::Record record;
                ASSERT_TRUE(Library().ReadRecordByRowId(row, record));
                ObjectInfo file;
                ASSERT_TRUE(ReadObjectFileInfo(Library().GetFilePath(NumberedUuid(int(row))), file, nullptr));
                EXPECT_EQ(edit.shows(record.info()), row < 5) << "row " << row;
                EXPECT_EQ(edit.shows(file), row < 5) << "file " << row;
            }
        }
    }
}

TEST_F(SoundLibraryServiceTest, HostileRangesTextsAndIdsAnswerAnErrorAndChangeNothing)
{
    ImportProgramsOrFail();
    // Reads the table through the service and returns the whole answer as bytes, so one string
    // comparison covers all returned fields of the rows. The range to 100 also takes in rows that
    // a request might have added.
    const auto rows = [&] {
        ReadMultipleRecordsRequest request;
        AddRange(*request.mutable_row_id(), 1, 100);
        ReadMultipleRecordsResponse response;
        stub.ReadMultipleRecords(request, &response, kDeadlineMs);
        return response.SerializeAsString();
    };
    const std::string before = rows();
    // The length is given explicitly because a string built from the literal alone would end at
    // the NUL and hold just "nul", which is a valid tag.
    const std::string nul("nul\0tag", 7);
    // A range from -5 to the largest row id: its length does not fit in 64 signed bits.
    const auto overlong = [](google::protobuf::RepeatedField<int64_t>& field) {
        AddRange(field, -5, std::numeric_limits<int64_t>::max());
    };
    // Each request has one flaw, either the overlong range or a NUL in a text, and the two NUL
    // cases use the valid range of rows 1 and 2. The expected error can therefore be traced to
    // that flaw. A new case should keep to this, and should set the fields its request needs
    // otherwise.
    const struct
    {
        const char* name;
        std::function<QueryResult()> call;
    } requests[] = {
        {"ReadMultipleRecords",
         [&] {
             ReadMultipleRecordsRequest request;
             overlong(*request.mutable_row_id());
             ReadMultipleRecordsResponse response;
             stub.ReadMultipleRecords(request, &response, kDeadlineMs);
             EXPECT_EQ(response.record_size(), 0);
             return response.result();
         }},
        {"AddTag",
         [&] {
             AddTagRequest request;
             overlong(*request.mutable_id_range());
             request.add_tag("Hostile");
             AddTagResponse response;
             stub.AddTag(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"AddTag of a NUL",
         [&] {
             AddTagRequest request;
             AddRange(*request.mutable_id_range(), 1, 3);
             request.add_tag(nul);
             AddTagResponse response;
             stub.AddTag(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"RemoveTag",
         [&] {
             RemoveTagRequest request;
             overlong(*request.mutable_id_range());
             request.add_tag("Hostile");
             RemoveTagResponse response;
             stub.RemoveTag(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"UpdateMetadata",
         [&] {
             UpdateMetadataRequest request;
             overlong(*request.mutable_id_range());
             request.add_column_to_update(Db::COLUMN_AUTHOR);
             request.mutable_example_record()->mutable_info()->set_author("Hostile");
             UpdateMetadataResponse response;
             stub.UpdateMetadata(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"UpdateMetadata of a NUL",
         [&] {
             UpdateMetadataRequest request;
             AddRange(*request.mutable_id_range(), 1, 3);
             request.add_column_to_update(Db::COLUMN_NAME);
             request.mutable_example_record()->mutable_info()->set_name(nul);
             UpdateMetadataResponse response;
             stub.UpdateMetadata(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"ExportLibrary",
         [&] {
             ExportLibraryRequest request;
             overlong(*request.mutable_row_id_sparse_set());
             request.set_folder_path(External() + "/usb");
             ExportLibraryResponse response;
             stub.ExportLibrary(request, &response, kDeadlineMs);
             EXPECT_EQ(response.num_files_exported(), 0);
             return response.result();
         }},
        {"UpdateProgramInPerformance",
         [&] {
             UpdateProgramInPerformanceRequest request;
             overlong(*request.mutable_id_range());
             UpdateProgramInPerformanceResponse response;
             stub.UpdateProgramInPerformance(request, &response, kDeadlineMs);
             return response.result();
         }},
        {"DeleteSound",
         [&] {
             DeleteSoundRequest request;
             overlong(*request.mutable_id_range());
             DeleteSoundResponse response;
             stub.DeleteSound(request, &response, kDeadlineMs);
             return response.result();
         }},
    };
    // The rows are compared after each call and not once at the end, so a request that changed
    // something is named by the trace instead of being hidden among the others.
    for (const auto& request : requests) {
        SCOPED_TRACE(request.name);
        EXPECT_EQ(request.call(), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(rows(), before);
    }
    EXPECT_FALSE(fs::exists(External() + "/usb"));

    // A program whose header names the metadata file of the user bank.
    const std::string bankFile = Library().GetFilePath(ObjectId(kVendorUser, kDataTypeSample, 0, kBankIndex).ToUuid());
    // The bank file is put at the path that the library derives from its UUID. The program built
    // below carries the same UUID, so storing it would overwrite this file.
    fs::create_directories(fs::path(bankFile).parent_path());
    std::ofstream(bankFile) << std::string(29000, 'B');
    const TavuProtocolMessage::ObjectInfo intruder =
        SoundLibraryTestFiles::ProgramInfo(ObjectId(kVendorUser, kDataTypeSample, 0, kBankIndex).ToUuid(), "Intruder");
    ImportFromBufferRequest buffer;
    buffer.add_buffer(SoundLibraryTestFiles::ObjectFileBytes("Program", intruder));
    ImportFromBufferResponse buffered;
    stub.ImportFromBuffer(buffer, &buffered, kDeadlineMs);
    EXPECT_EQ(buffered.result(), RESULT_FILE_IO_ERROR);
    // The error result does not prove that the file was left alone, so its content is compared as
    // well; a refusal after the write would fail here.
    EXPECT_EQ(ReadFileBytes(bankFile), std::string(29000, 'B'));
    EXPECT_EQ(rows(), before);
}

TEST_F(SoundLibraryServiceTest, DuplicatesAndQueriesAnswerInRequestOrder)
{
    ImportProgramsOrFail();
    DuplicateSoundRequest duplicate;
    // Row 2 exists, 0 names no sound and 99 has no row. Each source keeps its slot in the answer,
    // so results can be matched by index: the copy of row 2 becomes row 3 in slot 0. Only 99 is
    // listed as failed; the slot for 0 holds a UUID of 16 zero bytes.
    for (const int64_t id : {2, 0, 99})
        duplicate.add_source_id(id);
    duplicate.set_should_rename(true);
    DuplicateSoundResponse copies;
    stub.DuplicateSound(duplicate, &copies, kDeadlineMs);
    ASSERT_EQ(copies.result_id_size(), 3);
    EXPECT_EQ(copies.result_id(0), 3);
    EXPECT_EQ(std::vector<int64_t>(copies.failed_id().begin(), copies.failed_id().end()), std::vector<int64_t>{99});
    ASSERT_EQ(copies.result_uuid_size(), 3);
    EXPECT_EQ(copies.result_uuid(1), std::string(16, '\0'));

    // The copy's UUID is looked up to show that it really leads to row 3. The last entry is not 16
    // bytes long and is answered with 0 in its place, so the later positions would not shift.
    GetRowIdsForUuidsRequest uuids;
    uuids.add_uuid(BytesOf(NumberedUuid(2)));
    uuids.add_uuid(copies.result_uuid(0));
    uuids.add_uuid("short");
    GetRowIdsForUuidsResponse rowIds;
    stub.GetRowIdsForUuids(uuids, &rowIds, kDeadlineMs);
    EXPECT_EQ(std::vector<int64_t>(rowIds.row_id().begin(), rowIds.row_id().end()), (std::vector<int64_t>{2, 3, 0}));

    GetUniqueStringValuesRequest names;
    names.set_column(Db::COLUMN_NAME);
    names.set_data_type(Db::DATA_TYPE_PROGRAM);
    GetUniqueStringValuesResponse values;
    stub.GetUniqueStringValues(names, &values, kDeadlineMs);
    // "Lead_2" is the copy, renamed because the request asked for it. The values come back sorted,
    // not in row order.
    EXPECT_EQ(std::vector<std::string>(values.value().begin(), values.value().end()),
              (std::vector<std::string>{"Lead", "Lead_2", "Pad"}));

    GetIdsMatchingDataTypesRequest types;
    types.add_data_type(Db::DATA_TYPE_PROGRAM);
    GetIdsMatchingDataTypesResponse ids;
    stub.GetIdsMatchingDataTypes(types, &ids, kDeadlineMs);
    // Rows 1, 2 and 3 are neighbours and so make up one range, from 1 to 4.
    EXPECT_EQ(std::vector<int64_t>(ids.row_id_sparse_set().begin(), ids.row_id_sparse_set().end()),
              (std::vector<int64_t>{1, 4}));

    Poco::UUID copy;
    UuidFromBytes(copies.result_uuid(0), copy);
    GetStorageSizeRequest sizes;
    AddRange(*sizes.mutable_row_id(), 1, 4);
    GetStorageSizeResponse total;
    stub.GetStorageSize(sizes, &total, kDeadlineMs);
    ASSERT_EQ(total.result(), RESULT_OK);
    EXPECT_EQ(total.total_size_bytes(), fs::file_size(Library().GetFilePath(NumberedUuid(1)))
                                            + fs::file_size(Library().GetFilePath(NumberedUuid(2)))
                                            + fs::file_size(Library().GetFilePath(copy)));
    // With one of three files gone the total is 0, not the sum of the remaining two, so a client
    // cannot take a partial sum for the real size.
    fs::remove(Library().GetFilePath(NumberedUuid(1)));
    stub.GetStorageSize(sizes, &total, kDeadlineMs);
    EXPECT_EQ(total.result(), RESULT_FILE_IO_ERROR);
    EXPECT_EQ(total.total_size_bytes(), 0u);

    GetInstrumentsRequest instruments;
    instruments.set_data_type(Db::DATA_TYPE_SCALE);
    GetInstrumentsResponse categories;
    stub.GetInstruments(instruments, &categories, kDeadlineMs);
    EXPECT_GT(categories.num_presets(), 0);
    // Main and sub categories are parallel lists with one entry per preset, matched by index.
    EXPECT_EQ(categories.main_category_size(), categories.num_presets());
    EXPECT_EQ(categories.sub_category_size(), categories.num_presets());
}

// A list past the bound is refused whole; a long one within it lets other clients' edits
// and reads in between its batches: here, while the duplicate waits after its first batch.
TEST_F(SoundLibraryServiceTest, ALongDuplicateIsBoundedAndLetsOtherRequestsIn)
{
    ImportProgramsOrFail();
    DuplicateSoundRequest tooMany;
    // The loop includes the bound itself, so the list is longer than allowed by exactly one.
    for (int i = 0; i <= SoundLibraryServiceImpl::kMaxDuplicateSources; ++i)
        tooMany.add_source_id(1);
    DuplicateSoundResponse refused;
    stub.DuplicateSound(tooMany, &refused, kDeadlineMs);
    EXPECT_EQ(refused.result(), RESULT_WRONG_PARAMETER);
    EXPECT_EQ(refused.result_id_size(), 0);
    // The two imported programs hold rows 1 and 2, so a first copy would have become row 3.
    ReadRecordRequest third;
    third.set_row_id(3);
    ReadRecordResponse none;
    stub.ReadRecord(third, &none, kDeadlineMs);
    EXPECT_EQ(none.result(), RESULT_NO_OBJECT) << "nothing was copied";

    // Two full batches and a third with a single source. More than one batch is needed: the gate
    // holds the duplicate after its first, and work must still remain while the other client is
    // served.
    constexpr size_t kSources = 2 * SoundLibrary::kDuplicateBatch + 1;
    DuplicateSoundRequest many;
    for (size_t i = 0; i < kSources; ++i)
        many.add_source_id(1);
    AddedSoundsGate gate;
    // The gate must be listening before the duplicate is sent, or the first batch could pass
    // without being held.
    Library().AddDatabaseListener(&gate);
    DuplicateSoundResponse copies;
    std::atomic<bool> duplicated{false};
    // The body catches the rpc error itself, because an exception that leaves a thread's function
    // terminates the process. The flag is set on both ways out.
    JoinedThread duplicator([&] {
        try {
            stub.DuplicateSound(many, &copies, kDeadlineMs);
        } catch (const rpcz::rpc_error& error) {
            ADD_FAILURE() << "the duplicate: " << error.what();
        }
        duplicated = true;
    });
    // Declared after the thread, so it is destroyed first: the gate opens, and only then does the
    // thread's destructor join. In the opposite order a failed assertion would leave the join
    // waiting for a duplicate that is still held.
    struct Leave
    {
        AddedSoundsGate& gate;
        SoundLibrary& library;
        ~Leave()
        {
            gate.Open();
            library.RemoveDatabaseListener(&gate);
        }
    } leave{gate, Library()};
    ASSERT_TRUE(gate.WaitUntilReached());

    // The other client has a connection of its own, so its requests do not share one with the
    // duplicate that is under way.
    std::unique_ptr<rpcz::rpc_channel> otherChannel = server->CreateChannel(false);
    SoundLibraryService_Stub other(otherChannel.get());
    AddTagRequest tag;
    AddRange(*tag.mutable_id_range(), 2, 3);
    tag.add_tag("Warm");
    AddTagResponse tagged;
    ReadRecordRequest read;
    read.set_row_id(2);
    ReadRecordResponse record;
    try {
        other.AddTag(tag, &tagged, kDeadlineMs);
        other.ReadRecord(read, &record, kDeadlineMs);
    } catch (const rpcz::rpc_error& error) {
        FAIL() << "another client waited for the whole duplicate: " << error.what();
    }
    EXPECT_EQ(tagged.result(), RESULT_OK);
    EXPECT_EQ(record.result(), RESULT_OK);
    ASSERT_EQ(record.record().info().tag_size(), 1);
    EXPECT_EQ(record.record().info().tag(0), "Warm");
    // Without this check the test would also pass if the edit and the read had simply waited until
    // the duplicate was done.
    EXPECT_FALSE(duplicated.load()) << "answered while the duplicate was still under way";

    // The gate has to open before the join, since the duplicate cannot finish while it is held.
    gate.Open();
    duplicator.Join();
    EXPECT_EQ(copies.result(), RESULT_OK);
    EXPECT_EQ(size_t(copies.result_id_size()), kSources);
    EXPECT_EQ(copies.failed_id_size(), 0);
}

TEST_F(SoundLibraryServiceTest, RemappingAndTheMaintenanceTasksAnswer)
{
    GetMultiSampleRemapTableRequest table;
    // Both entries carry the same UUID under different names, and the library is still empty. That
    // is why the log has one line, not two, and no UUID is remapped.
    for (const char* name : {"Piano", "Strings"}) {
        UuidName& source = *table.add_source_uuid_name();
        source.set_uuid(BytesOf(NumberedUuid(50)));
        source.set_name(name);
    }
    table.add_target_bank_name("Bank");
    GetMultiSampleRemapTableResponse remapped;
    stub.GetMultiSampleRemapTable(table, &remapped, kDeadlineMs);
    EXPECT_EQ(remapped.result(), RESULT_OK);
    EXPECT_EQ(remapped.remap_uuid_size(), 0);
    // The later entry of one UUID gives the name.
    EXPECT_EQ(remapped.result_log(), "No match found for 'Strings'\n");

    RemapMultiSampleReferencesRequest references;
    *references.mutable_source_uuid_name() = table.source_uuid_name();
    RemapMultiSampleReferencesResponse changed;
    stub.RemapMultiSampleReferences(references, &changed, kDeadlineMs);
    EXPECT_EQ(changed.result(), RESULT_OK);
    EXPECT_EQ(changed.num_multi_sample_references_changed(), 0);

    // The programs are imported only now, as the remapping checks above count on an empty library.
    // The rebuild then has two object files to read in again.
    ImportProgramsOrFail();
    RebuildDatabaseResponse rebuilt;
    stub.RebuildDatabase(RebuildDatabaseRequest(), &rebuilt, kDeadlineMs);
    EXPECT_EQ(rebuilt.result(), RESULT_OK);
    EXPECT_EQ(rebuilt.num_records_imported(), 2);

    // The remaining tasks have nothing to work on here: no performances are stored and the
    // requests name no rows. They must answer with empty results, and where the answer has a
    // result field it is OK, not an error.
    UpdateProgramInPerformanceResponse performances;
    stub.UpdateProgramInPerformance(UpdateProgramInPerformanceRequest(), &performances, kDeadlineMs);
    EXPECT_EQ(performances.result(), RESULT_OK);
    EXPECT_EQ(performances.record_size(), 0);
    PerformSoundConversionTasksRequest conversion;
    conversion.set_type(static_cast<PerformSoundConversionTasksRequest::Type>(5));
    PerformSoundConversionTasksResponse converted;
    stub.PerformSoundConversionTasks(conversion, &converted, kDeadlineMs);
    EXPECT_EQ(converted.result(), RESULT_OK);
    EXPECT_EQ(converted.id_range_size(), 0);
    GenerateReportResponse report;
    stub.GenerateReport(GenerateReportRequest(), &report, kDeadlineMs);
    EXPECT_EQ(report.result(), RESULT_OK);
    EXPECT_EQ(report.generated_report(), "");
    GetTotalFlorrentDataSizeResponse florrent;
    stub.GetTotalFlorrentDataSize(GetTotalFlorrentDataSizeRequest(), &florrent, kDeadlineMs);
    EXPECT_EQ(florrent.size_bytes(), 0u);
}

// An import of a folder whose objects the library holds already replaces each stored
// object, which the performance pool hears of under the context's lock; a second client's
// edits take that lock before the database. Both clients get their answers.
TEST_F(SoundLibraryServiceTest, AnImportAndAnotherClientsEditsBothAnswer)
{
    constexpr int kPrograms = 300;
    // An edit waits for the whole import, which took more than 20 s under ThreadSanitizer
    // on two loaded cores.
    constexpr int32_t kImportDeadlineMs = 120000;
    const std::string folder = External() + "/Many";
    for (int i = 1; i <= kPrograms; ++i)
        WriteProgram(folder + "/Program " + std::to_string(i), NumberedUuid(i), "Program " + std::to_string(i));
    ImportFolderRequest import;
    import.set_path(folder);
    ImportFolderResponse first;
    stub.ImportFolder(import, &first, kImportDeadlineMs);
    ASSERT_EQ(first.result(), RESULT_OK);
    ASSERT_EQ(first.num_records_imported(), kPrograms);

    std::unique_ptr<rpcz::rpc_channel> otherChannel = server->CreateChannel(false);
    SoundLibraryService_Stub other(otherChannel.get());
    using Edit = std::function<QueryResult()>;
    // The loop below goes through these again and again, so each must answer OK on repetition.
    // DeleteSound names row 300 alone, which may already be gone in a later round, and the ranges
    // of the tag edits include that row too.
    const Edit edits[] = {
        [&] {
            AddTagRequest request;
            AddRange(*request.mutable_id_range(), 1, kPrograms + 1);
            request.add_tag("Warm");
            AddTagResponse response;
            other.AddTag(request, &response, kImportDeadlineMs);
            return response.result();
        },
        [&] {
            RemoveTagRequest request;
            AddRange(*request.mutable_id_range(), 1, kPrograms + 1);
            request.add_tag("Warm");
            RemoveTagResponse response;
            other.RemoveTag(request, &response, kImportDeadlineMs);
            return response.result();
        },
        [&] {
            UpdateMetadataRequest request;
            AddRange(*request.mutable_id_range(), 1, 3);
            request.add_column_to_update(Db::COLUMN_AUTHOR);
            request.mutable_example_record()->mutable_info()->set_author("Ann");
            UpdateMetadataResponse response;
            other.UpdateMetadata(request, &response, kImportDeadlineMs);
            return response.result();
        },
        [&] {
            UpdateProgramInPerformanceRequest request;
            AddRange(*request.mutable_id_range(), 1, kPrograms + 1);
            UpdateProgramInPerformanceResponse response;
            other.UpdateProgramInPerformance(request, &response, kImportDeadlineMs);
            return response.result();
        },
        [&] {
            DeleteSoundRequest request;
            AddRange(*request.mutable_id_range(), kPrograms, kPrograms + 1);
            DeleteSoundResponse response;
            other.DeleteSound(request, &response, kImportDeadlineMs);
            return response.result();
        },
    };

    // The same files again: every one replaces its stored object.
    ImportFolderResponse again;
    // Written by the import's thread and polled by the loop, hence atomic. It is declared before
    // the thread, like the response, so both outlive it if an assertion ends the test.
    std::atomic<bool> imported{false};
    JoinedThread importer([&] {
        try {
            stub.ImportFolder(import, &again, kImportDeadlineMs);
        } catch (const rpcz::rpc_error& error) {
            ADD_FAILURE() << "the import: " << error.what();
        }
        imported = true;
    });
    int answered = 0;
    // Edits are sent one after another for as long as the import runs, taking the five in turn:
    // edit 7 is 7 % 5 = 2, the metadata update. A failure returns from the test, and the thread's
    // destructor then waits for the import, which its deadline bounds.
    for (size_t i = 0; !imported.load(); ++i, ++answered) {
        QueryResult result = RESULT_GENERIC_FAILURE;
        try {
            result = edits[i % std::size(edits)]();
        } catch (const rpcz::rpc_error& error) {
            FAIL() << "edit " << i << ": " << error.what();
        }
        ASSERT_EQ(result, RESULT_OK) << "edit " << i;
    }
    importer.Join();
    EXPECT_EQ(again.result(), RESULT_OK);
    // Files are compared, not records: the objects were stored before, and an edit may have
    // deleted row 300 in between, so the number of new records is not fixed.
    EXPECT_EQ(again.num_files_imported(), kPrograms);
    // If the import had finished before the first edit was sent, the loop would have run zero
    // times and the test would have shown nothing about the two clients together.
    EXPECT_GT(answered, 0);
}

} // namespace
} // namespace sound_library_service_test
