#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "ClientTestSupport.h"
#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ObjectServerApi.h"
#include "RemoteContentInstaller.h"
#include "RemotePerformanceMixerFeedback.h"
#include "RemoteSoundLibrary.h"
#include "Server.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Clock = std::chrono::steady_clock;

class ClientConnection : public ClientFixture
{
};

TEST_F(ClientConnection, ConnectsIdentifiesAndRegistersOverInprocAndTcp)
{
    RecordingConnectionListener listener;
    client->AddConnectionListener(&listener);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "inproc");
        ASSERT_EQ(Connect(tcp), Client::kConnected);
        EXPECT_FALSE(client->IsDisconnected());
        EXPECT_GE(client->GetClientId(), 1);
        EXPECT_EQ(client->GetProductName(), ClientTestProduct::kName);
        EXPECT_EQ(client->GetProductNameCode(), ClientTestProduct::kNameCode);
        EXPECT_EQ(client->GetProductVersion(), ClientTestProduct::kVersion);
        EXPECT_TRUE(client->IsSynthRunning());
        EXPECT_NE(client->GetSoundLibrary(), nullptr);
        EXPECT_NE(client->GetMixerFeedback(), nullptr);
        EXPECT_NE(client->GetContentInstaller(), nullptr);
        EXPECT_TRUE(client->IsRunning());
        EXPECT_EQ(server->GetServer().GetNumClients(), 1);
        Settle();

        client->Disconnect();
        EXPECT_TRUE(client->IsDisconnected());
        EXPECT_EQ(client->GetClientId(), -1);
        EXPECT_EQ(client->GetSoundLibrary(), nullptr);
        EXPECT_EQ(client->GetContentInstaller(), nullptr);
        EXPECT_FALSE(client->IsRunning());
        // Told the server it leaves.
        EXPECT_EQ(server->GetServer().GetNumClients(), 0);
    }
    EXPECT_EQ(listener.opened, 2);
    EXPECT_EQ(listener.closing, 2);
    EXPECT_EQ(listener.closed, 2);
    EXPECT_FALSE(listener.closedOnClientThread);
    client->RemoveConnectionListener(&listener);
}

// Fails the subscriber's connect the way ZeroMQ does, without breaking a real socket.
class SubscribeFailingClient : public Client
{
protected:
    void ConnectSubscriber(zmq::socket_t&, const std::string&) override
    {
        errno = EPROTONOSUPPORT;
        throw zmq::error_t();
    }
};

// Expects another identity of the peer than the framework's server has.
class OtherApiClient : public Client
{
public:
    OtherApiClient(std::string name, int32_t version) : name(std::move(name)), version(version) {}

protected:
    std::string GetExpectedApiName() override { return name; }
    int32_t GetExpectedApiVersion() override { return version; }

private:
    std::string name;
    int32_t version;
};

