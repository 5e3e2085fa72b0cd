// The bounds on what a peer may send the object server in one frame, on what its
// connections may hold of messages that never end, and on the whole requests that wait
// for a worker: a peer past them loses its connection or hears RESULT_MEMORY_ERROR, every
// other client is served on, and legitimate traffic (pipelined requests, many clients with
// requests of the largest size at once) passes whole. The squatting peers speak ZMTP over
// a plain TCP socket, so that they can send what no ZeroMQ socket would.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "API/Message/UndoMessages.rpcz.h"
#include "EngineFixture.h"
#include "RawZmtpPeer.h"
#include "RpczTestSupport.h"
#include "Server.h"
#include "ServerTestSupport.h"

namespace Corvane::Testing::server_message_size_test {
namespace {

using namespace TavuProtocolMessage;
constexpr int32_t kDeadlineMs = 20000;

using rpcz_test::RawZmtpPeer;

int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class ServerMessageSizeTest : public ::testing::Test
{
protected:
    bool Identified()
    {
        ClientIdentifyServerResponse identity;
        client.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
        return identity.result() == RESULT_OK && !identity.api_name().empty();
    }

    RuntimeTestProduct product;
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<rpcz::rpc_channel> channel = server->CreateChannel(true);
    ClientService_Stub client{channel.get()};
};

// One frame past the bound, on the rpc port and on the notification port, closes that
// peer's connection; a request as large as the bound allows is answered, and so is every
// other client.
TEST_F(ServerMessageSizeTest, AFrameBeyondTheBoundClosesOnlyItsConnection)
{
    ASSERT_TRUE(Identified());
    const std::pair<int, std::pair<const char*, int64_t>> ports[] = {
        {server->GetPort(), {"DEALER", Server::kMaxRequestBytes}},
        {server->GetPort() + 1, {"SUB", Server::kMaxSubscriptionBytes}},
    };
    for (const auto& [port, kind] : ports) {
        SCOPED_TRACE(kind.first);
        RawZmtpPeer peer(port, kind.first);
        ASSERT_TRUE(peer.IsReady());
        peer.SendPartOfFrame(uint64_t(kind.second) + 1, 1024);
        EXPECT_TRUE(peer.WaitUntilClosed());
        EXPECT_TRUE(Identified());
    }

    // The largest request the bound lets through: an object file the library cannot read.
    SoundLibraryService_Stub library(channel.get());
    ImportFromBufferRequest import;
    import.add_buffer(std::string(size_t(Server::kMaxRequestBytes) - 1024, 'x'));
    ImportFromBufferResponse imported;
    library.ImportFromBuffer(import, &imported, kDeadlineMs);
    EXPECT_EQ(imported.result(), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(Identified());
}

// Peers that declare frames of 256 MiB and send a part of them, without end, make the
// server hold nothing of it: each loses its connection at once.
TEST_F(ServerMessageSizeTest, PeersWithOversizedUnfinishedFramesLeaveTheMemoryAsItWas)
{
    constexpr int kPeers = 4;
    constexpr uint64_t kDeclared = uint64_t(256) << 20;
    constexpr uint64_t kSent = uint64_t(64) << 20;
    // Far below the kPeers x kSent that the server would hold otherwise.
    constexpr int64_t kAllowedGrowth = int64_t(32) << 20;
    ASSERT_TRUE(Identified());
    const int64_t before = ResidentBytes();
    std::vector<std::unique_ptr<RawZmtpPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawZmtpPeer>(server->GetPort(), "DEALER"));
        ASSERT_TRUE(peers.back()->IsReady());
        peers.back()->SendPartOfFrame(kDeclared, kSent);
    }
    for (const std::unique_ptr<RawZmtpPeer>& peer : peers)
        EXPECT_TRUE(peer->WaitUntilClosed());
    EXPECT_LT(ResidentBytes() - before, kAllowedGrowth);
    EXPECT_TRUE(Identified());
}

// A message that never ends, past what a connection may hold of it, on the rpc port and on
// the notification port, closes that peer's connection; every other client is served on.
TEST_F(ServerMessageSizeTest, AMessageThatNeverEndsClosesItsConnectionPastTheBound)
{
    ASSERT_TRUE(Identified());
    const struct
    {
        const char* socketType;
        int port;
        uint64_t frame;
        int64_t bound;
    } ports[] = {
        {"DEALER", server->GetPort(), uint64_t(1) << 20, Server::kMaxHeldRequestBytes},
        {"SUB", server->GetPort() + 1, uint64_t(Server::kMaxSubscriptionBytes), Server::kMaxSubscriberBytes},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.socketType);
        RawZmtpPeer peer(port.port, port.socketType);
        ASSERT_TRUE(peer.IsReady());
        peer.SendUnfinished(2 * uint64_t(port.bound) / port.frame, port.frame);
        EXPECT_TRUE(peer.WaitUntilClosed());
        EXPECT_TRUE(Identified());
    }
}

