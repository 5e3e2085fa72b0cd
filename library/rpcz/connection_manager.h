#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "rpcz/input_watch.h"
#include "rpcz/request_queue.h"
#include "rpcz/sync_event.h"
#include "rpcz/zmq_utils.h"

namespace rpcz {

class closure;
class client_connection;
class connection;

namespace internal {
struct manager_link;
struct frontend_socket_slot;
struct server_socket_slot;
struct broker_shared_state;
} // namespace internal

// Owns the sockets of one endpoint set and the threads that serve them: a broker thread,
// which makes the network sockets, reads the connected ones and keeps the deadlines, and
// N worker threads, on which response handlers, server functions and closures run. Any
// thread may use the manager. A round trip crosses as few threads as it can: a caller
// sends its request on the connected socket itself, an idle worker reads the bound
// sockets and runs the server function itself, and the answer goes out from the thread
// that gives it, each under the socket's mutex (a ZeroMQ socket serves one thread at a
// time); other commands reach the broker through the calling thread's own socket.
class connection_manager
{
public:
    enum status
    {
        INACTIVE = 0,
        ACTIVE = 1,
        DONE = 2,
        DEADLINE_EXCEEDED = 3,
    };

    // Called at most once, on a worker, with the iterator after the reply's event id.
    typedef std::function<void(status, message_iterator&)> response_handler;
    // Called on a worker for each request, with the iterator after its event id.
    typedef std::function<void(const client_connection&, message_iterator&)> server_function;

    // Returns when the broker and every worker are ready. threads must be at least 1.
    connection_manager(zmq::context_t& context, int threads, std::function<void()> thread_init = {});
    connection_manager(const connection_manager&) = delete;
    connection_manager& operator=(const connection_manager&) = delete;
    // Stops all threads; requests still outstanding are abandoned without their handlers
    // being called. Must not run on a thread of this manager.
    virtual ~connection_manager();

    // Blocks until the broker has made the socket. A socket that ZeroMQ refuses gives a
    // connection that has failed: its requests end at once with DEADLINE_EXCEEDED.
    virtual connection connect(const std::string& endpoint);
    // Blocks until the socket is bound; a refused bind throws zmq::error_t. A peer that
    // sends a frame of more than max_message_bytes (-1: no limit) is disconnected before
    // the frame is taken in; the socket's other peers are served on. A TCP endpoint's
    // connections that hold more of unfinished messages than held allows are reset
    // (input_watch); its whole requests are taken off the socket as they come and wait for
    // a worker in a queue of the socket's own, and one past what queued allows is handed
    // to refuse instead, without its payload (request_queue).
    virtual void bind(const std::string& endpoint, server_function function, std::int64_t max_message_bytes = -1,
                      const input_bounds& held = input_bounds(), const queue_bounds& queued = queue_bounds(),
                      server_function refuse = server_function());
    // The same for a socket of the caller's own whose peers' every byte counts
    // (application::watch_input).
    void watch_input(zmq::socket_t& socket, const input_bounds& bounds);
    // A worker runs the closure once; returns at once.
    virtual void add_closure(closure* callback);
    // Blocks until terminate() has been called, before or after.
    virtual void run();
    virtual void terminate();

private:
    friend class connection;
    friend class client_connection;

    zmq::socket_t& get_frontend_socket();
    void close_thread_sockets();
    std::shared_ptr<internal::server_socket_slot> server_socket(std::uint64_t index) const;

    zmq::context_t& context_;
    const std::uint64_t serial_;
    std::string frontend_endpoint_;
    std::shared_ptr<internal::manager_link> link_;
    // What the broker shares with the workers and repliers: the bound sockets and the idle workers.
    std::unique_ptr<internal::broker_shared_state> shared_;
    std::thread broker_thread_;
    std::vector<std::thread> worker_threads_;
    sync_event termination_event_;

    // Every thread's socket to the frontend, so that the manager can close those of threads
    // that outlive it: a context cannot be terminated while any socket on it is open.
    std::mutex thread_sockets_mutex_;
    std::vector<std::shared_ptr<internal::frontend_socket_slot>> thread_sockets_;
};

// One connected DEALER socket of a manager. A value, copied freely; the channel that made
// it closes it.
class connection
{
public:
    connection();

