/*
 * Checks the client side of the sound library at the level of single messages. A table of cases
 * pairs a library call with the requests the server must receive and the deadline they go with,
 * and two parameterized tests run through it: one compares the recorded bytes, the other holds the
 * server's answer back and watches whether the call gives up. Further tests cover refused and
 * unanswered requests, whose outputs follow different rules, and calls that need no request. The
 * last group publishes notices by hand and checks the table of collections and what the listeners
 * are told. The recorder is shared by the steps of a test, so it is cleared whenever earlier
 * traffic would blur a check.
 */
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "ClientServicesTestSupport.h"
#include "RemoteSoundDatabaseView.h"
#include "RemoteSoundLibrary.h"
#include "Server.h"
#include "ServerObject.h"
#include "SoundLibrary.h"
#include "SoundLibraryTestFiles.h"
#include "UuidConversions.h"

#include "API/Message/SoundLibraryMessages.pb.h"

namespace Corvane::Testing {
namespace {

namespace Msg = TavuProtocolMessage;
namespace Db = TavuProtocolMessage::SoundDatabase;
using Library = RemoteSoundLibrary;
namespace Files = SoundLibraryTestFiles;

// Collection ids as the instrument sends them in notices; byte 4 is the vendor kind.
const char* const kUserCollection = "54617675-0200-0000-0003-000000000000";
// Byte 4 is 00 here and 02 in the id above. The notice tests expect the vendor names "Tavu" and
// "User" for the two, and this id also sorts first wherever UUIDs are ordered.
const char* const kMakerCollection = "54617675-0000-0000-0001-000000000000";

// Requests carry a UUID as bytes, while the notices that add or remove collections carry it as
// text. This helper is for the byte form.
std::string Bytes(const Poco::UUID& uuid)
{
    std::string bytes;
    UuidToBytes(uuid, bytes);
    return bytes;
}

// Builds a set from half-open ranges: {4, 6} stands for rows 4 and 5, and a single row 9 is
// written {9, 10}.
RowIdSet Ids(std::initializer_list<std::pair<int64_t, int64_t>> ranges)
{
    RowIdSet set;
    for (const auto& [b, e] : ranges)
        set.Insert(b, e);
    return set;
}

// Row sets travel as one flat list in which begin and end alternate, so {1, 3, 7, 8} means rows 1,
// 2 and 7. The same helper also fills lists of plain ids, and it is up to the field which of the
// two is meant.
template <typename Field>
void AddAll(Field& field, std::initializer_list<int64_t> values)
{
    for (const int64_t value : values)
        field.Add(value);
}

// Every option set here is given a value that shows up in a request, so a field that the library
// forgets to pass on makes the comparison fail. SetImportFields has to be changed together with
// this function.
Library::ImportOptions SomeImportOptions()
{
    Library::ImportOptions options;
    options.path = Poco::Path("/media/sounds/set one", Poco::Path::PATH_UNIX);
    options.sound_list_name_to_create = "Imported";
    options.make_unique = true;
    options.dry_run = true;
    options.ignore_rating = true;
    return options;
}

// A template because the folder and file imports have separate message types with the same field
// names. Imports from buffers have neither path nor list name and spell out their fields
// themselves.
template <typename Request>
void SetImportFields(Request& request)
{
    request.set_path("/media/sounds/set one");
    request.set_make_unique(true);
    request.set_sound_list_name_to_create("Imported");
    request.set_dry_run(true);
    request.set_ignore_rating(true);
}

// The map orders its entries by UUID, so Bass comes before Piano although Piano is written first.
// The log expected in the asynchronous remap case depends on that order.
Library::MultiSampleNames Sources()
{
    return {{Poco::UUID(kUserCollection), "Piano"}, {Poco::UUID(kMakerCollection), "Bass"}};
}

// The banks are expected in alphabetical order even where a case passes "B Bank" first, so these
// fields also check that the names are sorted on the way out.
template <typename Request>
void SetRemapFields(Request& request)
{
    request.add_target_bank_name("A Bank");
    request.add_target_bank_name("B Bank");
    // In the map's order of UUIDs.
    for (const auto& [uuid, name] : Sources()) {
        auto* entry = request.add_source_uuid_name();
        entry->set_uuid(Bytes(uuid));
        entry->set_name(name);
    }
}

// A sound list of the server's tree, "|SoundList".
ServerObject& SoundList()
{
    // One object serves all tests: it is made on first use, joins the tree in SetUp and leaves it
    // in TearDown. The expected requests read its id when a test runs, not when the table of cases
    // is built.
    static ServerObject list("SoundList");
    return list;
}

Msg::ObjectInfo Info(const char* name)
{
    Msg::ObjectInfo info;
    info.set_name(name);
    return info;
}

// Waits, bounded, for a callback of an asynchronous form.
class Completion
{
public:
    // The closure points back to this object, so the Completion must stay alive until the callback
    // has run. A promise takes one value, so a callback that came twice would throw.
    std::function<void()> Done()
    {
        return [this] { done.set_value(); };
    }
    // A time-out is recorded as a failure, and the call then goes on to its end. The bound keeps a
    // lost callback from blocking the whole run.
    void Wait() { EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready); }

private:
    // The order of these two members matters: they are initialized as declared, and the future is
    // taken from the promise.
    std::promise<void> done;
    std::future<void> future = done.get_future();
};

// The class of deadline a call belongs to: the client's short one, the long one, or none, where
// the call waits until the answer comes.
enum class Deadline
{
    kShort,
    kLong,
    kNone,
};

using Requests = std::vector<std::shared_ptr<google::protobuf::Message>>;

// One request of the remote library: how it is made, the requests the server must see
// (one per batch) and the deadline they must go with.
struct RequestCase
{
    // Also the name of the generated test, so it must be unique in the table and made of letters
    // and digits.
    std::string name;
    // The server's name for the request, under which the recorder files and holds it. Several
    // cases can share one method, such as the single and the batched export to buffers.
    std::string method;
    Deadline deadline;
    // Makes the call and drops its outputs in most cases, because the request is what counts. Many
    // of these calls are refused by the instrument, and that is no failure here.
    std::function<void(Library&, Client&)> call;
    // A function, so that the messages are built when a test asks for them and can use values such
    // as the sound list's object id.
    std::function<Requests()> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes one filler per expected request: a call that goes out in three batches is given three
// fillers, in the order the batches are sent. With an empty filler the request must carry no
// fields.
template <typename Request, typename... Fill>
std::function<Requests()> Expect(Fill... fills)
{
    // The fillers are captured by value because the returned function is kept in the table long
    // after Expect has returned.
    return [fills...] {
        Requests requests;
        const auto add = [&](const auto& fill) {
            auto request = std::make_shared<Request>();
            fill(*request);
            requests.push_back(request);
        };
        (add(fills), ...);
        return requests;
    };
}

// Builds the table. In each entry the call stands next to what must arrive, and list values are
// often given out of order to show whether the library sorts them or keeps their order.
std::vector<RequestCase> RequestCases()
{
    std::vector<RequestCase> cases;
    const auto add = [&](RequestCase c) { cases.push_back(std::move(c)); };

    add({"ImportFolder", "ImportFolder", Deadline::kLong,
         [](Library& l, Client&) {
             Library::ImportResult result;
             l.ImportFolder(SomeImportOptions(), result);
         },
         Expect<Msg::ImportFolderRequest>([](auto& r) { SetImportFields(r); })});
    add({"ImportFile", "ImportFile", Deadline::kLong,
         [](Library& l, Client&) {
             Library::ImportResult result;
             l.ImportFile(SomeImportOptions(), result);
         },
         Expect<Msg::ImportFileRequest>([](auto& r) { SetImportFields(r); })});
    // The single form uses the batch request with one buffer in it. The path and the sound list
    // name of the options are not expected, as they are not part of this request.
    add({"ImportFromSingleBuffer", "ImportFromBuffer", Deadline::kLong,
         [](Library& l, Client&) {
             Library::ImportResult result;
             l.ImportFromSingleBuffer("object", SomeImportOptions(), result);
         },
         Expect<Msg::ImportFromBufferRequest>([](auto& r) {
             r.add_buffer("object");
             r.set_make_unique(true);
             r.set_dry_run(true);
             r.set_ignore_rating(true);
         })});
    // Three buffers with a batch size of 2 make two requests, but "one" and "two" are no object
    // files. The first request is refused, so "three" is not sent.
    add({"ImportFromBufferFirstBatch", "ImportFromBuffer", Deadline::kLong,
         [](Library& l, Client&) {
             Library::ImportResult result;
             l.ImportFromBuffer({"one", "two", "three"}, SomeImportOptions(), result, 2);
         },
         Expect<Msg::ImportFromBufferRequest>([](auto& r) {
             r.add_buffer("one");
             r.add_buffer("two");
             r.set_make_unique(true);
             r.set_dry_run(true);
             r.set_ignore_rating(true);
         })});
    add({"UpdateSingleObjectInfo", "UpdateObjectInfo", Deadline::kLong,
         [](Library& l, Client&) {
             int64_t rowId = 0;
             l.UpdateSingleObjectInfo(Info("Lead"), rowId);
         },
         Expect<Msg::UpdateObjectInfoRequest>([](auto& r) { *r.add_object_info() = Info("Lead"); })});
    // The infos have no UUID, so the instrument refuses the first batch of a and b, and c stays
    // behind.
    add({"UpdateObjectInfoFirstBatch", "UpdateObjectInfo", Deadline::kLong,
         [](Library& l, Client&) {
             RowIdSet updated;
             l.UpdateObjectInfo({Info("a"), Info("b"), Info("c")}, updated, 2);
         },
         Expect<Msg::UpdateObjectInfoRequest>([](auto& r) {
             *r.add_object_info() = Info("a");
             *r.add_object_info() = Info("b");
         })});
    // Plain row ids, not ranges, in the caller's order: 5 stays before 3. The instrument has none
    // of these rows, so the batch with 9 is not sent.
    add({"ExportToBuffersFirstBatch", "ExportToBuffer", Deadline::kLong,
         [](Library& l, Client&) {
             std::vector<std::string> buffers;
             l.ExportToBuffers({5, 3, 9}, buffers, true, 2);
         },
         Expect<Msg::ExportToBufferRequest>([](auto& r) {
             AddAll(*r.mutable_row_id(), {5, 3});
             r.set_exclude_rating(true);
         })});
    // The form for one row goes with the short deadline, unlike the batched form above, and the
    // expected request names no exclude_rating because the call passes false.
    add({"ExportToBuffer", "ExportToBuffer", Deadline::kShort,
         [](Library& l, Client&) {
             std::string buffer;
             l.ExportToBuffer(12, buffer, false);
         },
         Expect<Msg::ExportToBufferRequest>([](auto& r) { r.add_row_id(12); })});
    // Two sources fit into a batch of 5, so there is one request. The ids keep the caller's order,
    // 8 before 2.
    add({"DuplicateSound", "DuplicateSound", Deadline::kLong,
         [](Library& l, Client&) {
             Library::DuplicateOptions options;
             options.should_rename = true;
             options.should_clear_write_protect = true;
             Library::DuplicateResult result;
             l.DuplicateSound(std::vector<int64_t>{8, 2}, options, result, 5);
         },
         Expect<Msg::DuplicateSoundRequest>([](auto& r) {
             AddAll(*r.mutable_source_id(), {8, 2});
             r.set_should_rename(true);
             r.set_should_clear_write_protect(true);
         })});
    // The ids are sorted first and then cut into pairs: 3 and 4 become {3, 5}, 9 and 10 become {9,
    // 11}, and 11 alone becomes {11, 12}. Deleting rows that do not exist is not refused, so all
    // three requests go out.
    add({"DeleteSoundsInBatches", "DeleteSound", Deadline::kLong,
         [](Library& l, Client&) {
             l.DeleteSounds({4, 3, 9, 10, 11}, 2);
         },
         Expect<Msg::DeleteSoundRequest>(
             [](auto& r) {
                 AddAll(*r.mutable_id_range(), {3, 5});
             },
             [](auto& r) {
                 AddAll(*r.mutable_id_range(), {9, 11});
             },
             [](auto& r) {
                 AddAll(*r.mutable_id_range(), {11, 12});
             })});
    // A set goes as a whole in one request, with its two ranges flattened to 1, 3, 7, 8.
    add({"DeleteSound", "DeleteSound", Deadline::kLong,
         [](Library& l, Client&) {
             l.DeleteSound(Ids({{1, 3}, {7, 8}}));
         },
         Expect<Msg::DeleteSoundRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {1, 3, 7, 8});
         })});
    add({"DeleteAllSoundsForType", "DeleteAllSoundsForType", Deadline::kLong,
         [](Library& l, Client&) {
             l.DeleteAllSoundsForType({Db::DATA_TYPE_PROGRAM, Db::DATA_TYPE_SCALE});
         },
         Expect<Msg::DeleteAllSoundsForTypeRequest>([](auto& r) {
             r.add_data_type(Db::DATA_TYPE_PROGRAM);
             r.add_data_type(Db::DATA_TYPE_SCALE);
         })});
    // The name column is sent before genre although the call lists genre first. The comparison
    // respects the order of repeated fields, so the order belongs to what is checked.
    add({"UpdateMetadata", "UpdateMetadata", Deadline::kLong,
         [](Library& l, Client&) {
             Db::Record example;
             example.set_id(4);
             l.UpdateMetadata(Ids({{4, 6}}), {Db::COLUMN_GENRE, Db::COLUMN_NAME}, example);
         },
         Expect<Msg::UpdateMetadataRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {4, 6});
             r.add_column_to_update(Db::COLUMN_NAME);
             r.add_column_to_update(Db::COLUMN_GENRE);
             r.mutable_example_record()->set_id(4);
         })});
    // The int64_t picks the overload for a single row, which sends row 9 as the range {9, 10}. The
    // empty example record must still be present in the request, hence the bare mutable call in
    // the filler.
    add({"UpdateMetadataOfOneRow", "UpdateMetadata", Deadline::kLong,
         [](Library& l, Client&) { l.UpdateMetadata(int64_t(9), {Db::COLUMN_NAME}, Db::Record()); },
         Expect<Msg::UpdateMetadataRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {9, 10});
             r.add_column_to_update(Db::COLUMN_NAME);
             r.mutable_example_record();
         })});
    // Tags go out in the order they were given, warm before bright, without being sorted.
    add({"AddTag", "AddTag", Deadline::kLong,
         [](Library& l, Client&) {
             l.AddTag(Ids({{2, 3}}), {"warm", "bright"});
         },
         Expect<Msg::AddTagRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {2, 3});
             r.add_tag("warm");
             r.add_tag("bright");
         })});
    add({"RemoveTag", "RemoveTag", Deadline::kLong,
         [](Library& l, Client&) {
             l.RemoveTag(Ids({{2, 3}}), {"warm"});
         },
         Expect<Msg::RemoveTagRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {2, 3});
             r.add_tag("warm");
         })});
    // The import options are accepted but none of them travels: the request is empty. Although the
    // call resembles an import, it goes with the short deadline.
    add({"RebuildDatabase", "RebuildDatabase", Deadline::kShort,
         [](Library& l, Client&) {
             Library::ImportResult result;
             l.RebuildDatabase(SomeImportOptions(), result);
         },
         Expect<Msg::RebuildDatabaseRequest>([](auto&) {})});
    add({"ReadRecord", "ReadRecord", Deadline::kShort,
         [](Library& l, Client&) {
             Db::Record record;
             l.ReadRecord(Poco::UUID(kUserCollection), record);
         },
         Expect<Msg::ReadRecordRequest>([](auto& r) { r.set_uuid(Bytes(Poco::UUID(kUserCollection))); })});
    // Row 0 is passed on to the instrument like any other row and is not turned away on the
    // client's side.
    add({"ReadRecordByRowId", "ReadRecord", Deadline::kShort,
         [](Library& l, Client&) {
             Db::Record record;
             l.ReadRecordByRowId(0, record);
         },
         Expect<Msg::ReadRecordRequest>([](auto& r) { r.set_row_id(0); })});
    // The list is turned into ranges: 7, 5 and 6 become {5, 8}. The largest int64 has no value one
    // above it to end a range with, and it is not part of the request.
    add({"ReadMultipleRecords", "ReadMultipleRecords", Deadline::kShort,
         [](Library& l, Client&) {
             std::vector<Db::Record> records;
             l.ReadMultipleRecords(std::vector<int64_t>{7, 5, 6, std::numeric_limits<int64_t>::max()}, records);
         },
         Expect<Msg::ReadMultipleRecordsRequest>([](auto& r) {
             AddAll(*r.mutable_row_id(), {5, 8});
         })});
    // The columns go in as a set and are sent in its order, UUID before genre, whatever the order
    // in the initializer.
    add({"GetExampleRecord", "GetExampleRecord", Deadline::kShort,
         [](Library& l, Client&) {
             std::set<int32_t> columns{Db::COLUMN_GENRE, Db::COLUMN_UUID};
             Db::Record example;
             l.GetExampleRecord(Ids({{1, 4}}), columns, example);
         },
         Expect<Msg::GetExampleRecordRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {1, 4});
             r.add_column(Db::COLUMN_UUID);
             r.add_column(Db::COLUMN_GENRE);
         })});
    add({"GetIdsMatchingDataTypes", "GetIdsMatchingDataTypes", Deadline::kShort,
         [](Library& l, Client&) {
             RowIdSet ids;
             l.GetIdsMatchingDataTypes({Db::DATA_TYPE_MULTISAMPLE}, ids);
         },
         Expect<Msg::GetIdsMatchingDataTypesRequest>([](auto& r) { r.add_data_type(Db::DATA_TYPE_MULTISAMPLE); })});
    add({"GetRowIdsForUuids", "GetRowIdsForUuids", Deadline::kShort,
         [](Library& l, Client&) {
             std::vector<int64_t> rowIds;
             l.GetRowIdsForUuids({Poco::UUID(kMakerCollection), Poco::UUID(kUserCollection)}, rowIds);
         },
         Expect<Msg::GetRowIdsForUuidsRequest>([](auto& r) {
             r.add_uuid(Bytes(Poco::UUID(kMakerCollection)));
             r.add_uuid(Bytes(Poco::UUID(kUserCollection)));
         })});
    // Bank names are sorted before sending: "Z Bank" and "A Bank" go out as A, then Z.
    add({"GetCollectionMultiSampleList", "GetCollectionMultiSampleList", Deadline::kShort,
         [](Library& l, Client&) {
             Library::UuidNames list;
             l.GetCollectionMultiSampleList({"Z Bank", "A Bank"}, list);
         },
         Expect<Msg::GetCollectionMultiSampleListRequest>([](auto& r) {
             r.add_from_bank_name("A Bank");
             r.add_from_bank_name("Z Bank");
         })});
    add({"RemapMultiSampleReferences", "RemapMultiSampleReferences", Deadline::kShort,
         [](Library& l, Client&) {
             std::string log;
             l.RemapMultiSampleReferences(Sources(), {"B Bank", "A Bank"}, log);
         },
         Expect<Msg::RemapMultiSampleReferencesRequest>([](auto& r) { SetRemapFields(r); })});
    // Raised to 30000 ms above the short deadline of the deadline tests.
    add({"GetMultiSampleRemapTable", "GetMultiSampleRemapTable", Deadline::kLong,
         [](Library& l, Client&) {
             Library::RemapTable remap;
             std::string log;
             l.GetMultiSampleRemapTable(Sources(), {"B Bank", "A Bank"}, remap, log);
         },
         Expect<Msg::GetMultiSampleRemapTableRequest>([](auto& r) { SetRemapFields(r); })});
    // Unlike the bank names, the data types are expected in the order of the call.
    add({"GetCollectionNames", "GetCollectionNames", Deadline::kShort,
         [](Library& l, Client&) {
             std::vector<std::string> names;
             l.GetCollectionNames({Db::DATA_TYPE_SAMPLE, Db::DATA_TYPE_MULTISAMPLE}, names);
         },
         Expect<Msg::GetCollectionNamesRequest>([](auto& r) {
             r.add_data_type(Db::DATA_TYPE_SAMPLE);
             r.add_data_type(Db::DATA_TYPE_MULTISAMPLE);
         })});
    add({"GetUniqueStringValues", "GetUniqueStringValues", Deadline::kShort,
         [](Library& l, Client&) {
             std::set<std::string> values;
             l.GetUniqueStringValues(Db::COLUMN_GENRE, values, Db::DATA_TYPE_PROGRAM);
         },
         Expect<Msg::GetUniqueStringValuesRequest>([](auto& r) {
             r.set_column(Db::COLUMN_GENRE);
             r.set_data_type(Db::DATA_TYPE_PROGRAM);
         })});
    // The flag has to be true here. The table has no such collection, which counts as not
    // preloaded, and asking for false would send nothing.
    add({"SetSampleCollectionPreload", "SetSampleCollectionPreload", Deadline::kShort,
         [](Library& l, Client&) { l.SetSampleCollectionPreload(Poco::UUID(kUserCollection), true); },
         Expect<Msg::SetSampleCollectionPreloadRequest>([](auto& r) {
             r.set_collection_uuid(Bytes(Poco::UUID(kUserCollection)));
             r.set_preload(true);
         })});
    add({"GetTotalFlorrentDataSize", "GetTotalFlorrentDataSize", Deadline::kShort,
         [](Library& l, Client&) { l.GetTotalFlorrentDataSize(); },
         Expect<Msg::GetTotalFlorrentDataSizeRequest>([](auto&) {})});
    // Despite its name the row_id field holds ranges in this request: 3, 5 means rows 3 and 4. In
    // the requests that export to buffers the field of that name is a list of single ids.
    add({"GetStorageSize", "GetStorageSize", Deadline::kShort,
         [](Library& l, Client&) {
             uint64_t total = 0;
             l.GetStorageSize(Ids({{3, 5}}), total);
         },
         Expect<Msg::GetStorageSizeRequest>([](auto& r) {
             AddAll(*r.mutable_row_id(), {3, 5});
         })});
    add({"GetInstruments", "GetInstruments", Deadline::kShort,
         [](Library& l, Client&) {
             std::vector<std::pair<std::string, std::string>> instruments;
             int32_t presets = 0;
             l.GetInstruments(Db::DATA_TYPE_PROGRAM, instruments, presets);
         },
         Expect<Msg::GetInstrumentsRequest>([](auto& r) { r.set_data_type(Db::DATA_TYPE_PROGRAM); })});
    // The returned view is dropped at once, since the test looks only at requests filed under
    // CreateView.
    add({"CreateView", "CreateView", Deadline::kShort,
         [](Library& l, Client&) {
             Library::ColumnList columns;
             columns.Add(Db::COLUMN_NAME);
             Library::SortCondition sort;
             sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
             Library::SearchCondition search;
             search.set_keyword("pad");
             l.CreateView(columns, sort, search);
         },
         Expect<Msg::CreateViewRequest>([](auto& r) {
             r.add_read_column(Db::COLUMN_NAME);
             r.mutable_sort_condition()->add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
             r.mutable_search_condition()->set_keyword("pad");
         })});

    // The asynchronous forms wait as long as the instrument takes.
    add({"ImportFolderAsync", "ImportFolder", Deadline::kNone,
         [](Library& l, Client&) {
             // The asynchronous cases wait inside the call. This keeps the locals alive that the
             // callback or the library refers to, and it makes the call as a whole last as long as
             // the request, which the deadline test needs.
             Completion completion;
             l.ImportFolderAsync(
                 SomeImportOptions(),
                 [done = completion.Done()](bool, const Poco::Path&, const Library::ImportResult&) { done(); });
             completion.Wait();
         },
         Expect<Msg::ImportFolderRequest>([](auto& r) { SetImportFields(r); })});
    add({"ExportAll", "ExportAll", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             Library::ExportOptions options;
             options.folder = Poco::Path("/backup/", Poco::Path::PATH_UNIX);
             l.ExportAll(options, [done = completion.Done()](bool, int32_t) { done(); });
             completion.Wait();
         },
         Expect<Msg::ExportAllRequest>([](auto& r) { r.set_folder_path("/backup/"); })});
    // Rows go as a sparse set of ranges, so {1, 2} is the single row 1.
    add({"ExportLibrary", "ExportLibrary", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             Library::ExportOptions options;
             options.folder = Poco::Path("/backup/", Poco::Path::PATH_UNIX);
             options.write_object_info_only = true;
             l.ExportLibrary(Ids({{1, 2}}), options,
                             [done = completion.Done()](bool, const RowIdSet&, int32_t) { done(); });
             completion.Wait();
         },
         Expect<Msg::ExportLibraryRequest>([](auto& r) {
             AddAll(*r.mutable_row_id_sparse_set(), {1, 2});
             r.set_folder_path("/backup/");
             r.set_write_object_info_only(true);
         })});
    add({"ExportSoundList", "ExportSoundList", Deadline::kNone,
         [](Library& l, Client& c) {
             Completion completion;
             Library::ExportOptions options;
             options.folder = Poco::Path("/backup/", Poco::Path::PATH_UNIX);
             const ObjectReference list = c.GetObjectByPath("|SoundList");
             // A failed ASSERT leaves this lambda only. The enclosing test then goes on and also
             // misses the request.
             ASSERT_NE(list, nullptr);
             // The null reference in the list is passed over: the request holds one object id and
             // not two.
             l.ExportSoundList(
                 {nullptr, list}, options,
                 [done = completion.Done()](bool, const std::vector<ObjectReference>&, int32_t) { done(); });
             completion.Wait();
         },
         Expect<Msg::ExportSoundListRequest>([](auto& r) {
             r.add_sound_list_object_id(SoundList().GetID());
             r.set_folder_path("/backup/");
         })});
    add({"ExportSoundListBundle", "ExportSoundListBundle", Deadline::kNone,
         [](Library& l, Client& c) {
             Completion completion;
             Library::ExportOptions options;
             // A bundle is one file, so the path has no trailing slash and is sent as a file path,
             // not as a folder.
             options.folder = Poco::Path("/backup/set.bundle", Poco::Path::PATH_UNIX);
             const ObjectReference list = c.GetObjectByPath("|SoundList");
             ASSERT_NE(list, nullptr);
             l.ExportSoundListBundle(list, options,
                                     [done = completion.Done()](bool, const ObjectReference&, int32_t) { done(); });
             completion.Wait();
         },
         Expect<Msg::ExportSoundListBundleRequest>([](auto& r) {
             r.set_sound_list_object_id(SoundList().GetID());
             r.set_file_path("/backup/set.bundle");
         })});
    add({"UpdateProgramInPerformance", "UpdateProgramInPerformance", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             // Row 6 holds no performance: nothing to update, and no entry.
             l.UpdateProgramInPerformance(
                 Ids({{6, 7}}), true,
                 [done = completion.Done()](bool ok, const Library::UpdateProgramInPerformanceResult& result) {
                     EXPECT_TRUE(ok);
                     EXPECT_TRUE(result.empty());
                     done();
                 });
             completion.Wait();
         },
         Expect<Msg::UpdateProgramInPerformanceRequest>([](auto& r) {
             AddAll(*r.mutable_id_range(), {6, 7});
             r.set_make_backup(true);
         })});
    // The given rows are not expected in the request, only the type of the task. The set is an
    // output as well: the reply replaces row 1 with the ids that the test product reports.
    add({"PerformSoundConversionTasks", "PerformSoundConversionTasks", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             RowIdSet ids = Ids({{1, 2}});
             bool succeeded = false;
             l.PerformSoundConversionTasks(ids, Msg::PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS,
                                           [&succeeded, done = completion.Done()](bool ok, RowIdSet&) {
                                               succeeded = ok;
                                               done();
                                           });
             completion.Wait();
             EXPECT_TRUE(succeeded);
             EXPECT_EQ(ids, ServicesTestProduct::DerivedObjectIds()) << "replaced by the rows the task changed";
         },
         Expect<Msg::PerformSoundConversionTasksRequest>(
             [](auto& r) { r.set_type(Msg::PerformSoundConversionTasksRequest::UPDATE_DERIVED_OBJECTS); })});
    add({"GenerateReport", "GenerateReport", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             // Filled in beforehand, so the text checked below must have been written by the reply
             // and not left over.
             std::string report = "before";
             bool succeeded = false;
             l.GenerateReport(report, 3, [&succeeded, done = completion.Done()](bool ok, std::string&) {
                 succeeded = ok;
                 done();
             });
             completion.Wait();
             EXPECT_TRUE(succeeded);
             EXPECT_EQ(report, "Report 3");
         },
         Expect<Msg::GenerateReportRequest>([](auto& r) { r.set_report_type(3); })});
    add({"GetCollectionMultiSampleListAsync", "GetCollectionMultiSampleList", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             Library::UuidNames list;
             l.GetCollectionMultiSampleListAsync(list, {"A Bank"},
                                                 [done = completion.Done()](bool, Library::UuidNames&) { done(); });
             completion.Wait();
         },
         Expect<Msg::GetCollectionMultiSampleListRequest>([](auto& r) { r.add_from_bank_name("A Bank"); })});
    add({"GetMultiSampleRemapTableAsync", "GetMultiSampleRemapTable", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             // One entry is there before the call. As the reply maps nothing, finding it still
             // there tells a table that is added to from one that is cleared first.
             Library::RemapTable remap{{Poco::UUID(kUserCollection), Poco::UUID(kMakerCollection)}};
             std::string log = "before";
             bool succeeded = false;
             l.GetMultiSampleRemapTableAsync(
                 Sources(), {"A Bank", "B Bank"}, remap, log,
                 [&succeeded, done = completion.Done()](bool ok, Library::RemapTable&, std::string&) {
                     succeeded = ok;
                     done();
                 });
             completion.Wait();
             // The banks hold neither multisample: nothing to remap, and the log says so.
             EXPECT_TRUE(succeeded);
             // One line per source without a match, Bass first because the sources are walked in
             // the order of their UUIDs.
             EXPECT_EQ(log, "No match found for 'Bass'\nNo match found for 'Piano'\n");
             EXPECT_EQ(remap.size(), 1u) << "the table is added to, not emptied";
         },
         Expect<Msg::GetMultiSampleRemapTableRequest>([](auto& r) { SetRemapFields(r); })});
    add({"RemapMultiSampleReferencesAsync", "RemapMultiSampleReferences", Deadline::kNone,
         [](Library& l, Client&) {
             Completion completion;
             std::string log;
             // The call returns 0 at once. The outcome comes later through the callback, and the
             // log has to live until then.
             EXPECT_EQ(l.RemapMultiSampleReferencesAsync(Sources(), {"A Bank", "B Bank"}, log,
                                                         [done = completion.Done()](bool, std::string&) { done(); }),
                       0);
             completion.Wait();
         },
         Expect<Msg::RemapMultiSampleReferencesRequest>([](auto& r) { SetRemapFields(r); })});
    return cases;
}

