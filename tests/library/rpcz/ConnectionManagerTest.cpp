// The connection manager: deadlines, replies, workers, connects and binds, and the faults
// of stale requests and leaked sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "RpczTestSupport.h"
#include "TestPorts.h"
#include "rpcz/closure.h"
#include "rpcz/connection_manager.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/server.h"

namespace {

using rpcz::connection_manager;
using rpcz_test::Frames;

// Records every call of the response handlers it makes.
class HandlerLog
{
public:
    struct Call
    {
        std::string name;
        connection_manager::status status;
        Frames frames;
    };

    connection_manager::response_handler Make(const std::string& name)
    {
        return [this, name](connection_manager::status status, rpcz::message_iterator& iter) {
            Frames frames;
            while (iter.has_more())
                frames.push_back(rpcz::internal::message_to_string(iter.next()));
            condition.Notify([&] { calls.push_back(Call{name, status, frames}); });
        };
    }

    bool WaitForCalls(size_t count)
    {
        return condition.WaitFor([&] { return calls.size() >= count; });
    }

    std::vector<Call> Calls()
    {
        std::vector<Call> copy;
        condition.Notify([&] { copy = calls; });
        return copy;
    }

private:
    rpcz_test::Condition condition;
    std::vector<Call> calls;
};

rpcz::message_vector RequestFrames(const std::string& payload)
{
    rpcz::message_vector frames;
    frames.emplace_back(std::string("header"));
    frames.emplace_back(payload);
    return frames;
}

class ConnectionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        router.bind(kEndpoint);
        manager = std::make_unique<connection_manager>(context, 1);
        connection = manager->connect(kEndpoint);
    }

    void Send(const std::string& payload, std::int64_t deadline, const std::string& name, bool direct = false)
    {
        rpcz::message_vector frames = RequestFrames(payload);
        connection.send_request(frames, deadline, log.Make(name), direct);
    }

    Frames Receive()
    {
        Frames frames;
        EXPECT_TRUE(rpcz_test::ReceiveFrames(router, &frames));
        return frames;
    }

    void Reply(const Frames& request, const std::string& payload)
    {
        rpcz_test::SendFrames(router, {request[0], "", request[2], "", payload});
    }

    static constexpr const char* kEndpoint = "inproc://connection-manager-server";
    zmq::context_t context;
    zmq::socket_t router{context, ZMQ_ROUTER};
    HandlerLog log;
    std::unique_ptr<connection_manager> manager;
    rpcz::connection connection;
};

TEST_F(ConnectionManagerTest, RequestsCarryTheirFramesAndRepliesReachTheirHandlers)
{
    Send("one", rpcz_test::kGenerousWaitMs, "one");
    const Frames request = Receive();
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[3], "header");
    EXPECT_EQ(request[4], "one");
    Reply(request, "answer");
    ASSERT_TRUE(log.WaitForCalls(1));
    const auto calls = log.Calls();
    EXPECT_EQ(calls[0].status, connection_manager::DONE);
    EXPECT_EQ(calls[0].frames, (Frames{"", "answer"}));
}

TEST_F(ConnectionManagerTest, DeadlineZeroEndsTheCallAndItsReplyIsDropped)
{
    Send("zero", 0, "zero");
    const Frames request = Receive(); // still sent
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].status, connection_manager::DEADLINE_EXCEEDED);
    Reply(request, "late");

    // A later call completes from its own reply; the late one touched nothing.
    Send("next", rpcz_test::kGenerousWaitMs, "next");
    Reply(Receive(), "fresh");
    ASSERT_TRUE(log.WaitForCalls(2));
    const auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, "next");
    EXPECT_EQ(calls[1].frames, (Frames{"", "fresh"}));
}

