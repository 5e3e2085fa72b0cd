#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "rpcz/connection_manager.h"
#include "rpcz/proto/rpcz.pb.h"

namespace google {
namespace protobuf {
class Message;
} // namespace protobuf
} // namespace google

namespace rpcz {

class application;
class service;

// The reply channel of one request. Each is answered once, then deleted by whoever answered.
class server_channel
{
public:
    // Throws invalid_message_error ("Invalid response message") when the response cannot
    // be serialized; nothing is sent then.
    virtual void send_response(const google::protobuf::Message& response) = 0;
    virtual void send_failure(int application_error, const std::string& error_message = "") = 0;
    virtual ~server_channel() {}
    virtual void send_raw_response(const std::string& message) = 0;
    // Names the peer connection the request came by, the same for every request of one
    // connection; empty when unknown.
    virtual std::string peer() const { return std::string(); }
    // The connection's TCP socket as this process numbers it, and the remote host's numeric
    // address; -1 and empty when the transport has none (inproc) or they are unknown.
    virtual int peer_descriptor() const { return -1; }
    virtual std::string peer_address() const { return std::string(); }
};

class server_channel_impl : public server_channel
{
public:
    explicit server_channel_impl(const client_connection& connection);
    ~server_channel_impl() override;

    void send_response(const google::protobuf::Message& response) override;
    void send_failure(int application_error, const std::string& error_message = "") override;
    void send_raw_response(const std::string& message) override;
    std::string peer() const override;
    int peer_descriptor() const override { return connection_.peer_descriptor(); }
    std::string peer_address() const override { return connection_.peer_address(); }

    // The request lives in its channel: a service reads it only until it has answered.
    void set_request(google::protobuf::Message* request);

private:
    void send_frames(const rpc_response_header& generic_rpc_response, zmq::message_t& payload);

    client_connection connection_;
    std::unique_ptr<google::protobuf::Message> request_;
};

// Fills the answer to a request that the server cannot take now.
typedef std::function<void(google::protobuf::Message& response)> refusal;

// The dispatcher that the server keeps for one service name.
class rpc_service
{
public:
    virtual ~rpc_service() {}
    // Takes over the channel.
    virtual void dispatch_request(const std::string& method, const void* payload, size_t payload_len,
                                  server_channel* channel) = 0;
    // Answers a request of the method that the server cannot take now: the method's
    // response as fill makes it, or without fill the failure kRefusedError. Takes over the
    // channel.
    virtual void refuse_request(const std::string& method, const refusal& fill, server_channel* channel);
};

// Dispatches to a generated service skeleton, which it refers to without owning.
class proto_rpc_service : public rpc_service
{
public:
    explicit proto_rpc_service(service* service);
    void dispatch_request(const std::string& method, const void* payload, size_t payload_len,
                          server_channel* channel) override;
    void refuse_request(const std::string& method, const refusal& fill, server_channel* channel) override;

private:
    service* service_;
};

namespace internal {
struct server_state;
}

// Keeps services by their declared name (without the package), binds endpoints through
// the application's connection manager and turns every request into one call of one
// method. Services are added before the first bind; the server never deletes them.
class server
{
public:
    explicit server(application& application);
    server(const server&) = delete;
    server& operator=(const server&) = delete;
    // Requests that arrive afterwards are dropped unanswered.
    ~server();

    // The application error of a request that the server cannot take now, when no refusal
    // is set.
    static constexpr int kRefusedError = -6;

    // A name already present gets the new service.
    void add_service(service* service);
    // How requests that an endpoint's queue cannot take are answered (bind_endpoint); set
    // before the first bind.
    void set_refusal(refusal fill);
    // Blocks until bound; a refused bind throws zmq::error_t.
    // max_message_bytes: the largest frame a client may send (-1: no limit); a client that
    // sends a larger one loses its connection, the others are served on. held: what the
    // connections of a TCP endpoint may hold of requests that have not come whole; a
    // connection past it is reset (input_watch). queued: what its whole requests that wait
    // for a worker may take; one past it is answered at once as set_refusal says.
    void bind_endpoint(const std::string& endpoint, std::int64_t max_message_bytes = -1,
                       const input_bounds& held = input_bounds(), const queue_bounds& queued = queue_bounds());

    // The server function: one request, the iterator after its event id.
    void handle_request(const client_connection& connection, message_iterator& iter);

private:
    std::shared_ptr<internal::server_state> state_;
};

} // namespace rpcz
