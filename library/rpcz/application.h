#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

namespace rpcz {

class connection_manager;
class rpc_channel;
struct input_bounds;

// One endpoint set: a ZeroMQ context and a connection manager with its threads. Channels
// made by it must not be used after it is destroyed, and no call may then be outstanding.
class application
{
public:
    struct options
    {
        options();

        int connection_manager_threads;
        // Null makes the application create and own a context.
        zmq::context_t* zeromq_context;
        // I/O threads of an own context; ignored when a context is given.
        int zeromq_io_threads;
        // Run first on every worker thread; may be empty.
        std::function<void()> thread_init;
    };

    application();
    explicit application(const options& options);
    application(const application&) = delete;
    application& operator=(const application&) = delete;
    virtual ~application();

    // The caller owns the channel. An absent server is not reported here: ZeroMQ connects
    // in the background and the channel's calls end by their deadlines.
    virtual rpc_channel* create_rpc_channel(const std::string& endpoint);
    // Resets the TCP connections of a socket of the caller's own that send more than the
    // bounds allow in all, for a socket whose peers only ever send a few bytes (an XPUB
    // hears subscriptions): ZeroMQ would keep the frames of a message that never ends.
    // Call it on the socket's thread before the socket binds; the watch ends with the
    // application.
    void watch_input(zmq::socket_t& socket, const input_bounds& bounds);
    // Blocks until terminate().
    virtual void run();
    virtual void terminate();

    // At most this many sockets on a context of the application's own.
    static constexpr int kMaxSockets = 1023;

private:
    friend class server;

    void init(const options& options);

    bool owns_context_;
    zmq::context_t* context_;
    std::unique_ptr<connection_manager> connection_manager_;
};

} // namespace rpcz