TEST_F(ConnectionManagerTest, ReplyAfterAShortDeadlineIsDropped)
{
    Send("short", 30, "short");
    const Frames request = Receive();
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].status, connection_manager::DEADLINE_EXCEEDED);
    Reply(request, "late");
    Send("next", rpcz_test::kGenerousWaitMs, "next");
    Reply(Receive(), "fresh");
    ASSERT_TRUE(log.WaitForCalls(2));
    EXPECT_EQ(log.Calls().size(), 2u);
}

TEST_F(ConnectionManagerTest, NoDeadlineWaitsForTheReplyHoweverLate)
{
    Send("patient", -1, "patient");
    const Frames request = Receive();
    // Another request and its reply go by while the first one waits.
    Send("other", rpcz_test::kGenerousWaitMs, "other");
    Reply(Receive(), "quick");
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].name, "other");
    Reply(request, "finally");
    ASSERT_TRUE(log.WaitForCalls(2));
    EXPECT_EQ(log.Calls()[1].name, "patient");
    EXPECT_EQ(log.Calls()[1].frames, (Frames{"", "finally"}));
}

TEST_F(ConnectionManagerTest, TwoRepliesForOneIdCompleteTheCallOnce)
{
    Send("twice", rpcz_test::kGenerousWaitMs, "twice");
    const Frames request = Receive();
    Reply(request, "first");
    Reply(request, "second");
    Send("next", rpcz_test::kGenerousWaitMs, "next");
    Reply(Receive(), "third");
    ASSERT_TRUE(log.WaitForCalls(2));
    const auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].frames, (Frames{"", "first"}));
    EXPECT_EQ(calls[1].name, "next");
}

TEST_F(ConnectionManagerTest, ConnectAnswersConsecutiveIndexes)
{
    EXPECT_EQ(connection.index(), 0u);
    EXPECT_EQ(manager->connect("inproc://nobody-1").index(), 1u);
    EXPECT_EQ(manager->connect("inproc://nobody-2").index(), 2u);
}

TEST_F(ConnectionManagerTest, RefusedBindThrowsAndTheBrokerGoesOn)
{
    manager->bind("inproc://bound-once", [](const rpcz::client_connection&, rpcz::message_iterator&) {});
    EXPECT_THROW(manager->bind("inproc://bound-once", [](const rpcz::client_connection&, rpcz::message_iterator&) {}),
                 zmq::error_t);
    EXPECT_THROW(manager->bind("no-transport", [](const rpcz::client_connection&, rpcz::message_iterator&) {}),
                 zmq::error_t);
    Send("still", rpcz_test::kGenerousWaitMs, "still");
    Reply(Receive(), "alive");
    EXPECT_TRUE(log.WaitForCalls(1));
}

TEST_F(ConnectionManagerTest, RefusedConnectIsAFailedConnectionWhoseRequestsEndAtOnce)
{
    rpcz::connection failed = manager->connect("no-transport");
    EXPECT_TRUE(failed.failed());
    rpcz::message_vector frames = RequestFrames("nowhere");
    // No deadline, yet it ends: nothing can ever answer it.
    failed.send_request(frames, -1, log.Make("nowhere"));
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].status, connection_manager::DEADLINE_EXCEEDED);
}

TEST_F(ConnectionManagerTest, ClosingAConnectionEndsItsOutstandingRequests)
{
    Send("abandoned", -1, "abandoned");
    Receive();
    connection.close();
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].status, connection_manager::DEADLINE_EXCEEDED);
}

// A direct handler takes its reply on the broker; every other way a call ends must reach
// it as it reaches a handler on a worker, and a reply after its end must touch nothing.
TEST_F(ConnectionManagerTest, DirectHandlersEndLikeOthers)
{
    Send("one", rpcz_test::kGenerousWaitMs, "one", true);
    Reply(Receive(), "answer");
    Send("zero", 0, "zero", true);
    const Frames late = Receive();
    ASSERT_TRUE(log.WaitForCalls(2));
    Reply(late, "late");
    Send("abandoned", -1, "abandoned", true);
    Receive();
    connection.close();
    ASSERT_TRUE(log.WaitForCalls(3));
    const auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "one");
    EXPECT_EQ(calls[0].status, connection_manager::DONE);
    EXPECT_EQ(calls[0].frames, (Frames{"", "answer"}));
    EXPECT_EQ(calls[1].name, "zero");
    EXPECT_EQ(calls[1].status, connection_manager::DEADLINE_EXCEEDED);
    EXPECT_EQ(calls[2].name, "abandoned");
    EXPECT_EQ(calls[2].status, connection_manager::DEADLINE_EXCEEDED);
}

