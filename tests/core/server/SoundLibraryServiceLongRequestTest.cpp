#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/ObjectMessages.rpcz.h"
#include "LongRequestQueue.h"
#include "SoundLibraryServiceFixture.h"
#include "SoundLibraryServiceImpl.h"
#include "rpcz/server.h"

namespace sound_library_long_request_test {

using namespace Corvane;
using namespace Corvane::Testing;
using namespace TavuProtocolMessage;
namespace Db = TavuProtocolMessage::SoundDatabase;

namespace {

// The sanitizers run every step several times slower: the bound scales with them there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TESSARY_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TESSARY_TEST_SANITIZED 1
#endif
#endif
#ifdef TESSARY_TEST_SANITIZED
constexpr int32_t kSlowdown = 5;
#else
constexpr int32_t kSlowdown = 1;
#endif
// What a client may wait for the answer of a short request, whatever long work others asked for.
constexpr int32_t kShortDeadlineMs = 1000 * kSlowdown;
// Long requests wait for each other; these leave them all the time they need.
constexpr int32_t kLongDeadlineMs = 300000;
constexpr int kLongRequests = 8;
constexpr int kCopies = 1000;

class SoundLibraryLongRequestTest : public SoundLibraryServiceFixture
{
protected:
    // A channel to the server over TCP from the given local address.
    std::unique_ptr<rpcz::rpc_channel> ChannelFrom(const std::string& address)
    {
        return std::unique_ptr<rpcz::rpc_channel>(server->GetClientApplication().create_rpc_channel(
            "tcp://" + address + ":0;127.0.0.1:" + std::to_string(server->GetPort())));
    }

    static DuplicateSoundRequest Copies(int64_t rowId, int count)
    {
        DuplicateSoundRequest request;
        for (int i = 0; i < count; ++i)
            request.add_source_id(rowId);
        return request;
    }

    size_t LongRequests() { return server->GetServer().GetLongRequests().GetNumInFlight(); }

    bool AwaitLongRequests(size_t count)
    {
        return WaitFor([&] { return LongRequests() == count; });
    }

    // A one-copy duplicate on the main connection, sent from a thread of its own.
    std::thread Duplicate(DuplicateSoundResponse& answer, std::string& failure)
    {
        return std::thread([this, &answer, &failure] {
            try {
                stub.DuplicateSound(Copies(1, 1), &answer, kDeadlineMs);
            } catch (const rpcz::rpc_error& error) {
                failure = error.what();
            }
        });
    }
};

// Opens the gate and stops listening on every way out of a test.
struct GateInstalled
{
    explicit GateInstalled(SoundLibrary& library) : library(library) { library.AddDatabaseListener(&gate); }
    ~GateInstalled()
    {
        gate.Open();
        library.RemoveDatabaseListener(&gate);
    }
    SoundLibrary& library;
    AddedSoundsGate gate;
};

// The answer of a request handed to a service directly, as a product's stand-in for the
// sound library service hands its requests on: the result, or -1 for an rpc failure.
class DirectChannel : public rpcz::server_channel
{
public:
    explicit DirectChannel(std::shared_ptr<std::promise<int>> answer) : answer(std::move(answer)) {}
    void send_response(const google::protobuf::Message& response) override
    {
        answer->set_value(static_cast<const DuplicateSoundResponse&>(response).result());
    }
    void send_failure(int, const std::string&) override { answer->set_value(-1); }
    void send_raw_response(const std::string&) override { answer->set_value(-1); }

private:
    std::shared_ptr<std::promise<int>> answer;
};

// Counts the sounds that the library tells of as added.
class AddedSoundsCounter : public SoundLibraryBase::Listener
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet& ids) override { added += int64_t(ids.Count()); }
    std::atomic<int64_t> added{0};
};

// Where the long requests come from: the connections each sends by, and its local address.
struct LongRequestShape
{
    const char* name;
    // The requests go round this many connections.
    int connections;
    // Every other connection comes from 127.0.0.2.
    bool twoHosts;
};

void PrintTo(const LongRequestShape& shape, std::ostream* out)
{
    *out << shape.name;
}

