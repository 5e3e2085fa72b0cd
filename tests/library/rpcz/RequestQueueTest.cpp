// The queue of whole requests that wait for a worker on a bound socket: what each host may
// have waiting, the turns between connections, the give-way to a newcomer of another host
// and what a request of small frames costs. The requests come from real TCP connections of
// their own source addresses to a bound ROUTER socket, as the server's workers take them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RpczTestSupport.h"
#include "TestPorts.h"
#include "rpcz/request_queue.h"
#include "rpcz/zmq_utils.h"

namespace rpcz_test::request_queue_test {
namespace {

using rpcz::message_vector;
using rpcz::queue_bounds;
using rpcz::internal::request_queue;

using EventIds = std::vector<std::uint64_t>;

constexpr size_t kPayload = 1000;

class RequestQueueTest : public ::testing::Test
{
protected:
    RequestQueueTest()
    {
        bound.set(zmq::sockopt::linger, 0);
        bound.bind(endpoint);
    }

    // A client connection from that source address.
    zmq::socket_t& Connect(const std::string& source)
    {
        peers.push_back(std::make_unique<zmq::socket_t>(context, ZMQ_DEALER));
        peers.back()->set(zmq::sockopt::linger, 0);
        peers.back()->connect("tcp://" + source + ":0;127.0.0.1:" + std::to_string(port));
        return *peers.back();
    }

    // A request sent by the peer, as the bound socket gives it.
    message_vector Request(zmq::socket_t& peer, std::uint64_t eventId, size_t payload = kPayload,
                           const std::string& header = RequestHeader("UndoService", "GetStatus"))
    {
        SendFrames(peer, {"", EventIdFrame(eventId), header, std::string(payload, 'x')});
        message_vector request;
        zmq::pollitem_t item{bound.handle(), 0, ZMQ_POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousWaitMs);
        while (!rpcz::internal::try_receive_frames(bound, request) && std::chrono::steady_clock::now() < deadline)
            zmq::poll(&item, 1, std::chrono::milliseconds(100));
        EXPECT_EQ(request.size(), request_queue::kRequestFrames);
        return request;
    }

    // Pushes the peer's requests of those event ids, one by one; the event ids refused.
    EventIds Push(request_queue& queue, zmq::socket_t& peer, std::uint64_t first, std::uint64_t last)
    {
        EventIds refusedIds;
        for (std::uint64_t id = first; id <= last; ++id) {
            message_vector request = Request(peer, id);
            std::vector<message_vector> refused;
            queue.push(request, refused);
            for (const message_vector& answer : refused)
                refusedIds.push_back(EventId(answer));
        }
        return refusedIds;
    }

    static std::uint64_t EventId(const message_vector& request)
    {
        return request.size() > 2 && request[2].size() == 8 ? rpcz::internal::read_event_id(request[2].data()) : 0;
    }

    static EventIds Ids(std::uint64_t first, std::uint64_t last)
    {
        EventIds ids;
        for (std::uint64_t id = first; id <= last; ++id)
            ids.push_back(id);
        return ids;
    }

    // What one request of the fixture's shape costs, measured on one.
    std::int64_t RequestCost() { return std::int64_t(request_queue::cost(Request(Connect("127.0.0.1"), 0))); }

    // Every request that waits, in the order the queue hands them out, by event id.
    static EventIds Drain(request_queue& queue)
    {
        EventIds ids;
        message_vector request;
        while (queue.pop(request))
            ids.push_back(EventId(request));
        return ids;
    }

