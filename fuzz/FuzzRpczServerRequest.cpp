// Arbitrary bytes as one multipart request to an rpc server: whatever arrives, the server
// answers with a well-formed reply or drops it, and keeps serving (a probe request sent
// after it is answered).
#include "RpczFuzzFrames.h"

#include "API/Message/UndoMessages.rpcz.h"
#include "rpcz/application.h"
#include "rpcz/server.h"

namespace {

class Undo : public TavuProtocolMessage::UndoService
{
    void GetStatus(const TavuProtocolMessage::GetStatusRequest& request,
                   rpcz::reply_handle<TavuProtocolMessage::GetStatusResponse> response) override
    {
        TavuProtocolMessage::GetStatusResponse answer;
        answer.mutable_status()->set_undo_description(std::to_string(request.undo_manager_id()));
        response.send(answer);
    }
    // Returns without answering: the handle answers for it.
    void Redo(const TavuProtocolMessage::RedoRequest&, rpcz::reply_handle<TavuProtocolMessage::RedoResponse>) override
    {
    }
};

// The event id of the probe; a fuzzed request that uses it is skipped, or its answer would
// be taken for the probe's.
const std::string kProbeId("\0probe", 6);

struct Fixture
{
    Fixture()
    {
        rpcz::application::options options;
        options.zeromq_context = &context;
        // One worker: replies come in the order of the requests, the probe's last.
        options.connection_manager_threads = 1;
        application = std::make_unique<rpcz::application>(options);
        server = std::make_unique<rpcz::server>(*application);
        server->add_service(&undo);
        server->bind_endpoint("inproc://fuzz-server");
        client.connect("inproc://fuzz-server");
        rpcz::rpc_request_header header;
        header.set_service("UndoService");
        header.set_method("GetStatus");
        probe = {"", kProbeId, header.SerializeAsString(), ""};
    }

    zmq::context_t context;
    Undo undo;
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::server> server;
    zmq::socket_t client{context, ZMQ_DEALER};
    std::vector<std::string> probe;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Lives to the end of the process; still reachable, so no leak is reported.
    static Fixture* fixture = new Fixture();
    const std::vector<std::string> request = rpcz_fuzz::SplitFrames(data, size);
    if (request.empty() || (request.size() >= 2 && request[1] == kProbeId))
        return 0;
    rpcz_fuzz::Send(fixture->client, request);
    rpcz_fuzz::Send(fixture->client, fixture->probe);
    for (;;) {
        const std::vector<std::string> reply = rpcz_fuzz::Receive(fixture->client);
        rpcz_fuzz::Require(reply.size() == 4 && reply[0].empty());
        rpcz::rpc_response_header header;
        rpcz_fuzz::Require(header.ParseFromString(reply[2]));
        if (header.status() != rpcz::rpc_response_header::OK)
            rpcz_fuzz::Require(header.status() == rpcz::rpc_response_header::APPLICATION_ERROR && reply[3].empty());
        if (reply[1] == kProbeId && header.status() == rpcz::rpc_response_header::OK)
            return 0;
        // Anything else answers the fuzzed request, by its own event id.
        rpcz_fuzz::Require(request.size() >= 2 && reply[1] == request[1]);
    }
}
