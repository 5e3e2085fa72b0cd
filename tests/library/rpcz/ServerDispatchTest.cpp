// The server's dispatch seen from a bare DEALER client: every shape of request gets the
// protocol's answer for it, or none, and a reply handle answers once whatever its copies do.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <cstring>
#include <thread>

#include "RpczTestSupport.h"
#include "TestPorts.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/server.h"

namespace {

using rpcz_test::Frames;

// Drives an rpcz server, largely through hand-built ZeroMQ frames, and checks the frames that come
// back, so the wire format itself is tested and not just the generated stubs. The fixture binds a
// one-worker server to an inproc endpoint and connects a DEALER socket to it; a table of requests
// runs through one parameterized test, and further tests cover kept handles, service lookup,
// binding, frame size and messages that cannot be serialized. Silence is shown by sending a probe
// and finding its answer next in line. Workers call the services, so a service must outlive the
// server and application using it.
const std::string kUndo = "UndoService";

std::string StatusRequest(std::int64_t id)
{
    TavuProtocolMessage::GetStatusRequest request;
    request.set_undo_manager_id(id);
    return request.SerializeAsString();
}

// One worker: requests are handled, and answered, one after the other, so a request that
// got no answer is proven by the next reply belonging to the probe sent after it.
class ServerDispatch : public ::testing::Test
{
protected:
    // Services are added before the endpoint is bound, and the client connects last, so the first
    // request already finds both services.
    void SetUp() override
    {
        application = rpcz_test::MakeApplication(context, 1);
        server = std::make_unique<rpcz::server>(*application);
        server->add_service(&undo);
        server->add_service(&product);
        server->bind_endpoint(kEndpoint);
        client.connect(kEndpoint);
    }

    void TearDown() override
    {
        // The services are declared after the server and application and would be destroyed before
        // them. Ending both here stops the worker while undo and product still exist.
        server.reset();
        application.reset();
    }

    // The next reply, as frames after the empty delimiter's position: [empty, id, header, payload].
    Frames NextReply()
    {
        Frames reply;
        // EXPECT and not ASSERT, because a gtest ASSERT can return only from a void function.
        // After a timeout the caller may therefore get too few frames and has to check the size
        // before it indexes.
        EXPECT_TRUE(rpcz_test::ReceiveFrames(client, &reply));
        return reply;
    }

    // Sends a valid probe request and expects the next reply to be its answer.
    void ExpectNoReplyBeforeProbe()
    {
        // A wrongly sent answer to the earlier request would be queued ahead of this one, since a
        // single worker serves both, and its event id would then show up where "probe" is
        // expected.
        rpcz_test::SendFrames(client, {"", "probe", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(9)});
        const Frames reply = NextReply();
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[1], "probe");
    }

    // Static, and handed the reply, so that it also serves tests that read from a socket of their
    // own. A failed ASSERT leaves only this helper; the calling test goes on.
    static void ExpectFailure(const Frames& reply, std::int32_t code, const std::string& text)
    {
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0], "");
        rpcz::rpc_response_header header;
        ASSERT_TRUE(header.ParseFromString(reply[2]));
        EXPECT_EQ(header.status(), rpcz::status::APPLICATION_ERROR);
        EXPECT_EQ(header.application_error(), code);
        EXPECT_EQ(header.error(), text);
        EXPECT_EQ(reply[3], "") << "a failure carries an empty payload";
    }

    // An inproc name is known only within one context, so server and client share the context
    // below and each test, having its own fixture, can reuse the name.
    static constexpr const char* kEndpoint = "inproc://server-dispatch";
    zmq::context_t context;
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::server> server;
    rpcz_test::TestUndoService undo;
    rpcz_test::TestProductService product;
    // Declared after the context so that it closes first: destroying a ZeroMQ context waits until
    // its sockets are closed.
    zmq::socket_t client{context, ZMQ_DEALER};
};

enum class Outcome
{
    NoReply,
    Failure,
    Success,
};

// One row of the table. The code and text are compared for a Failure alone and the payload for a
// Success alone; other rows fill them with zero or empty values.
struct RequestCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters and digits or underscores.
    const char* name;
    // Frames as the DEALER sends them: empty delimiter, event id, header, payload. Rows that
    // expect a reply need at least two frames, because the event id is read back from index 1.
    Frames request;
    Outcome outcome;
    std::int32_t code;
    const char* text;
    // For a success: the payload the reply must carry.
    std::string payload;
};