    // Sends the request (header and payload frames, consumed) and returns at once; a
    // request that the connection cannot take yet waits with the broker until it can or
    // its deadline passes. deadline_ms -1 means none. The handler is called at most once, on a worker; a
    // direct handler gets its reply on the broker itself, which saves a thread hop for a
    // caller that only waits. A direct handler must be short and must not block or call
    // into the manager; a deadline or a closed connection still reaches it on a worker.
    void send_request(message_vector& frames, std::int64_t deadline_ms, connection_manager::response_handler handler,
                      bool direct = false);
    // Sends the request as a direct one and returns once done has been signalled, which
    // the handler must do. While it waits, the caller reads the connection's replies
    // itself when nobody else does, and completes those of other waiting callers: a
    // reply then crosses no thread on its way to its caller. Its own deadline may then
    // end the call on this thread.
    void send_request_and_wait(message_vector& frames, std::int64_t deadline_ms,
                               connection_manager::response_handler handler, sync_event& done);

    // Closes the socket: requests that it still holds are never sent and end with
    // DEADLINE_EXCEEDED. Safe after the manager is gone.
    void close();

    std::uint64_t index() const { return index_; }
    bool failed() const;

    static constexpr std::uint64_t kFailedIndex = ~std::uint64_t{0};

private:
    friend class connection_manager;
    connection(std::shared_ptr<internal::manager_link> link, std::uint64_t index);
    void submit(message_vector& frames, std::int64_t deadline_ms, connection_manager::response_handler handler,
                bool direct, bool waits_here);
    void read_replies(connection_manager& manager, std::uint64_t index, std::uint64_t event_id);

    std::shared_ptr<internal::manager_link> link_;
    std::uint64_t index_;
};

// Where a request came from, handed to a server function.
class client_connection
{
public:
    // The peer's descriptor and address are what ZeroMQ tells of the request's connection:
    // the TCP socket's descriptor and the remote host's numeric address, or -1 and empty
    // for a transport without them (inproc).
    client_connection(connection_manager* manager, std::uint64_t socket_index, std::string sender, std::string event_id,
                      int peer_descriptor = -1, std::string peer_address = std::string());

    // Sends the reply (header and payload frames, consumed) to the client, on the bound
    // socket itself and without waking the broker; callable from any thread. Dropped when
    // the manager is gone.
    void reply(message_vector& frames) const;

    std::uint64_t socket_index() const { return socket_index_; }
    const std::string& sender() const { return sender_; }
    const std::string& event_id() const { return event_id_; }
    int peer_descriptor() const { return peer_descriptor_; }
    const std::string& peer_address() const { return peer_address_; }

private:
    std::shared_ptr<internal::manager_link> link_;
    std::shared_ptr<internal::server_socket_slot> socket_;
    std::uint64_t socket_index_;
    std::string sender_;
    std::string event_id_;
    int peer_descriptor_;
    std::string peer_address_;
};

namespace internal {

// In-process command codes between callers, the broker and the workers.
enum command_code : char
{
    kSendRequest = 1,
    kConnect = 2,
    kBind = 3,
    kPollClient = 6,
    kDisconnect = 5,
    kQuit = 15,
    kAddClosure = 17,
    kReady = '!',
    kWorkerGone = 34,
};

enum worker_command_code : char
{
    kRunClosure = 17,
    kHandleResponse = 19,
    kWorkerQuit = 31,
};

// A request for a connection without an open socket, carried from the caller to the broker
// inside one frame.
struct request_record
{
    std::int64_t deadline_ms;
    std::uint64_t start_ms;
    connection_manager::response_handler handler;
    bool direct;
};

// Lets connections and reply channels that outlive their manager find out that it is gone.
struct manager_link
{
    explicit manager_link(connection_manager* manager) : manager(manager) {}
    std::atomic<connection_manager*> manager;
};

// The event-id generator of one broker: a multiplicative sequence modulo 2^63 - 165,
// seeded from where its state lies and from the process id.
class event_id_generator
{
public:
    event_id_generator();
    std::uint64_t get_next();

private:
    std::uint64_t state_;
};

} // namespace internal
} // namespace rpcz
