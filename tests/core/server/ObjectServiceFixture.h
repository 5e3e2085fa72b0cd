#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../object/ObjectTreeFixture.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "UndoManager.h"

namespace Corvane::Testing {

// A subtree with a history of its own, as a performance has: "|Tree" with the storable
// patch "P" (its parameter "Level", 0 to 100) and the dynamic group "Group".
class HistoryTree : public ServerObject
{
public:
    HistoryTree() : ServerObject("Tree"), history(1000, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &history; }
    bool IsActiveInEngine() const override { return true; }

    mutable UndoManager history;
};

inline TavuProtocolMessage::ObjectPath ById(int64_t id)
{
    TavuProtocolMessage::ObjectPath path;
    path.set_id(id);
    return path;
}

inline TavuProtocolMessage::ObjectPath ByPath(const std::string& text)
{
    TavuProtocolMessage::ObjectPath path;
    path.set_path(text);
    return path;
}

// A running server with the test tree under its root, and a stub of its object service.
class ObjectServiceTest : public ::testing::Test
{
protected:
    static constexpr int32_t kDeadlineMs = 10000;

    void SetUp() override
    {
        running = std::make_unique<RunningServer>();
        channel = running->CreateChannel(UsesTcp());
        stub = std::make_unique<TavuProtocolMessage::ObjectService_Stub>(channel.get());
        tree.AddChild(&patch);
        tree.AddChild(&group);
        ContextWriteLock lock(&running->GetContext());
        running->GetServer().AddChild(&tree);
    }

    void TearDown() override
    {
        ContextWriteLock lock(&running->GetContext());
        tree.history.ClearUndoHistory();
        group.DeleteAllChildObjects();
        Server& server = running->GetServer();
        server.RemoveChildren(server.IndexOfChild(&tree), 1, false);
    }

    virtual bool UsesTcp() const { return false; }

    // A synchronous call of one stub method: Call(&Stub::GetValue, request).
    template <typename Request, typename Response>
    Response Call(void (TavuProtocolMessage::ObjectService_Stub::*method)(const Request&, Response*, int32_t),
                  const Request& request)
    {
        Response response;
        (stub.get()->*method)(request, &response, kDeadlineMs);
        return response;
    }

    // The id of the object at a path, through the service.
    int64_t IdOf(const std::string& path)
    {
        TavuProtocolMessage::GetIDRequest request;
        request.set_object_path(path);
        const auto response = Call(&TavuProtocolMessage::ObjectService_Stub::GetID, request);
        EXPECT_EQ(response.result(), TavuProtocolMessage::RESULT_OK) << path;
        return response.object_id();
    }

    // Changes made around the service take the context lock as a handler would.
    void AddGroupChildren(int count)
    {
        ContextWriteLock lock(&running->GetContext());
        ASSERT_EQ(group.CreateChildObjects(-1, count, kChangeModeDirect), count);
    }

    std::unique_ptr<RunningServer> running;
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<TavuProtocolMessage::ObjectService_Stub> stub;
    HistoryTree tree;
    TestTree::Patch patch{"P"};
    TestTree::PatchGroup group{"Group"};
};

} // namespace Corvane::Testing
