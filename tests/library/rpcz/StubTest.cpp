// Generated stubs calling generated services over tcp and inproc, and the call object and
// error texts that they report through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <google/protobuf/stubs/common.h>

#include <thread>

#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "RpczTestSupport.h"
#include "TestPorts.h"
#include "rpcz/closure.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/server.h"

namespace {

using TavuProtocolMessage::GetStatusRequest;
using TavuProtocolMessage::GetStatusResponse;
using ::testing::HasSubstr;

// Calls generated stubs against real services and checks the answers, the exceptions and the state
// of the call object. Tests of the Stubs fixture run once over tcp and once over inproc; each
// begins with Start, which builds the server side, then the client side, then a stub that owns its
// channel. The test service can hold requests, which lets a test decide when, in what order and
// from which thread the answers leave. The tests at the end need no connection: they cover status
// texts, the generated skeleton and the lifetime of a ZeroMQ context.
GetStatusRequest Status(std::int64_t id)
{
    GetStatusRequest request;
    request.set_undo_manager_id(id);
    return request;
}

// A server and a client application on one context (inproc needs that); the parameter says
// whether the test talks over tcp on 127.0.0.1 or over inproc.
class Stubs : public ::testing::TestWithParam<bool>
{
protected:
    // Tests run in parallel processes: each takes a port pair no other one is given.
    void Start()
    {
        const int port = Corvane::Testing::FindFreePortPair();
        const bool tcp = GetParam();
        // Over inproc the port is not opened by the server; its number only makes the name
        // distinct.
        endpoint = tcp ? "tcp://127.0.0.1:" + std::to_string(port) : "inproc://stubs-" + std::to_string(port);
        serverApplication = rpcz_test::MakeApplication(context, 3);
        server = std::make_unique<rpcz::server>(*serverApplication);
        server->add_service(&undo);
        server->add_service(&product);
        server->bind_endpoint(endpoint);
        clientApplication = rpcz_test::MakeApplication(context, 3);
        // The second argument gives the channel to the stub, so resetting the stub also ends the
        // channel.
        undoStub = std::make_unique<TavuProtocolMessage::UndoService_Stub>(
            clientApplication->create_rpc_channel(endpoint), true);
    }

    void TearDown() override
    {
        // The stub goes first because its channel comes from the client application. The server
        // goes before the application it was built on. A test that never called Start would find
        // null pointers here, for which reset does nothing.
        undoStub.reset();
        clientApplication.reset();
        server.reset();
        serverApplication.reset();
    }

    zmq::context_t context;
    std::string endpoint;
    // Both services are declared before the applications and the server, so they are destroyed
    // later and no worker is left with a dead service.
    rpcz_test::TestUndoService undo;
    rpcz_test::TestProductService product;
    std::unique_ptr<rpcz::application> serverApplication;
    std::unique_ptr<rpcz::server> server;
    std::unique_ptr<rpcz::application> clientApplication;
    std::unique_ptr<TavuProtocolMessage::UndoService_Stub> undoStub;
};

TEST_P(Stubs, SynchronousCallsReachTheServiceByItsDeclaredNames)
{
    Start();
    GetStatusResponse response;
    // The synchronous form returns once the call has ended and reports failure by throwing, so no
    // status needs checking here: an rpc_error would fail the test.
    undoStub->GetStatus(Status(12), &response, rpcz_test::kGenerousWaitMs);
    EXPECT_EQ(response.status().undo_description(), "manager 12");

    // Local to the test, so this stub and the channel it owns are gone before TearDown ends the
    // client application.
    TavuProtocolMessage::CommonProduct::ProductService_Stub productStub(clientApplication->create_rpc_channel(endpoint),
                                                                        true);
    TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse popup;
    productStub.ShowPopupMessage(TavuProtocolMessage::CommonProduct::ShowPopupMessageRequest(), &popup,
                                 rpcz_test::kGenerousWaitMs);
    TavuProtocolMessage::CommonProduct::RandomizeResponse randomized;
    productStub.Randomize(TavuProtocolMessage::CommonProduct::RandomizeRequest(), &randomized,
                          rpcz_test::kGenerousWaitMs);
    // The order is certain because the second call is sent only after the first has returned.
    EXPECT_EQ(product.Served(), (std::vector<std::string>{"ShowPopupMessage", "Randomize"}));
}

TEST_P(Stubs, AMethodLeftToTheSkeletonThrowsItsNotImplementedError)
{
    Start();
    TavuProtocolMessage::SetDirtyResponse response;
    try {
        undoStub->SetDirty(TavuProtocolMessage::SetDirtyRequest(), &response, rpcz_test::kGenerousWaitMs);
        // FAIL leaves the test by returning and not by throwing, so the handler below does not
        // catch it.
        FAIL() << "no rpc_error";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_status(), rpcz::status::APPLICATION_ERROR);
        EXPECT_EQ(error.get_application_error_code(), -5);
        EXPECT_EQ(error.get_error_message(), "Method SetDirty() not implemented.");
        // The text joins the status name, the code in brackets and the message, the same three
        // values that are checked one by one above.
        EXPECT_STREQ(error.what(), "status: APPLICATION_ERROR(-5): Method SetDirty() not implemented.");
    }
}

