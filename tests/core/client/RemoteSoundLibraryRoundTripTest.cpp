// The remote sound library against the instrument's real library: objects imported over
// the protocol are seen through remote views, read, edited and deleted, and every change
// comes back to the client's listeners.

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClientServicesTestSupport.h"
#include "ObjectId.h"
#include "RemoteSoundDatabaseView.h"
#include "RemoteSoundLibrary.h"
#include "SoundLibrary.h"
#include "SoundLibraryTestFiles.h"
#include "UuidConversions.h"

namespace Corvane::Testing {
namespace {

namespace Db = TavuProtocolMessage::SoundDatabase;
namespace Files = SoundLibraryTestFiles;
using Files::NumberedUuid;
using Library = RemoteSoundLibrary;

// What the client's listeners of the library are told.
class LibraryNotices : public SoundLibraryBase::Listener
{
public:
    // Collection notices are kept one entry per call, so a test can check both how many notices
    // came and what each of them held.
    void SampleCollectionAdded(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& collections) override
    {
        collectionsAdded.push_back(collections);
    }
    void SampleCollectionRemoved(SoundLibraryBase*, const SoundLibraryBase::CollectionNames& collections) override
    {
        collectionsRemoved.push_back(collections);
    }
    // The three sound notices are merged into one set per kind. How many notices carried the rows
    // is lost, so the tests ask only which rows were told, not in how many pieces.
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { Add(added, ids); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { Add(removed, ids); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { Add(changed, ids); }

    std::vector<SoundLibraryBase::CollectionNames> collectionsAdded;
    std::vector<SoundLibraryBase::CollectionNames> collectionsRemoved;
    RowIdSet added;
    RowIdSet removed;
    RowIdSet changed;

private:
    // Forms the union range by range. Ranges are half-open, so rows 4 and 5 are the one range 4 to
    // 6, and inserting rows that are already there leaves the set as it was.
    static void Add(RowIdSet& to, const RowIdSet& ids)
    {
        for (size_t r = 0; r < ids.GetNumRanges(); ++r)
            to.Insert(ids.GetRangeBegin(r), ids.GetRangeEnd(r));
    }
};

class ViewUpdates : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
    int updates = 0;
};

class RemoteSoundLibraryRoundTripTest : public ClientServicesFixture
{
protected:
    // The base set-up runs first because the client is used right after it. The listener is
    // registered before a test body starts, so that no notice of the test's own imports is missed.
    void SetUp() override
    {
        ClientServicesFixture::SetUp();
        library = client->GetRemoteSoundLibrary();
        ASSERT_NE(library, nullptr);
        library->AddDatabaseListener(&notices);
    }
    // The reverse order of SetUp: the listener is taken off while the library still exists, and
    // this reference is given up before the base class takes down the client.
    void TearDown() override
    {
        library->RemoveDatabaseListener(&notices);
        library.reset();
        ClientServicesFixture::TearDown();
    }

    std::string External() const { return server->GetRoot() + "/External"; }

    // The text is parsed as a UNIX path whatever the host system is. Options other than the path
    // keep their defaults.
    Library::ImportOptions OptionsFor(const std::string& path)
    {
        Library::ImportOptions options;
        options.path = Poco::Path(path, Poco::Path::PATH_UNIX);
        return options;
    }

    // Row id by name, from an import's entries.
    static std::map<std::string, int64_t> RowsByName(const Library::ImportResult& result)
    {
        // Two entries with one name would collapse into the later one, which is why the tests
        // check the size of this map before they rely on it.
        std::map<std::string, int64_t> rows;
        for (const auto& entry : result.imported_records)
            rows[entry.name] = entry.row_id;
        return rows;
    }

    // Imports a program of the given number and name, one file, and answers its row id.
    int64_t ImportProgram(int number, const std::string& name)
    {
        // The object's name is also its file name, so two programs of one test need different
        // names as well as different numbers.
        const std::string path = External() + "/Single/" + name;
        Files::WriteProgram(path, NumberedUuid(number), name);
        Library::ImportResult result;
        // The checks here are EXPECT because the ASSERT forms return without a value and cannot
        // stand in a function that answers one. A failed import ends in row id 0, which callers
        // test for.
        EXPECT_TRUE(library->ImportFile(OptionsFor(path), result)) << name;
        EXPECT_EQ(result.num_files_imported, 1);
        return result.imported_records.size() == 1 ? result.imported_records.front().row_id : 0;
    }

