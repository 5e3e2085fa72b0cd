/*
 * Checks an action that works on its own thread: Start(1) leads to DoWork, Start(0) to UndoWork, a
 * wait box shows meanwhile, and WorkFinished comes once messages are pumped. HeldAction keeps the
 * work going until release is set, so a test can look at the busy state in the middle and then let
 * it end.
 */
#include "TestAudioFiles.h"
#include "TestDialogs.h"
#include "UndoRedoThreadAction.h"
#include "WidgetTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Corvane::Common;
using WidgetTest::PumpUntil;

namespace
{
// Work that lasts until the test lets it end.
class HeldAction : public UndoRedoThreadAction
{
public:
    explicit HeldAction(ApplicationContext& context) : UndoRedoThreadAction(context, "Send Bank", false) {}
    // The release must come first, because stopThread(-1) waits without a limit and the held work
    // would not end. Both belong in this destructor: the thread still uses the overrides and
    // atomics of this class, which are gone by the time the base destructor runs.
    ~HeldAction() override
    {
        release = true;
        stopThread(-1);
    }

    // Shared between the worker and the test's thread, hence atomic, as are the two counters
    // below.
    std::atomic<bool> release { false };
    std::atomic<int> done { 0 };
    std::atomic<int> undone { 0 };
    int finished = 0;

protected:
    bool DoWork() override
    {
        ++done;
        while (!release)
            juce::Thread::sleep(2);
        return true;
    }
    bool UndoWork() override
    {
        ++undone;
        while (!release)
            juce::Thread::sleep(2);
        return false;
    }
    void WorkFinished() override { ++finished; }
};

class ThreadActionFixture : public ::testing::Test
{
protected:
    // Declared before the context, which is built from it and is destroyed first.
    TestAudio::TempFolder folder;
    TestContext context { folder.Get() };
};
} // namespace

TEST_F(ThreadActionFixture, LongWorkShowsTheWaitBoxAndKeepsTheAppBusy)
{
    HeldAction action(context);
    action.Start(1);
    // Checked before any message is pumped: the busy flag has to be set by Start itself, not by
    // the wait box appearing later.
    EXPECT_TRUE(context.IsDeviceBusy());
    ASSERT_TRUE(PumpUntil([&action] { return action.IsWaitBoxShowing(); }));
    EXPECT_EQ(juce::String("Send Bank"), action.GetWaitBoxTitle());
    EXPECT_EQ(1, action.done.load());
    action.release = true;
    ASSERT_TRUE(PumpUntil([&action] { return action.finished == 1; }));
    EXPECT_FALSE(action.IsWaitBoxShowing());
    EXPECT_FALSE(context.IsDeviceBusy());
    EXPECT_TRUE(action.Succeeded());
}

TEST_F(ThreadActionFixture, UndoingNamesTheBoxUndo)
{
    HeldAction action(context);
    action.Start(0);
    ASSERT_TRUE(PumpUntil([&action] { return action.IsWaitBoxShowing(); }));
    EXPECT_EQ(juce::String("Undo Send Bank"), action.GetWaitBoxTitle());
    EXPECT_EQ(1, action.undone.load());
    action.release = true;
    ASSERT_TRUE(PumpUntil([&action] { return action.finished == 1; }));
    EXPECT_FALSE(action.Succeeded());
    EXPECT_FALSE(context.IsDeviceBusy());
}

TEST_F(ThreadActionFixture, AnActionDeletedBeforeItsEndIsLeftAlone)
{
    {
        HeldAction action(context);
        action.Start(1);
        action.release = true;
        // Waits by sleeping rather than pumping, so the completion is still undelivered when the
        // block ends and the action is destroyed.
        while (action.isThreadRunning())
            juce::Thread::sleep(1);
    }
    // The completion posted by the ended work finds no action; the busy flag stays.
    WidgetTest::Pump(50);
    EXPECT_TRUE(context.IsDeviceBusy());
}
