/*
 * Runs a real server per test and drives its sound library service through RPC stubs, checking
 * results, view counts and published notices. Helpers wrap the view calls so that a test can act
 * as several connections, over TCP or in process, and from several loopback source addresses.
 * Because a view lives only as long as the connection that made it, the tests hold their
 * connection objects until the last check. The first half covers ownership, limits and which view
 * gives way when room is short; the second half covers what views, records and sample collections
 * answer. Tests that count notices sync the subscriber before the change they watch and collect
 * afterwards.
 */
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MonolithicPcmFile.h"
#include "ObjectId.h"
#include "SoundLibraryServiceFixture.h"
#include "SoundLibraryServiceImpl.h"

namespace sound_library_service_view_test {

using namespace Corvane;
using namespace Corvane::Testing;
using namespace TavuProtocolMessage;
namespace Db = TavuProtocolMessage::SoundDatabase;
namespace fs = std::filesystem;

namespace {

// Adds view helpers to the fixture's server, stub and subscriber. Those that take a stub work on
// that stub's connection, which matters because the same view id answers differently on another
// one; the others use the fixture's own stub.
class SoundLibraryServiceViewTest : public SoundLibraryServiceFixture
{
protected:
    // Makes a view with no conditions on the fixture's own connection, so it covers every record.
    // A failure is reported here, but the test goes on with whatever id came back.
    int64_t CreatePlainView()
    {
        CreateViewResponse response;
        stub.CreateView(CreateViewRequest(), &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        // Zero is the id that comes with a refusal, so a real view must not have it.
        EXPECT_NE(response.view_id(), 0);
        return response.view_id();
    }

    int64_t Count(int64_t viewId, QueryResult expected = RESULT_OK) { return CountBy(stub, viewId, expected); }
    // Checks the result code itself, so many callers ignore the returned count and use the call
    // only to ask whether a view still exists for that connection: RESULT_OK if so,
    // RESULT_NO_OBJECT if it is gone or belongs to another.
    static int64_t CountBy(SoundLibraryService_Stub& by, int64_t viewId, QueryResult expected = RESULT_OK)
    {
        CountResultsRequest request;
        request.set_view_id(viewId);
        CountResultsResponse response;
        by.CountResults(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), expected);
        return response.count();
    }
    // Returns the whole response unchecked, since callers expect refusals as often as successes
    // and need both the result and the id.
    static CreateViewResponse CreateBy(SoundLibraryService_Stub& by, const CreateViewRequest& request = {})
    {
        CreateViewResponse response;
        by.CreateView(request, &response, kDeadlineMs);
        return response;
    }
    // Hands back the result without an expectation, because some callers delete a view they do not
    // own and look for RESULT_NO_OBJECT.
    static QueryResult DeleteBy(SoundLibraryService_Stub& by, int64_t viewId)
    {
        DeleteViewRequest request;
        request.set_view_id(viewId);
        DeleteViewResponse response;
        by.DeleteView(request, &response, kDeadlineMs);
        return response.result();
    }
    // Asks the service object inside this process rather than a stub, so the number spans the
    // views of all connections and hosts.
    size_t NumViews() { return server->GetServer().GetSoundLibraryService()->GetNumViews(); }

