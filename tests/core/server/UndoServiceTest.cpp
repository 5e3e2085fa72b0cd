#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoMessages.rpcz.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "NotificationPublishers.h"
#include "ObjectTreeFixture.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "UndoManager.h"

namespace {

using namespace TavuProtocolMessage;
using Corvane::ContextReadLock;
using Corvane::ContextWriteLock;
using Corvane::IntValue;
using Corvane::kChangeModeUndoable;
using Corvane::ServerObject;
using Corvane::UndoManager;
using Corvane::UndoManagerBase;
using Corvane::Testing::NotificationSubscriber;
using Corvane::Testing::RunningServer;

constexpr int32_t kDeadlineMs = 10000;
// Only a broken server reaches it.
constexpr int kNotificationWaitMs = 10000;
constexpr int kUndoUnits = 100;

// The root of a tree that owns the history of everything below it, as a performance does.
class Document : public ServerObject
{
public:
    Document() : ServerObject("Document"), manager(kUndoUnits, 0) { AddChild(&patch); }
    ~Document() override { NotifyDeletedOnce(); }

    UndoManagerBase* GetUndoManager() const override { return &manager; }
    bool IsActiveInEngine() const override { return true; }

    mutable UndoManager manager;
    TestTree::Patch patch{"P"};
};

// A running server with a document below its root, and a stub of the undo service.
class UndoServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<RunningServer>();
        document = std::make_unique<Document>();
        {
            ContextWriteLock lock(&server->GetContext());
            server->GetServer().AddChild(document.get());
            // What the constructor of every performance does with its own undo manager.
            document->manager.AddChangeListener(server->GetServer().GetUndoPublisher());
            document->patch.SetLevel(11);
        }
        handle = document->manager.GetId();
        channel = server->CreateChannel(false);
        stub = std::make_unique<UndoService_Stub>(channel.get());
    }
    void TearDown() override
    {
        stub.reset();
        channel.reset();
        {
            ContextWriteLock lock(&server->GetContext());
            document->manager.RemoveChangeListener(server->GetServer().GetUndoPublisher());
            document.reset();
        }
        server.reset();
    }

    void ChangeLevel(int level)
    {
        ContextWriteLock lock(&server->GetContext());
        document->patch.level.SetValue(IntValue(level), kChangeModeUndoable);
    }
    int Level()
    {
        ContextReadLock lock(&server->GetContext());
        return document->patch.Level();
    }

    // One call of a method whose request names only the undo manager.
    template <typename Request, typename Response>
    Response Call(void (UndoService_Stub::*method)(const Request&, Response*, int32_t), int64_t id)
    {
        Request request;
        request.set_undo_manager_id(id);
        Response response;
        (stub.get()->*method)(request, &response, kDeadlineMs);
        return response;
    }

    GetStatusResponse Status(int64_t id) { return Call(&UndoService_Stub::GetStatus, id); }
    QueryResult Redo(int64_t id) { return Call(&UndoService_Stub::Redo, id).result(); }
    QueryResult SetDirty(int64_t id) { return Call(&UndoService_Stub::SetDirty, id).result(); }
    QueryResult ClearUndoHistory(int64_t id) { return Call(&UndoService_Stub::ClearUndoHistory, id).result(); }
    QueryResult ClearFutureTransactions(int64_t id)
    {
        return Call(&UndoService_Stub::ClearFutureTransactions, id).result();
    }
    QueryResult Undo(int64_t id, bool currentTransactionOnly = false)
    {
        UndoRequest request;
        request.set_undo_manager_id(id);
        request.set_current_transaction_only(currentTransactionOnly);
        UndoResponse response;
        stub->Undo(request, &response, kDeadlineMs);
        return response.result();
    }
    QueryResult BeginNewTransaction(int64_t id, const std::string& name)
    {
        BeginNewTransactionRequest request;
        request.set_undo_manager_id(id);
        request.set_action_name(name);
        BeginNewTransactionResponse response;
        stub->BeginNewTransaction(request, &response, kDeadlineMs);
        return response.result();
    }

    std::unique_ptr<RunningServer> server;
    std::unique_ptr<Document> document;
    int64_t handle = 0;
    std::unique_ptr<rpcz::rpc_channel> channel;
    std::unique_ptr<UndoService_Stub> stub;
};