TEST_P(Stubs, APassedDeadlineThrowsAndTheLateReplyIsDropped)
{
    Start();
    // With the request held no answer can come in time, so the 50 ms deadline passes however fast
    // the machine is.
    undo.Hold(true);
    GetStatusResponse response;
    try {
        undoStub->GetStatus(Status(1), &response, 50);
        FAIL() << "no rpc_error";
    } catch (const rpcz::rpc_error& error) {
        EXPECT_EQ(error.get_status(), rpcz::status::DEADLINE_EXCEEDED);
        // The client ends the call by itself here, so there is neither an application code nor a
        // message from the service.
        EXPECT_EQ(error.get_application_error_code(), 0);
        EXPECT_EQ(error.get_error_message(), "");
        EXPECT_STREQ(error.what(), "status: DEADLINE_EXCEEDED");
    }
    // The deadline runs on the client, so the request may reach the handler only after the
    // exception; without this wait TakeHeld could come too early and find nothing.
    ASSERT_TRUE(undo.WaitForHeld(1));
    // Switched off before the late answers are sent, so that the next GetStatus is answered
    // directly and not held as well.
    undo.Hold(false);
    for (auto& held : undo.TakeHeld())
        held.second.send(rpcz_test::TestUndoService::StatusFor(held.first));
    // This call reuses the response object. It has to end with "manager 2"; the late reply for
    // manager 1 must neither complete it nor be written over its result.
    undoStub->GetStatus(Status(2), &response, rpcz_test::kGenerousWaitMs);
    EXPECT_EQ(response.status().undo_description(), "manager 2");
}

// A handler learns the connection's socket and the peer's address over tcp (the socket is
// the server's end of it), and that there are none over inproc.
TEST_P(Stubs, AHandlerSeesTheSocketAndTheAddressOfItsConnection)
{
    Start();
    undo.Hold(true);
    GetStatusResponse response;
    // The synchronous call blocks until it is answered, so it needs a thread of its own while the
    // test examines the held handle.
    std::thread caller([&] { undoStub->GetStatus(Status(4), &response, rpcz_test::kGenerousWaitMs); });
    ASSERT_TRUE(undo.WaitForHeld(1));
    undo.Hold(false);
    auto held = undo.TakeHeld();
    ASSERT_EQ(held.size(), 1u);
    // A reference into the deque, so the deque must stay alive and unchanged until the handle has
    // been answered.
    const rpcz_test::TestUndoService::StatusHandle& handle = held.front().second;
    if (GetParam()) {
        ASSERT_GE(handle.peer_descriptor(), 0);
        // A socket that takes IPv6 too names an IPv4 peer in the mapped form.
        EXPECT_THAT(handle.peer_address(), ::testing::AnyOf("127.0.0.1", "::ffff:127.0.0.1"));
        // Large enough for an IPv4 or an IPv6 address, since the family of the bound socket is
        // only known after getsockname.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ASSERT_EQ(::getsockname(handle.peer_descriptor(), reinterpret_cast<sockaddr*>(&local), &length), 0);
        const in_port_t port = local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                                           : reinterpret_cast<const sockaddr_in&>(local).sin_port;
        // The port is in network byte order and is converted first. An accepted socket has the
        // listening port as its local port, while the client's end would show another one, so a
        // match proves that this is the server's end.
        EXPECT_EQ(endpoint, "tcp://127.0.0.1:" + std::to_string(ntohs(port)));
    } else {
        EXPECT_EQ(handle.peer_descriptor(), -1);
        EXPECT_EQ(handle.peer_address(), "");
    }
    handle.send(rpcz_test::TestUndoService::StatusFor(held.front().first));
    // The join orders the caller's write to the response before the read below.
    caller.join();
    EXPECT_EQ(response.status().undo_description(), "manager 4");
}