// The failure codes follow how far a request gets: -1 header not readable, -2 service not found,
// -3 method not found, -4 payload not parsed, -5 handler gave no answer. In the invalid UTF-8 row
// the lengths are right (6 bytes of service name, 9 of method name), so only the byte pair c3 28
// is wrong. The rows use kUndo while they are initialized, so kUndo has to stay above them in this
// file.
const RequestCase kRequestCases[] = {
    {"EndsBeforeTheEventId", {""}, Outcome::NoReply, 0, "", ""},
    {"FrameAfterIdentityNotEmpty",
     {"x", "id", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(1)},
     Outcome::NoReply,
     0,
     "",
     ""},
    {"NothingAfterTheEventId", {"", "id"}, Outcome::NoReply, 0, "", ""},
    {"UnreadableHeader", {"", "id", "\xff\xff\xff", StatusRequest(1)}, Outcome::Failure, -1, "", ""},
    {"HeaderWithInvalidUtf8",
     {"", "id",
      std::string("\x1a\x06"
                  "Undo\xc3\x28"
                  "\x22\x09"
                  "GetStatus"),
      StatusRequest(1)},
     Outcome::Failure,
     -1,
     "",
     ""},
    {"HeaderWithoutPayload", {"", "id", rpcz_test::RequestHeader(kUndo, "GetStatus")}, Outcome::NoReply, 0, "", ""},
    {"FrameAfterThePayload",
     {"", "id", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(1), "extra"},
     Outcome::NoReply,
     0,
     "",
     ""},
    {"NoSuchService",
     {"", "id", rpcz_test::RequestHeader("NoService", "GetStatus"), StatusRequest(1)},
     Outcome::Failure,
     -2,
     "",
     ""},
    {"PackageQualifiedService",
     {"", "id", rpcz_test::RequestHeader("TavuProtocolMessage.UndoService", "GetStatus"), StatusRequest(1)},
     Outcome::Failure,
     -2,
     "",
     ""},
    {"ServiceNameInOtherCase",
     {"", "id", rpcz_test::RequestHeader("undoservice", "GetStatus"), StatusRequest(1)},
     Outcome::Failure,
     -2,
     "",
     ""},
    {"NoSuchMethod",
     {"", "id", rpcz_test::RequestHeader(kUndo, "getStatus"), StatusRequest(1)},
     Outcome::Failure,
     -3,
     "",
     ""},
    {"UnreadablePayload",
     {"", "id", rpcz_test::RequestHeader(kUndo, "GetStatus"), "\x08"},
     Outcome::Failure,
     -4,
     "",
     ""},
    {"NotImplemented",
     {"", "id", rpcz_test::RequestHeader(kUndo, "SetDirty"), ""},
     Outcome::Failure,
     -5,
     "Method SetDirty() not implemented.",
     ""},
    {"HandlerReturnedWithoutAnswer",
     {"", "id", rpcz_test::RequestHeader(kUndo, "Redo"), ""},
     Outcome::Failure,
     -5,
     "Request was not answered.",
     ""},
    {"EmptyPayloadIsARequestOfDefaults",
     {"", "id", rpcz_test::RequestHeader(kUndo, "GetStatus"), ""},
     Outcome::Success,
     0,
     "",
     rpcz_test::TestUndoService::StatusFor(0).SerializeAsString()},
    {"ServiceByItsDeclaredName",
     {"", "id", rpcz_test::RequestHeader("ProductService", "ShowPopupMessage"), ""},
     Outcome::Success,
     0,
     "",
     ""}, // RESULT_OK: zero bytes
    {"EventIdOfAnyLengthComesBackUnchanged",
     {"", "an event id that is not 8 bytes", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(4)},
     Outcome::Success,
     0,
     "",
     rpcz_test::TestUndoService::StatusFor(4).SerializeAsString()},
    {"EmptyEventId",
     {"", "", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(4)},
     Outcome::Success,
     0,
     "",
     rpcz_test::TestUndoService::StatusFor(4).SerializeAsString()},
};

class RequestShapes : public ServerDispatch, public ::testing::WithParamInterface<RequestCase>
{
};