// One peer cannot keep the others out of the client table: a connection, and a host,
// hold a few registrations at most; they go with their connection, and those of a host
// that never subscribes to the notifications expire. A real client connects throughout.
TEST_F(ClientConnection, OnePeerCannotFillTheClientTableForTheOthers)
{
    constexpr int kFlood = 200;
    Server& clients = server->GetServer();
    // Another address of this host: the real client's subscription is not the peer's.
    const std::string peer = "tcp://127.0.0.2:0;127.0.0.1:" + std::to_string(server->GetPort());
    const auto open = [&] {
        return std::make_unique<ClientService_Stub>(server->GetClientApplication().create_rpc_channel(peer), true);
    };
    const auto add = [](ClientService_Stub& stub, std::string& reason) {
        ClientAddRequest request;
        request.set_client_name("flood");
        request.set_client_version("1.0");
        ClientAddResponse response;
        stub.Add(request, &response, 5000);
        reason = response.rejection_reason();
        return response.client_id();
    };
    const auto waitForClients = [&](int count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (clients.GetNumClients() != count && Clock::now() < deadline) {
            clients.SweepClients(Server::GetClockMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return clients.GetNumClients() == count;
    };

    // One connection: the first few are admitted, the rest told why not.
    std::unique_ptr<ClientService_Stub> flood = open();
    std::string reason;
    int admitted = 0;
    for (int i = 0; i < kFlood; ++i)
        if (add(*flood, reason) != 0)
            ++admitted;
    EXPECT_EQ(admitted, Server::kMaxClientsPerConnection);
    EXPECT_EQ(reason, "too many clients on one connection");
    ASSERT_EQ(Connect(true), Client::kConnected);
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerConnection + 1);

    // Its registrations go with the connection.
    flood.reset();
    EXPECT_TRUE(waitForClients(1));

    // Many connections of one host: as many as the host may hold, and no more; the last
    // connection's take the places of the oldest of the fuller ones.
    std::vector<std::unique_ptr<ClientService_Stub>> many;
    for (int c = 0; c <= Server::kMaxClientsPerHost / Server::kMaxClientsPerConnection; ++c) {
        many.push_back(open());
        for (int i = 0; i < Server::kMaxClientsPerConnection; ++i)
            add(*many.back(), reason);
    }
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost + 1);
    EXPECT_EQ(reason, "") << "the last one was admitted too";

    // Without a subscription from their host they last the grace, and not longer; the
    // real client, subscribed, stays.
    const int64_t now = Server::GetClockMs();
    clients.SweepClients(now);
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost + 1);
    clients.SweepClients(now + Server::kSubscriptionGraceMs + 1000);
    EXPECT_EQ(clients.GetNumClients(), 1);
    EXPECT_FALSE(client->IsDisconnected());
    Settle();
}

TEST_F(ClientConnection, ReportsEveryFailureInItsCaseAndStaysDisconnected)
{
    const int nobody = FindFreePortPair();
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<Client>()> make;
        std::string host;
        int port;
        std::string name;
        std::string expectedProduct;
        int expected;
    } cases[] = {
        {"unknown host", [] { return std::make_unique<Client>(); }, "no-such-host.invalid.", server->GetPort(),
         "tester", "", Client::kHostNotResolved},
        {"subscriber refused", [] { return std::make_unique<SubscribeFailingClient>(); }, "inproc", server->GetPort(),
         "tester", "", Client::kSubscribeFailed},
        {"client refused", [] { return std::make_unique<Client>(); }, "inproc", server->GetPort(),
         ClientTestProduct::kRefusedName, "", Client::kRegistrationFailed},
        {"no listener", [] { return std::make_unique<Client>(); }, "127.0.0.1", nobody, "tester", "",
         Client::kIdentificationFailed},
        {"other api name", [] { return std::make_unique<OtherApiClient>("Other.API", API::kObjectServerApiVersion); },
         "inproc", server->GetPort(), "tester", "", Client::kWrongApi},
        {"other api version",
         [] { return std::make_unique<OtherApiClient>(std::string(API::kObjectServerApiName), 99); }, "inproc",
         server->GetPort(), "tester", "", Client::kWrongApi},
        {"other product", [] { return std::make_unique<Client>(); }, "127.0.0.1", server->GetPort(), "tester",
         "Another Product", Client::kWrongProduct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Client> failing = c.make();
        failing->SetShortDeadlineMs(500);
        EXPECT_EQ(failing->Connect(c.name, "1.0", c.host, c.port, c.expectedProduct), c.expected);
        EXPECT_TRUE(failing->IsDisconnected());
        EXPECT_FALSE(failing->IsRunning());
        EXPECT_EQ(failing->GetSoundLibrary(), nullptr);
        if (c.expected == Client::kRegistrationFailed) {
            EXPECT_EQ(failing->GetRejectionReason(), ClientTestProduct::kRefusal);
        }
        if (c.expected == Client::kWrongProduct) {
            EXPECT_EQ(failing->GetProductName(), ClientTestProduct::kName);
        }
        // Nothing hangs on: the same client connects once the cause is gone.
        if (c.expected != Client::kSubscribeFailed && c.expected != Client::kWrongApi) {
            EXPECT_EQ(failing->Connect("tester", "1.0", "inproc", server->GetPort(), ""), Client::kConnected);
            failing->Disconnect();
        }
    }
    EXPECT_EQ(server->GetServer().GetNumClients(), 0);
}