class RemoteSoundLibraryTest : public ClientServicesFixture
{
protected:
    void SetUp() override
    {
        // The sound list joins the tree before the base set-up, so the cases that look it up by
        // its path can find it there.
        server->Edit([&] { server->GetServer().AddChild(&SoundList()); });
        ClientServicesFixture::SetUp();
        library = client->GetRemoteSoundLibrary();
        ASSERT_NE(library, nullptr);
        // Connecting sends a request of its own, the one for the collection list. Clearing here
        // lets the tests compare the recorded methods with exactly what they caused.
        recorder().Clear();
    }
    void TearDown() override
    {
        // The library goes before its client, the proxies before their objects.
        library.reset();
        client.reset();
        server->Edit([&] {
            Server& root = server->GetServer();
            // Takes out the one child at the list's current position. The object itself is static
            // and is added again by the next test.
            root.RemoveChildren(root.IndexOfChild(&SoundList()), 1, false);
        });
        ClientServicesFixture::TearDown();
    }

    RecordingService& recorder() { return *product.soundLibrary; }

    // A program of the instrument's External folder imported through the remote library;
    // its row id, or 0.
    int64_t ImportProgram(int number, const std::string& name)
    {
        const std::string path = server->GetRoot() + "/External/" + name;
        Files::WriteProgram(path, Files::NumberedUuid(number), name);
        Library::ImportOptions options;
        options.path = Poco::Path(path, Poco::Path::PATH_UNIX);
        Library::ImportResult result;
        if (!library->ImportFile(options, result) || result.imported_records.size() != 1)
            return 0;
        // The import's own request is removed from the record, so a test that uses this helper
        // sees just the requests that follow.
        recorder().Clear();
        return result.imported_records.front().row_id;
    }

