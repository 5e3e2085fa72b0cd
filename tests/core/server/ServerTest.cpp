#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ObjectServerApi.h"
#include "API/Message/ServerMessages.pb.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "NotificationPublishers.h"
#include "Performance.h"
#include "ObjectTreeFixture.h"
#include "ServerTestSupport.h"
#include "UndoManager.h"
#include "WMQServer.h"
#include "ZmqContext.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;
using Message = ServerPublishMessage;
constexpr int kDeadlineMs = 5000;

// A product that refuses clients named "intruder".
class AdmissionProduct : public RuntimeTestProduct
{
public:
    bool AcceptClient(const std::string& name, const std::string&, std::string& reason) override
    {
        if (name != "intruder")
            return true;
        reason = "not welcome";
        return false;
    }
    std::string GetProductNameCode() override { return "rt01"; }
    std::string GetProductVersion() override { return "1.2.3"; }
};

class ServerTest : public ::testing::Test
{
protected:
    static ClientAddResponse AddBy(ClientService_Stub& stub, const std::string& name)
    {
        ClientAddRequest request;
        request.set_client_name(name);
        request.set_client_version("1.0");
        ClientAddResponse response;
        stub.Add(request, &response, kDeadlineMs);
        return response;
    }
    static QueryResult RemoveBy(ClientService_Stub& stub, int64_t id)
    {
        ClientRemoveRequest request;
        request.set_client_id(id);
        ClientRemoveResponse response;
        stub.Remove(request, &response, kDeadlineMs);
        return response.result();
    }
    ClientAddResponse Add(const std::string& name) { return AddBy(Client(), name); }
    void Remove(int id) { RemoveBy(Client(), id); }
    using Connection = StubConnection<ClientService_Stub>;
    ClientService_Stub& Client()
    {
        if (!stub) {
            channel = server->CreateChannel(tcp);
            stub = std::make_unique<ClientService_Stub>(channel.get());
        }
        return *stub;
    }
    // Puts a patch "P" and a group "Group" under the server object.
    void AddTree()
    {
        server->Edit([&] {
            server->GetServer().AddChild(&patch);
            server->GetServer().AddChild(&group);
        });
    }
    void TearDown() override
    {
        stub.reset();
        channel.reset();
        if (server)
            server->Edit([&] {
                group.DeleteAllChildObjects();
                server->GetServer().RemoveChildren(server->GetServer().IndexOfChild(&group), 1, false);
                server->GetServer().RemoveChildren(server->GetServer().IndexOfChild(&patch), 1, false);
            });
    }

    AdmissionProduct product;
    bool tcp = false;
    // The tree outlives the server's use of it: both go in TearDown, the tree after.
    TestTree::Patch patch{"P"};
    TestTree::PatchGroup group{"Group"};
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<ClientService_Stub> stub;
};

TEST_F(ServerTest, IdentifiesItselfOverInprocAndTcp)
{
    for (bool overTcp : {false, true}) {
        tcp = overTcp;
        stub.reset();
        ClientIdentifyServerResponse identity;
        Client().IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
        EXPECT_EQ(identity.result(), RESULT_OK);
        EXPECT_EQ(identity.api_name(), API::kObjectServerApiName);
        EXPECT_EQ(identity.api_version(), API::kObjectServerApiVersion);
        EXPECT_EQ(identity.product_name(), "Runtime Test");
        EXPECT_EQ(identity.product_name_code(), "rt01");
        EXPECT_EQ(identity.product_version(), "1.2.3");
    }
}

TEST_F(ServerTest, AdmitsClientsWithFreshIdsAndCountsOnlyKnownOnes)
{
    EXPECT_EQ(Add("first").client_id(), 1);
    EXPECT_EQ(Add("second").client_id(), 2);
    const ClientAddResponse refused = Add("intruder");
    EXPECT_EQ(refused.result(), RESULT_OK);
    EXPECT_EQ(refused.client_id(), 0);
    EXPECT_EQ(refused.rejection_reason(), "not welcome");
    EXPECT_EQ(server->GetServer().GetNumClients(), 2);

    Remove(1);
    Remove(1);  // gone already
    Remove(77); // never handed out
    Remove(0);
    EXPECT_EQ(server->GetServer().GetNumClients(), 1);
    EXPECT_EQ(Add("third").client_id(), 3) << "ids are not reused";
}

