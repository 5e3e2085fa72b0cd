/*
 * Checks ServiceBrowser and Service against a fake DNS-SD library. A test starts an operation
 * through a wrapper, fetches the fake's record of it, delivers replies and compares the lines that
 * a Recorder wrote. Replies reach the delegate on the thread named "Bonjour", while start and stop
 * reports come on the thread that made the call. The wrappers are destroyed before the fixture's
 * TearDown, which then demands that the operations have been freed.
 */
#include "FakeDnsSd.h"
#include "Service.h"
#include "ServiceBrowser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace service_browser_test
{

using Bonjour::Service;
using Bonjour::ServiceBrowser;
using Kind = FakeDnsSd::Kind;
using Events = std::vector<std::string>;

namespace
{
constexpr const char* kType = "_tavu-synth._tcp";
// Written with the final dot for browsing and resolving. The publishing tests pass "local" without
// it, and the fake's record is expected to show the spelling that was given.
constexpr const char* kDomain = "local.";

// Both delegate interfaces, writing one line per callback with the thread it came on.
class Recorder : public ServiceBrowser::Delegate, public Service::Delegate
{
public:
    void OnServiceFound(ServiceBrowser*, Service* service, bool moreComing) override
    {
        // The line is written before the hook runs, so whatever the hook causes is listed after
        // it. Add has released its lock by then, so a hook may block or trigger further callbacks
        // without holding up Take.
        Add("found " + service->GetName() + (moreComing ? " more" : ""));
        if (onFound)
            onFound(service);
    }
    void OnServiceLost(ServiceBrowser*, Service* service, bool moreComing) override
    {
        Add("lost " + service->GetName() + (moreComing ? " more" : ""));
    }
    void OnBrowseStarted(ServiceBrowser*) override { Add("started"); }
    void OnBrowseError(ServiceBrowser*, uint32_t interfaceIndex, DNSServiceErrorType errorCode) override
    {
        // Interface first, then code: an error kDNSServiceErr_BadParam on interface 3 reads
        // "browse error 3 -65540".
        Add("browse error " + std::to_string(interfaceIndex) + " " + std::to_string(errorCode));
    }
    void OnBrowseStopped(ServiceBrowser*) override { Add("stopped"); }

    void OnServiceAboutToPublish(Service* service) override { Add("about to publish " + service->GetName()); }
    void OnServicePublishError(Service*, DNSServiceErrorType errorCode) override
    {
        Add("publish error " + std::to_string(errorCode));
    }
    void OnServicePublished(Service* service) override { Add("published " + service->GetName()); }
    void OnServiceResolveError(Service*, uint32_t interfaceIndex, DNSServiceErrorType errorCode) override
    {
        Add("resolve error " + std::to_string(interfaceIndex) + " " + std::to_string(errorCode));
    }
    void OnServiceResolved(Service* service) override
    {
        Add("resolved " + service->GetHost() + ":" + std::to_string(service->GetPort()));
        if (onResolved)
            onResolved(service);
    }
    void OnServiceStopped(Service* service) override { Add("service stopped " + service->GetName()); }

    // Empties the list, so each comparison covers just what happened since the last call. The set
    // of threads is left alone and keeps growing over the whole test.
    Events Take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        Events taken;
        taken.swap(events);
        return taken;
    }
    // The thread of every event so far (without taking them).
    std::set<std::string> Threads()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

    // Called without the lock on the thread that delivers the callback, so they are set before the
    // operation that leads to them is started.
    std::function<void(Service*)> onFound, onResolved;

private:
    void Add(const std::string& event)
    {
        // Callbacks come from the test thread and from the result thread, so both containers are
        // guarded by the same mutex that Take and Threads use.
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.insert(CurrentThreadName());
    }

    std::mutex mutex;
    Events events;
    std::set<std::string> threads;
};

struct BonjourTest : ::testing::Test
{
    // Runs after the locals of the test body are gone but while the fake still exists. The wait is
    // needed because references are freed later, on the result thread.
    void TearDown() override { EXPECT_TRUE(fake->WaitUntilAllDeallocated()) << "an operation was never freed"; }

    // Declared before the recorder, so it is destroyed after it.
    ScopedFakeDnsSd fake;
    Recorder recorder;
    // The name of the thread that builds the fixture, which is also the one that runs the test
    // body. Tests compare it with the recorded names to tell direct callbacks from those of the
    // result thread.
    const std::string testThread = CurrentThreadName();
};

// A one-shot gate that a callback waits at until the test opens it.
struct Gate
{
    // A promise can be fulfilled once, so a callback may pass through a gate a single time; a
    // second entry would throw.
    std::promise<void> entered, opened;
    // Initialised from opened, which therefore has to be declared before it.
    std::shared_future<void> openedFuture = opened.get_future().share();
    void EnterAndWait()
    {
        entered.set_value();
        // Bounded, so that a test that fails before opening the gate does not block the result
        // thread for good.
        openedFuture.wait_for(std::chrono::seconds(10));
    }
};
} // namespace