    // The ObjectInfo is built by the same helper as for programs. Only the type name given to
    // ObjectFileBytes makes the bytes a multisample.
    static std::string MultiSampleBuffer(int number, const std::string& name)
    {
        return Files::ObjectFileBytes("MultiSample", Files::ProgramInfo(NumberedUuid(number), name));
    }
    static std::string ProgramBuffer(int number, const std::string& name)
    {
        return Files::ObjectFileBytes("Program", Files::ProgramInfo(NumberedUuid(number), name));
    }

    std::shared_ptr<RemoteSoundLibrary> library;
    LibraryNotices notices;
};

// The view and its cache are created while the library holds no programs, then a folder is
// imported. The cache has to notice the new rows through the listeners' path, without being told
// by the test.
TEST_F(RemoteSoundLibraryRoundTripTest, AnImportedFolderIsSeenThroughAViewAndItsRowCache)
{
    // The id and name columns are the ones the checks below read from the cached records.
    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(Db::COLUMN_ID);
    columns.Add(Db::COLUMN_NAME);
    SoundDatabaseViewBase::SortCondition byName;
    byName.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
    SoundDatabaseViewBase::SearchCondition programs;
    programs.add_data_type(Db::DATA_TYPE_PROGRAM);
    const std::unique_ptr<SoundDatabaseViewBase> view = library->CreateView(columns, byName, programs);
    ASSERT_NE(dynamic_cast<RemoteSoundDatabaseView*>(view.get()), nullptr);
    // Declared after the view and therefore destroyed before it, so the listener has to be removed
    // by hand at the end of the test.
    ViewUpdates updates;
    view->AddListener(&updates);
    SoundDatabaseViewBase::Cache* cache = view->EnableCache(2, 3);
    ASSERT_NE(cache, nullptr);
    // Asking for the count now makes the cache hold a 0. The 3 expected later shows that this
    // stored answer was thrown away.
    EXPECT_EQ(cache->GetCount(), 0);

    // Pad, Bass and Lead get the numbers 1, 2 and 3, an order that differs from the order of their
    // names, so the sorted view cannot pass by following the import order.
    int number = 0;
    for (const char* name : {"Pad", "Bass", "Lead"})
        Files::WriteProgram(External() + "/In/" + name, NumberedUuid(++number), name);
    // Files whose names begin with "." are no part of a walk.
    Files::WriteProgram(External() + "/In/.hidden", NumberedUuid(77), "Hidden");
    Library::ImportResult result;
    ASSERT_TRUE(library->ImportFolder(OptionsFor(External() + "/In"), result));
    // Four files were written and three are counted: the one beginning with a dot is neither
    // imported nor listed as skipped.
    EXPECT_EQ(result.num_files_imported, 3);
    EXPECT_EQ(result.num_records_imported, 3);
    EXPECT_TRUE(result.skipped_files.empty());
    const std::map<std::string, int64_t> rows = RowsByName(result);
    // The size is asserted because the at() calls further down would throw for a name that is not
    // there.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& entry : result.imported_records) {
        EXPECT_FALSE(entry.already_existed) << entry.name;
        EXPECT_NE(entry.row_id, 0) << entry.name;
        // An entry names its file relative to the imported folder: "Pad", not the whole path.
        EXPECT_EQ(entry.files, std::vector<std::string>{entry.name});
    }

    // Notices arrive on the client's own thread, so the test waits for them before it reads what
    // the listeners recorded.
    Settle();
    RowIdSet imported;
    for (const auto& [name, row] : rows)
        imported.Insert(row);
    // Equality, not containment: no row beyond the three imported ones may have been told as
    // added.
    EXPECT_EQ(notices.added, imported);
    EXPECT_GE(updates.updates, 1) << "the instrument's view told of its new rows";