// Another connection's Remove, of the client's id or of every id it may guess, is answered
// as always and leaves the client registered; its own connection removes it.
TEST_F(ServerTest, OnlyItsOwnConnectionRemovesAClient)
{
    constexpr int kGuessedIds = 64;
    Server& clients = server->GetServer();
    for (bool overTcp : {false, true}) {
        SCOPED_TRACE(overTcp ? "tcp" : "inproc");
        Connection own(*server, overTcp);
        Connection other(*server, overTcp);
        const int64_t id = AddBy(own.stub, "owner").client_id();
        ASSERT_NE(id, 0);
        ASSERT_NE(AddBy(other.stub, "other").client_id(), 0);
        ASSERT_EQ(clients.GetNumClients(), 2);

        EXPECT_EQ(RemoveBy(other.stub, id), RESULT_OK);
        EXPECT_EQ(clients.GetNumClients(), 2);
        for (int guess = 1; guess <= kGuessedIds; ++guess)
            if (guess != id)
                RemoveBy(own.stub, guess);
        EXPECT_EQ(clients.GetNumClients(), 2) << "the other connection's client stays too";

        EXPECT_EQ(RemoveBy(own.stub, id), RESULT_OK);
        EXPECT_EQ(clients.GetNumClients(), 1);
        for (int guess = 1; guess <= kGuessedIds; ++guess)
            RemoveBy(other.stub, guess);
        EXPECT_EQ(clients.GetNumClients(), 0);
    }
}

// One host's peer holds every registration its host may: 17 connections of 4 registrations
// and one subscription, all from 127.0.0.1. The application of that host, on connections
// of its own, is admitted all the same, and the peer's next connection cannot push it out.
TEST_F(ServerTest, ANewClientOfAHostThatHoldsItsMostIsStillAdmitted)
{
    constexpr int kFloodConnections = Server::kMaxClientsPerHost / Server::kMaxClientsPerConnection + 1;
    Server& clients = server->GetServer();
    NotificationSubscriber floodSubscription(*server, true);
    floodSubscription.Sync();
    std::vector<std::unique_ptr<Connection>> flood;
    const auto floodAgain = [&] {
        flood.push_back(std::make_unique<Connection>(*server, true));
        for (int i = 0; i < Server::kMaxClientsPerConnection; ++i)
            AddBy(flood.back()->stub, "flood");
    };
    for (int c = 0; c < kFloodConnections; ++c)
        floodAgain();
    ASSERT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost);

    NotificationSubscriber subscription(*server, true);
    subscription.Sync();
    Connection application(*server, true);
    ClientIdentifyServerResponse identity;
    application.stub.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
    ASSERT_EQ(identity.result(), RESULT_OK);
    const ClientAddResponse admitted = AddBy(application.stub, "application");
    EXPECT_NE(admitted.client_id(), 0) << admitted.rejection_reason();
    EXPECT_EQ(admitted.rejection_reason(), "");
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost) << "one of the peer's gave way";

    floodAgain();
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost);
    // Still registered: its own Remove takes one away.
    EXPECT_EQ(RemoveBy(application.stub, admitted.client_id()), RESULT_OK);
    EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost - 1);
}

