#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MonolithicPcmFile.h"
#include "ObjectId.h"
#include "SoundLibraryServiceFixture.h"

namespace sound_library_service_view_test {

using namespace Corvane;
using namespace Corvane::Testing;
using namespace TavuProtocolMessage;
namespace fs = std::filesystem;

namespace {

class SoundLibraryServiceViewTest : public SoundLibraryServiceFixture
{
protected:
    int64_t CreatePlainView()
    {
        CreateViewResponse response;
        stub.CreateView(CreateViewRequest(), &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        EXPECT_NE(response.view_id(), 0);
        return response.view_id();
    }

    int64_t Count(int64_t viewId, QueryResult expected = RESULT_OK)
    {
        CountResultsRequest request;
        request.set_view_id(viewId);
        CountResultsResponse response;
        stub.CountResults(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), expected);
        return response.count();
    }
};

TEST_F(SoundLibraryServiceViewTest, AViewFollowsAnImportAndEveryChangeIsPublished)
{
    subscriber.Sync();
    const int64_t view = CreatePlainView();
    EXPECT_EQ(Count(view), 0);

    const ImportFolderResponse imported = ImportPrograms("In", {"Pad", "Lead"});
    ASSERT_EQ(imported.result(), RESULT_OK);
    EXPECT_EQ(imported.num_files_imported(), 2);
    EXPECT_EQ(imported.num_records_imported(), 2);
    ASSERT_EQ(imported.imported_record_size(), 2);
    for (const ImportedRecord& record : imported.imported_record())
        EXPECT_EQ(record.uuid().size(), 16u);

    std::vector<Message> notices = CollectNotices();
    ASSERT_EQ(CountNotices(notices, Message::kSoundLibrarySoundAdded, Server::kServerObjectId), 1u);
    for (const Message& notice : notices) {
        if (notice.has_sound_library_sound_added()) {
            EXPECT_EQ(std::vector<int64_t>(notice.sound_library_sound_added().id_range().begin(),
                                           notice.sound_library_sound_added().id_range().end()),
                      (std::vector<int64_t>{1, 3}));
        }
    }
    EXPECT_GE(CountNotices(notices, Message::kSoundDatabaseViewUpdated, view), 1u);

    EXPECT_EQ(Count(view), 2);
    ReadRecordsRequest read;
    read.set_view_id(view);
    read.set_limit(10);
    ReadRecordsResponse records;
    stub.ReadRecords(read, &records, kDeadlineMs);
    ASSERT_EQ(records.record_size(), 2);
    EXPECT_EQ(records.record(0).info().name(), "Pad");
    EXPECT_EQ(records.record(1).info().name(), "Lead");

    // A client's range over every id is answered from the view's rows.
    GetIndexOfRowIDRequest indexes;
    indexes.set_view_id(view);
    indexes.add_row_id(1);
    indexes.add_row_id(int64_t(1) << 62);
    GetIndexOfRowIDResponse found;
    stub.GetIndexOfRowID(indexes, &found, kDeadlineMs);
    EXPECT_EQ(std::vector<int32_t>(found.index().begin(), found.index().end()), (std::vector<int32_t>{0, 2}));
    indexes.clear_row_id();
    indexes.add_row_id(7);
    indexes.add_row_id(9);
    stub.GetIndexOfRowID(indexes, &found, kDeadlineMs);
    EXPECT_EQ(found.index_size(), 0);

    GetRowIDVectorOfIndexRequest vector;
    vector.set_view_id(view);
    for (const int32_t bound : {2, 3, 0, 1})
        vector.add_index(bound);
    GetRowIDVectorOfIndexResponse rows;
    stub.GetRowIDVectorOfIndex(vector, &rows, kDeadlineMs);
    EXPECT_EQ(std::vector<int64_t>(rows.row_id().begin(), rows.row_id().end()), (std::vector<int64_t>{1}));

    GetRowIDOfIndexRequest ofIndex;
    ofIndex.set_view_id(view);
    ofIndex.add_index(0);
    ofIndex.add_index(std::numeric_limits<int32_t>::max());
    GetRowIDOfIndexResponse rowRanges;
    stub.GetRowIDOfIndex(ofIndex, &rowRanges, kDeadlineMs);
    EXPECT_EQ(std::vector<int64_t>(rowRanges.row_id().begin(), rowRanges.row_id().end()),
              (std::vector<int64_t>{1, 3}));
}

TEST_F(SoundLibraryServiceViewTest, ConditionChangesArePublishedBeforeTheAnswerAndDeletedViewsAreGone)
{
    ImportPrograms("In", {"Pad", "Lead"});
    const int64_t view = CreatePlainView();
    subscriber.Sync();
    SetSortConditionRequest sort;
    sort.set_view_id(view);
    SetSortConditionResponse sorted;
    stub.SetSortCondition(sort, &sorted, kDeadlineMs);
    EXPECT_EQ(sorted.result(), RESULT_OK);
    EXPECT_EQ(CountNotices(CollectNotices(), Message::kSoundDatabaseViewUpdated, view), 1u);

    DeleteViewRequest remove;
    remove.set_view_id(view);
    DeleteViewResponse removed;
    stub.DeleteView(remove, &removed, kDeadlineMs);
    EXPECT_EQ(removed.result(), RESULT_OK);
    stub.DeleteView(remove, &removed, kDeadlineMs);
    EXPECT_EQ(removed.result(), RESULT_NO_OBJECT);
    Count(view, RESULT_NO_OBJECT);
    Count(12345, RESULT_NO_OBJECT);
    sort.set_view_id(view);
    stub.SetSortCondition(sort, &sorted, kDeadlineMs);
    EXPECT_EQ(sorted.result(), RESULT_NO_OBJECT);
}

TEST_F(SoundLibraryServiceViewTest, AViewOfAnUnknownSoundListCoversTheWholeDatabase)
{
    ImportPrograms("In", {"Pad"});
    CreateViewRequest request;
    request.set_sound_list_object_id(987654321);
    CreateViewResponse response;
    stub.CreateView(request, &response, kDeadlineMs);
    ASSERT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(Count(response.view_id()), 1);
}

TEST_F(SoundLibraryServiceViewTest, RecordsAreReadByRowIdByUuidOrInSets)
{
    ImportPrograms("In", {"Pad", "Lead"});
    ReadRecordRequest request;
    ReadRecordResponse response;
    request.set_row_id(2);
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.record().info().name(), "Lead");
    request.set_row_id(77);
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_NO_OBJECT);
    EXPECT_TRUE(response.has_record());