TEST_P(Stubs, WithoutADeadlineTheCallWaitsForTheReply)
{
    Start();
    undo.Hold(true);
    GetStatusResponse response;
    // A deadline of -1 means none, so only the answer can end this call. The test must send it
    // before it joins the thread.
    std::thread caller([&] { undoStub->GetStatus(Status(3), &response, -1); });
    ASSERT_TRUE(undo.WaitForHeld(1));
    auto held = undo.TakeHeld();
    held.front().second.send(rpcz_test::TestUndoService::StatusFor(held.front().first));
    caller.join();
    EXPECT_EQ(response.status().undo_description(), "manager 3");
}

// What a closure leaves behind for the test. It is changed through Condition, so the test can wait
// for the change and need not poll.
struct Completion
{
    rpcz_test::Condition condition;
    int runs = 0;
    // Starts as INACTIVE, so a closure that ran before the call had ended would not be mistaken
    // for a success.
    rpcz::status_code statusAtRun = rpcz::status::INACTIVE;
};

void Completed(rpcz::rpc* call, Completion* completion)
{
    // The status is read inside the closure, which shows that the call had already ended when the
    // closure ran and not merely by the time the test looked.
    completion->condition.Notify([&] {
        ++completion->runs;
        completion->statusAtRun = call->get_status();
    });
}

TEST_P(Stubs, AnAsynchronousCallRunsItsClosureOnceAfterTheCallEnded)
{
    Start();
    GetStatusResponse response;
    rpcz::rpc call;
    call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
    Completion completion;
    // The closure holds plain pointers to the call and the completion, both locals, so the test
    // has to wait for the run before it may leave.
    undoStub->GetStatus(
        Status(4), &response, &call,
        new rpcz::internal::function_closure_2<rpcz::rpc*, Completion*>(&Completed, true, &call, &completion));
    ASSERT_TRUE(completion.condition.WaitFor([&] { return completion.runs > 0; }));
    EXPECT_EQ(completion.statusAtRun, rpcz::status::OK);
    EXPECT_EQ(response.status().undo_description(), "manager 4");

    rpcz::rpc failing;
    failing.set_deadline_ms(rpcz_test::kGenerousWaitMs);
    Completion failed;
    TavuProtocolMessage::SetDirtyResponse dirty;
    // The same path with a method that fails: the closure must run for a failure too, and the code
    // reaches the caller through the status, without an exception.
    undoStub->SetDirty(
        TavuProtocolMessage::SetDirtyRequest(), &dirty, &failing,
        new rpcz::internal::function_closure_2<rpcz::rpc*, Completion*>(&Completed, true, &failing, &failed));
    ASSERT_TRUE(failed.condition.WaitFor([&] { return failed.runs > 0; }));
    EXPECT_EQ(failed.statusAtRun, rpcz::status::APPLICATION_ERROR);

    // Nothing more runs: a third call's completion comes after any stray second run would have.
    undoStub->GetStatus(Status(5), &response, rpcz_test::kGenerousWaitMs);
    // Exactly one run each. Waiting for more than zero runs above could not tell one from two.
    EXPECT_EQ(completion.runs, 1);
    EXPECT_EQ(failed.runs, 1);
}

TEST_P(Stubs, AnAsynchronousCallWithoutResponseOrClosureStillEnds)
{
    Start();
    rpcz::rpc call;
    call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
    // With neither a response to fill nor a closure to run, wait and the status are the only signs
    // that the call ended.
    undoStub->GetStatus(Status(6), nullptr, &call, nullptr);
    call.wait();
    EXPECT_EQ(call.get_status(), rpcz::status::OK);
}

TEST_P(Stubs, RepliesComeInAnyOrderFromAnyThread)
{
    Start();
    undo.Hold(true);
    constexpr int kThreads = 4;
    // Sized before the threads start, and each thread uses only its own index, so the vectors need
    // no lock and never move their elements.
    std::vector<std::unique_ptr<rpcz::rpc>> asyncCalls(kThreads);
    std::vector<GetStatusResponse> asyncResponses(kThreads);
    std::vector<GetStatusResponse> syncResponses(kThreads);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            asyncCalls[t] = std::make_unique<rpcz::rpc>();
            // Does not block, so the same thread can go on to its synchronous call and have two
            // requests open at once.
            undoStub->GetStatus(Status(100 + t), &asyncResponses[t], asyncCalls[t].get(), nullptr);
            undoStub->GetStatus(Status(200 + t), &syncResponses[t], -1);
        });
    // Eight requests are held although the server has three threads, because a held request keeps
    // its handle and not the worker that received it.
    ASSERT_TRUE(undo.WaitForHeld(2 * kThreads));
    auto held = undo.TakeHeld();
    std::vector<std::thread> answerers;
    // Answers start from the last request received, each on its own thread. The iterators stay
    // valid because the deque is not changed until all threads are joined.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        answerers.emplace_back([it] { it->second.send(rpcz_test::TestUndoService::StatusFor(it->first)); });
    // Answering must come before joining the callers: their synchronous calls have no deadline and
    // would otherwise wait forever.
    for (std::thread& answerer : answerers)
        answerer.join();
    for (std::thread& caller : callers)
        caller.join();
    for (int t = 0; t < kThreads; ++t) {
        // The joined callers have finished their synchronous calls, but the asynchronous ones may
        // still be open, so each is waited for before its response is read.
        asyncCalls[t]->wait();
        // The ids do not overlap: thread 2 expects "manager 102" here and "manager 202" below, so
        // an answer given to the wrong call shows up.
        EXPECT_EQ(asyncResponses[t].status().undo_description(), "manager " + std::to_string(100 + t));
        EXPECT_EQ(syncResponses[t].status().undo_description(), "manager " + std::to_string(200 + t));
    }
}

