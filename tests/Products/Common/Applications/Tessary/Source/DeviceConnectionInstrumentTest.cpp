// The application against the loopback instrument: the tessary-instrument program runs as
// a process of its own on port 50000, where the application connects, and the network
// discovery reports it as DNS-SD would (the replies played by the network tests' fake of
// the DNS-SD library). The program's tests therefore run one at a time. The instrument
// runs apart because in this process it would share the process-wide ZeroMQ context,
// which the application's shutdown ends.
#include "AppFixture.h"
#include "CommonProductClient.h"
#include "TransferBankThread.h"
#include "FakeDnsSd.h"
#include "RemoteFileSystem.h"
#include "TestPorts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

using namespace AppTest;
using WidgetTest::Pump;
using WidgetTest::PumpUntil;

namespace
{
constexpr const char* kInstance = "Tavu strelline Studio";
// A loopback address of the instrument's own: the fixed ports lie in the kernel's ephemeral
// range, where another process's outgoing connection on 127.0.0.1 may hold them as its local
// port for as long as it lasts.
constexpr const char* kHost = "127.0.0.2";
// DNS-SD's form of the host, with the final dot.
constexpr const char* kDottedHost = "127.0.0.2.";
// A connection that fails every attempt takes five identification deadlines.
constexpr int kConnectBoundMs = 30000;
constexpr int kStartBoundMs = 60000;
constexpr int kStopBoundMs = 10000;
// The port of an instrument that is announced but never reached.
constexpr int kOtherPort = 50010;
// What the loopback instrument prints for each device request.
constexpr const char* kActivityAllowedLine = "product: activity allowed, voices stolen\n";
constexpr const char* kPopupRemovedLine = "product: popup removed\n";
constexpr const char* kRebootLine = "product: reboot requested";
// The progress messages of a send's steps: its removal of the instrument's bank, and the
// step right after it that gets the bank folder.
constexpr const char* kRemovingStep = "Removing current user bank if present";
constexpr const char* kSendingStep = "Sending bank to synth";

// Mounts a memory file system of that many bytes at the folder, seen by this process alone
// (a mount namespace of its own). Only async-signal-safe calls: it runs between fork and exec.
bool MountPrivateDisk(const char* folder, const char* options)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && ::mount("tmpfs", folder, "tmpfs", 0, options) == 0;
}

std::string DiskOptions(uint64_t bytes)
{
    return "size=" + std::to_string(bytes);
}

// Whether this machine lets a process mount a disk of its own (root, or the capability).
bool CanMountPrivateDisk(const juce::File& folder)
{
    const std::string path = folder.getFullPathName().toStdString();
    const std::string options = DiskOptions(1 << 20);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(MountPrivateDisk(path.c_str(), options.c_str()) ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run of the tessary-instrument program, on the application's port unless told another,
// its output in a file. It is stopped at the end, and killed when it does not stop. With
// diskBytes its root is a disk of that size of its own, which only it sees.
class InstrumentProcess
{
public:
    explicit InstrumentProcess(const juce::File& folder, int portToListen = ClientApplicationBase::kRequestPort,
                               uint64_t diskBytes = 0)
        : output(folder.getChildFile("instrument.out")), port(portToListen)
    {
        const std::string program = TESSARY_INSTRUMENT_PROGRAM;
        const std::string outputPath = output.getFullPathName().toStdString();
        const juce::File root = folder.getChildFile("root");
        const std::string rootPath = root.getFullPathName().toStdString();
        const std::string diskOptions = DiskOptions(diskBytes);
        if (diskBytes != 0)
            root.createDirectory();
        std::vector<std::string> arguments { program,  "--port", std::to_string(port), "--bind", kHost,
                                             "--root", rootPath };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The port is fixed: a program left behind by a test that crashed would hold it for
        // every later run, so the child dies with this process.
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            if (diskBytes != 0 && !MountPrivateDisk(rootPath.c_str(), diskOptions.c_str()))
                ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0
                || ::dup2(out, STDERR_FILENO) < 0)
                ::_exit(127);
            ::execve(program.c_str(), argv.data(), environ);
            ::_exit(127);
        }
    }

    ~InstrumentProcess()
    {
        if (!Stop())
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    InstrumentProcess(const InstrumentProcess&) = delete;
    InstrumentProcess& operator=(const InstrumentProcess&) = delete;

    juce::String Output() const { return output.loadFileAsString(); }

    // False when the program ends first or the bound passes.
    bool WaitForOutput(const juce::String& text, int boundMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
        while (!Output().contains(text))
        {
            if (HasEnded() || juce::Time::getMillisecondCounter() > deadline)
                return Output().contains(text);
            juce::Thread::sleep(20);
        }
        return true;
    }

    bool WaitUntilListening()
    {
        return WaitForOutput("listening on " + juce::String(kHost) + ":" + juce::String(port), kStartBoundMs);
    }

    // The lines of its output that are the line given (with or without its line end).
    int CountLines(const juce::String& line) const
    {
        const juce::String wanted = line.trimCharactersAtEnd("\n");
        int count = 0;
        for (const auto& written : juce::StringArray::fromLines(Output()))
            count += written == wanted ? 1 : 0;
        return count;
    }

    // As a machine that hangs, or a link that drops, and then comes back: the process
    // stops answering while its sockets stay open.
    void Stall() { ::kill(pid, SIGSTOP); }
    void Resume() { ::kill(pid, SIGCONT); }

    // As a crash or a pulled plug ends it: at once, without a goodbye.
    void Kill()
    {
        if (!HasEnded())
            ::kill(pid, SIGKILL);
        while (!HasEnded())
            juce::Thread::sleep(5);
    }

    // As the user stops it; true once it has ended.
    bool Stop()
    {
        if (HasEnded())
            return true;
        ::kill(pid, SIGTERM);
        // A stalled one takes the signal once it runs again.
        Resume();
        const auto deadline = juce::Time::getMillisecondCounter() + kStopBoundMs;
        while (!HasEnded() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(10);
        return HasEnded();
    }

private:
    // Collects the ended program, once.
    bool HasEnded()
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid)
            pid = -1;
        return pid <= 0;
    }

    const juce::File output;
    const int port;
    pid_t pid = -1;
};

