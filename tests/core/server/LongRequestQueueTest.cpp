#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LongRequestQueue.h"

namespace long_request_queue_test {

using namespace Corvane;
using TavuProtocolMessage::QueryResult;
using TavuProtocolMessage::RESULT_GENERIC_FAILURE;
using TavuProtocolMessage::RESULT_MEMORY_ERROR;
using TavuProtocolMessage::RESULT_OK;

// Requests numbered in the order posted; each remembers whether it ran or how it was
// refused. The first request can be held running until released, so that the others queue.
class LongRequestQueueTest : public ::testing::Test
{
protected:
    static constexpr int kNotAnswered = -1;

    ~LongRequestQueueTest() override
    {
        Release();
        queue.Stop();
    }

    struct Peer
    {
        std::string connection;
        std::string host;
        // Whether the connection has gone; never when empty.
        LongRequestQueue::Gone gone;
    };
    static Peer From(const std::string& connection, const std::string& host, LongRequestQueue::Gone gone = {})
    {
        return {connection, host, std::move(gone)};
    }

    // Posts one request; answers its number.
    int Post(const Peer& from, std::function<void()> body = {})
    {
        const int number = NextNumber();
        queue.Post(
            from.connection, from.host,
            [this, number, body] {
                if (body)
                    body();
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(number);
            },
            [this, number](QueryResult result) {
                std::lock_guard<std::mutex> lock(mutex);
                refusals[size_t(number)] = result;
            },
            from.gone);
        return number;
    }

    // Posts a request that holds the queue's thread until Release, and returns once it runs.
    int PostHeld(const Peer& from)
    {
        auto running = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release.get_future().share();
        const int number = Post(from, [running, released] {
            running->set_value();
            released.wait();
        });
        EXPECT_EQ(running->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return number;
    }

    void Release()
    {
        if (!released) {
            released = true;
            release.set_value();
        }
    }

    // Stops the queue once everything posted is done.
    void Drain()
    {
        Release();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (queue.GetNumInFlight() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queue.Stop();
    }

    int RefusalOf(int number)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return refusals[size_t(number)];
    }

    std::vector<int> Ran()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }

    LongRequestQueue queue;

private:
    int NextNumber()
    {
        std::lock_guard<std::mutex> lock(mutex);
        refusals.push_back(kNotAnswered);
        return int(refusals.size()) - 1;
    }

