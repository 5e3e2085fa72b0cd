/*
 * Drives feature installation through the client, both blocking and with a callback, and checks
 * what arrives at the product's service and what the caller is told. The service's result is set
 * by the test, and its Hold and Release keep requests open while the connection is replaced. A
 * last test uses a peer that lacks the service, where calls must end in false and not in an
 * exception.
 */
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "RemoteContentInstaller.h"
#include "RemoteEventManager.h"

namespace Corvane::Testing {
namespace {

using namespace TavuProtocolMessage;

const std::string kFeature("0123456789abcdef", 16);

class RemoteContentInstallerTest : public ClientFixture
{
protected:
    // A fatal failure here keeps the test body from running, so the bodies can rely on a connected
    // client.
    void SetUp() override { ASSERT_EQ(Connect(), Client::kConnected); }
    TestContentInstallationService& Service() { return *product.installation; }
};

TEST_F(RemoteContentInstallerTest, SynchronousCallsReachTheProductServiceAndReportItsResult)
{
    auto installer = client->GetContentInstaller();
    ASSERT_NE(installer, nullptr);
    EXPECT_TRUE(installer->InstallFeature(kFeature));
    EXPECT_TRUE(installer->UninstallFeature(kFeature));
    EXPECT_EQ(Service().TakeInstalled(), std::vector<std::string>{kFeature});
    EXPECT_EQ(Service().TakeUninstalled(), std::vector<std::string>{kFeature});

    // The requests still arrive as before; only the result in the answer turns the calls to false.
    Service().result = RESULT_GENERIC_FAILURE;
    EXPECT_FALSE(installer->InstallFeature(kFeature));
    EXPECT_FALSE(installer->UninstallFeature(kFeature));
}

TEST_F(RemoteContentInstallerTest, AsynchronousCallsCompleteOnceWithTheirOutcome)
{
    auto installer = client->GetContentInstaller();
    for (int result : {int(RESULT_OK), int(RESULT_GENERIC_FAILURE)}) {
        Service().result = result;
        // Setting a promise twice throws, and the counter below must end at 2, so a callback that
        // ran twice for one call would be noticed.
        std::promise<bool> installed;
        std::promise<bool> uninstalled;
        std::atomic<int> calls{0};
        installer->InstallFeatureAsync(kFeature, [&](bool ok, const InstallFeatureResponse* response) {
            // Counted before the promise is set, so the count is complete once both futures are
            // ready.
            ++calls;
            // A response comes with the generic failure too, as the service did answer.
            EXPECT_NE(response, nullptr);
            installed.set_value(ok);
        });
        installer->UninstallFeatureAsync(kFeature, [&](bool ok, const UninstallFeatureResponse*) {
            ++calls;
            uninstalled.set_value(ok);
        });
        auto installedResult = installed.get_future();
        auto uninstalledResult = uninstalled.get_future();
        ASSERT_EQ(installedResult.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(uninstalledResult.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(installedResult.get(), result == RESULT_OK);
        EXPECT_EQ(uninstalledResult.get(), result == RESULT_OK);
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(RemoteContentInstallerTest, AnInstallationUnderWayOutlivesANewConnection)
{
    // Everything until Release happens with both requests unanswered.
    Service().Hold();
    // Needs a thread of its own: the blocking call does not return before Release, which this
    // thread has yet to reach.
    auto installing = std::async(std::launch::async, [this] {
        // Held only for the call, as the transfer thread holds it.
        return client->GetContentInstaller()->InstallFeature(kFeature);
    });
    std::promise<bool> installedAsync;
    // The installer reference ends with this statement, so the pending call cannot count on the
    // caller to keep it alive.
    client->GetContentInstaller()->InstallFeatureAsync(
        kFeature, [&](bool ok, const InstallFeatureResponse*) { installedAsync.set_value(ok); });
    // Disconnecting earlier could cut off a request that has not reached the service yet; the
    // point is to replace the connection under two that have.
    ASSERT_TRUE(Service().WaitForHeld(2));

    // The new connection replaces the stubs that the installation is calling through.
    client->Disconnect();
    ASSERT_EQ(Connect(), Client::kConnected);
    EXPECT_NE(client->GetContentInstaller(), nullptr);

    Service().Release();
    ASSERT_EQ(installing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(installing.get());
    auto asyncResult = installedAsync.get_future();
    ASSERT_EQ(asyncResult.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(asyncResult.get());
}

TEST(RemoteContentInstallerAgainstAPeerWithoutTheService, FailsWithoutThrowing)
{
    SilentPeer peer;
    Client client;
    // Connecting works even with this peer, so the failures below come from the calls themselves.
    ASSERT_EQ(client.Connect("tester", "1.0", "inproc", peer.GetPort(), ""), Client::kConnected);
    auto installer = client.GetContentInstaller();
    EXPECT_FALSE(installer->InstallFeature(kFeature));
    std::promise<bool> completed;
    std::atomic<int> calls{0};
    installer->UninstallFeatureAsync(kFeature, [&](bool ok, const UninstallFeatureResponse*) {
        ++calls;
        completed.set_value(ok);
    });
    // Taken after the call has started, which is fine: the promise keeps its value for a future
    // fetched later.
    auto outcome = completed.get_future();
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(outcome.get());
    EXPECT_EQ(calls, 1);

    // Events are never reported: a peer without the service changes nothing for the caller.
    client.GetEventManager()->NoteOn(0, 60, 100);
    // A null pointer goes together with length 0, so there is no byte to read.
    client.GetEventManager()->RawMidiMessage(nullptr, 0);
    client.Disconnect();
}

} // namespace
} // namespace Corvane::Testing
