// What a bound TCP endpoint lets its peers hold: whole requests that wait for a worker
// wait in the socket's queue and never count against their connection, past what may wait
// they are refused at once, and of what has not come whole the connections that have
// stalled longest give way, and past the arriving bounds those whose bytes arrive the
// slowest, never a request under way beside peers that only trickle. The bounds are those of
// the object server scaled down to requests of 1 MiB. The peers speak ZMTP over plain TCP
// sockets, from source addresses of their own where the fault is a host's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include <gtest/gtest.h>

#include "API/Message/UndoMessages.pb.h"
#include "RawZmtpPeer.h"
#include "RpczTestSupport.h"
#include "TestPorts.h"
#include "rpcz/input_watch.h"
#include "rpcz/request_queue.h"
#include "rpcz/server.h"

namespace rpcz_test::input_watch_test {
namespace {

using TavuProtocolMessage::GetStatusRequest;
using TavuProtocolMessage::GetStatusResponse;
using TavuProtocolMessage::RESULT_MEMORY_ERROR;
using TavuProtocolMessage::RESULT_OK;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
// One request of the largest size with its headers: what one connection may hold.
constexpr std::int64_t kRequest = std::int64_t(kMiB + 64 * kKiB);
constexpr int kWorkers = 3;
// What the heap may hold beyond the unfinished bytes.
constexpr std::int64_t kBeyond = std::int64_t(32 * kMiB);

// An endpoint bound as the object server binds its rpc port, whose GetStatus keeps its
// worker while the test blocks it.
class InputWatchTest : public ::testing::Test
{
protected:
    InputWatchTest()
    {
        server.add_service(&undo);
        server.set_refusal([](google::protobuf::Message& response) {
            if (auto* status = dynamic_cast<GetStatusResponse*>(&response))
                status->set_result(RESULT_MEMORY_ERROR);
        });
        server.bind_endpoint("tcp://127.0.0.1:" + std::to_string(port), kRequest,
                             {kRequest, kRequest, 2 * kRequest, 8 * kRequest, 16 * kRequest, kBeyond},
                             {8 * kRequest, 8 * kRequest, 16 * kRequest});
    }
    ~InputWatchTest() override { undo.Block(false); }

    static std::string Request(std::int64_t id, std::uint64_t padding = 0)
    {
        GetStatusRequest request;
        request.set_undo_manager_id(id);
        return request.SerializeAsString() + (padding > 0 ? PaddingField(padding) : std::string());
    }

    // Every worker waits in a request of the keeper's until the test lets them go.
    void KeepWorkers()
    {
        undo.Block(true);
        keeper = std::make_unique<RawZmtpPeer>(port, "DEALER");
        ASSERT_TRUE(keeper->IsReady());
        for (int i = 0; i < kWorkers; ++i)
            ASSERT_TRUE(keeper->SendRequest(std::uint64_t(kKeeperIds + i), "UndoService", "GetStatus", Request(0)));
        ASSERT_TRUE(undo.WaitForBlocked(kWorkers));
    }

    static constexpr std::uint64_t kKeeperIds = 1000;

    // The replies to count requests, by event id: the result, or -1 for none.
    static std::map<std::uint64_t, int> Replies(RawZmtpPeer& peer, int count)
    {
        std::map<std::uint64_t, int> results;
        for (int i = 0; i < count; ++i) {
            std::uint64_t eventId = 0;
            std::string header;
            std::string payload;
            GetStatusResponse response;
            if (!peer.ReceiveReply(eventId, header, payload))
                break;
            results[eventId] = header.empty() && response.ParseFromString(payload) ? int(response.result()) : -1;
        }
        return results;
    }

    static std::map<std::uint64_t, int> Expected(std::uint64_t first, std::uint64_t last, int result)
    {
        std::map<std::uint64_t, int> expected;
        for (std::uint64_t id = first; id <= last; ++id)
            expected[id] = result;
        return expected;
    }