class DeviceConnection : public AppFixture
{
protected:
    // The application connects to its fixed port: test runs of other build folders on this
    // machine, whose instruments would answer there, wait their turn.
    void SetUp() override
    {
        Corvane::Testing::HoldFixedPort(ClientApplicationBase::kRequestPort);
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        instrument.reset();
    }

    void StartInstrument(uint64_t diskBytes = 0)
    {
        // The instrument of a test process that was killed just before dies with it, but may
        // hold the port for a moment longer: a start that finds it taken is tried again.
        for (int attempt = 0;; ++attempt)
        {
            instrument =
                std::make_unique<InstrumentProcess>(folder.Get(), ClientApplicationBase::kRequestPort, diskBytes);
            if (instrument->WaitUntilListening() || attempt == kPortInUseAttempts
                || !instrument->Output().contains("already in use"))
                break;
            instrument.reset();
            juce::Thread::sleep(100);
        }
        ASSERT_TRUE(instrument->WaitUntilListening()) << instrument->Output();
    }
    static constexpr int kPortInUseAttempts = 50;

    // What DNS-SD reports of an instrument: found by the browse, then resolved to its host
    // and port.
    void Announce(const std::string& name, const std::string& host, int port = ClientApplicationBase::kRequestPort)
    {
        auto* browse = fake->Last(FakeDnsSd::Kind::browse);
        ASSERT_NE(nullptr, browse);
        ASSERT_TRUE(fake->DeliverBrowse(browse, kDNSServiceFlagsAdd, name));
        ASSERT_TRUE(fake->DeliverResolve(fake->Find(FakeDnsSd::Kind::resolve, name), host, (uint16_t) port, ""));
    }

    bool IsReady() { return Context().IsDeviceConnected() && !app->IsWaitingForSynth(); }

    // Starts the application and lets it connect to the one instrument announced.
    void ConnectThroughDiscovery()
    {
        Start();
        Announce(kInstance, kHost);
        ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    }

    Corvane::CommonProduct::CommonProductClient& Client() { return *Context().GetClient(); }

    // The instruments' items of the "Device" menu.
    std::vector<MenuItem> DeviceMenu()
    {
        juce::PopupMenu menu;
        app->BuildDeviceMenu(menu);
        return Items(menu);
    }

    // A window as it is on screen, for a look by eye.
    static void Screenshot(juce::Component& window, const juce::String& name)
    {
        const juce::File shots(TESSARY_SCREENSHOT_DIR);
        ASSERT_TRUE(shots.createDirectory());
        juce::Image image(juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        {
            juce::Graphics g(image);
            window.paintEntireComponent(g, true);
        }
        const juce::File file = shots.getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        ASSERT_TRUE(stream.openedOk() && png.writeImageToStream(image, stream)) << file.getFullPathName();
    }

    // A multisample of one zone of that many frames, saved and added to the BANK tab's bank.
    void AddMultiSampleOfOneZone(const juce::String& name, int frames)
    {
        TestAudio::AudioShape audio;
        audio.frames = frames;
        const juce::File wav = folder.Child(name + ".wav");
        ASSERT_TRUE(TestAudio::WriteAudioFile(wav, audio));
        juce::UndoManager undo;
        MultiSample document(undo);
        document.CreateAndAddKeyZone()->LoadSampleFile(wav, true);
        document.name = name;
        const juce::File path = folder.Child(name + ".tavumultisample");
        ASSERT_TRUE(document.SaveToFile(Context(), path));
        Main().GetBankEditor().AddMultiSamples({ path.getFullPathName() });
    }

    // Sends the BANK tab's bank; atStep runs on the transfer thread as the send shows the
    // progress message of that step, before its requests.
    bool SendBank(std::function<void()> atStep = nullptr, const juce::String& step = kSendingStep)
    {
        auto& bank = Main().GetBankEditor();
        TransferJob& job = bank.GetTransferThread().GetJob();
        const auto showMessage = job.onMessage;
        job.onMessage = [showMessage, atStep, step](const juce::String& text) {
            if (atStep && text == step)
                atStep();
            showMessage(text);
        };
        bank.SendBank();
        const bool ended = PumpUntil([&bank] { return !bank.IsTransferRunning(); }, kSendBoundMs);
        job.onMessage = showMessage;
        return ended && bank.GetLastTransferResult();
    }
    // A send that rides out stalls takes at most the tries' bound for each request.
    static constexpr int kSendBoundMs = 60000;

    // The box of an alert as the user sees it, for a look by eye.
    void ScreenshotOfWarning(const TestDialogs::Shown& shown, const juce::String& name)
    {
        auto window = CreateMessageBoxWindow(UserDialogs::Icon::warning, shown.title, shown.message, { "Ok" });
        Screenshot(*window, name);
    }

    ScopedFakeDnsSd fake;
    std::unique_ptr<InstrumentProcess> instrument;
};
} // namespace