TEST_F(ClientConnection, EmptyHostIsRefusedBeforeAnythingHappens)
{
    EXPECT_THROW(client->Connect("tester", "1.0", "", server->GetPort(), ""), std::out_of_range);
    EXPECT_TRUE(client->IsDisconnected());
}

TEST_F(ClientConnection, DisconnectDoesNothingWhileDisconnected)
{
    client->Disconnect();
    ASSERT_EQ(Connect(), Client::kConnected);
    client->Disconnect();
    client->Disconnect();
    EXPECT_TRUE(client->IsDisconnected());
    EXPECT_FALSE(client->WriteGlobalSettings()) << "nothing is sent while disconnected";
}

TEST_F(ClientConnection, DisconnectIsBoundedWhenTheClientThreadIsStuck)
{
    auto clock = std::make_shared<DrivenClock>();
    client->SetClock(clock);
    ASSERT_EQ(Connect(), Client::kConnected);
    constexpr int64_t kStuckId = 990001;
    BlockingListener stuck;
    ASSERT_TRUE(HoldClientThread(*client, *server, stuck, kStuckId));

    // On a thread of its own: a Disconnect that never returns fails the test, not hangs it.
    auto closing = std::async(std::launch::async, [this] { client->Disconnect(); });
    // The client thread is held: the one waiting on the clock is Disconnect.
    ASSERT_TRUE(clock->AwaitWaiting());
    clock->Advance(Client::kThreadEndBoundMs - 1);
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "Disconnect gives the client thread its whole bound";
    clock->Advance(1);
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Disconnect waits a bounded time";
    EXPECT_TRUE(client->IsDisconnected());
    stuck.Release();
    EXPECT_TRUE(WaitFor([&] { return !client->IsRunning(); }));
}

// Holds the client thread inside a library notice until released, and sees the library end.
class StuckLibraryListener : public SoundLibraryBase::Listener, public ThreadGate
{
public:
    void SoundsAdded(SoundLibraryBase*, const RowIdSet&) override { Hold(); }
    void SoundLibraryDeleted(SoundLibraryBase*) override { ++deleted; }

    std::atomic<int> deleted{0};
};

TEST_F(ClientConnection, DisconnectDoesNotWaitForALibraryNoticeThatIsStuck)
{
    auto clock = std::make_shared<DrivenClock>();
    client->SetClock(clock);
    ASSERT_EQ(Connect(), Client::kConnected);
    StuckLibraryListener stuck;
    client->GetRemoteSoundLibrary()->AddDatabaseListener(&stuck);
    ServerPublishMessage message;
    message.set_object_id(RemoteSoundLibrary::kLibraryObjectId);
    message.mutable_sound_library_sound_added()->add_id_range(1);
    message.mutable_sound_library_sound_added()->add_id_range(3);
    server->GetServer().Publish(message);
    ASSERT_TRUE(stuck.WaitEntered());

    // On a thread of its own: a Disconnect that never returns fails the test, not hangs it.
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        client->Disconnect();
        returned = true;
    });
    // The client thread is held: the one waiting on the clock is Disconnect.
    EXPECT_TRUE(clock->AwaitWaiting());
    clock->Advance(Client::kThreadEndBoundMs);
    EXPECT_TRUE(WaitFor([&] { return returned.load(); })) << "Disconnect waits a bounded time";
    EXPECT_EQ(stuck.deleted, 0) << "the library lives until the call it is in has ended";
    stuck.Release();
    closer.join();
    EXPECT_TRUE(client->IsDisconnected());
    // Deleted once the call has returned, on the thread that made it.
    EXPECT_TRUE(WaitFor([&] { return stuck.deleted == 1; }));
    EXPECT_TRUE(WaitFor([&] { return !client->IsRunning(); }));
    EXPECT_EQ(client->GetRemoteSoundLibrary(), nullptr);
}