    // The cache was emptied by the notices: it asks again and reads by pages.
    EXPECT_EQ(cache->GetCount(), 3);
    const std::vector<std::string> sorted{"Bass", "Lead", "Pad"};
    for (int i = 0; i < 3; ++i) {
        const Db::Record* record = cache->GetRecord(i);
        ASSERT_NE(record, nullptr) << i;
        EXPECT_EQ(record->info().name(), sorted[size_t(i)]);
        EXPECT_EQ(record->id(), rows.at(sorted[size_t(i)]));
    }
    // An index one past the last row gives null, so a caller can probe the end without counting
    // first.
    EXPECT_EQ(cache->GetRecord(3), nullptr);
    // Positions follow the sort: Bass is 0, Lead 1 and Pad 2, and the lookups by row id and by
    // index must agree on that.
    EXPECT_EQ(view->GetIndexOfRowID(rows.at("Pad")), 2);
    EXPECT_EQ(view->GetRowIDAtIndex(0), rows.at("Bass"));
    RowIdSet all;
    view->GetAllRowIDs(all);
    EXPECT_EQ(all, imported);

    // A narrower search asks the instrument's view again.
    SoundDatabaseViewBase::SearchCondition samples;
    // No sample was imported, so the new condition matches nothing. Both the cache and the direct
    // count must answer 0, which a cache still holding the 3 programs would not.
    samples.add_data_type(Db::DATA_TYPE_SAMPLE);
    view->SetSearchCondition(samples);
    EXPECT_EQ(cache->GetCount(), 0);
    EXPECT_EQ(view->CountResults(), 0);
    view->RemoveListener(&updates);
}

// Runs two programs through the reading calls, then the edits, a copy and the deletions. The order
// matters: later checks count on the names, tags and rows that earlier steps left behind.
TEST_F(RemoteSoundLibraryRoundTripTest, RecordsAreReadEditedAndDeletedAndEveryChangeIsTold)
{
    const int64_t pad = ImportProgram(1, "Pad");
    const int64_t lead = ImportProgram(2, "Lead");
    ASSERT_NE(pad, 0);
    ASSERT_NE(lead, 0);
    RowIdSet both;
    both.Insert(pad);
    both.Insert(lead);

    Db::Record record;
    ASSERT_TRUE(library->ReadRecordByRowId(pad, record));
    EXPECT_EQ(record.info().name(), "Pad");
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_PROGRAM);
    // The record is reused from call to call, so the id check shows that the second read replaced
    // what the first one had filled in.
    ASSERT_TRUE(library->ReadRecord(NumberedUuid(2), record));
    EXPECT_EQ(record.id(), lead);
    std::vector<Db::Record> records;
    ASSERT_TRUE(library->ReadMultipleRecords(both, records));
    EXPECT_EQ(records.size(), 2u);
    std::vector<int64_t> rowIds;
    // Answers stand in the order of the question: numbers 2, 1 and 50 give lead's row, pad's row
    // and 0. An unknown UUID takes its place as 0 and does not make the call fail.
    ASSERT_TRUE(library->GetRowIdsForUuids({NumberedUuid(2), NumberedUuid(1), NumberedUuid(50)}, rowIds));
    EXPECT_EQ(rowIds, (std::vector<int64_t>{lead, pad, 0}));
    Poco::UUID uuid;
    ASSERT_TRUE(library->GetUuidForRowId(lead, uuid));
    EXPECT_EQ(uuid, NumberedUuid(2));
    RowIdSet programs;
    ASSERT_TRUE(library->GetIdsMatchingDataTypes({Db::DATA_TYPE_PROGRAM}, programs));
    EXPECT_EQ(programs, both);
    uint64_t total = 0;
    ASSERT_TRUE(library->GetStorageSize(both, total));
    EXPECT_GT(total, 0u);
    std::string buffer;
    ASSERT_TRUE(library->ExportToBuffer(pad, buffer, false));
    // The instrument's library lives in this process, so the exported buffer can be compared byte
    // for byte with the object file on disk.
    EXPECT_EQ(buffer, Files::ReadFileBytes(SoundLibrary::GetExisting()->GetFilePath(NumberedUuid(1))));