// Compared in the tests by value; found by argument-dependent lookup.
namespace AppTest
{
bool operator==(const MenuItem& a, const MenuItem& b)
{
    return a.id == b.id && a.text == b.text && a.enabled == b.enabled && a.ticked == b.ticked;
}

void PrintTo(const MenuItem& item, std::ostream* os)
{
    *os << item.id << " \"" << item.text << "\"" << (item.enabled ? "" : " disabled") << (item.ticked ? " ticked" : "");
}
} // namespace AppTest

TEST_F(DeviceConnection, TheOneInstrumentDiscoveredIsConnectedAndReady)
{
    StartInstrument();
    ConnectThroughDiscovery();

    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(juce::String(kHost), Context().GetCurrentDeviceHost());
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ(1000, Client().GetShortDeadlineMs());
    EXPECT_EQ(4000, Client().GetLongDeadlineMs());
    EXPECT_EQ("m52730", Client().GetProductNameCode());
    // The framework's placeholder until a build fills it in.
    EXPECT_EQ(juce::String("unknown"), Context().GetDeviceVersionText());
    // After connecting, the instrument may play again and its popup is cleared.
    EXPECT_TRUE(instrument->WaitForOutput(kActivityAllowedLine, kConnectBoundMs)) << instrument->Output();
    EXPECT_TRUE(instrument->WaitForOutput(kPopupRemovedLine, kConnectBoundMs)) << instrument->Output();
    EXPECT_LT(instrument->Output().indexOf(kActivityAllowedLine), instrument->Output().indexOf(kPopupRemovedLine));

    EXPECT_FALSE(Main().GetConnectionView().isVisible());
    EXPECT_EQ((std::vector<MenuItem> { { 300, kInstance, true, true } }), DeviceMenu());
    EXPECT_TRUE(IsActive(ApplicationBase::kResetGlobalUtilitySettingsCommand));
    Main().SetMode(TessaryMainComponent::kMultisampleMode);
    Pump(50);
    Screenshot(*app->GetMainWindow(), "AppConnectedMultisampleTab");
    Main().SetMode(TessaryMainComponent::kBankMode);
    Pump(50);
    Screenshot(*app->GetMainWindow(), "AppConnectedBankTab");
}

TEST_F(DeviceConnection, AnInstrumentThatGoesAwayLeavesTheAppWaiting)
{
    StartInstrument();
    ConnectThroughDiscovery();
    auto& undo = Context().GetUndoManager();
    juce::ValueTree tree("T");
    undo.beginNewTransaction("Edit");
    tree.setProperty("x", 1, &undo);

    ASSERT_TRUE(instrument->Stop());
    ASSERT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }, kConnectBoundMs));
    EXPECT_TRUE(Client().IsDisconnected());
    EXPECT_EQ(juce::String(), Context().GetCurrentDeviceHost());
    EXPECT_EQ(juce::String(), Context().GetDeviceVersionText());
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Waiting for device..."), Main().GetConnectionView().statusLabel.getText());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(IsActive(ApplicationBase::kResetGlobalUtilitySettingsCommand));
    EXPECT_TRUE(dialogs->messages.empty());
}

// The mDNS daemon restarts (every browse ends with the service's error, and starts are
// refused until it is back), then the instrument is restarted: the application, which stayed
// connected meanwhile, finds it through the new browse and connects again by itself.
TEST_F(DeviceConnection, AfterTheDnsSdDaemonRestartsARestartedInstrumentIsConnectedAgain)
{
    StartInstrument();
    ConnectThroughDiscovery();
    auto* dropped = fake->Last(FakeDnsSd::Kind::browse);
    fake->SetServiceRunning(false);
    ASSERT_TRUE(fake->DeliverBrowse(dropped, 0, "", Bonjour::kServiceNotRunning));
    const int refused = fake->NumRefusedStarts();
    ASSERT_TRUE(PumpUntil([&] { return fake->NumRefusedStarts() > refused; }));
    fake->SetServiceRunning(true);
    ASSERT_TRUE(PumpUntil([&] {
        auto* last = fake->Last(FakeDnsSd::Kind::browse);
        return last != dropped && !last->deallocated;
    }));
    Pump(4 * Corvane::NetworkDiscovery::kReportDelayMs);
    EXPECT_TRUE(IsReady());

    ASSERT_TRUE(instrument->Stop());
    ASSERT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }, kConnectBoundMs));
    StartInstrument();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ((std::vector<MenuItem> { { 300, kInstance, true, true } }), DeviceMenu());
    EXPECT_TRUE(dialogs->messages.empty());
}

// The same instrument under a second name, so that the application takes it for another
// one: at a host text of its own (DNS-SD's form, with the final dot), or at the very host,
// as two instruments on one machine are announced.
struct OtherInstrumentCase
{
    const char* name;
    const char* otherHost;
};

void PrintTo(const OtherInstrumentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoosingAnother : public DeviceConnection, public ::testing::WithParamInterface<OtherInstrumentCase>
{
};

TEST_P(ChoosingAnother, InstrumentSwitchesOnceTheOldConnectionHasClosed)
{
    StartInstrument();
    ConnectThroughDiscovery();
    const char* otherName = "Tavu strelline Backstage";
    const char* otherHost = GetParam().otherHost;
    Announce(otherName, otherHost);
    ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 2; }));
    // Only the connected one is ticked.
    EXPECT_EQ((std::vector<MenuItem> { { 300, otherName, true, false }, { 301, kInstance, true, true } }),
              DeviceMenu());

    // The ticked one: nothing happens.
    app->MenuItemSelected(301);
    EXPECT_FALSE(app->IsDeviceSwitchPending());
    EXPECT_TRUE(Context().IsDeviceConnected());

    app->MenuItemSelected(300);
    EXPECT_TRUE(app->IsDeviceSwitchPending());
    EXPECT_TRUE(Context().IsDeviceBusy());
    for (const auto& item : DeviceMenu())
        EXPECT_FALSE(item.enabled) << item.text;

    ASSERT_TRUE(PumpUntil([this] { return IsReady() && !Context().IsDeviceBusy(); }, kConnectBoundMs));
    EXPECT_FALSE(app->IsDeviceSwitchPending());
    EXPECT_EQ(juce::String(otherHost), Context().GetCurrentDeviceHost());
    EXPECT_EQ(juce::String(otherName), Context().GetCurrentDeviceName());
    EXPECT_EQ((std::vector<MenuItem> { { 300, otherName, true, true }, { 301, kInstance, true, false } }),
              DeviceMenu());
    EXPECT_TRUE(dialogs->messages.empty());
}