// Requests of one client that wait for a worker, and clients that send requests of the
// largest size at once, from one host or from many: legitimate traffic that no bound on
// what peers hold cuts off.
class ServerLegitimateLoadTest : public ServerMessageSizeTest
{
protected:
    // A client of the source address on a connection of its own.
    struct Client
    {
        Client(RunningServer& server, const std::string& source)
            : channel(server.GetClientApplication().create_rpc_channel(
                "tcp://" + source + ":0;127.0.0.1:" + std::to_string(server.GetPort()))),
              files(channel.get())
        {
        }
        std::unique_ptr<rpcz::rpc_channel> channel;
        FileSystemService_Stub files;
    };

    // Keeps every rpc worker, each waiting for the context's lock in an undo status request
    // of the client's, until Release.
    class KeptWorkers
    {
    public:
        static constexpr int kWorkers = 3;

        KeptWorkers(RunningServer& server, Client& client) : undo(client.channel.get())
        {
            holder = std::thread([&] {
                server.Edit([&] {
                    std::unique_lock<std::mutex> lock(mutex);
                    locked = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return released; });
                });
            });
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return locked; });
            for (int i = 0; i < kWorkers; ++i) {
                calls[i].set_deadline_ms(kDeadlineMs);
                undo.GetStatus(GetStatusRequest(), &statuses[i], &calls[i], nullptr);
            }
        }
        ~KeptWorkers() { Release(); }

        // True once the workers' requests are answered.
        bool Release()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
                changed.notify_all();
            }
            if (holder.joinable())
                holder.join();
            bool answered = true;
            for (rpcz::rpc& call : calls) {
                call.wait();
                answered = answered && call.ok();
            }
            return answered;
        }

    private:
        UndoService_Stub undo;
        std::mutex mutex;
        std::condition_variable changed;
        bool locked = false;
        bool released = false;
        std::thread holder;
        rpcz::rpc calls[kWorkers];
        GetStatusResponse statuses[kWorkers];
    };

    WriteFileRequest Write(const std::string& name, uint64_t bytes) const
    {
        WriteFileRequest request;
        request.set_file_path(server->GetRoot() + "/" + name);
        request.set_buffer(std::string(size_t(bytes), 'w'));
        return request;
    }

    // Sends the requests all at once and waits for every answer: how many were not RESULT_OK.
    // With kept workers, they wait until the requests have come and had time to be counted.
    static int FailedOfPipelined(FileSystemService_Stub& files, const std::vector<WriteFileRequest>& requests,
                                 KeptWorkers* kept = nullptr)
    {
        std::vector<rpcz::rpc> calls(requests.size());
        std::vector<WriteFileResponse> responses(requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            calls[i].set_deadline_ms(kDeadlineMs);
            files.WriteFile(requests[i], &responses[i], &calls[i], nullptr);
        }
        if (kept != nullptr) {
            // Nothing that passes depends on how long.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_TRUE(kept->Release());
        }
        int failed = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            calls[i].wait();
            failed += calls[i].ok() && responses[i].result() == RESULT_OK ? 0 : 1;
        }
        return failed;
    }

    // One request after the other: how many were not RESULT_OK.
    int FailedOfSequential(FileSystemService_Stub& files, const std::string& name, int count, uint64_t bytes) const
    {
        const WriteFileRequest request = Write(name, bytes);
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            rpcz::rpc call;
            call.set_deadline_ms(kDeadlineMs);
            WriteFileResponse response;
            files.WriteFile(request, &response, &call, nullptr);
            call.wait();
            failed += call.ok() && response.result() == RESULT_OK ? 0 : 1;
        }
        return failed;
    }
};

// One client pipelines many requests, far more than a connection may hold unfinished,
// while every worker is busy, and again while the workers write them one by one: those
// that have come whole wait their turn, and none is lost.
TEST_F(ServerLegitimateLoadTest, PipelinedRequestsThatWaitForAWorkerAreAllServed)
{
    const struct
    {
        int count;
        uint64_t bytes;
        bool workersKept;
    } cases[] = {{100, uint64_t(1) << 20, true},
                 {200, uint64_t(256) << 10, true},
                 {20, uint64_t(4) << 20, true},
                 {100, uint64_t(1) << 20, false}};
    for (const auto& pipelined : cases) {
        SCOPED_TRACE(std::to_string(pipelined.count) + " of " + std::to_string(pipelined.bytes)
                     + (pipelined.workersKept ? ", the workers kept" : ""));
        Client client(*server, "127.0.0.2");
        std::vector<WriteFileRequest> requests;
        for (int i = 0; i < pipelined.count; ++i)
            requests.push_back(Write("pipelined-" + std::to_string(i % 8), pipelined.bytes));
        std::unique_ptr<KeptWorkers> kept =
            pipelined.workersKept ? std::make_unique<KeptWorkers>(*server, client) : nullptr;
        EXPECT_EQ(FailedOfPipelined(client.files, requests, kept.get()), 0);
    }
    EXPECT_TRUE(Identified());
}