    std::shared_ptr<RemoteSoundLibrary> library;
};

class RemoteSoundLibraryRequestTest : public RemoteSoundLibraryTest, public ::testing::WithParamInterface<RequestCase>
{
};

// Compares the raw bytes the server received with the expected messages, field by field and batch
// by batch. Whether the instrument could fulfil the request plays no part.
TEST_P(RemoteSoundLibraryRequestTest, ReachesTheServerWithItsFields)
{
    const RequestCase& c = GetParam();
    c.call(*library, *client);
    const std::vector<std::string> sent = recorder().Raw(c.method);
    const Requests expected = c.expected();
    // Asserted and not merely expected, because the loop below uses one index for both lists.
    ASSERT_EQ(sent.size(), expected.size()) << "one request per batch, and none after a failed one";
    for (size_t i = 0; i < sent.size(); ++i) {
        // New() gives an empty message of the same type as the expected one, so the loop can parse
        // the bytes without knowing which request the case is about.
        std::unique_ptr<google::protobuf::Message> actual(expected[i]->New());
        ASSERT_TRUE(actual->ParseFromString(sent[i]));
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*actual, *expected[i]))
            << "sent:\n"
            << actual->DebugString() << "expected:\n"
            << expected[i]->DebugString();
    }
}

// The server's answer is held back while the call runs. With a low short deadline and a high long
// one, a call that ends must have used the short one, and a call that goes on waiting used
// something longer.
TEST_P(RemoteSoundLibraryRequestTest, GoesWithItsDeadline)
{
    const RequestCase& c = GetParam();
    client->SetShortDeadlineMs(kShortDeadlineForTestsMs);
    client->SetLongDeadlineMs(kLongDeadlineForTestsMs);
    const auto call = [&] { c.call(*library, *client); };
    if (c.deadline == Deadline::kShort)
        EXPECT_TRUE(EndsWhileHeld(recorder(), c.method, call));
    else
        EXPECT_TRUE(WaitsWhileHeld(recorder(), c.method, call));
    // Waiting under the high long deadline does not yet tell a call without a deadline from one
    // with the long one. For these cases the long deadline is lowered as well, and the call must
    // still wait.
    if (c.deadline == Deadline::kNone) {
        // Not even the long deadline.
        recorder().Clear();
        client->SetLongDeadlineMs(kShortDeadlineForTestsMs);
        EXPECT_TRUE(WaitsWhileHeld(recorder(), c.method, call));
    }
}