// A call made by send_request_and_wait, whose handler records it and ends the wait.
void CallAndWait(rpcz::connection& connection, HandlerLog& log, const std::string& name, std::int64_t deadline)
{
    rpcz::sync_event done;
    rpcz::message_vector frames = RequestFrames(name);
    auto record = log.Make(name);
    connection.send_request_and_wait(
        frames, deadline,
        [&](connection_manager::status status, rpcz::message_iterator& iter) {
            record(status, iter);
            done.signal();
        },
        done);
}

// The first caller that waits reads the connection for every caller that waits: it
// completes the calls of the others itself, and when its own call ends first, the broker
// reads for the rest.
TEST_F(ConnectionManagerTest, CallersThatWaitReadTheRepliesOfEachOther)
{
    for (const bool firstAnsweredFirst : {true, false}) {
        SCOPED_TRACE(firstAnsweredFirst ? "first answered first" : "second answered first");
        HandlerLog calls;
        std::thread first(CallAndWait, std::ref(connection), std::ref(calls), "first", rpcz_test::kGenerousWaitMs);
        const Frames firstRequest = Receive();
        std::thread second(CallAndWait, std::ref(connection), std::ref(calls), "second", rpcz_test::kGenerousWaitMs);
        const Frames secondRequest = Receive();
        Reply(firstAnsweredFirst ? firstRequest : secondRequest, "one");
        EXPECT_TRUE(calls.WaitForCalls(1));
        Reply(firstAnsweredFirst ? secondRequest : firstRequest, "two");
        first.join();
        second.join();
        const auto ended = calls.Calls();
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_EQ(ended[0].name, firstAnsweredFirst ? "first" : "second");
        EXPECT_EQ(ended[1].name, firstAnsweredFirst ? "second" : "first");
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ended[i].status, connection_manager::DONE);
            EXPECT_EQ(ended[i].frames, (Frames{"", i == 0 ? "one" : "two"}));
        }
    }
}

// A request that the broker completes arrives while a caller reads the connection: the
// broker reads from then on, and may take the descriptor's notice of the caller's reply
// before the caller's poll sees it, so the caller must be told to leave. Without that it
// polls until its deadline, here none.
TEST_F(ConnectionManagerTest, ACallerThatReadsLeavesTheConnectionToTheBrokerOnceAnotherRequestNeedsIt)
{
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        HandlerLog calls;
        rpcz_test::Condition ended;
        bool callerReturned = false;
        std::thread caller([&] {
            CallAndWait(connection, calls, "waits", -1);
            ended.Notify([&] { callerReturned = true; });
        });
        const Frames waiting = Receive();
        rpcz::message_vector frames = RequestFrames("async");
        connection.send_request(frames, -1, calls.Make("async"), false);
        const Frames async = Receive();
        Reply(waiting, "one");
        Reply(async, "two");
        const bool returned = ended.WaitFor([&] { return callerReturned; });
        if (!returned) {
            rpcz::connection closer = connection; // frees the caller
            closer.close();
        }
        caller.join();
        ASSERT_TRUE(returned);
        ASSERT_TRUE(calls.WaitForCalls(2));
    }
}

// The reading caller polls the socket's descriptor: a close must wake it, leave the socket
// to it and end its call.
TEST_F(ConnectionManagerTest, ClosingAConnectionEndsTheCallOfTheCallerThatReadsIt)
{
    std::thread caller(CallAndWait, std::ref(connection), std::ref(log), "abandoned", -1);
    Receive();
    rpcz::connection closer = connection;
    closer.close();
    caller.join();
    const auto calls = log.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].status, connection_manager::DEADLINE_EXCEEDED);
}

