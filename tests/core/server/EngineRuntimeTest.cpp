#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioThread.h"
#include "AudioThreadManager.h"
#include "LoadBalancer.h"
#include "ContextManager.h"
#include "CpuInfo.h"
#include "DeletedAtShutdown.h"
#include "Engine.h"
#include "EngineFixture.h"
#include "FileSystem.h"
#include "NullAudioDriver.h"
#include "ProgressItem.h"
#include "ScopeGuard.h"
#include "SharedThreadTimer.h"
#include "SoundingVoiceVector.h"
#include "SystemMeters.h"
#include "SystemPreferences.h"
#include "TestPorts.h"

namespace Corvane {
namespace {

using Testing::CountProcessThreads;
using Testing::WaitFor;

class EngineRuntimeTest : public Testing::EngineFixture
{
};

TEST_F(EngineRuntimeTest, TheNullDriverRunsTheEngineUntilTheSynthIsAvailable)
{
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single-threaded");
        auto context = MakeEngine(0, threaded);
        ASSERT_TRUE(context->IsReady());
        Engine* engine = context->GetEngine();
        ASSERT_NE(engine, nullptr);
        EXPECT_FALSE(engine->IsRunning()) << "no block processed yet";
        EXPECT_TRUE(context->IsSynthUnavailable());

        NullAudioDriver driver(context.get());
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(WaitFor([&] { return context->GetBlockCounter() >= 100; }));
        EXPECT_TRUE(engine->IsRunning());
        EXPECT_TRUE(context->GetAudioThreadManager().IsRunning());
        EXPECT_TRUE(context->IsSynthRunning());
        EXPECT_FALSE(context->IsSynthUnavailable());
        EXPECT_TRUE(context->IsEngineProcessing());

        // Calls through the queue now run on the audio owner thread, once per block.
        std::thread::id ranOn;
        context->GetEngineCallQueue().CallAndWait([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, context->GetAudioThreadManager().GetOwnerThread());
        EXPECT_NE(ranOn, std::this_thread::get_id());

        driver.StopDriver();
        EXPECT_FALSE(context->GetAudioThreadManager().IsRunning());
        EXPECT_FALSE(context->IsEngineProcessing()) << "no driver feeds the block entry";
        const uint32_t blocks = context->GetBlockCounter();
        context->GetEngineCallQueue().CallAndWait([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_EQ(ranOn, std::this_thread::get_id()) << "without blocks the caller runs its call";
        EXPECT_EQ(context->GetBlockCounter(), blocks);
    }
}

TEST_F(EngineRuntimeTest, ADriverWithABufferOfBlocksRendersThemWholeAtEachWake)
{
    auto context = MakeEngine(0, false);
    NullAudioDriver driver(context.get());
    driver.SetBlocksPerWake(4);
    driver.SetSpeed(8);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(WaitFor([&] { return context->GetBlockCounter() >= 40; }));
    driver.StopDriver();
    // The stop is seen between wakes only, so no buffer is left half rendered.
    EXPECT_EQ(driver.GetNumBlocks() % 4, 0u) << driver.GetNumBlocks() << " blocks";
    EXPECT_EQ(context->GetBlockCounter(), driver.GetNumBlocks());
}

TEST_F(EngineRuntimeTest, AnEditThatThrowsLeavesTheEditThreadApplyingTheNext)
{
    auto context = MakeEngine();
    std::atomic<bool> laterRan{false};
    context->GetAudioThreadManager().PostEditTransaction(nullptr, [] { throw std::runtime_error("edit failed"); });
    context->GetAudioThreadManager().PostEditTransaction(nullptr, [&] { laterRan = true; });
    EXPECT_TRUE(WaitFor([&] { return laterRan.load(); }));
}

// As it ends, the edit thread applies once more what was posted meanwhile: here an edit that
// its last pass could not see, since it came into a ring that the pass had drained already.
TEST_F(EngineRuntimeTest, TheEditThreadAppliesTheEditsPostedAsItStops)
{
    EngineContext light;
    AudioThreadManager& edits = light.GetAudioThreadManager();
    Engine::EditTransactionThread thread(&light);
    std::atomic<bool> inside{false};
    std::atomic<bool> lastApplied{false};
    // From this thread, which has no ring of its own: into the fallback ring, drained last.
    edits.PostEditTransaction(nullptr, [&] {
        inside = true;
        const Thread* self = Thread::GetCurrentThread();
        while (!self->ShouldStop())
            Thread::Yield();
        // Into the owner's ring, which this pass drained before the fallback ring.
        edits.SetAudioThread();
        edits.PostEditTransaction(nullptr, [&] { lastApplied = true; });
        edits.SetOwnerThread(std::thread::id());
    });
    thread.Start(Engine::kBackgroundThreadPriority, Engine::kBackgroundSchedulingClass, -1);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    thread.Stop(-1);
    EXPECT_TRUE(lastApplied.load());
}

TEST_F(EngineRuntimeTest, TeardownStopsARunningDriverFirstAndLeavesNoThread)
{
    // The owner forgets to stop the driver: the context must stop the block entry before
    // any manager goes, then every thread of the engine ends.
    auto driver = std::make_unique<NullAudioDriver>(nullptr);
    {
        auto context = MakeEngine(Testing::FindFreePortPair(), true);
        NullAudioDriver running(context.get());
        ASSERT_TRUE(running.Start());
        ASSERT_TRUE(WaitFor([&] { return context->GetBlockCounter() >= 50; }));
        EXPECT_GT(CountProcessThreads(), baselineThreads + 8);
        context.reset();
        EXPECT_FALSE(running.IsStarted()) << "the teardown stopped the driver";
    }
    // At most as many as before: a thread that an earlier test left ending may be gone too.
    EXPECT_TRUE(WaitFor([&] { return CountProcessThreads() <= baselineThreads; }))
        << CountProcessThreads() << " threads, " << baselineThreads << " before";
    EXPECT_FALSE(driver->Start()) << "a driver without a context does not start";
}

TEST_F(EngineRuntimeTest, TheFirstContextSetsUpTheGlobalsAndTheLastDeletesThem)
{
    auto first = MakeEngine();
    EXPECT_EQ(product.globalSetUps, 1);
    EXPECT_EQ(product.contextHooks, 1);
    CpuInfo* cpu = CpuInfo::GetInstance();
    EXPECT_TRUE(cpu->IsInitialised());
    EXPECT_EQ(cpu->GetCyclesPerBlock(), int64_t(2000 * 1333.3333333333333));
    EXPECT_EQ(FileSystem::GetInstance()->GetRootPath().toString(), Poco::Path(root.string() + "/").toString());

    auto second = MakeEngine();
    EXPECT_EQ(product.globalSetUps, 1) << "a second context reuses the globals";
    EXPECT_EQ(product.contextHooks, 2);
    EXPECT_EQ(CpuInfo::GetInstance(), cpu);
    EXPECT_EQ(ContextManager::GetInstance().GetNumContexts(), 2u);

    second.reset();
    EXPECT_EQ(product.lastContextHooks, 0);
    EXPECT_GT(DeletedAtShutdown::GetNumRegistered(), 0u);
    first.reset();
    EXPECT_EQ(product.lastContextHooks, 1);
    EXPECT_EQ(DeletedAtShutdown::GetNumRegistered(), 0u);
    EXPECT_FALSE(ContextManager::GetInstance().AreGlobalsInitialised());

    auto again = MakeEngine();
    EXPECT_EQ(product.globalSetUps, 2) << "a context after the last one sets the globals up again";
}

TEST_F(EngineRuntimeTest, ABareContextTakesNoPartInTheGlobalSetUp)
{
    EngineContext bare;
    EXPECT_EQ(bare.GetEngine(), nullptr);
    EXPECT_FALSE(ContextManager::GetInstance().AreGlobalsInitialised());
    {
        auto engine = MakeEngine();
        EXPECT_EQ(product.globalSetUps, 1);
    }
    // The bare context still lives, so the singletons stay.
    EXPECT_EQ(product.lastContextHooks, 0);
    EXPECT_TRUE(ContextManager::GetInstance().AreGlobalsInitialised());
}

TEST_F(EngineRuntimeTest, MetersExistOnlyWithAServerPortAndCollectTheAudioThreadLoads)
{
    auto quiet = MakeEngine(0);
    EXPECT_EQ(quiet->GetSystemMeters(), nullptr);
    quiet.reset();

    const int port = Testing::FindFreePortPair();
    auto context = MakeEngine(port, true);
    SystemMeters* meters = context->GetSystemMeters();
    ASSERT_NE(meters, nullptr);
    EXPECT_EQ(context->GetEngine()->GetRequestedServerPort(), port);
    // The blocks go to the audio threads while a voice vector waits on a synthesis thread's
    // list, as a sounding voice puts it there.
    SoundingVoiceVector vector;
    LoadBalancer& balancer = context->GetAudioThreadManager().GetLoadBalancer();
    balancer.AssignVoiceVector(&vector, 0);
    NullAudioDriver driver(context.get());
    ASSERT_TRUE(driver.Start());
    EXPECT_TRUE(WaitFor([&] {
        return meters->GetSynthesisLoadPeak(0) > 0 && meters->GetSynthesisLoadPeak(1) > 0
               && meters->GetSynthesisLoadPeak(2) > 0 && meters->GetMixerLoadPeak() > 0;
    }));
    driver.StopDriver();
    balancer.DetachVoiceVector(&vector);
}

TEST_F(EngineRuntimeTest, AudioThreadsCountAsAudioThreadsOnlyWhileStarted)
{
    auto context = MakeEngine(0, true);
    ContextManager& contexts = ContextManager::GetInstance();
    EXPECT_FALSE(contexts.IsAudioThread());

    AudioThreadManager& manager = context->GetAudioThreadManager();
    manager.StopThreads(); // before a start: nothing happens
    EXPECT_FALSE(manager.IsRunning());
    manager.SetAudioThread();
    manager.StartThreads();
    manager.StartThreads();
    EXPECT_TRUE(manager.IsRunning());
    EXPECT_TRUE(contexts.IsAudioThread()) << "the owner thread";
    bool otherThread = true;
    std::thread([&] { otherThread = contexts.IsAudioThread(); }).join();
    EXPECT_FALSE(otherThread);

    // One threaded block by hand, with a voice vector on a synthesis thread's list as a
    // sounding voice puts it there: the four audio threads take part and each counts it.
    SoundingVoiceVector vector;
    manager.GetLoadBalancer().AssignVoiceVector(&vector, 0);
    float output[128];
    manager.ProcessBlock(output, nullptr, 0.0f, 8.0f);
    manager.GetLoadBalancer().DetachVoiceVector(&vector);
    EXPECT_EQ(context->GetBlockCounter(), 1u);
    EXPECT_TRUE(WaitFor([&] { return manager.GetMixerThread().GetReportedLoad() > 0; }));
    for (int i = 0; i < AudioThreadManager::kNumSynthesisThreads; ++i)
        EXPECT_TRUE(WaitFor([&] { return manager.GetSynthesisThread(i).GetReportedLoad() > 0; }));

    manager.StopThreads();
    EXPECT_FALSE(manager.IsRunning());
    EXPECT_FALSE(contexts.IsAudioThread());
}

TEST_F(EngineRuntimeTest, ThreePreferenceChangesWithinASecondWriteTheFileOnce)
{
    auto context = MakeEngine();
    Engine* engine = context->GetEngine();
    SystemPreferences* preferences = context->GetSystemPreferences();
    ASSERT_NE(preferences, nullptr);
    for (int channel : {3, 4, 5})
        preferences->GetGlobalChannel().SetValue(IntValue(channel), kChangeModeDirect);
    ASSERT_TRUE(WaitFor([&] { return engine->GetSettingsWriteCount() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(engine->GetPreferencesFilePath()));
    // Enough for a second write to show if one were scheduled.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(engine->GetSettingsWriteCount(), 1);

    preferences->GetServerName().SetValue(TextValue("Studio"), kChangeModeDirect);
    context.reset(); // the engine writes at stop, without waiting for the timer

    auto reopened = MakeEngine();
    EXPECT_EQ(reopened->GetSystemPreferences()->GetGlobalChannelValue(), 5);
    EXPECT_EQ(reopened->GetSystemPreferences()->GetServerNameValue(), "Studio");
    EXPECT_EQ(reopened->GetEngine()->GetSettingsWriteCount(), 0) << "reading the file asks for no write";
}

// A full disk: the write fails ("Cannot save temporary file") and stays pending, and the
// timer saves the change once the disk takes it again, not only at a clean stop.
TEST_F(EngineRuntimeTest, APreferencesChangeThatCouldNotBeSavedIsSavedWhenItCanBe)
{
    auto context = MakeEngine();
    Engine* engine = context->GetEngine();
    const std::string path = engine->GetPreferencesFilePath();
    // No temporary file can be made where a folder stands, whoever runs the test.
    const std::string blocked = path + ".tmp";
    ASSERT_TRUE(std::filesystem::create_directories(blocked));
    context->GetSystemPreferences()->GetGlobalChannel().SetValue(IntValue(6), kChangeModeDirect);
    ASSERT_TRUE(WaitFor([&] { return engine->GetSettingsWriteFailureCount() >= 1; }));
    EXPECT_EQ(engine->GetSettingsWriteCount(), 0);
    ASSERT_TRUE(std::filesystem::remove(blocked));
    ASSERT_TRUE(WaitFor([&] { return engine->GetSettingsWriteCount() == 1; }));

    // What a start after a crash would read, before this engine's stop writes again.
    SystemPreferences saved(nullptr);
    ASSERT_TRUE(RestoreFromBackup(saved, path));
    EXPECT_EQ(saved.GetGlobalChannelValue(), 6);
    // Enough for another write to show if the retries went on after the save.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(engine->GetSettingsWriteCount(), 1);
}

// A preferences file may hold progress switched off; every start switches it on again.
TEST_F(EngineRuntimeTest, EveryStartSwitchesProgressOnWhateverThePreferencesFileHolds)
{
    const ScopeGuard restore([] { ProgressItem::SetProgressEnabled(true); });
    std::string path;
    {
        auto context = MakeEngine();
        path = context->GetEngine()->GetPreferencesFilePath();
        context->GetSystemPreferences()->GetDebugSettings().GetEnableProgress().SetValue(IntValue(0),
                                                                                         kChangeModeDirect);
    }
    SystemPreferences saved(nullptr);
    ASSERT_TRUE(RestoreFromBackup(saved, path));
    ASSERT_EQ(saved.GetDebugSettings().GetEnableProgress().GetStoredValue(), 0);
    ASSERT_FALSE(ProgressItem::IsProgressEnabled()) << "reading the file switched it off";

    auto context = MakeEngine();
    EXPECT_EQ(context->GetSystemPreferences()->GetDebugSettings().GetEnableProgress().GetStoredValue(), 1);
    EXPECT_TRUE(ProgressItem::IsProgressEnabled());
}

TEST_F(EngineRuntimeTest, AProductWithoutPreferenceFilesWritesNothing)
{
    product.usesPreferenceFiles = false;
    auto context = MakeEngine();
    context->GetSystemPreferences()->GetGlobalChannel().SetValue(IntValue(7), kChangeModeDirect);
    const std::string path = context->GetEngine()->GetPreferencesFilePath();
    context.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EngineRuntimeTest, ThePreferencesHoldTheVersionTexts)
{
    auto context = MakeEngine();
    SystemPreferences* preferences = context->GetSystemPreferences();
    Object* version = preferences->FindObjectByPath("Version|Version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetValue().ToText(), "unknown");
    Object* builder = preferences->FindObjectByPath("Version|Builder");
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->GetValue().ToText(), "unknown@unknown");
}

TEST_F(EngineRuntimeTest, EditsPostedByEngineThreadsReachTheObjectModel)
{
    auto context = MakeEngine();
    std::atomic<int> applied{0};
    std::atomic<uint32_t> writer{0};
    // A timer callback runs on the timer thread, which has its own edit ring.
    auto timer = MakeFunctionCallTimer(context.get(), [&] {
        context->GetAudioThreadManager().PostEditTransaction(nullptr, [&] {
            writer.store(context->GetWriterThread());
            applied.fetch_add(1);
        });
    });
    timer->StartTimer(context.get(), 5);
    EXPECT_TRUE(WaitFor([&] { return applied.load() >= 3; }));
    timer->StopTimer(context.get(), true);
    EXPECT_NE(writer.load(), 0u) << "edits run under the context write lock";
}

} // namespace
} // namespace Corvane