// Each case runs under its own name, so a failure points straight to the request concerned.
INSTANTIATE_TEST_SUITE_P(EveryRequest, RemoteSoundLibraryRequestTest, ::testing::ValuesIn(RequestCases()),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(RemoteSoundLibraryTest, TheRemapTableGetsTheLongerOfTheShortDeadlineAnd30Seconds)
{
    // A short deadline above 30 s is kept: the long deadline of the client plays no part.
    client->SetShortDeadlineMs(kLongDeadlineForTestsMs);
    client->SetLongDeadlineMs(kShortDeadlineForTestsMs);
    EXPECT_TRUE(WaitsWhileHeld(recorder(), "GetMultiSampleRemapTable", [&] {
        Library::RemapTable remap;
        std::string log;
        library->GetMultiSampleRemapTable(Sources(), {}, remap, log);
    }));
}

// Pins down what a refusal does to each output, as the calls differ: some leave it untouched, some
// clear it before asking, and batched ones keep what earlier batches brought.
TEST_F(RemoteSoundLibraryTest, RequestsTheInstrumentRefusesLeaveTheirOutputsAsTheyWere)
{
    const int64_t pad = ImportProgram(1, "Pad");
    ASSERT_NE(pad, 0);
    // Only one program has been imported, so an id this far above its row belongs to no record.
    const int64_t unknownRow = pad + 100;

    Library::ImportResult result;
    // A marker value. It tells a result that was left alone from one that was reset, which would
    // read 0.
    result.num_files_imported = 3;
    // One path lies outside the instrument's folders and one inside its root. Neither may be
    // imported from, and both refusals must look the same to the caller.
    for (const std::string& path : {std::string("/etc"), server->GetRoot() + "/Internal"}) {
        SCOPED_TRACE(path);
        Library::ImportOptions options;
        options.path = Poco::Path(path, Poco::Path::PATH_UNIX);
        EXPECT_FALSE(library->ImportFolder(options, result));
        EXPECT_EQ(result.num_files_imported, 3) << "left as it was";
    }
    // In contrast to the folder import above, the file import empties the result before it sends
    // anything, so the 3 is gone even though the request fails.
    Library::ImportOptions outside;
    outside.path = Poco::Path("/etc/passwd", Poco::Path::PATH_UNIX);
    EXPECT_FALSE(library->ImportFile(outside, result));
    EXPECT_EQ(result.num_files_imported, 0) << "reset before the request";
    result.num_records_imported = 5;
    EXPECT_FALSE(library->ImportFromBuffer({"not an object file"}, {}, result, 1));
    EXPECT_EQ(result.num_records_imported, 5) << "batches add to the result, a failed one nothing";

    // With a batch size of 1 pad goes first and succeeds, then the unknown row fails. One buffer
    // at the end means that "stale" was cleared before the first batch and that pad's buffer was
    // kept.
    std::vector<std::string> buffers{"stale"};
    EXPECT_FALSE(library->ExportToBuffers({pad, unknownRow}, buffers, false, 1));
    EXPECT_EQ(buffers.size(), 1u) << "the batch before the failed one keeps its buffer";
    std::string buffer = "kept";
    EXPECT_FALSE(library->ExportToBuffer(unknownRow, buffer, false));
    EXPECT_EQ(buffer, "kept");
    // An ObjectInfo names its record by UUID: none is no record.
    RowIdSet updated = Ids({{1, 2}});
    EXPECT_FALSE(library->UpdateObjectInfo({Info("x")}, updated, 1));
    EXPECT_TRUE(updated.IsEmpty());

    Db::Record record;
    // The marker survives both ways of reading, by row id and by UUID, so a failed read does not
    // touch the record.
    record.set_id(42);
    EXPECT_FALSE(library->ReadRecordByRowId(unknownRow, record));
    EXPECT_FALSE(library->ReadRecord(Files::NumberedUuid(99), record));
    EXPECT_EQ(record.id(), 42);
    // Starts with one blank record. Pad's row does exist, but a partial answer is not delivered,
    // and the vector stays as it was.
    std::vector<Db::Record> records(1);
    EXPECT_FALSE(library->ReadMultipleRecords(Ids({{pad, pad + 1}, {unknownRow, unknownRow + 1}}), records))
        << "one record for every id, or nothing";
    EXPECT_EQ(records.size(), 1u);

    // A row whose object file is gone has no size; a refused size is no size at all.
    uint64_t total = 77;
    EXPECT_TRUE(library->GetStorageSize(Ids({{pad, pad + 1}}), total));
    EXPECT_GT(total, 0u);
    // The file is deleted behind the library's back while the record stays, which is how a known
    // row comes to have no size.
    ASSERT_TRUE(std::filesystem::remove(SoundLibrary::GetExisting()->GetFilePath(Files::NumberedUuid(1))));
    EXPECT_FALSE(library->GetStorageSize(Ids({{pad, pad + 1}}), total));
    // A refusal sets the total to 0. The next test shows the contrast: when no answer comes at
    // all, the old value stays.
    EXPECT_EQ(total, 0u);
}

// Here the requests run into their deadline and are not refused. Without a reply there is nothing
// to copy, so the outputs keep even those values that a refusal would have reset.
TEST_F(RemoteSoundLibraryTest, RequestsWithoutAnAnswerLeaveTheirOutputsAsTheyWere)
{
    // Both deadlines are lowered, so each call ends soon whichever of the two it goes by.
    client->SetShortDeadlineMs(kShortDeadlineForTestsMs);
    client->SetLongDeadlineMs(kShortDeadlineForTestsMs);
    uint64_t total = 77;
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetStorageSize", [&] {
        EXPECT_FALSE(library->GetStorageSize(Ids({{1, 2}}), total));
    }));
    EXPECT_EQ(total, 77u);
    std::vector<int64_t> rowIds{4};
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetRowIdsForUuids", [&] {
        EXPECT_FALSE(library->GetRowIdsForUuids({Poco::UUID(kUserCollection)}, rowIds));
    }));
    EXPECT_EQ(rowIds, std::vector<int64_t>{4});
    std::string log = "kept";
    EXPECT_TRUE(EndsWhileHeld(recorder(), "RemapMultiSampleReferences",
                              [&] { EXPECT_EQ(library->RemapMultiSampleReferences(Sources(), {}, log), 0); }));
    EXPECT_EQ(log, "kept");
    // The set is input and output of the call, so the name column must still be in it when no
    // reply has come to narrow it.
    std::set<int32_t> columns{Db::COLUMN_NAME};
    Db::Record example;
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetExampleRecord", [&] {
        EXPECT_FALSE(library->GetExampleRecord(Ids({{1, 2}}), columns, example));
    }));
    EXPECT_EQ(columns.size(), 1u) << "no reply came";
    EXPECT_TRUE(EndsWhileHeld(recorder(), "SetSampleCollectionPreload", [&] {
        EXPECT_FALSE(library->SetSampleCollectionPreload(Poco::UUID(kUserCollection), true));
    }));

    // A batch without an answer ends the list.
    recorder().Clear();
    // Five rows in pairs would be three requests. The first gets no answer, so the record must
    // show one DeleteSound and no attempt at the other two.
    EXPECT_TRUE(EndsWhileHeld(recorder(), "DeleteSound", [&] {
        EXPECT_FALSE(library->DeleteSounds({1, 2, 3, 4, 5}, 2));
    }));
    EXPECT_EQ(recorder().Methods(), std::vector<std::string>{"DeleteSound"});
}

