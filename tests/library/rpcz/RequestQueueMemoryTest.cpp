// What a request that waits for a worker holds in memory, against what the queue counts it
// at: the frames that came as parts of ZeroMQ's receive buffer are its own copies, so that
// the buffer goes once its frames are queued, and the count covers the copies.
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpcz/request_queue.h"

namespace rpcz_test::request_queue_memory_test {
namespace {

using rpcz::internal::request_queue;

// A receive buffer that counts the frames that still use it.
struct SharedBuffer
{
    std::string bytes = std::string(8192, 'b');
    int users = 0;

    zmq::message_t Frame(size_t at, size_t size)
    {
        ++users;
        return zmq::message_t(
            bytes.data() + at, size, [](void*, void* hint) { --static_cast<SharedBuffer*>(hint)->users; }, this);
    }
    // A request of the rpc protocol's shape: routing id, delimiter, event id, header, payload.
    rpcz::message_vector Request(const std::string& routingId)
    {
        rpcz::message_vector request;
        request.emplace_back(routingId.data(), routingId.size());
        request.emplace_back();
        request.push_back(Frame(0, 8));
        request.push_back(Frame(100, 60));
        request.push_back(Frame(200, 100));
        return request;
    }
};

std::uint64_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(RequestQueueMemoryTest, AWaitingRequestLetsTheReceiveBufferGo)
{
    SharedBuffer buffer;
    request_queue queue;
    std::vector<rpcz::message_vector> refused;
    rpcz::message_vector request = buffer.Request("conn1");
    queue.push(request, refused);
    ASSERT_TRUE(refused.empty());
    EXPECT_EQ(buffer.users, 0) << "its frames are copies of their own";
    rpcz::message_vector served;
    ASSERT_TRUE(queue.pop(served));
    ASSERT_EQ(served.size(), request_queue::kRequestFrames);
    EXPECT_EQ(served[1].size(), 0u);
    EXPECT_EQ(served[3].to_string(), buffer.bytes.substr(100, 60));
    EXPECT_EQ(served[4].to_string(), buffer.bytes.substr(200, 100));
}

TEST(RequestQueueMemoryTest, WhatWaitingRequestsHoldIsNoMoreThanTheyCount)
{
    constexpr int kRequests = 20000;
    SharedBuffer buffer;
    request_queue queue;
    std::vector<rpcz::message_vector> refused;
    const std::uint64_t cost = request_queue::cost(buffer.Request("conn1"));
    const std::uint64_t before = HeapInUse();
    for (int i = 0; i < kRequests; ++i) {
        rpcz::message_vector request = buffer.Request("conn" + std::to_string(i % 4));
        queue.push(request, refused);
    }
    const std::uint64_t held = HeapInUse() - before;
    ASSERT_EQ(queue.size(), size_t(kRequests));
    EXPECT_LE(held, kRequests * cost) << held / kRequests << " bytes each, counted at " << cost;
}

} // namespace
} // namespace rpcz_test::request_queue_memory_test