    const int port = Corvane::Testing::FindFreePortPair();
    zmq::context_t context;
    TestUndoService undo;
    std::unique_ptr<rpcz::application> application = MakeApplication(context, kWorkers);
    rpcz::server server{*application};
    std::unique_ptr<RawZmtpPeer> keeper;
};

// A client that pipelines far more than a connection may hold unfinished, while every
// worker is busy, keeps its connection: its requests came whole and wait their turn.
TEST_F(InputWatchTest, WholeRequestsThatWaitForAWorkerDoNotCountAgainstTheirConnection)
{
    ASSERT_NO_FATAL_FAILURE(KeepWorkers());
    RawZmtpPeer client(port, "DEALER", "127.0.0.2");
    ASSERT_TRUE(client.IsReady());
    constexpr int kRequests = 30; // of 256 KiB: 7.5 MiB
    for (int i = 1; i <= kRequests; ++i)
        ASSERT_TRUE(client.SendRequest(std::uint64_t(i), "UndoService", "GetStatus", Request(i, 256 * kKiB)));
    ASSERT_TRUE(client.WaitUntilDelivered());
    // Looks enough for a watch that counted them as unfinished to have reset the connection;
    // nothing that passes depends on how long.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * rpcz::input_watch::kLookIntervalMs));
    undo.Block(false);
    EXPECT_EQ(Replies(client, kRequests), Expected(1, kRequests, RESULT_OK));
    EXPECT_EQ(Replies(*keeper, kWorkers), Expected(kKeeperIds, kKeeperIds + kWorkers - 1, RESULT_OK));
}

// Past what may wait for a worker, a connection's requests are answered at once with
// RESULT_MEMORY_ERROR, and those that wait are served once a worker is free.
TEST_F(InputWatchTest, RequestsPastWhatMayWaitAreRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(KeepWorkers());
    RawZmtpPeer client(port, "DEALER", "127.0.0.2");
    ASSERT_TRUE(client.IsReady());
    // Requests of 1 MiB: eight fit in what a connection may have waiting.
    constexpr int kWaiting = 8;
    constexpr int kRequests = 12;
    for (int i = 1; i <= kRequests; ++i)
        ASSERT_TRUE(client.SendRequest(std::uint64_t(i), "UndoService", "GetStatus", Request(i, kMiB)));
    EXPECT_EQ(Replies(client, kRequests - kWaiting), Expected(kWaiting + 1, kRequests, RESULT_MEMORY_ERROR))
        << "while every worker is busy";
    undo.Block(false);
    EXPECT_EQ(Replies(client, kWaiting), Expected(1, kWaiting, RESULT_OK));
}

// When all that may wait is taken, the host that has the most waiting gives its newest
// request up to a newcomer of another host.
TEST_F(InputWatchTest, TheFullestHostGivesItsNewestRequestUpToANewcomer)
{
    ASSERT_NO_FATAL_FAILURE(KeepWorkers());
    // Each of two hosts has as much waiting as a host may: together all that may wait. A
    // ninth request of each is refused, which tells that the eight wait.
    constexpr int kPerHost = 8;
    RawZmtpPeer first(port, "DEALER", "127.0.0.2");
    RawZmtpPeer second(port, "DEALER", "127.0.0.3");
    for (RawZmtpPeer* peer : {&first, &second}) {
        ASSERT_TRUE(peer->IsReady());
        for (int i = 1; i <= kPerHost + 1; ++i)
            ASSERT_TRUE(peer->SendRequest(std::uint64_t(i), "UndoService", "GetStatus", Request(i, kMiB)));
        ASSERT_EQ(Replies(*peer, 1), Expected(kPerHost + 1, kPerHost + 1, RESULT_MEMORY_ERROR));
    }
    RawZmtpPeer newcomer(port, "DEALER", "127.0.0.4");
    ASSERT_TRUE(newcomer.IsReady());
    ASSERT_TRUE(newcomer.SendRequest(1, "UndoService", "GetStatus", Request(1, kMiB)));
    // Both hold as much: the first of them gives way.
    EXPECT_EQ(Replies(first, 1), Expected(kPerHost, kPerHost, RESULT_MEMORY_ERROR));
    undo.Block(false);
    EXPECT_EQ(Replies(newcomer, 1), Expected(1, 1, RESULT_OK));
    EXPECT_EQ(Replies(first, kPerHost - 1), Expected(1, kPerHost - 1, RESULT_OK));
    EXPECT_EQ(Replies(second, kPerHost), Expected(1, kPerHost, RESULT_OK));
}

// Peers of many hosts, each holding a part of a request under every bound, fill what all
// may hold; a client whose request is under way then needs room, and the peers that have
// had no bytes for the longest time give way to it, as many as it needs and no more.
TEST_F(InputWatchTest, ThoseStalledLongestGiveWayToARequestUnderWay)
{
    constexpr int kWave = 4;
    constexpr std::uint64_t kSquat = 240 * kKiB;
    std::vector<std::unique_ptr<RawZmtpPeer>> earlier;
    std::vector<std::unique_ptr<RawZmtpPeer>> later;
    int source = 2;
    for (auto* wave : {&earlier, &later}) {
        for (int i = 0; i < kWave; ++i) {
            wave->push_back(std::make_unique<RawZmtpPeer>(port, "DEALER", "127.0.0." + std::to_string(source++)));
            ASSERT_TRUE(wave->back()->IsReady());
            ASSERT_TRUE(wave->back()->SendPartOfFrame(kMiB, kSquat));
            ASSERT_TRUE(wave->back()->WaitUntilDelivered());
        }
        // The earlier wave has had no bytes for longer; by then both have stalled.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(wave == &earlier ? 300 : rpcz::input_watch::kStalledMs + 100));
    }
    static_assert(2 * kWave * kSquat < std::uint64_t(2 * kRequest));

    RawZmtpPeer client(port, "DEALER", "127.0.0." + std::to_string(source));
    ASSERT_TRUE(client.IsReady());
    const std::string request = ZmtpRequest(1, "UndoService", "GetStatus", Request(1, 1000 * kKiB));
    const size_t sent = 768 * kKiB;
    ASSERT_TRUE(client.SendBytes(request.substr(0, sent)));
    // All would hold 1,920 KiB and 768 KiB more, past the 2,176 KiB they may: three give way.
    constexpr int kGivingWay = 3;
    int closed = 0;
    Eventually([&] {
        closed = 0;
        for (const auto& peer : earlier)
            closed += peer->IsClosed() ? 1 : 0;
        return closed >= kGivingWay;
    });
    EXPECT_EQ(closed, kGivingWay);
    ASSERT_TRUE(client.SendBytes(request.substr(sent)));
    EXPECT_EQ(Replies(client, 1), Expected(1, 1, RESULT_OK));
    for (const auto& peer : later)
        EXPECT_FALSE(peer->IsClosed()) << "it stalled later than those that gave way";
    closed = 0;
    for (const auto& peer : earlier)
        closed += peer->IsClosed() ? 1 : 0;
    EXPECT_EQ(closed, kGivingWay);
}

// Clients of one host, each with a request of the largest size under way at once, again
// and again: far more than a host may hold once stalled has not come whole, and all of it
// is still arriving, so every request is served.
TEST_F(InputWatchTest, LargeRequestsOfManyClientsOfOneHostUnderWayAtOnceAreServed)
{
    constexpr int kClients = 8;
    constexpr int kRounds = 3;
    static_assert(kClients * kMiB / 2 > std::uint64_t(kRequest));
    std::vector<std::unique_ptr<RawZmtpPeer>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawZmtpPeer>(port, "DEALER", "127.0.0.2"));
        ASSERT_TRUE(clients.back()->IsReady());
    }
    for (int round = 1; round <= kRounds; ++round) {
        const std::string request = ZmtpRequest(std::uint64_t(round), "UndoService", "GetStatus", Request(round, kMiB));
        const size_t half = request.size() / 2;
        for (const auto& client : clients)
            ASSERT_TRUE(client->SendBytes(request.substr(0, half)));
        for (const auto& client : clients)
            ASSERT_TRUE(client->WaitUntilDelivered());
        // Looks enough for a watch that held it against them to reset them; nothing that
        // passes depends on how long.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * rpcz::input_watch::kLookIntervalMs));
        for (const auto& client : clients)
            ASSERT_TRUE(client->SendBytes(request.substr(half)));
        for (const auto& client : clients)
            EXPECT_EQ(Replies(*client, 1), Expected(std::uint64_t(round), std::uint64_t(round), RESULT_OK));
    }
}

