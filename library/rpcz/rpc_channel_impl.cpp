/*
 * Turns a client's call into two frames, a serialized header and the payload, sends them over the
 * connection and completes the call from the reply. The public ways to call meet in
 * call_method_full, which serializes a message or copies ready bytes and binds what completion
 * needs into a handler. handle_response later sets the outcome, fills the response, signals the
 * event and runs the closure. The call object, the response and the closure are held as bare
 * pointers, so they must stay alive until the call has ended.
 */
#include "rpcz/rpc_channel_impl.h"

#include <climits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "rpcz/closure.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/rpc.h"
#include "rpcz/sync_event.h"

namespace rpcz {

rpc_channel_impl::rpc_channel_impl(connection connection) : connection_(std::move(connection)) {}

rpc_channel_impl::~rpc_channel_impl()
{
    // An exception that left a destructor would end the process.
    try {
        connection_.close();
    } catch (const zmq::error_t&) {
        // No socket to the broker on this thread (none left, or the context is going away):
        // the connection's socket then closes with its manager.
    }
}

void rpc_channel_impl::call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                                   const google::protobuf::Message& request, google::protobuf::Message* response,
                                   rpc* rpc_, closure* done)
{
    call_method_full(service_name, method->name(), &request, nullptr, response, nullptr, rpc_, done);
}

void rpc_channel_impl::call_method_raw(const std::string& service_name, const std::string& method_name,
                                       const std::string& request, std::string* response, rpc* rpc_, closure* done)
{
    call_method_full(service_name, method_name, nullptr, &request, nullptr, response, rpc_, done);
}

void rpc_channel_impl::call_method_and_wait(const std::string& service_name,
                                            const google::protobuf::MethodDescriptor* method,
                                            const google::protobuf::Message& request,
                                            google::protobuf::Message* response, rpc* rpc_)
{
    call_method_full(service_name, method->name(), &request, nullptr, response, nullptr, rpc_, nullptr, true);
}

// Just one of request_msg and request_str is set, and it decides how the payload is made. Whatever
// throws here does so before the status changes and before anything is sent, so the call is still
// INACTIVE afterwards.
void rpc_channel_impl::call_method_full(const std::string& service_name, const std::string& method_name,
                                        const google::protobuf::Message* request_msg, const std::string* request_str,
                                        google::protobuf::Message* response_msg, std::string* response_str, rpc* rpc_,
                                        closure* done, bool wait_here)
{
    // A call object cannot be used twice: its event and its outcome belong to the first call.
    GOOGLE_CHECK_EQ(rpc_->get_status(), status::INACTIVE);

    rpc_request_header generic_request;
    generic_request.set_service(service_name);
    generic_request.set_method(method_name);
    const int msg_size = static_cast<int>(generic_request.ByteSizeLong());
    message_vector frames;
    frames.reserve(2);
    frames.emplace_back(static_cast<size_t>(msg_size));
    zmq::message_t* msg_out = &frames.back();
    GOOGLE_CHECK(generic_request.SerializeToArray(msg_out->data(), msg_size));

    if (request_msg != nullptr) {
        // A message missing required fields is refused here: serializing it anyway is a
        // fatal check in a protobuf library built with its debug checks.
        if (!request_msg->IsInitialized())
            throw invalid_message_error("Request serialization failed.");
        const size_t request_size = request_msg->ByteSizeLong();
        // The protobuf call below takes the size as an int, which a larger value would not fit.
        if (request_size > static_cast<size_t>(INT_MAX))
            throw invalid_message_error("Request serialization failed.");
        zmq::message_t payload(request_size);
        if (!request_msg->SerializeToArray(payload.data(), static_cast<int>(request_size)))
            throw invalid_message_error("Request serialization failed.");
        frames.push_back(std::move(payload));
    } else {
        // The bytes are copied, so the caller's string may go once this returns.
        frames.emplace_back(request_str->data(), request_str->size());
    }

    // Must precede the sending: the reply may complete the call on another thread at once, and a
    // later ACTIVE would overwrite its outcome.
    rpc_->set_status(status::ACTIVE);
    const rpc_response_context context{rpc_, response_msg, response_str, done, rpc_->sync_event_};
    // Without a closure the reply only fills the response and wakes the waiting caller:
    // whoever reads it does that itself instead of handing it to a worker first.
    connection_manager::response_handler handler = [context](connection_manager::status status,
                                                             message_iterator& iter) {
        handle_response(context, status, iter);
    };
    if (wait_here)
        connection_.send_request_and_wait(frames, rpc_->get_deadline_ms(), std::move(handler), *rpc_->sync_event_);
    else
        connection_.send_request(frames, rpc_->get_deadline_ms(), std::move(handler), done == nullptr);
}

void rpc_channel_impl::handle_response(const rpc_response_context& context, connection_manager::status status,
                                       message_iterator& iter)
{
    rpc* call = context.rpc_;
    switch (status) {
    case connection_manager::DONE: {
        // DONE says only that a reply came. It must hold a header and, if that says OK, a payload;
        // a reply that falls short becomes INVALID_MESSAGE.
        if (!iter.has_more()) {
            call->set_failed(application_error::INVALID_MESSAGE, "");
            break;
        }
        rpc_response_header generic_response;
        const zmq::message_t& header = iter.next();
        if (!generic_response.ParseFromArray(header.data(), static_cast<int>(header.size()))) {
            call->set_failed(application_error::INVALID_MESSAGE, "");
            break;
        }
        // A failed reply is settled by its header alone: the code and text are taken from it and a
        // payload is not looked at.
        if (generic_response.status() != status::OK) {
            call->set_failed(generic_response.application_error(), generic_response.error());
            break;
        }
        if (!iter.has_more()) {
            call->set_failed(application_error::INVALID_MESSAGE, "");
            break;
        }
        call->set_status(status::OK);
        const zmq::message_t& payload = iter.next();
        // With neither response pointer set the payload is dropped and the call is still OK.
        if (context.response_message != nullptr) {
            // A payload that does not parse replaces the OK set above; the response message may
            // then be partly filled.
            if (!context.response_message->ParseFromArray(payload.data(), static_cast<int>(payload.size())))
                call->set_failed(application_error::INVALID_MESSAGE, "");
        } else if (context.response_str != nullptr) {
            context.response_str->assign(static_cast<const char*>(payload.data()), payload.size());
        }
        break;
    }
    // No reply frames are read here, and the response stays as the caller left it.
    case connection_manager::DEADLINE_EXCEEDED:
        call->set_status(status::DEADLINE_EXCEEDED);
        break;
    default:
        GOOGLE_CHECK(false) << "Unexpected status: " << status;
    }
    // The last use of the call object: its owner may delete it from here on. The event
    // lives on in the context, so it is notified after its lock is let go.
    context.event->signal_owned();
    // The closure comes from the context, as the call object may be gone by now. A thread woken by
    // the event may run on before the closure does.
    if (context.user_closure != nullptr)
        context.user_closure->run();
}

} // namespace rpcz
