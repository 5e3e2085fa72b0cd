#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "rpcz/zmq_utils.h"

namespace rpcz {

// What the whole requests of one bound socket that wait for a worker may take: those of
// each connection, of the connections of one remote host (a source address) and all of
// them, in bytes of memory; -1 bounds nothing.
struct queue_bounds
{
    std::int64_t per_connection = -1;
    std::int64_t per_host = -1;
    std::int64_t in_all = -1;
};

namespace internal {

// The requests taken off a bound socket that wait for a worker: each connection's in the
// order they came, the connections in turns, as ZeroMQ itself would hand them out. A
// request counts what it takes in memory: its bytes, each frame's slot and the allocation
// of its bytes, and its place in the queue. Frames of a few KiB come as parts of ZeroMQ's
// receive buffer (8 KiB of bytes and the headers of the frames in it), which lives while
// any of them does, so a waiting request keeps copies of its own of them: otherwise a request that
// came alone in a read held the whole buffer, many times what it counts. One past a bound
// is refused; when the bound in all is taken, the host that holds the most gives its
// newest request up to a newcomer of a host that holds less.
class request_queue
{
public:
    // A request as the bound socket gives it: routing id, delimiter, event id, header and
    // payload. The server drops a request of any other shape unanswered.
    static constexpr size_t kRequestFrames = 5;
    // What each frame takes beside its bytes: its 64-byte slot, and the header and the
    // allocator's rounding of the block that holds its bytes.
    static constexpr std::uint64_t kFrameBytes = 128;
    // What a request takes beside its frames: its frames' array's header and its place in
    // the queue.
    static constexpr std::uint64_t kRequestBytes = 64;
    // Frames up to this size may be parts of ZeroMQ's receive buffer: a waiting request
    // keeps a copy of its own of each (see the class).
    static constexpr size_t kCopiedFrameBytes = 8192;

    explicit request_queue(const queue_bounds& bounds = queue_bounds()) : bounds_(bounds) {}

    // Queues the request (consumed), or puts it, or the one that gives way to it, in
    // refused, without its payload; a refused request of another shape than a request's is
    // dropped.
    void push(message_vector& request, std::vector<message_vector>& refused);
    // The next request in turn; false when none waits.
    bool pop(message_vector& request);
    bool empty() const { return turns_.empty(); }
    size_t size() const { return count_; }

    static std::uint64_t cost(const message_vector& request);

private:
    struct entry
    {
        message_vector frames;
        std::uint64_t bytes;
        std::uint64_t serial;
    };
    struct connection
    {
        std::deque<entry> requests;
        std::string host;
        std::uint64_t bytes = 0;
    };

    static void refuse(message_vector& request, std::vector<message_vector>& refused);
    // The newest request of the host goes to refused.
    void give_up_newest_of(const std::string& host, std::vector<message_vector>& refused);
    void take_out(std::map<std::string, connection>::iterator waiting, std::uint64_t bytes);

    queue_bounds bounds_;
    std::map<std::string, connection> connections_; // by routing id
    std::deque<std::string> turns_;                 // the connections with requests, the next first
    std::map<std::string, std::uint64_t> hosts_;
    std::uint64_t in_all_ = 0;
    std::uint64_t serial_ = 0;
    size_t count_ = 0;
};

} // namespace internal
} // namespace rpcz