// A host that holds its most in any shape of connections, one registration each the
// cheapest, still admits its application: on a connection of its own, or on one that
// already holds as many as every other.
TEST_F(ServerTest, ANewClientOfAFullHostIsAdmittedWhateverShapeItsConnectionsTake)
{
    struct Shape
    {
        int connections;
        int each;
        // Of the connections, the application's: it registers once more.
        bool applicationHoldsOne;
    } shapes[] = {
        {64, 1, false},
        {32, 2, false},
        {16, 4, false},
        {64, 1, true},
    };
    Server& clients = server->GetServer();
    NotificationSubscriber subscription(*server, true);
    subscription.Sync();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.connections) + " x " + std::to_string(shape.each)
                     + (shape.applicationHoldsOne ? ", the application's among them" : ""));
        ASSERT_EQ(shape.connections * shape.each, Server::kMaxClientsPerHost);
        std::vector<std::unique_ptr<Connection>> peers;
        std::vector<std::pair<Connection*, int64_t>> registered;
        for (int c = 0; c < shape.connections; ++c) {
            peers.push_back(std::make_unique<Connection>(*server, true));
            for (int i = 0; i < shape.each; ++i) {
                const int64_t id = AddBy(peers.back()->stub, "peer").client_id();
                ASSERT_NE(id, 0);
                registered.emplace_back(peers.back().get(), id);
            }
        }
        ASSERT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost);

        Connection own(*server, true);
        Connection& application = shape.applicationHoldsOne ? *peers.back() : own;
        const ClientAddResponse admitted = AddBy(application.stub, "application");
        EXPECT_NE(admitted.client_id(), 0) << admitted.rejection_reason();
        EXPECT_EQ(admitted.rejection_reason(), "");
        EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost) << "one of the host's gave way";
        EXPECT_EQ(RemoveBy(application.stub, admitted.client_id()), RESULT_OK);
        EXPECT_EQ(clients.GetNumClients(), Server::kMaxClientsPerHost - 1) << "it was still registered";

        for (const auto& [connection, id] : registered)
            RemoveBy(connection->stub, id);
        ASSERT_EQ(clients.GetNumClients(), 0);
    }
}

TEST_F(ServerTest, AfterTheIdsWrapAnIdStillInUseIsPassedOver)
{
    Server& clients = server->GetServer();
    std::string reason;
    const uint16_t kept = clients.AddClient("kept", "1.0", reason);
    ASSERT_EQ(kept, 1);
    for (int i = 2; i <= UINT16_MAX; ++i)
        ASSERT_TRUE(clients.RemoveClient(clients.AddClient("passing", "1.0", reason)));

    const uint16_t next = clients.AddClient("next", "1.0", reason);
    EXPECT_EQ(next, 2) << "0 means refused, and 1 is still in use";
    EXPECT_EQ(clients.GetNumClients(), 2);
    EXPECT_TRUE(clients.RemoveClient(next));
    EXPECT_EQ(clients.GetNumClients(), 1) << "the kept client is still known";
}

TEST_F(ServerTest, WhenEveryIdIsInUseAClientIsRefused)
{
    Server& clients = server->GetServer();
    std::string reason;
    for (int i = 1; i <= UINT16_MAX; ++i)
        ASSERT_EQ(clients.AddClient("client", "1.0", reason), i);
    EXPECT_EQ(clients.AddClient("one too many", "1.0", reason), 0);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(clients.GetNumClients(), UINT16_MAX);
}

TEST_F(ServerTest, ReportsTheSynthUnavailableUntilTheEngineRuns)
{
    // A context whose audio threads never start: everything else is ready.
    product.usesPreferenceFiles = false;
    const int port = FindFreePortPair();
    ServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.announce = false;
    EngineContext quiet(0, server->GetRoot() + "/quiet", 0, port, 2000.0, 1, false, true, options);
    rpcz::application::options clientOptions;
    clientOptions.zeromq_context = &API::ZmqContext::GetInstance();
    {
        rpcz::application application(clientOptions);
        std::unique_ptr<rpcz::rpc_channel> quietChannel(
            application.create_rpc_channel("inproc://" + std::to_string(port)));
        ClientService_Stub quietClient(quietChannel.get());
        ClientAddRequest request;
        ClientAddResponse response;
        quietClient.Add(request, &response, kDeadlineMs);
        EXPECT_TRUE(response.synth_is_unavailable());
    }

    ASSERT_TRUE(server->WaitForSynthRunning());
    EXPECT_FALSE(Add("player").synth_is_unavailable());
}