TEST_F(ConnectionManagerTest, DestroyingTheManagerAbandonsOutstandingHandlersUncalled)
{
    auto alive = std::make_shared<int>(0);
    rpcz::message_vector frames = RequestFrames("abandoned");
    connection.send_request(frames, -1, [alive](connection_manager::status, rpcz::message_iterator&) { ++*alive; });
    Receive();
    manager.reset();
    EXPECT_EQ(*alive, 0);
    EXPECT_EQ(alive.use_count(), 1); // the handler itself is gone
    // The connection outlives its manager harmlessly.
    connection.close();
}

void CountRun(std::atomic<int>* runs, std::set<std::thread::id>* threads, std::mutex* mutex)
{
    std::lock_guard<std::mutex> lock(*mutex);
    threads->insert(std::this_thread::get_id());
    ++*runs;
}

TEST(ConnectionManagerWorkers, ClosuresRunOnInitialisedWorkersEvenWhileAllAreBusy)
{
    zmq::context_t context;
    std::mutex mutex;
    std::set<std::thread::id> initialised;
    auto manager = std::make_unique<connection_manager>(context, 3, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        initialised.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(initialised.size(), 3u);

    // Three closures occupy every worker until released; three more are accepted meanwhile.
    rpcz::sync_event release;
    rpcz_test::Condition busy;
    int blocked = 0;
    struct Blocker : rpcz::closure
    {
        Blocker(rpcz::sync_event* release, rpcz_test::Condition* busy, int* blocked)
            : release(release), busy(busy), blocked(blocked)
        {
        }
        void run() override
        {
            busy->Notify([&] { ++*blocked; });
            release->wait();
            delete this;
        }
        rpcz::sync_event* release;
        rpcz_test::Condition* busy;
        int* blocked;
    };
    for (int i = 0; i < 3; ++i)
        manager->add_closure(new Blocker(&release, &busy, &blocked));
    ASSERT_TRUE(busy.WaitFor([&] { return blocked == 3; }));

    std::atomic<int> runs{0};
    std::set<std::thread::id> ran;
    for (int i = 0; i < 3; ++i)
        manager->add_closure(
            new rpcz::internal::function_closure_3<std::atomic<int>*, std::set<std::thread::id>*, std::mutex*>(
                &CountRun, true, &runs, &ran, &mutex));
    release.signal();
    manager.reset(); // each worker serves its queue before its quit command
    EXPECT_EQ(runs, 3);
    for (const auto& id : ran)
        EXPECT_EQ(initialised.count(id), 1u);
}

// Idle workers read the bound sockets themselves: a worker that takes a request, and reads
// the next one ahead, must leave that one and what comes later to the other workers, and a
// request that finds every worker busy is read by the first that is done.
TEST(ConnectionManagerWorkers, ServerFunctionsThatBlockLeaveTheOtherWorkersReading)
{
    zmq::context_t context;
    const std::string endpoint = "inproc://blocking-server-functions";
    connection_manager manager(context, 3);
    rpcz::sync_event release;
    rpcz_test::Condition blocking;
    int blocked = 0;
    manager.bind(endpoint, [&](const rpcz::client_connection& client, rpcz::message_iterator& iter) {
        const std::string payload = rpcz::internal::message_to_string(iter.next());
        if (payload == "block") {
            blocking.Notify([&] { ++blocked; });
            release.wait();
        }
        rpcz::message_vector answer;
        answer.emplace_back(payload);
        client.reply(answer);
    });
    zmq::socket_t dealer(context, ZMQ_DEALER);
    dealer.set(zmq::sockopt::linger, 0);
    dealer.connect(endpoint);
    auto send = [&](int id, const std::string& payload) {
        rpcz_test::SendFrames(dealer, {"", rpcz_test::EventIdFrame(id), payload});
    };
    Frames reply;
    send(1, "block");
    send(2, "block");
    ASSERT_TRUE(blocking.WaitFor([&] { return blocked == 2; }));
    send(3, "free");
    ASSERT_TRUE(rpcz_test::ReceiveFrames(dealer, &reply));
    EXPECT_EQ(reply, (Frames{"", rpcz_test::EventIdFrame(3), "free"}));

    send(4, "block");
    ASSERT_TRUE(blocking.WaitFor([&] { return blocked == 3; }));
    send(5, "free"); // every worker is busy
    release.signal();
    std::set<Frames> replies;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(rpcz_test::ReceiveFrames(dealer, &reply));
        replies.insert(reply);
    }
    std::set<Frames> expected;
    for (int id : {1, 2, 4})
        expected.insert(Frames{"", rpcz_test::EventIdFrame(id), "block"});
    expected.insert(Frames{"", rpcz_test::EventIdFrame(5), "free"});
    EXPECT_EQ(replies, expected);
}

