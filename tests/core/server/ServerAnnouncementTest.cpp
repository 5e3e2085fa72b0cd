// The object server's DNS-SD announcement against the DNS-SD service played by the network
// tests' fake: when the service goes away (a restart of the mDNS daemon drops every
// registration), the server registers again once it is back.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "EngineContext.h"
#include "EngineFixture.h"
#include "FakeDnsSd.h"
#include "Server.h"
#include "TestPorts.h"

namespace Corvane::Testing {
namespace {

constexpr const char* kInstanceName = "Tavu strelline Renewal";
// The ping thread tries once a second; a loaded machine may be slower.
constexpr int kRenewalBoundMs = 20000;

bool WaitUntil(const std::function<bool()>& done, int boundMs = kRenewalBoundMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class ServerAnnouncementTest : public ::testing::Test
{
protected:
    ServerAnnouncementTest()
    {
        std::filesystem::remove_all(root);
        ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.announce = true;
        options.instanceName = kInstanceName;
        context = std::make_unique<EngineContext>(0, root, 0, port, 2000.0, 1, false, true, options);
    }
    ~ServerAnnouncementTest() override
    {
        context.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The registration that runs now: the newest one, not yet ended.
    FakeDnsSd::Operation* Running()
    {
        auto* last = fake->Last(FakeDnsSd::Kind::publish);
        return last != nullptr && !last->deallocated ? last : nullptr;
    }

    RuntimeTestProduct product;
    ScopedFakeDnsSd fake;
    const int port = FindFreePortPair();
    const std::string root =
        (std::filesystem::temp_directory_path() / ("tessary-announcement-" + std::to_string(::getpid()))).string();
    std::unique_ptr<EngineContext> context;
};

TEST_F(ServerAnnouncementTest, ALostAnnouncementIsRegisteredAgainOnceTheServiceIsBack)
{
    FakeDnsSd::Operation* first = Running();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, kInstanceName);
    EXPECT_EQ(first->domain, "local");
    EXPECT_EQ(ntohs(first->portInNetworkOrder), port);
    ASSERT_TRUE(fake->DeliverRegister(first, kDNSServiceErr_NoError));

    // The daemon stops: the registration ends with the service's error, and every new
    // start is refused until it is back. The attempts meanwhile print nothing.
    fake->SetServiceRunning(false);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(fake->DeliverRegister(first, Bonjour::kServiceNotRunning));
    const int refusedBefore = fake->NumRefusedStarts();
    const bool triedAgain = WaitUntil([&] { return fake->NumRefusedStarts() > refusedBefore; });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(triedAgain);

    fake->SetServiceRunning(true);
    ASSERT_TRUE(WaitUntil([&] { return Running() != nullptr && Running() != first; }));
    FakeDnsSd::Operation* renewed = Running();
    // The result thread frees the old reference in its next pass, which may come after the
    // new registration has begun.
    EXPECT_TRUE(WaitUntil([&] { return first->deallocated.load(); }));
    EXPECT_EQ(renewed->name, first->name);
    EXPECT_EQ(renewed->type, first->type);
    EXPECT_EQ(renewed->domain, first->domain);
    EXPECT_EQ(renewed->portInNetworkOrder, first->portInNetworkOrder);
    ASSERT_TRUE(fake->DeliverRegister(renewed, kDNSServiceErr_NoError));

    // Another instrument holding the name is no loss of the service: nothing is renewed.
    ASSERT_TRUE(fake->DeliverRegister(renewed, kDNSServiceErr_NameConflict));
    std::this_thread::sleep_for(std::chrono::milliseconds(Server::kHeartbeatIntervalMs + 500));
    EXPECT_EQ(Running(), renewed);

    // Stopping ends the registration, and no attempt follows.
    context.reset();
    EXPECT_TRUE(fake->WaitUntilAllDeallocated());
    EXPECT_TRUE(renewed->deallocated);
    EXPECT_EQ(fake->GetOperations(FakeDnsSd::Kind::publish).back(), renewed);
}

// A server started while no DNS-SD service runs; its start says so on standard error.
class ServerAnnouncementWithoutServiceTest : public ::testing::Test
{
protected:
    ServerAnnouncementWithoutServiceTest()
    {
        fake->SetServiceRunning(false);
        std::filesystem::remove_all(root);
    }
    ~ServerAnnouncementWithoutServiceTest() override
    {
        fake->SetStartHook(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // What the start wrote on standard error goes to errors.
    std::unique_ptr<EngineContext> StartServer(std::string& errors)
    {
        ServerOptions options;
        options.bindAddress = "127.0.0.1";
        options.instanceName = kInstanceName;
        ::testing::internal::CaptureStderr();
        auto context = std::make_unique<EngineContext>(0, root, 0, port, 2000.0, 1, false, true, options);
        errors = ::testing::internal::GetCapturedStderr();
        return context;
    }

    RuntimeTestProduct product;
    ScopedFakeDnsSd fake;
    const int port = FindFreePortPair();
    const std::string root =
        (std::filesystem::temp_directory_path() / ("tessary-announcement-late-" + std::to_string(::getpid()))).string();
};

// Announced as soon as a DNS-SD service runs.
TEST_F(ServerAnnouncementWithoutServiceTest, AnAnnouncementThatFoundNoServiceIsMadeWhenOneStarts)
{
    std::string errors;
    const auto context = StartServer(errors);
    EXPECT_EQ(errors, "mDNS service is not available.\n");
    // Said once, at the start; the attempts after it are quiet.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(WaitUntil([&] { return fake->NumRefusedStarts() >= 2; }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake->Last(FakeDnsSd::Kind::publish), nullptr);

    fake->SetServiceRunning(true);
    ASSERT_TRUE(WaitUntil([&] { return fake->Last(FakeDnsSd::Kind::publish) != nullptr; }));
    EXPECT_EQ(fake->Last(FakeDnsSd::Kind::publish)->name, kInstanceName);
    EXPECT_EQ(ntohs(fake->Last(FakeDnsSd::Kind::publish)->portInNetworkOrder), port);
}

// The ping thread tries again while no DNS-SD service runs. Until the service has answered
// a try, the announcement is as the last try left it: still waiting. The instrument's start
// line reads it from another thread, and once said "announced" with no daemon at all.
TEST_F(ServerAnnouncementWithoutServiceTest, ARenewalUnderWayStillWaits)
{
    std::mutex mutex;
    std::condition_variable changed;
    int publishStarts = 0;
    bool held = false, released = false;
    // The server's start makes the first try, on this thread; the second is a renewal on
    // the ping thread, held open here.
    fake->SetStartHook([&](FakeDnsSd::Kind kind) {
        if (kind != FakeDnsSd::Kind::publish)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (++publishStarts != 2)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    // Stopped before the hook's state goes.
    std::string errors;
    const auto context = StartServer(errors);
    EXPECT_TRUE(context->GetServer()->IsAnnouncementWaiting());
    bool renewalHeld = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        renewalHeld = changed.wait_for(lock, std::chrono::milliseconds(kRenewalBoundMs), [&] { return held; });
    }
    const bool waitingDuringRenewal = context->GetServer()->IsAnnouncementWaiting();
    {
        // The server stops only once its ping thread is free again.
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(renewalHeld);
    EXPECT_TRUE(waitingDuringRenewal);
    ASSERT_TRUE(WaitUntil([&] { return fake->NumRefusedStarts() >= 2; }));
    EXPECT_TRUE(context->GetServer()->IsAnnouncementWaiting());
}

} // namespace
} // namespace Corvane::Testing
