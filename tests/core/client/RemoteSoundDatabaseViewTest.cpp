/*
 * Checks the requests that a remote sound database view sends and what it makes of the answers. A
 * recording service on the instrument's side keeps each request, so tests clear it, ask the view
 * something and then compare messages or method names. Two failures are kept apart: an answer for
 * a view that no longer exists empties the outputs, while a question that gets no answer leaves
 * them untouched. The remaining tests cover the view's lifetime, its deadlines and the cache that
 * an update notice empties.
 */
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

#include "API/Message/SoundLibraryMessages.rpcz.h"

namespace Corvane::Testing {
namespace {

namespace Msg = TavuProtocolMessage;
namespace Db = TavuProtocolMessage::SoundDatabase;
using google::protobuf::util::MessageDifferencer;

class CountingListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
    // A plain int is enough, since the test passes the notices to the view itself, on its own
    // thread.
    int updates = 0;
};

class RemoteSoundDatabaseViewTest : public ClientServicesFixture
{
protected:
    void SetUp() override
    {
        // The list is added before the base class sets up, so it is in the tree by the time a test
        // looks for it.
        server->Edit([&] { server->GetServer().AddChild(&soundList); });
        ClientServicesFixture::SetUp();
        // Drops whatever setting up has sent, so that the recorder holds the test's own requests.
        recorder().Clear();
    }
    void TearDown() override
    {
        // The client goes first, while the server is still there to answer it.
        client.reset();
        server->Edit([&] {
            Server& root = server->GetServer();
            // With false the list is taken out but not deleted: it is a member of the fixture, not
            // a heap object.
            root.RemoveChildren(root.IndexOfChild(&soundList), 1, false);
        });
        ClientServicesFixture::TearDown();
    }

    RecordingService& recorder() { return *product.soundLibrary; }

    // Asked of the instrument directly, past the remote view.
    bool InstrumentHoldsView(int64_t viewId)
    {
        // Counting serves as a probe, as the result is OK only for a view the instrument knows.
        // The probe is recorded like other requests, so clear the recorder before counting calls.
        Msg::CountResultsRequest request;
        request.set_view_id(viewId);
        Msg::CountResultsResponse response;
        client->GetStubs()->soundLibrary->CountResults(request, &response, kAnswerDeadlineMs);
        return response.result() == Msg::RESULT_OK;
    }
    bool DeleteInstrumentView(int64_t viewId)
    {
        // Removes the view on the instrument while the remote view keeps its id, which is how the
        // tests produce answers for a missing view.
        Msg::DeleteViewRequest request;
        request.set_view_id(viewId);
        Msg::DeleteViewResponse response;
        client->GetStubs()->soundLibrary->DeleteView(request, &response, kAnswerDeadlineMs);
        return response.result() == Msg::RESULT_OK;
    }

    // Passed directly to the stubs, so the helpers do not depend on the deadlines that tests set
    // on the client.
    static constexpr int kAnswerDeadlineMs = 20000;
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
    int64_t viewId = 0;
    {
        RemoteSoundDatabaseView view(client.get(), list, columns, sort, search);
        EXPECT_EQ(view.GetSoundListObject(), list.get());
        // Copied out, because the id is needed after the view is gone.
        viewId = view.GetViewId();
        EXPECT_NE(viewId, 0);
        EXPECT_TRUE(InstrumentHoldsView(viewId));
        Msg::CreateViewRequest expected;
        *expected.mutable_read_column() = columns;
        *expected.mutable_sort_condition() = sort;
        *expected.mutable_search_condition() = search;
        expected.set_sound_list_object_id(list->GetID());
        const auto sent = recorder().Only<Msg::CreateViewRequest>("CreateView");
        // Whole messages are compared, so a field sent in addition fails as surely as one left
        // out.
        EXPECT_TRUE(MessageDifferencer::Equals(sent, expected)) << sent.DebugString();
    }
    // The deletion is sent by the destructor at the end of the scope above, and it has to name the
    // same view.
    EXPECT_EQ(recorder().Only<Msg::DeleteViewRequest>("DeleteView").view_id(), viewId);
    EXPECT_FALSE(InstrumentHoldsView(viewId));