TEST_F(ClientConnection, ServerQuitClosesWithoutRemovingTheClient)
{
    RecordingConnectionListener listener;
    ASSERT_EQ(Connect(), Client::kConnected);
    client->AddConnectionListener(&listener);
    server->GetServer().Stop();
    ASSERT_TRUE(WaitFor([&] { return client->IsDisconnected(); }));
    EXPECT_TRUE(WaitFor([&] { return listener.closed == 1; }));
    EXPECT_TRUE(listener.closedOnClientThread);
    EXPECT_EQ(listener.closing, 1);
    EXPECT_EQ(server->GetServer().GetNumClients(), 1) << "a gone server is not asked to remove the client";
    EXPECT_EQ(client->GetClientId(), -1);
    client->Disconnect();
    EXPECT_EQ(listener.closed, 1);
    client->RemoveConnectionListener(&listener);
}

TEST_F(ClientConnection, SynthRunningNoticeReachesTheListeners)
{
    RecordingConnectionListener listener;
    ASSERT_EQ(Connect(), Client::kConnected);
    client->AddConnectionListener(&listener);
    server->GetServer().SetSynthRunning();
    EXPECT_TRUE(WaitFor([&] { return listener.synthChanges == 1; }));
    EXPECT_TRUE(client->IsSynthRunning());
    client->Disconnect();
    client->RemoveConnectionListener(&listener);
}

// Asks for a checkpoint from inside a notification, as a listener on the client thread may.
class CheckpointingListener : public ServerMessageListener
{
public:
    explicit CheckpointingListener(Client& client) : client(client) {}
    void HandleServerMessage(const ServerPublishMessage&) override
    {
        if (!done.exchange(true))
            reached = client.Checkpoint(10000);
    }
    Client& client;
    std::atomic<bool> done{false};
    std::atomic<bool> reached{false};
};

TEST_F(ClientConnection, CheckpointsOnAnyThreadAndAfterTheClose)
{
    ASSERT_EQ(Connect(), Client::kConnected);
    // The notice is published before the answer: many in a row meet every order.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(client->Checkpoint(10000)) << i;

    constexpr int64_t kListenerId = 990002;
    CheckpointingListener nested(*client);
    client->AddServerMessageListener(kListenerId, &nested);
    ServerPublishMessage message;
    message.set_object_id(kListenerId);
    message.mutable_object_recall_completed();
    server->GetServer().Publish(message);
    ASSERT_TRUE(WaitFor([&] { return nested.done.load(); }));
    EXPECT_TRUE(WaitFor([&] { return nested.reached.load(); }));
    client->RemoveServerMessageListener(kListenerId, &nested);

    client->Disconnect();
    // The server still answers, but the notices no longer come.
    EXPECT_FALSE(client->Checkpoint(200));
}

TEST_F(ClientConnection, NotificationsReachTheListenersOfTheirIdOnly)
{
    ASSERT_EQ(Connect(true), Client::kConnected);
    RecordingMessageListener first;
    RecordingMessageListener second;
    client->AddServerMessageListener(990003, &first);
    client->AddServerMessageListener(990003, &first);
    client->AddServerMessageListener(990004, &second);
    for (int64_t id : {990003, 990004, 990005}) {
        ServerPublishMessage message;
        message.set_object_id(id);
        message.mutable_object_renamed()->set_name("N" + std::to_string(id));
        server->GetServer().Publish(message);
    }
    Settle();
    ASSERT_EQ(first.Count(), 1u) << "registered twice, called once";
    EXPECT_EQ(first.Messages().front().object_renamed().name(), "N990003");
    ASSERT_EQ(second.Count(), 1u);
    client->RemoveServerMessageListener(990003, &first);
    EXPECT_FALSE(client->HasServerMessageListeners(990003));
    EXPECT_TRUE(client->HasServerMessageListeners(990004));
    client->Disconnect();
    EXPECT_FALSE(client->HasServerMessageListeners(990004)) << "the close empties the listener map";
}