TEST_P(RequestShapes, GetTheirAnswer)
{
    const RequestCase& row = GetParam();
    // The request goes out exactly as the row has it, including rows with missing or surplus
    // frames, so nothing on the client side repairs the shape.
    rpcz_test::SendFrames(client, row.request);
    switch (row.outcome) {
    case Outcome::NoReply:
        ExpectNoReplyBeforeProbe();
        break;
    case Outcome::Failure: {
        const Frames reply = NextReply();
        ASSERT_EQ(reply.size(), 4u);
        // Checked before the failure itself, so a reply that belongs to another request is
        // reported as such. The size check above keeps the index in range.
        EXPECT_EQ(reply[1], row.request[1]);
        ExpectFailure(reply, row.code, row.text);
        break;
    }
    case Outcome::Success: {
        const Frames reply = NextReply();
        ASSERT_EQ(reply.size(), 4u);
        EXPECT_EQ(reply[0], "");
        EXPECT_EQ(reply[1], row.request[1]);
        EXPECT_EQ(reply[2], "") << "a success header is zero bytes";
        EXPECT_EQ(reply[3], row.payload);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RequestShapes, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerDispatch, OnlyTheFirstAnswerOfAnyCopyOfAHandleIsSent)
{
    // Any further answer sent for this request would arrive before the probe's answer and break
    // the id check at the end of the test.
    rpcz_test::SendFrames(client, {"", "twice", rpcz_test::RequestHeader(kUndo, "ClearUndoHistory"), ""});
    const Frames reply = NextReply();
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[1], "twice");
    EXPECT_EQ(reply[2], "");
    EXPECT_EQ(reply[3], ""); // RESULT_OK, the first answer
    ExpectNoReplyBeforeProbe();
}

TEST_F(ServerDispatch, AKeptHandleIsAnsweredLaterFromAnotherThread)
{
    // Holding must be on before the request is sent, or the handler could answer it at once and
    // WaitForHeld would run into its bound.
    undo.Hold(true);
    rpcz_test::SendFrames(client, {"", "held", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(6)});
    ASSERT_TRUE(undo.WaitForHeld(1));
    auto held = undo.TakeHeld();
    // The thread uses the deque by reference, which is sound because it is joined before the deque
    // goes out of scope. The handler has already returned by now; the handle alone keeps the
    // request open.
    std::thread answerer([&] { held.front().second.send(rpcz_test::TestUndoService::StatusFor(held.front().first)); });
    answerer.join();
    const Frames reply = NextReply();
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[1], "held");
    EXPECT_EQ(reply[3], rpcz_test::TestUndoService::StatusFor(6).SerializeAsString());
}

TEST_F(ServerDispatch, TheLaterOfTwoServicesWithOneNameServes)
{
    // The tag tells the two services apart: the fixture's undo has an empty one, so an answer that
    // carries "later " can only come from this object.
    rpcz_test::TestUndoService later("later ");
    server->add_service(&later);
    server->bind_endpoint("inproc://server-dispatch-later");
    zmq::socket_t other(context, ZMQ_DEALER);
    other.connect("inproc://server-dispatch-later");
    rpcz_test::SendFrames(other, {"", "id", rpcz_test::RequestHeader(kUndo, "GetStatus"), StatusRequest(2)});
    Frames reply;
    ASSERT_TRUE(rpcz_test::ReceiveFrames(other, &reply));
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[3], rpcz_test::TestUndoService::StatusFor(2, "later ").SerializeAsString());
    // The worker may still be inside the service after its answer went out.
    server.reset();
    // TearDown resets both pointers again, which does nothing once they are null.
    application.reset();
}

TEST_F(ServerDispatch, ARefusedBindThrowsTheZeroMQError)
{
    // SetUp has already bound this name in the same context, and ZeroMQ refuses a second bind of
    // an inproc name that is in use.
    EXPECT_THROW(server->bind_endpoint(kEndpoint), zmq::error_t);
}