// Callers send on the connection themselves while the broker reads replies from it, and
// answering threads write to the bound socket while the broker reads requests: a
// notification that one of them takes from the other would leave a call waiting for its
// deadline. Each call must end with its own answer, well before that.
TEST_P(Stubs, ManyThreadsCallingAtOnceAllGetTheirOwnAnswers)
{
    Start();
    constexpr int kThreads = 6;
    constexpr int kCalls = 300;
    // One counter for each thread, read only after the joins, so no lock is needed.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Unique over all 1800 calls: i stays below 300, so call 7 of thread 2 has the id
                // 200007 and no other thread can reach it.
                const std::int64_t id = t * 100000 + i;
                GetStatusResponse response;
                try {
                    // Synchronous and asynchronous calls mixed, each with a deadline.
                    if (i % 3 == 0) {
                        rpcz::rpc call;
                        call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
                        undoStub->GetStatus(Status(id), &response, &call, nullptr);
                        // The call and the response live only in this turn of the loop, so the
                        // call has to end before they go out of scope.
                        call.wait();
                        if (!call.ok())
                            ++wrong[t];
                    } else {
                        undoStub->GetStatus(Status(id), &response, rpcz_test::kGenerousWaitMs);
                    }
                } catch (const rpcz::rpc_error&) {
                    ++wrong[t];
                    // A call that threw has no response to compare and is already counted.
                    continue;
                }
                if (response.status().undo_description() != "manager " + std::to_string(id))
                    ++wrong[t];
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "caller " << t;
}

TEST_P(Stubs, AStubThatDoesNotOwnItsChannelLeavesItUsable)
{
    Start();
    std::unique_ptr<rpcz::rpc_channel> channel(clientApplication->create_rpc_channel(endpoint));
    GetStatusResponse response;
    {
        TavuProtocolMessage::UndoService_Stub first(channel.get(), false);
        // The stub ends with this block, and having been told not to own the channel it must leave
        // it for the second stub.
        first.GetStatus(Status(7), &response, rpcz_test::kGenerousWaitMs);
    }
    // Relies on the default being not to own the channel, since the unique_ptr deletes it as well.
    TavuProtocolMessage::UndoService_Stub second(channel.get());
    second.GetStatus(Status(8), &response, rpcz_test::kGenerousWaitMs);
    EXPECT_EQ(response.status().undo_description(), "manager 8");
}