TEST_F(BonjourTest, BrowseReportsStartedThenBrowsesTheTypeOnAllInterfaces)
{
    ServiceBrowser browser;
    browser.SetDelegate(&recorder);
    browser.Browse(kType, kDomain);
    auto* operation = fake->Last(Kind::browse);
    ASSERT_NE(nullptr, operation);
    EXPECT_EQ(0u, operation->flags);
    // Index 0 is the DNS-SD value for any interface.
    EXPECT_EQ(0u, operation->interfaceIndex);
    EXPECT_EQ(kType, operation->type);
    EXPECT_EQ(kDomain, operation->domain);
    EXPECT_TRUE(browser.IsBrowsing());
    // Reported by the call itself, before any reply has come. The "stopped" line from the
    // browser's destructor comes after this check.
    EXPECT_EQ(Events { "started" }, recorder.Take());
    EXPECT_EQ(std::set<std::string> { testThread }, recorder.Threads());
}

TEST_F(BonjourTest, AddAndRemoveRepliesCountPerInstance)
{
    ServiceBrowser browser;
    browser.SetDelegate(&recorder);
    browser.Browse(kType, kDomain);
    recorder.Take();
    auto* browse = fake->Last(Kind::browse);

    // One reply, the lines it should cause and the number of services the browser should list
    // afterwards.
    struct Reply
    {
        DNSServiceFlags flags;
        const char* name;
        uint32_t interfaceIndex;
        Events expected;
        size_t servicesAfter;
    };
    const DNSServiceFlags add = kDNSServiceFlagsAdd, more = kDNSServiceFlagsMoreComing;
    // The rows build on one another. For "Tavu strelline" the count goes 1, 2, 1, 0, so the first
    // add reports it found, the last remove reports it lost, and the two in between say nothing.
    // The ghost leaves the list at one service.
    const Reply replies[] = {
        { add, "Tavu strelline", 1, { "found Tavu strelline" }, 1 },
        // The same instance on a second interface only counts up.
        { add, "Tavu strelline", 2, {}, 1 },
        // Letter case makes another instance.
        { add | more, "tavu strelline", 1, { "found tavu strelline more" }, 2 },
        { 0, "Tavu strelline", 1, {}, 2 },
        { 0, "Tavu strelline", 2, { "lost Tavu strelline" }, 1 },
        // An instance never added is still reported lost, with a service made for the call.
        { more, "Tavu ghost", 1, { "lost Tavu ghost more" }, 1 },
    };
    for (const auto& reply : replies)
    {
        ASSERT_TRUE(fake->DeliverBrowse(browse, reply.flags, reply.name, kDNSServiceErr_NoError, reply.interfaceIndex));
        // Take empties the list, so a row that expects no lines also proves that nothing is left
        // over from the row before.
        EXPECT_EQ(reply.expected, recorder.Take()) << reply.name;
        EXPECT_EQ(reply.servicesAfter, browser.GetServices().size()) << reply.name;
    }
    EXPECT_EQ(browser.GetServices().end(), browser.FindService("Tavu strelline", kType, kDomain));
    auto remaining = browser.FindService("tavu strelline", kType, kDomain);
    ASSERT_NE(browser.GetServices().end(), remaining);
    // The instance with the lower-case name was added once, on one interface, and the removals of
    // its near namesake did not touch its count.
    EXPECT_EQ(1, (*remaining)->GetBrowseCount());
    EXPECT_EQ(kDomain, (*remaining)->GetDomain());
    // The test thread is there for the "started" line, even though that line was taken long ago,
    // and "Bonjour" for the replies.
    EXPECT_EQ(std::set<std::string>({ testThread, "Bonjour" }), recorder.Threads());
}