    std::promise<void> release;
    bool released = false;
    std::mutex mutex;
    std::vector<int> refusals;
    std::vector<int> ran;
};

// A connection and a host hold their most; when all hold theirs, the host with the most
// refuses its newest queued requests for a newcomer of another host until both hold alike.
TEST_F(LongRequestQueueTest, CapsCountPerConnectionPerHostAndInAllAndAFullOneGivesWayToAnotherHost)
{
    static_assert(LongRequestQueue::kMaxPerHost == 2 * LongRequestQueue::kMaxPerConnection
                      && LongRequestQueue::kMaxInAll == 3 * LongRequestQueue::kMaxPerConnection,
                  "the scenario fills each cap with whole connections");
    constexpr int kPerConnection = int(LongRequestQueue::kMaxPerConnection);
    std::vector<int> admitted;
    admitted.push_back(PostHeld(From("a1", "127.0.0.1")));
    for (int i = 1; i < kPerConnection; ++i)
        admitted.push_back(Post(From("a1", "127.0.0.1")));
    EXPECT_EQ(RefusalOf(Post(From("a1", "127.0.0.1"))), RESULT_MEMORY_ERROR) << "past the connection's cap";
    std::vector<int> secondOfHost;
    for (int i = 0; i < kPerConnection; ++i)
        secondOfHost.push_back(Post(From("a2", "127.0.0.1")));
    EXPECT_EQ(RefusalOf(Post(From("a3", "127.0.0.1"))), RESULT_MEMORY_ERROR) << "past the host's cap";
    for (int i = 0; i < kPerConnection; ++i)
        admitted.push_back(Post(From("b1", "127.0.0.2")));
    EXPECT_EQ(queue.GetNumInFlight(), LongRequestQueue::kMaxInAll);
    // 16 against 8: the first host gives way four times, its newest first, and then holds
    // as many as the newcomer's.
    std::vector<int> newcomers;
    for (int i = 0; i < 4; ++i) {
        newcomers.push_back(Post(From("b2", "127.0.0.2")));
        EXPECT_EQ(RefusalOf(secondOfHost[size_t(kPerConnection - 1 - i)]), RESULT_MEMORY_ERROR) << "give-way " << i;
        EXPECT_EQ(RefusalOf(newcomers.back()), kNotAnswered) << "give-way " << i;
    }
    EXPECT_EQ(RefusalOf(Post(From("b2", "127.0.0.2"))), RESULT_MEMORY_ERROR) << "past the cap in all";
    EXPECT_EQ(queue.GetNumInFlight(), LongRequestQueue::kMaxInAll);

    Drain();
    secondOfHost.resize(size_t(kPerConnection - 4));
    const std::vector<int> ran = Ran();
    for (const std::vector<int>* group : {&admitted, &secondOfHost, &newcomers})
        for (const int number : *group) {
            EXPECT_EQ(RefusalOf(number), kNotAnswered) << "request " << number;
            EXPECT_EQ(std::count(ran.begin(), ran.end(), number), 1) << "request " << number;
        }
    EXPECT_EQ(ran.size(), LongRequestQueue::kMaxInAll);
}

// The turns go round the hosts first, then round a host's connections; a connection's
// own requests keep their order.
TEST_F(LongRequestQueueTest, TurnsGoRoundTheHostsAndThenTheirConnections)
{
    const int held = PostHeld(From("a1", "127.0.0.1"));
    const int a1 = Post(From("a1", "127.0.0.1"));
    const int a2 = Post(From("a1", "127.0.0.1"));
    const int a3 = Post(From("a1", "127.0.0.1"));
    const int b1 = Post(From("a2", "127.0.0.1"));
    const int b2 = Post(From("a2", "127.0.0.1"));
    const int x1 = Post(From("x", "127.0.0.2"));
    const int x2 = Post(From("x", "127.0.0.2"));
    Drain();
    EXPECT_EQ(Ran(), (std::vector<int>{held, x1, b1, x2, a1, b2, a2, a3}));
}

// What a connection queued and then left is not run, and its places go to others at once:
// to a newcomer of its host that would find the host full, to a sweep, and to the turn that
// would have been its own.
TEST_F(LongRequestQueueTest, AGoneConnectionsQueuedRequestsAreDroppedAndFreeTheirPlaces)
{
    constexpr int kPerConnection = int(LongRequestQueue::kMaxPerConnection);
    std::atomic<bool> firstGone{false};
    std::atomic<bool> secondGone{false};
    std::atomic<bool> thirdGone{false};
    const auto goneWhen = [](std::atomic<bool>& flag) { return [&flag] { return flag.load(); }; };
    const int running = PostHeld(From("a", "127.0.0.1"));
    std::vector<int> leaving;
    for (const char* connection : {"b1", "b2"})
        for (int i = 0; i < kPerConnection; ++i)
            leaving.push_back(Post(From(connection, "127.0.0.2", goneWhen(firstGone))));
    EXPECT_EQ(RefusalOf(Post(From("b3", "127.0.0.2"))), RESULT_MEMORY_ERROR) << "the host holds its most";

    firstGone = true;
    const int newcomer = Post(From("b3", "127.0.0.2"));
    EXPECT_EQ(RefusalOf(newcomer), kNotAnswered) << "the gone connections' places were taken for it";
    for (const int number : leaving)
        EXPECT_EQ(RefusalOf(number), RESULT_GENERIC_FAILURE) << "request " << number;
    EXPECT_EQ(queue.GetNumInFlight(), 2u);

    const int swept = Post(From("c", "127.0.0.3", goneWhen(secondGone)));
    secondGone = true;
    EXPECT_EQ(queue.DropGone(), 1u);
    EXPECT_EQ(RefusalOf(swept), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(queue.DropGone(), 0u);

    const int leftBeforeItsTurn = Post(From("d", "127.0.0.4", goneWhen(thirdGone)));
    thirdGone = true;
    Drain();
    EXPECT_EQ(Ran(), (std::vector<int>{running, newcomer}));
    EXPECT_EQ(RefusalOf(leftBeforeItsTurn), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(queue.GetNumInFlight(), 0u);
}

// The start hook runs on the queue's thread before its first request; a request that
// throws leaves the next served.
TEST(LongRequestQueueThread, RunsTheStartHookFirstAndOutlivesAFailingRequest)
{
    std::mutex mutex;
    std::vector<std::string> events;
    std::thread::id hookThread;
    std::thread::id workThread;
    const auto note = [&](const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    };
    LongRequestQueue queue([&] {
        hookThread = std::this_thread::get_id();
        note("start");
    });
    const auto unexpected = [&](QueryResult) { note("refused"); };
    queue.Post(
        "c", "127.0.0.1", [&] { throw std::runtime_error("cannot"); }, unexpected);
    std::promise<void> done;
    queue.Post(
        "c", "127.0.0.1",
        [&] {
            workThread = std::this_thread::get_id();
            note("second");
            done.set_value();
        },
        unexpected);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    queue.Stop();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "second"}));
    EXPECT_EQ(hookThread, workThread);
    EXPECT_NE(workThread, std::this_thread::get_id());
}

// Stop refuses what waits, and what comes later, at once, and returns once the running
// request is done.
TEST_F(LongRequestQueueTest, StopRefusesTheQueuedAndWaitsForTheRunningOne)
{
    const int running = PostHeld(From("a", "127.0.0.1"));
    const int waiting = Post(From("a", "127.0.0.1"));
    std::vector<int> ranWhenStopped;
    std::thread stopper([&] {
        queue.Stop();
        ranWhenStopped = Ran();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RefusalOf(waiting) == kNotAnswered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(RefusalOf(waiting), RESULT_GENERIC_FAILURE);
    const int late = Post(From("b", "127.0.0.2"));
    EXPECT_EQ(RefusalOf(late), RESULT_GENERIC_FAILURE);

    Release();
    stopper.join();
    EXPECT_EQ(ranWhenStopped, std::vector<int>{running}) << "Stop returned before the running request was done";
    EXPECT_EQ(queue.GetNumInFlight(), 0u);
}

} // namespace long_request_queue_test
