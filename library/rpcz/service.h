#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace google {
namespace protobuf {
class Message;
class MethodDescriptor;
class ServiceDescriptor;
} // namespace protobuf
} // namespace google

namespace rpcz {

class server_channel;

// Base of every generated service skeleton. The server keeps a service under the name of
// its descriptor and calls call_method, which takes over the channel, for each request.
class service
{
public:
    virtual ~service() {}
    virtual const google::protobuf::ServiceDescriptor* GetDescriptor() = 0;
    virtual const google::protobuf::Message& GetRequestPrototype(
        const google::protobuf::MethodDescriptor* method) const = 0;
    virtual const google::protobuf::Message& GetResponsePrototype(
        const google::protobuf::MethodDescriptor* method) const = 0;
    virtual void call_method(const google::protobuf::MethodDescriptor* method, const google::protobuf::Message& request,
                             server_channel* channel) = 0;
};

namespace internal {

// The one answer of one request, shared by every copy of its reply handle: the first
// answer is sent, later ones are ignored, and when the last copy goes without any answer
// the client is told so instead of waiting for its deadline.
class reply_state
{
public:
    explicit reply_state(server_channel* channel);
    reply_state(const reply_state&) = delete;
    reply_state& operator=(const reply_state&) = delete;
    ~reply_state();

    void send(const google::protobuf::Message& response);
    void send_error(int application_error, const std::string& error_message);
    bool replied() const;
    const std::string& peer() const { return peer_; }
    int peer_descriptor() const { return peer_descriptor_; }
    const std::string& peer_address() const { return peer_address_; }

    // What the last copy of an unanswered handle sends.
    static const char* const kUnansweredText;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<server_channel> channel_;
    bool replied_;
    std::string peer_;
    int peer_descriptor_;
    std::string peer_address_;
};

} // namespace internal

// The reply channel of one request as a handler sees it: a small value, copied freely.
// Answering sends through the channel and deletes it, and with it the request message.
template <typename MessageType>
class reply_handle
{
public:
    explicit reply_handle(server_channel* channel) : state_(std::make_shared<internal::reply_state>(channel)) {}

    // Throws invalid_message_error when the response cannot be serialized; the request
    // then stays unanswered.
    void send(const MessageType& response) const { state_->send(response); }
    void send_error(int application_error, const std::string& error_message = "") const
    {
        state_->send_error(application_error, error_message);
    }
    bool replied() const { return state_->replied(); }
    // The connection the request came by (server_channel::peer).
    const std::string& peer() const { return state_->peer(); }
    // Its TCP socket and remote address (server_channel::peer_descriptor, peer_address).
    int peer_descriptor() const { return state_->peer_descriptor(); }
    const std::string& peer_address() const { return state_->peer_address(); }

private:
    std::shared_ptr<internal::reply_state> state_;
};

} // namespace rpcz
