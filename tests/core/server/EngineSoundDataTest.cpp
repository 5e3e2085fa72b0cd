// The engine's loading of sound data: the product's preload once the engine has started,
// on the engine's task thread with MIDI input suppressed, its report to the server, its
// end when the engine stops, and the collections of the sound library that bring no
// preload with them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineContext.h"
#include "EngineFixture.h"
#include "ObjectId.h"
#include "ProgressManager.h"
#include "SoundLibrary.h"
#include "WMQServer.h"

namespace Corvane {
namespace {

// A product whose bank preload the test holds until it lets it go.
class HeldPreloadProduct : public Testing::RuntimeTestProduct
{
public:
    void PreloadSampleBanks(EngineContext* context, ProgressItem* item, const std::atomic<bool>& cancel) override
    {
        Engine* engine = context->GetEngine();
        std::unique_lock<std::mutex> lock(mutex);
        onTaskThread = engine->IsTaskThread(&engine->GetTaskQueue());
        midiSuppressed = engine->IsMidiInputSuppressed();
        entered = true;
        changed.notify_all();
        // The cancel flag has no event of its own, so it is polled; the bound keeps a
        // stop that never cancels from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released && !(waitForCancel && cancel.load()) && std::chrono::steady_clock::now() < deadline)
            changed.wait_for(lock, std::chrono::milliseconds(5));
        sawCancel = cancel.load();
        lock.unlock();
        RuntimeTestProduct::PreloadSampleBanks(context, item, cancel);
    }

    bool WaitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool waitForCancel = false;
    bool entered = false;
    bool released = false;
    bool onTaskThread = false;
    bool midiSuppressed = false;
    bool sawCancel = false;
};

class EngineSoundDataTest : public Testing::EngineFixtureWith<HeldPreloadProduct>
{
};

TEST_F(EngineSoundDataTest, TheProductPreloadsOnTheTaskThreadWithMidiSuppressedAndTheServerIsTold)
{
    Testing::ServerStateRecorder recorder;
    auto context = MakeEngine();
    WMQServer& server = *context->GetServer();
    ASSERT_TRUE(product.WaitUntilEntered());
    server.AddStateListener(&recorder);
    EXPECT_FALSE(server.IsSoundDataPreloaded()) << "only once the product has preloaded";
    product.Release();

    ASSERT_TRUE(recorder.WaitForSoundDataPreloaded(server));
    EXPECT_EQ(recorder.GetReports(), 1);
    EXPECT_TRUE(product.onTaskThread);
    EXPECT_TRUE(product.midiSuppressed);
    EXPECT_FALSE(context->GetEngine()->IsMidiInputSuppressed());
    EXPECT_TRUE(product.IsPreloaded());
    EXPECT_EQ(context->GetProgressManager()->GetNumChildren(), 0);
    server.RemoveStateListener(&recorder);
}

TEST_F(EngineSoundDataTest, StoppingTheEngineCancelsAPreloadStillRunning)
{
    Testing::ServerStateRecorder recorder;
    product.waitForCancel = true;
    auto context = MakeEngine();
    ASSERT_TRUE(product.WaitUntilEntered());
    context->GetServer()->AddStateListener(&recorder);
    const auto stopping = std::chrono::steady_clock::now();
    context.reset();

    EXPECT_TRUE(product.sawCancel);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10)) << "the preload held the stop";
    EXPECT_EQ(recorder.GetReports(), 0) << "a cancelled preload is not reported as done";
}

TEST_F(EngineSoundDataTest, ACollectionAddedWithoutPrecacheToPreloadPostsNoTask)
{
    product.Release();
    Testing::ServerStateRecorder recorder;
    auto context = MakeEngine();
    WMQServer& server = *context->GetServer();
    server.AddStateListener(&recorder);
    ASSERT_TRUE(recorder.WaitForSoundDataPreloaded(server));
    server.RemoveStateListener(&recorder);

    Testing::LoadingItemsSeen seen;
    context->GetProgressManager()->AddListener(&seen);
    // A collection whose folder holds no precache: the library marks nothing to preload.
    const ObjectId collection(kVendorUser, kDataTypeSample, 9, kBankIndex);
    SoundLibrary::GetInstance()->AddSampleCollection(collection.ToUuid(), true);
    ASSERT_TRUE(Testing::WaitForEngineTasks(*context));
    context->GetProgressManager()->RemoveListener(&seen);
    EXPECT_EQ(seen.GetItems(), 0);
}

} // namespace
} // namespace Corvane