    // Edits.
    Db::Record example;
    // Only the listed column is taken from the example. Its name is empty, yet the two programs
    // keep their own names because COLUMN_NAME is not in the list.
    example.mutable_info()->set_author("Ann");
    ASSERT_TRUE(library->UpdateMetadata(both, {Db::COLUMN_AUTHOR}, example));
    ASSERT_TRUE(library->AddTag(RowIdSet::Of(lead), {"Warm", "Bright"}));
    ASSERT_TRUE(library->RemoveTag(RowIdSet::Of(lead), {"Bright"}));
    // This set goes both ways: it names the columns to compare and comes back with those in which
    // the rows agree. Author and name go in, and author alone comes out.
    std::set<int32_t> shared{Db::COLUMN_AUTHOR, Db::COLUMN_NAME};
    ASSERT_TRUE(library->GetExampleRecord(both, shared, example));
    EXPECT_EQ(shared, std::set<int32_t>{Db::COLUMN_AUTHOR}) << "the names differ";
    EXPECT_EQ(example.info().author(), "Ann");
    std::set<std::string> authors;
    ASSERT_TRUE(library->GetUniqueStringValues(Db::COLUMN_AUTHOR, authors, Db::DATA_TYPE_PROGRAM));
    EXPECT_EQ(authors, std::set<std::string>{"Ann"});
    ASSERT_TRUE(library->ReadRecordByRowId(lead, record));
    // Warm and Bright were added and Bright was removed again, so exactly one tag is left.
    EXPECT_EQ(std::vector<std::string>(record.info().tag().begin(), record.info().tag().end()),
              std::vector<std::string>{"Warm"});

    // The record is found by the UUID inside the info. Number 1 is pad, so the new name lands on
    // pad's existing row and no row is added. The 0 below must be overwritten by the call.
    TavuProtocolMessage::ObjectInfo renamed = Files::ProgramInfo(NumberedUuid(1), "Soft Pad");
    int64_t renamedRow = 0;
    ASSERT_TRUE(library->UpdateSingleObjectInfo(renamed, renamedRow));
    EXPECT_EQ(renamedRow, pad);
    ASSERT_TRUE(library->ReadRecordByRowId(pad, record));
    EXPECT_EQ(record.info().name(), "Soft Pad");

    Library::DuplicateResult duplicated;
    ASSERT_TRUE(library->DuplicateSound(RowIdSet::Of(pad), {}, duplicated));
    ASSERT_EQ(duplicated.result_ids.size(), 1u);
    ASSERT_EQ(duplicated.result_uuids.size(), 1u);
    EXPECT_TRUE(duplicated.failed_ids.empty());
    const int64_t copy = duplicated.result_ids.front();
    // Reading the copy by its UUID and comparing row ids ties the two result lists together: entry
    // 0 of each speaks of the same object.
    ASSERT_TRUE(library->ReadRecord(duplicated.result_uuids.front(), record));
    EXPECT_EQ(record.id(), copy);

    Settle();
    EXPECT_TRUE(notices.changed.Contains(pad));
    EXPECT_TRUE(notices.changed.Contains(lead));
    EXPECT_TRUE(notices.added.Contains(copy));