// An empty list is a success without any traffic. A batch size of 0 could not make progress
// through a list that has entries, and it is turned down before anything is sent.
TEST_F(RemoteSoundLibraryTest, EmptyListsNeedNoRequestAndBatchesAtLeastOneEntry)
{
    Library::ImportResult result;
    std::vector<std::string> buffers;
    RowIdSet updated;
    Library::DuplicateResult duplicated;
    EXPECT_TRUE(library->ImportFromBuffer({}, {}, result, 4));
    EXPECT_TRUE(library->ExportToBuffers({}, buffers, false, 4));
    EXPECT_TRUE(library->UpdateObjectInfo({}, updated, 4));
    EXPECT_TRUE(library->DuplicateSound(std::vector<int64_t>{}, {}, duplicated, 4));
    EXPECT_TRUE(library->DeleteSounds({}, 4));
    EXPECT_FALSE(library->DeleteSounds({1, 2}, 0));
    EXPECT_TRUE(recorder().Methods().empty());
}

TEST_F(RemoteSoundLibraryTest, APreloadThatTheTableAlreadyHoldsSendsNothing)
{
    EXPECT_TRUE(library->GetSampleCollections().empty()) << "the instrument holds no collections";
    // A collection the table does not know counts as not preloaded. Asking for false is therefore
    // already fulfilled, while asking for true has to go to the instrument.
    EXPECT_TRUE(library->SetSampleCollectionPreload(Poco::UUID(kUserCollection), false));
    EXPECT_TRUE(recorder().Methods().empty());
    // The instrument takes a flag for a collection it does not hold, and changes nothing.
    EXPECT_TRUE(library->SetSampleCollectionPreload(Poco::UUID(kUserCollection), true));
    EXPECT_EQ(recorder().Methods(), std::vector<std::string>{"SetSampleCollectionPreload"});
    Settle();
    EXPECT_TRUE(library->GetSampleCollections().empty()) << "only the instrument's notice changes the table";
}

