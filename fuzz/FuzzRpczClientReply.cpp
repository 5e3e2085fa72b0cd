// Arbitrary bytes as the reply to one rpc call: the client drops it or ends the call with
// its status, never crashes, and a valid reply sent after it still completes a pending call.
#include "RpczFuzzFrames.h"

#include "API/Message/UndoMessages.rpcz.h"
#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

namespace {

struct Fixture
{
    Fixture()
    {
        router.bind("inproc://fuzz-client");
        rpcz::application::options options;
        options.zeromq_context = &context;
        options.connection_manager_threads = 1;
        application = std::make_unique<rpcz::application>(options);
        channel.reset(application->create_rpc_channel("inproc://fuzz-client"));
        TavuProtocolMessage::GetStatusResponse valid;
        valid.mutable_status()->set_undo_description("valid");
        validPayload = valid.SerializeAsString();
    }

    zmq::context_t context;
    zmq::socket_t router{context, ZMQ_ROUTER};
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::string validPayload;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size == 0)
        return 0;
    // The first byte says whether the reply starts with the empty delimiter and the call's
    // own event id, so that the header and payload rules are reached as well.
    const uint8_t mode = data[0];
    const std::vector<std::string> frames = rpcz_fuzz::SplitFrames(data + 1, size - 1);

    rpcz::rpc call; // no deadline: only a reply can end it
    TavuProtocolMessage::GetStatusResponse response;
    fixture->channel->call_method("UndoService", TavuProtocolMessage::UndoService::service_descriptor()->method(1),
                                  TavuProtocolMessage::GetStatusRequest(), &response, &call, nullptr);
    const std::vector<std::string> request = rpcz_fuzz::Receive(fixture->router);
    rpcz_fuzz::Require(request.size() == 5 && request[2].size() == 8);

    std::vector<std::string> reply{request[0]};
    if (mode & 1)
        reply.push_back("");
    if (mode & 2)
        reply.push_back(request[2]);
    reply.insert(reply.end(), frames.begin(), frames.end());
    if (reply.size() == 1)
        reply.push_back("");
    rpcz_fuzz::Send(fixture->router, reply);
    rpcz_fuzz::Send(fixture->router, {request[0], "", request[2], "", fixture->validPayload});
    call.wait();

    const rpcz::status_code status = call.get_status();
    rpcz_fuzz::Require(status == rpcz::status::OK || status == rpcz::status::APPLICATION_ERROR);
    return 0;
}