    // Deletions.
    ASSERT_TRUE(library->DeleteSounds({pad}, 1));
    EXPECT_FALSE(library->ReadRecordByRowId(pad, record));
    // Of the three programs pad is already gone, so lead and the copy are the two that must
    // outlive the empty list.
    ASSERT_TRUE(library->DeleteAllSoundsForType({}));
    ASSERT_TRUE(library->GetIdsMatchingDataTypes({Db::DATA_TYPE_PROGRAM}, programs));
    EXPECT_EQ(programs.Count(), 2u) << "an empty list of types deletes nothing";
    ASSERT_TRUE(library->DeleteAllSoundsForType({Db::DATA_TYPE_PROGRAM}));
    ASSERT_TRUE(library->GetIdsMatchingDataTypes({Db::DATA_TYPE_PROGRAM}, programs));
    EXPECT_TRUE(programs.IsEmpty());
    // The removals came from two different calls. The listener's set holds the union, so pad from
    // the first and the other two from the second are all looked for in it.
    Settle();
    EXPECT_TRUE(notices.removed.Contains(pad));
    EXPECT_TRUE(notices.removed.Contains(lead));
    EXPECT_TRUE(notices.removed.Contains(copy));
}

TEST_F(RemoteSoundLibraryRoundTripTest, BuffersImportWithOneEntryPerObjectAndNoneForMultiSamples)
{
    // In one request: a multisample is only counted, and a program sent twice is one entry.
    Library::ImportResult result;
    // The batch size of 3 takes all three buffers in one request. Pad and Piano count as records,
    // and the repeated Pad adds neither a record nor an update.
    ASSERT_TRUE(library->ImportFromBuffer(
        {ProgramBuffer(1, "Pad"), MultiSampleBuffer(2, "Piano"), ProgramBuffer(1, "Pad")}, {}, result, 3));
    EXPECT_EQ(result.num_records_imported, 2);
    EXPECT_EQ(result.num_records_updated, 0) << "the second copy is the same";
    EXPECT_EQ(result.num_files_imported, 0);
    ASSERT_EQ(result.imported_records.size(), 1u);
    EXPECT_EQ(result.imported_records[0].uuid, NumberedUuid(1));
    // Both copies of Pad are listed under the one entry, and file_difference has one flag per copy
    // in the same order.
    EXPECT_EQ(result.imported_records[0].files.size(), 2u);
    EXPECT_EQ(result.imported_records[0].file_difference, (std::vector<bool>{false, false}));

    // One buffer per request: the entries of one object still come together.
    result = {};
    // With a batch size of 1 these are three requests, the last of which changes the name of the
    // object that the first one brought. The client has to join the separate replies into a single
    // entry.
    ASSERT_TRUE(library->ImportFromBuffer(
        {ProgramBuffer(3, "Lead"), MultiSampleBuffer(4, "Organ"), ProgramBuffer(3, "Bright Lead")}, {}, result, 1));
    EXPECT_EQ(result.num_records_imported, 2);
    EXPECT_EQ(result.num_records_updated, 1);
    ASSERT_EQ(result.imported_records.size(), 1u);
    // A copy and not a reference, because the imports below overwrite the result while this entry
    // is still needed.
    const Library::ImportedRecordInfo lead = result.imported_records[0];
    EXPECT_EQ(lead.uuid, NumberedUuid(3));
    EXPECT_FALSE(lead.already_existed) << "the import brought it";
    // The first buffer brought the object and so does not differ. The second carries another name
    // for the same UUID, and that is what the two flags below report.
    EXPECT_EQ(lead.file_difference, (std::vector<bool>{false, true}));
    EXPECT_TRUE(lead.has_variation);
    EXPECT_TRUE(lead.is_updated);
    Db::Record record;
    ASSERT_TRUE(library->ReadRecord(NumberedUuid(3), record));
    EXPECT_EQ(record.info().name(), "Bright Lead");
    EXPECT_EQ(record.id(), lead.row_id);

    // A single multisample: success without an entry.
    ASSERT_TRUE(library->ImportFromSingleBuffer(MultiSampleBuffer(5, "Strings"), {}, result));
    // The result still held the 2 of the import before. Reading 1 shows that the single-buffer
    // form starts the result afresh.
    EXPECT_EQ(result.num_records_imported, 1);
    EXPECT_TRUE(result.imported_records.empty());
    ASSERT_TRUE(library->ReadRecord(NumberedUuid(5), record));
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_MULTISAMPLE);

    // What comes out goes back in; made unique it is a new object beside the old one.
    std::vector<std::string> buffers;
    ASSERT_TRUE(library->ExportToBuffers({lead.row_id}, buffers, false, 1));
    ASSERT_EQ(buffers.size(), 1u);
    Library::ImportOptions unique;
    // The buffer still carries UUID number 3. Without this flag it would be matched to the
    // existing object instead of getting a UUID, row and name of its own.
    unique.make_unique = true;
    ASSERT_TRUE(library->ImportFromSingleBuffer(buffers.front(), unique, result));
    ASSERT_EQ(result.imported_records.size(), 1u);
    EXPECT_NE(result.imported_records[0].uuid, NumberedUuid(3));
    EXPECT_NE(result.imported_records[0].row_id, lead.row_id);
    EXPECT_NE(result.imported_records[0].name, "Bright Lead");
    Settle();
    EXPECT_TRUE(notices.added.Contains(result.imported_records[0].row_id));
    // This row was told as changed by the batch that renamed Lead to Bright Lead, not by the
    // unique import.
    EXPECT_TRUE(notices.changed.Contains(lead.row_id));
}

