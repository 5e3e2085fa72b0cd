// The bytes on the wire: headers, event ids, the frames of a request, and how a client
// treats every shape of reply.
#include <gtest/gtest.h>

#include <unistd.h>

#include "RpczTestSupport.h"
#include "rpcz/connection_manager.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/rpc.h"
#include "rpcz/rpc_channel.h"

namespace {

using rpcz_test::Frames;

constexpr std::uint64_t kModulus = 9223372036854775643ULL;

TEST(WireFormat, RequestHeaderHoldsOnlyServiceAndMethod)
{
    EXPECT_EQ(rpcz_test::RequestHeader("ClientService", "IdentifyServer"), std::string("\x1a\x0d"
                                                                                       "ClientService"
                                                                                       "\x22\x0e"
                                                                                       "IdentifyServer"));
}

TEST(WireFormat, SuccessReplyHeaderIsZeroBytesAndFailureHeaderOmitsAnEmptyText)
{
    EXPECT_EQ(rpcz::rpc_response_header().SerializeAsString(), "");
    rpcz::rpc_response_header failure;
    failure.set_status(rpcz::status::APPLICATION_ERROR);
    failure.set_application_error(rpcz::application_error::NO_SUCH_SERVICE);
    EXPECT_EQ(failure.SerializeAsString(), std::string("\x08\x04\x10\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01", 13));
}

TEST(WireFormat, EventIdsDoubleModuloTheModulusFromASeedOfStateAddressAndProcessId)
{
    rpcz::internal::event_id_generator generator;
    // The generator's only member is its state.
    std::uint64_t state = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&generator)) << 32)
                          + static_cast<std::uint64_t>(getpid());
    for (int i = 0; i < 200; ++i) {
        state = (state * 2) % kModulus;
        const std::uint64_t id = generator.get_next();
        ASSERT_EQ(id, state);
        ASSERT_LT(id, kModulus);
    }
}

TEST(WireFormat, EventIdFrameIsLittleEndian)
{
    EXPECT_EQ(rpcz_test::EventIdFrame(0x0102030405060708ULL), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
}

// A client channel against a bare ROUTER that plays the server.
class ClientAgainstRawServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        router.bind(kEndpoint);
        application = rpcz_test::MakeApplication(context, 1);
        channel.reset(application->create_rpc_channel(kEndpoint));
    }

    void TearDown() override
    {
        channel.reset();
        application.reset();
    }

    // Starts GetStatus and returns the request as the ROUTER saw it.
    Frames StartCall(rpcz::rpc& call, TavuProtocolMessage::GetStatusResponse& response, std::int64_t id = 5)
    {
        TavuProtocolMessage::GetStatusRequest request;
        request.set_undo_manager_id(id);
        call.set_deadline_ms(rpcz_test::kGenerousWaitMs);
        channel->call_method("UndoService", TavuProtocolMessage::UndoService::service_descriptor()->method(1), request,
                             &response, &call, nullptr);
        Frames received;
        EXPECT_TRUE(rpcz_test::ReceiveFrames(router, &received));
        return received;
    }

    static constexpr const char* kEndpoint = "inproc://wire-format-server";
    zmq::context_t context;
    zmq::socket_t router{context, ZMQ_ROUTER};
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::rpc_channel> channel;
};

TEST_F(ClientAgainstRawServer, RequestIsEmptyEventIdHeaderAndPayload)
{
    rpcz::rpc call;
    TavuProtocolMessage::GetStatusResponse response;
    const Frames request = StartCall(call, response, 42);
    ASSERT_EQ(request.size(), 5u); // the ROUTER's identity first
    EXPECT_EQ(request[1], "");
    ASSERT_EQ(request[2].size(), 8u);
    EXPECT_LT(rpcz::internal::read_event_id(request[2].data()), kModulus);
    EXPECT_EQ(request[3], std::string("\x1a\x0b"
                                      "UndoService"
                                      "\x22\x09"
                                      "GetStatus"));
    EXPECT_EQ(request[4], std::string("\x08\x2a"));
    rpcz_test::SendFrames(
        router, {request[0], "", request[2], "", rpcz_test::TestUndoService::StatusFor(42).SerializeAsString()});
    call.wait();
    EXPECT_EQ(call.get_status(), rpcz::status::OK);
    EXPECT_EQ(response.status().undo_description(), "manager 42");
}

