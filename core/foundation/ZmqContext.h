#pragma once

#include <memory>

#include <zmq.hpp>

#include "DeletedAtShutdown.h"

namespace Corvane {
namespace API {

// The one ZeroMQ context of the process: every socket of the client, the server and
// the rpc runtime is created on it.
class ZmqContext : public DeletedAtShutdown
{
public:
    static constexpr int kIoThreads = 1;
    static constexpr int kMaxSockets = 1023;

    // Created on the first call; throws zmq::error_t when the context cannot be made,
    // and the next call tries again.
    static zmq::context_t& GetInstance();
    ~ZmqContext() override;

private:
    ZmqContext() = default;
    std::unique_ptr<zmq::context_t> context;
};

} // namespace API
} // namespace Corvane