TEST_F(UndoServiceTest, StatusOfAFreshHistory)
{
    const GetStatusResponse response = Status(handle);
    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_TRUE(response.has_status());
    EXPECT_FALSE(response.status().can_undo());
    EXPECT_FALSE(response.status().can_redo());
    EXPECT_EQ(response.status().undo_description(), "");
    EXPECT_FALSE(response.status().is_dirty());
}

TEST_F(UndoServiceTest, UndoAndRedoAValueChange)
{
    ASSERT_EQ(BeginNewTransaction(handle, "Change Level"), RESULT_OK);
    ChangeLevel(20);
    ASSERT_EQ(Level(), 20);

    GetStatusResponse status = Status(handle);
    EXPECT_TRUE(status.status().can_undo());
    EXPECT_EQ(status.status().undo_description(), "Change Level");
    EXPECT_FALSE(status.status().can_redo());
    EXPECT_TRUE(status.status().is_dirty());

    ASSERT_EQ(Undo(handle), RESULT_OK);
    EXPECT_EQ(Level(), 11);
    status = Status(handle);
    EXPECT_FALSE(status.status().can_undo());
    EXPECT_TRUE(status.status().can_redo());
    EXPECT_EQ(status.status().redo_description(), "Change Level");

    ASSERT_EQ(Redo(handle), RESULT_OK);
    EXPECT_EQ(Level(), 20);
    EXPECT_TRUE(Status(handle).status().can_undo());

    // Undone once more, then the redo side dropped: nothing is left to redo.
    ASSERT_EQ(Undo(handle), RESULT_OK);
    ASSERT_EQ(ClearFutureTransactions(handle), RESULT_OK);
    EXPECT_FALSE(Status(handle).status().can_redo());
    EXPECT_EQ(Redo(handle), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Level(), 11);
}

TEST_F(UndoServiceTest, UndoOfTheCurrentTransactionOnlyNeedsAnAction)
{
    ChangeLevel(30);
    ASSERT_EQ(BeginNewTransaction(handle, "Second"), RESULT_OK);
    EXPECT_EQ(Undo(handle, true), RESULT_GENERIC_FAILURE) << "the new transaction has no action yet";
    EXPECT_EQ(Level(), 30);

    ChangeLevel(40);
    EXPECT_EQ(Status(handle).status().undo_description(), "Second");
    EXPECT_EQ(Undo(handle, true), RESULT_OK);
    EXPECT_EQ(Level(), 30);
}

TEST_F(UndoServiceTest, NothingToUndoOrRedoIsAFailure)
{
    EXPECT_EQ(Undo(handle), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Redo(handle), RESULT_GENERIC_FAILURE);
    const GetStatusResponse status = Status(handle);
    EXPECT_EQ(status.result(), RESULT_OK);
    EXPECT_FALSE(status.status().can_undo());
    EXPECT_EQ(status.status().undo_description(), "");
}

TEST_F(UndoServiceTest, DirtyWithoutHistoryUntilTheHistoryIsCleared)
{
    ASSERT_EQ(SetDirty(handle), RESULT_OK);
    GetStatusResponse status = Status(handle);
    EXPECT_TRUE(status.status().is_dirty());
    EXPECT_FALSE(status.status().can_undo());

    ChangeLevel(50);
    ASSERT_EQ(ClearUndoHistory(handle), RESULT_OK);
    status = Status(handle);
    EXPECT_FALSE(status.status().can_undo());
    EXPECT_FALSE(status.status().is_dirty());
    EXPECT_EQ(Level(), 50) << "clearing the history changes no value";
}