struct ReplyCase
{
    const char* name;
    // The reply as frames after the ROUTER's identity; "$id" stands for the request's event id.
    Frames reply;
    // Dropped: the call then completes from the valid reply that follows.
    bool dropped;
    rpcz::status_code status;
    std::int32_t code;
    const char* text;
};

const std::string kValidPayload = rpcz_test::TestUndoService::StatusFor(5).SerializeAsString();

const ReplyCase kReplyCases[] = {
    {"FirstFrameNotEmpty", {"x", "$id", "", kValidPayload}, true, rpcz::status::OK, 0, ""},
    {"OnlyTheEmptyFrame", {""}, true, rpcz::status::OK, 0, ""},
    {"SevenByteId", {"", "$id7", "", kValidPayload}, true, rpcz::status::OK, 0, ""},
    {"NineByteId", {"", "$id9", "", kValidPayload}, true, rpcz::status::OK, 0, ""},
    {"IdNeverIssued", {"", "$other", "", kValidPayload}, true, rpcz::status::OK, 0, ""},
    {"NothingAfterTheEventId", {"", "$id"}, false, rpcz::status::APPLICATION_ERROR, -4, ""},
    {"UnreadableHeader", {"", "$id", "\xff\xff\xff", kValidPayload}, false, rpcz::status::APPLICATION_ERROR, -4, ""},
    {"HeaderWithInvalidUtf8",
     {"", "$id", std::string("\x08\x04\x10\x01\x1a\x02\xc3\x28", 8), ""},
     false,
     rpcz::status::APPLICATION_ERROR,
     -4,
     ""},
    {"HeaderWithoutPayload", {"", "$id", ""}, false, rpcz::status::APPLICATION_ERROR, -4, ""},
    {"UnreadablePayload",
     {"", "$id", "",
      "\x12\x05"
      "ab"},
     false,
     rpcz::status::APPLICATION_ERROR,
     -4,
     ""},
    {"FailureWithText",
     {"", "$id", rpcz_test::FailureHeader(4, 17, "boom"), ""},
     false,
     rpcz::status::APPLICATION_ERROR,
     17,
     "boom"},
    {"OtherNonOkStatusIsAnApplicationError",
     {"", "$id", rpcz_test::FailureHeader(5, -2, ""), ""},
     false,
     rpcz::status::APPLICATION_ERROR,
     -2,
     ""},
    {"SuccessWithEmptyPayload", {"", "$id", "", ""}, false, rpcz::status::OK, 0, ""},
};

class ReplyShapes : public ClientAgainstRawServer, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P(ReplyShapes, GiveTheirOutcome)
{
    const ReplyCase& row = GetParam();
    rpcz::rpc call;
    TavuProtocolMessage::GetStatusResponse response;
    const Frames request = StartCall(call, response);
    ASSERT_EQ(request.size(), 5u);
    const std::string& id = request[2];

    Frames reply{request[0]};
    for (const std::string& frame : row.reply) {
        if (frame == "$id")
            reply.push_back(id);
        else if (frame == "$id7")
            reply.push_back(id.substr(0, 7));
        else if (frame == "$id9")
            reply.push_back(id + "\x01");
        else if (frame == "$other")
            reply.push_back(rpcz_test::EventIdFrame(rpcz::internal::read_event_id(id.data()) ^ 1));
        else
            reply.push_back(frame);
    }
    rpcz_test::SendFrames(router, reply);
    if (row.dropped)
        rpcz_test::SendFrames(router, {request[0], "", id, "", kValidPayload});
    call.wait();

    EXPECT_EQ(call.get_status(), row.status);
    EXPECT_EQ(call.get_application_error(), row.code);
    EXPECT_EQ(call.get_error_text(), row.text);
    if (row.dropped) {
        EXPECT_EQ(response.status().undo_description(), "manager 5");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyShapes, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