// Eight clients, each with one request of 16,000 KiB in flight at a time, ten each: of eight
// hosts, and of one.
TEST_F(ServerLegitimateLoadTest, LargeRequestsOfEightClientsAtOnceAreAllServed)
{
    constexpr int kClients = 8;
    constexpr int kRounds = 10;
    constexpr uint64_t kBytes = uint64_t(16000) << 10;
    for (const bool oneHost : {false, true}) {
        SCOPED_TRACE(oneHost ? "one host" : "eight hosts");
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i)
            clients.push_back(std::make_unique<Client>(*server, "127.0.0." + std::to_string(oneHost ? 2 : 2 + i)));
        std::vector<int> failed(kClients, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i)
            threads.emplace_back([&, i] {
                failed[size_t(i)] =
                    FailedOfSequential(clients[size_t(i)]->files, "large-" + std::to_string(i), kRounds, kBytes);
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failed, std::vector<int>(kClients, 0));
    }
}

// Peers of 34 hosts each leave 1,000 KiB of a request unfinished, under every bound, and
// together fill what all may hold once stalled; a client's large requests pass whole.
TEST_F(ServerLegitimateLoadTest, PeersSquattingOverManyHostsLeaveALargeRequestWhole)
{
    constexpr int kSquatters = 34;
    constexpr uint64_t kSquat = uint64_t(1000) << 10;
    static_assert(kSquatters * kSquat <= uint64_t(Server::kMaxHeldRequestBytesInAll));
    std::vector<std::unique_ptr<RawZmtpPeer>> squatters;
    for (int i = 0; i < kSquatters; ++i) {
        squatters.push_back(
            std::make_unique<RawZmtpPeer>(server->GetPort(), "DEALER", "127.0.0." + std::to_string(2 + i)));
        ASSERT_TRUE(squatters.back()->IsReady());
        ASSERT_TRUE(squatters.back()->SendPartOfFrame(uint64_t(Server::kMaxRequestBytes), kSquat));
    }
    Client client(*server, "127.0.0." + std::to_string(2 + kSquatters));
    EXPECT_EQ(FailedOfSequential(client.files, "whole", 5, uint64_t(16000) << 10), 0);
    EXPECT_EQ(FailedOfSequential(client.files, "whole", 10, uint64_t(8192) << 10), 0);
}

// Past what may wait for a worker, while every worker is kept, a connection's requests are
// answered at once with RESULT_MEMORY_ERROR; those that wait are served afterwards.
TEST_F(ServerLegitimateLoadTest, RequestsPastWhatMayWaitAreAnsweredWithAMemoryError)
{
    Client client(*server, "127.0.0.2");
    KeptWorkers kept(*server, client);
    // Requests of 16,000 KiB: eight fit in what a connection may have waiting.
    constexpr int kWaiting = 8;
    constexpr int kRequests = 10;
    std::vector<rpcz::rpc> calls(kRequests);
    std::vector<WriteFileResponse> responses(kRequests);
    const WriteFileRequest request = Write("waiting", uint64_t(16000) << 10);
    for (int i = 0; i < kRequests; ++i) {
        calls[size_t(i)].set_deadline_ms(kDeadlineMs);
        client.files.WriteFile(request, &responses[size_t(i)], &calls[size_t(i)], nullptr);
    }
    for (int i = kWaiting; i < kRequests; ++i) {
        calls[size_t(i)].wait();
        EXPECT_TRUE(calls[size_t(i)].ok());
        EXPECT_EQ(responses[size_t(i)].result(), RESULT_MEMORY_ERROR) << "while every worker is kept";
    }
    EXPECT_TRUE(kept.Release());
    for (int i = 0; i < kWaiting; ++i) {
        calls[size_t(i)].wait();
        EXPECT_EQ(responses[size_t(i)].result(), RESULT_OK);
    }
}

// Many connections that send at once, each past its own bound or together past what a
// host may hold, and then stall, are reset: all of them, or all but one that holds less
// than a request of the largest size.
TEST_F(ServerMessageSizeTest, ManyConnectionsSendingUnfinishedMessagesAtOnceAreReset)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    const struct
    {
        int connections;
        uint64_t frames;
        int survivors;
    } cases[] = {{8, 128, 0}, {64, 16, 1}};
    for (const auto& sending : cases) {
        SCOPED_TRACE(std::to_string(sending.connections) + " connections of " + std::to_string(sending.frames)
                     + " MiB");
        std::vector<std::unique_ptr<RawZmtpPeer>> peers;
        for (int i = 0; i < sending.connections; ++i) {
            peers.push_back(std::make_unique<RawZmtpPeer>(server->GetPort(), "DEALER"));
            ASSERT_TRUE(peers.back()->IsReady());
        }
        std::vector<std::thread> senders;
        for (const auto& peer : peers)
            senders.emplace_back([&, raw = peer.get()] { raw->SendUnfinished(sending.frames, kMiB); });
        for (std::thread& sender : senders)
            sender.join();
        int open = 0;
        rpcz_test::Eventually([&] {
            open = 0;
            for (const auto& peer : peers)
                open += peer->IsClosed() ? 0 : 1;
            return open <= sending.survivors;
        });
        EXPECT_EQ(open, sending.survivors);
        EXPECT_TRUE(Identified());
    }
}

} // namespace
} // namespace Corvane::Testing::server_message_size_test
