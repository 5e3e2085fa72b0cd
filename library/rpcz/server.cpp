/*
 * Serves requests that arrive on bound endpoints. bind_endpoint registers one function for
 * requests to serve and one for refused requests; both lead to server_state::handle_request, which
 * parses the header, finds the service by name and passes on the method and a channel.
 * proto_rpc_service then parses the payload and calls the service, or answers a refusal itself.
 * The channel travels as a bare pointer that its receiver owns, so a service may answer later. The
 * services and the refusal are read without a lock, so they must be set before the first endpoint
 * is bound.
 */
#include "rpcz/server.h"

#include <climits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>

#include "rpcz/application.h"
#include "rpcz/rpc.h"
#include "rpcz/service.h"

namespace rpcz {

namespace internal {

// Shared with the server function that the broker holds, which outlives the server.
struct server_state
{
    explicit server_state(connection_manager* manager) : connection_manager_(manager), alive(true) {}

    // Serves the request, or when refused answers it as the refusal says.
    void handle_request(const client_connection& connection, message_iterator& iter, bool refused);

    // Borrowed from the application, not owned.
    connection_manager* connection_manager_;
    std::map<std::string, std::unique_ptr<rpc_service>> service_map_;
    refusal refusal_;
    // Cleared by the server's destructor; requests that come later are dropped unanswered. Atomic,
    // since handlers may run on other threads.
    std::atomic<bool> alive;
};

// The iterator must stand at the header, past the frames that route the request. A refused request
// takes the same checks as a served one, so a bad header or an unknown service gets the same
// answer either way.
void server_state::handle_request(const client_connection& connection, message_iterator& iter, bool refused)
{
    if (!alive.load() || !iter.has_more())
        return;
    // Owned here until a service takes it, so the early returns free it.
    std::unique_ptr<server_channel_impl> channel(new server_channel_impl(connection));

    rpc_request_header rpc_request_header;
    const zmq::message_t& header = iter.next();
    if (!rpc_request_header.ParseFromArray(header.data(), static_cast<int>(header.size()))) {
        channel->send_failure(application_error::INVALID_HEADER);
        return;
    }
    // Exactly a header and a payload: any other shape is dropped unanswered.
    if (!iter.has_more())
        return;
    const zmq::message_t& payload = iter.next();
    if (iter.has_more())
        return;

    auto it = service_map_.find(rpc_request_header.service());
    if (it == service_map_.end()) {
        channel->send_failure(application_error::NO_SUCH_SERVICE);
        return;
    }
    // release() hands the channel over: from here the service deletes it.
    if (refused)
        it->second->refuse_request(rpc_request_header.method(), refusal_, channel.release());
    else
        it->second->dispatch_request(rpc_request_header.method(), payload.data(), payload.size(), channel.release());
}

} // namespace internal

server_channel_impl::server_channel_impl(const client_connection& connection) : connection_(connection) {}

server_channel_impl::~server_channel_impl() = default;

// Socket 2 and sender "abc" give "2:abc".
std::string server_channel_impl::peer() const
{
    // The routing identity is unique per bound socket only.
    return std::to_string(connection_.socket_index()) + ":" + connection_.sender();
}

// Takes ownership. The request lives as long as the channel, so a service that answers later can
// still read it.
void server_channel_impl::set_request(google::protobuf::Message* request)
{
    request_.reset(request);
}

void server_channel_impl::send_response(const google::protobuf::Message& response)
{
    // As for requests: a message missing required fields is refused before serializing.
    if (!response.IsInitialized())
        throw invalid_message_error("Invalid response message");
    // Every throw in this method comes before send_frames, so nothing has reached the client and
    // the channel can still send a failure.
    const size_t msg_size = response.ByteSizeLong();
    if (msg_size > static_cast<size_t>(INT_MAX))
        throw invalid_message_error("Invalid response message");
    zmq::message_t payload(msg_size);
    if (!response.SerializeToArray(payload.data(), static_cast<int>(msg_size)))
        throw invalid_message_error("Invalid response message");
    // A success goes out with an untouched header; only send_failure sets a status.
    send_frames(rpc_response_header(), payload);
}

void server_channel_impl::send_failure(int application_error, const std::string& error_message)
{
    rpc_response_header generic_rpc_response;
    generic_rpc_response.set_status(status::APPLICATION_ERROR);
    generic_rpc_response.set_application_error(application_error);
    if (!error_message.empty())
        generic_rpc_response.set_error(error_message);
    // The payload stays empty: the client reads no further than a header that reports an error.
    zmq::message_t payload;
    send_frames(generic_rpc_response, payload);
}

void server_channel_impl::send_raw_response(const std::string& message)
{
    zmq::message_t payload(message.data(), message.size());
    send_frames(rpc_response_header(), payload);
}

// Sends the header first and then the payload, the order in which the client's handle_response
// reads them. An empty payload is still sent as a frame, because an OK reply without one counts as
// INVALID_MESSAGE there. The payload is moved from.
void server_channel_impl::send_frames(const rpc_response_header& generic_rpc_response, zmq::message_t& payload)
{
    const int msg_size = static_cast<int>(generic_rpc_response.ByteSizeLong());
    message_vector frames;
    frames.reserve(2);
    frames.emplace_back(static_cast<size_t>(msg_size));
    zmq::message_t* zmq_response_message = &frames.back();
    GOOGLE_CHECK(generic_rpc_response.SerializeToArray(zmq_response_message->data(), msg_size));
    frames.push_back(std::move(payload));
    connection_.reply(frames);
}

// The answer for a service that has no response message to fill: a plain application error. Takes
// ownership of the channel.
void rpc_service::refuse_request(const std::string&, const refusal&, server_channel* channel)
{
    std::unique_ptr<server_channel> owned(channel);
    owned->send_failure(server::kRefusedError, "the server holds too many requests");
}

proto_rpc_service::proto_rpc_service(service* service) : service_(service) {}

void proto_rpc_service::refuse_request(const std::string& method, const refusal& fill, server_channel* channel)
{
    const google::protobuf::MethodDescriptor* descriptor = service_->GetDescriptor()->FindMethodByName(method);
    if (descriptor == nullptr) {
        std::unique_ptr<server_channel> owned(channel);
        owned->send_failure(application_error::NO_SUCH_METHOD);
        return;
    }
    // The base method takes ownership itself, so the channel must not be wrapped in a unique_ptr
    // before this call, or it would be deleted twice.
    if (!fill) {
        rpc_service::refuse_request(method, fill, channel);
        return;
    }
    std::unique_ptr<server_channel> owned(channel);
    std::unique_ptr<google::protobuf::Message> response(service_->GetResponsePrototype(descriptor).New());
    // The refusal fills an empty response of the method's own type, which goes out as a success:
    // the client finds the refusal in the message, not in the status. If required fields stay
    // unset, send_response throws.
    fill(*response);
    owned->send_response(*response);
}

void proto_rpc_service::dispatch_request(const std::string& method, const void* payload, size_t payload_len,
                                         server_channel* channel)
{
    std::unique_ptr<server_channel> owned(channel);
    const google::protobuf::MethodDescriptor* descriptor = service_->GetDescriptor()->FindMethodByName(method);
    if (descriptor == nullptr) {
        owned->send_failure(application_error::NO_SUCH_METHOD);
        return;
    }
    google::protobuf::Message* t = service_->GetRequestPrototype(descriptor).New();
    GOOGLE_CHECK(t != NULL) << "'service_->GetRequestPrototype(descriptor).New()' Must be non NULL";
    // Holds because server_state::handle_request makes channels of this type; another kind of
    // server_channel must not be passed in.
    auto* impl = static_cast<server_channel_impl*>(channel);
    // The channel owns the message before it is parsed, so a failed parse frees it too.
    impl->set_request(t);
    // The size is checked first because the parser takes it as an int.
    if (payload_len > static_cast<size_t>(INT_MAX) || !t->ParseFromArray(payload, static_cast<int>(payload_len))) {
        owned->send_failure(application_error::INVALID_MESSAGE);
        return;
    }
    // The service now owns the channel and, through it, the request: the reference is good until
    // the service deletes the channel.
    service_->call_method(descriptor, *t, owned.release());
}

server::server(application& application)
    : state_(std::make_shared<internal::server_state>(application.connection_manager_.get()))
{
}

server::~server()
{
    // The bound functions still share the state, so it is marked here and freed with the last of
    // them.
    state_->alive = false;
}

void server::add_service(service* service)
{
    // The key is the name without its package: a second service of the same name replaces the
    // first.
    state_->service_map_[service->GetDescriptor()->name()] = std::make_unique<proto_rpc_service>(service);
}

void server::set_refusal(refusal fill)
{
    state_->refusal_ = std::move(fill);
}

void server::bind_endpoint(const std::string& endpoint, std::int64_t max_message_bytes, const input_bounds& held,
                           const queue_bounds& queued)
{
    // The functions capture the state and not this, so they may be called after the server is
    // gone.
    std::shared_ptr<internal::server_state> state = state_;
    state_->connection_manager_->bind(
        endpoint,
        [state](const client_connection& connection, message_iterator& iter) {
            state->handle_request(connection, iter, false);
        },
        max_message_bytes, held, queued,
        [state](const client_connection& connection, message_iterator& iter) {
            state->handle_request(connection, iter, true);
        });
}

void server::handle_request(const client_connection& connection, message_iterator& iter)
{
    state_->handle_request(connection, iter, false);
}

} // namespace rpcz
