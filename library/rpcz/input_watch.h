#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rpcz/zmq_utils.h"

namespace rpcz {

// What the TCP connections of one bound socket may hold of messages that have not come
// whole: each connection, the connections of one remote host (a source address), and all
// of them; -1 bounds nothing. Past per_host or in_all, connections whose bytes have stopped
// for kStalledMs give way; while bytes keep arriving, the connections of a host and all of
// them may hold up to the arriving bounds (-1: no more than per_host and in_all), past
// which those whose bytes arrive the slowest give way. While messages are unfinished the
// process's heap may grow by memory_in_all beyond their bytes (the least of the watched
// sockets' bounds; see input_watch).
struct input_bounds
{
    std::int64_t per_connection = -1;
    std::int64_t per_host = -1;
    std::int64_t in_all = -1;
    std::int64_t per_host_arriving = -1;
    std::int64_t in_all_arriving = -1;
    std::int64_t memory_in_all = -1;

    bool any() const { return per_connection >= 0 || per_host >= 0 || in_all >= 0; }
};

// ZeroMQ keeps every frame of a message until its last frame has come, whatever the
// high-water marks (they count whole messages) and ZMQ_MAXMSGSIZE (a bound on one frame):
// a peer that never ends a message makes the process hold all it sends. What ZeroMQ holds
// is not visible from outside it, so the watch reads, for each TCP connection its sockets
// accept, what ZeroMQ has taken in from it (the kernel's count of bytes received, less
// those still in the socket's buffer) against what the whole messages taken off the
// socket account for; before each verdict it has the socket's whole messages taken off
// it, so that what stays is what has not come whole. A connection past its own bound is
// reset at once; past a host's or the bound in all, those that have stalled give way, the
// one that has had no bytes for the longest time first, and past the arriving bounds
// those whose bytes still arrive too, the slowest first: in how many looks lately bytes
// came, then how many, not how much a connection or its host holds, so that a peer that
// keeps a connection from
// stalling with a byte now and then never outranks a request under way, however many
// addresses it spreads over and however often it opens again what was reset.
// ZeroMQ then ends the connection and frees what it held of it.
//
// Only ZeroMQ's I/O threads take bytes in, so the watch looks only after they have run
// (their run time, which the kernel keeps, has grown), at most every kLookIntervalMs:
// then at the connections whose bytes came lately or still wait, and at a share of the
// others, so that each is looked at within kSweepLooks looks. With no connection the
// watch's thread sleeps; with idle ones it only asks the I/O threads' run time, every
// kQuietLookIntervalMs once they have rested for ten looks. The kernel's word on a
// connection's own readiness is no use here: epoll reports only what is still readable
// when asked, and ZeroMQ has read it by then.
//
// ZeroMQ keeps each frame in a slot of 64 bytes, so frames of a few bytes cost up to 32
// times what they took on the wire, and how many frames the bytes make is not visible from
// outside either. So the watch also reads how much the process's heap holds, at each look
// that measures: while more than kMemoryLookBytes are unfinished, what it holds beyond
// them and what it held before they came, past memory_in_all, is laid on them as
// their bytes' share, and they give way in the same order, as many as it takes, but for
// those whose messages began within kMemorySettleLooks; the next such verdict waits
// kMemorySettleLooks, for ZeroMQ to free what they held. The heap's
// growth counts whatever took it while messages were unfinished, whole requests and the
// rest of the process too: the bound is set far above what those take.
class input_watch
{
public:
    static constexpr int kLookIntervalMs = 10;
    // After ten looks in a row that found the I/O threads rested, until they run again.
    static constexpr int kQuietLookIntervalMs = 100;
    // Every connection is looked at within this many looks, those whose bytes came within
    // kLatelyLooks at each.
    static constexpr int kSweepLooks = 10;
    static constexpr int kLatelyLooks = 100;
    // A connection that has had no bytes for this long has stalled: it gives way first.
    static constexpr int kStalledMs = 1000;
    // How fast a connection's bytes arrive: in how many looks at it lately 1 KiB or more
    // came, each look weighed down by half every kActivityHalfLifeLooks since, and how many
    // bytes came lately, each weighed down by half every kArrivalHalfLifeMs since.
    static constexpr int kActivityHalfLifeLooks = 10;
    // A host's connections reset lately, each weighed down by half every this long since.
    static constexpr int kResetHalfLifeMs = 2000;
    static constexpr int kArrivalHalfLifeMs = 50;
    static constexpr std::uint64_t kMemoryLookBytes = 64 * 1024;
    static constexpr int kMemorySettleLooks = 5;

    input_watch();
    input_watch(const input_watch&) = delete;
    input_watch& operator=(const input_watch&) = delete;
    ~input_watch();

