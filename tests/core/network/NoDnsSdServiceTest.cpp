// Without the DNS-SD library or its daemon everything goes on quietly and finds nothing.
#include "DnsSdLibrary.h"
#include "NetworkDiscovery.h"
#include "Service.h"
#include "ServiceBrowser.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>

namespace
{
constexpr const char* kType = "_tavu-synth._tcp";

// Four callbacks are counted, so an error or a stop leaves no trace here. The counts are plain
// ints without a lock, and the test reads them after the wrappers that report to this object have
// been destroyed.
class Counter : public Bonjour::ServiceBrowser::Delegate, public Bonjour::Service::Delegate
{
public:
    void OnServiceFound(Bonjour::ServiceBrowser*, Bonjour::Service*, bool) override { ++found; }
    void OnBrowseStarted(Bonjour::ServiceBrowser*) override { ++started; }
    void OnServiceAboutToPublish(Bonjour::Service*) override { ++aboutToPublish; }
    void OnServicePublished(Bonjour::Service*) override { ++published; }
    int found = 0, started = 0, aboutToPublish = 0, published = 0;
};

// Points the library at a system bus that does not exist, so that no daemon can answer
// even on a machine that runs one.
struct NoDaemonTest : ::testing::Test
{
    NoDaemonTest()
    {
        // getenv hands out a pointer into the environment, which the setenv below may overwrite,
        // so the value is copied into a std::string first.
        const char* current = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        hadAddress = current != nullptr;
        if (hadAddress)
            earlierAddress = current;
        // The process id keeps test programs that run at the same time from sharing a path.
        // Nothing is created there, so a connection to that socket has nothing to reach.
        const auto missing = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getChildFile("tessary-no-bus-" + juce::String(::getpid()));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + missing.getFullPathName()).toRawUTF8(), 1);
    }
    ~NoDaemonTest() override
    {
        // An address that was unset must be unset again, not set to an empty string. hadAddress
        // keeps these two cases apart, since earlierAddress is empty in both.
        if (hadAddress)
            setenv("DBUS_SYSTEM_BUS_ADDRESS", earlierAddress.c_str(), 1);
        else
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    bool hadAddress = false;
    std::string earlierAddress;
};
} // namespace