INSTANTIATE_TEST_SUITE_P(, ChoosingAnother,
                         ::testing::Values(OtherInstrumentCase { "HostOfItsOwn", kDottedHost },
                                           OtherInstrumentCase { "SameHost", kHost }),
                         [](const ::testing::TestParamInfo<OtherInstrumentCase>& info) {
                             return std::string(info.param.name);
                         });

// The instrument chosen in the menu does not answer: the switch ends in the connection
// error, and the menu is back, unticked and enabled, for another choice.
TEST_F(DeviceConnection, ASwitchWhoseConnectionFailsGivesTheMenuBack)
{
    StartInstrument();
    ConnectThroughDiscovery();
    // Nothing listens there.
    const char* silentName = "Tavu strelline Backstage";
    const char* silentHost = "127.0.0.3";
    Announce(silentName, silentHost);
    ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 2; }));
    app->MenuItemSelected(300);
    ASSERT_TRUE(app->IsDeviceSwitchPending());

    ASSERT_TRUE(PumpUntil([this] { return !dialogs->messages.empty(); }, kConnectBoundMs));
    Pump(50);
    ASSERT_EQ(1u, dialogs->messages.size());
    EXPECT_EQ(juce::String("Connection Error"), dialogs->messages[0].title);
    EXPECT_EQ(juce::String("Unable to connect to the device\n\n127.0.0.3 responded with:\n'Error 4'"),
              dialogs->messages[0].message);
    EXPECT_FALSE(app->IsDeviceSwitchPending());
    EXPECT_FALSE(Context().IsDeviceBusy());
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ(juce::String(), Context().GetCurrentDeviceHost());
    EXPECT_EQ((std::vector<MenuItem> { { 300, silentName, true, false }, { 301, kInstance, true, false } }),
              DeviceMenu());
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String("Please select a device"), Main().GetConnectionView().statusLabel.getText());

    // The instrument it had is there to choose again.
    app->MenuItemSelected(301);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ(1u, dialogs->messages.size());
}

// Started while the mDNS daemon does not run, the window says so under its status, and
// takes it away once the daemon runs; a daemon that stops later is told the same way.
TEST_F(DeviceConnection, TheWindowSaysWhileTheDnsSdServiceIsNotThere)
{
    fake->SetServiceRunning(false);
    Start();
    auto& view = Main().GetConnectionView();
    const auto saysNoService = [&view] {
        return view.isVisible() && view.messageLabel.isVisible()
               && view.messageLabel.getText() == "mDNS service is not available.";
    };
    EXPECT_EQ(juce::String("Waiting for device..."), view.statusLabel.getText());
    EXPECT_TRUE(saysNoService());
    Screenshot(*app->GetMainWindow(), "AppWaitingWithoutDnsSd");

    fake->SetServiceRunning(true);
    ASSERT_TRUE(PumpUntil([&view] { return !view.messageLabel.isVisible(); }));
    EXPECT_EQ(juce::String("Waiting for device..."), view.statusLabel.getText());

    auto* browse = fake->Last(FakeDnsSd::Kind::browse);
    ASSERT_NE(nullptr, browse);
    fake->SetServiceRunning(false);
    ASSERT_TRUE(fake->DeliverBrowse(browse, 0, "", Bonjour::kServiceNotRunning));
    ASSERT_TRUE(PumpUntil(saysNoService));
    fake->SetServiceRunning(true);
    ASSERT_TRUE(PumpUntil([&view] { return !view.messageLabel.isVisible(); }));

    // Found again through the new browse, an instrument is connected as ever.
    StartInstrument();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(DeviceConnection, AFailedCheckFreesTheClientBeforeItsBoxIsShown)
{
    StartInstrument();
    Start();
    // Announced as a model whose code the instrument does not report. The second attempt
    // comes before the first one's box is handled, as a discovery report or a menu choice
    // may: each finds the client disconnected.
    const char* otherModel = "Tavu quorbit Studio";
    EXPECT_FALSE(app->ConnectToDevice(kHost, otherModel));
    EXPECT_TRUE(Client().IsDisconnected());
    EXPECT_FALSE(app->ConnectToDevice(kHost, otherModel));
    EXPECT_TRUE(Client().IsDisconnected());
    ASSERT_TRUE(PumpUntil([this] { return dialogs->messages.size() == 2; }));
    for (const auto& box : dialogs->messages)
        EXPECT_EQ(juce::String("Unable to communicate with device"), box.message);
    EXPECT_FALSE(Context().IsDeviceConnected());
}

// An instrument announced while it does not answer (not started yet, or gone without its
// goodbye): the failure shows once, and the real instrument is connected without a choice
// in the menu, whether the discovery reports it again or not. DNS-SD reports nothing when
// it comes back with the very records of the stale announcement.
struct AnsweringAgainCase
{
    const char* name;
    bool announcedAgain;
};

void PrintTo(const AnsweringAgainCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnsweringAgain : public DeviceConnection, public ::testing::WithParamInterface<AnsweringAgainCase>
{
};

TEST_P(AnsweringAgain, TheInstrumentIsConnectedAfterTheConnectionError)
{
    Start();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return !dialogs->messages.empty(); }, kConnectBoundMs));
    EXPECT_EQ(juce::String("Connection Error"), dialogs->messages[0].title);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ(juce::String(kHost), app->GetUnansweredDeviceHost());
    // A box of another host stays when this one answers.
    dialogs->ShowMessageBox(UserDialogs::Icon::warning, "Connection Error",
                            "Unable to connect to the device\n\n127.0.0.20 responded with:\n'Error 4'", "Ok");
    EXPECT_FALSE(dialogs->messages[0].closed);

    StartInstrument();
    if (GetParam().announcedAgain)
        Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ(juce::String(), app->GetUnansweredDeviceHost());
    ASSERT_EQ(2u, dialogs->messages.size());
    // Connected again by itself: the box that said it could not is taken down.
    EXPECT_TRUE(dialogs->messages[0].closed);
    EXPECT_FALSE(dialogs->messages[1].closed);
}