const LongRequestShape kShapes[] = {
    {"AllOnOneConnection", 1, false},
    {"EachOnItsOwnConnectionFromTwoHosts", kLongRequests, true},
};

class LongRequestShapes : public SoundLibraryLongRequestTest, public ::testing::WithParamInterface<LongRequestShape>
{
};

// Eight duplicates of 1,000 copies each keep the library busy for many seconds; meanwhile
// IdentifyServer, from a connection of its own and from one of the busy ones, is answered
// within its 1 s deadline, and every duplicate completes.
TEST_P(LongRequestShapes, LeaveShortRequestsAnsweredWithinASecond)
{
    const LongRequestShape& shape = GetParam();
    ImportProgramsOrFail();
    std::vector<std::unique_ptr<rpcz::rpc_channel>> channels;
    for (int c = 0; c < shape.connections; ++c)
        channels.push_back(ChannelFrom(shape.twoHosts && c % 2 == 1 ? "127.0.0.2" : "127.0.0.1"));
    AddedSoundsCounter counter;
    Library().AddDatabaseListener(&counter);

    std::atomic<int> done{0};
    std::vector<DuplicateSoundResponse> answers(kLongRequests);
    std::vector<std::string> failures(kLongRequests);
    std::vector<std::thread> senders;
    for (int r = 0; r < kLongRequests; ++r)
        senders.emplace_back([&, r] {
            SoundLibraryService_Stub long_stub(channels[size_t(r % shape.connections)].get());
            try {
                long_stub.DuplicateSound(Copies(1 + r % 2, kCopies), &answers[size_t(r)], kLongDeadlineMs);
            } catch (const rpcz::rpc_error& error) {
                failures[size_t(r)] = error.what();
            }
            ++done;
        });

    ClientService_Stub own(channel.get());
    ClientService_Stub busy(channels.front().get());
    int probes = 0;
    int probesWhileBusy = 0;
    std::vector<std::string> late;
    // The probes begin once the library is at work on the copies.
    while (counter.added.load() == 0 && done.load() < kLongRequests)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (done.load() < kLongRequests) {
        for (ClientService_Stub* probe : {&own, &busy}) {
            const bool busyBefore = counter.added.load() < int64_t(kLongRequests) * kCopies;
            ClientIdentifyServerResponse identity;
            try {
                probe->IdentifyServer(ClientIdentifyServerRequest(), &identity, kShortDeadlineMs);
                EXPECT_FALSE(identity.api_name().empty());
            } catch (const rpcz::rpc_error& error) {
                late.push_back(std::string(probe == &own ? "own connection: " : "busy connection: ") + error.what());
            }
            ++probes;
            if (busyBefore && counter.added.load() < int64_t(kLongRequests) * kCopies)
                ++probesWhileBusy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& sender : senders)
        sender.join();
    Library().RemoveDatabaseListener(&counter);

    EXPECT_TRUE(late.empty()) << late.size() << " of " << probes << " probes unanswered, the first "
                              << (late.empty() ? "" : late.front());
    EXPECT_GT(probesWhileBusy, 0) << "no probe ran while the library copied";
    for (int r = 0; r < kLongRequests; ++r) {
        EXPECT_EQ(failures[size_t(r)], "") << "request " << r;
        EXPECT_EQ(answers[size_t(r)].result(), RESULT_OK) << "request " << r;
        EXPECT_EQ(answers[size_t(r)].result_id_size(), kCopies) << "request " << r;
        EXPECT_EQ(answers[size_t(r)].failed_id_size(), 0) << "request " << r;
    }
    EXPECT_EQ(counter.added.load(), int64_t(kLongRequests) * kCopies);
}

INSTANTIATE_TEST_SUITE_P(Senders, LongRequestShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<LongRequestShape>& info) { return info.param.name; });

