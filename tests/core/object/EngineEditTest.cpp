/*
 * Posts edits to an engine context from several threads and applies them by hand, to pin where a
 * posted edit waits, in what order it runs and what listeners hear. The fixture hangs one
 * parameter under a root tied to the context and logs what the parameter announces. A posted edit
 * runs only inside ApplyPendingEdits, so the tests compare counters, logs and values around that
 * call.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "ObjectTreeFixture.h"
#include "Parameter.h"
#include "ServerParameterDescriptor.h"

namespace Corvane {
namespace {

using ContextRoot = TestTree::Root;

class ChangeLog : public Object::Listener
{
public:
    void ObjectValueAboutToChange(Object*) override { entries.push_back("about"); }
    void ObjectValueChanged(Object* object, int mode) override
    {
        entries.push_back("changed " + std::to_string(mode) + " at " + object->GetValue().ToText());
    }
    std::vector<std::string> entries;
};

BasicParameterDescriptor& Range127()
{
    static BasicParameterDescriptor descriptor("Range 127", 0, 127, nullptr, ParameterDescriptor::kNumericInt, nullptr,
                                               false, true);
    return descriptor;
}

class EngineEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.AddParameter(&parameter, "Level", &Range127(), IntValue(10), 1);
        parameter.AddListener(&log);
    }
    // The log is destroyed before the parameter, as members go in reverse order of declaration, so
    // it has to leave the listener list here. The parameter is a member too and must be detached
    // without being deleted.
    void TearDown() override
    {
        parameter.RemoveListener(&log);
        root.RemoveChildren(0, root.GetNumChildren(), false);
    }
    AudioThreadManager& Edits() { return context.GetAudioThreadManager(); }

    EngineContext context;
    ContextRoot root{&context};
    IntParameter parameter;
    ChangeLog log;
};

TEST_F(EngineEditTest, AFullRingDropsEditsUntilItIsApplied)
{
    int applied = 0;
    // A ring of n slots takes n - 1 edits between two applications, so the last post of this loop
    // is dropped and its lambda never runs.
    for (int i = 0; i < EditTransactionFifo::kNumSlots; ++i)
        Edits().PostEditTransaction(nullptr, [&] { ++applied; });
    Edits().ApplyPendingEdits();
    EXPECT_EQ(applied, EditTransactionFifo::kNumSlots - 1);
    Edits().PostEditTransaction(nullptr, [&] { ++applied; });
    Edits().ApplyPendingEdits();
    EXPECT_EQ(applied, EditTransactionFifo::kNumSlots);
}

TEST_F(EngineEditTest, RingsAreAppliedMainThenThreadsThenFallbackEachInOrder)
{
    std::vector<std::string> order;
    auto post = [&](const std::string& text) {
        Edits().PostEditTransaction(nullptr, [&order, text] { order.push_back(text); });
    };
    std::thread([&] { post("fallback 1"); }).join();
    std::thread([&] {
        Edits().RegisterThreadEditFifo();
        post("thread 1");
        post("thread 2");
    }).join();
    // While this thread is the owner, its posts go to the main ring. The default thread id set
    // afterwards matches no running thread, so the next post lands in the fallback ring behind
    // "fallback 1".
    Edits().SetOwnerThread(std::this_thread::get_id());
    post("main 1");
    post("main 2");
    Edits().SetOwnerThread(std::thread::id());
    post("fallback 2");
    Edits().ApplyPendingEdits();
    EXPECT_EQ(order,
              (std::vector<std::string>{"main 1", "main 2", "thread 1", "thread 2", "fallback 1", "fallback 2"}));
}

TEST_F(EngineEditTest, AThreadsRingBelongsToTheContextItRegisteredWith)
{
    std::vector<std::string> order;
    std::thread([&] {
        // The first context goes while the thread still lives; its ring must not be used.
        {
            EngineContext other;
            other.GetAudioThreadManager().RegisterThreadEditFifo();
            other.GetAudioThreadManager().PostEditTransaction(nullptr, [&] { order.push_back("other"); });
            other.GetAudioThreadManager().ApplyPendingEdits();
        }
        // Not yet registered with this context, the thread posts to the fallback ring. That ring
        // is applied after the thread rings, so this edit runs last although it was posted before
        // "own ring".
        Edits().PostEditTransaction(nullptr, [&] { order.push_back("fallback"); });
        Edits().RegisterThreadEditFifo();
        Edits().PostEditTransaction(nullptr, [&] { order.push_back("own ring"); });
    }).join();
    Edits().ApplyPendingEdits();
    EXPECT_EQ(order, (std::vector<std::string>{"other", "own ring", "fallback"}));
}

TEST_F(EngineEditTest, AnEditOfADeletedObjectIsSkippedAndRunsUnderTheWriteLock)
{
    auto* doomed = new IntParameter();
    bool doomedRan = false;
    uint32_t writerWhileRunning = 0;
    Edits().PostEditTransaction(doomed, [&] { doomedRan = true; });
    // Reads the writer id from inside the edit, since the lock is given back before
    // ApplyPendingEdits returns and the id is 0 again.
    Edits().PostEditTransaction(&parameter, [&] { writerWhileRunning = context.GetWriterThread(); });
    delete doomed;
    Edits().ApplyPendingEdits();
    EXPECT_FALSE(doomedRan);
    EXPECT_NE(writerWhileRunning, 0u);
    EXPECT_EQ(context.GetWriterThread(), 0u);
}

TEST_F(EngineEditTest, AnEngineValueIsStoredAtOnceAndAnnouncedLaterInModeThree)
{
    // 500 is held to the maximum of 127 and stored before the call returns. The listener hears of
    // it when edits are applied, and without an "about" callback.
    ServerObject::SetIntValueFromEngine(&parameter, &context, 500);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 127);
    EXPECT_TRUE(log.entries.empty());
    Edits().ApplyPendingEdits();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"changed 3 at 127"}));

    log.entries.clear();
    ServerObject::SetIntValueFromEngine(&parameter, &context, 127);
    Edits().ApplyPendingEdits();
    EXPECT_TRUE(log.entries.empty()) << "an unchanged value posts nothing";
}

TEST_F(EngineEditTest, APostedValueEditIsAppliedOnTheEditPathWithItsMode)
{
    // 10 is the value already held, so applying this edit announces nothing; the single pair of
    // log lines comes from the step to 40.
    parameter.PostValueEdit(IntValue(10), kChangeModeRealTime);
    parameter.PostValueEdit(IntValue(40), kChangeModeRealTime);
    EXPECT_EQ(IntOfValue(parameter.GetValue()), 10);
    Edits().ApplyPendingEdits();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"about", "changed 1 at 40"}));
}

} // namespace
} // namespace Corvane
