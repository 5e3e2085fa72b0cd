// A single request to an idle object server is answered at once, whoever took it off the
// rpc port: an idle worker, or the watch of what the port's connections hold, which takes
// every whole request off the socket before it judges them and must then wake a worker
// itself.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "API/Message/ClientMessages.rpcz.h"
#include "EngineFixture.h"
#include "ServerTestSupport.h"
#include "rpcz/rpc.h"

namespace Corvane::Testing::server_idle_answer_test {
namespace {

using namespace TavuProtocolMessage;

// Far above a round trip on a loaded machine; a request left in the queue is never answered.
constexpr int64_t kAnswerBoundMs = 5000;
// The watch takes requests in at every look, every 10 ms while bytes come: it catches one
// before an idle worker does only now and then, about one in a thousand here.
constexpr int kRequests = 10000;

TEST(ServerIdleAnswerTest, EverySingleRequestToAnIdleServerIsAnsweredAtOnce)
{
    RuntimeTestProduct product;
    RunningServer server;
    const std::unique_ptr<rpcz::rpc_channel> channel = server.CreateChannel(true);
    ClientService_Stub client(channel.get());
    for (int i = 0; i < kRequests; ++i) {
        rpcz::rpc call;
        call.set_deadline_ms(kAnswerBoundMs);
        ClientIdentifyServerResponse identity;
        client.IdentifyServer(ClientIdentifyServerRequest(), &identity, &call, nullptr);
        call.wait();
        ASSERT_TRUE(call.ok()) << "request " << i << ": " << call.describe_status();
        ASSERT_EQ(identity.result(), RESULT_OK) << "request " << i;
    }
}

} // namespace
} // namespace Corvane::Testing::server_idle_answer_test