TEST_F(BonjourTest, BrowseErrorReachesOnlyTheErrorCallback)
{
    ServiceBrowser browser;
    browser.SetDelegate(&recorder);
    browser.Browse(kType, kDomain);
    recorder.Take();
    // The reply carries the add flag and a name besides the error, so a browser that looked at the
    // flag first would list a service and fail the checks below.
    ASSERT_TRUE(fake->DeliverBrowse(fake->Last(Kind::browse), kDNSServiceFlagsAdd, "Tavu strelline",
                                    kDNSServiceErr_BadParam, 3));
    EXPECT_EQ(Events { "browse error 3 -65540" }, recorder.Take());
    EXPECT_TRUE(browser.GetServices().empty());
}

TEST_F(BonjourTest, StopKeepsTheServicesAndBrowsingAgainDropsThemWithoutLoss)
{
    ServiceBrowser browser;
    browser.SetDelegate(&recorder);
    // Gives the found service a running resolve. Without an operation of its own it would vanish
    // silently, and the test could not see when it is destroyed.
    recorder.onFound = [this](Service* service) {
        service->SetDelegate(&recorder);
        service->Resolve(5000);
    };
    browser.Browse(kType, kDomain);
    ASSERT_TRUE(fake->DeliverBrowse(fake->Last(Kind::browse), kDNSServiceFlagsAdd, "Tavu strelline"));
    auto* firstBrowse = fake->Last(Kind::browse);
    ASSERT_NE(nullptr, fake->Find(Kind::resolve, "Tavu strelline"));
    recorder.Take();

    browser.Stop();
    // No "service stopped" line here: stopping the browse leaves the found service and its resolve
    // running.
    EXPECT_EQ(Events { "stopped" }, recorder.Take());
    EXPECT_FALSE(browser.IsBrowsing());
    EXPECT_EQ(1u, browser.GetServices().size());
    browser.Stop();
    EXPECT_TRUE(recorder.Take().empty()) << "a second stop has nothing to stop";

    browser.Browse(kType, kDomain);
    // The old services are dropped before the new browse is reported. The line comes from the
    // service's own resolve being stopped, and no "lost" line appears, so a delegate that keeps
    // service pointers must let go of them when it browses again.
    EXPECT_EQ(Events({ "service stopped Tavu strelline", "started" }), recorder.Take());
    EXPECT_TRUE(browser.GetServices().empty());
    // The fake keeps its record of the first operation, so the two pointers can be compared to
    // show that a new browse was started.
    EXPECT_NE(firstBrowse, fake->Last(Kind::browse));
}

TEST_F(BonjourTest, DestroyingABrowserStopsOnlyWhatRuns)
{
    {
        // Never browses, so its destructor has nothing to stop and must not call the delegate.
        ServiceBrowser idle;
        idle.SetDelegate(&recorder);
    }
    EXPECT_TRUE(recorder.Take().empty());

    {
        ServiceBrowser browser;
        browser.SetDelegate(&recorder);
        recorder.onFound = [this](Service* service) {
            // Just one of the two services gets a delegate and an operation. The other shows that
            // an idle service adds no line when the browser destroys it.
            if (service->GetName() == "Resolving")
            {
                service->SetDelegate(&recorder);
                service->Resolve(5000);
            }
        };
        browser.Browse(kType, kDomain);
        ASSERT_TRUE(fake->DeliverBrowse(fake->Last(Kind::browse), kDNSServiceFlagsAdd, "Resolving"));
        ASSERT_TRUE(fake->DeliverBrowse(fake->Last(Kind::browse), kDNSServiceFlagsAdd, "Idle"));
        recorder.Take();
    }
    // The order matters to a delegate: the browser reports its own stop while its services still
    // exist, and they are destroyed after that.
    EXPECT_EQ(Events({ "stopped", "service stopped Resolving" }), recorder.Take());
}