    request.set_uuid(BytesOf(NumberedUuid(1)));
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.record().id(), 1);
    request.set_uuid(BytesOf(NumberedUuid(1)).substr(0, 15));
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_WRONG_PARAMETER);
    stub.ReadRecord(ReadRecordRequest(), &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_NOT_IMPLEMENTED);

    ReadMultipleRecordsRequest multiple;
    ReadMultipleRecordsResponse records;
    stub.ReadMultipleRecords(multiple, &records, kDeadlineMs);
    EXPECT_EQ(records.result(), RESULT_OK);
    EXPECT_EQ(records.record_size(), 0);
    multiple.add_row_id(1);
    multiple.add_row_id(int64_t(1) << 62);
    stub.ReadMultipleRecords(multiple, &records, kDeadlineMs);
    EXPECT_EQ(records.record_size(), 2);
}

TEST_F(SoundLibraryServiceViewTest, SampleCollectionsAreListedAndTheirChangesPublished)
{
    // A user bank's folder with precache data, as an upload leaves it.
    const ObjectId bank(kVendorUser, kDataTypeSample, 0, kBankIndex);
    const std::string folder = Root() + "/Internal/Collections/Sample/02-0000";
    fs::create_directories(folder);
    {
        MonolithicPcmFile precache(folder, "Keys", kVendorUser, 0, kPrecacheIndex, 0);
        ASSERT_TRUE(precache.WriteHeader(true));
        const std::string data(4096, 'p');
        precache.AppendData(data.data(), data.size());
        precache.WriteObjectInfo();
    }
    subscriber.Sync();
    Library().AddSampleCollection(bank.ToUuid(), true);

    GetAllSampleCollectionInfoResponse all;
    stub.GetAllSampleCollectionInfo(GetAllSampleCollectionInfoRequest(), &all, kDeadlineMs);
    ASSERT_EQ(all.collection_info_size(), 1);
    EXPECT_EQ(all.collection_info(0).uuid(), bank.ToBytes());
    EXPECT_TRUE(all.collection_info(0).preload());
    EXPECT_GT(all.collection_info(0).storage_size_bytes(), 4096u);
    EXPECT_EQ(all.collection_info(0).ram_size_bytes(), 4096u);

    GetSampleCollectionUuidRequest byName;
    byName.set_name("No Such Bank");
    GetSampleCollectionUuidResponse uuid;
    stub.GetSampleCollectionUuid(byName, &uuid, kDeadlineMs);
    EXPECT_EQ(uuid.result(), RESULT_OK);
    EXPECT_EQ(uuid.uuid(), std::string(16, '\0'));

    SetSampleCollectionPreloadRequest preload;
    preload.set_collection_uuid(bank.ToBytes());
    preload.set_preload(false);
    SetSampleCollectionPreloadResponse set;
    stub.SetSampleCollectionPreload(preload, &set, kDeadlineMs);
    stub.SetSampleCollectionPreload(preload, &set, kDeadlineMs);
    // A short id reads nothing beyond the value and names no collection.
    preload.set_collection_uuid("short");
    stub.SetSampleCollectionPreload(preload, &set, kDeadlineMs);
    EXPECT_EQ(set.result(), RESULT_OK);
    ASSERT_TRUE(Library().RemoveSampleCollection(&server->GetContext(), bank.ToUuid()));

    const std::vector<Message> notices = CollectNotices();
    EXPECT_EQ(CountNotices(notices, Message::kSoundLibrarySampleCollectionAdded, Server::kServerObjectId), 1u);
    EXPECT_EQ(CountNotices(notices, Message::kSoundLibrarySampleCollectionPreloadChanged, Server::kServerObjectId), 1u);
    EXPECT_EQ(CountNotices(notices, Message::kSoundLibrarySampleCollectionRemoved, Server::kServerObjectId), 1u);
    for (const Message& notice : notices) {
        if (notice.has_sound_library_sample_collection_added()) {
            ASSERT_EQ(notice.sound_library_sample_collection_added().uuid_size(), 1);
            EXPECT_EQ(notice.sound_library_sample_collection_added().uuid(0), bank.ToText());
        }
        if (notice.has_sound_library_sample_collection_preload_changed()) {
            EXPECT_EQ(notice.sound_library_sample_collection_preload_changed().uuid(), bank.ToBytes());
            EXPECT_FALSE(notice.sound_library_sample_collection_preload_changed().preload());
        }
    }
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace sound_library_service_view_test