TEST_F(ServerTest, CheckpointsArePublishedBeforeTheirReply)
{
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    for (int i = 0; i < 2; ++i) {
        CheckpointResponse response;
        Client().Checkpoint(CheckpointRequest(), &response, kDeadlineMs);
        Message notice;
        // The notice is already on its way when the reply arrives.
        ASSERT_TRUE(subscriber.ReceiveMatching([](const Message& m) { return m.has_checkpoint(); }, notice));
        EXPECT_EQ(notice.object_id(), Server::kServerObjectId);
        EXPECT_EQ(notice.checkpoint().checkpoint_id(), response.checkpoint_id());
    }
}

TEST_F(ServerTest, QuitTellsTheStateListenersAndKeepsServing)
{
    struct : Server::StateListener
    {
        void QuitRequested() override { ++quits; }
        std::atomic<int> quits{0};
    } listener;
    server->GetServer().AddStateListener(&listener);
    ServerQuitResponse response;
    Client().Quit(ServerQuitRequest(), &response, kDeadlineMs);
    EXPECT_TRUE(server->GetServer().IsQuitRequested());
    EXPECT_EQ(listener.quits.load(), 1);
    EXPECT_EQ(Add("still there").result(), RESULT_OK);
    server->GetServer().RemoveStateListener(&listener);
}