// A connection whose long requests fill its share is told so at once; the ones it has
// queued complete.
TEST_F(SoundLibraryLongRequestTest, PastItsShareAConnectionIsAnsweredAMemoryError)
{
    ImportProgramsOrFail();
    GateInstalled installed(Library());
    constexpr size_t kShare = LongRequestQueue::kMaxPerConnection;
    std::vector<DuplicateSoundResponse> answers(kShare);
    std::vector<std::string> failures(kShare);
    std::vector<std::thread> senders;
    senders.push_back(Duplicate(answers[0], failures[0]));
    // The first holds the queue's thread in its notice. Every sender is joined below,
    // whatever fails.
    EXPECT_TRUE(installed.gate.WaitUntilReached());
    for (size_t i = 1; i < kShare; ++i)
        senders.push_back(Duplicate(answers[i], failures[i]));
    const bool queued = AwaitLongRequests(kShare);

    DuplicateSoundResponse refused;
    stub.DuplicateSound(Copies(1, 1), &refused, kDeadlineMs);
    installed.gate.Open();
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(queued) << LongRequests() << " long requests held";
    EXPECT_EQ(refused.result(), RESULT_MEMORY_ERROR);
    EXPECT_EQ(refused.result_id_size(), 0);
    for (size_t i = 0; i < kShare; ++i) {
        EXPECT_EQ(failures[i], "") << "request " << i;
        EXPECT_EQ(answers[i].result(), RESULT_OK) << "request " << i;
        EXPECT_EQ(answers[i].result_id_size(), 1) << "request " << i;
    }
}

