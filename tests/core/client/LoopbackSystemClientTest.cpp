// The system settings and meters as a client of the loopback instrument meets them over
// tcp: the version text, meters that move while the engine runs, and preferences that
// the instrument still has after it was stopped and started again on the same folder.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Client.h"
#include "EngineFixture.h"
#include "LoopbackInstrument.h"
#include "ServerTestSupport.h"
#include "ValueKinds.h"

namespace Corvane::Testing {
namespace {

using Tessary::Instrument::LoopbackInstrument;

class ValueChangeCounter : public Object::Listener
{
public:
    void ObjectValueChanged(Object*, int) override { changes.fetch_add(1); }
    std::atomic<int> changes{0};
};

class LoopbackSystemClient : public ::testing::Test
{
protected:
    LoopbackSystemClient()
    {
        std::filesystem::create_directories(root);
        Start();
    }
    ~LoopbackSystemClient() override
    {
        client.reset();
        instrument.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void Start()
    {
        instrument =
            std::make_unique<LoopbackInstrument>(FindFreePortPair(), std::filesystem::canonical(root).string());
        client = std::make_unique<Client>();
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
        connected = client->Connect("Tessary", "1.0.0", "127.0.0.1", instrument->GetPort(), "") == Client::kConnected;
    }
    // The instrument stops (and writes its settings) and starts again on the same folder.
    void Restart()
    {
        client->Disconnect();
        client.reset();
        instrument.reset();
        Start();
    }
    ObjectReference Get(const std::string& path)
    {
        ObjectReference object = client->GetObjectByPath(path);
        EXPECT_NE(object, nullptr) << path;
        return object;
    }

    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessary-client-system-" + std::to_string(::getpid()));
    std::unique_ptr<LoopbackInstrument> instrument;
    std::unique_ptr<Client> client;
    bool connected = false;
};

TEST_F(LoopbackSystemClient, TheVersionAndTheMetersAreReadAndTheMetersMoveAsTheEngineRuns)
{
    ASSERT_TRUE(connected);
    ObjectReference version = Get("|System Preferences|Version|Version");
    ASSERT_NE(version, nullptr);
    ASSERT_TRUE(client->Checkpoint(10000));
    EXPECT_EQ(version->GetValue().ToText(), "unknown");

    for (const char* path :
         {"|Meters|Current Tempo", "|Meters|Tempo LED", "|Meters|Voice Count", "|Meters|Disk Throughput",
          "|Meters|Patch Slot Count", "|System Preferences|Using Ext Clock"})
        EXPECT_NE(Get(path), nullptr);

    // Figures of the engine and of the disk, published by the meters' timers. With no voice
    // sounding the driver's thread renders the blocks alone, so the figure that moves is the
    // engine's total, not the audio threads'.
    ObjectReference mixer = Get("|Meters|Mixer Thread Usage");
    ObjectReference average = Get("|Meters|Average Total CPU Usage");
    ObjectReference storage = Get("|Meters|Available Storage");
    ASSERT_TRUE(mixer != nullptr && average != nullptr && storage != nullptr);
    ValueChangeCounter averageChanges;
    average->AddListener(&averageChanges);
    // Several new figures arrive while the blocks run (bounded wait).
    EXPECT_TRUE(WaitFor([&] { return averageChanges.changes.load() >= 3; }));
    EXPECT_TRUE(WaitFor([&] { return IntOfValue(average->GetValue()) > 0; }));
    EXPECT_TRUE(WaitFor([&] { return IntOfValue(storage->GetValue()) > 0; }));
    average->RemoveListener(&averageChanges);
    EXPECT_GT(instrument->GetContext().GetBlockCounter(), 0u);
    client->Disconnect();
}

TEST_F(LoopbackSystemClient, PreferencesSetByAClientOutliveARestart)
{
    ASSERT_TRUE(connected);
    struct Setting
    {
        const char* path;
        int32_t value;
    };
    const Setting settings[] = {
        {"|System Preferences|Master Tune", -12},
        {"|System Preferences|Global Channel", 5},
        {"|System Preferences|Midi Clock Source", 1},
        {"|System Preferences|Velocity Curve", 7},
    };
    for (const Setting& setting : settings) {
        ObjectReference object = Get(setting.path);
        ASSERT_NE(object, nullptr);
        ASSERT_NE(IntOfValue(object->GetValue()), setting.value) << setting.path << ": not the default";
        object->SetValue(IntValue(setting.value), 2);
        ASSERT_TRUE(WaitFor([&] { return IntOfValue(object->GetValue()) == setting.value; })) << setting.path;
    }
    ASSERT_TRUE(client->Checkpoint(10000));

    Restart();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(client->Checkpoint(10000));
    for (const Setting& setting : settings) {
        ObjectReference object = Get(setting.path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(IntOfValue(object->GetValue()), setting.value) << setting.path;
    }
    ObjectReference text = Get("|System Preferences|Master Tune");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetValueText(text->GetValue()), "-12 cents (436.96 Hz)");
    client->Disconnect();
}

} // namespace
} // namespace Corvane::Testing
