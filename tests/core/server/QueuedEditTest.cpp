// How one queued edit is applied: under the context's write lock, and only while the
// object it is meant for is still registered.

#include "AudioThreadManager.h"
#include "EngineContext.h"
#include "ServerObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace Corvane
{
TEST(QueuedEdit, EditsOfDestroyedObjectsAreDropped)
{
    EngineContext context;
    AudioThreadManager& edits = context.GetAudioThreadManager();
    auto kept = std::make_unique<ServerObject>("Kept");
    auto destroyed = std::make_unique<ServerObject>("Destroyed");
    int keptRuns = 0;
    int destroyedRuns = 0;
    int unboundRuns = 0;
    edits.PostEditTransaction(kept.get(), [&] { ++keptRuns; });
    edits.PostEditTransaction(destroyed.get(), [&] { ++destroyedRuns; });
    edits.PostEditTransaction(nullptr, [&] { ++unboundRuns; });
    destroyed.reset();

    edits.ApplyPendingEdits();
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(destroyedRuns, 0);
    EXPECT_EQ(unboundRuns, 1);
    // Dropped edits are not retried.
    edits.ApplyPendingEdits();
    EXPECT_EQ(keptRuns, 1);
}

// An edit may wait for the engine side, whose audio threads register their rings as they
// start: a thread that registers while an edit runs must not wait for the edit (they
// waited for each other for good when a threaded engine restarted its threads).
TEST(QueuedEdit, AThreadRegistersItsRingWhileAnEditRuns)
{
    EngineContext context;
    AudioThreadManager& edits = context.GetAudioThreadManager();
    bool registered = false;
    edits.PostEditTransaction(nullptr, [&] {
        std::thread starting([&] { edits.RegisterThreadEditFifo(); });
        starting.join();
        registered = true;
    });
    edits.ApplyPendingEdits();
    EXPECT_TRUE(registered);
}

TEST(QueuedEdit, ClosureRunsUnderTheWriteLockAndAThrowLeavesItFree)
{
    EngineContext context;
    AudioThreadManager& edits = context.GetAudioThreadManager();
    ServerObject target("Target");
    int32_t depthInside = 0;
    bool ownerInside = false;
    edits.PostEditTransaction(&target, [&] {
        depthInside = context.GetWriterDepth();
        ownerInside = context.GetWriterThread() != 0;
        // The closure may take the lock again on the same thread.
        ContextWriteLock again(&context);
    });
    edits.PostEditTransaction(nullptr, [] { throw std::runtime_error("edit failed"); });
    bool laterRan = false;
    edits.PostEditTransaction(nullptr, [&] { laterRan = true; });

    EXPECT_THROW(edits.ApplyPendingEdits(), std::runtime_error);
    EXPECT_EQ(depthInside, 1);
    EXPECT_TRUE(ownerInside);
    EXPECT_EQ(context.GetWriterDepth(), 0);

    // Another thread can take the lock, and the edit behind the throw still applies.
    std::thread other([&context] { ContextWriteLock lock(&context); });
    other.join();
    edits.ApplyPendingEdits();
    EXPECT_TRUE(laterRan);
}
} // namespace Corvane
