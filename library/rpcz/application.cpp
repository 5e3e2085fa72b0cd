/*
 * Sets up a ZeroMQ context, borrowed or its own, and a connection manager on top of it;
 * connecting, watching, running and terminating are then passed on to that manager.
 */
#include "rpcz/application.h"

#include <zmq.hpp>

#include "rpcz/connection_manager.h"
#include "rpcz/rpc_channel_impl.h"

namespace rpcz {

application::options::options() : connection_manager_threads(3), zeromq_context(nullptr), zeromq_io_threads(1) {}

application::application() : owns_context_(false), context_(nullptr)
{
    init(options());
}

application::application(const options& options) : owns_context_(false), context_(nullptr)
{
    init(options);
}

void application::init(const options& options)
{
    if (options.zeromq_context != nullptr) {
        context_ = options.zeromq_context;
    } else {
        context_ = new zmq::context_t(options.zeromq_io_threads, kMaxSockets);
        owns_context_ = true;
    }
    try {
        connection_manager_.reset(
            new connection_manager(*context_, options.connection_manager_threads, options.thread_init));
    } catch (...) {
        // The destructor does not run when a constructor throws, so an own context is freed here;
        // a given one stays with the caller.
        if (owns_context_)
            delete context_;
        throw;
    }
}

application::~application()
{
    // Goes before the context: destroying a ZeroMQ context waits until its sockets are closed, and
    // the member would otherwise outlive this body.
    connection_manager_.reset();
    if (owns_context_)
        delete context_;
}

rpc_channel* application::create_rpc_channel(const std::string& endpoint)
{
    return new rpc_channel_impl(connection_manager_->connect(endpoint));
}

void application::watch_input(zmq::socket_t& socket, const input_bounds& bounds)
{
    connection_manager_->watch_input(socket, bounds);
}

void application::run()
{
    connection_manager_->run();
}

void application::terminate()
{
    connection_manager_->terminate();
}

} // namespace rpcz