// Callbacks hand their values over through promises that live in the test body. Each wait is
// bounded, so a callback that does not come fails the test and does not hang it.
TEST_F(RemoteSoundLibraryRoundTripTest, LongJobsAnswerThroughTheirCallbacks)
{
    Files::WriteProgram(External() + "/Drop/pad", NumberedUuid(1), "Pad");
    // Placed one folder deeper than the first file, so a count of 2 shows that subfolders are
    // walked too.
    Files::WriteProgram(External() + "/Drop/More/lead", NumberedUuid(2), "Lead");
    std::promise<Library::ImportResult> imported;
    library->ImportFolderAsync(OptionsFor(External() + "/Drop"),
                               [&](bool ok, const Poco::Path& path, const Library::ImportResult& result) {
                                   EXPECT_TRUE(ok);
                                   EXPECT_EQ(path.toString(Poco::Path::PATH_UNIX), External() + "/Drop");
                                   imported.set_value(result);
                               });
    // The future may be taken after the call has started: a promise keeps its value, so it does
    // not matter whether the callback came first.
    auto importing = imported.get_future();
    ASSERT_EQ(importing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Library::ImportResult result = importing.get();
    EXPECT_EQ(result.num_files_imported, 2);
    const std::map<std::string, int64_t> rows = RowsByName(result);
    ASSERT_EQ(rows.size(), 2u);

    RowIdSet both;
    for (const auto& [name, row] : rows)
        both.Insert(row);
    Library::ExportOptions options;
    // The trailing slash makes Poco read the path as a directory and not as a file called "Out".
    options.folder = Poco::Path(External() + "/Out/", Poco::Path::PATH_UNIX);
    std::promise<int32_t> exported;
    library->ExportLibrary(both, options, [&](bool ok, const RowIdSet& ids, int32_t files) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(ids, both);
        exported.set_value(files);
    });
    auto exporting = exported.get_future();
    ASSERT_EQ(exporting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(exporting.get(), 2);
    size_t written = 0;
    // The iterator does not descend, so both files must lie directly in the folder, including the
    // one that was imported from "More".
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(External() + "/Out"))
        ++written;
    EXPECT_EQ(written, 2u);

    // The instrument does not export sound lists: the callback says so.
    std::promise<std::pair<bool, int32_t>> refused;
    library->ExportSoundList({}, options, [&](bool ok, const std::vector<ObjectReference>&, int32_t files) {
        refused.set_value({ok, files});
    });
    auto refusing = refused.get_future();
    ASSERT_EQ(refusing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(refusing.get(), std::make_pair(false, 0));
}

TEST_F(RemoteSoundLibraryRoundTripTest, TheInstrumentsCollectionsReachTheTable)
{
    // The collection is named by an object id of the sample type in bank 3. The multisample below
    // has the same vendor and bank with index 0, which makes it the first one of this collection.
    const Poco::UUID keys = ObjectId(kVendorUser, kDataTypeSample, 3, kBankIndex).ToUuid();
    // The collection's name is the one its first multisample records.
    TavuProtocolMessage::ObjectInfo first;
    first.set_uuid(Files::BytesOf(ObjectId(kVendorUser, kDataTypeMultiSample, 3, 0).ToUuid()));
    first.set_name("Keys Multi");
    first.set_collection_name("Keys");
    Library::ImportResult result;
    ASSERT_TRUE(library->ImportFromSingleBuffer(Files::ObjectFileBytes("MultiSample", first), {}, result));

    // The change is made on the instrument's own library, behind the back of the remote one, which
    // can learn of it only through the notice.
    SoundLibrary::GetExisting()->AddSampleCollection(keys, false);
    Settle();
    ASSERT_EQ(notices.collectionsAdded.size(), 1u);
    EXPECT_EQ(notices.collectionsAdded[0], (SoundLibraryBase::CollectionNames{{keys, "Keys"}}));
    SoundLibraryBase::SampleCollections table = library->GetSampleCollections();
    ASSERT_EQ(table.count(keys), 1u);
    EXPECT_EQ(table.at(keys).name, "Keys");
    EXPECT_EQ(table.at(keys).vendor_name, "User");

    ASSERT_TRUE(SoundLibrary::GetExisting()->RemoveSampleCollection(&server->GetContext(), keys));
    Settle();
    ASSERT_EQ(notices.collectionsRemoved.size(), 1u);
    // The notice of a removal still gives the name, though the table no longer has the collection.
    EXPECT_EQ(notices.collectionsRemoved[0], (SoundLibraryBase::CollectionNames{{keys, "Keys"}}));
    EXPECT_TRUE(library->GetSampleCollections().empty());
    Db::Record gone;
    EXPECT_FALSE(library->ReadRecord(ObjectId(kVendorUser, kDataTypeMultiSample, 3, 0).ToUuid(), gone))
        << "the collection's rows went with it";
}

} // namespace
} // namespace Corvane::Testing
