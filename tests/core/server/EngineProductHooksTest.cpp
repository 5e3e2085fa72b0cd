// The product's hooks into the engine: its audio extension (made and initialised when the
// engine starts, shown below the object server before the system preferences, handed the
// system-exclusive messages that nothing else answers, run in every mixer phase, deleted at
// the stop), and its per-block hook with the buffer that the engine keeps for it.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineFixture.h"
#include "MidiMessage.h"
#include "OfflineBlockStepper.h"
#include "ProductAudioExtension.h"
#include "ProductMidiHandler.h"
#include "SystemPreferences.h"
#include "WMQServer.h"

namespace Corvane {
namespace {

// What the hooks saw, kept apart from the objects that the engine deletes.
struct HookLog
{
    std::atomic<int> initialised{0};
    std::atomic<bool> hadParentAtInitialise{false};
    std::atomic<int> mixerPhases{0};
    std::atomic<std::thread::id> mixerThread{};
    std::atomic<int> blocks{0};
    std::atomic<std::thread::id> blockThread{};
    std::atomic<EngineContext*> blockContext{nullptr};
    std::atomic<ProductBlockBuffer*> blockBuffer{nullptr};
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sysEx; // guarded by mutex
    std::vector<std::string> deleted; // guarded by mutex

    void NoteDeleted(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleted.push_back(what);
    }
};

class RecordingExtension : public ProductAudioExtension
{
public:
    RecordingExtension(EngineContext* context, HookLog& hookLog)
        : ProductAudioExtension("Product Audio", context), log(hookLog)
    {
    }
    ~RecordingExtension() override { log.NoteDeleted("extension"); }
    void Initialise() override
    {
        log.hadParentAtInitialise.store(GetParent() != nullptr);
        ++log.initialised;
    }
    void HandleSysEx(const MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.sysEx.emplace_back(message.GetData(), message.GetData() + message.GetLength());
    }
    void ProcessMixer() noexcept override
    {
        log.mixerThread.store(std::this_thread::get_id());
        ++log.mixerPhases;
    }

private:
    HookLog& log;
};

class RecordingBlockBuffer : public ProductBlockBuffer
{
public:
    explicit RecordingBlockBuffer(HookLog& hookLog) : log(hookLog) {}
    ~RecordingBlockBuffer() override { log.NoteDeleted("block buffer"); }

private:
    HookLog& log;
};

// Takes the SysEx of its own manufacturer id, as a product's handler does.
class OwnSysExHandler : public ProductMidiHandler
{
public:
    static constexpr uint8_t kOwnManufacturer = 0x7D;
    bool HandleSysEx(const MidiMessage& message) override
    {
        return message.GetLength() > 1 && message.GetData()[1] == kOwnManufacturer;
    }
};

class HookProduct : public Testing::RuntimeTestProduct
{
public:
    HookProduct() { usesPreferenceFiles = false; }
    std::unique_ptr<ProductAudioExtension> CreateAudioExtension(EngineContext* context) override
    {
        auto made = std::make_unique<RecordingExtension>(context, log);
        extension = made.get();
        return made;
    }
    std::unique_ptr<ProductBlockBuffer> CreateBlockBuffer(EngineContext*) override
    {
        auto made = std::make_unique<RecordingBlockBuffer>(log);
        buffer = made.get();
        return made;
    }
    void ProcessBlock(EngineContext* context, ProductBlockBuffer* blockBuffer) override
    {
        log.blockContext.store(context);
        log.blockBuffer.store(blockBuffer);
        log.blockThread.store(std::this_thread::get_id());
        ++log.blocks;
    }
    std::unique_ptr<ProductMidiHandler> CreateMidiHandler(EngineContext*) override
    {
        return std::make_unique<OwnSysExHandler>();
    }

