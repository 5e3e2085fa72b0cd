// The C++ side of the tests against the independent Python peer (rpcz_peer.py):
//   rpcz_peer_harness serve <endpoint>  serves the test services until standard input ends
//   rpcz_peer_harness call <endpoint>   runs the scripted calls against the peer's server
// "call" exits 0 when every outcome is the expected one; each mismatch is printed.
#include <iostream>
#include <string>

#include "RpczTestSupport.h"
#include "rpcz/rpc_channel.h"
#include "rpcz/server.h"

namespace {

using TavuProtocolMessage::GetStatusRequest;
using TavuProtocolMessage::GetStatusResponse;

// Only Check changes this count, and CallPeer turns it into the exit status. The checks all run on
// the thread of CallPeer, so a plain int is enough.
int failures = 0;

void Check(bool holds, const std::string& what)
{
    // std::endl flushes each line, so a reader on a pipe has the results so far even if a later
    // call ends the process.
    std::cout << (holds ? "ok   " : "FAIL ") << what << std::endl;
    if (!holds)
        ++failures;
}

GetStatusRequest Status(std::int64_t id)
{
    GetStatusRequest request;
    request.set_undo_manager_id(id);
    return request;
}

// A synchronous call; the description on success, or the rpc_error's what() text.
std::string Call(TavuProtocolMessage::UndoService_Stub& stub, std::int64_t id, std::int32_t deadline)
{
    GetStatusResponse response;
    try {
        stub.GetStatus(Status(id), &response, deadline);
        return response.status().undo_description();
    } catch (const rpcz::rpc_error& error) {
        return error.what();
    }
}

int Serve(const std::string& endpoint)
{
    // The services outlive the workers that call them.
    rpcz_test::TestUndoService undo;
    rpcz_test::TestProductService product;
    zmq::context_t context;
    // One worker: the peer proves that a request went unanswered by the next reply.
    auto application = rpcz_test::MakeApplication(context, 1);
    // Locals go in reverse order: the server first, then the application, the context and last the
    // services. Keep the declarations in this order.
    rpcz::server server(*application);
    server.add_service(&undo);
    server.add_service(&product);
    // Binding comes after both services are added, so that no request can arrive before its
    // service is known.
    server.bind_endpoint(endpoint);
    // Printed only once the endpoint is bound, and flushed, so whoever waits for this line can
    // connect at once.
    std::cout << "ready" << std::endl;
    std::string line;
    // Input lines are read and ignored; end of input ends the loop, and the return then runs the
    // destructors above.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int CallPeer(const std::string& endpoint)
{
    zmq::context_t context;
    auto application = rpcz_test::MakeApplication(context, 3);
    TavuProtocolMessage::UndoService_Stub undo(application->create_rpc_channel(endpoint), true);
    const int kLong = rpcz_test::kGenerousWaitMs;

    // The undo manager id picks the case: each id from 7 to 14 goes with one expected outcome, so
    // an id and its outcome change together, here and in the peer.
    Check(Call(undo, 7, kLong) == "seven", "a success reply fills the response");

    try {
        TavuProtocolMessage::SetDirtyResponse response;
        undo.SetDirty(TavuProtocolMessage::SetDirtyRequest(), &response, kLong);
        // Reached only when nothing was thrown. Without it a call that wrongly succeeds would pass
        // unnoticed.
        Check(false, "a failure reply throws");
    } catch (const rpcz::rpc_error& error) {
        Check(std::string(error.what()) == "status: APPLICATION_ERROR(-5): Method SetDirty() not implemented."
                  && error.get_application_error_code() == -5,
              "a failure reply throws rpc_error with code and text");
    }

    Check(Call(undo, 8, kLong) == "eight", "malformed replies are dropped and the valid one completes the call");
    // The one short deadline, since this call is meant to run out. The others use the generous
    // bound, so that a lost reply shows as a mismatch and not as a hang.
    Check(Call(undo, 9, 300) == "status: DEADLINE_EXCEEDED", "an unanswered call ends by its deadline");
    // Must follow the call for id 9: the reply to that abandoned call can then arrive while this
    // one waits, and taking it would give a text other than "ten".
    Check(Call(undo, 10, kLong) == "ten", "a late reply is dropped and the next call completes from its own");

    TavuProtocolMessage::CommonProduct::ProductService_Stub product(application->create_rpc_channel(endpoint), true);
    TavuProtocolMessage::CommonProduct::ShowPopupMessageRequest popup;
    popup.set_text("hello");
    popup.set_time_ms(-1);
    TavuProtocolMessage::CommonProduct::ShowPopupMessageResponse popped;
    try {
        product.ShowPopupMessage(popup, &popped, kLong);
        Check(popped.result() == TavuProtocolMessage::RESULT_OK, "the product service is called by its name");
    } catch (const rpcz::rpc_error& error) {
        Check(false, std::string("the product service is called by its name: ") + error.what());
    }

    rpcz::rpc first;
    rpcz::rpc second;
    GetStatusResponse firstResponse;
    GetStatusResponse secondResponse;
    first.set_deadline_ms(kLong);
    second.set_deadline_ms(kLong);
    // Both calls are started before either wait, so the peer has the two requests at hand and can
    // answer 12 before 11. No callback is given; wait() marks the end, and the responses are read
    // only after it.
    undo.GetStatus(Status(11), &firstResponse, &first, nullptr);
    undo.GetStatus(Status(12), &secondResponse, &second, nullptr);
    first.wait();
    second.wait();
    Check(first.ok() && firstResponse.status().undo_description() == "eleven" && second.ok()
              && secondResponse.status().undo_description() == "twelve",
          "replies in reverse order complete their own calls");

    // No text follows the code here, so what() ends at the parenthesis, unlike the SetDirty
    // failure above with its ": " and message.
    Check(Call(undo, 13, kLong) == "status: APPLICATION_ERROR(-4)", "a reply without header is an invalid message");

    std::unique_ptr<rpcz::rpc_channel> raw(application->create_rpc_channel(endpoint));
    rpcz::rpc rawCall;
    rawCall.set_deadline_ms(kLong);
    std::string rawResponse;
    raw->call_method_raw("UndoService", "GetStatus", Status(14).SerializeAsString(), &rawResponse, &rawCall, nullptr);
    rawCall.wait();
    // The length 5 is needed: the literal starts with a zero byte, and without a length the string
    // would be empty. The bytes are 00, 01, 'r', 'a', 'w'.
    Check(rawCall.ok() && rawResponse == std::string("\x00\x01raw", 5), "raw bytes pass unchanged");

    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: rpcz_peer_harness serve|call <endpoint>" << std::endl;
        // Status 2 keeps a wrong command line apart from 1, which means that a check failed.
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "serve")
        return Serve(argv[2]);
    if (mode == "call")
        return CallPeer(argv[2]);
    std::cerr << "unknown mode " << mode << std::endl;
    return 2;
}