TEST(MissingDnsSdLibraryTest, EveryCallFailsAsIfTheServiceWereNotRunning)
{
    // No library of this name can be loaded, so the object stays in its unloaded state for the
    // whole test.
    Bonjour::DnsSdLibrary library("libtessary-no-such-dns-sd.so.1");
    EXPECT_FALSE(library.IsLoaded());
    // The reference starts as a made-up non-null pointer. Had it started as null, the check that
    // the call clears it would pass even if the call never touched it. The same value is put back
    // before Resolve and Register.
    DNSServiceRef serviceRef = reinterpret_cast<DNSServiceRef>(&library);
    EXPECT_EQ(Bonjour::kServiceNotRunning, library.Browse(&serviceRef, 0, 0, kType, "local.", nullptr, nullptr));
    EXPECT_EQ(nullptr, serviceRef);
    serviceRef = reinterpret_cast<DNSServiceRef>(&library);
    EXPECT_EQ(Bonjour::kServiceNotRunning,
              library.Resolve(&serviceRef, 0, 0, "Tavu strelline", kType, "local.", nullptr, nullptr));
    EXPECT_EQ(nullptr, serviceRef);
    serviceRef = reinterpret_cast<DNSServiceRef>(&library);
    EXPECT_EQ(Bonjour::kServiceNotRunning, library.Register(&serviceRef, 0, 0, "Tavu object server", kType, "local", "",
                                                            0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, serviceRef);
    // -1 is no valid descriptor, so a caller can tell that there is no socket to wait on. The
    // argument is no real reference, and the calls must give their answer without looking into it.
    EXPECT_EQ(-1, library.RefSockFD(reinterpret_cast<DNSServiceRef>(&library)));
    EXPECT_EQ(Bonjour::kServiceNotRunning, library.ProcessResult(reinterpret_cast<DNSServiceRef>(&library)));
    library.RefDeallocate(reinterpret_cast<DNSServiceRef>(&library));
    // Giving back a reference that was never handed out must not pull the count below zero.
    EXPECT_EQ(0, library.GetNumLiveReferences());
}

TEST_F(NoDaemonTest, TheSystemLibraryIsLoadedQuietlyAndAnswersServiceNotRunning)
{
    auto& library = Bonjour::DnsSdLibrary::GetSystemLibrary();
    ASSERT_TRUE(library.IsLoaded()) << "the DNS-SD compatibility library is installed by scripts/setup";
    // The compatibility library prints a warning to stderr unless this variable is set. By the
    // time the library object can be used, the variable must be in the environment of the process.
    EXPECT_STREQ("1", std::getenv("AVAHI_COMPAT_NOWARN"));

    DNSServiceRef serviceRef = nullptr;
    ::testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture can be ended and compared before any
    // other check writes output.
    const auto result = library.Browse(&serviceRef, 0, 0, kType, "local.", nullptr, nullptr);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << "the library must not warn";
    EXPECT_EQ(Bonjour::kServiceNotRunning, result);
    EXPECT_EQ(nullptr, serviceRef);
    EXPECT_EQ(0, library.GetNumLiveReferences());
}

// When its daemon goes away the compatibility library reads fields of a service reference
// that it never set: every block it allocates comes zeroed, even one that takes the place
// of a block freed a moment before.
TEST(SystemDnsSdLibraryTest, TheLibrarysAllocationsComeZeroed)
{
    // This has to come first: it loads the compatibility library, and with it the allocator's
    // library that the next step looks up.
    ASSERT_TRUE(Bonjour::DnsSdLibrary::GetSystemLibrary().IsLoaded());
    // RTLD_NOLOAD returns a handle just when the library is already in the process. The test thus
    // examines the copy that the compatibility library uses and does not bring in one of its own.
    void* common = dlopen("libavahi-common.so.3", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, common) << "the compatibility library's allocator lives there";
    auto* allocate = reinterpret_cast<void* (*) (size_t)>(dlsym(common, "avahi_malloc"));
    auto* release = reinterpret_cast<void (*)(void*)>(dlsym(common, "avahi_free"));
    ASSERT_TRUE(allocate != nullptr && release != nullptr);
    constexpr size_t kSize = 256;
    // The first round may get fresh memory that happens to be zero. The second asks for the same
    // size right after the free, so it is likely to get the block that was just filled with 0xa5,
    // and a plain malloc would show those bytes.
    for (int round = 0; round < 2; ++round)
    {
        auto* block = static_cast<unsigned char*>(allocate(kSize));
        ASSERT_NE(nullptr, block);
        EXPECT_TRUE(std::all_of(block, block + kSize, [](unsigned char byte) { return byte == 0; }))
            << "round " << round;
        std::memset(block, 0xa5, kSize);
        release(block);
    }
    // A handle obtained with RTLD_NOLOAD still counts as an open, so it is closed like any other.
    // The compatibility library keeps its own hold.
    dlclose(common);
}

TEST_F(NoDaemonTest, WrappersReportTheirStartsAndNothingFollows)
{
    Counter counter;
    ::testing::internal::CaptureStderr();
    {
        // The inner scope ends before the captured text is read, so whatever the destructors print
        // or report is part of the checks as well.
        Bonjour::ServiceBrowser browser;
        browser.SetDelegate(&counter);
        browser.Browse(kType, "local.");
        Bonjour::Service published("local", kType, "Tavu object server", 50000);
        published.SetDelegate(&counter);
        EXPECT_EQ(Bonjour::kServiceNotRunning, published.Publish(0));
        // This service gets no delegate, so its failed resolve shows in the return value and in
        // the printed line alone.
        Bonjour::Service browsed("local.", kType, "Tavu strelline");
        EXPECT_FALSE(browsed.ResolveAndWait(50));
    }
    // One line comes from each of the three failed starts: the browse, the publish and the
    // resolve.
    EXPECT_EQ("mDNS service is not available.\nmDNS service is not available.\nmDNS service is not available.\n",
              ::testing::internal::GetCapturedStderr());
    // Started and about to publish are reported although the operation behind them fails. Found
    // and published need a reply, which never comes here.
    EXPECT_EQ(1, counter.started);
    EXPECT_EQ(1, counter.aboutToPublish);
    EXPECT_EQ(0, counter.found);
    EXPECT_EQ(0, counter.published);
}

TEST_F(NoDaemonTest, DiscoveryFindsNothingAndReportsNothing)
{
    struct Reports : Corvane::NetworkDiscovery::Delegate
    {
        void DevicesChanged(const std::vector<Bonjour::Service*>&, int32_t) override { ++count; }
        int count = 0;
    } reports;
    // Declared outside the inner scope so that JUCE's message manager exists before the discovery
    // and outlives it.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ::testing::internal::CaptureStderr();
    {
        Corvane::NetworkDiscovery discovery(juce::StringArray { "Tavu strelline" });
        discovery.SetDelegate(&reports);
        // Long enough for the browse to be tried again, which says nothing.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(Corvane::NetworkDiscovery::kBrowseRetryMs
                                                                  + 4 * Corvane::NetworkDiscovery::kReportDelayMs);
        EXPECT_EQ(0, discovery.GetNumFoundDevices());
        std::vector<Corvane::NetworkDiscovery::ListedDevice> names;
        discovery.GetDeviceNames(names);
        EXPECT_TRUE(names.empty());
    }
    // The time above covers the first browse and its retry, yet a single line is expected: the
    // first failure prints and the retry stays silent.
    EXPECT_EQ("mDNS service is not available.\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, reports.count);
}
