#pragma once

#include "rpcz/connection_manager.h"
#include "rpcz/rpc_channel.h"

namespace rpcz {

// What a call's response handler needs to complete it; the channel itself is not among
// them, so a call may end after its channel is gone.
struct rpc_response_context
{
    rpc* rpc_;
    google::protobuf::Message* response_message;
    std::string* response_str;
    closure* user_closure;
    std::shared_ptr<sync_event> event; // the call's, kept alive for signalling it
};

class rpc_channel_impl : public rpc_channel
{
public:
    explicit rpc_channel_impl(connection connection);
    // Closes the connection's socket: requests it has not sent yet are never sent.
    ~rpc_channel_impl() override;

    void call_method(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                     const google::protobuf::Message& request, google::protobuf::Message* response, rpc* rpc_,
                     closure* done) override;

    void call_method_raw(const std::string& service_name, const std::string& method_name, const std::string& request,
                         std::string* response, rpc* rpc_, closure* done) override;

    void call_method_and_wait(const std::string& service_name, const google::protobuf::MethodDescriptor* method,
                              const google::protobuf::Message& request, google::protobuf::Message* response,
                              rpc* rpc_) override;

    // Completes one call on a worker thread, from the reply that follows the event id.
    static void handle_response(const rpc_response_context& context, connection_manager::status status,
                                message_iterator& iter);

private:
    void call_method_full(const std::string& service_name, const std::string& method_name,
                          const google::protobuf::Message* request_msg, const std::string* request_str,
                          google::protobuf::Message* response_msg, std::string* response_str, rpc* rpc_, closure* done,
                          bool wait_here = false);

    connection connection_;
};

} // namespace rpcz