TEST_F(BonjourTest, ResolveStoresTheReplyAndFollowsLaterReplies)
{
    Service service(kDomain, kType, "Tavu strelline 1");
    service.SetDelegate(&recorder);
    // Before the first answer the getters give an empty host and port 0, so IsResolved is the way
    // to tell whether the values mean anything.
    EXPECT_EQ("", service.GetHost());
    EXPECT_EQ(0, service.GetPort());
    EXPECT_FALSE(service.IsResolved());

    service.Resolve(5000);
    auto* operation = fake->Last(Kind::resolve);
    ASSERT_NE(nullptr, operation);
    EXPECT_EQ(0u, operation->flags);
    EXPECT_EQ(0u, operation->interfaceIndex);
    EXPECT_EQ("Tavu strelline 1", operation->name);
    EXPECT_EQ(kType, operation->type);
    EXPECT_EQ(kDomain, operation->domain);

    // TXT bytes are kept exactly, embedded zero bytes and all.
    const std::string txt("\x05"
                          "a=1\0b"
                          "\x03"
                          "c=2",
                          10);
    // The record is 10 bytes: a length byte 5 with "a=1", a zero and "b", then a length byte 3
    // with "c=2". The length is passed to the constructor because a string built from the pointer
    // alone would end at the zero, after 4 bytes. Port 50000 does not fit a signed 16-bit number,
    // so a signed step on the way would show.
    ASSERT_TRUE(fake->DeliverResolve(operation, "synth-1.local.", 50000, txt));
    EXPECT_EQ(Events { "resolved synth-1.local.:50000" }, recorder.Take());
    EXPECT_TRUE(service.IsResolved());
    EXPECT_EQ(txt, service.GetTXTRecord());

    service.Resolve(5000);
    EXPECT_EQ(1u, fake->GetOperations(Kind::resolve).size()) << "a running resolve is not started again";
    EXPECT_TRUE(service.IsResolved());

    // The operation stays open after its first answer, and a later one replaces host, port and TXT
    // record together. The empty record must clear the old one.
    ASSERT_TRUE(fake->DeliverResolve(operation, "synth-2.local.", 50010, ""));
    EXPECT_EQ(Events { "resolved synth-2.local.:50010" }, recorder.Take());
    EXPECT_EQ("", service.GetTXTRecord());
    // Resolve itself reports no start, so the test thread does not appear here.
    EXPECT_EQ(std::set<std::string> { "Bonjour" }, recorder.Threads());
}