// A stop answers the queued long requests with a failure and lets the running one finish
// and answer, before the rpc side goes; also those of a service that a product serves in
// the plain one's place. A restart takes long requests again.
TEST_F(SoundLibraryLongRequestTest, AStopAnswersEveryLongRequest)
{
    ImportProgramsOrFail();
    GateInstalled installed(Library());
    DuplicateSoundResponse running;
    DuplicateSoundResponse waiting;
    std::string runningFailure;
    std::string waitingFailure;
    std::thread first = Duplicate(running, runningFailure);
    EXPECT_TRUE(installed.gate.WaitUntilReached());
    std::thread second = Duplicate(waiting, waitingFailure);
    SoundLibraryServiceImpl standIn(&server->GetServer());
    const DuplicateSoundRequest standInRequest = Copies(1, 1);
    auto standInAnswer = std::make_shared<std::promise<int>>();
    std::future<int> standInResult = standInAnswer->get_future();
    standIn.DuplicateSound(standInRequest,
                           rpcz::reply_handle<DuplicateSoundResponse>(new DirectChannel(standInAnswer)));
    const bool queued = AwaitLongRequests(3);
    std::thread stopper([this] { server->GetServer().Stop(); });
    // Answered while the running one is still held.
    second.join();
    const bool standInAnswered = standInResult.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    installed.gate.Open();
    first.join();
    stopper.join();
    ASSERT_TRUE(queued) << LongRequests() << " long requests held";
    ASSERT_TRUE(standInAnswered);
    EXPECT_EQ(standInResult.get(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(waitingFailure, "");
    EXPECT_EQ(waiting.result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(runningFailure, "");
    EXPECT_EQ(running.result(), RESULT_OK);
    EXPECT_EQ(running.result_id_size(), 1);

    // A start afterwards serves them again.
    ASSERT_TRUE(server->GetServer().Start(server->GetPort(), "again", false, "127.0.0.1"));
    StubConnection<SoundLibraryService_Stub> again(*server, false);
    DuplicateSoundResponse copied;
    again.stub.DuplicateSound(Copies(1, 1), &copied, kDeadlineMs);
    EXPECT_EQ(copied.result(), RESULT_OK);
    EXPECT_EQ(copied.result_id_size(), 1);
}

// ---- range edits ----

constexpr int kEditedRows = 5000;
constexpr int kEdits = 3;
// A row outside the edited ones, which the probes read.
constexpr int64_t kProbedRow = kEditedRows + 1;
const std::vector<std::string> kStoredTags = {"Kept", "Tag 0", "Tag 1", "Tag 2"};

template <typename Request>
void SetEditedRows(Request& request)
{
    request.add_id_range(1);
    request.add_id_range(kEditedRows + 1);
}

// One kind of edit over the rows 1 to kEditedRows, as three clients send it at once.
struct RangeEdit
{
    const char* name;
    // The edit of the client with this index; the answer's result.
    QueryResult (*send)(SoundLibraryService_Stub& stub, int client);
    // What a row holds once every client's edit is done (present: whether it is still there).
    void (*check)(const SoundLibrary::Record& row, bool present);
};

void PrintTo(const RangeEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

std::vector<std::string> TagsOf(const SoundLibrary::Record& row)
{
    return std::vector<std::string>(row.info().tag().begin(), row.info().tag().end());
}

const RangeEdit kRangeEdits[] = {
    {"AddTag",
     [](SoundLibraryService_Stub& stub, int client) {
         AddTagRequest request;
         SetEditedRows(request);
         request.add_tag("Added " + std::to_string(client));
         AddTagResponse response;
         stub.AddTag(request, &response, kLongDeadlineMs);
         return response.result();
     },
     [](const SoundLibrary::Record& row, bool present) {
         ASSERT_TRUE(present);
         std::vector<std::string> tags = TagsOf(row);
         std::sort(tags.begin() + ptrdiff_t(kStoredTags.size()), tags.end());
         EXPECT_EQ(tags,
                   (std::vector<std::string>{"Kept", "Tag 0", "Tag 1", "Tag 2", "Added 0", "Added 1", "Added 2"}));
     }},
    {"RemoveTag",
     [](SoundLibraryService_Stub& stub, int client) {
         RemoveTagRequest request;
         SetEditedRows(request);
         request.add_tag("Tag " + std::to_string(client));
         RemoveTagResponse response;
         stub.RemoveTag(request, &response, kLongDeadlineMs);
         return response.result();
     },
     [](const SoundLibrary::Record& row, bool present) {
         ASSERT_TRUE(present);
         EXPECT_EQ(TagsOf(row), std::vector<std::string>{"Kept"});
     }},
    {"UpdateMetadata",
     [](SoundLibraryService_Stub& stub, int client) {
         UpdateMetadataRequest request;
         SetEditedRows(request);
         request.add_column_to_update(Db::COLUMN_AUTHOR);
         request.mutable_example_record()->mutable_info()->set_author("Author " + std::to_string(client));
         UpdateMetadataResponse response;
         stub.UpdateMetadata(request, &response, kLongDeadlineMs);
         return response.result();
     },
     [](const SoundLibrary::Record& row, bool present) {
         ASSERT_TRUE(present);
         EXPECT_EQ(row.info().author().rfind("Author ", 0), 0u) << row.info().author();
     }},
    {"UpdateObjectInfo",
     [](SoundLibraryService_Stub& stub, int client) {
         UpdateObjectInfoRequest request;
         for (int rowId = 1; rowId <= kEditedRows; ++rowId) {
             ObjectInfo& info = *request.add_object_info();
             info = SoundLibraryTestFiles::ProgramInfo(SoundLibraryTestFiles::NumberedUuid(rowId),
                                                       "Renamed " + std::to_string(client));
         }
         UpdateObjectInfoResponse response;
         stub.UpdateObjectInfo(request, &response, kLongDeadlineMs);
         return response.result();
     },
     [](const SoundLibrary::Record& row, bool present) {
         ASSERT_TRUE(present);
         EXPECT_EQ(row.info().name().rfind("Renamed ", 0), 0u) << row.info().name();
     }},
    {"DeleteSound",
     [](SoundLibraryService_Stub& stub, int) {
         DeleteSoundRequest request;
         SetEditedRows(request);
         DeleteSoundResponse response;
         stub.DeleteSound(request, &response, kLongDeadlineMs);
         return response.result();
     },
     [](const SoundLibrary::Record&, bool present) { EXPECT_FALSE(present); }},
};

class RangeEdits : public SoundLibraryLongRequestTest, public ::testing::WithParamInterface<RangeEdit>
{
};

// Counts the rows that the library tells of as changed or removed.
class EditedSoundsCounter : public SoundLibraryBase::Listener
{
public:
    void SoundsChanged(SoundLibraryBase*, const RowIdSet& ids) override { told += int64_t(ids.Count()); }
    void SoundsRemoved(SoundLibraryBase*, const RowIdSet& ids) override { told += int64_t(ids.Count()); }
    std::atomic<int64_t> told{0};
};

// Three clients of another host edit 5,000 rows each at once, which keeps the library busy
// for seconds; meanwhile a client's short requests are answered within their 1 s deadline
// (scaled under the sanitizers):
// one that needs an rpc worker only, a record read and a view count that need the library,
// and an object read that needs the engine context. Every edit completes.
TEST_P(RangeEdits, LeaveShortRequestsAnsweredWithinASecond)
{
    const RangeEdit& edit = GetParam();
    StorePrograms(1, kEditedRows + 1, kStoredTags);
    if (HasFatalFailure())
        return;
    std::vector<std::unique_ptr<rpcz::rpc_channel>> channels;
    for (int c = 0; c < kEdits; ++c)
        channels.push_back(ChannelFrom("127.0.0.2"));
    std::unique_ptr<rpcz::rpc_channel> probeChannel = ChannelFrom("127.0.0.1");
    ClientService_Stub identify(probeChannel.get());
    SoundLibraryService_Stub library(probeChannel.get());
    ObjectService_Stub objects(probeChannel.get());
    CreateViewResponse view;
    library.CreateView(CreateViewRequest(), &view, kDeadlineMs);
    ASSERT_EQ(view.result(), RESULT_OK);
    EditedSoundsCounter counter;
    Library().AddDatabaseListener(&counter);

    std::atomic<int> done{0};
    std::vector<QueryResult> results(kEdits, RESULT_GENERIC_FAILURE);
    std::vector<std::string> failures(kEdits);
    std::vector<std::thread> senders;
    for (int c = 0; c < kEdits; ++c)
        senders.emplace_back([&, c] {
            SoundLibraryService_Stub stub(channels[size_t(c)].get());
            try {
                results[size_t(c)] = edit.send(stub, c);
            } catch (const rpcz::rpc_error& error) {
                failures[size_t(c)] = error.what();
            }
            ++done;
        });

    int probes = 0;
    int probesWhileBusy = 0;
    std::vector<std::string> late;
    const auto probe = [&](const char* what, auto&& request) {
        try {
            EXPECT_EQ(request(), RESULT_OK) << what;
        } catch (const rpcz::rpc_error& error) {
            late.push_back(std::string(what) + ": " + error.what());
        }
    };
    while (done.load() < kEdits) {
        const bool busyBefore = counter.told.load() > 0;
        probe("IdentifyServer", [&] {
            ClientIdentifyServerResponse response;
            identify.IdentifyServer(ClientIdentifyServerRequest(), &response, kShortDeadlineMs);
            return response.api_name().empty() ? RESULT_GENERIC_FAILURE : RESULT_OK;
        });
        probe("ReadRecord", [&] {
            ReadRecordRequest request;
            request.set_row_id(kProbedRow);
            ReadRecordResponse response;
            library.ReadRecord(request, &response, kShortDeadlineMs);
            return response.result();
        });
        probe("CountResults", [&] {
            CountResultsRequest request;
            request.set_view_id(view.view_id());
            CountResultsResponse response;
            library.CountResults(request, &response, kShortDeadlineMs);
            return response.result();
        });
        probe("GetNumChildren", [&] {
            GetNumChildrenRequest request;
            request.mutable_object_path()->set_path("");
            GetNumChildrenResponse response;
            objects.GetNumChildren(request, &response, kShortDeadlineMs);
            return response.result();
        });
        ++probes;
        if (busyBefore && done.load() < kEdits)
            ++probesWhileBusy;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& sender : senders)
        sender.join();
    Library().RemoveDatabaseListener(&counter);

    EXPECT_TRUE(late.empty()) << late.size() << " of " << probes * 4 << " probes unanswered, the first "
                              << (late.empty() ? "" : late.front());
    EXPECT_GT(probesWhileBusy, 0) << "no probe ran while the library edited";
    for (int c = 0; c < kEdits; ++c) {
        EXPECT_EQ(failures[size_t(c)], "") << "client " << c;
        EXPECT_EQ(results[size_t(c)], RESULT_OK) << "client " << c;
    }
    for (const int64_t rowId : {int64_t(1), int64_t(kEditedRows / 2), int64_t(kEditedRows)}) {
        SCOPED_TRACE("row " + std::to_string(rowId));
        SoundLibrary::Record row;
        const bool present = Library().SelectRecordById(rowId, row);
        edit.check(row, present);
    }
    SoundLibrary::Record probed;
    ASSERT_TRUE(Library().SelectRecordById(kProbedRow, probed));
    EXPECT_EQ(TagsOf(probed), kStoredTags) << "a row outside the range stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Edits, RangeEdits, ::testing::ValuesIn(kRangeEdits),
                         [](const ::testing::TestParamInfo<RangeEdit>& info) { return info.param.name; });

// ---- a client that leaves ----

// A client that fills its host's share of long requests and then leaves has its queued
// requests dropped with it: they are not run, and their places go at once to a new client
// of its address.
TEST_F(SoundLibraryLongRequestTest, AGoneClientsQueuedRequestsAreDroppedAndFreeItsHostsPlaces)
{
    ImportProgramsOrFail();
    AddedSoundsCounter counter;
    Library().AddDatabaseListener(&counter);
    GateInstalled installed(Library());
    DuplicateSoundResponse running;
    std::string runningFailure;
    // Held in its notice, so that the leaving client's requests all wait their turn.
    std::thread first = Duplicate(running, runningFailure);
    EXPECT_TRUE(installed.gate.WaitUntilReached());

    constexpr size_t kLeaving = LongRequestQueue::kMaxPerHost;
    std::vector<std::unique_ptr<rpcz::rpc_channel>> leaving;
    leaving.push_back(ChannelFrom("127.0.0.2"));
    leaving.push_back(ChannelFrom("127.0.0.2"));
    const DuplicateSoundRequest copy = Copies(1, 1);
    std::vector<DuplicateSoundResponse> orphans(kLeaving);
    std::vector<std::unique_ptr<rpcz::rpc>> calls;
    for (size_t i = 0; i < kLeaving; ++i) {
        calls.push_back(std::make_unique<rpcz::rpc>());
        calls.back()->set_deadline_ms(kLongDeadlineMs);
        SoundLibraryService_Stub(leaving[i % leaving.size()].get())
            .DuplicateSound(copy, &orphans[i], calls.back().get(), nullptr);
    }
    const bool queued = AwaitLongRequests(1 + kLeaving);
    // The client leaves: its sockets close, and its calls end unanswered.
    leaving.clear();
    for (const std::unique_ptr<rpcz::rpc>& call : calls)
        call->wait();
    // The server sees the connections close in a moment; the wait is bounded only to fail.
    const bool dropped = WaitFor([&] {
        server->GetServer().SweepClients(Server::GetClockMs());
        return LongRequests() == 1;
    });

    std::unique_ptr<rpcz::rpc_channel> newcomerChannel = ChannelFrom("127.0.0.2");
    DuplicateSoundResponse newcomers;
    std::string newcomersFailure;
    std::atomic<bool> newcomerAnswered{false};
    std::thread newcomer([&] {
        try {
            SoundLibraryService_Stub(newcomerChannel.get()).DuplicateSound(copy, &newcomers, kLongDeadlineMs);
        } catch (const rpcz::rpc_error& error) {
            newcomersFailure = error.what();
        }
        newcomerAnswered = true;
    });
    // Queued behind the held one, or answered at once when refused.
    WaitFor([&] { return LongRequests() == 2 || newcomerAnswered.load(); });
    installed.gate.Open();
    first.join();
    newcomer.join();
    Library().RemoveDatabaseListener(&counter);

    ASSERT_TRUE(queued) << LongRequests() << " long requests held";
    EXPECT_TRUE(dropped) << LongRequests() << " long requests held after the client left";
    EXPECT_EQ(runningFailure, "");
    EXPECT_EQ(running.result_id_size(), 1);
    EXPECT_EQ(newcomersFailure, "");
    EXPECT_EQ(newcomers.result(), RESULT_OK);
    EXPECT_EQ(newcomers.result_id_size(), 1);
    EXPECT_EQ(counter.added.load(), 2) << "only the held request and the newcomer's made copies";
}

} // namespace
} // namespace sound_library_long_request_test
