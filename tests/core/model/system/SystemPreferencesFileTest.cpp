// The settings file: what is set in the preferences and the debug settings comes back
// after the engine stops and starts again on the same folder, and a writer killed in the
// middle of a write leaves a whole file of the old or the new preferences.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine.h"
#include "EngineContext.h"
#include "FileSystem.h"
#include "ObjectFile.h"
#include "SystemPreferences.h"
#include "TestEngine.h"
#include "ValueKinds.h"

namespace Corvane {
namespace {

// Turns on the two optional settings that Settings() dereferences through pointers, Convert
// Position and Physics Protocol. GetConvertPosition() is null when the product lacks that row, so
// the table could not be walked without them.
class FilesProduct : public Testing::HarnessProduct
{
public:
    bool EnablesEngineFileSetup() override { return true; }
    bool HasTumbraPhysics() override { return true; }
    bool HasMidiConvertPosition() override { return true; }
};

// The process id keeps test processes that run side by side apart. A leftover folder of the same
// name is deleted first, so two tests in one process need different names.
std::filesystem::path FreshFolder(const char* name)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string("tessary-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::unique_ptr<EngineContext> OpenEngine(const std::filesystem::path& root)
{
    return std::make_unique<EngineContext>(0, root.string(), 0, 0, 2000.0, 2, false, false);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Setting
{
    const char* name;
    std::function<Object&(SystemPreferences&)> object;
    Value value;
};

// Each value has to lie inside its setting's range and away from its default: a clipped value
// would not compare equal later, and a default would come back even if nothing were stored. Hold
// Time 9, for example, stands against a default of 10.
std::vector<Setting> Settings()
{
    return {
        {"Master Tune", [](SystemPreferences& p) -> Object& { return p.GetMasterTune(); }, IntValue(12)},
        {"Global Channel", [](SystemPreferences& p) -> Object& { return p.GetGlobalChannel(); }, IntValue(4)},
        {"Local Control", [](SystemPreferences& p) -> Object& { return p.GetLocalControl(); }, IntValue(0)},
        {"Midi Clock Source", [](SystemPreferences& p) -> Object& { return p.GetMidiClockSource(); }, IntValue(2)},
        {"QMT Hold Time", [](SystemPreferences& p) -> Object& { return p.GetQmtHoldTime(); }, IntValue(9)},
        {"Auto Power Off", [](SystemPreferences& p) -> Object& { return p.GetAutoPowerOff(); }, IntValue(0)},
        {"Velocity Curve", [](SystemPreferences& p) -> Object& { return p.GetVelocityCurve(); }, IntValue(8)},
        {"Aftertouch Curve", [](SystemPreferences& p) -> Object& { return p.GetAftertouchCurve(); }, IntValue(6)},
        {"Aftertouch Source", [](SystemPreferences& p) -> Object& { return p.GetAftertouchSource(); }, IntValue(1)},
        {"Convert Position", [](SystemPreferences& p) -> Object& { return *p.GetConvertPosition(); }, IntValue(1)},
        {"Transpose", [](SystemPreferences& p) -> Object& { return p.GetTranspose(); }, IntValue(-3)},
        {"Octave Shift", [](SystemPreferences& p) -> Object& { return p.GetOctaveShift(); }, IntValue(-2)},
        {"Scale Transpose", [](SystemPreferences& p) -> Object& { return p.GetPatchProgPerfTranspose(); }, IntValue(1)},
        {"Physics Protocol", [](SystemPreferences& p) -> Object& { return *p.GetPhysicsProtocol(); }, IntValue(5)},
        {"Network Node", [](SystemPreferences& p) -> Object& { return p.GetNetworkIpNode(); }, IntValue(77)},
        {"Server Name", [](SystemPreferences& p) -> Object& { return p.GetServerName(); }, TextValue("Loft")},
        {"Keyboard Type", [](SystemPreferences& p) -> Object& { return p.GetDebugSettings().GetKeyboardType(); },
         IntValue(2)},
    };
}

// Settings that the file does not keep: they start from their defaults again.
std::vector<Setting> Unkept()
{
    return {
        {"USB Gadget Mode", [](SystemPreferences& p) -> Object& { return p.GetUsbGadgetMode(); }, IntValue(0)},
        {"Max Voices To Start",
         [](SystemPreferences& p) -> Object& { return p.GetDebugSettings().GetMaxVoicesToStart(); }, IntValue(6)},
    };
}

TEST(SystemPreferencesFile, WhatIsSetComesBackAfterARestart)
{
    FilesProduct product;
    const std::filesystem::path root = FreshFolder("preferences-restart");
    std::string path;
    {
        std::unique_ptr<EngineContext> context = OpenEngine(root);
        path = context->GetEngine()->GetPreferencesFilePath();
        EXPECT_EQ(std::filesystem::path(path).filename(), "Corvane.preferences");
        SystemPreferences& preferences = *context->GetSystemPreferences();
        for (const Setting& setting : Settings()) {
            SCOPED_TRACE(setting.name);
            Object& object = setting.object(preferences);
            ASSERT_FALSE(ValuesEqual(object.GetValue(), setting.value)) << "a value other than the default";
            object.SetValue(setting.value, kChangeModeDirect);
        }
        for (const Setting& setting : Unkept())
            setting.object(preferences).SetValue(setting.value, kChangeModeDirect);
    } // the engine writes at its stop
    ASSERT_TRUE(std::filesystem::exists(path));

    std::unique_ptr<EngineContext> reopened = OpenEngine(root);
    SystemPreferences& preferences = *reopened->GetSystemPreferences();
    for (const Setting& setting : Settings()) {
        SCOPED_TRACE(setting.name);
        EXPECT_TRUE(ValuesEqual(setting.object(preferences).GetValue(), setting.value))
            << setting.object(preferences).GetValueText(false);
    }
    SystemPreferences defaults(nullptr);
    for (const Setting& setting : Unkept()) {
        SCOPED_TRACE(setting.name);
        EXPECT_TRUE(ValuesEqual(setting.object(preferences).GetValue(), setting.object(defaults).GetValue()));
    }
    EXPECT_EQ(reopened->GetEngine()->GetSettingsWriteCount(), 0) << "reading the file asks for no write";
    // The engine writes at its stop, so it has to go before its folder does. The reference
    // preferences dangles from here on.
    reopened.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

TEST(SystemPreferencesFile, ABrokenFileFallsBackToItsBackup)
{
    FilesProduct product;
    const std::filesystem::path root = FreshFolder("preferences-backup");
    std::string path;
    // Two runs are needed to get a backup. The first stop writes channel 6; the second run sets 9,
    // and its stop keeps the file with 6 as the backup. Reading 6 at the end therefore proves that
    // the backup was used: the file that gets broken held 9, and the default is 0.
    for (int channel : {6, 9}) {
        std::unique_ptr<EngineContext> context = OpenEngine(root);
        path = context->GetEngine()->GetPreferencesFilePath();
        context->GetSystemPreferences()->GetGlobalChannel().SetValue(IntValue(channel), kChangeModeDirect);
    }
    // The second stop kept the first file as the backup; the file itself is now broken.
    ASSERT_TRUE(std::filesystem::exists(path + ".bak"));
    {
        // Truncating leaves a file that exists but holds just these three bytes, so the fallback
        // is set off by a failed read and not by a missing file.
        std::ofstream broken(path, std::ios::binary | std::ios::trunc);
        broken << "\x0a\xff\xff";
    }
    std::unique_ptr<EngineContext> reopened = OpenEngine(root);
    EXPECT_EQ(reopened->GetSystemPreferences()->GetGlobalChannelValue(), 6);
    reopened.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// Generation g of the preferences: three settings derived from one number, so that a
// file of no generation (a default or a mixture) shows.
void SetGeneration(SystemPreferences& preferences, int32_t g)
{
    // g must not be negative. The tune runs from -50 to 50 and repeats after 101 generations; tune
    // + 50 gives back g % 101, so the other two can be checked from the tune alone. Generation 840
    // has 840 % 101 = 32: tune -18, channel 0, curve 5.
    const int32_t tune = g % 101 - 50;
    preferences.GetMasterTune().SetValue(IntValue(tune), kChangeModeDirect);
    preferences.GetGlobalChannel().SetValue(IntValue((tune + 50) % 16), kChangeModeDirect);
    preferences.GetVelocityCurve().SetValue(IntValue((tune + 50) % 9), kChangeModeDirect);
}

// The generation's tune, or -1000 when the three do not belong together.
int32_t GenerationTune(SystemPreferences& preferences)
{
    // The defaults are caught as well: tune 0 asks for channel 50 % 16 = 2 and curve 50 % 9 = 5,
    // but they stand at 0 and 3, so the answer is -1000, a number outside the tune's range.
    const int32_t tune = IntOfValue(preferences.GetMasterTune().GetValue());
    const bool whole = IntOfValue(preferences.GetGlobalChannel().GetValue()) == (tune + 50) % 16
                       && IntOfValue(preferences.GetVelocityCurve().GetValue()) == (tune + 50) % 9;
    return whole ? tune : -1000;
}

TEST(SystemPreferencesFile, AWriterKilledMidWriteLeavesAWholeOldOrNewFile)
{
    const std::filesystem::path folder = FreshFolder("preferences-kill");
    const std::string path = (folder / "Corvane.preferences").string();
    SystemPreferences first(nullptr);
    // Generation 0 is on disk before the first kill, so a child that dies before it finishes a
    // save still leaves something whole to read. Its tune, -50, marks rounds in which no newer
    // generation was seen.
    SetGeneration(first, 0);
    ASSERT_TRUE(SaveWithBackup(first, path));

    // Kill within about two and a half saves, so that kills land in every step of one.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SaveWithBackup(first, path));
    const auto saveUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 5;
    // The average save time sets the longest delay, within 2 to 60 ms: 4000 us gives 10000, 300 us
    // would give 750 and is raised to 2000, and 40000 us would give 100000 and is cut to 60000.
    const int maxDelayUs = int(std::clamp<int64_t>(saveUs * 5 / 2, 2000, 60000));

    std::mt19937 random(18101);
    std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
    std::vector<int32_t> seen;
    constexpr int kRounds = 120;
    for (int round = 1; round <= kRounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30); // never outlive a stuck parent
            ::close(STDERR_FILENO);
            SystemPreferences writer(nullptr);
            // This loop has no exit, so the child never returns into the test framework; it ends
            // by the parent's SIGKILL or its own alarm. Round 1 starts at generation 7, tune -43,
            // and each later round starts 7 further on.
            for (int32_t g = round * 7;; ++g) {
                SetGeneration(writer, g);
                SaveWithBackup(writer, path);
            }
        }
        if (round % 10 == 0) {
            // Now and then the child gets whole saves done before it dies, so that new
            // generations show however slowly a child starts.
            for (int wait = 0; wait < 20000; ++wait) {
                // A new object for each try, so a failed read leaves no values behind for the
                // next. The sleeps add up to 10 s at most (20000 times 500 us), inside the child's
                // 30 s alarm.
                SystemPreferences probe(nullptr);
                if (ReadObjectFromFileImage(probe, ReadWholeFile(path), nullptr) && GenerationTune(probe) != -50)
                    break;
                ::usleep(500);
            }
        } else {
            ::usleep(useconds_t(delayUs(random)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The child's end has to be waited for before the read: a child still alive could change
        // the file underneath. This also reaps the process.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        SystemPreferences back(nullptr);
        // Reads the file itself without the fallback to its backup, so a damaged main file fails
        // here even when the .bak is whole.
        ASSERT_TRUE(ReadObjectFromFileImage(back, ReadWholeFile(path), nullptr))
            << "round " << round << ": the file itself reads";
        const int32_t tune = GenerationTune(back);
        ASSERT_NE(tune, -1000) << "round " << round << ": one generation";
        seen.push_back(tune);
    }
    // Had all 120 rounds seen generation 0, no kill would have followed a finished save, and the
    // rounds above would prove little.
    EXPECT_NE(std::count(seen.begin(), seen.end(), -50), kRounds) << "new generations were seen too";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace Corvane