TEST_F(BonjourTest, ResolveErrorLeavesTheServiceUnresolved)
{
    Service service(kDomain, kType, "Tavu strelline 1");
    service.SetDelegate(&recorder);
    service.Resolve(5000);
    ::testing::internal::CaptureStdout();
    // The result is asserted after the capture has ended, so a failure here does not leave stdout
    // captured. The host and port in this reply must be dropped because it carries an error.
    const bool delivered =
        fake->DeliverResolve(fake->Last(Kind::resolve), "ignored.local.", 1, "", kDNSServiceErr_NoSuchName, 2);
    EXPECT_EQ("DNSServiceResolve Error #-65538\n", ::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(delivered);
    EXPECT_EQ(Events { "resolve error 2 -65538" }, recorder.Take());
    EXPECT_FALSE(service.IsResolved());
    EXPECT_EQ("", service.GetHost());
    // With a wait of 0 the call returns at once, so the flag it returns is the state that the
    // error left behind.
    EXPECT_FALSE(service.ResolveAndWait(0)) << "an error does not signal the wait";
}

TEST_F(BonjourTest, ResolveAndWaitReturnsTheResolvedFlag)
{
    Service service(kDomain, kType, "Tavu strelline 1");
    // Nothing answers: it gives up, and the resolve runs on.
    EXPECT_FALSE(service.ResolveAndWait(50));
    auto* operation = fake->Last(Kind::resolve);
    ASSERT_NE(nullptr, operation);
    // Giving up ends the wait but not the operation, so a later answer can still arrive and the
    // next wait can use it.
    EXPECT_TRUE(service.IsResolving());

    // An answer during the wait ends it.
    auto answer =
        std::async(std::launch::async, [&] { return fake->DeliverResolve(operation, "synth.local.", 50000, ""); });
    // The answer may come just before this call or during it, and either way the result is true.
    // The wait takes up the running operation, as the count of one below confirms.
    EXPECT_TRUE(service.ResolveAndWait(10000));
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(1u, fake->GetOperations(Kind::resolve).size());

    // With no time to wait, true can come only from the flag that is already set.
    EXPECT_TRUE(service.ResolveAndWait(0)) << "resolved already";
    EXPECT_EQ(1u, fake->GetOperations(Kind::resolve).size());
}

TEST_F(BonjourTest, ANewResolveWaitsForItsOwnAnswer)
{
    Service service(kDomain, kType, "Tavu strelline 1");
    // Answered while nobody waits: the signal of this reply is never taken.
    service.Resolve(5000);
    ASSERT_TRUE(fake->DeliverResolve(fake->Last(Kind::resolve), "old.local.", 1, ""));
    // Despite its name this also ends a running resolve, which is why the next Resolve starts a
    // second operation.
    service.StopPublishing();
    service.Resolve(5000);
    // Starting anew clears the flag at once, so the old answer no longer counts as resolved.
    EXPECT_FALSE(service.IsResolved());
    auto* second = fake->Last(Kind::resolve);
    ASSERT_EQ(2u, fake->GetOperations(Kind::resolve).size());

    // Answers once the wait below has begun; it must not end on the earlier signal.
    auto answer = std::async(std::launch::async, [&] {
        // Gives the test thread time to enter the wait. A signal left from the first answer would
        // then end the wait early, with the flag still false, and the check below would fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return fake->DeliverResolve(second, "new.local.", 2, "");
    });
    EXPECT_TRUE(service.ResolveAndWait(10000));
    EXPECT_TRUE(answer.get());
    EXPECT_EQ("new.local.", service.GetHost());
}

TEST_F(BonjourTest, PublishRegistersTheServiceAndRefusesAnOversizedTXTRecord)
{
    // A TXT length travels in 16 bits, so 65535 is the longest record that can be published and
    // 65536 the first that must be refused.
    struct Case
    {
        size_t txtLength;
        DNSServiceErrorType expected;
    };
    const Case cases[] = {
        { 0, kDNSServiceErr_NoError },
        { 12, kDNSServiceErr_NoError },
        { 65535, kDNSServiceErr_NoError },
        // Its length would travel cut to 16 bits: 0 and 4464 bytes.
        { 65536, kDNSServiceErr_BadParam },
        { 70000, kDNSServiceErr_BadParam },
    };
    for (const auto& c : cases)
    {
        // Clears the "service stopped" line that the service of the previous round wrote when it
        // was destroyed at the end of the loop body.
        recorder.Take();
        const size_t before = fake->GetOperations(Kind::publish).size();
        Service service("local", kType, "Tavu object server", 50000);
        service.SetDelegate(&recorder);
        std::string txt(c.txtLength, 'x');
        // Puts a different byte at every 256th place: 0 at the start, 1 at 256, up to 255 at
        // 65280. The zero at the front would cut short any copy that treats the record as a C
        // string, and the others show a block that is missing or out of place.
        for (size_t i = 0; i < txt.size(); i += 256)
            txt[i] = (char) (i / 256);
        service.SetTXTRecord(txt);
        EXPECT_EQ(c.expected, service.Publish(0)) << c.txtLength;
        if (c.expected != kDNSServiceErr_NoError)
        {
            EXPECT_EQ(before, fake->GetOperations(Kind::publish).size()) << c.txtLength;
            // The refusal is the sole report: the delegate is not told that a publish is about to
            // begin, and nothing is handed to the library.
            EXPECT_EQ(Events { "publish error -65540" }, recorder.Take()) << c.txtLength;
            EXPECT_FALSE(service.IsPublishing());
            continue;
        }
        auto* operation = fake->Last(Kind::publish);
        ASSERT_EQ(before + 1, fake->GetOperations(Kind::publish).size()) << c.txtLength;
        EXPECT_EQ(0u, operation->flags);
        EXPECT_EQ(0u, operation->interfaceIndex);
        EXPECT_EQ("Tavu object server", operation->name);
        EXPECT_EQ(kType, operation->type);
        EXPECT_EQ("local", operation->domain);
        EXPECT_EQ("", operation->host) << "the machine's own host name";
        // The library expects the port in network byte order. 50000 is 0xC350, which a
        // little-endian machine has to pass as 0x50C3, or 20675.
        EXPECT_EQ(htons(50000), operation->portInNetworkOrder);
        EXPECT_EQ(txt, operation->txtRecord);
        // An empty record is passed as a null pointer, any other as a pointer to its bytes.
        EXPECT_EQ(c.txtLength == 0, operation->txtPointerNull);
        EXPECT_EQ(Events { "about to publish Tavu object server" }, recorder.Take());

        // Publishing again succeeds without a second registration and without a second report.
        EXPECT_EQ(kDNSServiceErr_NoError, service.Publish(0));
        EXPECT_EQ(before + 1, fake->GetOperations(Kind::publish).size()) << "a running registration is kept";
        EXPECT_TRUE(recorder.Take().empty());
    }
}

TEST_F(BonjourTest, RegisterRepliesReachTheDelegate)
{
    Service service("local", kType, "Tavu object server", 50000);
    service.SetDelegate(&recorder);
    service.Publish(0);
    recorder.Take();
    auto* operation = fake->Last(Kind::publish);
    ASSERT_TRUE(fake->DeliverRegister(operation, kDNSServiceErr_NoError));
    // Both replies arrive on the same operation. An error after a success is passed on as well, so
    // a delegate must be ready for a published service to run into a name conflict later.
    ASSERT_TRUE(fake->DeliverRegister(operation, kDNSServiceErr_NameConflict));
    EXPECT_EQ(Events({ "published Tavu object server", "publish error -65548" }), recorder.Take());
}

TEST_F(BonjourTest, StoppedIsReportedOnlyWhenAnOperationRan)
{
    {
        Service idle(kDomain, kType, "Idle");
        idle.SetDelegate(&recorder);
    }
    EXPECT_TRUE(recorder.Take().empty());

    Service service(kDomain, kType, "Tavu strelline 1");
    service.SetDelegate(&recorder);
    // Two operations run on one service, yet stopping them gives a single report.
    service.Resolve(5000);
    service.Publish(0);
    recorder.Take();
    service.StopPublishing();
    EXPECT_EQ(Events { "service stopped Tavu strelline 1" }, recorder.Take());
    EXPECT_EQ(std::set<std::string> { testThread }, recorder.Threads());
    EXPECT_FALSE(service.IsResolving());
    EXPECT_FALSE(service.IsPublishing());
    // StopPublishing returns before the references are freed, so the freeing thread can be looked
    // at only after this wait.
    ASSERT_TRUE(fake->WaitUntilAllDeallocated());
    for (auto* operation : fake->GetOperations(Kind::resolve))
        EXPECT_EQ("Bonjour", operation->deallocatingThread);
    // Nothing runs any more, so a repeated stop stays silent.
    service.StopPublishing();
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(BonjourTest, DeletingAServiceWaitsForTheReplyThatIsReachingIt)
{
    // Held by pointer so that another thread can destroy it while the callback is still running.
    auto service = std::make_unique<Service>(kDomain, kType, "Tavu strelline 1");
    service->SetDelegate(&recorder);
    Gate gate;
    std::string nameSeenAfterWait;
    recorder.onResolved = [&](Service* resolved) {
        gate.EnterAndWait();
        // Still a live service: its owner waits for this callback before it goes.
        nameSeenAfterWait = resolved->GetName();
    };
    service->Resolve(5000);
    // Delivered from a thread of its own, because the delivery returns after the callback has
    // ended and the callback waits for this test to open the gate.
    auto reply = std::async(std::launch::async,
                            [&] { return fake->DeliverResolve(fake->Last(Kind::resolve), "synth.local.", 50000, ""); });
    // From here on the callback is known to be inside the service, so the deletion below really
    // meets a reply under way.
    ASSERT_EQ(std::future_status::ready, gate.entered.get_future().wait_for(std::chrono::seconds(10)));

    std::atomic<bool> deleted { false };
    std::thread owner([&] {
        // The destructor has to block here until the callback returns. The flag is set after it,
        // so it stays false for as long as the service is being waited for.
        service.reset();
        deleted = true;
    });
    // The owner must be held up for as long as the callback runs, however long that is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load());
    gate.opened.set_value();
    owner.join();
    EXPECT_TRUE(reply.get());
    // Written by the callback on the result thread, and read here after the delivery and the owner
    // have both finished.
    EXPECT_EQ("Tavu strelline 1", nameSeenAfterWait);
}

TEST_F(BonjourTest, DeletingABrowserWaitsForTheReplyThatIsReachingIt)
{
    auto browser = std::make_unique<ServiceBrowser>();
    browser->SetDelegate(&recorder);
    Gate gate;
    size_t servicesSeenAfterWait = 0;
    // The callback uses this raw pointer because the owner's reset clears the unique_ptr before
    // the destructor runs, so going through browser inside the callback would find null.
    ServiceBrowser* seenBrowser = browser.get();
    recorder.onFound = [&](Service*) {
        gate.EnterAndWait();
        // Shows two things: the browser is still whole while its destructor waits, and a callback
        // may ask for the list without locking itself out.
        servicesSeenAfterWait = seenBrowser->GetServices().size();
    };
    browser->Browse(kType, kDomain);
    auto reply = std::async(std::launch::async, [&] {
        return fake->DeliverBrowse(fake->Last(Kind::browse), kDNSServiceFlagsAdd, "Tavu strelline");
    });
    ASSERT_EQ(std::future_status::ready, gate.entered.get_future().wait_for(std::chrono::seconds(10)));

    std::atomic<bool> deleted { false };
    std::thread owner([&] {
        browser.reset();
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted.load());
    gate.opened.set_value();
    owner.join();
    EXPECT_TRUE(reply.get());
    // The found service was already in the list when the delegate heard of it.
    EXPECT_EQ(1u, servicesSeenAfterWait);
}

TEST_F(BonjourTest, ReadersGetWholeValuesWhileRepliesRewriteThem)
{
    Service service(kDomain, kType, "Tavu strelline 1");
    service.Resolve(5000);
    auto* operation = fake->Last(Kind::resolve);
    // Long enough that a torn copy could not pass for either value.
    const std::string hosts[] = { std::string(200, 'a') + ".local.", std::string(300, 'b') + ".local." };
    // The two values differ in length as well as in content, so a mix of one size with the other's
    // bytes matches neither.
    const std::string txts[] = { std::string(500, '\x01'), std::string(700, '\x02') };
    // Delivered before the reader starts; otherwise the empty host and port 0 of an unresolved
    // service would be counted as torn.
    ASSERT_TRUE(fake->DeliverResolve(operation, hosts[0], 1000, txts[0]));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::thread reader([&] {
        while (!done.load())
        {
            // Each getter is checked on its own. A host from one reply next to a TXT record from
            // the next is allowed, as the getters are separate calls and promise no common
            // snapshot.
            const std::string host = service.GetHost(), txt = service.GetTXTRecord();
            if (host != hosts[0] && host != hosts[1])
                ++torn;
            if (txt != txts[0] && txt != txts[1])
                ++torn;
            const uint16_t port = service.GetPort();
            if (port != 1000 && port != 1001)
                ++torn;
        }
    });
    // Odd rounds deliver the second set with port 1001 and even rounds the first with port 1000,
    // so each reply changes all three values.
    for (int i = 1; i <= 200; ++i)
        ASSERT_TRUE(fake->DeliverResolve(operation, hosts[i % 2], (uint16_t) (1000 + i % 2), txts[i % 2]));
    // Ends the reader's loop, and the join makes sure that its last findings are in the count
    // before it is checked.
    done = true;
    reader.join();
    EXPECT_EQ(0, torn.load());
}

} // namespace service_browser_test