// A service over messages built at run time from a proto2 schema: its response has a
// required field, so an unfilled one cannot be serialized, nor can an unfilled request.
class Proto2Service : public rpcz::service
{
public:
    Proto2Service()
    {
        // Each instance builds the schema in a pool of its own, so several instances can use the
        // same file and type names without a clash.
        google::protobuf::FileDescriptorProto file;
        file.set_name("rpcz_test_proto2.proto");
        file.set_package("rpcz_test");
        file.set_syntax("proto2");
        auto* strict = file.add_message_type();
        strict->set_name("Strict");
        auto* field = strict->add_field();
        field->set_name("value");
        field->set_number(1);
        field->set_label(google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
        field->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
        auto* service = file.add_service();
        service->set_name("StrictService");
        auto* method = service->add_method();
        method->set_name("Echo");
        // The leading dot marks a fully qualified name, so it is looked up from the root and not
        // relative to the package.
        method->set_input_type(".rpcz_test.Strict");
        method->set_output_type(".rpcz_test.Strict");
        // BuildFile returns null for a schema it rejects, and the result is used at once, so any
        // change to the definitions above must keep them valid.
        descriptor = pool.BuildFile(file)->service(0);
        prototype = factory.GetPrototype(pool.FindMessageTypeByName("rpcz_test.Strict"));
    }

    const google::protobuf::ServiceDescriptor* GetDescriptor() override { return descriptor; }
    const google::protobuf::Message& GetRequestPrototype(const google::protobuf::MethodDescriptor*) const override
    {
        return *prototype;
    }
    const google::protobuf::Message& GetResponsePrototype(const google::protobuf::MethodDescriptor*) const override
    {
        return *prototype;
    }
    void call_method(const google::protobuf::MethodDescriptor*, const google::protobuf::Message&,
                     rpcz::server_channel* channel) override
    {
        // The handle takes over the channel, so the request stays open until the handle is
        // answered or its last copy goes.
        rpcz::reply_handle<google::protobuf::Message> handle(channel);
        // A new message from the prototype has no value for the required field, which is what
        // makes send throw.
        std::unique_ptr<google::protobuf::Message> unfilled(prototype->New());
        try {
            handle.send(*unfilled);
        } catch (const rpcz::invalid_message_error& error) {
            // Keeping the text and letting the handler return normally leaves the end of the
            // handle as the one thing that answers the client.
            failure = error.what();
        }
        // The handle goes unanswered: its last copy tells the client.
    }

    // Declared before the factory, so destroyed after it: the factory's message types refer to
    // descriptors that this pool owns.
    google::protobuf::DescriptorPool pool;
    google::protobuf::DynamicMessageFactory factory;
    const google::protobuf::ServiceDescriptor* descriptor = nullptr;
    // Owned by the factory, as the descriptor above is owned by the pool; neither may be used once
    // the service is gone.
    const google::protobuf::Message* prototype = nullptr;
    // Written by the worker and read by the test without a lock, so the test must end the server
    // and application before it reads.
    std::string failure;
};

TEST_F(ServerDispatch, AResponseThatCannotBeSerializedIsNotSentAndTheRequestEndsUnanswered)
{
    Proto2Service strict;
    server->add_service(&strict);
    server->bind_endpoint("inproc://server-dispatch-strict");
    zmq::socket_t other(context, ZMQ_DEALER);
    other.connect("inproc://server-dispatch-strict");
    // The payload is field 1 with the value 1, so the required field of the request is set and
    // parsing succeeds. The failure can then come only from the response.
    rpcz_test::SendFrames(other, {"", "id", rpcz_test::RequestHeader("StrictService", "Echo"), "\x08\x01"});
    Frames reply;
    ASSERT_TRUE(rpcz_test::ReceiveFrames(other, &reply));
    ExpectFailure(reply, -5, "Request was not answered.");
    // The worker may still be deleting the request, whose type lives in the service; and
    // only its end, not the reply through ZeroMQ, orders its writes before the reads here.
    server.reset();
    application.reset();
    EXPECT_EQ(strict.failure, "Invalid response message");
}

TEST_F(ServerDispatch, ARequestThatCannotBeSerializedThrowsAndNothingIsSent)
{
    Proto2Service strict;
    std::unique_ptr<rpcz::rpc_channel> channel(application->create_rpc_channel(kEndpoint));
    // Here the service only lends its schema and is not added to the server. The message is
    // declared after it and so is destroyed while its type still exists.
    std::unique_ptr<google::protobuf::Message> unfilled(strict.prototype->New());
    rpcz::rpc call;
    try {
        channel->call_method("StrictService", strict.descriptor->method(0), *unfilled, nullptr, &call, nullptr);
        // ADD_FAILURE does not leave the test, so the status is still checked when no exception
        // came.
        ADD_FAILURE() << "no exception";
    } catch (const rpcz::invalid_message_error& error) {
        EXPECT_STREQ(error.what(), "Request serialization failed.");
    }
    // INACTIVE is the state of a call that was never sent, so the exception came before the call
    // was started.
    EXPECT_EQ(call.get_status(), rpcz::status::INACTIVE);
}

// A service that answers with raw bytes through its channel.
class RawService : public TavuProtocolMessage::UndoService
{
public:
    void call_method(const google::protobuf::MethodDescriptor*, const google::protobuf::Message&,
                     rpcz::server_channel* channel) override
    {
        // The length is given because the first byte is zero: without it the string would end
        // there and be empty. The five bytes are 00, r, a, w and ff.
        channel->send_raw_response(std::string("\x00raw\xff", 5));
        // Overriding call_method bypasses the typed handlers, and no reply handle takes the
        // channel, so it is deleted here after the answer.
        delete channel;
    }
};

// A socket bound with a largest frame drops the connection of a client that sends a larger
// one, unanswered, and serves the next request and frames up to the bound.
TEST(ServerBound, AFrameBeyondTheBoundIsNotServedAndTheNextRequestIs)
{
    constexpr std::int64_t kMaxFrame = 1024;
    // Declared before the application and server, so it is destroyed after the workers that call
    // it.
    rpcz_test::TestUndoService undo;
    zmq::context_t context;
    auto application = rpcz_test::MakeApplication(context, 1);
    rpcz::server server(*application);
    server.add_service(&undo);
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(Corvane::Testing::FindFreePortPair());
    server.bind_endpoint(endpoint, kMaxFrame);
    zmq::socket_t client(context, ZMQ_DEALER);
    // Drops unsent messages when the socket closes; otherwise destroying the context could wait
    // for them.
    client.set(zmq::sockopt::linger, 0);
    const std::string monitorEndpoint = "inproc://server-bound-monitor";
    // Monitoring starts before the connect below, so the first CONNECTED event cannot be missed.
    ASSERT_EQ(
        zmq_socket_monitor(client.handle(), monitorEndpoint.c_str(), ZMQ_EVENT_CONNECTED | ZMQ_EVENT_DISCONNECTED), 0);
    zmq::socket_t monitor(context, ZMQ_PAIR);
    monitor.set(zmq::sockopt::rcvtimeo, rpcz_test::kGenerousWaitMs);
    monitor.connect(monitorEndpoint);
    // The next connection event of the client; 0 when none came.
    const auto nextEvent = [&monitor] {
        zmq::message_t event;
        zmq::message_t address;
        // A monitor event is two frames, first the event number with its value and then the
        // address. Both must be read, or the next call would take an address for an event.
        if (!monitor.recv(event) || !monitor.recv(address) || event.size() < sizeof(std::uint16_t))
            return 0;
        std::uint16_t code = 0;
        // Copied out because the data of a message need not be aligned for a 16-bit read.
        std::memcpy(&code, event.data(), sizeof code);
        return int(code);
    };
    client.connect(endpoint);
    const auto request = [](const std::string& id, std::size_t padding) {
        TavuProtocolMessage::GetStatusRequest status;
        status.set_undo_manager_id(3);
        // An unknown field pads the payload to the size asked for.
        std::string payload = status.SerializeAsString() + "\xfa\x3f";
        // The length as a two-byte varint, low seven bits first, which holds for padding below
        // 16384. For 960 the bytes are c0 07 (64 + 7 * 128), for 1088 they are c0 08, and for 0
        // they are 80 00, still a valid zero.
        payload += char(0x80 | (padding & 0x7f));
        payload += char(padding >> 7);
        payload += std::string(padding, 'p');
        return Frames{"", id, rpcz_test::RequestHeader(kUndo, "GetStatus"), payload};
    };

    // 960 bytes of padding plus the id, tag and length stay below 1024, while the later 1088 go
    // beyond it. The other frames are far smaller, so the payload alone decides.
    rpcz_test::SendFrames(client, request("within", kMaxFrame - 64));
    Frames reply;
    ASSERT_TRUE(rpcz_test::ReceiveFrames(client, &reply));
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[1], "within");