// The collection is added before the reconnect, and the table is then read from the library that
// the new connection provides.
TEST_F(RemoteSoundLibraryTest, TheCollectionListIsAskedForOnConnecting)
{
    const Poco::UUID keys(kUserCollection);
    SoundLibrary::GetExisting()->AddSampleCollection(keys, false);
    // The old library belongs to the connection that is about to close, so the reference is given
    // up here and a fresh one is fetched after connecting.
    library.reset();
    client->Disconnect();
    recorder().Clear();
    ASSERT_EQ(client->Connect("tester", "1.0", "inproc", server->GetPort(), ""), Client::kConnected);
    // The list has already been asked for when Connect returns, and it is the only sound library
    // request that connecting makes.
    EXPECT_EQ(recorder().Methods(), std::vector<std::string>{"GetAllSampleCollectionInfo"});
    const SoundLibraryBase::SampleCollections table = client->GetRemoteSoundLibrary()->GetSampleCollections();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->first, keys);
    EXPECT_EQ(table.begin()->second.vendor_name, "User");
    EXPECT_FALSE(table.begin()->second.preload);
}

// ---- Notifications

class LibraryEvents : public SoundLibraryBase::Listener
{
public:
    using CollectionNames = SoundLibraryBase::CollectionNames;

    // The recorders store one element per call and merge nothing, so the tests can tell an empty
    // notice from none at all.
    void SampleCollectionAdded(SoundLibraryBase*, const CollectionNames& collections) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        added.push_back(collections);
    }
    void SampleCollectionRemoved(SoundLibraryBase*, const CollectionNames& collections) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        removed.push_back(collections);
    }
    void PreloadChanged(SoundLibraryBase*, const Poco::UUID& id, bool preload) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        preloads.emplace_back(id, preload);
    }
    // The three kinds go into one list with their names, which keeps the order in which they
    // arrived relative to each other.
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { Record("added", ids); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { Record("removed", ids); }
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { Record("changed", ids); }

    // The client thread records while the test reads between notices. The notice itself
    // travels through ZeroMQ, which the thread checker cannot see, so the test passes this
    // lock before it publishes and the client thread takes it to record.
    std::mutex mutex;

    std::vector<CollectionNames> added;
    std::vector<CollectionNames> removed;
    std::vector<std::pair<Poco::UUID, bool>> preloads;
    std::vector<std::pair<std::string, RowIdSet>> sounds;

private:
    void Record(const char* kind, const RowIdSet& ids)
    {
        std::lock_guard<std::mutex> lock(mutex);
        sounds.emplace_back(kind, ids);
    }
};