    recorder().Clear();
    {
        RemoteSoundDatabaseView all(client.get(), nullptr);
        EXPECT_NE(all.GetViewId(), 0);
    }
    const auto plain = recorder().Only<Msg::CreateViewRequest>("CreateView");
    // Without a list object the request carries id 0 and no columns, not a default set filled in
    // by the client.
    EXPECT_EQ(plain.sound_list_object_id(), 0);
    EXPECT_EQ(plain.read_column_size(), 0);
    EXPECT_EQ(recorder().Methods(), (std::vector<std::string>{"CreateView", "DeleteView"}));
}

TEST_F(RemoteSoundDatabaseViewTest, EveryQuestionNamesTheViewAndAMissingViewAnswersNothing)
{
    RemoteSoundDatabaseView view(client.get(), nullptr);
    // The instrument still answers after this, but with a result other than OK. That differs from
    // no answer at all, which a later test covers.
    ASSERT_TRUE(DeleteInstrumentView(view.GetViewId()));
    recorder().Clear();

    EXPECT_EQ(view.CountResults(), 0);
    EXPECT_EQ(recorder().Only<Msg::CountResultsRequest>("CountResults").view_id(), view.GetViewId());

    // Each output holds what the answer holds: nothing.
    SoundDatabaseViewBase::RecordList records;
    // Filled beforehand so that an empty list afterwards shows the view cleared it. The outputs
    // below start filled for the same reason.
    records.Add()->set_id(5);
    // The count comes first and the start second: 50 is sent as the limit, 100 as the offset.
    view.ReadRecords(records, 50, 100);
    EXPECT_EQ(records.size(), 0);
    const auto read = recorder().Only<Msg::ReadRecordsRequest>("ReadRecords");
    EXPECT_EQ(read.view_id(), view.GetViewId());
    EXPECT_EQ(read.offset(), 100);
    EXPECT_EQ(read.limit(), 50);

    // Ids travel as pairs of start and end, with the end not included, so the single id 41 is sent
    // as 41, 42. A missing row gives -1.
    EXPECT_EQ(view.GetIndexOfRowID(41), -1);
    SparseSet<int64_t> rowIds;
    // Covers 3, 4 and 5. With the single 9 added, the request lists the bounds 3, 6, 9, 10 rather
    // than the four ids.
    rowIds.Insert(3, 6);
    rowIds.Insert(9);
    SparseSet<int32_t> indexes;
    indexes.Insert(7);
    view.GetIndexesOfRowIDs(rowIds, indexes);
    EXPECT_TRUE(indexes.IsEmpty());
    const auto lookups = recorder().Requests<Msg::GetIndexOfRowIDRequest>("GetIndexOfRowID");
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(std::vector<int64_t>(lookups[0].row_id().begin(), lookups[0].row_id().end()),
              (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(std::vector<int64_t>(lookups[1].row_id().begin(), lookups[1].row_id().end()),
              (std::vector<int64_t>{3, 6, 9, 10}));

    SparseSet<int32_t> asked;
    // The indexes 0 to 3, sent as the bounds 0 and 4.
    asked.Insert(0, 4);
    SparseSet<int64_t> answered;
    answered.Insert(99);
    view.GetRowIDOfIndex(asked, answered);
    EXPECT_TRUE(answered.IsEmpty());
    std::vector<int64_t> vector{1, 2};
    view.GetRowIDVectorOfIndex(asked, vector);
    EXPECT_TRUE(vector.empty());
    for (const char* method : {"GetRowIDOfIndex", "GetRowIDVectorOfIndex"}) {
        const std::vector<std::string> raw = recorder().Raw(method);
        ASSERT_EQ(raw.size(), 1u) << method;
        // Both methods take the same request type, so one parser serves for the two.
        Msg::GetRowIDOfIndexRequest request;
        ASSERT_TRUE(request.ParseFromString(raw.front()));
        EXPECT_EQ(request.view_id(), view.GetViewId()) << method;
        EXPECT_EQ(std::vector<int32_t>(request.index().begin(), request.index().end()), (std::vector<int32_t>{0, 4}))
            << method;
    }
    // Row id 0 stands for no row, as -1 does for an index.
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
    const auto columnsSent = recorder().Only<Msg::SetReadColumnsRequest>("SetReadColumns");
    EXPECT_EQ(columnsSent.view_id(), view.GetViewId());
    EXPECT_EQ(columnsSent.read_column(0), Db::COLUMN_RATING);
    EXPECT_TRUE(MessageDifferencer::Equals(
        recorder().Only<Msg::SetSortConditionRequest>("SetSortCondition").sort_condition(), sort));
    EXPECT_EQ(recorder().Only<Msg::SetSearchConditionRequest>("SetSearchCondition").search_condition().keyword(),
              "bell");
}

TEST_F(RemoteSoundDatabaseViewTest, AQuestionWithoutAnAnswerLeavesItsOutputAsItWas)
{
    RemoteSoundDatabaseView view(client.get(), nullptr);
    // Shortened only after the view exists, so that its creation is not subject to the tight
    // limit.
    client->SetShortDeadlineMs(kShortDeadlineForTestsMs);

    // The answer is held back while the lambda runs, so the call can return only by giving up. The
    // count is then 0, the same as for an empty view.
    EXPECT_TRUE(EndsWhileHeld(recorder(), "CountResults", [&] { EXPECT_EQ(view.CountResults(), 0); }));
    SoundDatabaseViewBase::RecordList records;
    records.Add()->set_id(5);
    EXPECT_TRUE(EndsWhileHeld(recorder(), "ReadRecords", [&] { view.ReadRecords(records, 50, 0); }));
    // The record put in beforehand is still there. A caller that reuses its output cannot tell
    // from it whether the question was answered.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.Get(0).id(), 5);

    SparseSet<int32_t> indexes;
    indexes.Insert(7);
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetIndexOfRowID", [&] {
        EXPECT_EQ(view.GetIndexOfRowID(41), -1);
        SparseSet<int64_t> rowIds;
        rowIds.Insert(3, 6);
        view.GetIndexesOfRowIDs(rowIds, indexes);
    }));
    // Still the one index inserted above; two ids were in question, and neither the failure nor
    // the earlier single lookup touched the set.
    EXPECT_EQ(indexes.Count(), 1u);