    using Connection = StubConnection<SoundLibraryService_Stub>;
    // A TCP connection from a source address of this machine: to the service, a host of
    // that address.
    struct HostConnection
    {
        HostConnection(RunningServer& server, const std::string& source)
            : channel(server.GetClientApplication().create_rpc_channel(
                "tcp://" + source + ":0;127.0.0.1:" + std::to_string(server.GetPort()))),
              stub(channel.get())
        {
        }
        // Must be declared before the stub: members are initialised in this order and the stub is
        // built from the channel's raw pointer. Destruction runs the other way, so the stub goes
        // first.
        std::unique_ptr<rpcz::rpc_channel> channel;
        SoundLibraryService_Stub stub;
    };
    // Opens connections from the source address, each making as many views as it may,
    // until they hold `wanted`; answers the connections, the views made in order.
    std::vector<std::unique_ptr<HostConnection>> FillFrom(const std::string& source, size_t wanted,
                                                          std::vector<int64_t>& made)
    {
        // The caller has to keep the returned vector alive; dropping it closes the connections,
        // and their views go with them.
        std::vector<std::unique_ptr<HostConnection>> connections;
        // Has no step of its own, as the inner loop advances `held`. With 16 views to a
        // connection, 63 wanted views give connections of 16, 16, 16 and 15.
        for (size_t held = 0; held < wanted;) {
            connections.push_back(std::make_unique<HostConnection>(*server, source));
            for (size_t i = 0; i < SoundLibraryServiceImpl::kMaxViewsPerConnection && held < wanted; ++i, ++held) {
                const CreateViewResponse view = CreateBy(connections.back()->stub);
                // A refused view is reported but still counted in `held`, so the loop ends even
                // when the service refuses everything.
                EXPECT_EQ(view.result(), RESULT_OK) << source << ", view " << held;
                made.push_back(view.view_id());
            }
        }
        return connections;
    }
};

// A view is its connection's own: another connection that names its id finds nothing and
// changes nothing, also when it deletes it. Ids are counted, no addresses.
TEST_F(SoundLibraryServiceViewTest, AViewIsItsConnectionsOwn)
{
    ImportPrograms("In", {"Pad", "Lead"});
    // Ownership has to hold for both transports, since the server learns who is calling in a
    // different way for each. The second pass reuses the same server, so ids carry on from the
    // first.
    for (bool overTcp : {false, true}) {
        SCOPED_TRACE(overTcp ? "tcp" : "inproc");
        Connection own(*server, overTcp);
        Connection other(*server, overTcp);
        const int64_t view = CreateBy(own.stub).view_id();
        ASSERT_NE(view, 0);
        // A second view takes the very next number, which shows that ids come from a counter. It
        // is deleted at once so that the final count can reach zero.
        EXPECT_EQ(CreateBy(own.stub).view_id(), view + 1);
        DeleteBy(own.stub, view + 1);

        CountBy(other.stub, view, RESULT_NO_OBJECT);
        SetSearchConditionRequest search;
        search.set_view_id(view);
        // The keyword would match only one of the two programs. Had the foreign search been
        // applied, the owner would count 1 below instead of 2.
        search.mutable_search_condition()->set_keyword("Pad");
        SetSearchConditionResponse searched;
        other.stub.SetSearchCondition(search, &searched, kDeadlineMs);
        EXPECT_EQ(searched.result(), RESULT_NO_OBJECT);
        EXPECT_EQ(DeleteBy(other.stub, view), RESULT_NO_OBJECT);

        EXPECT_EQ(CountBy(own.stub, view), 2) << "neither the search nor the delete reached it";
        EXPECT_EQ(DeleteBy(own.stub, view), RESULT_OK);
    }
    EXPECT_EQ(NumViews(), 0u);
}

// A connection holds a few views and the service a few hundred; past either a CreateView
// is refused, and a view that goes makes room again.
TEST_F(SoundLibraryServiceViewTest, ViewsAreBoundedPerConnectionAndInAll)
{
    // Keeps every connection open until the end of the test. A closed one would give its views
    // back and the service would never stay full.
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<int64_t> first;
    // Each pass fills one connection to its limit, so the loop ends exactly at the service's limit
    // only if that is a multiple of the connection's.
    while (NumViews() < SoundLibraryServiceImpl::kMaxViews) {
        connections.push_back(std::make_unique<Connection>(*server, false));
        for (size_t i = 0; i < SoundLibraryServiceImpl::kMaxViewsPerConnection; ++i) {
            const CreateViewResponse made = CreateBy(connections.back()->stub);
            ASSERT_EQ(made.result(), RESULT_OK) << "view " << i;
            if (i == 0)
                first.push_back(made.view_id());
        }
        // One view more than the connection may hold. Except on the last pass the service still
        // has room, so it is the connection's limit that refuses.
        const CreateViewResponse refused = CreateBy(connections.back()->stub);
        EXPECT_EQ(refused.result(), RESULT_MEMORY_ERROR);
        EXPECT_EQ(refused.view_id(), 0);
    }
    EXPECT_EQ(NumViews(), SoundLibraryServiceImpl::kMaxViews);
    // This connection holds nothing yet, so only the service's total can refuse it. In-process
    // connections are refused here, where the TCP hosts of the next test make others give way.
    Connection late(*server, false);
    EXPECT_EQ(CreateBy(late.stub).result(), RESULT_MEMORY_ERROR) << "the service holds its most";

    ASSERT_EQ(DeleteBy(connections.front()->stub, first.front()), RESULT_OK);
    EXPECT_EQ(CreateBy(late.stub).result(), RESULT_OK);
    // The first connection is now one below its own limit, but the late one took the freed place,
    // so the total refuses it.
    EXPECT_EQ(CreateBy(connections.front()->stub).result(), RESULT_MEMORY_ERROR);
}

// One host holds a few connections' worth of views, which leaves room for a client of
// another. Hosts that fill the service together give way to a newcomer of a host with
// fewer, the host that holds the most its oldest view, but not to one of a host that holds
// about as many: that host's own views make room for it, so a host that has just given a
// view away still serves its own next client.
TEST_F(SoundLibraryServiceViewTest, AFullServiceGivesWayToAnotherHost)
{
    // Ids in the order they were made, so index 0 is the host's oldest view and index 16 the first
    // one of its second connection.
    std::vector<int64_t> floodViews;
    const std::vector<std::unique_ptr<HostConnection>> flood =
        FillFrom("127.0.0.1", SoundLibraryServiceImpl::kMaxViewsPerHost, floodViews);
    // Opened while the first host already holds its most, to show that one host's limit does not
    // shut out another.
    HostConnection other(*server, "127.0.0.2");
    const CreateViewResponse otherView = CreateBy(other.stub);
    ASSERT_EQ(otherView.result(), RESULT_OK);
    EXPECT_NE(otherView.view_id(), 0);

    // Three more hosts fill the service, the first of them with the view it has.
    std::vector<int64_t> made;
    // Holds the connections of the three further hosts, as their views must stay for the service
    // to remain full.
    std::vector<std::vector<std::unique_ptr<HostConnection>>> hosts;
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        hosts.push_back(FillFrom(source, SoundLibraryServiceImpl::kMaxViewsPerHost - (hosts.empty() ? 1 : 0), made));
    // Four hosts at 64 views each make up the service's 256, so the next view from anywhere needs
    // another to go.
    ASSERT_EQ(NumViews(), SoundLibraryServiceImpl::kMaxViews);

    // A fifth host with no views. The total must stay the same afterwards: one view went for the
    // one that came.
    HostConnection newcomer(*server, "127.0.0.5");
    EXPECT_EQ(CreateBy(newcomer.stub).result(), RESULT_OK);
    EXPECT_EQ(NumViews(), SoundLibraryServiceImpl::kMaxViews);
    // Every host held as many; the first of them gave its oldest.
    CountBy(flood.front()->stub, floodViews.front(), RESULT_NO_OBJECT);
    // Only the oldest was taken; the next view of the same connection still answers.
    CountBy(flood.front()->stub, floodViews[1]);
    CountBy(other.stub, otherView.view_id());
    // The first host now holds 63 and the other full ones 64. That gap is too small to take from
    // them, so this new connection is served at the expense of its own host.
    HostConnection again(*server, "127.0.0.1");
    const CreateViewResponse own = CreateBy(again.stub);
    ASSERT_EQ(own.result(), RESULT_OK) << "its host holds nearly as many as the most: its own views make room";
    EXPECT_EQ(NumViews(), SoundLibraryServiceImpl::kMaxViews);
    // Of its own host, the oldest view of a connection that held the most gave way.
    const size_t secondsFirst = SoundLibraryServiceImpl::kMaxViewsPerConnection;
    // The first connection is down to 15 views and the second still has 16, so the second is the
    // fullest and loses its oldest, index 16.
    CountBy(flood[1]->stub, floodViews[secondsFirst], RESULT_NO_OBJECT);
    CountBy(flood[1]->stub, floodViews[secondsFirst + 1]);
    CountBy(flood.front()->stub, floodViews[1]);
    CountBy(other.stub, otherView.view_id());
    // The last host's first view: after the 63 of the first and the 64 of the second.
    CountBy(hosts[2].front()->stub, made[2 * SoundLibraryServiceImpl::kMaxViewsPerHost - 1]);
    CountBy(again.stub, own.view_id());
}

// How a host's views lie over its connections.
struct HostShape
{
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    size_t connections;
    size_t viewsEach;
};

// GoogleTest finds this by argument-dependent lookup and prints the shape's name in failure
// messages; otherwise it would dump the struct's raw bytes.
void PrintTo(const HostShape& shape, std::ostream* out)
{
    *out << shape.name;
}

// Two extremes with the same total of 64 views: connections at their own limit, and connections so
// small that none stands out as the fullest.
const HostShape kFullHostShapes[] = {
    {"FourFullConnections", 4, SoundLibraryServiceImpl::kMaxViewsPerConnection},
    {"SixtyFourConnectionsOfOneView", SoundLibraryServiceImpl::kMaxViewsPerHost, 1},
};

class FullHosts : public SoundLibraryServiceViewTest, public ::testing::WithParamInterface<HostShape>
{
};

// A host that holds its most still gives a newcomer of its own a view, whatever shape its
// connections take: the oldest view of its connection that holds the most gives way and
// answers RESULT_NO_OBJECT to its owner, and the host keeps its most. Here the host is the
// address of the application's own machine.
TEST_P(FullHosts, GiveWayToANewcomerOfTheirOwn)
{
    const HostShape& shape = GetParam();
    // Guards the table above: a shape that left the host below its limit would let the newcomer in
    // without anything giving way.
    ASSERT_EQ(shape.connections * shape.viewsEach, SoundLibraryServiceImpl::kMaxViewsPerHost);
    std::vector<std::unique_ptr<HostConnection>> held;
    // Ids grouped by connection, so viewsOf[c][v] is view v of held[c] and can be asked for on the
    // stub that owns it.
    std::vector<std::vector<int64_t>> viewsOf;
    for (size_t c = 0; c < shape.connections; ++c) {
        held.push_back(std::make_unique<HostConnection>(*server, "127.0.0.1"));
        viewsOf.emplace_back();
        for (size_t v = 0; v < shape.viewsEach; ++v) {
            const CreateViewResponse view = CreateBy(held.back()->stub);
            ASSERT_EQ(view.result(), RESULT_OK) << "connection " << c << ", view " << v;
            viewsOf.back().push_back(view.view_id());
        }
    }

    HostConnection newcomer(*server, "127.0.0.1");
    std::vector<int64_t> made;
    // Two views, because the choice has to move on. With four full connections the first loses one
    // and drops to 15, so the second is fullest next; with single views all tie, and the older
    // goes first.
    for (int i = 0; i < 2; ++i) {
        const CreateViewResponse view = CreateBy(newcomer.stub);
        ASSERT_EQ(view.result(), RESULT_OK) << "the newcomer's view " << i;
        made.push_back(view.view_id());
        EXPECT_EQ(NumViews(), SoundLibraryServiceImpl::kMaxViewsPerHost);
    }
    // The first connection held as many as any and the oldest view; then the second did.
    CountBy(held[0]->stub, viewsOf[0][0], RESULT_NO_OBJECT);
    CountBy(held[1]->stub, viewsOf[1][0], RESULT_NO_OBJECT);
    // The third connection was not reached by two evictions in either shape.
    CountBy(held[2]->stub, viewsOf[2][0]);
    // Only a connection with several views has a second one to check; in the other shape index 1
    // would be out of range.
    if (shape.viewsEach > 1)
        CountBy(held[0]->stub, viewsOf[0][1]);
    for (const int64_t view : made)
        CountBy(newcomer.stub, view);
}

// The lambda names each case after its shape instead of an index.
INSTANTIATE_TEST_SUITE_P(Shapes, FullHosts, ::testing::ValuesIn(kFullHostShapes),
                         [](const ::testing::TestParamInfo<HostShape>& info) { return info.param.name; });

// Conditions and column lists past their bounds are refused, whether a view is made with
// them or they are set later; the view keeps what it had.
TEST_F(SoundLibraryServiceViewTest, OversizedViewSettingsAreRefused)
{
    ImportPrograms("In", {"Pad", "Lead"});
    // Stays 16 bytes below the limit, leaving room for what the condition needs around the keyword
    // itself. This view must be accepted, so that the refusals below are about size alone.
    const std::string longest(SoundLibraryServiceImpl::kMaxConditionBytes - 16, 'x');
    const std::string tooLong(SoundLibraryServiceImpl::kMaxConditionBytes + 1, 'x');
    CreateViewRequest fits;
    fits.mutable_search_condition()->set_keyword(longest);
    const CreateViewResponse made = CreateBy(stub, fits);
    ASSERT_EQ(made.result(), RESULT_OK);
    EXPECT_EQ(Count(made.view_id()), 0);

    CreateViewRequest keyword;
    keyword.mutable_search_condition()->set_keyword(tooLong);
    // A thousand short tags, none of them long alone, so a check on single strings would let this
    // through.
    CreateViewRequest tags;
    for (int i = 0; i < 1000; ++i)
        tags.mutable_search_condition()->add_tag_group()->add_tag("tag " + std::to_string(i));
    // Each key takes at least one byte once encoded, so this many keys exceed the limit without
    // any text at all.
    CreateViewRequest sort;
    for (size_t i = 0; i < SoundLibraryServiceImpl::kMaxConditionBytes; ++i)
        sort.mutable_sort_condition()->add_sort_key_order()->set_key(Db::SortCondition::KEY_NAME);
    CreateViewRequest columns;
    // The `<=` adds one column more than the limit allows.
    for (int i = 0; i <= SoundLibraryServiceImpl::kMaxReadColumns; ++i)
        columns.add_read_column(Db::COLUMN_NAME);
    for (const CreateViewRequest* refused : {&keyword, &tags, &sort, &columns}) {
        const CreateViewResponse response = CreateBy(stub, *refused);
        EXPECT_EQ(response.result(), RESULT_WRONG_PARAMETER);
        EXPECT_EQ(response.view_id(), 0);
    }
    // Only the accepted view is left; the four refused requests left none behind.
    EXPECT_EQ(NumViews(), 1u);

    SetSearchConditionRequest search;
    search.set_view_id(made.view_id());
    search.mutable_search_condition()->set_keyword(tooLong);
    SetSearchConditionResponse searched;
    stub.SetSearchCondition(search, &searched, kDeadlineMs);
    EXPECT_EQ(searched.result(), RESULT_WRONG_PARAMETER);
    SetReadColumnsRequest read;
    read.set_view_id(made.view_id());
    *read.mutable_read_column() = columns.read_column();
    SetReadColumnsResponse readSet;
    stub.SetReadColumns(read, &readSet, kDeadlineMs);
    EXPECT_EQ(readSet.result(), RESULT_WRONG_PARAMETER);
    // Zero also shows the condition was not dropped, since a view without one would count both
    // programs.
    EXPECT_EQ(Count(made.view_id()), 0) << "the view still searches for what it did";
}

// The views of a connection that has closed go with it.
TEST_F(SoundLibraryServiceViewTest, AClosedConnectionsViewsGo)
{
    constexpr size_t kViews = 3;
    Connection staying(*server, true);
    ASSERT_EQ(CreateBy(staying.stub).result(), RESULT_OK);
    {
        // Lives only in this block, so its end closes the connection while the one outside stays
        // open as the control.
        Connection leaving(*server, true);
        for (size_t i = 0; i < kViews; ++i)
            ASSERT_EQ(CreateBy(leaving.stub).result(), RESULT_OK);
    }
    ASSERT_EQ(NumViews(), kViews + 1);
    // The close reaches the server in a moment; the sweep is bounded in time only to fail.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (NumViews() != 1 && std::chrono::steady_clock::now() < deadline) {
        // Calls the sweep by hand with the server's own clock, so the test does not depend on when
        // the server would do it itself.
        server->GetServer().SweepClients(Server::GetClockMs());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(NumViews(), 1u);
}

TEST_F(SoundLibraryServiceViewTest, AViewFollowsAnImportAndEveryChangeIsPublished)
{
    // Comes before the view and the import so that the notices of both can be collected below.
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
    // One notice covers the whole import, not one for each program.
    ASSERT_EQ(CountNotices(notices, Message::kSoundLibrarySoundAdded, Server::kServerObjectId), 1u);
    for (const Message& notice : notices) {
        if (notice.has_sound_library_sound_added()) {
            // The ids form a half-open range: 1 and 3 stand for rows 1 and 2.
            EXPECT_EQ(std::vector<int64_t>(notice.sound_library_sound_added().id_range().begin(),
                                           notice.sound_library_sound_added().id_range().end()),
                      (std::vector<int64_t>{1, 3}));
        }
    }
    // At least one, as the number of updates a view publishes during an import is not fixed here.
    EXPECT_GE(CountNotices(notices, Message::kSoundDatabaseViewUpdated, view), 1u);

    EXPECT_EQ(Count(view), 2);
    ReadRecordsRequest read;
    read.set_view_id(view);
    read.set_limit(10);
    ReadRecordsResponse records;
    stub.ReadRecords(read, &records, kDeadlineMs);
    ASSERT_EQ(records.record_size(), 2);
    // Without a sort condition the records come in the order they were imported, Pad as row 1 and
    // Lead as row 2.
    EXPECT_EQ(records.record(0).info().name(), "Pad");
    EXPECT_EQ(records.record(1).info().name(), "Lead");

    // A client's range over every id is answered from the view's rows.
    GetIndexOfRowIDRequest indexes;
    indexes.set_view_id(view);
    indexes.add_row_id(1);
    // The pair is a half-open range of row ids, far wider than the table. It is cut to the rows
    // that exist and comes back as the index range 0 to 2.
    indexes.add_row_id(int64_t(1) << 62);
    GetIndexOfRowIDResponse found;
    stub.GetIndexOfRowID(indexes, &found, kDeadlineMs);
    EXPECT_EQ(std::vector<int32_t>(found.index().begin(), found.index().end()), (std::vector<int32_t>{0, 2}));
    indexes.clear_row_id();
    // Rows 7 and 8 do not exist, so the answer is empty rather than an empty range such as 0, 0.
    indexes.add_row_id(7);
    indexes.add_row_id(9);
    stub.GetIndexOfRowID(indexes, &found, kDeadlineMs);
    EXPECT_EQ(found.index_size(), 0);

    GetRowIDVectorOfIndexRequest vector;
    vector.set_view_id(view);
    // Two ranges of indexes. The one from 2 to 3 lies past the two rows and adds nothing; the one
    // from 0 to 1 gives row 1. The answer lists single row ids, not ranges.
    for (const int32_t bound : {2, 3, 0, 1})
        vector.add_index(bound);
    GetRowIDVectorOfIndexResponse rows;
    stub.GetRowIDVectorOfIndex(vector, &rows, kDeadlineMs);
    EXPECT_EQ(std::vector<int64_t>(rows.row_id().begin(), rows.row_id().end()), (std::vector<int64_t>{1}));

    GetRowIDOfIndexRequest ofIndex;
    ofIndex.set_view_id(view);
    ofIndex.add_index(0);
    // An end at the largest int32 is clipped to the last row, so index range 0 to 2 becomes row
    // range 1 to 3.
    ofIndex.add_index(std::numeric_limits<int32_t>::max());
    GetRowIDOfIndexResponse rowRanges;
    stub.GetRowIDOfIndex(ofIndex, &rowRanges, kDeadlineMs);
    EXPECT_EQ(std::vector<int64_t>(rowRanges.row_id().begin(), rowRanges.row_id().end()), (std::vector<int64_t>{1, 3}));
}

TEST_F(SoundLibraryServiceViewTest, ConditionChangesArePublishedBeforeTheAnswerAndDeletedViewsAreGone)
{
    ImportPrograms("In", {"Pad", "Lead"});
    const int64_t view = CreatePlainView();
    // Follows the import and the new view, so that the single notice expected below belongs to the
    // sort change.
    subscriber.Sync();
    SetSortConditionRequest sort;
    sort.set_view_id(view);
    SetSortConditionResponse sorted;
    stub.SetSortCondition(sort, &sorted, kDeadlineMs);
    EXPECT_EQ(sorted.result(), RESULT_OK);
    // Collected right after the answer, with no waiting loop. The request carries no sort keys,
    // yet setting it still publishes one update.
    EXPECT_EQ(CountNotices(CollectNotices(), Message::kSoundDatabaseViewUpdated, view), 1u);

    DeleteViewRequest remove;
    remove.set_view_id(view);
    DeleteViewResponse removed;
    stub.DeleteView(remove, &removed, kDeadlineMs);
    EXPECT_EQ(removed.result(), RESULT_OK);
    // Deleting twice is harmless but not silent: the second call finds no view.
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
    // No list has this id. The service does not refuse it but falls back to all records, hence the
    // count of 1.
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
    // Even a miss carries a record, so a client has to look at the result and not at whether a
    // record is present.
    EXPECT_TRUE(response.has_record());

    // The uuid decides here, although the same request was given row 77 before.
    request.set_uuid(BytesOf(NumberedUuid(1)));
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.record().id(), 1);
    // Cut to 15 of 16 bytes: a malformed uuid is a wrong parameter, not a missing object.
    request.set_uuid(BytesOf(NumberedUuid(1)).substr(0, 15));
    stub.ReadRecord(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_WRONG_PARAMETER);
    // Names neither a row nor a uuid, which has a result of its own.
    stub.ReadRecord(ReadRecordRequest(), &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_NOT_IMPLEMENTED);