TEST(ConnectionManagerRun, RunReturnsOnceTerminateWasCalledBeforeOrAfter)
{
    zmq::context_t context;
    connection_manager manager(context, 1);
    std::thread runner([&] { manager.run(); });
    manager.terminate();
    runner.join();
    manager.run(); // one-shot: returns at once
}

TEST(ConnectionManagerShutdown, AThreadThatNeverUsedItCanDestroyIt)
{
    zmq::context_t context;
    auto manager = std::make_unique<connection_manager>(context, 2);
    std::thread destroyer([&] { manager.reset(); });
    destroyer.join();
    EXPECT_EQ(manager, nullptr);
}

// A caller that waits, behind a request that waits for the connection, leaves the reading
// to the broker, which sends both once the server comes and completes both calls.
TEST(StaleRequests, ACallerThatWaitsForAServerThatComesLaterGetsItsReply)
{
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(Corvane::Testing::FindFreePortPair());
    zmq::context_t context;
    HandlerLog log;
    connection_manager manager(context, 1);
    rpcz::connection connection = manager.connect(endpoint);
    rpcz::message_vector first = RequestFrames("first");
    connection.send_request(first, rpcz_test::kGenerousWaitMs, log.Make("first"));
    std::thread caller(CallAndWait, std::ref(connection), std::ref(log), "waiting", rpcz_test::kGenerousWaitMs);

    zmq::socket_t router(context, ZMQ_ROUTER);
    router.set(zmq::sockopt::linger, 0);
    router.bind(endpoint);
    for (int i = 0; i < 2; ++i) {
        Frames request;
        EXPECT_TRUE(rpcz_test::ReceiveFrames(router, &request));
        if (request.size() == 5u)
            rpcz_test::SendFrames(router, {request[0], "", request[2], "", "answer to " + request[4]});
    }
    caller.join();
    ASSERT_TRUE(log.WaitForCalls(2));
    std::map<std::string, Frames> answers;
    for (const auto& call : log.Calls()) {
        EXPECT_EQ(call.status, connection_manager::DONE);
        answers[call.name] = call.frames;
    }
    EXPECT_EQ(answers["first"], (Frames{"", "answer to first"}));
    EXPECT_EQ(answers["waiting"], (Frames{"", "answer to waiting"}));
}