// Many connections of one host that each send a part of a request, under the bound of one,
// and then stall, give way until the host holds no more than one request: every one but one.
TEST_F(InputWatchTest, ManyConnectionsThatStallGiveWayUntilTheHostHoldsOneRequest)
{
    constexpr int kPeers = 24;
    constexpr std::uint64_t kPart = 900 * kKiB;
    std::vector<std::unique_ptr<RawZmtpPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawZmtpPeer>(port, "DEALER"));
        ASSERT_TRUE(peers.back()->IsReady());
        peers.back()->SendPartOfFrame(kMiB, kPart);
    }
    int open = kPeers;
    Eventually([&] {
        open = 0;
        for (const auto& peer : peers)
            open += peer->IsClosed() ? 0 : 1;
        return open <= 1;
    });
    EXPECT_EQ(open, 1);
}

// Peers that squat thinly: each leaves a part of a request unfinished and then sends one
// more byte every 0.4 s, so that none ever stalls; each opens again what is reset and
// fills it anew at once when its next byte finds it so.
class Squatters
{
public:
    static constexpr std::uint64_t kPart = 900 * kKiB;

    Squatters(int port, const std::vector<std::string>& sources) : port(port), sources(sources)
    {
        for (const std::string& source : sources)
            peers.push_back(Fill(source));
        thread = std::thread([this] { Run(); });
    }
    ~Squatters()
    {
        stop = true;
        thread.join();
    }
    int Refills() const { return refills.load(); }
    // Whether every squatter is open and filled.
    bool AllFilled() const { return filled.load() == int(sources.size()); }

private:
    std::unique_ptr<RawZmtpPeer> Fill(const std::string& source)
    {
        auto peer = std::make_unique<RawZmtpPeer>(port, "DEALER", source);
        if (peer->IsReady())
            peer->SendPartOfFrame(kMiB, kPart);
        return peer;
    }
    void Run()
    {
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            int open = 0;
            for (size_t i = 0; i < peers.size(); ++i) {
                if (peers[i]->IsClosed() || !peers[i]->SendBytes(std::string(1, 's'))) {
                    peers[i] = Fill(sources[i]);
                    ++refills;
                }
                open += peers[i]->IsClosed() ? 0 : 1;
            }
            filled = open;
        }
    }

    const int port;
    const std::vector<std::string> sources;
    std::vector<std::unique_ptr<RawZmtpPeer>> peers;
    std::atomic<bool> stop{false};
    std::atomic<int> refills{0};
    std::atomic<int> filled{0};
    std::thread thread;
};

