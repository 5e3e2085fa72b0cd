#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LongRequestQueue.h"
#include "SoundLibraryServiceFixture.h"
#include "SoundLibraryServiceImpl.h"
#include "rpcz/server.h"

namespace sound_library_long_request_test {

using namespace Corvane;
using namespace Corvane::Testing;
using namespace TavuProtocolMessage;

namespace {

// What a client may wait for the answer of a short request, whatever long work others asked for.
constexpr int32_t kShortDeadlineMs = 1000;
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
