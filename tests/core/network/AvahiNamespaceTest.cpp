// Publishes an instrument through the wrappers and lets the discovery find and resolve
// it through a real mDNS daemon. The daemon and its system bus run in a network
// namespace of the test's own (avahi-namespace.sh): nothing reaches the machine's network.
#include "AvahiNamespace.h"
#include "DnsSdLibrary.h"
#include "NetworkDiscovery.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
using Corvane::Testing::AvahiNamespace;

constexpr int kEventWaitMs = 30000;
constexpr const char* kInstanceName = "Tavu strelline Namespace Test";

class PublishWatcher : public Bonjour::Service::Delegate
{
public:
    void OnServicePublished(Bonjour::Service*) override { Set(0); }
    void OnServicePublishError(Bonjour::Service*, DNSServiceErrorType errorCode) override { Set(errorCode); }

    // The registration's result, or 1 when none came within the wait.
    int Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(kEventWaitMs), [this] { return answered; });
        return answered ? result : 1;
    }

private:
    void Set(int value)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            answered = true;
            result = value;
        }
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    int result = 0;
};

// Registers an instrument as the object server does.
std::unique_ptr<Bonjour::Service> Publish(const char* name, PublishWatcher& watcher)
{
    auto service = std::make_unique<Bonjour::Service>("local", "_tavu-synth._tcp", name, 50000);
    service->SetDelegate(&watcher);
    service->Publish(0);
    return service;
}

struct Seen
{
    std::string name, host, txt;
    uint16_t port;
};

class ReportRecorder : public Corvane::NetworkDiscovery::Delegate
{
public:
    void DevicesChanged(const std::vector<Bonjour::Service*>& services, int32_t numUnresolved) override
    {
        last.clear();
        for (auto* service : services)
            last.push_back({ service->GetName(), service->GetHost(), service->GetTXTRecord(), service->GetPort() });
        lastUnresolved = numUnresolved;
        ++reports;
    }
    std::vector<Seen> last;
    int32_t lastUnresolved = -1;
    int reports = 0;
};

bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventWaitMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
    return true;
}
} // namespace

// Owns the test's folder and daemons and removes both whatever way the test ends.
struct AvahiNamespaceTest : ::testing::Test
{
    AvahiNamespaceTest()
    {
        folder.deleteRecursively();
        folder.createDirectory();
        daemons = std::make_unique<AvahiNamespace>(folder);
    }
    ~AvahiNamespaceTest() override
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        daemons.reset();
        folder.deleteRecursively();
    }

    // Starts the daemons and points the library at their bus.
    void SetUp() override
    {
        std::string message;
        const auto state = daemons->Start(message);
        if (state == AvahiNamespace::State::skip)
            GTEST_SKIP() << "No real DNS-SD test: " << message;
        ASSERT_EQ(AvahiNamespace::State::ready, state) << message << "\n" << daemons->Log();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", message.c_str(), 1);
    }

    // Every reference is freed on the result thread before the daemons go.
    static void ExpectEveryReferenceFreed()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kEventWaitMs;
        while (Bonjour::DnsSdLibrary::GetSystemLibrary().GetNumLiveReferences() != 0
               && juce::Time::getMillisecondCounter() < deadline)
        {
            Bonjour::ProcessResultHandler::HandlerThread::GetInstance().Wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(0, Bonjour::DnsSdLibrary::GetSystemLibrary().GetNumLiveReferences());
    }

    const juce::File folder { juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("tessary-avahi-" + juce::String(::getpid())) };
    std::unique_ptr<AvahiNamespace> daemons;
};

TEST_F(AvahiNamespaceTest, APublishedInstrumentIsFoundResolvedAndLost)
{
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        const std::string txt = "\x0cmodel=m52730";
        PublishWatcher watcher;
        auto published = std::make_unique<Bonjour::Service>("local", "_tavu-synth._tcp", kInstanceName, 50000);
        published->SetTXTRecord(txt);
        published->SetDelegate(&watcher);
        ASSERT_EQ(kDNSServiceErr_NoError, published->Publish(0));
        ASSERT_EQ(0, watcher.Wait()) << daemons->Log();

        ReportRecorder recorder;
        Corvane::NetworkDiscovery discovery(juce::StringArray { "Tavu quorbit", "Tavu strelline" });
        discovery.SetDelegate(&recorder);
        ASSERT_TRUE(PumpUntil([&] { return recorder.last.size() == 1 && recorder.lastUnresolved == 0; }))
            << recorder.reports << " reports\n"
            << daemons->Log();
        EXPECT_EQ(kInstanceName, recorder.last[0].name);
        EXPECT_EQ(50000, recorder.last[0].port);
        EXPECT_EQ(txt, recorder.last[0].txt);
        EXPECT_FALSE(recorder.last[0].host.empty());

        std::vector<Corvane::NetworkDiscovery::ListedDevice> names;
        discovery.GetDeviceNames(names);
        ASSERT_EQ(1u, names.size());
        EXPECT_EQ(juce::String(kInstanceName), names[0].name);
        EXPECT_EQ(juce::String(recorder.last[0].host), names[0].host);
        EXPECT_EQ(50000, names[0].port);

        // Withdrawing the registration makes the instrument go away.
        published.reset();
        EXPECT_TRUE(PumpUntil([&] { return recorder.last.empty() && recorder.lastUnresolved == 0; })) << daemons->Log();
    }

    ExpectEveryReferenceFreed();
}

