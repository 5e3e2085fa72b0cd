#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rpcz/zmq_utils.h"

namespace rpcz {

// What the TCP connections of one bound socket may hold of messages that have not come
// whole: each connection, the connections of one remote host (a source address), and all
// of them; -1 bounds nothing.
struct input_bounds
{
    std::int64_t per_connection = -1;
    std::int64_t per_host = -1;
    std::int64_t in_all = -1;

    bool any() const { return per_connection >= 0 || per_host >= 0 || in_all >= 0; }
};

// ZeroMQ keeps every frame of a message until its last frame has come, whatever the
// high-water marks (they count whole messages) and ZMQ_MAXMSGSIZE (a bound on one frame):
// a peer that never ends a message makes the process hold all it sends. What ZeroMQ holds
// is not visible from outside it, so the watch reads, for each TCP connection its sockets
// accept, what ZeroMQ has taken in from it (the kernel's count of bytes received, less
// those still in the socket's buffer) against what the whole messages read from it
// account for. It resets, every kCheckIntervalMs: each connection past its bound; while a
// host's connections together are past theirs, the host's fullest connection; while all
// are past theirs, the fullest connection of the host that holds the most. ZeroMQ then
// ends the connection and frees what it held of it.
//
// The bound is on bytes sent, not on memory: ZeroMQ keeps each frame in a slot of 64
// bytes, so frames of a few bytes cost up to 32 times what they took on the wire.
class input_watch
{
public:
    static constexpr int kCheckIntervalMs = 10;

    input_watch();
    input_watch(const input_watch&) = delete;
    input_watch& operator=(const input_watch&) = delete;
    ~input_watch();

    // Watches the TCP connections that socket accepts from now on: call it on the thread
    // that uses the socket, before the socket binds. With counts_messages the socket's
    // reader reports every whole message it reads (received); without, every byte a
    // connection sends counts, for a socket whose peers send only a few in all.
    // Throws zmq::error_t when the socket cannot be watched. Answers the socket's number
    // for unwatch.
    size_t watch(zmq::context_t& context, zmq::socket_t& socket, const input_bounds& bounds, bool counts_messages);
    // Forgets a socket that did not bind after all.
    void unwatch(size_t socket);
    // A whole message read from a watched socket, from any thread: frames[first] is the
    // first that came over the wire (a ROUTER socket puts the routing id before it).
    void received(const message_vector& frames, size_t first);
    // The connections reset so far.
    std::uint64_t resets() const { return resets_.load(); }

    // What one frame of that size took on the wire: its flags, its size and its bytes.
    static std::uint64_t wire_bytes(std::uint64_t frame_size);

private:
    struct watched_socket
    {
        std::unique_ptr<zmq::socket_t> events; // the monitor's; null once unwatched
        bool unwatched = false;                // its events socket is closed on the next round
        input_bounds bounds;
        bool counts_messages = false;
    };
    struct connection
    {
        size_t socket = 0;
        // Both ends of the TCP socket when it was accepted; empty while the acceptance has
        // not been read yet (its messages came first).
        std::string ends;
        std::string host;
        std::uint64_t delivered = 0;
        int unaccepted_checks = 0;
    };

    void run();
    // With mutex_ held.
    void read_events(size_t socket);
    void check();
    void check_socket(size_t socket);
    void reset(int descriptor, const connection& known, std::uint64_t held);

    std::mutex mutex_;
    std::deque<watched_socket> sockets_;
    std::map<int, connection> connections_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> resets_{0};
};

// Both ends of a connected socket as the system names them, to tell a connection from a
// later one under the same descriptor; empty when the descriptor is no connected socket.
std::string socket_ends(int descriptor);

} // namespace rpcz
