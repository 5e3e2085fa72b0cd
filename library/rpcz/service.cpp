#include "rpcz/service.h"

#include <zmq.hpp>

#include "rpcz/rpc.h"
#include "rpcz/server.h"

namespace rpcz {
namespace internal {

const char* const reply_state::kUnansweredText = "Request was not answered.";

reply_state::reply_state(server_channel* channel)
    : channel_(channel),
      replied_(false),
      peer_(channel != nullptr ? channel->peer() : std::string()),
      peer_descriptor_(channel != nullptr ? channel->peer_descriptor() : -1),
      peer_address_(channel != nullptr ? channel->peer_address() : std::string())
{
}

reply_state::~reply_state()
{
    if (replied_ || channel_ == nullptr)
        return;
    try {
        channel_->send_failure(application_error::METHOD_NOT_IMPLEMENTED, kUnansweredText);
    } catch (const std::exception&) {
        // A destructor must not throw; the client then ends the call by its deadline.
    }
}

void reply_state::send(const google::protobuf::Message& response)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (replied_)
        return;
    channel_->send_response(response);
    channel_.reset();
    replied_ = true;
}

void reply_state::send_error(int application_error, const std::string& error_message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (replied_)
        return;
    channel_->send_failure(application_error, error_message);
    channel_.reset();
    replied_ = true;
}

bool reply_state::replied() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return replied_;
}

} // namespace internal
} // namespace rpcz