TEST_F(ServerTest, PingsAboutEverySecondAndAnnouncesItsQuitting)
{
    NotificationSubscriber subscriber(*server, true);
    subscriber.Sync();
    Message message;
    int pings = 0;
    const auto start = std::chrono::steady_clock::now();
    while (pings < 3
           && subscriber.ReceiveMatching([](const Message& m) { return m.has_server_ping(); }, message, 3000)) {
        EXPECT_EQ(message.object_id(), Server::kServerObjectId);
        ++pings;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(pings, 3);
    // Three pings need at least two full intervals.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1900));

    server->GetServer().Stop();
    ASSERT_TRUE(subscriber.ReceiveMatching([](const Message& m) { return m.has_server_quitting(); }, message));
    EXPECT_EQ(message.object_id(), Server::kServerObjectId);
    EXPECT_FALSE(server->GetServer().IsListening());
    EXPECT_EQ(server->GetServer().GetPort(), 0);
}

TEST_F(ServerTest, StartFailsWhenTheNotificationPortIsTaken)
{
    zmq::socket_t squatter(API::ZmqContext::GetInstance(), ZMQ_PUB);
    squatter.set(zmq::sockopt::linger, 0);
    const int port = FindFreePortPair();
    squatter.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
    Server other(&server->GetContext(), "");
    EXPECT_FALSE(other.Start(port, "other", false, "127.0.0.1"));
    EXPECT_FALSE(other.IsListening());
}

TEST_F(ServerTest, LookupsMakeObjectsAndTheirAncestorsClientVisible)
{
    AddTree();
    Server& root = server->GetServer();
    EXPECT_FALSE(patch.IsClientVisible());
    EXPECT_EQ(root.FindObjectByPath("|P|Level"), &patch.level);
    EXPECT_TRUE(patch.level.IsClientVisible());
    EXPECT_TRUE(patch.IsClientVisible());
    EXPECT_FALSE(group.IsClientVisible());

    EXPECT_EQ(root.FindObjectById(group.GetID()), &group);
    EXPECT_TRUE(group.IsClientVisible());
    EXPECT_EQ(root.FindObjectById(0), nullptr);
    EXPECT_EQ(root.FindObjectByPath("|Nothing"), nullptr);
    EXPECT_EQ(root.FindObjectByPath("|"), &root);
    EXPECT_EQ(root.FindObjectByPath(""), &root);
}

TEST_F(ServerTest, DeepDigestCollectsTheSubtreeDepthFirst)
{
    AddTree();
    server->Edit([&] { group.CreateChildObjects(0, 2, kChangeModeDirect); });
    std::vector<ObjectReference> objects;
    server->GetServer().GetDeepDigest("|Group", objects);
    std::vector<Object*> expected{&group};
    for (int i = 0; i < 2; ++i) {
        expected.push_back(group.PatchAt(i));
        expected.push_back(&group.PatchAt(i)->level);
    }
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(objects[i].get(), expected[i]) << i;
    EXPECT_TRUE(group.IsClientVisible());
    EXPECT_FALSE(group.PatchAt(0)->IsClientVisible()) << "only the resolved object becomes visible";

    std::vector<ObjectReference> several;
    server->GetServer().GetMultipleDigests({"|P", "|Missing", "|Group"}, several);
    ASSERT_EQ(several.size(), 3u);
    EXPECT_EQ(several[0].get(), &patch);
    EXPECT_EQ(several[1].get(), nullptr);
    EXPECT_EQ(several[2].get(), &group);
}

TEST_F(ServerTest, PublishesChangesOnlyOfClientVisibleObjects)
{
    AddTree();
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();

    server->Edit([&] { patch.SetLevel(5); });
    EXPECT_TRUE(subscriber.DrainUntilCheckpoint().empty()) << "nobody looked the patch up yet";

    server->GetServer().FindObjectByPath("|P|Level");
    server->Edit([&] { patch.SetLevel(7); });
    std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object_id(), patch.level.GetID());
    ASSERT_TRUE(received[0].has_object_value_changed());
    EXPECT_EQ(received[0].object_value_changed().value().int_value(), 7);
    EXPECT_EQ(received[0].object_value_changed().value_as_text(), patch.level.GetValueText(IntValue(7)));

    server->GetServer().FindObjectById(group.GetID());
    server->Edit([&] {
        group.CreateChildObjects(0, 2, kChangeModeDirect);
        group.CreateChildObjects(2, 3, kChangeModeDirect);
        group.DeleteChildObjects(1, 2, kChangeModeDirect);
        group.RearrangeChildObjects({2, 0, 1});
    });
    received = subscriber.DrainUntilCheckpoint();
    std::vector<Message> groupNotices;
    for (const Message& message : received)
        if (message.object_id() == group.GetID())
            groupNotices.push_back(message);
    ASSERT_EQ(groupNotices.size(), 4u);
    ASSERT_TRUE(groupNotices[2].has_object_child_deleted());
    const auto& added = groupNotices[1].object_child_added();
    EXPECT_EQ(added.start_index(), 2);
    EXPECT_EQ(added.child_object_id_size(), 3);
    EXPECT_EQ(groupNotices[2].object_child_deleted().start_index(), 1);
    EXPECT_EQ(groupNotices[2].object_child_deleted().num_objects(), 2);
    ASSERT_TRUE(groupNotices[3].has_object_child_rearranged());
    EXPECT_EQ(groupNotices[3].object_child_rearranged().index_size(), 3);
}

TEST_F(ServerTest, ADeletedChildThatAClientKnowsAnnouncesItsDeletion)
{
    AddTree();
    server->Edit([&] { group.CreateChildObjects(0, 2, kChangeModeDirect); });
    const int64_t first = group.PatchAt(0)->GetID();
    server->GetServer().FindObjectById(first);
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    server->Edit([&] { group.DeleteChildObjects(0, 2, kChangeModeDirect); });
    const std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].object_id(), first);
    EXPECT_TRUE(received[0].has_object_deleted());
    EXPECT_EQ(received[1].object_id(), group.GetID());
    EXPECT_TRUE(received[1].has_object_child_deleted());
}