std::vector<std::string> Sources(int first, int count)
{
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i)
        sources.push_back("127.0.0." + std::to_string(first + i));
    return sources;
}

// Past the arriving bounds, connections that have not stalled give way the slowest first:
// squatters whose bytes only trickle, spread over many addresses or many connections of
// one host, and refilled as soon as they are reset, never outrank requests under way,
// whether they come over loopback at once or as from a slow link, from the squatters' host
// or another. Each request holds more than a squatter once most of it has come.
struct SquatCase
{
    const char* name;
    std::vector<std::string> squatters;
};

class SquattersTest : public InputWatchTest, public ::testing::WithParamInterface<SquatCase>
{
};

TEST_P(SquattersTest, TricklingSquattersGiveWayToRequestsUnderWay)
{
    constexpr int kFast = 20;
    constexpr int kChunks = 40;
    constexpr int kChunkMs = 50; // a slow request comes over 2 s
    Squatters squatters(port, GetParam().squatters);
    // Past the arriving bound on their own: some are reset and refilled from the start.
    static_assert(20 * Squatters::kPart > std::uint64_t(16 * kRequest));
    static_assert(10 * Squatters::kPart > std::uint64_t(8 * kRequest));
    ASSERT_TRUE(Eventually([&] { return squatters.AllFilled(); }));
    // Long enough for their fills to have turned to a trickle.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(8 * rpcz::input_watch::kActivityHalfLifeLooks * rpcz::input_watch::kLookIntervalMs));
    const int refillsBefore = squatters.Refills();

    RawZmtpPeer fast(port, "DEALER", "127.0.0.1");
    ASSERT_TRUE(fast.IsReady());
    std::vector<std::thread> slow;
    std::mutex mutex;
    std::vector<std::string> lost;
    for (const char* source : {"127.0.0.1", "127.0.0.200", "127.0.0.1"}) {
        slow.emplace_back([&, source = std::string(source), id = std::uint64_t(slow.size() + 1)] {
            RawZmtpPeer client(port, "DEALER", source);
            const std::string request = ZmtpRequest(id, "UndoService", "GetStatus", Request(1, 1000 * kKiB));
            const size_t chunk = request.size() / kChunks + 1;
            bool sent = client.IsReady();
            for (size_t at = 0; sent && at < request.size(); at += chunk) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kChunkMs));
                sent = client.SendBytes(request.substr(at, chunk));
            }
            if (!sent || Replies(client, 1) != Expected(id, id, RESULT_OK)) {
                std::lock_guard<std::mutex> lock(mutex);
                lost.push_back("slow from " + source);
            }
        });
    }
    for (int i = 1; i <= kFast; ++i) {
        const std::uint64_t id = std::uint64_t(100 + i);
        std::this_thread::sleep_for(std::chrono::milliseconds(kChunks * kChunkMs / kFast));
        if (!fast.SendRequest(id, "UndoService", "GetStatus", Request(i, 1000 * kKiB))
            || Replies(fast, 1) != Expected(id, id, RESULT_OK)) {
            std::lock_guard<std::mutex> lock(mutex);
            lost.push_back("fast " + std::to_string(i));
            break;
        }
    }
    for (std::thread& client : slow)
        client.join();
    EXPECT_EQ(lost, std::vector<std::string>());
    EXPECT_GT(squatters.Refills(), refillsBefore) << "the squatters gave way to them";
}

