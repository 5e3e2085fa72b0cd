#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "EngineContext.h"
#include "EngineProductBase.h"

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

// A fresh root folder and a product for each test; running engines are made on demand.
class EngineFixture : public ::testing::Test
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

    std::unique_ptr<EngineContext> MakeEngine(int port = 0, bool threaded = true)
    {
        return std::make_unique<EngineContext>(0, root.string(), 0, port, 2000.0, 1, false, threaded);
    }

    RuntimeTestProduct product;
    std::filesystem::path root;
    int baselineThreads = 0;
};

} // namespace Corvane::Testing
