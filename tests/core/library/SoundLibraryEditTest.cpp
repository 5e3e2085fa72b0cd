/*
 * Runs the library's edits on stored rows and compares three places afterwards: the row in the
 * database, the header in the object file, and the notices a listener got. Program rows come with
 * a file in the library while multisample rows have none, so many tests edit one of each to cover
 * both paths. The listener is attached for the whole test and its lists keep growing, so tests
 * clear them or look at the last entry to single out one edit. Later tests cover how large edits
 * are split into batches, that readers go on while a file is synced, and what is announced when
 * there is nothing to store.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/Program.pb.h"
#include "HeldFileSync.h"
#include "ObjectFile.h"
#include "SoundLibrary.h"
#include "StoredObjectFixture.h"
#include "TestFiles.h"

namespace sound_library_edit_test {

using namespace Corvane;
using namespace LibraryTest;
namespace fs = std::filesystem;
using Column = TavuProtocolMessage::SoundDatabase::Column;

namespace {

// Counts what the library tells its listeners.
class CountingListener : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { added.push_back(ids); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { removed.push_back(ids); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { changed.push_back(ids); }
    void SoundObjectChanged(SoundLibraryBase*, int64_t rowId) override { replaced.push_back(rowId); }

    // One entry for each call, in the order of the calls, so the size of a list is the number of
    // notices and two notices for neighbouring rows stay apart.
    std::vector<RowIdSet> added;
    std::vector<RowIdSet> removed;
    std::vector<RowIdSet> changed;
    std::vector<int64_t> replaced;
};

class SoundLibraryEditTest : public StoredObjectFixture
{
protected:
    void SetUp() override
    {
        StoredObjectFixture::SetUp();
        // Added once the base has set up the library, and removed before the base tears it down:
        // the listener is a member of this fixture, and the library holds a pointer to it.
        library->AddDatabaseListener(&listener);
    }
    void TearDown() override
    {
        library->RemoveDatabaseListener(&listener);
        StoredObjectFixture::TearDown();
    }

    // A multisample row as a sample bank records it: no object file of its own.
    int64_t InsertMultiSample(int n, const std::string& name)
    {
        SoundLibrary::Record record;
        record.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE);
        *record.mutable_info() = MakeInfo(NumberedUuid(n), name);
        library->InsertOrReplaceRecord(record);
        // Has to follow the insert directly, as it answers for the last insert only.
        return library->LastInsertRowId();
    }

    SoundLibrary::Record Read(int64_t rowId)
    {
        SoundLibrary::Record record;
        // A failed read is reported but does not stop the test; the caller then gets the record as
        // the read left it.
        EXPECT_TRUE(library->ReadRecordByRowId(rowId, record));
        return record;
    }

    // A set, so the order of the ids and repeated ids make no difference when it is compared with
    // a notice.
    static RowIdSet Ids(std::initializer_list<int64_t> ids)
    {
        RowIdSet set;
        for (const int64_t id : ids)
            set.Insert(id);
        return set;
    }

    // A client's range from 1 to far beyond any table.
    static RowIdSet Everything()
    {
        RowIdSet set;
        // The end of a range is not part of it, so this holds the ids from 1 to 2^62 - 1. Ids
        // without a row are therefore part of nearly every edit that uses it.
        set.Insert(1, int64_t(1) << 62);
        return set;
    }

    CountingListener listener;
};

// The columns go in as the question and come out as the answer: the names "Pad 1" to "Pad 3"
// differ, so the name is struck from the set, while the author "Ann" is common to the three rows
// and stays.
TEST_F(SoundLibraryEditTest, AnExampleRecordKeepsTheColumnsThatAllRowsShare)
{
    std::vector<int64_t> ids;
    for (int n = 1; n <= 3; ++n) {
        ObjectInfo info = MakeInfo(NumberedUuid(n), "Pad " + std::to_string(n));
        info.set_author("Ann");
        WriteProgramFile(external + "/Sources/" + std::to_string(n), info);
    }
    SoundLibrary::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(Options(external + "/Sources"), result));

    std::set<int32_t> columns = {Column::COLUMN_NAME, Column::COLUMN_AUTHOR};
    SoundLibrary::Record record;
    ASSERT_TRUE(library->GetExampleRecord(Everything(), columns, record));
    EXPECT_EQ(columns, std::set<int32_t>{Column::COLUMN_AUTHOR});
    EXPECT_EQ(record.info().author(), "Ann");

    // No rows share nothing: the call fails and also empties the caller's set of columns.
    columns = {Column::COLUMN_NAME};
    EXPECT_FALSE(library->GetExampleRecord(RowIdSet(), columns, record));
    EXPECT_TRUE(columns.empty());
}

// Callers match the answer to their request by position, so a repeated UUID is answered twice and
// an unknown one keeps its place as 0 instead of being left out.
TEST_F(SoundLibraryEditTest, RowIdsForUuidsKeepTheirPlacesAndZeroForUnknownOnes)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    std::vector<int64_t> rowIds;
    library->GetRowIdsForUuids({NumberedUuid(1), NumberedUuid(9), NumberedUuid(1)}, rowIds);
    EXPECT_EQ(rowIds, (std::vector<int64_t>{pad, 0, pad}));
}

TEST_F(SoundLibraryEditTest, TagsAreAddedOnceExactlyAndRemovedEverywhere)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t multi = InsertMultiSample(2, "Piano");
    // The repeated "Piano" is stored once, while "piano" counts as another tag because case
    // matters. The second call adds a tag that pad already has, and must succeed without storing
    // it again.
    ASSERT_TRUE(library->AddTag(Ids({pad, multi}), {"Piano", "Piano", "piano"}));
    ASSERT_TRUE(library->AddTag(Ids({pad}), {"Piano"}));
    const auto tags = [](const SoundLibrary::Record& r) {
        return std::vector<std::string>(r.info().tag().begin(), r.info().tag().end());
    };
    EXPECT_EQ(tags(Read(pad)), (std::vector<std::string>{"Piano", "piano"}));
    EXPECT_EQ(tags(Read(multi)), (std::vector<std::string>{"Piano", "piano"}));
    // The tags have to be in the object file as well, since a database made again from the files
    // would otherwise lose them.
    const ObjectInfo stored = ReadInfoOf(LibraryFileOf(NumberedUuid(1)));
    EXPECT_EQ(std::vector<std::string>(stored.tag().begin(), stored.tag().end()),
              (std::vector<std::string>{"Piano", "piano"}));

    ASSERT_TRUE(library->RemoveTag(Everything(), {"Piano"}));
    EXPECT_EQ(tags(Read(pad)), std::vector<std::string>{"piano"});
    EXPECT_EQ(tags(Read(multi)), std::vector<std::string>{"piano"});
    ASSERT_FALSE(listener.changed.empty());
    // The notice repeats the range that was asked for, up to 2^62, not just the two rows that
    // exist.
    EXPECT_EQ(listener.changed.back(), Everything());
}

TEST_F(SoundLibraryEditTest, ANewNameReachesTheRowTheHeaderAndTheProgramItself)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t multi = InsertMultiSample(2, "Piano");
    SoundLibrary::Record example;
    // An id, type and UUID that belong to neither row, so that a column wrongly taken over from
    // the example would show in the checks below.
    example.set_id(99);
    example.set_data_type(TavuProtocolMessage::SoundDatabase::DATA_TYPE_SCALE);
    *example.mutable_info() = MakeInfo(NumberedUuid(5), "Warm Pad");
    // Storing the two rows may have left notices here; the comparison at the end is for this
    // update alone.
    listener.replaced.clear();
    // The identity columns in the request change nothing.
    ASSERT_TRUE(library->UpdateMetadata(
        Ids({pad, multi}), {Column::COLUMN_NAME, Column::COLUMN_ID, Column::COLUMN_UUID, Column::COLUMN_DATA_TYPE},
        example));
    const SoundLibrary::Record row = Read(pad);
    EXPECT_EQ(row.info().name(), "Warm Pad");
    EXPECT_EQ(row.info().uuid(), BytesOf(NumberedUuid(1)));
    EXPECT_EQ(row.data_type(), TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    EXPECT_EQ(Read(multi).info().name(), "Warm Pad");
    EXPECT_EQ(Read(multi).info().uuid(), BytesOf(NumberedUuid(2)));

    const std::string file = LibraryFileOf(NumberedUuid(1));
    TavuProtocolMessage::Program program;
    ObjectInfo info;
    // A program carries its name twice, in the header of the file and in the message itself, and
    // in this version the two have to change together.
    ASSERT_TRUE(ReadMessageFile(file, program, "Program", 2, &info));
    EXPECT_EQ(program.name(), "Warm Pad");
    EXPECT_EQ(info.name(), "Warm Pad");
    EXPECT_EQ(info.uuid(), BytesOf(NumberedUuid(1)));
    // Each row is told singly here, in the order of the ids, and the multisample too although it
    // has no file to rewrite.
    EXPECT_EQ(listener.replaced, (std::vector<int64_t>{pad, multi}));
}

TEST_F(SoundLibraryEditTest, AnOlderProgramVersionKeepsItsInnerNameAndAFailedRewriteKeepsTheFile)
{
    const Poco::UUID uuid = NumberedUuid(1);
    const int64_t pad = StoreProgram(uuid, "Pad");
    const std::string file = LibraryFileOf(uuid);
    TavuProtocolMessage::Program program;
    program.set_name("Pad");
    ObjectInfo info = ReadInfoOf(file);
    // Replaces the library's file with one of version 1 under the same header, so the row still
    // leads to it.
    ASSERT_TRUE(WriteMessageFile(file, program, "Program", 1, &info, true));

    SoundLibrary::Record example;
    example.mutable_info()->set_name("Old Pad");
    ASSERT_TRUE(library->UpdateMetadata(Ids({pad}), {Column::COLUMN_NAME}, example));
    TavuProtocolMessage::Program read;
    ASSERT_TRUE(ReadMessageFile(file, read, "Program", 1, &info));
    // For version 1 only the header takes the new name; the message inside keeps "Pad".
    EXPECT_EQ(read.name(), "Pad");
    EXPECT_EQ(info.name(), "Old Pad");

    // The file is rewritten beside itself: a place where nothing can be written leaves it
    // whole, and its row with it.
    const std::string before = TestFiles::ReadFile(file);
    // A folder under the temporary file's name keeps that file from being created, so the rewrite
    // fails before the real file is touched.
    fs::create_directories(file + ".tmp");
    example.mutable_info()->set_name("Blocked");
    EXPECT_FALSE(library->UpdateMetadata(Ids({pad}), {Column::COLUMN_NAME}, example));
    EXPECT_EQ(TestFiles::ReadFile(file), before);
    // The row must not run ahead of its file: it still has "Old Pad", the name from the last edit
    // that succeeded.
    EXPECT_EQ(Read(pad).info().name(), "Old Pad");
}

TEST_F(SoundLibraryEditTest, DeletionTakesRowsAndFilesAndAnEmptyTypeListTakesNothing)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t lead = StoreProgram(NumberedUuid(2), "Lead");
    const int64_t multi = InsertMultiSample(3, "Piano");
    // An empty list means no types, not all of them; the call succeeds and the three rows stay.
    ASSERT_TRUE(library->DeleteAllSoundsForType({}));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 3u);

    // The largest int64_t has no successor, so it cannot be put into a set as the range from id to
    // id + 1. It has no row either: the call still succeeds, and the notice names pad alone.
    ASSERT_TRUE(library->DeleteSounds(std::vector<int64_t>{pad, std::numeric_limits<int64_t>::max()}, 1));
    EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(1))));
    EXPECT_TRUE(fs::exists(LibraryFileOf(NumberedUuid(2))));
    ASSERT_FALSE(listener.removed.empty());
    EXPECT_EQ(listener.removed.back(), Ids({pad}));

    // Only the type decides: lead goes together with its file, while the multisample stays and is
    // the one row left.
    ASSERT_TRUE(library->DeleteAllSoundsForType({TavuProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM}));
    EXPECT_FALSE(fs::exists(LibraryFileOf(NumberedUuid(2))));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 1u);
    SoundLibrary::Record record;
    EXPECT_FALSE(library->ReadRecordByRowId(lead, record));
    EXPECT_TRUE(library->ReadRecordByRowId(multi, record));

    ASSERT_TRUE(library->DeleteSound(Everything()));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 0u);
}

TEST_F(SoundLibraryEditTest, DuplicatesGetTheirOwnIdentityFileAndRow)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    SoundLibrary::DuplicateOptions options;
    options.context = context.get();
    options.should_rename = true;
    SoundLibrary::DuplicateResult result;
    // Three kinds of id: pad is copied, 0 stands for no row and is passed over silently, and 99
    // has no row and is listed as failed. The call succeeds all the same, and both result lists
    // keep one place for each id, so callers can match them by position.
    ASSERT_TRUE(library->DuplicateSound(std::vector<int64_t>{pad, 0, 99}, options, result, 1));
    ASSERT_EQ(result.result_ids.size(), 3u);
    EXPECT_NE(result.result_ids[0], 0);
    EXPECT_EQ(result.result_ids[1], 0);
    EXPECT_EQ(result.result_ids[2], 0);
    EXPECT_EQ(result.failed_ids, std::vector<int64_t>{99});
    ASSERT_EQ(result.result_uuids.size(), 3u);
    EXPECT_FALSE(result.result_uuids[0].isNull());
    EXPECT_TRUE(result.result_uuids[1].isNull());
    EXPECT_TRUE(result.result_uuids[2].isNull());

    const SoundLibrary::Record copy = Read(result.result_ids[0]);
    // With should_rename the copy of "Pad" becomes "Pad_2"; row and file of the copy have to agree
    // on the name and on the new UUID.
    EXPECT_EQ(copy.info().name(), "Pad_2");
    EXPECT_EQ(copy.info().uuid(), BytesOf(result.result_uuids[0]));
    const ObjectInfo stored = ReadInfoOf(LibraryFileOf(result.result_uuids[0]));
    EXPECT_EQ(stored.uuid(), BytesOf(result.result_uuids[0]));
    EXPECT_EQ(stored.name(), "Pad_2");
    // The original's file must not be changed by the copying.
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(NumberedUuid(1))).name(), "Pad");
    ASSERT_FALSE(listener.added.empty());
    EXPECT_EQ(listener.added.back(), Ids({result.result_ids[0]}));
}

TEST_F(SoundLibraryEditTest, ExportedBuffersCanLeaveTheRatingOut)
{
    const Poco::UUID uuid = NumberedUuid(1);
    ObjectInfo rated = MakeInfo(uuid, "Pad");
    rated.set_rating(3);
    WriteProgramFile(external + "/Sources/pad", rated);
    SoundLibrary::ImportResult imported;
    ASSERT_TRUE(library->ImportFile(Options(external + "/Sources/pad"), imported));
    const int64_t pad = RowIdOf(uuid);

    std::vector<std::string> buffers;
    ASSERT_TRUE(library->ExportToBuffers({pad}, buffers, false, 1));
    // With the rating kept, the buffer is the library's file byte for byte.
    EXPECT_EQ(buffers.front(), TestFiles::ReadFile(LibraryFileOf(uuid)));
    ASSERT_TRUE(library->ExportToBuffers({pad}, buffers, true, 1));
    ObjectInfo info;
    ASSERT_TRUE(ReadObjectFileInfo(buffers.front().data(), int(buffers.front().size()), info, nullptr));
    // The rating is taken out of the exported copy only; the file in the library still has its 3.
    EXPECT_EQ(info.rating(), 0u);
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(uuid)).rating(), 3u);

    // An unknown id makes the call fail but does not cut the list short: 77 keeps its place
    // between the two buffers for pad, so there are three.
    EXPECT_FALSE(library->ExportToBuffers({pad, 77, pad}, buffers, false, 1));
    EXPECT_EQ(buffers.size(), 3u);
}

TEST_F(SoundLibraryEditTest, StorageSizesAddUpTheFilesAndFailAtTheFirstMissingOne)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t lead = StoreProgram(NumberedUuid(2), "Lead");
    uint64_t total = 0;
    // The many ids in the range that have no row do not count as missing files; the sum is that of
    // the two programs.
    ASSERT_TRUE(library->GetStorageSize(Everything(), total));
    EXPECT_EQ(total, fs::file_size(LibraryFileOf(NumberedUuid(1))) + fs::file_size(LibraryFileOf(NumberedUuid(2))));
    fs::remove(LibraryFileOf(NumberedUuid(2)));
    // Here the row exists and its file does not, and that is a failure.
    EXPECT_FALSE(library->GetStorageSize(Ids({pad, lead}), total));
    EXPECT_EQ(library->GetTotalFlorrentDataSize(), 0u);
}

TEST_F(SoundLibraryEditTest, NegativeColoursAreStoredUnsignedWhenTheLibraryOpens)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t lead = StoreProgram(NumberedUuid(2), "Lead");
    // Written with SQL so that only the row changes: the object file keeps its old colour, and the
    // test can tell which files are rewritten on opening.
    library->GetDatabase()->RequireSession().Execute("UPDATE SoundDatabase SET Color=-1 WHERE ID="
                                                     + std::to_string(pad));
    library->GetDatabase()->RequireSession().Execute("UPDATE SoundDatabase SET Color=7 WHERE ID="
                                                     + std::to_string(lead));
    ASSERT_TRUE(library->OpenDatabase());
    // -1 read as an unsigned 32-bit number is 2^32 - 1 = 4294967295, and both row and file get it.
    EXPECT_EQ(Read(pad).info().color_ahsv(), 4294967295u);
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(NumberedUuid(1))).color_ahsv(), 4294967295u);
    EXPECT_EQ(Read(lead).info().color_ahsv(), 7u);
    // Lead's colour was not negative, so opening leaves the row at 7 and does not rewrite the
    // file, which still has 0. Opening does not bring rows and files into line in general.
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(NumberedUuid(2))).color_ahsv(), 0u);
}

// An edit of more rows than a batch takes goes batch by batch, each told once it has
// committed: the notices follow each other up the id set, none stands for more rows than a
// batch, and together they tell exactly the set that the caller gave (for a list of
// headers, the rows they changed).
TEST_F(SoundLibraryEditTest, RangeEditsGoInBatchesThatTogetherTellTheWholeSet)
{
    // Two full batches and five rows more, so that at least three batches are needed, the last of
    // them a short one.
    constexpr int64_t kRows = 2 * int64_t(SoundLibrary::kEditBatch) + 5;
    // The row ids have to be 1 to kRows without a gap, as the sets and the checks below take n for
    // both the UUID's number and the row id.
    for (int64_t n = 1; n <= kRows; ++n)
        ASSERT_EQ(InsertMultiSample(int(n), "Piano " + std::to_string(n)), n);
    const auto tagsOf = [&](int64_t rowId) {
        const SoundLibrary::Record row = Read(rowId);
        return std::vector<std::string>(row.info().tag().begin(), row.info().tag().end());
    };
    SoundLibrary::Record example;
    example.mutable_info()->set_author("Ann");
    std::vector<ObjectInfo> headers;
    for (int64_t n = 1; n <= kRows; ++n)
        headers.push_back(MakeInfo(NumberedUuid(int(n)), "Renamed"));
    RowIdSet rows;
    // The end is exclusive, so kRows + 1 takes in the last row.
    rows.Insert(1, kRows + 1);
    struct Edit
    {
        const char* name;
        std::function<bool()> run;
        // A reference to the listener's list, not a copy: the table is built before the edits run,
        // and the loop has to see what each edit adds.
        const std::vector<RowIdSet>& notices;
        RowIdSet told;
        std::function<void(int64_t rowId)> check;
    };
    // The order matters: RemoveTag takes away the tag that AddTag stored, and DeleteSound has to
    // come last because the others need the rows.
    const Edit edits[] = {
        {"AddTag", [&] { return library->AddTag(Everything(), {"Batched"}); }, listener.changed, Everything(),
         [&](int64_t rowId) { EXPECT_EQ(tagsOf(rowId), std::vector<std::string>{"Batched"}); }},
        {"RemoveTag", [&] { return library->RemoveTag(Everything(), {"Batched"}); }, listener.changed, Everything(),
         [&](int64_t rowId) { EXPECT_TRUE(tagsOf(rowId).empty()); }},
        {"UpdateMetadata", [&] { return library->UpdateMetadata(Everything(), {Column::COLUMN_AUTHOR}, example); },
         listener.changed, Everything(), [&](int64_t rowId) { EXPECT_EQ(Read(rowId).info().author(), "Ann"); }},
        {"UpdateObjectInfo",
         [&] {
             // A list of headers names no ids, so the edit hands back the rows it changed; these
             // must be exactly 1 to kRows, without the open range that the other edits announce.
             RowIdSet changed;
             return library->UpdateObjectInfo(headers, changed, 1) && changed == rows;
         },
         listener.changed, rows, [&](int64_t rowId) { EXPECT_EQ(Read(rowId).info().name(), "Renamed"); }},
        {"DeleteSound", [&] { return library->DeleteSound(Everything()); }, listener.removed, Everything(),
         [&](int64_t rowId) {
             SoundLibrary::Record gone;
             EXPECT_FALSE(library->ReadRecordByRowId(rowId, gone));
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Empties the lists that the entries refer to, so the notices counted below are those of
        // this edit.
        listener.changed.clear();
        listener.removed.clear();
        ASSERT_TRUE(edit.run());
        EXPECT_GE(edit.notices.size(), 3u) << "one notice a batch";
        // Collects the notices so far. Its last end is the point at which the next notice may
        // begin at the earliest; as ends are exclusive, beginning right there is no overlap.
        RowIdSet told;
        for (size_t i = 0; i < edit.notices.size(); ++i) {
            const RowIdSet& notice = edit.notices[i];
            ASSERT_FALSE(notice.IsEmpty()) << "notice " << i;
            if (i > 0)
                EXPECT_GE(notice.GetRangeBegin(0), told.GetRangeEnd(told.GetNumRanges() - 1)) << "notice " << i;
            // A notice may reach far past the table, because the batches together have to tell the
            // whole range up to 2^62. The ids above kRows have no rows, so they are cut off before
            // the size is held against the batch limit.
            RowIdSet rows = notice;
            rows.EraseRange(kRows + 1, std::numeric_limits<int64_t>::max());
            EXPECT_LE(rows.Count(), SoundLibrary::kEditBatch) << "notice " << i;
            for (size_t r = 0; r < notice.GetNumRanges(); ++r)
                told.Insert(notice.GetRangeBegin(r), notice.GetRangeEnd(r));
        }
        // Nothing may be left out or added, including the ids without rows.
        EXPECT_EQ(told, edit.told);
        // With kRows = 2 * kEditBatch + 5, the middle one is row kEditBatch + 2, so the three
        // samples lie in the first batch's worth of rows, in the second and in the rest.
        for (const int64_t rowId : {int64_t(1), kRows / 2, kRows})
            edit.check(rowId);
    }
}

// A file's way to the disk can take a good part of a second on a busy disk: an edit holds
// the library's readers for its rows' writes only. Each edit here is held in the sync of
// its row's rewritten object file while a reader of another row goes on.
TEST_F(SoundLibraryEditTest, AnEditHeldInItsFilesSyncKeepsNoReaderWaiting)
{
    // The held row needs an object file, as the edit is stopped in that file's sync; the other row
    // has none, so reading it depends on the library's locking and not on a file.
    const int64_t held = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t other = InsertMultiSample(2, "Piano");
    SoundLibrary::Record example;
    example.mutable_info()->set_author("Ann");
    const std::pair<const char*, std::function<bool()>> edits[] = {
        {"AddTag", [&] { return library->AddTag(Ids({held}), {"Held"}); }},
        {"UpdateMetadata", [&] { return library->UpdateMetadata(Ids({held}), {Column::COLUMN_AUTHOR}, example); }},
        {"UpdateObjectInfo",
         [&] {
             RowIdSet changed;
             return library->UpdateObjectInfo({MakeInfo(NumberedUuid(1), "Held")}, changed, 1);
         }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        // The rewrite goes to a file beside the object's, synced before it takes its place.
        HeldFileSync sync(LibraryFileOf(NumberedUuid(1)) + ".tmp");
        // The edit runs on a thread of its own, because it stays blocked until the sync is
        // released below.
        std::future<bool> editing = std::async(std::launch::async, edit);
        // The read must not start earlier: before the edit has reached its sync, a quick reader
        // would prove nothing.
        ASSERT_TRUE(sync.WaitUntilHeld(std::chrono::seconds(20))) << "the edit rewrote no file";
        std::future<std::string> read = std::async(std::launch::async, [&] { return Read(other).info().name(); });
        // A wait with a limit, so a reader that is blocked by the edit gives a failed check and
        // not a test that hangs.
        EXPECT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "the reader waited for the held file";
        // Has to come before get() on the edit, which would otherwise wait for a sync that nobody
        // lets go on.
        sync.Release();
        EXPECT_TRUE(editing.get());
        EXPECT_EQ(read.get(), "Piano");
    }
}

// Each range edit announces the set it was given, whatever that set holds and whether or
// not the edit had anything to store: empty sets, sets of rows that do not exist, and an
// update of no columns alike.
TEST_F(SoundLibraryEditTest, RangeEditsAnnounceTheRequestedSetWhateverItHolds)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    // One row that exists and one id that does not: the notice has to name both, not only the row
    // that was found.
    const RowIdSet some = Ids({pad, 99});
    SoundLibrary::Record example;
    example.mutable_info()->set_author("Ann");
    struct Edit
    {
        const char* name;
        std::function<bool()> run;
        const std::vector<RowIdSet>& notices;
        RowIdSet told;
    };
    const Edit edits[] = {
        {"UpdateMetadata of no columns", [&] { return library->UpdateMetadata(some, {}, example); }, listener.changed,
         some},
        {"UpdateMetadata of identity columns only",
         [&] {
             return library->UpdateMetadata(some, {Column::COLUMN_ID, Column::COLUMN_UUID}, example);
         },
         listener.changed, some},
        {"UpdateMetadata on an empty set",
         [&] { return library->UpdateMetadata(RowIdSet(), {Column::COLUMN_AUTHOR}, example); }, listener.changed,
         RowIdSet()},
        {"AddTag on an empty set", [&] { return library->AddTag(RowIdSet(), {"Warm"}); }, listener.changed, RowIdSet()},
        {"RemoveTag on an empty set", [&] { return library->RemoveTag(RowIdSet(), {"Warm"}); }, listener.changed,
         RowIdSet()},
        {"DeleteSound on an empty set", [&] { return library->DeleteSound(RowIdSet()); }, listener.removed, RowIdSet()},
        {"DeleteSound of a row that does not exist", [&] { return library->DeleteSound(Ids({99})); }, listener.removed,
         Ids({99})},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        listener.changed.clear();
        listener.removed.clear();
        ASSERT_TRUE(edit.run());
        // Exactly one notice, equal to the set given. An empty set is announced too, as one notice
        // with an empty set, so a listener hears of the call even when nothing was stored.
        EXPECT_EQ(edit.notices, std::vector<RowIdSet>{edit.told});
        // The example's author "Ann" must not reach pad: the edits that name pad ask for no column
        // that can be stored, and the others do not name it.
        EXPECT_EQ(Read(pad).info().author(), "");
        EXPECT_EQ(ReadInfoOf(LibraryFileOf(NumberedUuid(1))).author(), "");
    }
}

// The rows are found by the UUID in each header, and the list is worked through in order. An
// unknown UUID ends the call with false, but what was changed before it stays changed.
TEST_F(SoundLibraryEditTest, HeaderUpdatesReachRowAndFileAndStopAtAnUnknownUuid)
{
    const int64_t pad = StoreProgram(NumberedUuid(1), "Pad");
    const int64_t multi = InsertMultiSample(2, "Piano");
    ObjectInfo padInfo = MakeInfo(NumberedUuid(1), "Pad Two");
    ObjectInfo multiInfo = MakeInfo(NumberedUuid(2), "Piano Two");
    RowIdSet changed;
    listener.changed.clear();
    ASSERT_TRUE(library->UpdateObjectInfo({padInfo, multiInfo}, changed, 1));
    EXPECT_EQ(changed, Ids({pad, multi}));
    EXPECT_EQ(ReadInfoOf(LibraryFileOf(NumberedUuid(1))).name(), "Pad Two");
    EXPECT_EQ(Read(multi).info().name(), "Piano Two");
    // Both rows fit into one batch and so share a single notice.
    EXPECT_EQ(listener.changed.size(), 1u);

    listener.changed.clear();
    padInfo.set_name("Pad Three");
    RowIdSet partly;
    // Pad comes first in the list and is updated; UUID 9 has no row and makes the call fail after
    // that.
    EXPECT_FALSE(library->UpdateObjectInfo({padInfo, MakeInfo(NumberedUuid(9), "Nobody")}, partly, 1));
    EXPECT_EQ(Read(pad).info().name(), "Pad Three");
    // The row that changed before the unknown UUID is told, as views must show it.
    EXPECT_EQ(listener.changed, std::vector<RowIdSet>{Ids({pad})});
    int64_t rowId = 0;
    // The null UUID names no row, so the update of a single header fails as well.
    EXPECT_FALSE(library->UpdateSingleObjectInfo(MakeInfo(Poco::UUID::null(), "Null"), rowId));
}

} // namespace

} // namespace sound_library_edit_test
