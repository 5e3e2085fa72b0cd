#include "UndoManager.h"

#include <gtest/gtest.h>

#include <memory>

using Corvane::ChangeBroadcaster;
using Corvane::ChangeListener;
using Corvane::UndoableAction;
using Corvane::UndoManager;

namespace
{
// Sets an integer; merges with a following change of the same integer.
class SetNumber : public UndoableAction
{
public:
    SetNumber(int& target, int value) : target(target), oldValue(target), newValue(value) {}

    bool Perform() override
    {
        if (failPerform)
            return false;
        target = newValue;
        return true;
    }
    bool Undo() override
    {
        if (failUndo)
            return false;
        target = oldValue;
        return true;
    }
    std::unique_ptr<UndoableAction> CreateCoalescedAction(UndoableAction* next) override
    {
        auto* other = dynamic_cast<SetNumber*>(next);
        if (!other || &other->target != &target)
            return nullptr;
        auto merged = std::make_unique<SetNumber>(target, other->newValue);
        merged->oldValue = oldValue;
        return merged;
    }

    int& target;
    int oldValue;
    int newValue;
    bool failPerform = false;
    bool failUndo = false;
};

std::unique_ptr<SetNumber> Set(int& target, int value)
{
    return std::make_unique<SetNumber>(target, value);
}

class CountingListener : public ChangeListener
{
public:
    void ChangeListenerCallback(ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

TEST(UndoManager, NewManagerOffersNothing)
{
    UndoManager manager(1000, 0);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetUndoDescription(), "");
    EXPECT_EQ(manager.GetRedoDescription(), "");
    EXPECT_FALSE(manager.IsDirty());
    EXPECT_FALSE(manager.Undo());
    EXPECT_FALSE(manager.Redo());
    EXPECT_FALSE(manager.Perform(nullptr, "x"));
}

TEST(UndoManager, NamedTransactionCoalescesChangesOfOneTarget)
{
    UndoManager manager(1000, 0);
    CountingListener listener;
    manager.AddChangeListener(&listener);
    int gain = 0;
    int pan = 0;

    manager.BeginNewTransaction("Change Gain");
    ASSERT_TRUE(manager.Perform(Set(gain, 5), ""));
    ASSERT_TRUE(manager.Perform(Set(gain, 9), ""));
    EXPECT_EQ(manager.GetNumTransactions(), 1);
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ(manager.GetNumUnitsStored(), 10);
    EXPECT_EQ(manager.GetUndoDescription(), "Change Gain");
    EXPECT_TRUE(manager.IsDirty());
    EXPECT_GT(listener.calls, 0);

    // Another target in the same transaction is a second action.
    ASSERT_TRUE(manager.Perform(Set(pan, 3), ""));
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 2);
    EXPECT_EQ(manager.GetNumUnitsStored(), 20);

    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(gain, 0);
    EXPECT_EQ(pan, 0);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.CanRedo());
    EXPECT_EQ(manager.GetRedoDescription(), "Change Gain");
    EXPECT_EQ(manager.GetNumActionsInCurrentTransaction(), 0);

    ASSERT_TRUE(manager.Redo());
    EXPECT_EQ(gain, 9);
    EXPECT_EQ(pan, 3);

    manager.ClearUndoHistory();
    EXPECT_FALSE(manager.IsDirty());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_FALSE(manager.CanUndo());
    manager.RemoveChangeListener(&listener);
}

TEST(UndoManager, NewActionAfterUndoDropsTheRedoSide)
{
    UndoManager manager(1000, 0);
    int value = 0;
    ASSERT_TRUE(manager.Perform(Set(value, 1), "one"));
    ASSERT_TRUE(manager.Undo());
    EXPECT_TRUE(manager.CanRedo());
    ASSERT_TRUE(manager.Perform(Set(value, 2), "two"));
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetUndoDescription(), "two");
}

TEST(UndoManager, BudgetTrimsTheOldestTransactions)
{
    struct Case
    {
        int minimum;
        int transactions;
        int expectedKept;
    } cases[] = {{0, 4, 3}, {5, 5, 5}, {5, 6, 5}};
    for (const Case& c : cases)
    {
        UndoManager manager(30, c.minimum);
        int value = 0;
        for (int i = 0; i < c.transactions; ++i)
        {
            manager.BeginNewTransaction("t" + std::to_string(i));
            ASSERT_TRUE(manager.Perform(Set(value, i + 1), ""));
        }
        EXPECT_EQ(manager.GetNumTransactions(), c.expectedKept) << c.minimum;
        const bool trimmed = c.expectedKept < c.transactions;
        while (manager.Undo())
        {
        }
        EXPECT_EQ(value, c.transactions - c.expectedKept) << c.minimum;
        // Trimming marks the manager dirty for good; undoing everything does not clear it.
        EXPECT_EQ(manager.IsDirty(), trimmed) << c.minimum;
    }
}