INSTANTIATE_TEST_SUITE_P(, AnsweringAgain,
                         ::testing::Values(AnsweringAgainCase { "AnnouncedAgain", true },
                                           AnsweringAgainCase { "SameRecordsNoEvent", false }),
                         [](const ::testing::TestParamInfo<AnsweringAgainCase>& info) {
                             return std::string(info.param.name);
                         });

// A watched instrument that answers while several are listed is left to the user's choice.
TEST_F(DeviceConnection, AnAnsweringInstrumentAmongSeveralWaitsForTheMenu)
{
    Start();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return !dialogs->messages.empty(); }, kConnectBoundMs));
    ASSERT_EQ(juce::String(kHost), app->GetUnansweredDeviceHost());
    // The second report decides afresh: with two listed nothing is connected or watched.
    Announce("Tavu strelline Backstage", kDottedHost);
    ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 2; }));
    EXPECT_EQ(juce::String(), app->GetUnansweredDeviceHost());
    StartInstrument();
    Pump(2 * DeviceAnswerWatch::kListenMs);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ(1u, dialogs->messages.size());
}

// A discovery report while the answer watch runs, which leaves the choice as it was (an
// instrument on another port listed beside it): the instrument watched is not tried again,
// which would hold the window for every attempt and end in a second box; the watch goes on
// and connects once the instrument answers.
TEST_F(DeviceConnection, AReportWhileTheAnswerWatchRunsTriesNothing)
{
    Start();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return !dialogs->messages.empty(); }, kConnectBoundMs));
    ASSERT_EQ(juce::String(kHost), app->GetUnansweredDeviceHost());

    Announce("Tavu strelline Other", kHost, kOtherPort);
    // The menu is filled from the report the application was given.
    ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 2; }));
    Pump(50);
    EXPECT_EQ(1u, dialogs->messages.size());
    EXPECT_EQ(juce::String(kHost), app->GetUnansweredDeviceHost());
    EXPECT_FALSE(Context().IsDeviceConnected());

    StartInstrument();
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ(1u, dialogs->messages.size());
}

// The instrument stops answering for a while and then answers again, while DNS-SD reports
// nothing new (the mDNS daemon announces it all along): the application notices the lost
// connection, waits without trying and without a box while the instrument is stalled, and
// connects again by itself to the instrument it had, within a few seconds of its answer,
// also when another one is listed. Meanwhile the window asks for a choice only where there
// is one: an instrument on another port is none.
struct StallCase
{
    const char* name;
    // Listed beside it; null for none.
    const char* otherName;
    const char* otherHost;
    int otherPort;
    // What the window says while the connection is down.
    const char* status;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class StalledInstrument : public DeviceConnection, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(StalledInstrument, IsConnectedAgainOnceItAnswers)
{
    StartInstrument();
    ConnectThroughDiscovery();
    const auto& c = GetParam();
    if (c.otherName != nullptr)
    {
        Announce(c.otherName, c.otherHost, c.otherPort);
        ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 2; }));
    }
    ASSERT_TRUE(PumpUntil([this] { return instrument->CountLines(kActivityAllowedLine) == 1; }, kConnectBoundMs));

    instrument->Stall();
    ASSERT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }, kConnectBoundMs));
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String(c.status), Main().GetConnectionView().statusLabel.getText());
    EXPECT_EQ(juce::String(kHost), app->GetUnansweredDeviceHost());
    // Its port still takes connections, but nothing answers there: no attempt, no box.
    Pump(2 * DeviceAnswerWatch::kListenMs);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_TRUE(dialogs->messages.empty());

    instrument->Resume();
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    EXPECT_EQ(juce::String(kHost), Context().GetCurrentDeviceHost());
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_FALSE(Main().GetConnectionView().isVisible());
    EXPECT_EQ(juce::String(), app->GetUnansweredDeviceHost());
    EXPECT_TRUE(dialogs->messages.empty());
    // A new connection, which asks the instrument again what every connection asks.
    EXPECT_TRUE(PumpUntil([this] { return instrument->CountLines(kActivityAllowedLine) == 2; }, kConnectBoundMs))
        << instrument->Output();
}