// The client's time is driven by the test: the rules count polls and seconds of it.
class ClientLiveness : public ::testing::Test
{
protected:
    ClientLiveness() { client->SetClock(clock); }
    int Connect() { return client->Connect("tester", "1.0", "inproc", peer.GetPort(), ""); }
    // The client polls on, connected, through this many polls that bring nothing.
    void ExpectKeptThroughEmptyPolls(int polls)
    {
        for (int poll = 1; poll <= polls; ++poll) {
            ASSERT_TRUE(clock->Elapse(Client::kPollIntervalMs)) << "poll " << poll;
            // Polling again: the empty poll has been counted.
            ASSERT_TRUE(clock->AwaitWaiting()) << "poll " << poll;
            EXPECT_FALSE(client->IsDisconnected()) << "after " << poll << " empty polls";
        }
    }
    static ServerPublishMessage Ping()
    {
        ServerPublishMessage message;
        message.set_object_id(Server::kServerObjectId);
        message.mutable_server_ping();
        return message;
    }

    SilentPeer peer;
    std::shared_ptr<DrivenClock> clock = std::make_shared<DrivenClock>();
    std::unique_ptr<Client> client = std::make_unique<Client>();
};

TEST_F(ClientLiveness, SilentPeerIsLostAfterThreeEmptyPolls)
{
    RecordingConnectionListener listener;
    client->AddConnectionListener(&listener);
    ASSERT_EQ(Connect(), Client::kConnected);
    ExpectKeptThroughEmptyPolls(Client::kMaxEmptyPolls - 1);
    ASSERT_TRUE(clock->Elapse(Client::kPollIntervalMs));
    ASSERT_TRUE(WaitFor([&] { return client->IsDisconnected(); }));
    EXPECT_EQ(clock->NowMs(), Client::kMaxEmptyPolls * Client::kPollIntervalMs);
    EXPECT_TRUE(WaitFor([&] { return listener.closed == 1; }));
    EXPECT_TRUE(listener.closedOnClientThread);
    client->RemoveConnectionListener(&listener);
}

TEST_F(ClientLiveness, SilentPeerIsKeptWithoutTheLivenessCheck)
{
    client->SetLivenessCheck(false);
    ASSERT_EQ(Connect(), Client::kConnected);
    ExpectKeptThroughEmptyPolls(5);
    client->Disconnect();
    EXPECT_TRUE(client->IsDisconnected());
}

TEST_F(ClientLiveness, PeerThatStopsPingingIsLostAfterTwentySeconds)
{
    ASSERT_EQ(Connect(), Client::kConnected);
    // Frames keep coming, each once the last was handled, so that no poll runs out and the
    // empty-poll rule never applies; none is a ping.
    constexpr int64_t kChatterId = 12345;
    constexpr double kChatterMs = 300.0;
    RecordingMessageListener chatter;
    client->AddServerMessageListener(kChatterId, &chatter);
    ServerPublishMessage message;
    message.set_object_id(kChatterId);
    message.mutable_object_recall_started();
    size_t sent = 0;
    while (!client->IsDisconnected() && clock->NowMs() < 2 * 1000.0 * Client::kMaxSecondsWithoutPing) {
        clock->Advance(kChatterMs);
        peer.Publish(message);
        ++sent;
        ASSERT_TRUE(WaitFor([&] { return chatter.Count() == sent || client->IsDisconnected(); }));
    }
    ASSERT_TRUE(client->IsDisconnected());
    // Lost with the first frame after twenty seconds without a ping, not before.
    EXPECT_GT(clock->NowMs(), 1000.0 * Client::kMaxSecondsWithoutPing);
    EXPECT_LE(clock->NowMs(), 1000.0 * Client::kMaxSecondsWithoutPing + kChatterMs);
    EXPECT_EQ(chatter.Count(), sent - 1);
    client->RemoveServerMessageListener(kChatterId, &chatter);
}