TEST_P(Stubs, ACallObjectServesOneCallOnly)
{
    Start();
    rpcz::rpc call;
    call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
    undoStub->GetStatus(Status(9), nullptr, &call, nullptr);
    // Afterwards the call holds a final status. A new call requires INACTIVE, so the second use is
    // refused by a check, which protobuf reports as a FatalException.
    call.wait();
    try {
        undoStub->GetStatus(Status(9), nullptr, &call, nullptr);
        FAIL() << "a used call object was sent again";
    } catch (const google::protobuf::FatalException& fatal) {
        EXPECT_THAT(fatal.what(), HasSubstr("CHECK failed: (rpc_->get_status()) == (status::INACTIVE): "));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, Stubs, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tcp" : "Inproc"; });

// The code and text are used only by APPLICATION_ERROR rows; other rows set the status alone.
struct DescriptionCase
{
    rpcz::status_code status;
    std::int32_t code;
    const char* text;
    const char* described;
};

TEST(CallObject, DescribesItsStatus)
{
    // An empty text drops the colon after the code, as in "APPLICATION_ERROR(-3)", and a value
    // without a name, here 42, leaves nothing after "status: ".
    const DescriptionCase cases[] = {
        {rpcz::status::OK, 0, "", "status: OK"},
        {rpcz::status::DEADLINE_EXCEEDED, 0, "", "status: DEADLINE_EXCEEDED"},
        {rpcz::status::APPLICATION_ERROR, -3, "", "status: APPLICATION_ERROR(-3)"},
        {rpcz::status::APPLICATION_ERROR, -2, "", "status: APPLICATION_ERROR(-2)"},
        {rpcz::status::APPLICATION_ERROR, 12, "no disk", "status: APPLICATION_ERROR(12): no disk"},
        {static_cast<rpcz::status_code>(42), 0, "", "status: "},
    };
    for (const DescriptionCase& row : cases) {
        rpcz::rpc call;
        if (row.status == rpcz::status::APPLICATION_ERROR)
            call.set_failed(row.code, row.text);
        else
            call.set_status(row.status);
        EXPECT_EQ(call.describe_status(), row.described);
        // The exception is built from the call and must give the same words, so logs and callers
        // see one text.
        EXPECT_STREQ(rpcz::rpc_error(call).what(), row.described);
    }
}

TEST(CallObject, StartsInactiveWithoutDeadlineAndWaitingBeforeSendingIsFatal)
{
    rpcz::rpc call;
    EXPECT_EQ(call.get_status(), rpcz::status::INACTIVE);
    // -1 stands for no deadline, the same value the synchronous stubs take.
    EXPECT_EQ(call.get_deadline_ms(), -1);
    EXPECT_EQ(call.get_application_error(), 0);
    try {
        // No reply can ever end a call that was not sent, so wait must fail at once and not block.
        call.wait();
        FAIL() << "waited on a call never sent";
    } catch (const google::protobuf::FatalException& fatal) {
        EXPECT_THAT(
            fatal.what(),
            HasSubstr("CHECK failed: (status) != (status::INACTIVE): Request must be sent before calling wait()"));
    }
}

// Overrides nothing: the generated skeleton has a default for each method, so the class can be
// created for its descriptor and prototypes alone.
class FileSystem : public TavuProtocolMessage::FileSystemService
{
};

class Undo : public TavuProtocolMessage::UndoService
{
};

TEST(Skeleton, MethodsSharingAMessageShareItsPrototype)
{
    FileSystem fileSystem;
    const auto* descriptor = fileSystem.GetDescriptor();
    EXPECT_EQ(descriptor->full_name(), "TavuProtocolMessage.FileSystemService");
    // Addresses are compared and not contents, so this shows that both methods use one and the
    // same prototype object.
    EXPECT_EQ(&fileSystem.GetRequestPrototype(descriptor->method(0)),
              &fileSystem.GetRequestPrototype(descriptor->method(1)));
    // That object is the generated type's default instance, which lives as long as the program and
    // needs no owner.
    EXPECT_EQ(&fileSystem.GetRequestPrototype(descriptor->method(0)),
              &TavuProtocolMessage::GetRootPathRequest::default_instance());
    EXPECT_EQ(&fileSystem.GetResponsePrototype(descriptor->method(1)),
              &TavuProtocolMessage::GetRootPathResponse::default_instance());
}

TEST(Skeleton, AMethodIndexOutsideTheServiceIsFatal)
{
    Undo undo;
    // A method carries its index within its own service. Index 20 exists in ObjectService but lies
    // beyond the methods of UndoService, which makes it a bad index for this skeleton.
    const auto* beyond = TavuProtocolMessage::ObjectService::service_descriptor()->method(20);
    EXPECT_THROW(undo.GetRequestPrototype(beyond), google::protobuf::FatalException);
    EXPECT_THROW(undo.GetResponsePrototype(beyond), google::protobuf::FatalException);
    try {
        // The null channel does no harm because the index is refused before any handler could use
        // it.
        undo.call_method(beyond, TavuProtocolMessage::SetValueRequest::default_instance(), nullptr);
        FAIL() << "dispatched a method of another service";
    } catch (const google::protobuf::FatalException& fatal) {
        EXPECT_THAT(fatal.what(), HasSubstr("Bad method index; this should never happen."));
    }
}

TEST(Application, AGivenContextIsLeftAlone)
{
    zmq::context_t context;
    {
        // The application ends with this block, while the context it was given lives on outside.
        auto application = rpcz_test::MakeApplication(context, 1);
    }
    zmq::socket_t socket(context, ZMQ_PAIR);
    // A terminated context would make creating the socket or binding it throw, so reaching the end
    // of the test is the check.
    socket.bind("inproc://still-usable");
}

} // namespace