INSTANTIATE_TEST_SUITE_P(InputWatch, SquattersTest,
                         ::testing::Values(SquatCase{"OverManyAddresses", Sources(10, 20)},
                                           SquatCase{"OfTheClientsHost", std::vector<std::string>(10, "127.0.0.1")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Squatters of their own addresses that fill what all may hold and then stall, beside an
// idle connection that sent its handshake only, long before; a client whose request is
// under way, its bytes still arriving, then needs room.
class StalledPeersTest : public InputWatchTest
{
protected:
    void Squat(int count, std::uint64_t part)
    {
        started = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            squatters.push_back(std::make_unique<RawZmtpPeer>(port, "DEALER", "127.0.0." + std::to_string(10 + i)));
            ASSERT_TRUE(squatters.back()->IsReady());
            ASSERT_TRUE(squatters.back()->SendPartOfFrame(kMiB, part));
        }
        for (const auto& peer : squatters)
            ASSERT_TRUE(peer->WaitUntilDelivered());
    }
    // A part of the client's request, then a byte every tenth of a second, so that it never
    // stalls, until `done` says.
    void Trickle(RawZmtpPeer& client, const std::string& request, size_t sent, const std::function<bool()>& done,
                 int boundMs)
    {
        ASSERT_TRUE(client.SendBytes(request.substr(0, sent)));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(client.SendBytes(request.substr(sent++, 1)));
        }
        ASSERT_TRUE(client.SendBytes(request.substr(sent)));
    }
    int Closed()
    {
        int closed = 0;
        for (const auto& peer : squatters)
            closed += peer->IsClosed() ? 1 : 0;
        return closed;
    }

    std::vector<std::unique_ptr<RawZmtpPeer>> squatters;
    std::chrono::steady_clock::time_point started;
};

// Stalled squatters give way at once, not once the request under way has stalled in turn,
// and the idle connection, quiet the longest, keeps its place.
TEST_F(StalledPeersTest, TheyGiveWayAtOnceAndAnIdleConnectionNeverDoes)
{
    RawZmtpPeer idle(port, "DEALER", "127.0.0.2");
    ASSERT_TRUE(idle.IsReady());
    ASSERT_NO_FATAL_FAILURE(Squat(4, 500 * kKiB));
    std::this_thread::sleep_for(std::chrono::milliseconds(rpcz::input_watch::kStalledMs + 200));
    RawZmtpPeer client(port, "DEALER", "127.0.0.3");
    ASSERT_TRUE(client.IsReady());
    const std::string request = ZmtpRequest(1, "UndoService", "GetStatus", Request(1, 1000 * kKiB));
    // All would hold 2,000 KiB and 768 KiB more, past the 2,176 KiB they may: two give way.
    constexpr int kGivingWay = 2;
    ASSERT_NO_FATAL_FAILURE(Trickle(
        client, request, 768 * kKiB, [&] { return Closed() >= kGivingWay; }, 3000));
    EXPECT_EQ(Closed(), kGivingWay) << "within 3 s, while the request's bytes kept arriving";
    EXPECT_EQ(Replies(client, 1), Expected(1, 1, RESULT_OK));
    EXPECT_FALSE(idle.IsClosed());
}

// Squatters give way once they have had no bytes for a second, not before.
TEST_F(StalledPeersTest, SquattersStallAfterASecondWithoutBytes)
{
    ASSERT_NO_FATAL_FAILURE(Squat(3, 700 * kKiB));
    RawZmtpPeer client(port, "DEALER", "127.0.0.3");
    ASSERT_TRUE(client.IsReady());
    const std::string request = ZmtpRequest(1, "UndoService", "GetStatus", Request(1, 1000 * kKiB));
    const auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    };
    // All would hold 2,100 KiB and 768 KiB more: one gives way, once stalled.
    bool earlyChecked = false;
    ASSERT_NO_FATAL_FAILURE(Trickle(
        client, request, 768 * kKiB,
        [&] {
            const int closed = Closed();
            // None can have been quiet for longer than since they began to send.
            if (since() < rpcz::input_watch::kStalledMs * 7 / 10) {
                earlyChecked = true;
                EXPECT_EQ(closed, 0) << "none has stalled yet";
            }
            return closed >= 1;
        },
        rpcz::input_watch::kStalledMs + 3000));
    EXPECT_TRUE(earlyChecked);
    EXPECT_EQ(Closed(), 1) << "within 3 s of their stall";
    EXPECT_EQ(Replies(client, 1), Expected(1, 1, RESULT_OK));
}