// The mDNS daemon restarts, which ends every browse, resolve and registration: the discovery
// browses again and finds the instrument that registers again, as the object server does.
TEST_F(AvahiNamespaceTest, AfterTheDaemonRestartsTheDiscoveryFindsTheInstrumentAgain)
{
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        PublishWatcher before;
        auto published = Publish(kInstanceName, before);
        ASSERT_EQ(0, before.Wait()) << daemons->Log();

        ReportRecorder recorder;
        Corvane::NetworkDiscovery discovery(juce::StringArray { "Tavu strelline" });
        discovery.SetDelegate(&recorder);
        ASSERT_TRUE(PumpUntil([&] { return recorder.last.size() == 1 && recorder.lastUnresolved == 0; }))
            << recorder.reports << " reports\n"
            << daemons->Log();

        ::testing::internal::CaptureStderr();
        const bool restarted = daemons->Restart();
        // Registered again under a name of its own, which only a running browse can find.
        const char* renewedName = "Tavu strelline Namespace Test Renewed";
        PublishWatcher after;
        published = Publish(renewedName, after);
        const int registered = after.Wait();
        const bool found = PumpUntil([&] {
            return recorder.last.size() == 1 && recorder.last[0].name == renewedName && recorder.lastUnresolved == 0;
        });
        // The restart prints nothing.
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
        ASSERT_TRUE(restarted) << daemons->Log();
        ASSERT_EQ(0, registered) << daemons->Log();
        EXPECT_TRUE(found) << recorder.reports << " reports\n" << daemons->Log();
        EXPECT_FALSE(recorder.last.empty() || recorder.last[0].host.empty());
        published.reset();
    }
    ExpectEveryReferenceFreed();
}

// On a system bus where other clients come and go, as on a desktop, every client of the
// mDNS daemon hears of each of them, and the daemon's library hands over one message at a
// time. The daemon starts after the discovery, the instrument registers as soon as the
// daemon answers (the object server does at its next ping), and the discovery finds it,
// as it does again after the daemon restarts.
TEST_F(AvahiNamespaceTest, OnABusyBusTheInstrumentIsFoundOnceTheDaemonStartsAfterTheDiscoveryAndAfterARestart)
{
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        ASSERT_TRUE(daemons->Command("chatter", "CHATTERING")) << daemons->Log();
        ASSERT_TRUE(daemons->Command("stop", "STOPPED")) << daemons->Log();

        ReportRecorder recorder;
        ::testing::internal::CaptureStderr();
        Corvane::NetworkDiscovery discovery(juce::StringArray { "Tavu strelline" });
        discovery.SetDelegate(&recorder);
        EXPECT_EQ("mDNS service is not available.\n", ::testing::internal::GetCapturedStderr());
        // The discovery tries again a few times before the daemon comes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(3 * Corvane::NetworkDiscovery::kBrowseRetryMs);

        ASSERT_TRUE(daemons->Command("start", "STARTED")) << daemons->Log();
        PublishWatcher first;
        auto published = Publish(kInstanceName, first);
        ASSERT_EQ(0, first.Wait()) << daemons->Log();
        EXPECT_TRUE(PumpUntil([&] {
            return recorder.last.size() == 1 && recorder.last[0].name == kInstanceName && recorder.lastUnresolved == 0;
        })) << recorder.reports
            << " reports\n"
            << daemons->Log();

        ASSERT_TRUE(daemons->Restart()) << daemons->Log();
        const char* renewedName = "Tavu strelline Namespace Test Renewed";
        PublishWatcher second;
        published = Publish(renewedName, second);
        ASSERT_EQ(0, second.Wait()) << daemons->Log();
        EXPECT_TRUE(PumpUntil([&] {
            return recorder.last.size() == 1 && recorder.last[0].name == renewedName && recorder.lastUnresolved == 0;
        })) << recorder.reports
            << " reports\n"
            << daemons->Log();
        EXPECT_FALSE(recorder.last.empty() || recorder.last[0].host.empty());
        published.reset();
    }
    ExpectEveryReferenceFreed();
}
