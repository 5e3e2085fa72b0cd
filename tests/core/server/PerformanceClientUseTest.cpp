// A client that was handed a pooled performance by id edits it by that id: the server
// keeps a use of it for the client, so that a pool with a limit never purges it under
// the client's hands, and gives the use back when the client is removed or its connection
// closes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "PerformancePool.h"
#include "PoolObject.h"
#include "ServerTestSupport.h"
#include "TestEngine.h"
#include "TestPorts.h"
#include "WMQServer.h"
#include "ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

namespace Corvane {
namespace performance_client_use_test {
namespace {

using namespace TavuProtocolMessage;

constexpr int32_t kDeadlineMs = 10000;

Testing::TestEngine::Options SmallPool(int port)
{
    Testing::TestEngine::Options options;
    options.serverPort = port;
    options.performancePoolCapacity = 1;
    return options;
}

// A client of its own connection to the engine's server, over inproc or tcp.
struct Connection
{
    Connection(rpcz::application& application, int port, bool tcp = false)
        : channel(application.create_rpc_channel((tcp ? "tcp://127.0.0.1:" : "inproc://") + std::to_string(port))),
          objects(channel.get()),
          clients(channel.get())
    {
    }
    int64_t PerformanceOf(int64_t poolId)
    {
        GetPerformanceFromPoolRequest request;
        request.set_pool_id(poolId);
        GetPerformanceFromPoolResponse response;
        objects.GetPerformanceFromPool(request, &response, kDeadlineMs);
        EXPECT_EQ(response.result(), RESULT_OK);
        return response.object_id();
    }
    QueryResult DigestOf(int64_t objectId)
    {
        GetDigestRequest request;
        request.mutable_object_path()->set_id(objectId);
        GetDigestResponse response;
        objects.GetDigest(request, &response, kDeadlineMs);
        return response.result();
    }
    int32_t Add()
    {
        ClientAddRequest request;
        request.set_client_name("editor");
        ClientAddResponse response;
        clients.Add(request, &response, kDeadlineMs);
        return response.client_id();
    }
    void Remove(int32_t id)
    {
        ClientRemoveRequest request;
        request.set_client_id(id);
        ClientRemoveResponse response;
        clients.Remove(request, &response, kDeadlineMs);
    }

    std::unique_ptr<rpcz::rpc_channel> channel;
    ObjectService_Stub objects;
    ClientService_Stub clients;
};

class PerformanceClientUse : public ::testing::Test
{
protected:
    rpcz::application::options ClientOptions()
    {
        rpcz::application::options options;
        options.zeromq_context = &API::ZmqContext::GetInstance();
        return options;
    }
    int UseCountOf(int64_t poolId)
    {
        ContextWriteLock lock(&engine.GetContext());
        PoolObject* object = engine->GetPerformancePool()->Find(poolId);
        return object != nullptr ? object->GetUseCount() : -1;
    }

    void SetUp() override
    {
        for (int64_t rowId : {5, 6})
            Testing::StorePerformanceRow(rowId);
    }

    int port = Testing::FindFreePortPair();
    Testing::TestEngine engine{SmallPool(port)};
    rpcz::application application{ClientOptions()};
};

TEST_F(PerformanceClientUse, APerformanceAClientWasHandedIsNotPurgedUntilTheClientGoes)
{
    Connection editor(application, port);
    const int32_t clientId = editor.Add();
    ASSERT_NE(clientId, 0);
    const int64_t first = editor.PerformanceOf(0);
    ASSERT_NE(first, 0);
    EXPECT_EQ(editor.PerformanceOf(0), first);
    EXPECT_EQ(UseCountOf(0), 1) << "one use per client, however often it asks";

    // The pool is full: the new performance would purge the first, which the client
    // still edits by its id.
    const int64_t second = editor.PerformanceOf(5);
    ASSERT_NE(second, 0);
    EXPECT_EQ(editor.DigestOf(first), RESULT_OK);
    EXPECT_EQ(UseCountOf(0), 1);
    EXPECT_EQ(UseCountOf(5), 1);

    // Once the client is removed its performances are unused: a third client's request
    // purges the oldest of them.
    editor.Remove(clientId);
    EXPECT_EQ(UseCountOf(0), 0);
    EXPECT_EQ(UseCountOf(5), 0);
    Connection other(application, port);
    other.PerformanceOf(6);
    EXPECT_EQ(other.DigestOf(first), RESULT_NO_OBJECT);
    EXPECT_EQ(other.DigestOf(second), RESULT_OK);
}

TEST_F(PerformanceClientUse, EveryConnectionKeepsItsOwnUse)
{
    Connection one(application, port);
    Connection two(application, port);
    const int64_t performance = one.PerformanceOf(0);
    EXPECT_EQ(two.PerformanceOf(0), performance);
    EXPECT_EQ(UseCountOf(0), 2);
    // Connections that never registered give their uses back when the server stops.
    engine->GetServer()->Stop();
    EXPECT_EQ(UseCountOf(0), 0);
}

// A connection over the network gives its uses back when it closes, whether or not it
// registered: a peer that asks for performances and goes fills no pool.
TEST_F(PerformanceClientUse, AClosedConnectionGivesItsUsesBack)
{
    for (bool registers : {false, true}) {
        SCOPED_TRACE(registers ? "registered" : "never registered");
        auto editor = std::make_unique<Connection>(application, port, true);
        if (registers) {
            ASSERT_NE(editor->Add(), 0);
        }
        ASSERT_NE(editor->PerformanceOf(0), 0);
        ASSERT_NE(editor->PerformanceOf(5), 0);
        EXPECT_EQ(UseCountOf(0), 1);
        EXPECT_EQ(UseCountOf(5), 1);
        editor.reset();
        Server& server = *engine->GetServer();
        for (int i = 0; i < 1000 && (UseCountOf(0) != 0 || server.GetNumClients() != 0); ++i) {
            server.SweepClients(Server::GetClockMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(UseCountOf(0), 0);
        EXPECT_EQ(UseCountOf(5), 0);
        EXPECT_EQ(server.GetNumClients(), 0);
    }
}

} // namespace
} // namespace performance_client_use_test
} // namespace Corvane