// Peers that each send one message of empty frames, under every bound on bytes, and then
// one more frame every 0.4 s so that none stalls: ZeroMQ keeps a slot of 64 bytes for each
// of those frames of 2 bytes. From addresses of their own or as one host's connections,
// they are reset until the heap holds no more than its bound beyond what is unfinished,
// and a client of another host is served beside them.
struct FloodCase
{
    const char* name;
    std::vector<std::string> sources;
};

class EmptyFrameFloodTest : public InputWatchTest, public ::testing::WithParamInterface<FloodCase>
{
};

std::uint64_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_P(EmptyFrameFloodTest, PeersWhoseFramesCostFarMoreThanTheirBytesAreReset)
{
    constexpr std::uint64_t kFrames = 500000;
    constexpr std::uint64_t kWire = 2; // its flags and its size
    const std::vector<std::string>& sources = GetParam().sources;
    static_assert(kWire * kFrames < std::uint64_t(kRequest));
    ASSERT_LT(sources.size() * kWire * kFrames, std::uint64_t(8 * kRequest));
    ASSERT_GT(sources.size() * 64 * kFrames, 4 * std::uint64_t(kBeyond));
    const std::uint64_t before = HeapInUse();
    std::vector<std::unique_ptr<RawZmtpPeer>> flood;
    for (const std::string& source : sources) {
        flood.push_back(std::make_unique<RawZmtpPeer>(port, "DEALER", source));
        ASSERT_TRUE(flood.back()->IsReady());
    }
    // In turns, so that none stalls while the others send; one may be reset before it has
    // sent them all.
    constexpr int kTurns = 10;
    for (int turn = 0; turn < kTurns; ++turn)
        for (const auto& peer : flood)
            peer->SendUnfinished(kFrames / kTurns, 0);
    RawZmtpPeer client(port, "DEALER", "127.0.0.1");
    ASSERT_TRUE(client.IsReady());
    ASSERT_TRUE(client.SendRequest(1, "UndoService", "GetStatus", Request(1, 1000 * kKiB)));
    EXPECT_EQ(Replies(client, 1), Expected(1, 1, RESULT_OK));
    size_t open = flood.size();
    for (int tick = 0; tick < 5; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        open = 0;
        for (const auto& peer : flood)
            open += !peer->IsClosed() && peer->SendUnfinished(1, 0) ? 1 : 0;
    }
    const std::uint64_t held = HeapInUse() - before;
    EXPECT_LT(open, flood.size());
    EXPECT_LE(held, std::uint64_t(kBeyond) + open * kWire * kFrames + 4 * kMiB)
        << open << " of " << flood.size() << " open after 2 s";
    ASSERT_TRUE(client.SendRequest(2, "UndoService", "GetStatus", Request(2, 1000 * kKiB)));
    EXPECT_EQ(Replies(client, 1), Expected(2, 2, RESULT_OK));
}

INSTANTIATE_TEST_SUITE_P(InputWatch, EmptyFrameFloodTest,
                         ::testing::Values(FloodCase{"FromEightAddresses", Sources(10, 8)},
                                           FloodCase{"OfOneHost", std::vector<std::string>(8, "127.0.0.2")}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rpcz_test::input_watch_test