// A request for a server that is not there yet waits with the broker, not with ZeroMQ: its
// deadline drops it, so the server never sees a stale request; one without a deadline is
// sent as soon as the server comes.
TEST(StaleRequests, ARequestWhoseDeadlinePassedNeverReachesTheServerThatComesLater)
{
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(Corvane::Testing::FindFreePortPair());
    zmq::context_t context;
    HandlerLog log;
    connection_manager manager(context, 1);
    rpcz::connection connection = manager.connect(endpoint);

    rpcz::message_vector stale = RequestFrames("stale");
    connection.send_request(stale, 0, log.Make("stale"));
    ASSERT_TRUE(log.WaitForCalls(1));
    EXPECT_EQ(log.Calls()[0].status, connection_manager::DEADLINE_EXCEEDED);
    rpcz::message_vector waiting = RequestFrames("waiting");
    connection.send_request(waiting, -1, log.Make("waiting"));

    zmq::socket_t router(context, ZMQ_ROUTER);
    router.set(zmq::sockopt::linger, 0);
    router.bind(endpoint);
    Frames request;
    ASSERT_TRUE(rpcz_test::ReceiveFrames(router, &request));
    ASSERT_EQ(request.size(), 5u);
    EXPECT_EQ(request[4], "waiting");
    rpcz_test::SendFrames(router, {request[0], "", request[2], "", "served"});
    ASSERT_TRUE(log.WaitForCalls(2));
    EXPECT_EQ(log.Calls()[1].frames, (Frames{"", "served"}));
}

// Every channel's socket goes with the channel: connecting again and again stays within
// the context's socket limit (1023, as for the application's own context).
class SocketLeak : public ::testing::Test
{
protected:
    void SetUp() override
    {
        serverApplication = rpcz_test::MakeApplication(context, 1);
        server = std::make_unique<rpcz::server>(*serverApplication);
        server->add_service(&undo);
        server->bind_endpoint(kEndpoint);
        clientApplication = rpcz_test::MakeApplication(context, 3);
    }

    void TearDown() override
    {
        clientApplication.reset();
        server.reset();
        serverApplication.reset();
    }

    // True when a call through a new channel is served.
    bool Served()
    {
        TavuProtocolMessage::UndoService_Stub stub(clientApplication->create_rpc_channel(kEndpoint), true);
        TavuProtocolMessage::GetStatusResponse response;
        try {
            stub.GetStatus(TavuProtocolMessage::GetStatusRequest(), &response, rpcz_test::kGenerousWaitMs);
        } catch (const rpcz::rpc_error& error) {
            EXPECT_EQ(error.get_status(), rpcz::status::DEADLINE_EXCEEDED);
            return false;
        }
        return response.status().undo_description() == "manager 0";
    }

    static constexpr const char* kEndpoint = "inproc://rpcz-socket-leak";
    zmq::context_t context; // ZeroMQ's default limit: 1023 sockets
    std::unique_ptr<rpcz::application> serverApplication;
    std::unique_ptr<rpcz::server> server;
    rpcz_test::TestUndoService undo;
    std::unique_ptr<rpcz::application> clientApplication;
};

TEST_F(SocketLeak, ChannelsCloseTheirSocketsSoReconnectingNeverRunsOut)
{
    for (int i = 0; i < 1500; ++i)
        delete clientApplication->create_rpc_channel(kEndpoint);
    EXPECT_TRUE(Served());
}

// When ZeroMQ refuses a socket (here: none left), the channel is made anyway and its calls
// fail, even without a deadline; nothing is thrown, and closing the others makes room again.
TEST_F(SocketLeak, RunningOutOfSocketsGivesFailedChannelsNotExceptions)
{
    std::vector<std::unique_ptr<rpcz::rpc_channel>> channels;
    for (int i = 0; i < rpcz::application::kMaxSockets + 10; ++i)
        channels.emplace_back(clientApplication->create_rpc_channel(kEndpoint));
    TavuProtocolMessage::UndoService_Stub last(channels.back().get(), false);
    TavuProtocolMessage::GetStatusResponse response;
    try {
        last.GetStatus(TavuProtocolMessage::GetStatusRequest(), &response, -1);
        ADD_FAILURE() << "a call on a failed channel succeeded";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_status(), rpcz::status::DEADLINE_EXCEEDED);
    }
    channels.clear();

    // ZeroMQ frees closed sockets in the background: room comes back soon, not at once.
    bool served = false;
    for (int attempt = 0; attempt < 2000 && !served; ++attempt) {
        served = Served();
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(served);
}

} // namespace
