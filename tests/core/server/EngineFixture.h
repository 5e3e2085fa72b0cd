#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineContext.h"
#include "EngineProductBase.h"
#include "Server.h"

namespace Corvane::Testing {

// A product that keeps its engine files under the context root.
class RuntimeTestProduct : public EngineProductBase
{
public:
    void InitialiseGlobals() override { ++globalSetUps; }
    void ResetPreloadState() override
    {
        ++lastContextHooks;
        EngineProductBase::ResetPreloadState();
    }
    void OnContextCreated(EngineContext*) override { ++contextHooks; }
    std::string GetProductName() override { return "Runtime Test"; }
    bool GetCalibrationData(EngineContext*, std::string&) override { return false; }
    bool SetCalibrationData(EngineContext*, const std::string&) override { return false; }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }
    bool EnablesEngineFileSetup() override { return usesPreferenceFiles; }

    bool usesPreferenceFiles = true;
    int globalSetUps = 0;
    int lastContextHooks = 0;
    int contextHooks = 0;
};

// The number of threads of this process, as the kernel counts them.
inline int CountProcessThreads()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Waits for a condition with a generous bound; the bound only keeps a broken build from hanging.
inline bool WaitFor(const std::function<bool()>& condition, int boundMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns once every task posted to the engine's task thread before it has run (the
// thread runs them in order); false when that takes longer than the bound.
inline bool WaitForEngineTasks(EngineContext& context, int boundMs = 20000)
{
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    if (!context.GetEngine()->GetTaskQueue().Post([ran] { ran->set_value(); }, false))
        return false;
    return done.wait_for(std::chrono::milliseconds(boundMs)) == std::future_status::ready;
}

// Counts the server's reports of sound data preloaded. Add it to the server's state
// listeners; it must outlive the server.
class ServerStateRecorder : public Server::StateListener
{
public:
    void SoundDataPreloaded() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++reports;
        reported.notify_all();
    }
    int GetReports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    // Also true when the server had reported it before this recorder listened.
    bool WaitForSoundDataPreloaded(const Server& server, int boundMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return reported.wait_for(lock, std::chrono::milliseconds(boundMs),
                                 [&] { return reports > 0 || server.IsSoundDataPreloaded(); });
    }

private:
    std::mutex mutex;
    std::condition_variable reported;
    int reports = 0;
};

// Counts the "Loading Sound Data" items that appear below the progress object it listens to.
class LoadingItemsSeen : public Object::Listener
{
public:
    void ChildrenAdded(Object* parent, int start, int count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = start; i < start + count; ++i)
            if (std::string(parent->GetChild(i)->GetName()) == EngineProductBase::kLoadingSoundDataText)
                ++items;
    }
    int GetItems()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return items;
    }

private:
    std::mutex mutex;
    int items = 0;
};

// A fresh root folder and a product for each test; running engines are made on demand.
template <typename Product>
class EngineFixtureWith : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path()
               / ("tessary-runtime-" + std::to_string(::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        baselineThreads = CountProcessThreads();
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // A port other than 0 starts the object server there, on 127.0.0.1 and unannounced.
    std::unique_ptr<EngineContext> MakeEngine(int port = 0, bool threaded = true)
    {
        ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.announce = false;
        return std::make_unique<EngineContext>(0, root.string(), 0, port, 2000.0, 1, false, threaded, options);
    }

    Product product;
    std::filesystem::path root;
    int baselineThreads = 0;
};

class EngineFixture : public EngineFixtureWith<RuntimeTestProduct>
{
};

} // namespace Corvane::Testing