TEST_F(ClientLiveness, NonsenseIsIgnoredAndTheThreadLivesOn)
{
    ASSERT_EQ(Connect(), Client::kConnected);
    RecordingMessageListener sentinel;
    client->AddServerMessageListener(4242, &sentinel);

    peer.PublishBytes(std::string("\xff\xff\xff\xff not a message", 19));
    ServerPublishMessage unknown;
    unknown.set_object_id(4242);
    // A case this client does not know: only the object id is left after parsing.
    std::string bytes = unknown.SerializeAsString() + std::string("\xa2\x3e\x00", 3);
    peer.PublishBytes(bytes);
    ServerPublishMessage unknownChild;
    unknownChild.set_object_id(4243);
    unknownChild.mutable_object_child_changed()->set_new_child_object_id(77777777);
    peer.Publish(unknownChild);
    peer.Publish(Ping());

    ServerPublishMessage last;
    last.set_object_id(4242);
    last.mutable_object_renamed()->set_name("still here");
    peer.Publish(last);
    ASSERT_TRUE(WaitFor([&] { return sentinel.Count() >= 1; }));
    EXPECT_EQ(sentinel.Messages().back().object_renamed().name(), "still here");
    EXPECT_FALSE(client->IsDisconnected());
    client->Disconnect();
}

// Pauses its client from the client thread, so that the pause starts with the next pass.
class PausingListener : public ServerMessageListener
{
public:
    explicit PausingListener(Client& client) : client(client) {}
    void HandleServerMessage(const ServerPublishMessage&) override
    {
        client.SetPaused(true);
        paused = true;
    }
    Client& client;
    std::atomic<bool> paused{false};
};

TEST_F(ClientLiveness, PausedClientReceivesNothingUntilResumed)
{
    ASSERT_EQ(Connect(), Client::kConnected);
    RecordingMessageListener listener;
    PausingListener pausing(*client);
    client->AddServerMessageListener(4242, &listener);
    client->AddServerMessageListener(4243, &pausing);
    ServerPublishMessage pause;
    pause.set_object_id(4243);
    pause.mutable_object_recall_started();
    peer.Publish(pause);
    ASSERT_TRUE(WaitFor([&] { return pausing.paused.load(); }));

    ServerPublishMessage message;
    message.set_object_id(4242);
    message.mutable_object_recall_started();
    peer.Publish(message);
    // Longer than three polls: a paused client neither receives nor counts empty polls.
    constexpr int kPausedMs = (Client::kMaxEmptyPolls + 1) * Client::kPollIntervalMs;
    for (int rested = 0; rested < kPausedMs; rested += Client::kPausedPassMs)
        ASSERT_TRUE(clock->Elapse(Client::kPausedPassMs)) << rested << " ms paused";
    ASSERT_TRUE(clock->AwaitWaiting());
    EXPECT_EQ(listener.Count(), 0u);
    EXPECT_FALSE(client->IsDisconnected());
    client->SetPaused(false);
    // The pass that rests ends; the next one polls.
    ASSERT_TRUE(clock->Elapse(Client::kPausedPassMs));
    ASSERT_TRUE(WaitFor([&] { return listener.Count() == 1; })) << "queued while paused, not lost";
    EXPECT_FALSE(client->IsDisconnected());
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