    ReadMultipleRecordsRequest multiple;
    ReadMultipleRecordsResponse records;
    // Unlike the single read, an empty request is fine here and gives an empty answer.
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
        // The block ends this writer's life before the library looks at the folder.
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
    // The stored size includes what is written around the samples, so it exceeds the 4096 bytes of
    // data, while the RAM size is exactly those.
    EXPECT_GT(all.collection_info(0).storage_size_bytes(), 4096u);
    EXPECT_EQ(all.collection_info(0).ram_size_bytes(), 4096u);

    GetSampleCollectionUuidRequest byName;
    byName.set_name("No Such Bank");
    GetSampleCollectionUuidResponse uuid;
    stub.GetSampleCollectionUuid(byName, &uuid, kDeadlineMs);
    EXPECT_EQ(uuid.result(), RESULT_OK);
    // An unknown name is no error: the result is OK and the uuid is 16 zero bytes, so callers must
    // check the uuid.
    EXPECT_EQ(uuid.uuid(), std::string(16, '\0'));

    SetSampleCollectionPreloadRequest preload;
    preload.set_collection_uuid(bank.ToBytes());
    preload.set_preload(false);
    SetSampleCollectionPreloadResponse set;
    stub.SetSampleCollectionPreload(preload, &set, kDeadlineMs);
    // The repeat changes nothing, and neither does the short id after it, so one preload notice is
    // expected for three calls.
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
            // The added notice carries the uuid as text, while the preload notice below carries
            // its raw bytes.
            EXPECT_EQ(notice.sound_library_sample_collection_added().uuid(0), bank.ToText());
        }
        if (notice.has_sound_library_sample_collection_preload_changed()) {
            EXPECT_EQ(notice.sound_library_sample_collection_preload_changed().uuid(), bank.ToBytes());
            EXPECT_FALSE(notice.sound_library_sample_collection_preload_changed().preload());
        }
    }
    // Removing a collection also deletes its folder from disk.
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace sound_library_service_view_test