    // The client connects anew once the server has dropped it, and asks again.
    ASSERT_EQ(nextEvent(), ZMQ_EVENT_CONNECTED);
    rpcz_test::SendFrames(client, request("beyond", kMaxFrame + 64));
    ASSERT_EQ(nextEvent(), ZMQ_EVENT_DISCONNECTED);
    // Waiting for the new connection keeps the next request from being handed to the one that is
    // being dropped, where it would be lost.
    ASSERT_EQ(nextEvent(), ZMQ_EVENT_CONNECTED);
    rpcz_test::SendFrames(client, request("after", 0));
    ASSERT_TRUE(rpcz_test::ReceiveFrames(client, &reply));
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[1], "after") << "the request beyond the bound has no answer";
}

TEST(ServerRaw, RawBytesPassUnchangedInBothDirections)
{
    // The service outlives the workers that call it.
    RawService raw;
    zmq::context_t context;
    auto application = rpcz_test::MakeApplication(context, 1);
    rpcz::server server(*application);
    server.add_service(&raw);
    server.bind_endpoint("inproc://server-raw");
    std::unique_ptr<rpcz::rpc_channel> channel(application->create_rpc_channel("inproc://server-raw"));
    rpcz::rpc call;
    // Bounds the wait below, so a missing answer ends the call with a failed status and does not
    // hang the test.
    call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
    std::string response;
    channel->call_method_raw("UndoService", "GetStatus", StatusRequest(1), &response, &call, nullptr);
    call.wait();
    EXPECT_EQ(call.get_status(), rpcz::status::OK);
    EXPECT_EQ(response, std::string("\x00raw\xff", 5));
}

} // namespace
