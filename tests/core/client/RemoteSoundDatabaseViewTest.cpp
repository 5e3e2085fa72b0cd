#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "ClientServicesTestSupport.h"
#include "RemoteSoundDatabaseView.h"
#include "RemoteSoundLibrary.h"
#include "Server.h"
#include "ServerObject.h"

#include "API/Message/SoundLibraryMessages.pb.h"

namespace Corvane::Testing {
namespace {

namespace Msg = TavuProtocolMessage;
namespace Db = TavuProtocolMessage::SoundDatabase;
using google::protobuf::util::MessageDifferencer;

class CountingListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
    int updates = 0;
};

class RemoteSoundDatabaseViewTest : public ClientServicesFixture
{
protected:
    void SetUp() override
    {
        server->Edit([&] { server->GetServer().AddChild(&soundList); });
        ClientServicesFixture::SetUp();
        recorder().Clear();
    }
    void TearDown() override
    {
        client.reset();
        server->Edit([&] {
            Server& root = server->GetServer();
            root.RemoveChildren(root.IndexOfChild(&soundList), 1, false);
        });
        ClientServicesFixture::TearDown();
    }

    RecordingService& recorder() { return *product.soundLibrary; }

    ServerObject soundList{"Sounds"};
};

TEST_F(RemoteSoundDatabaseViewTest, TheInstrumentMakesAViewOfItsOwnAndDeletesItWithThisOne)
{
    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(Db::COLUMN_NAME);
    columns.Add(Db::COLUMN_GENRE);
    SoundDatabaseViewBase::SortCondition sort;
    sort.add_sort_key_order()->set_key(Db::SortCondition::KEY_RATING);
    SoundDatabaseViewBase::SearchCondition search;
    search.add_data_type(Db::DATA_TYPE_PROGRAM);
    const ObjectReference list = client->GetObjectByPath("|Sounds");
    ASSERT_NE(list, nullptr);
    {
        RemoteSoundDatabaseView view(client.get(), list, columns, sort, search);
        EXPECT_EQ(view.GetSoundListObject(), list.get());
        EXPECT_EQ(view.GetViewId(), 0) << "the server's sound library answers no view yet";
        Msg::CreateViewRequest expected;
        *expected.mutable_read_column() = columns;
        *expected.mutable_sort_condition() = sort;
        *expected.mutable_search_condition() = search;
        expected.set_sound_list_object_id(list->GetID());
        const auto sent = recorder().Only<Msg::CreateViewRequest>("CreateView");
        EXPECT_TRUE(MessageDifferencer::Equals(sent, expected)) << sent.DebugString();
    }
    EXPECT_EQ(recorder().Only<Msg::DeleteViewRequest>("DeleteView").view_id(), 0);

    recorder().Clear();
    {
        RemoteSoundDatabaseView all(client.get(), nullptr);
    }
    const auto plain = recorder().Only<Msg::CreateViewRequest>("CreateView");
    EXPECT_EQ(plain.sound_list_object_id(), 0);
    EXPECT_EQ(plain.read_column_size(), 0);
    EXPECT_EQ(recorder().Methods(), (std::vector<std::string>{"CreateView", "DeleteView"}));
}

TEST_F(RemoteSoundDatabaseViewTest, EveryQuestionNamesTheViewAndAFailureAnswersNothing)
{
    RemoteSoundDatabaseView view(client.get(), nullptr);
    recorder().Clear();

    EXPECT_EQ(view.CountResults(), 0);
    EXPECT_EQ(recorder().Only<Msg::CountResultsRequest>("CountResults").view_id(), view.GetViewId());

    SoundDatabaseViewBase::RecordList records;
    records.Add()->set_id(5);
    view.ReadRecords(records, 50, 100);
    ASSERT_EQ(records.size(), 1) << "unchanged after a failure";
    const auto read = recorder().Only<Msg::ReadRecordsRequest>("ReadRecords");
    EXPECT_EQ(read.offset(), 100);
    EXPECT_EQ(read.limit(), 50);

    EXPECT_EQ(view.GetIndexOfRowID(41), -1);
    SparseSet<int64_t> rowIds;
    rowIds.Insert(3, 6);
    rowIds.Insert(9);
    SparseSet<int32_t> indexes;
    indexes.Insert(7);
    view.GetIndexesOfRowIDs(rowIds, indexes);
    EXPECT_EQ(indexes.Count(), 1u);
    const auto lookups = recorder().Requests<Msg::GetIndexOfRowIDRequest>("GetIndexOfRowID");
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(std::vector<int64_t>(lookups[0].row_id().begin(), lookups[0].row_id().end()),
              (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(std::vector<int64_t>(lookups[1].row_id().begin(), lookups[1].row_id().end()),
              (std::vector<int64_t>{3, 6, 9, 10}));

    SparseSet<int32_t> asked;
    asked.Insert(0, 4);
    SparseSet<int64_t> answered;
    answered.Insert(99);
    view.GetRowIDOfIndex(asked, answered);
    EXPECT_EQ(answered.Count(), 1u);
    std::vector<int64_t> vector{1, 2};
    view.GetRowIDVectorOfIndex(asked, vector);
    EXPECT_EQ(vector.size(), 2u);
    for (const char* method : {"GetRowIDOfIndex", "GetRowIDVectorOfIndex"}) {
        const std::vector<std::string> raw = recorder().Raw(method);
        ASSERT_EQ(raw.size(), 1u) << method;
        Msg::GetRowIDOfIndexRequest request;
        ASSERT_TRUE(request.ParseFromString(raw.front()));
        EXPECT_EQ(std::vector<int32_t>(request.index().begin(), request.index().end()), (std::vector<int32_t>{0, 4}))
            << method;
    }
    EXPECT_EQ(view.GetRowIDAtIndex(2), 0);

    SoundDatabaseViewBase::ColumnList columns;
    columns.Add(Db::COLUMN_RATING);
    view.SetReadColumns(columns);
    SoundDatabaseViewBase::SortCondition sort;
    sort.add_sort_key_order()->set_order(Db::SortCondition::ORDER_DESCENDING);
    view.SetSortCondition(sort);
    SoundDatabaseViewBase::SearchCondition search;
    search.set_keyword("bell");
    view.SetSearchCondition(search);
    EXPECT_EQ(recorder().Only<Msg::SetReadColumnsRequest>("SetReadColumns").read_column(0), Db::COLUMN_RATING);
    EXPECT_TRUE(MessageDifferencer::Equals(
        recorder().Only<Msg::SetSortConditionRequest>("SetSortCondition").sort_condition(), sort));
    EXPECT_EQ(recorder().Only<Msg::SetSearchConditionRequest>("SetSearchCondition").search_condition().keyword(),
              "bell");
}

TEST_F(RemoteSoundDatabaseViewTest, QuestionsTakeTheShortDeadlineAndTheDeletionItsOwn)
{
    auto view = std::make_unique<RemoteSoundDatabaseView>(client.get(), nullptr);
    client->SetShortDeadlineMs(kShortDeadlineForTestsMs);
    client->SetLongDeadlineMs(kLongDeadlineForTestsMs);
    EXPECT_TRUE(EndsWhileHeld(recorder(), "CountResults", [&] { view->CountResults(); }));
    EXPECT_TRUE(EndsWhileHeld(recorder(), "ReadRecords", [&] {
        SoundDatabaseViewBase::RecordList records;
        view->ReadRecords(records, 10, 0);
    }));
    // Neither of the client's deadlines: the deletion gives up on its own.
    client->SetShortDeadlineMs(kLongDeadlineForTestsMs);
    EXPECT_TRUE(EndsWhileHeld(recorder(), "DeleteView", [&] { view.reset(); }));
}

TEST_F(RemoteSoundDatabaseViewTest, AnUpdateNoticeEmptiesTheCacheAndTellsTheListeners)
{
    RemoteSoundDatabaseView view(client.get(), nullptr);
    EXPECT_EQ(view.GetSoundLibrary(), client->GetSoundLibrary());
    auto* cache = view.EnableCache(50, 3);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetCount(), 0);
    CountingListener listener;
    view.AddListener(&listener);
    recorder().Clear();

    Msg::ServerPublishMessage other;
    other.mutable_sound_library_sound_added();
    view.HandleServerMessage(other);
    EXPECT_EQ(listener.updates, 0) << "only the view's own notice counts";
    Msg::ServerPublishMessage updated;
    updated.mutable_sound_database_view_updated();
    view.HandleServerMessage(updated);
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(cache->GetRecord(0), nullptr);
    EXPECT_EQ(recorder().Methods(), std::vector<std::string>{"CountResults"}) << "the count is asked for again";
    view.RemoveListener(&listener);

    // The cache follows the connection's library and goes with it.
    client->Disconnect();
    EXPECT_EQ(view.GetCache(), nullptr);
}

} // namespace
} // namespace Corvane::Testing
