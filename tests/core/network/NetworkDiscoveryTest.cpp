#include "FakeDnsSd.h"
#include "NetworkDiscovery.h"
#include "ProcessResultHandler.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <functional>

#include <arpa/inet.h>

namespace Corvane
{
// Failures name the entries.
void PrintTo(const NetworkDiscovery::ListedDevice& device, std::ostream* os)
{
    *os << device.name << " at " << device.host << ":" << device.port;
}
} // namespace Corvane

namespace network_discovery_test
{

using Corvane::NetworkDiscovery;
using Kind = FakeDnsSd::Kind;

namespace
{
struct Report
{
    std::vector<std::string> names;
    int32_t numUnresolved;
};

class ReportRecorder : public NetworkDiscovery::Delegate
{
public:
    void DevicesChanged(const std::vector<Bonjour::Service*>& services, int32_t numUnresolved) override
    {
        Report report { {}, numUnresolved };
        for (auto* service : services)
            report.names.push_back(service->GetName());
        reports.push_back(report);
    }
    std::vector<Report> reports;
};

// Drives a discovery with replies of a fake DNS-SD service. The test thread is the
// message thread: while it delivers replies no timer callback can run, so a burst of
// replies is one burst whatever the machine's speed.
struct DiscoveryTest : ::testing::Test
{
    DiscoveryTest() { Create(); }
    void Create()
    {
        discovery = std::make_unique<NetworkDiscovery>(
            juce::StringArray { "Tavu strelline", "Tavu strelline 2", "Tavu quorbit" });
        discovery->SetDelegate(&recorder);
        browse = fake->Last(Kind::browse);
    }
    ~DiscoveryTest() override
    {
        discovery.reset();
        EXPECT_TRUE(fake->WaitUntilAllDeallocated()) << "an operation was never freed";
    }

    void Found(const std::string& name) { ASSERT_TRUE(fake->DeliverBrowse(browse, kDNSServiceFlagsAdd, name)); }
    void Lost(const std::string& name) { ASSERT_TRUE(fake->DeliverBrowse(browse, 0, name)); }
    void Resolved(const std::string& name, const std::string& host = "synth.local.", uint16_t port = 50000)
    {
        ASSERT_TRUE(fake->DeliverResolve(fake->Find(Kind::resolve, name), host, port, ""));
    }
    void ResolveFails(const std::string& name)
    {
        ::testing::internal::CaptureStdout();
        const bool delivered =
            fake->DeliverResolve(fake->Find(Kind::resolve, name), "", 0, "", kDNSServiceErr_NoSuchName);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(delivered);
    }

    // Runs the message loop until done; false when it is not within the bound.
    static bool PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (!done() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        return done();
    }
    // Lets the report timer fire; false when the count of reports is not reached.
    bool WaitForReports(size_t count)
    {
        return PumpUntil([&] { return recorder.reports.size() >= count; });
    }
    // Runs the message loop a while longer, for a report that must not come.
    void Settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(4 * NetworkDiscovery::kReportDelayMs); }

