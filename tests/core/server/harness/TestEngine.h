#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "EngineContext.h"
#include "EngineProductBase.h"
#include "ProductMidiHandler.h"

namespace Corvane::Testing {

// The product of engine tests: no preference files, no calibration, nothing of its own.
class HarnessProduct : public EngineProductBase
{
public:
    void InitialiseGlobals() override {}
    std::string GetProductName() override { return "Engine Harness"; }
    bool GetCalibrationData(EngineContext*, std::string&) override { return false; }
    bool SetCalibrationData(EngineContext*, const std::string&) override { return false; }
    int GetIdentityFamilyCode() override { return 0; }
    int GetIdentityMemberCode() override { return 0; }
    bool EnablesEngineFileSetup() override { return false; }
    int GetPerformancePoolSetting() override { return performancePoolCapacity; }
    bool HasPerformanceVectorEG() override { return performanceVectorEG; }
    bool HasTumbraPhysics() override { return tumbraPhysics; }
    bool HasEnvelopeMacroModifiers() override { return envelopeMacros; }
    bool HasPitchLfoMacroModifiers() override { return pitchLfoMacros; }
    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext* context) override
    {
        return midiHandler ? midiHandler(context) : nullptr;
    }

    int performancePoolCapacity = 0;
    bool performanceVectorEG = false;
    bool tumbraPhysics = false;
    bool envelopeMacros = false;
    bool pitchLfoMacros = false;
    std::function<std::unique_ptr<ProductMidiHandler>(EngineContext*)> midiHandler;
};

// A running engine context of its own root folder and product, with the processor clock
// and class that its budgets are made from, and no object server. Made one at a time.
class TestEngine
{
public:
    struct Options
    {
        double clockMHz = 2000.0;
        int32_t cpuClass = 2;
        bool threaded = false;
        int32_t serverPort = 0;
        uint32_t precacheSizeMiB = 0;
        // Performances the pool holds before it purges unused ones; 0 for no limit.
        int performancePoolCapacity = 0;
        // Whether the performances run their vector envelope through the context's pool.
        bool performanceVectorEG = false;
        // Whether the performances' XY physics moves its ball and hears their routed events.
        bool tumbraPhysics = false;
        // Whether programs have the envelope ("Attack" .. "Release") and the pitch LFO
        // ("Pitch LFO Intensity", "Pitch LFO Frequency") macros.
        bool envelopeMacros = false;
        bool pitchLfoMacros = false;
    };
    // Makes the product's handler of SysEx and program changes.
    using MidiHandlerMaker = std::function<std::unique_ptr<ProductMidiHandler>(EngineContext*)>;

    TestEngine();
    explicit TestEngine(const Options& options, MidiHandlerMaker midiHandler = MidiHandlerMaker());
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    EngineContext& GetContext() { return *context; }
    EngineContext* operator->() { return context.get(); }
    const std::filesystem::path& GetRoot() const { return root; }
    // Deletes the context (teardown) before the engine object goes.
    void Destroy() { context.reset(); }

private:
    std::filesystem::path root;
    HarnessProduct product;
    std::unique_ptr<EngineContext> context;
};

} // namespace Corvane::Testing