class RemoteSoundLibraryNoticeTest : public RemoteSoundLibraryTest
{
protected:
    void SetUp() override
    {
        // The base set-up fetches the library that the listener is attached to, and it clears the
        // recorder, so this order cannot be turned round.
        RemoteSoundLibraryTest::SetUp();
        library->AddDatabaseListener(&events);
    }
    void TearDown() override
    {
        // Null when a test has given the library up itself, as the last one does. That test has to
        // take the listener off on its own before it lets go.
        if (library != nullptr)
            library->RemoveDatabaseListener(&events);
        RemoteSoundLibraryTest::TearDown();
    }

    // Published under the library's id and handled before this returns.
    void Notice(const std::function<void(Msg::ServerPublishMessage&)>& fill)
    {
        Msg::ServerPublishMessage message;
        message.set_object_id(RemoteSoundLibrary::kLibraryObjectId);
        fill(message);
        {
            // The lock is released again before publishing. If it were held while Settle waits,
            // the client thread would be stuck in the listener and the notice could not be
            // completed.
            std::lock_guard<std::mutex> handOver(events.mutex);
        }
        Publish(message);
        Settle();
    }
    // Names and UUIDs are separate lists, and the UUIDs are plain text, so that a test can send
    // lists of unequal length or text that is no UUID.
    void CollectionNotice(bool add, const std::vector<std::string>& names, const std::vector<std::string>& uuids)
    {
        // Generic because the added and removed notices are different message types with the same
        // two fields.
        const auto fill = [&](auto* notice) {
            for (const auto& name : names)
                notice->add_name(name);
            for (const auto& uuid : uuids)
                notice->add_uuid(uuid);
        };
        Notice([&](Msg::ServerPublishMessage& message) {
            if (add)
                fill(message.mutable_sound_library_sample_collection_added());
            else
                fill(message.mutable_sound_library_sample_collection_removed());
        });
    }

