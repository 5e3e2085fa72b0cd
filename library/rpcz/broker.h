#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "rpcz/connection_manager.h"
#include "rpcz/request_queue.h"

// The inside of a connection manager: what its broker and worker threads share with the
// threads that call it, and the two threads' entry points. Only the manager's own sources
// include this.
namespace rpcz {
namespace internal {

// A bound socket: an idle worker reads it, the thread that answers a request writes to
// it. A ZeroMQ socket serves one thread at a time, so every use holds the mutex; the idle
// workers wait on the socket's notification descriptor, which they may do without it.
struct server_socket_slot
{
    std::mutex mutex;
    std::unique_ptr<zmq::socket_t> socket; // null once the broker has closed it
    // Requests taken off the socket that wait for a worker: on a watched socket all that
    // have come whole, so that ZeroMQ keeps only what has not; on another, the one read
    // ahead by the worker that read the one before.
    request_queue queue;
    // Known to hold nothing, in the state where the next request is announced on the
    // descriptor: a worker sleeps on it without asking the socket (and taking the mutex
    // from a replier). Set under the mutex; cleared when the descriptor announces.
    std::atomic<bool> armed{false};
    // Fixed before the slot is published.
    int fd = -1;
    std::uint64_t index = 0;
    connection_manager::server_function function;
    // Answers a request that the queue refuses.
    connection_manager::server_function refuse;
    // What the socket's TCP connections hold of unfinished messages; null when unbounded.
    // Every whole message taken off the socket is reported to it, routing id first.
    input_watch* watch = nullptr;
    size_t watched = 0;
};

// A worker as the others see it. The wake descriptor is how it is told to take in the
// descriptors of new bound sockets while it sleeps.
struct worker_record
{
    std::string name;
    int wake_fd = -1;
    bool idle = false; // on the idle list; under idle_mutex
};

// A request in flight.
struct pending_request
{
    connection_manager::response_handler handler;
    std::uint64_t connection_index;
    bool direct;
    bool has_deadline = false;
    std::uint64_t timeout_at = 0;
};

// A request that its connection could not take yet: it waits here, not in ZeroMQ's
// queue, so that it is dropped when its deadline fires and never reaches the server late.
struct unsent_request
{
    std::uint64_t event_id;
    message_vector frames;
};

// Who reads a connection's replies: while only callers that wait are in flight, the first
// of them reads for all (it sleeps on the connection's descriptor instead of waiting to
// be woken by the broker); asynchronous requests, requests that wait for the connection,
// and a reading caller whose own call has ended with others still in flight leave the
// reading to the broker, until nothing is in flight.
struct client_socket
{
    std::unique_ptr<zmq::socket_t> socket; // null once closed
    int fd;
    std::deque<unsent_request> unsent;
    size_t in_flight = 0;
    bool broker_reads = false;
    bool broker_polls = false; // the reactor holds the descriptor; the broker's own
    bool caller_reads = false;
    int reader_wake_fd = -1;
    // A socket closed while a caller polls its descriptor: that caller closes it.
    std::unique_ptr<zmq::socket_t> retired;
};

// The client side: a caller sends its request on the connected socket itself instead of
// waking the broker to do it, and the broker or a waiting caller reads the replies.
// Everything here is used under the mutex, sockets included; the descriptors are polled
// without it.
struct client_state
{
    std::mutex mutex;
    // Signalled when a reading caller lets go of a socket that was closed.
    std::condition_variable reader_left;
    event_id_generator event_ids;
    std::map<std::uint64_t, pending_request> pending;
    std::set<std::pair<std::uint64_t, std::uint64_t>> deadlines; // (time, event id)
    std::deque<client_socket> connections; // a deque: entries hold move-only frames and never relocate
    // When the broker looks at the deadlines next: a caller whose deadline comes earlier tells it.
    std::uint64_t deadline_check_at = ~std::uint64_t{0};
};

// Requests are read by the workers themselves: every idle worker waits on the bound
// sockets' descriptors, each in an epoll set of its own where they are exclusive, so that
// the kernel wakes one waiting worker for each notification. A request then crosses no
// thread between the network and its server function while a worker is idle. A worker that
// reads a request reads the next one ahead; if there is one, or if a reply's send took a
// notification, the kick descriptor (exclusive too) wakes one more worker.
struct broker_shared_state
{
    explicit broker_shared_state(int threads);
    ~broker_shared_state();

    client_state client;
    mutable std::mutex server_mutex;
    std::vector<std::shared_ptr<server_socket_slot>> server_slots;
    std::atomic<std::uint64_t> server_generation{0};
    // A worker puts itself here when it is done, instead of waking the broker to say so.
    std::mutex idle_mutex;
    std::vector<int> idle_workers;
    std::vector<worker_record> workers; // fixed in size
    int kick_fd = -1;
    // Set before the threads start; they answer refused requests through it.
    connection_manager* manager = nullptr;
    // One thread watches what every watched socket's connections hold, made when the first
    // socket is watched.
    input_watch& get_input_watch();

private:
    std::mutex input_mutex;
    std::unique_ptr<input_watch> input;
};

void wake_descriptor(int fd);
void drain_wakes(int fd);
// Wakes one idle worker to look at the bound sockets.
void kick_worker(broker_shared_state& shared);
// Takes requests off the slot's socket into its queue, under its mutex: all there are on a
// watched socket, else until one waits beside the next one to serve. Those that the queue
// refuses go to refused, to be answered once the mutex is free.
void take_in(server_socket_slot& slot, std::vector<message_vector>& refused);
// Answers requests that a slot's queue refused; without the slot's mutex.
void answer_refused(connection_manager* manager, server_socket_slot& slot, std::vector<message_vector>& refused);
// The calling thread's own wake descriptor, for the connections it reads while it waits.
int thread_wake_fd();

struct submission
{
    std::uint64_t event_id = 0;
    bool tell_broker = false; // to read the connection, or to look at the deadlines
    bool reading = false;     // the caller reads the connection while it waits
};

// Registers and sends a request on a connection that is open, and settles who reads its
// reply; under the client mutex.
submission submit_request(client_state& state, std::uint64_t index, message_vector& frames, std::int64_t deadline_ms,
                          std::uint64_t start_ms, connection_manager::response_handler handler, bool direct,
                          bool waits_here);
// Takes a request out of flight; under the client mutex.
void forget_pending(client_state& state, std::map<std::uint64_t, pending_request>::iterator it);
void forget_deadline(client_state& state, const pending_request& request, std::uint64_t event_id);

// The broker's thread: waits for the workers, signals ready and serves the frontend socket
// (which it takes over) until told to quit.
void run_broker(zmq::context_t& context, int threads, sync_event* ready_event, zmq::socket_t* frontend_socket,
                broker_shared_state* shared);
// One worker's thread, the index-th.
void worker_thread(connection_manager* manager, zmq::context_t* context, std::string frontend_endpoint,
                   std::function<void()> thread_init, broker_shared_state* shared, int index);

} // namespace internal
} // namespace rpcz