    SparseSet<int32_t> asked;
    asked.Insert(0, 4);
    SparseSet<int64_t> answered;
    answered.Insert(99);
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetRowIDOfIndex", [&] {
        view.GetRowIDOfIndex(asked, answered);
        EXPECT_EQ(view.GetRowIDAtIndex(0), 0);
    }));
    EXPECT_EQ(answered.Count(), 1u);
    std::vector<int64_t> vector{1, 2};
    EXPECT_TRUE(EndsWhileHeld(recorder(), "GetRowIDVectorOfIndex", [&] { view.GetRowIDVectorOfIndex(asked, vector); }));
    EXPECT_EQ(vector, (std::vector<int64_t>{1, 2}));
}

TEST_F(RemoteSoundDatabaseViewTest, QuestionsTakeTheShortDeadlineAndTheDeletionItsOwn)
{
    // Held by pointer so that the destructor can be run inside the lambda at the end, while its
    // request is held back.
    auto view = std::make_unique<RemoteSoundDatabaseView>(client.get(), nullptr);
    // The two limits differ, so a question that ends in time shows that it follows the short one.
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
    // Asks for the count once, so the cache has a known number that the notice must make it
    // forget.
    EXPECT_EQ(cache->GetCount(), 0);
    CountingListener listener;
    view.AddListener(&listener);
    // From here on, a recorded count request can only come from the cache asking again.
    recorder().Clear();

    Msg::ServerPublishMessage other;
    other.mutable_sound_library_sound_added();
    view.HandleServerMessage(other);
    EXPECT_EQ(listener.updates, 0) << "only the view's own notice counts";
    Msg::ServerPublishMessage updated;
    updated.mutable_sound_database_view_updated();
    view.HandleServerMessage(updated);
    EXPECT_EQ(listener.updates, 1);
    // The new count is 0, so index 0 is past the end and no records are requested; that is why
    // CountResults stands alone below.
    EXPECT_EQ(cache->GetRecord(0), nullptr);
    EXPECT_EQ(recorder().Methods(), std::vector<std::string>{"CountResults"}) << "the count is asked for again";
    view.RemoveListener(&listener);

    // The cache follows the connection's library and goes with it.
    client->Disconnect();
    // The cache belongs to the view and is gone now, so the pointer taken above must not be used
    // after the disconnect.
    EXPECT_EQ(view.GetCache(), nullptr);
}

} // namespace
} // namespace Corvane::Testing