INSTANTIATE_TEST_SUITE_P(, StalledInstrument,
                         ::testing::Values(StallCase { "Alone", nullptr, nullptr, 0, "Waiting for device..." },
                                           StallCase { "BesideAnother", "Tavu strelline Backstage", kDottedHost,
                                                       ClientApplicationBase::kRequestPort, "Please select a device" },
                                           // Listed greyed, never contacted: nothing need listen there.
                                           StallCase { "BesideOneOnAnotherPort", "Tavu strelline Other", kHost,
                                                       kOtherPort, "Waiting for device..." }),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// Two instruments on one machine, one of them on a port other than the application's: the
// application would reach the other one there. It lists it greyed with the reason, never
// connects to it, never names it for the instrument it reaches, and connects by itself to
// that one, the only one it can reach.
TEST_F(DeviceConnection, AnInstrumentOnAnotherPortIsListedButNeverReached)
{
    StartInstrument();
    const juce::File otherFolder = folder.Get().getChildFile("other");
    ASSERT_TRUE(otherFolder.createDirectory());
    const int otherPort = Corvane::Testing::FindFreePortPair();
    InstrumentProcess other(otherFolder, otherPort);
    ASSERT_TRUE(other.WaitUntilListening()) << other.Output();
    const char* otherName = "Tavu strelline Other";
    const juce::String greyed =
        juce::String(otherName) + " (port " + juce::String(otherPort) + ": Tessary reaches port 50000 only)";
    Start();

    // Alone in the list, it is not connected by itself, and there is nothing to choose.
    Announce(otherName, kHost, otherPort);
    ASSERT_TRUE(PumpUntil([this] { return DeviceMenu().size() == 1; }));
    Pump(4 * Corvane::NetworkDiscovery::kReportDelayMs);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ((std::vector<MenuItem> { { 300, greyed, false, false } }), DeviceMenu());
    EXPECT_EQ(juce::String("Waiting for device..."), Main().GetConnectionView().statusLabel.getText());
    EXPECT_FALSE(Main().GetConnectionView().messageLabel.isVisible());
    // Nor when its greyed item is chosen after all.
    app->MenuItemSelected(300);
    Pump(50);
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_TRUE(dialogs->messages.empty());

    // The instrument of the application's port listed beside it is the only one it can
    // reach, and is connected by itself.
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    ASSERT_EQ(2u, DeviceMenu().size());
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ((std::vector<MenuItem> { { 300, greyed, false, false }, { 301, kInstance, true, true } }), DeviceMenu());
    Main().SetMode(TessaryMainComponent::kBankMode);
    Pump(50);
    Screenshot(*app->GetMainWindow(), "AppOneReachableBesideAGreyedOneConnects");
    // Choosing the other one leaves the connection as it is.
    app->MenuItemSelected(300);
    Pump(50);
    EXPECT_FALSE(app->IsDeviceSwitchPending());
    EXPECT_TRUE(IsReady());
    EXPECT_EQ(juce::String(kInstance), Context().GetCurrentDeviceName());
    EXPECT_EQ(juce::String("Connected to ") + kInstance,
              Main().GetBankEditor().GetOverview().GetConnectionLabel().getText());
    EXPECT_TRUE(dialogs->messages.empty());
    // Nothing ever reached the other instrument.
    EXPECT_FALSE(other.Output().contains("product:")) << other.Output();
}

// This program registers no command 1, so no menu reaches it; the application still
// performs it. The loopback instrument keeps no factory defaults, so the recall changes
// nothing there; the settings write that follows leaves its file.
TEST_F(DeviceConnection, ResettingTheGlobalSettingsWritesTheInstrumentsSettings)
{
    StartInstrument();
    ConnectThroughDiscovery();
    const juce::File settingsFile = folder.Get().getChildFile("root/Internal/Corvane.preferences");
    ASSERT_FALSE(settingsFile.exists());

    // Cancel: nothing is sent.
    dialogs->answers = { 0 };
    ASSERT_TRUE(app->perform(ApplicationBase::kResetGlobalUtilitySettingsCommand));
    ASSERT_EQ(1u, dialogs->twoButtonQuestions.size());
    const auto box = dialogs->twoButtonQuestions[0];
    EXPECT_EQ(UserDialogs::Icon::question, box.icon);
    EXPECT_EQ(juce::String("Reset Global Utility Settings"), box.title);
    EXPECT_EQ(juce::String("This will reset all the global settings (listed under Utility) to factory defaults. "
                           "Continue?"),
              box.message);
    // The library's default buttons, "OK" and "Cancel".
    EXPECT_EQ(juce::String("|"), box.button);
    EXPECT_FALSE(settingsFile.exists());

    dialogs->answers = { 1 };
    ASSERT_TRUE(app->perform(ApplicationBase::kResetGlobalUtilitySettingsCommand));
    EXPECT_TRUE(settingsFile.existsAsFile());
    EXPECT_TRUE(Context().IsDeviceConnected());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(DeviceConnection, TheUsbNetworkChangeRestartsTheInstrumentAndDisconnects)
{
    StartInstrument();
    ConnectThroughDiscovery();

    dialogs->answers = { 1 };
    app->postMessage(new ClientApplicationBase::InternalMessage(ClientApplicationBase::kUsbNetworkChangeMessage,
                                                                "TAVU strelline Studio"));
    ASSERT_TRUE(PumpUntil([this] { return !dialogs->twoButtonQuestions.empty(); }));
    const auto box = dialogs->twoButtonQuestions[0];
    EXPECT_EQ(UserDialogs::Icon::warning, box.icon);
    EXPECT_EQ(juce::String("USB Network Change Required for strelline Studio"), box.title);
    EXPECT_EQ(juce::String("This Tessary is using RNDIS for network communications. NCM is now required. To correct "
                           "this, please:\n\n  1. If you have been editing a sound, save it before continuing.\n  2. "
                           "Press OK.\n\nThe USB Network setting (on the MIDI & USB page under UTILITY) will be "
                           "changed to NCM, and the instrument will restart. When the restart is complete, the "
                           "Tessary will re-connect automatically."),
              box.message);
    EXPECT_EQ(juce::String("OK|Quit"), box.button);

    ASSERT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }));
    EXPECT_TRUE(Client().IsDisconnected());
    EXPECT_TRUE(instrument->WaitForOutput(kRebootLine, kConnectBoundMs)) << instrument->Output();
}