    HookLog log;
    RecordingExtension* extension = nullptr;
    RecordingBlockBuffer* buffer = nullptr;
};

class EngineProductHooks : public Testing::EngineFixtureWith<HookProduct>
{};

TEST_F(EngineProductHooks, TheAudioExtensionStartsWithTheEngineBeforeThePreferencesAndGoesAtItsStop)
{
    auto context = MakeEngine(0, false);
    Engine* engine = context->GetEngine();
    ASSERT_NE(product.extension, nullptr);
    EXPECT_EQ(engine->GetProductAudioExtension(), product.extension);
    EXPECT_EQ(product.log.initialised.load(), 1);
    EXPECT_FALSE(product.log.hadParentAtInitialise.load()) << "initialised before it joins the server";
    WMQServer* server = context->GetServer();
    ASSERT_NE(server, nullptr);
    const int extensionIndex = server->IndexOfChild(product.extension);
    const int preferencesIndex = server->IndexOfChild(engine->GetSystemPreferences());
    ASSERT_GE(extensionIndex, 0);
    EXPECT_LT(extensionIndex, preferencesIndex);
    EXPECT_EQ(engine->GetProductBlockBuffer(), product.buffer);

    // The stop deletes the extension; the buffer goes with the engine, after it.
    context.reset();
    const std::vector<std::string> expected = {"extension", "block buffer"};
    EXPECT_EQ(product.log.deleted, expected);
}

TEST_F(EngineProductHooks, SysExThatNothingElseAnswersReachesTheAudioExtension)
{
    auto context = MakeEngine(0, false);
    Engine* engine = context->GetEngine();
    engine->GetSystemPreferences()->GetGlobalChannel().SetValue(IntValue(5), kChangeModeDirect);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool reachesExtension;
    };
    const Case cases[] = {
        {"another maker's message", {0xF0, 0x41, 0x10, 0x42, 0xF7}, true},
        {"the product handler's own", {0xF0, OwnSysExHandler::kOwnManufacturer, 0x01, 0xF7}, false},
        {"identity request to all", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, false},
        {"identity request to the global channel", {0xF0, 0x7E, 0x05, 0x06, 0x01, 0xF7}, false},
        {"identity request to another channel", {0xF0, 0x7E, 0x04, 0x06, 0x01, 0xF7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(product.log.mutex);
            product.log.sysEx.clear();
        }
        engine->HandleIncomingMidiMessage(nullptr, MidiMessage(c.bytes.data(), int32_t(c.bytes.size())));
        std::lock_guard<std::mutex> lock(product.log.mutex);
        if (c.reachesExtension) {
            ASSERT_EQ(product.log.sysEx.size(), 1u);
            EXPECT_EQ(product.log.sysEx[0], c.bytes);
        } else {
            EXPECT_TRUE(product.log.sysEx.empty());
        }
    }
}

class EngineProductBlockHooks : public Testing::EngineFixtureWith<HookProduct>,
                                public ::testing::WithParamInterface<bool>
{};

TEST_P(EngineProductBlockHooks, EveryBlockRunsThePerBlockHookWithItsBufferAndTheMixerHook)
{
    const bool threaded = GetParam();
    auto context = MakeEngine(0, threaded);
    Testing::OfflineBlockStepper stepper(*context);
    stepper.Start();
    constexpr int kBlocks = 8;
    stepper.Render(kBlocks);
    stepper.StopDriver();
    EXPECT_EQ(product.log.blocks.load(), kBlocks);
    EXPECT_EQ(product.log.blockContext.load(), context.get());
    EXPECT_EQ(product.log.blockBuffer.load(), product.buffer);
    EXPECT_EQ(product.log.blockThread.load(), std::this_thread::get_id()) << "on the audio owner thread";
    EXPECT_EQ(product.log.mixerPhases.load(), kBlocks);
    if (threaded)
        EXPECT_NE(product.log.mixerThread.load(), std::this_thread::get_id()) << "on the mixer thread";
    else
        EXPECT_EQ(product.log.mixerThread.load(), std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineProductBlockHooks, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Threaded" : "SingleThreaded"); });

// The base product makes neither, and the engine runs without them.
class EngineWithoutProductHooks : public Testing::EngineFixture
{};

TEST_F(EngineWithoutProductHooks, TheBaseProductMakesNoExtensionAndNoBuffer)
{
    auto context = MakeEngine(0, false);
    Engine* engine = context->GetEngine();
    EXPECT_EQ(engine->GetProductAudioExtension(), nullptr);
    EXPECT_EQ(engine->GetProductBlockBuffer(), nullptr);
    Testing::OfflineBlockStepper stepper(*context);
    stepper.Start();
    stepper.Render(2);
    stepper.StopDriver();
    EXPECT_EQ(context->GetBlockCounter(), 2u);
    const uint8_t sysEx[] = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    engine->HandleIncomingMidiMessage(nullptr, MidiMessage(sysEx, 5));
}

} // namespace
} // namespace Corvane