    const int port = Corvane::Testing::FindFreePortPair();
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(port);
    zmq::context_t context;
    zmq::socket_t bound{context, ZMQ_ROUTER};
    std::vector<std::unique_ptr<zmq::socket_t>> peers;
};

// Two connections of one host together have no more waiting than one host may; another
// host still has its own share.
TEST_F(RequestQueueTest, AHostsConnectionsShareWhatTheHostMayHaveWaiting)
{
    constexpr int kPerHost = 8;
    const std::int64_t request = RequestCost();
    request_queue queue(queue_bounds{kPerHost * request, kPerHost * request + request / 2, 4 * kPerHost * request});
    zmq::socket_t& first = Connect("127.0.0.2");
    zmq::socket_t& second = Connect("127.0.0.2");
    zmq::socket_t& otherHost = Connect("127.0.0.3");
    EXPECT_EQ(Push(queue, first, 101, 106), EventIds{});
    EXPECT_EQ(Push(queue, second, 201, 206), Ids(203, 206)) << "past the host's share";
    EXPECT_EQ(Push(queue, otherHost, 301, 302), EventIds{});
    EXPECT_EQ(queue.size(), size_t(kPerHost + 2));
}

// The connections with requests waiting take turns, one request each, in the order their
// first came: a pipelining connection is not served whole before another's single request.
TEST_F(RequestQueueTest, ConnectionsTakeTurnsOneRequestEach)
{
    request_queue queue;
    zmq::socket_t& pipelining = Connect("127.0.0.2");
    zmq::socket_t& single = Connect("127.0.0.3");
    zmq::socket_t& sameHost = Connect("127.0.0.2");
    Push(queue, pipelining, 101, 104);
    Push(queue, single, 201, 201);
    Push(queue, sameHost, 301, 302);
    EXPECT_EQ(Drain(queue), (EventIds{101, 201, 301, 102, 302, 103, 104}));
}

// When all that may wait is taken, a host that already has requests waiting takes the room
// of the host that holds the most only while it holds less: each of its requests takes the
// other's newest until they hold as much, and the next is refused.
TEST_F(RequestQueueTest, ANewcomerHostThatAlreadyHoldsRequestsTakesRoomOnlyWhileItHoldsLess)
{
    const std::int64_t request = RequestCost();
    request_queue queue(queue_bounds{-1, 10 * request + request / 2, 16 * request + request / 2});
    zmq::socket_t& fullest = Connect("127.0.0.2");
    zmq::socket_t& newcomer = Connect("127.0.0.3");
    EXPECT_EQ(Push(queue, fullest, 101, 110), EventIds{});
    EXPECT_EQ(Push(queue, newcomer, 201, 206), EventIds{});
    // Ten and six: all that may wait. Two more of the newcomer's take the fullest's two
    // newest; then both hold eight and the third is refused.
    EXPECT_EQ(Push(queue, newcomer, 207, 209), (EventIds{110, 109, 209}));
    EventIds waiting = Drain(queue);
    std::sort(waiting.begin(), waiting.end());
    EventIds expected = Ids(101, 108);
    for (std::uint64_t id : Ids(201, 208))
        expected.push_back(id);
    EXPECT_EQ(waiting, expected);
}

// A request counts what ZeroMQ keeps of each of its frames beside their bytes: requests of
// empty frames, a few bytes on the wire each, do not wait past the bound in their hundreds.
TEST_F(RequestQueueTest, ARequestOfEmptyFramesCostsItsFramesSlots)
{
    constexpr std::int64_t kBound = 16 * 1024;
    // Each frame is a message of this size, whatever its bytes.
    constexpr std::int64_t kFrameSlot = sizeof(zmq_msg_t);
    constexpr int kSent = 200;
    request_queue queue(queue_bounds{kBound, -1, -1});
    zmq::socket_t& peer = Connect("127.0.0.2");
    for (int i = 1; i <= kSent; ++i) {
        message_vector request = Request(peer, std::uint64_t(i), 0, "");
        std::vector<message_vector> refused;
        queue.push(request, refused);
    }
    EXPECT_GT(queue.size(), 0u);
    EXPECT_LE(std::int64_t(queue.size()), kBound / (std::int64_t(request_queue::kRequestFrames) * kFrameSlot));
}

} // namespace
} // namespace rpcz_test::request_queue_test