// Each way a connection fails, with the box the user sees.
struct ConnectionErrorCase
{
    const char* name;
    bool instrumentRuns;
    // As the discovery reports it.
    const char* instanceName;
    const char* title;
    const char* message;
};

// Test names carry the printed case.
void PrintTo(const ConnectionErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionErrorBox : public DeviceConnection, public ::testing::WithParamInterface<ConnectionErrorCase>
{
};

TEST_P(ConnectionErrorBox, AppearsWithItsTextAndLeavesTheAppWaiting)
{
    const auto& c = GetParam();
    if (c.instrumentRuns)
        StartInstrument();
    Start();
    Announce(c.instanceName, kHost);
    ASSERT_TRUE(PumpUntil([this] { return !dialogs->messages.empty(); }, kConnectBoundMs));
    Pump(50);

    ASSERT_EQ(1u, dialogs->messages.size());
    const auto& box = dialogs->messages[0];
    EXPECT_EQ(UserDialogs::Icon::warning, box.icon);
    EXPECT_EQ(juce::String(c.title), box.title);
    EXPECT_EQ(juce::String(c.message), box.message);
    EXPECT_EQ(juce::String("Ok"), box.button);
    auto window = CreateMessageBoxWindow(box.icon, box.title, box.message, { box.button });
    Screenshot(*window, juce::String("ConnectionBox") + c.name);

    EXPECT_TRUE(Client().IsDisconnected());
    EXPECT_FALSE(Context().IsDeviceConnected());
    EXPECT_EQ(juce::String(), Context().GetCurrentDeviceHost());
    EXPECT_TRUE(Main().GetConnectionView().isVisible());
    // A rejected instrument is never asked for anything.
    if (instrument != nullptr)
    {
        EXPECT_FALSE(instrument->Output().contains("product:")) << instrument->Output();
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ConnectionErrorBox,
    ::testing::Values(
        // The loopback instrument reports the code m52730 of "Tavu strelline" and the
        // version 2.0.0.
        ConnectionErrorCase { "WrongModel", true, "Tavu quorbit Studio", "Communication Error",
                              "Unable to communicate with device" },
        ConnectionErrorCase { "OldVersion", true, "Tavu kestrane Studio", "Communication Error",
                              "Please update device to minimum version: Tavu kestrane 3.0.9" },
        // Nothing listens: every attempt waits for the identification's deadline.
        ConnectionErrorCase { "UnreachableHost", false, kInstance, "Connection Error",
                              "Unable to connect to the device\n\n127.0.0.2 responded with:\n'Error 4'" }),
    [](const ::testing::TestParamInfo<ConnectionErrorCase>& info) { return std::string(info.param.name); });

// The instrument is killed in the middle of a send, after the send had it remove its user
// bank, and is back before long: the application connects again and reads the instrument
// anew, and the BANK tab says what the failed send left, with nothing there to remove.
TEST_F(DeviceConnection, AnInstrumentKilledDuringASendIsShownWithoutItsUserBank)
{
    StartInstrument();
    ConnectThroughDiscovery();
    Main().SetMode(TessaryMainComponent::kBankMode);
    auto& bank = Main().GetBankEditor();
    auto& overview = bank.GetOverview();
    // Enough chunks for the instrument to go in the middle.
    AddMultiSampleOfOneZone("Long", 400000);
    TransferJob& job = bank.GetTransferThread().GetJob();
    job.pausesEnabled = false;
    bank.SendBank();
    ASSERT_TRUE(PumpUntil([&bank] { return !bank.IsTransferRunning(); }, kConnectBoundMs));
    ASSERT_TRUE(bank.GetLastTransferResult());
    ASSERT_TRUE(overview.HasUserBank());

    // Killed once the send has removed the bank and written a first piece of the new one.
    const juce::File deviceFolder = folder.Child("root/Internal/Collections/Sample/02-0000");
    std::atomic<bool> sending { false }, killed { false };
    const auto showMessage = job.onMessage;
    job.onMessage = [&](const juce::String& text) {
        sending = sending || text == "Sending bank to synth";
        showMessage(text);
    };
    const auto showProgress = job.onProgress;
    job.onProgress = [&](double fraction) {
        if (sending && !killed && !deviceFolder.findChildFiles(juce::File::findFiles, false).isEmpty())
        {
            instrument->Kill();
            killed = true;
        }
        showProgress(fraction);
    };
    bank.SendBank();
    ASSERT_TRUE(PumpUntil([&bank] { return !bank.IsTransferRunning(); }, kConnectBoundMs));
    ASSERT_TRUE(killed);
    EXPECT_FALSE(bank.GetLastTransferResult());
    ASSERT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }, kConnectBoundMs));

    StartInstrument();
    Announce(kInstance, kHost);
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    Pump(100);
    ASSERT_FALSE(deviceFolder.findChildFiles(juce::File::findFiles, false).isEmpty());
    EXPECT_GT(overview.GetBankFolderSize(), 0u);
    EXPECT_FALSE(overview.HasUserBank());
    juce::ApplicationCommandInfo remove(BankEditorComponent::kRemoveBankOnDeviceCommand);
    bank.getCommandInfo(BankEditorComponent::kRemoveBankOnDeviceCommand, remove);
    EXPECT_NE(0, remove.flags & juce::ApplicationCommandInfo::isDisabled);
    EXPECT_TRUE(overview.GetNoUserBankLabel().isShowing());
    EXPECT_EQ(juce::String("The last send did not finish; the instrument has no user bank"),
              overview.GetNoUserBankLabel().getText());
    EXPECT_EQ(juce::String("Connected to ") + kInstance, overview.GetConnectionLabel().getText());
    // The failure was told in its box, which the reconnection took down as stale.
    ASSERT_FALSE(dialogs->warnings.empty());
    EXPECT_EQ(juce::String("Send Error"), dialogs->warnings[0].title);
    Screenshot(*app->GetMainWindow(), "AppBankTabAfterABrokenSend");
}

