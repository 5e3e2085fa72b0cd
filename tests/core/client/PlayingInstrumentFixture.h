#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Client.h"
#include "ContextWriteLock.h"
#include "DynamicProgramPatch.h"
#include "EngineContext.h"
#include "LoopbackInstrument.h"
#include "NullAudioDriver.h"
#include "PerformanceSelect.h"
#include "Program.h"
#include "QmtManager.h"
#include "Server.h"
#include "ServerTestSupport.h"
#include "SystemPreferences.h"
#include "TestVoiceModel.h"
#include "ValueKinds.h"

namespace Corvane::Testing {

// Polls until the condition holds; the bound only ends a test that would hang.
inline bool PlayedEventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A loopback instrument in a sound library of its own, with a client to connect to it, set to
// play notes the way the tests count them: an outgoing performance fades as soon as its keys
// are up, stealing for a measured overload is off, since that follows how busy the machine
// is, not the notes, and the tests wait for the blocks they count, not for the clock.
class PlayingInstrumentFixture : public ::testing::Test
{
protected:
    // The engine's blocks come this many times as fast as the sample rate has them, so
    // that fades and transitions of so many blocks pass without waiting their real time.
    static constexpr int kEngineSpeed = 8;

    explicit PlayingInstrumentFixture(const std::string& rootName)
        : root(std::filesystem::temp_directory_path() / (rootName + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(root);
        instrument = std::make_unique<Tessary::Instrument::LoopbackInstrument>(
            FindFreePortPair(), std::filesystem::canonical(root).string());
        instrument->GetDriver().SetSpeed(kEngineSpeed);
        client = std::make_unique<Client>();
        client->SetShortDeadlineMs(1000);
        client->SetLongDeadlineMs(4000);
        ContextWriteLock lock(&Context());
        SystemPreferences& preferences = *Context().GetSystemPreferences();
        preferences.GetQmtHoldTime().SetValue(IntValue(0), kChangeModeDirect);
        preferences.GetDebugSettings().GetEnableReactiveStealing().SetValue(IntValue(0), kChangeModeDirect);
    }
    ~PlayingInstrumentFixture() override
    {
        client.reset();
        instrument.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    EngineContext& Context() { return instrument->GetContext(); }
    QmtManager& Qmt() { return *Context().GetQmtManager(); }
    PerformanceSelect* Selector()
    {
        Server& server = instrument->GetServer();
        for (int i = 0; i < server.GetNumChildren(); ++i)
            if (auto* selector = dynamic_cast<PerformanceSelect*>(server.GetChild(i)))
                return selector;
        return nullptr;
    }
    // The program's patches become one patch of the test voice model.
    void PlayTheTestModel(Program& program)
    {
        Program::PatchList& patches = program.GetPatches();
        patches.DeleteAllChildObjects();
        patches.CreateChildObjects(-1, 1, kChangeModeDirect);
        patches.GetSlot(0)->GetTypeParameter().SetValue(IntValue(modelIndex), kChangeModeDirect);
    }

    int32_t modelIndex = TestVoiceModel::Register();
    const std::filesystem::path root;
    std::unique_ptr<Tessary::Instrument::LoopbackInstrument> instrument;
    std::unique_ptr<Client> client;
};

} // namespace Corvane::Testing
