#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "RemoteObject.h"
#include "RemoteUndoManager.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

class CountingChangeListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++calls; }
    std::atomic<int> calls{0};
};

class RemoteUndoManagerTest : public ProxyFixture
{
};

TEST_F(RemoteUndoManagerTest, UndoAndRedoAreDrivenRemotelyAndReportedByNotices)
{
    ObjectReference p = Proxy("|Tree|P");
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    auto* undo = dynamic_cast<RemoteUndoManager*>(level->GetUndoManager());
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo, p->GetUndoManager()) << "one manager for the proxies of one tree";
    EXPECT_EQ(undo->GetUndoManagerId(), tree.history.GetId());
    EXPECT_FALSE(undo->CanUndo());
    CountingChangeListener listener;
    undo->AddChangeListener(&listener);

    level->SetValue(IntValue(9), 0);
    ASSERT_TRUE(WaitFor([&] { return undo->CanUndo(); }));
    EXPECT_GE(listener.calls, 1);
    EXPECT_EQ(undo->GetUndoDescription(), OnServerRead([this] { return tree.history.GetUndoDescription(); }));
    ASSERT_TRUE(WaitFor([&] { return IntOfValue(level->GetValue()) == 9; }));

    EXPECT_TRUE(undo->Undo());
    Settle();
    EXPECT_EQ(ServerLevel(), 0);
    EXPECT_EQ(IntOfValue(level->GetValue()), 0);
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_TRUE(undo->CanRedo());

    EXPECT_TRUE(undo->Redo());
    Settle();
    EXPECT_EQ(IntOfValue(level->GetValue()), 9);
    EXPECT_TRUE(undo->CanUndo());
    EXPECT_FALSE(undo->CanRedo());

    undo->ClearUndoHistory();
    Settle();
    EXPECT_FALSE(undo->CanUndo());
    undo->RemoveChangeListener(&listener);
}

TEST_F(RemoteUndoManagerTest, DirtyIsLocalUntilTheNextNoticeAndNothingIsPerformed)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    UndoManagerBase* undo = level->GetUndoManager();
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->Perform(nullptr, "Nothing"));
    undo->SetDirty();
    EXPECT_TRUE(undo->IsDirty());
    level->SetValue(IntValue(3), 0);
    ASSERT_TRUE(WaitFor([&] { return undo->CanUndo(); }));
    EXPECT_EQ(undo->IsDirty(), OnServerRead([this] { return tree.history.IsDirty(); }))
        << "the server's flag replaces the local one";
}

TEST_F(RemoteUndoManagerTest, AManagerNobodyHoldsIsMadeAnew)
{
    const int64_t id = tree.history.GetId();
    std::weak_ptr<RemoteUndoManager> first = RemoteUndoManager::GetOrCreate(client.get(), id);
    EXPECT_TRUE(first.expired()) << "the registry does not own it";
    auto held = RemoteUndoManager::GetOrCreate(client.get(), id);
    EXPECT_EQ(RemoteUndoManager::GetOrCreate(client.get(), id), held);
    Client other;
    ASSERT_EQ(other.Connect("other", "1.0", "inproc", server->GetPort(), ""), Client::kConnected);
    EXPECT_NE(RemoteUndoManager::GetOrCreate(&other, id), held) << "each client has its own";
    other.Disconnect();

    // A new connection may reach a restarted server, whose ids name other managers.
    client->Disconnect();
    ASSERT_EQ(Connect(), Client::kConnected);
    auto again = RemoteUndoManager::GetOrCreate(client.get(), id);
    EXPECT_NE(again, held) << "a manager of the earlier connection is not handed out";
    ObjectReference level = Proxy("|Tree|P|Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetUndoManager(), again.get());
    level->SetValue(IntValue(4), 0);
    EXPECT_TRUE(WaitFor([&] { return again->CanUndo(); })) << "it follows the new connection's notices";
}

TEST_F(RemoteUndoManagerTest, UndoAgainstAGoneServerAnswersFalse)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    UndoManagerBase* undo = level->GetUndoManager();
    client->SetLongDeadlineMs(300);
    server->GetServer().Stop();
    EXPECT_FALSE(undo->Undo());
    EXPECT_FALSE(undo->Redo());
}

} // namespace
} // namespace Corvane::Testing