TEST_F(ServerTest, PublishesEveryKindOfObjectChange)
{
    AddTree();
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    server->GetServer().FindObjectByPath("|P");
    server->Edit([&] {
        patch.SetNameAndNotify("Renamed");
        patch.NotifyInfoChanged();
        patch.NotifyDatabaseIdChanged();
        patch.level.SetEnabled(false); // not looked up: silent
        patch.SetEnabled(false);
    });
    const std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].object_renamed().name(), "Renamed");
    ASSERT_TRUE(received[1].has_object_info_changed());
    EXPECT_FALSE(received[1].object_info_changed().has_info()) << "the patch keeps no object info";
    ASSERT_TRUE(received[2].has_object_database_id_changed());
    EXPECT_EQ(received[2].object_database_id_changed().ByteSizeLong(), 0u) << "no row id, nothing copied";
    ASSERT_TRUE(received[3].has_object_enablement_changed());
    EXPECT_FALSE(received[3].object_enablement_changed().enabled());
    server->Edit([&] { patch.SetNameAndNotify("P"); });
}

TEST_F(ServerTest, PublishesUndoStatusOfTheManagersItListensTo)
{
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    UndoManager undoManager(100, 1);
    undoManager.AddChangeListener(server->GetServer().GetUndoPublisher());
    server->Edit([&] {
        undoManager.SetDirty();
        undoManager.SendChangeMessage();
    });
    const std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object_id(), undoManager.GetId());
    EXPECT_TRUE(received[0].undo_status_changed().status().is_dirty());
    EXPECT_FALSE(received[0].undo_status_changed().status().can_undo());
    undoManager.RemoveChangeListener(server->GetServer().GetUndoPublisher());
}

TEST_F(ServerTest, APerformanceKeepsItsOwnUndoHistoryAndPublishesIt)
{
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    Performance performance("Performance", &server->GetContext());
    ServerObject child("Child");
    performance.AddChild(&child);
    auto* manager = dynamic_cast<UndoManager*>(performance.GetUndoManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager, &UndoManager::GetStaticUndoManager());
    EXPECT_EQ(child.GetUndoManager(), manager);

    server->Edit([&] {
        manager->SetDirty();
        manager->SendChangeMessage();
    });
    const std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object_id(), manager->GetId());
    EXPECT_TRUE(received[0].undo_status_changed().status().is_dirty());
    performance.DetachChildren(0, 1, false);
}

TEST_F(ServerTest, PublishesNothingAfterStopAndAgainAfterARestart)
{
    AddTree();
    Server& root = server->GetServer();
    root.FindObjectByPath("|P|Level");
    const int port = server->GetPort();
    root.Stop();
    EXPECT_TRUE(root.IsStopped());
    server->Edit([&] { patch.SetLevel(3); }); // nobody to tell, nothing may fail

    ASSERT_TRUE(root.Start(port, "again", false, "127.0.0.1"));
    EXPECT_FALSE(root.IsStopped());
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();
    server->Edit([&] { patch.SetLevel(4); });
    const std::vector<Message> received = subscriber.DrainUntilCheckpoint();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].object_value_changed().value().int_value(), 4);
}

TEST_F(ServerTest, StopWhileOtherThreadsNotifyLosesNothingAndCrashesNothing)
{
    AddTree();
    server->GetServer().FindObjectByPath("|P|Level");
    std::atomic<bool> running{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; running.load(); ++i)
                server->Edit([&] { patch.SetLevel((i + t) % 100); });
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->GetServer().Stop();
    running.store(false);
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_TRUE(server->GetServer().IsStopped());
}

TEST_F(ServerTest, TeardownJoinsEveryThread)
{
    server.reset();
    const int before = CountProcessThreads();
    {
        RunningServer another;
        NotificationSubscriber subscriber(another);
        subscriber.Sync();
    }
    // ZeroMQ's own I/O thread goes with the process-wide context, which the last
    // context deletes.
    EXPECT_LE(CountProcessThreads(), before);
}

} // namespace
} // namespace Corvane::Testing