    LibraryEvents events;
};

TEST_F(RemoteSoundLibraryNoticeTest, SoundNoticesBecomeBroadcastsOfTheirSets)
{
    Notice([](auto& m) { AddAll(*m.mutable_sound_library_sound_added()->mutable_id_range(), {1, 3, 7, 8}); });
    // The mutable call alone marks the notice as present. It carries no ranges, and the listener
    // must still be called, with an empty set.
    Notice([](auto& m) { m.mutable_sound_library_sound_removed(); });
    // Three numbers make one range and a begin without an end. Row 5 is told, and the lone 9 is
    // dropped.
    Notice([](auto& m) { AddAll(*m.mutable_sound_library_sound_changed()->mutable_id_range(), {5, 6, 9}); });
    ASSERT_EQ(events.sounds.size(), 3u);
    EXPECT_EQ(events.sounds[0], std::make_pair(std::string("added"), Ids({{1, 3}, {7, 8}})));
    EXPECT_EQ(events.sounds[1], std::make_pair(std::string("removed"), RowIdSet())) << "an empty set is told too";
    EXPECT_EQ(events.sounds[2], std::make_pair(std::string("changed"), Ids({{5, 6}})));
}

TEST_F(RemoteSoundLibraryNoticeTest, CollectionNoticesKeepTheTable)
{
    // The same UUID comes twice under two names. The first name wins, and the listener is told of
    // one collection, not two.
    CollectionNotice(true, {"User Bank", "Again"}, {kUserCollection, kUserCollection});
    ASSERT_EQ(events.added.size(), 1u);
    EXPECT_EQ(events.added[0], (LibraryEvents::CollectionNames{{Poco::UUID(kUserCollection), "User Bank"}}));
    auto table = library->GetSampleCollections();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.begin()->second.name, "User Bank");
    EXPECT_EQ(table.begin()->second.vendor_name, "User");
    EXPECT_FALSE(table.begin()->second.preload);

    // Lists of different lengths, and texts that are no UUID, are dropped whole, and the
    // client thread goes on with the next notice.
    CollectionNotice(true, {"One", "Two"}, {kMakerCollection});
    // The second pair is well formed, but it goes down with the broken first one. The count of one
    // broadcast below shows that neither of the two notices was told.
    CollectionNotice(true, {"Broken", "Fine"}, {"not a uuid", kMakerCollection});
    EXPECT_EQ(events.added.size(), 1u);
    CollectionNotice(true, {}, {});
    ASSERT_EQ(events.added.size(), 2u);
    EXPECT_TRUE(events.added[1].empty()) << "an empty notice is told too";
    CollectionNotice(true, {"Factory"}, {kMakerCollection});
    table = library->GetSampleCollections();
    // User Bank and Factory. Had one of the dropped notices reached the table, Factory's id would
    // already have been in it.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(Poco::UUID(kMakerCollection)).vendor_name, "Tavu");

    // Preload: told when the flag of a known collection changes.
    const auto preload = [&](const char* uuid, bool flag) {
        Notice([&](auto& m) {
            auto* notice = m.mutable_sound_library_sample_collection_preload_changed();
            notice->set_uuid(Bytes(Poco::UUID(uuid)));
            notice->set_preload(flag);
        });
    };
    // Two notices that must stay silent: the first repeats the flag the table already holds, and
    // the second names a collection the table does not have.
    preload(kUserCollection, false);
    preload("54617675-0900-0000-0000-000000000000", true);
    EXPECT_TRUE(events.preloads.empty());
    preload(kUserCollection, true);
    ASSERT_EQ(events.preloads.size(), 1u);
    EXPECT_EQ(events.preloads[0], std::make_pair(Poco::UUID(kUserCollection), true));
    EXPECT_TRUE(library->GetSampleCollections().at(Poco::UUID(kUserCollection)).preload);
    // Now the table holds the flag: asking for it again sends nothing.
    EXPECT_TRUE(library->SetSampleCollectionPreload(Poco::UUID(kUserCollection), true));
    // The recorder was cleared in SetUp, and notices come from the server without a request, so an
    // empty list means that the call above was answered from the table.
    EXPECT_TRUE(recorder().Methods().empty());

    CollectionNotice(false, {"User Bank"}, {kUserCollection});
    ASSERT_EQ(events.removed.size(), 1u);
    EXPECT_EQ(events.removed[0], (LibraryEvents::CollectionNames{{Poco::UUID(kUserCollection), "User Bank"}}));
    EXPECT_EQ(library->GetSampleCollections().count(Poco::UUID(kUserCollection)), 0u);
}

TEST_F(RemoteSoundLibraryNoticeTest, ListenersHearOfTheLibrarysEndWhenTheConnectionCloses)
{
    class EndListener : public SoundLibraryBase::Listener
    {
    public:
        void SoundLibraryDeleted(SoundLibraryBase*) override { ++ended; }
        // Atomic because the notice may arrive on the client's thread while the test reads the
        // count on its own.
        std::atomic<int> ended{0};
    } ending;
    library->AddDatabaseListener(&ending);
    // Has to happen before the library is given up, since TearDown can no longer reach it through
    // the null reference.
    library->RemoveDatabaseListener(&events);
    library.reset();
    client->Disconnect();
    // Exactly one call, made by the time Disconnect has returned, and from then on the client has
    // no library to offer.
    EXPECT_EQ(ending.ended, 1);
    EXPECT_EQ(client->GetRemoteSoundLibrary(), nullptr);
}

} // namespace
} // namespace Corvane::Testing