// The instrument stalls while a send removes its bank, or right after, as a busy instrument
// or a slow link may, for less than the silence after which the application gives it up:
// the send's short requests are tried again while the connection stands, and the new bank
// is installed.
struct SendStallCase
{
    const char* name;
    // The progress message of the step that the stall meets.
    const char* step;
};

void PrintTo(const SendStallCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendStall : public DeviceConnection, public ::testing::WithParamInterface<SendStallCase>
{
};

TEST_P(SendStall, IsRiddenOutAndTheBankInstalled)
{
    StartInstrument();
    ConnectThroughDiscovery();
    Main().SetMode(TessaryMainComponent::kBankMode);
    AddMultiSampleOfOneZone("Keys", 20000);
    ASSERT_TRUE(SendBank());

    constexpr int kStallMs = 1500;
    std::thread resume;
    const bool sent = SendBank(
        [&] {
            instrument->Stall();
            resume = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
                instrument->Resume();
            });
        },
        GetParam().step);
    ASSERT_TRUE(resume.joinable());
    resume.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(dialogs->warnings.empty()) << dialogs->warnings[0].message;
    EXPECT_TRUE(Context().IsDeviceConnected());
    Pump(100);
    EXPECT_TRUE(Main().GetBankEditor().GetOverview().HasUserBank());
    Screenshot(*app->GetMainWindow(), juce::String("AppSendRidesOutAStall") + GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(, SendStall,
                         ::testing::Values(SendStallCase { "AtTheRemoval", kRemovingStep },
                                           SendStallCase { "RightAfterTheRemoval", kSendingStep }),
                         [](const ::testing::TestParamInfo<SendStallCase>& info) {
                             return std::string(info.param.name);
                         });

// The instrument stops answering right after a send has removed its bank, and answers only
// once the application has given the connection up: the send ends, and its alert says why
// beside its text.
TEST_F(DeviceConnection, ASendToAnInstrumentThatStopsAnsweringSaysSo)
{
    StartInstrument();
    ConnectThroughDiscovery();
    Main().SetMode(TessaryMainComponent::kBankMode);
    AddMultiSampleOfOneZone("Keys", 20000);
    EXPECT_FALSE(SendBank([this] { instrument->Stall(); }));
    EXPECT_TRUE(PumpUntil([this] { return !Context().IsDeviceConnected(); }, kConnectBoundMs));
    ASSERT_EQ(1u, dialogs->warnings.size());
    EXPECT_EQ(juce::String("Send Error"), dialogs->warnings[0].title);
    EXPECT_EQ(juce::String("Error retrieving bank path\nThe instrument stopped answering."),
              dialogs->warnings[0].message);
    ScreenshotOfWarning(dialogs->warnings[0], "SendErrorStoppedAnswering");

    // It answers again, and is found without its bank.
    instrument->Resume();
    ASSERT_TRUE(PumpUntil([this] { return IsReady(); }, kConnectBoundMs)) << instrument->Output();
    Pump(100);
    EXPECT_FALSE(Main().GetBankEditor().GetOverview().HasUserBank());
}

// The instrument's disk is full when a send would remove its bank: the instrument cannot
// forget the bank's records, keeps the bank, and logs why; the alert says why beside its
// text.
TEST_F(DeviceConnection, ASendToAnInstrumentWithAFullDiskSaysSoAndKeepsItsBank)
{
    if (!CanMountPrivateDisk(folder.Get()))
        GTEST_SKIP() << "needs to mount a disk of its own (root)";
    constexpr uint64_t kDiskBytes = 16 << 20;
    StartInstrument(kDiskBytes);
    ConnectThroughDiscovery();
    Main().SetMode(TessaryMainComponent::kBankMode);
    AddMultiSampleOfOneZone("Keys", 20000);
    ASSERT_TRUE(SendBank());
    Pump(100);
    ASSERT_TRUE(Main().GetBankEditor().GetOverview().HasUserBank());

    // Filled through the instrument's own file system, as other files would fill it.
    auto* files = Client().GetRemoteFileSystem();
    const Poco::Path filler(files->GetRootPath(), "Filler");
    const std::string chunk(Corvane::RemoteFileSystem::kChunkSize, 'x');
    uint64_t written = 0;
    while (written <= kDiskBytes && files->WriteFile(filler, written, chunk))
        written += chunk.size();
    ASSERT_LE(written, kDiskBytes);

    EXPECT_FALSE(SendBank());
    ASSERT_EQ(1u, dialogs->warnings.size());
    EXPECT_EQ(juce::String("Send Error"), dialogs->warnings[0].title);
    EXPECT_EQ(juce::String("Error removing current user bank\nThe instrument's disk is full."),
              dialogs->warnings[0].message);
    EXPECT_TRUE(instrument->Output().contains("disk is full")) << instrument->Output();
    EXPECT_TRUE(Context().IsDeviceConnected());
    Pump(100);
    EXPECT_TRUE(Main().GetBankEditor().GetOverview().HasUserBank());
    ScreenshotOfWarning(dialogs->warnings[0], "SendErrorDiskFull");
}