TEST(UndoManager, TransactionAboveTheBudgetIsTrimmedAtOnce)
{
    UndoManager manager(10, 0);
    int a = 0;
    int b = 0;
    manager.BeginNewTransaction("big");
    ASSERT_TRUE(manager.Perform(Set(a, 1), ""));
    ASSERT_TRUE(manager.Perform(Set(b, 1), "")); // 20 units > 10
    EXPECT_EQ(manager.GetNumTransactions(), 0);
    EXPECT_TRUE(manager.IsDirty());
    EXPECT_FALSE(manager.CanUndo());
}

TEST(UndoManager, StaticManagerKeepsNoHistory)
{
    UndoManager& manager = UndoManager::GetStaticUndoManager();
    int value = 0;
    ASSERT_TRUE(manager.Perform(Set(value, 1), "any"));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.IsDirty());
    manager.ClearUndoHistory();
    EXPECT_FALSE(manager.IsDirty());
}

TEST(UndoManager, UndoCurrentTransactionOnlyNeedsAnOpenTransaction)
{
    UndoManager manager(1000, 0);
    int value = 0;
    ASSERT_TRUE(manager.Perform(Set(value, 1), "a"));
    ASSERT_TRUE(manager.Perform(Set(value, 2), "b"));
    manager.BeginNewTransaction("next");
    EXPECT_FALSE(manager.UndoCurrentTransactionOnly());
    EXPECT_EQ(value, 2);
    manager.SetCurrentTransactionName("renamed");
    ASSERT_TRUE(manager.Perform(Set(value, 3), ""));
    EXPECT_EQ(manager.GetUndoDescription(), "renamed");
    EXPECT_TRUE(manager.UndoCurrentTransactionOnly());
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(manager.UndoCurrentTransactionOnly());
}

TEST(UndoManager, FailedUndoDropsTheHistoryAndAnswersFalse)
{
    UndoManager manager(1000, 0);
    int first = 0;
    int middle = 0;
    int last = 0;
    manager.BeginNewTransaction("three");
    ASSERT_TRUE(manager.Perform(Set(first, 1), ""));
    auto failing = Set(middle, 1);
    failing->failUndo = true;
    ASSERT_TRUE(manager.Perform(std::move(failing), ""));
    ASSERT_TRUE(manager.Perform(Set(last, 1), ""));

    EXPECT_FALSE(manager.Undo());
    EXPECT_EQ(last, 0);   // undone
    EXPECT_EQ(middle, 1); // failed
    EXPECT_EQ(first, 1);  // never reached
    EXPECT_EQ(manager.GetNumTransactions(), 0);
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_TRUE(manager.IsDirty());
}

TEST(UndoManager, FailedRedoAndFailedPerformDropTheHistory)
{
    UndoManager manager(1000, 0);
    int value = 0;
    auto action = Set(value, 1);
    SetNumber* kept = action.get();
    ASSERT_TRUE(manager.Perform(std::move(action), "a"));
    ASSERT_TRUE(manager.Undo());
    kept->failPerform = true;
    EXPECT_FALSE(manager.Redo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_TRUE(manager.IsDirty());

    manager.ClearUndoHistory();
    ASSERT_TRUE(manager.Perform(Set(value, 2), "b"));
    auto failing = Set(value, 3);
    failing->failPerform = true;
    EXPECT_FALSE(manager.Perform(std::move(failing), "c"));
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_TRUE(manager.IsDirty());
}

// Performs through the manager from inside its own undo.
class ReentrantAction : public UndoableAction
{
public:
    explicit ReentrantAction(UndoManager& manager) : manager(manager) {}
    bool Perform() override { return true; }
    bool Undo() override
    {
        int scratch = 0;
        innerResult = manager.Perform(Set(scratch, 1), "inner");
        innerPerformed = scratch == 1;
        return true;
    }
    UndoManager& manager;
    bool innerResult = true;
    bool innerPerformed = true;
};

TEST(UndoManager, PerformInsideUndoIsRefused)
{
    UndoManager manager(1000, 0);
    auto action = std::make_unique<ReentrantAction>(manager);
    ReentrantAction* kept = action.get();
    ASSERT_TRUE(manager.Perform(std::move(action), "outer"));
    ASSERT_TRUE(manager.Undo());
    EXPECT_FALSE(kept->innerResult);
    EXPECT_FALSE(kept->innerPerformed);
}

TEST(UndoManager, IdsAreNeverReusedAndOnlyLiveManagersAreFound)
{
    int64_t oldId = 0;
    {
        UndoManager manager(1000, 0);
        oldId = manager.GetId();
        EXPECT_EQ(UndoManager::FindLiveUndoManager(oldId), &manager);
    }
    EXPECT_FALSE(UndoManager::IsLiveUndoManager(oldId));
    // A new manager, even at the same address, gets a new id.
    UndoManager next(1000, 0);
    EXPECT_NE(next.GetId(), oldId);
    EXPECT_FALSE(UndoManager::IsLiveUndoManager(oldId));
    EXPECT_EQ(UndoManager::FindLiveUndoManager(0), &UndoManager::GetStaticUndoManager());
    EXPECT_EQ(UndoManager::FindLiveUndoManager(UndoManager::GetStaticUndoManager().GetId()),
              &UndoManager::GetStaticUndoManager());
}
} // namespace