    // Watches the TCP connections that socket accepts from now on: call it on the thread
    // that uses the socket, before the socket binds. With take_in, whoever takes messages
    // off the socket reports each (received), and the watch calls take_in, on its own
    // thread and without a lock of its own held, to have every whole message taken off
    // before each verdict, also while nobody else takes them; without, every byte a
    // connection sends counts, for a socket whose peers send only a few in all. Throws
    // zmq::error_t when the socket cannot be watched. Answers the socket's number for
    // unwatch and received.
    size_t watch(zmq::context_t& context, zmq::socket_t& socket, const input_bounds& bounds,
                 std::function<void()> take_in = {});
    // Forgets a socket that did not bind after all.
    void unwatch(size_t socket);
    // A whole message taken off a watched socket, from any thread: frames[first] is the
    // first that came over the wire (a ROUTER socket puts the routing id before it).
    void received(size_t socket, const message_vector& frames, size_t first);
    // The connections reset so far.
    std::uint64_t resets() const { return resets_.load(); }

    // What one frame of that size took on the wire: its flags, its size and its bytes.
    static std::uint64_t wire_bytes(std::uint64_t frame_size);

private:
    using clock = std::chrono::steady_clock;

    struct watched_socket
    {
        std::unique_ptr<zmq::socket_t> events; // the monitor's; null once unwatched
        int events_fd = -1;
        bool unwatched = false; // its events socket is closed by the watch's thread
        input_bounds bounds;
        std::function<void()> take_in;
        // What the accepted connections hold, by host and in all.
        std::map<std::string, std::uint64_t> hosts;
        std::uint64_t in_all = 0;
    };
    struct connection
    {
        size_t socket = 0;
        // Both ends of the TCP socket when it was accepted; empty while the acceptance has
        // not been read yet (its messages came first).
        std::string ends;
        std::string host;
        std::uint64_t taken = 0;
        std::uint64_t delivered = 0;
        std::uint64_t held = 0;
        // The looks with bytes lately and what came lately (see kActivityHalfLifeLooks), as
        // of the look and the time when they last grew.
        double active = 0;
        std::uint64_t active_at_look = 0;
        double arrived = 0;
        clock::time_point arrived_at;
        std::uint64_t grew_at_look = 0;
        int unaccepted_looks = 0;
        // The look at which it last came to hold more than its handshake.
        std::uint64_t unfinished_since_look = 0;
    };

    void run();
    // Whether ZeroMQ's I/O threads have run since the last time asked; only the watch's
    // thread asks.
    bool io_threads_ran();
    void find_io_threads();
    // Measures (when the I/O threads ran) and judges; true when the heap is to be trimmed.
    bool look(bool measure);
    // With mutex_ held, as every member below.
    void read_events(size_t socket);
    void accept(size_t socket, int descriptor);
    // Reads what ZeroMQ took in of the connection; false when it is gone.
    bool measure(std::map<int, connection>::iterator entry);
    void judge(size_t socket, const std::set<int>& looked);
    struct candidate
    {
        int fd;
        std::uint32_t quiet_ms;
        bool stalled;
        double host_resets;
        double active;
        double arrived;
    };
    // The connections of the socket (of every socket when npos) and of the host (of every
    // host when null) that hold more than their handshake, in the order they give way.
    std::vector<candidate> in_giving_way_order(size_t socket, const std::string* host);
    // Resets connections of the host (of all hosts when null), in the order they give way,
    // until it holds no more than its bound.
    void give_way(size_t socket, const std::string* host);
    // The verdict on what the heap holds beyond the unfinished bytes; the heap is read at
    // each look that measures, the sockets watched with that bound.
    void guard_memory();
    void set_held(connection& known, std::uint64_t held);
    void forget(std::map<int, connection>::iterator entry);
    void reset(std::map<int, connection>::iterator entry);

    std::mutex mutex_;
    std::deque<watched_socket> sockets_;
    std::map<int, connection> connections_;
    // The connections looked at in every look: accepted, delivering messages or whose
    // bytes grew lately, or still waiting in the kernel for ZeroMQ.
    std::set<int> lately_;
    std::set<int> unaccepted_;
    // Each host's connections reset lately and when last (see kResetHalfLifeMs); past
    // kResetHostsKept hosts, those whose resets have faded are forgotten.
    static constexpr size_t kResetHostsKept = 1024;
    std::map<std::string, std::pair<double, clock::time_point>> reset_hosts_;
    // Where the share of the others that the next look takes begins.
    int sweep_from_ = 0;
    std::uint64_t look_count_ = 0;
    bool sockets_changed_ = false;
    // What the heap held before the unfinished bytes came, while they are unfinished.
    std::uint64_t heap_before_ = 0;
    bool heap_before_known_ = false;
    std::uint64_t memory_settled_at_look_ = 0;
    // The allocator keeps what ZeroMQ freed of connections reset for the heap: it gives it
    // back once they have settled, on the watch's thread with no lock held.
    bool trim_due_ = false;
    // When connections that hold too much, but whose bytes arrived lately, will have stalled.
    clock::time_point judge_at_ = clock::time_point::max();
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    // The run time files of ZeroMQ's I/O threads and what they said last; the watch's thread's.
    std::vector<int> io_times_;
    std::vector<std::uint64_t> io_ran_;
    bool find_io_threads_ = true;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> resets_{0};
};

// Both ends of a connected socket as the system names them, to tell a connection from a
// later one under the same descriptor; empty when the descriptor is no connected socket.
std::string socket_ends(int descriptor);

} // namespace rpcz