    std::vector<NetworkDiscovery::ListedDevice> DeviceNames()
    {
        std::vector<NetworkDiscovery::ListedDevice> names;
        discovery->GetDeviceNames(names);
        return names;
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ScopedFakeDnsSd fake;
    ReportRecorder recorder;
    std::unique_ptr<NetworkDiscovery> discovery;
    FakeDnsSd::Operation* browse = nullptr;
};

std::vector<std::string> Names(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}
} // namespace

TEST_F(DiscoveryTest, BrowsesForInstrumentsAndResolvesEachOneFound)
{
    ASSERT_NE(nullptr, browse);
    EXPECT_EQ("_tavu-synth._tcp", browse->type);
    EXPECT_EQ("local.", browse->domain);
    Found("Tavu strelline A");
    auto* resolve = fake->Find(Kind::resolve, "Tavu strelline A");
    ASSERT_NE(nullptr, resolve);
    EXPECT_EQ("_tavu-synth._tcp", resolve->type);
    EXPECT_EQ("local.", resolve->domain);
}

TEST_F(DiscoveryTest, ABurstOfEventsGivesOneReport)
{
    Found("Tavu strelline A");
    Found("Tavu quorbit B");
    Resolved("Tavu strelline A");
    Resolved("Tavu quorbit B");
    ASSERT_TRUE(WaitForReports(1));
    Settle();
    ASSERT_EQ(1u, recorder.reports.size());
    EXPECT_EQ(Names({ "Tavu strelline A", "Tavu quorbit B" }), recorder.reports[0].names);
    EXPECT_EQ(0, recorder.reports[0].numUnresolved);
    EXPECT_EQ(2, discovery->GetNumFoundDevices());
}

TEST_F(DiscoveryTest, ReportsResolvedSupportedInstrumentsAndCountsTheUnresolved)
{
    struct Case
    {
        const char* name;
        enum
        {
            resolves,
            fails,
            waits
        } outcome;
        bool reported;
    };
    const Case cases[] = {
        { "Tavu strelline Studio", Case::resolves, true },
        { "Other synth", Case::resolves, false },
        // Prefixes are compared letter for letter, case included.
        { "tavu strelline lower", Case::resolves, false },
        { "Tavu quorbi", Case::resolves, false },
        // An instance still resolving counts whatever its name.
        { "Other resolving", Case::waits, false },
        { "Tavu quorbit resolving", Case::waits, false },
        // A failed resolve stays unresolved until the instance is lost.
        { "Tavu quorbit failed", Case::fails, false },
    };
    std::vector<std::string> expectedNames;
    int32_t expectedUnresolved = 0;
    for (const auto& c : cases)
    {
        Found(c.name);
        if (c.outcome == Case::resolves)
            Resolved(c.name);
        else if (c.outcome == Case::fails)
            ResolveFails(c.name);
        if (c.reported)
            expectedNames.push_back(c.name);
        expectedUnresolved += c.outcome == Case::resolves ? 0 : 1;
    }
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(expectedNames, recorder.reports.back().names);
    EXPECT_EQ(expectedUnresolved, recorder.reports.back().numUnresolved);

    // Losing the unresolved ones brings the count back to 0.
    Lost("Other resolving");
    Lost("Tavu quorbit resolving");
    Lost("Tavu quorbit failed");
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(expectedNames, recorder.reports.back().names);
    EXPECT_EQ(0, recorder.reports.back().numUnresolved);
}

TEST_F(DiscoveryTest, AnInstrumentMatchingSeveralDeviceNamesIsReportedOnce)
{
    // Begins with both "Tavu strelline" and "Tavu strelline 2".
    Found("Tavu strelline 2 Studio");
    Resolved("Tavu strelline 2 Studio");
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(Names({ "Tavu strelline 2 Studio" }), recorder.reports[0].names);
    EXPECT_EQ(1, discovery->GetNumFoundDevices());
    EXPECT_EQ(1u, DeviceNames().size());
}

TEST_F(DiscoveryTest, DeviceListIsSortedByNameAndLeavesOutUnknownHosts)
{
    Found("Tavu strelline Z");
    Found("Tavu quorbit M");
    Found("Tavu strelline A");
    Found("Tavu strelline No host");
    Resolved("Tavu strelline Z", "z.local.");
    Resolved("Tavu quorbit M", "m.local.");
    // Two instruments of one host, on two ports.
    Resolved("Tavu strelline A", "z.local.", 50010);
    // Resolved, but with no host to connect to.
    Resolved("Tavu strelline No host", "");
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_EQ(4u, recorder.reports[0].names.size());
    const std::vector<NetworkDiscovery::ListedDevice> expected {
        { "Tavu quorbit M", "m.local.", 50000 },
        { "Tavu strelline A", "z.local.", 50010 },
        { "Tavu strelline Z", "z.local.", 50000 },
    };
    EXPECT_EQ(expected, DeviceNames());
}

TEST_F(DiscoveryTest, AnInstrumentIsListedOnlyOnceItResolves)
{
    Found("Tavu strelline A");
    ASSERT_TRUE(WaitForReports(1));
    EXPECT_TRUE(recorder.reports[0].names.empty());
    EXPECT_EQ(1, recorder.reports[0].numUnresolved);
    EXPECT_TRUE(DeviceNames().empty());

    Resolved("Tavu strelline A", "a.local.");
    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(Names({ "Tavu strelline A" }), recorder.reports[1].names);
    EXPECT_EQ(0, recorder.reports[1].numUnresolved);
    EXPECT_EQ(1u, DeviceNames().size());
}

TEST_F(DiscoveryTest, ALostInstrumentLeavesTheListBeforeTheNextReport)
{
    Found("Tavu strelline A");
    Found("Tavu strelline B");
    Resolved("Tavu strelline A", "a.local.");
    Resolved("Tavu strelline B", "b.local.");
    ASSERT_TRUE(WaitForReports(1));
    ASSERT_EQ(2u, DeviceNames().size());

    // The browser deletes the service as soon as it is lost; the list must not read it.
    Lost("Tavu strelline A");
    const std::vector<NetworkDiscovery::ListedDevice> expected { { "Tavu strelline B", "b.local.", 50000 } };
    EXPECT_EQ(expected, DeviceNames());
    EXPECT_EQ(1, discovery->GetNumFoundDevices());

    ASSERT_TRUE(WaitForReports(2));
    EXPECT_EQ(Names({ "Tavu strelline B" }), recorder.reports[1].names);
}

TEST_F(DiscoveryTest, TearDownWhileResolvingReportsNothingMore)
{
    Found("Tavu strelline A");
    Found("Tavu strelline B");
    Resolved("Tavu strelline A");
    discovery.reset();
    Settle();
    EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(DiscoveryTest, NoDelegateMeansNoCallButTheListIsKept)
{
    discovery->SetDelegate(nullptr);
    Found("Tavu strelline A");
    Resolved("Tavu strelline A", "a.local.");
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (discovery->GetNumFoundDevices() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(1, discovery->GetNumFoundDevices());
    EXPECT_TRUE(recorder.reports.empty());
}

// The mDNS daemon stops or restarts: the service ends the browse and every resolve with
// kServiceNotRunning and refuses every start while it is away. Or it is not there when the
// discovery starts. Either way the discovery browses again, quietly, until the service
// takes it, and reports what the new browse finds.
struct BrowseRenewalCase
{
    const char* name;
    bool serviceAtStart;
};

void PrintTo(const BrowseRenewalCase& c, std::ostream* os)
{
    *os << c.name;
}

struct BrowseRenewalTest : DiscoveryTest, ::testing::WithParamInterface<BrowseRenewalCase>
{
};

TEST_P(BrowseRenewalTest, TheDiscoveryBrowsesAgainOnceTheServiceIsBackAndFindsTheInstrument)
{
    FakeDnsSd::Operation* const earlier = browse;
    if (GetParam().serviceAtStart)
    {
        Found("Tavu strelline A");
        Resolved("Tavu strelline A", "a.local.");
        ASSERT_TRUE(WaitForReports(1));
        auto* resolve = fake->Find(Kind::resolve, "Tavu strelline A");
        fake->SetServiceRunning(false);
        ASSERT_TRUE(fake->DeliverBrowse(browse, 0, "", Bonjour::kServiceNotRunning));
        ::testing::internal::CaptureStdout();
        const bool delivered = fake->DeliverResolve(resolve, "", 0, "", Bonjour::kServiceNotRunning);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(delivered);
        ::testing::internal::CaptureStderr();
    }
    else
    {
        discovery.reset();
        fake->SetServiceRunning(false);
        ::testing::internal::CaptureStderr();
        Create();
        ASSERT_EQ(earlier, fake->Last(Kind::browse));
    }

    const int refusedBefore = fake->NumRefusedStarts();
    const bool triedAgain = PumpUntil([&] { return fake->NumRefusedStarts() > refusedBefore; });
    // A missing service is said once, at the start; the attempts after it say nothing.
    EXPECT_EQ(GetParam().serviceAtStart ? "" : "mDNS service is not available.\n",
              ::testing::internal::GetCapturedStderr());
    ASSERT_TRUE(triedAgain);
    // Starting over deleted the services of the dropped browse: none is listed any more.
    EXPECT_TRUE(DeviceNames().empty());
    EXPECT_EQ(0, discovery->GetNumFoundDevices());

    fake->SetServiceRunning(true);
    ASSERT_TRUE(PumpUntil([&] {
        auto* last = fake->Last(Kind::browse);
        return last != earlier && !last->deallocated;
    }));
    browse = fake->Last(Kind::browse);
    EXPECT_EQ("_tavu-synth._tcp", browse->type);
    EXPECT_EQ("local.", browse->domain);
    EXPECT_TRUE(PumpUntil([&] { return earlier->deallocated.load(); }));

    const size_t reportsBefore = recorder.reports.size();
    Found("Tavu strelline A");
    Resolved("Tavu strelline A", "a.local.");
    ASSERT_TRUE(WaitForReports(reportsBefore + 1));
    EXPECT_EQ(Names({ "Tavu strelline A" }), recorder.reports.back().names);
    EXPECT_EQ(0, recorder.reports.back().numUnresolved);

    // The service holds the new browse: it is not started over, and what it found stays.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(NetworkDiscovery::kBrowseRetryMs + 500);
    EXPECT_EQ(browse, fake->Last(Kind::browse));
    const std::vector<NetworkDiscovery::ListedDevice> expected { { "Tavu strelline A", "a.local.", 50000 } };
    EXPECT_EQ(expected, DeviceNames());
}

INSTANTIATE_TEST_SUITE_P(, BrowseRenewalTest,
                         ::testing::Values(BrowseRenewalCase { "DroppedWhileBrowsing", true },
                                           BrowseRenewalCase { "MissingAtStart", false }),
                         [](const ::testing::TestParamInfo<BrowseRenewalCase>& info) {
                             return std::string(info.param.name);
                         });

// The mDNS daemon starts after the discovery, with an instrument announced already. Its
// library hands over one message of the daemon's bus at each call, most of them of no
// concern to the operation (other clients of the bus coming and going), so the replies
// that matter come behind a run of others. The discovery reports the instrument as soon
// as its replies are there, not one message for each time the result thread has waited
// for work, which never ends while the bus keeps talking.
TEST_F(DiscoveryTest, AnInstrumentAnnouncedBeforeTheServiceCameIsReportedOnceItsRepliesAreThere)
{
    constexpr int kChatter = 10;
    constexpr uint64_t kMaxIdleWaits = 4;
    const std::string name = "Tavu strelline A";
    discovery.reset();
    fake->SetServiceRunning(false);
    ::testing::internal::CaptureStderr();
    Create();
    ::testing::internal::GetCapturedStderr();
    const size_t browsesBefore = fake->GetOperations(Kind::browse).size();
    fake->SetServiceRunning(true);
    ASSERT_TRUE(PumpUntil([&] { return fake->GetOperations(Kind::browse).size() > browsesBefore; }));
    browse = fake->Last(Kind::browse);

    auto& thread = Bonjour::ProcessResultHandler::HandlerThread::GetInstance();
    const uint64_t idleBefore = thread.GetNumIdleWaits();
    const auto idleWaits = [&] { return thread.GetNumIdleWaits() - idleBefore; };
    const auto queueBehindChatter = [&](FakeDnsSd::Operation* operation,
                                        std::function<void(DNSServiceRef, void*)> reply) {
        for (int i = 0; i < kChatter; ++i)
            ASSERT_TRUE(fake->Queue(operation, [](DNSServiceRef, void*) {}));
        ASSERT_TRUE(fake->Queue(operation, std::move(reply)));
    };

    auto* const found = browse;
    queueBehindChatter(found, [found, name](DNSServiceRef serviceRef, void* context) {
        found->browseReply(serviceRef, kDNSServiceFlagsAdd, 1, kDNSServiceErr_NoError, name.c_str(),
                           found->type.c_str(), found->domain.c_str(), context);
    });
    FakeDnsSd::Operation* resolve = nullptr;
    PumpUntil([&] { return (resolve = fake->Find(Kind::resolve, name)) != nullptr || idleWaits() > kMaxIdleWaits; });
    ASSERT_NE(nullptr, resolve) << "not found after " << idleWaits() << " idle waits of the result thread";

    const std::string fullName = name + "." + resolve->type + "." + resolve->domain;
    queueBehindChatter(resolve, [resolve, fullName](DNSServiceRef serviceRef, void* context) {
        resolve->resolveReply(serviceRef, 0, 1, kDNSServiceErr_NoError, fullName.c_str(), "a.local.", htons(50000), 0,
                              nullptr, context);
    });
    const auto reported = [&] {
        return !recorder.reports.empty() && recorder.reports.back().names == Names({ "Tavu strelline A" });
    };
    PumpUntil([&] { return reported() || idleWaits() > kMaxIdleWaits; });
    ASSERT_TRUE(reported()) << "not reported after " << idleWaits() << " idle waits of the result thread";
    EXPECT_LE(idleWaits(), kMaxIdleWaits);
    EXPECT_EQ(0, recorder.reports.back().numUnresolved);
}

// Any other error is no loss of the service: the browse and what it found stay.
TEST_F(DiscoveryTest, ABrowseErrorOfARunningServiceKeepsTheBrowse)
{
    Found("Tavu strelline A");
    Resolved("Tavu strelline A", "a.local.");
    ASSERT_TRUE(WaitForReports(1));
    ASSERT_TRUE(fake->DeliverBrowse(browse, 0, "", kDNSServiceErr_NoMemory));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(NetworkDiscovery::kBrowseRetryMs + 500);
    EXPECT_EQ(browse, fake->Last(Kind::browse));
    EXPECT_FALSE(browse->deallocated);
    EXPECT_EQ(1u, DeviceNames().size());
}

} // namespace network_discovery_test