TEST_F(UndoServiceTest, HandlesOfNoLiveManagerAnswerNoObject)
{
    int64_t destroyed = 0;
    {
        UndoManager gone(kUndoUnits, 0);
        destroyed = gone.GetId();
        EXPECT_EQ(Status(destroyed).result(), RESULT_OK);
    }
    const std::vector<std::pair<const char*, std::function<QueryResult(int64_t)>>> calls = {
        {"ClearUndoHistory", [&](int64_t id) { return ClearUndoHistory(id); }},
        {"BeginNewTransaction", [&](int64_t id) { return BeginNewTransaction(id, "x"); }},
        {"Undo", [&](int64_t id) { return Undo(id); }},
        {"Redo", [&](int64_t id) { return Redo(id); }},
        {"ClearFutureTransactions", [&](int64_t id) { return ClearFutureTransactions(id); }},
        {"SetDirty", [&](int64_t id) { return SetDirty(id); }},
    };
    for (const int64_t id : {destroyed, std::numeric_limits<int64_t>::max(), int64_t(-1)}) {
        const GetStatusResponse status = Status(id);
        EXPECT_EQ(status.result(), RESULT_NO_OBJECT) << id;
        EXPECT_FALSE(status.has_status()) << id;
        for (const auto& [method, call] : calls)
            EXPECT_EQ(call(id), RESULT_NO_OBJECT) << method << " " << id;
    }
}

TEST_F(UndoServiceTest, ZeroNamesTheProcessWideManager)
{
    UndoManager& processWide = UndoManager::GetStaticUndoManager();
    for (const int64_t id : {int64_t(0), processWide.GetId()}) {
        ASSERT_EQ(ClearUndoHistory(id), RESULT_OK) << id;
        EXPECT_FALSE(Status(id).status().is_dirty()) << id;
        EXPECT_EQ(SetDirty(id), RESULT_OK) << id;
        EXPECT_TRUE(Status(id).status().is_dirty()) << id;
        EXPECT_EQ(BeginNewTransaction(id, "Anything"), RESULT_OK) << id;
        EXPECT_EQ(ClearFutureTransactions(id), RESULT_OK) << id;
        EXPECT_EQ(Undo(id), RESULT_GENERIC_FAILURE) << "nothing is kept to undo";
        EXPECT_EQ(Redo(id), RESULT_GENERIC_FAILURE) << id;
    }
    EXPECT_EQ(ClearUndoHistory(0), RESULT_OK);
}

TEST_F(UndoServiceTest, StatusChangesArePublishedUnderTheHandle)
{
    NotificationSubscriber subscriber(*server);
    subscriber.Sync();

    ASSERT_EQ(BeginNewTransaction(handle, "Change Level"), RESULT_OK);
    ChangeLevel(25);
    const auto undoStatusOfHandle = [&](const ServerPublishMessage& m) {
        return m.object_id() == handle && m.has_undo_status_changed();
    };
    ServerPublishMessage published;
    ASSERT_TRUE(subscriber.ReceiveMatching(
        [&](const ServerPublishMessage& m) {
            return undoStatusOfHandle(m) && m.undo_status_changed().status().can_undo();
        },
        published, kNotificationWaitMs));
    EXPECT_EQ(published.undo_status_changed().status().undo_description(), "Change Level");

    ASSERT_EQ(Undo(handle), RESULT_OK);
    ASSERT_TRUE(subscriber.ReceiveMatching(
        [&](const ServerPublishMessage& m) {
            return undoStatusOfHandle(m) && m.undo_status_changed().status().can_redo();
        },
        published, kNotificationWaitMs));
    const UndoStatus& status = published.undo_status_changed().status();
    EXPECT_FALSE(status.can_undo());
    EXPECT_EQ(status.redo_description(), "Change Level");
}

TEST_F(UndoServiceTest, AnswersOverTcp)
{
    ChangeLevel(60);
    std::unique_ptr<rpcz::rpc_channel> tcp = server->CreateChannel(true);
    UndoService_Stub tcpStub(tcp.get());
    UndoRequest request;
    request.set_undo_manager_id(handle);
    UndoResponse response;
    tcpStub.Undo(request, &response, kDeadlineMs);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(Level(), 11);
}

} // namespace
