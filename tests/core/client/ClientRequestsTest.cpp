#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "PerformancePool.h"

namespace Corvane::Testing {
namespace {

using TavuProtocolMessage::ServerPublishMessage;

class ClientRequests : public ProxyFixture
{
};

TEST_F(ClientRequests, LookupsAndPoolsAnswerThroughProxies)
{
    EXPECT_EQ(client->GetID("|Tree|P"), patch.GetID());
    EXPECT_EQ(client->GetID("|Tree|Nothing"), 0);
    EXPECT_EQ(client->GetObject("|Tree|Nothing"), nullptr);
    ObjectReference performance = client->GetPerformanceFromPool(0);
    ASSERT_NE(performance, nullptr);
    EXPECT_STREQ(performance->GetName(), PerformancePool::kObjectName);
    EXPECT_EQ(client->GetProgramFromPool(1), nullptr);
}

TEST_F(ClientRequests, ModulatedValuesMustAnswerEveryObjectAsked)
{
    ObjectReference level = Proxy("|Tree|P|Level");
    std::vector<float> values = {1.0f};
    // The server has no sounding performance: it answers, but with no value for the level.
    EXPECT_FALSE(client->GetModulatedValuesAndSources(std::vector<ObjectReference>{level}, values));
    EXPECT_TRUE(values.empty());
    std::vector<float> sources = {1.0f};
    EXPECT_TRUE(client->GetModulatedValuesAndSources(std::vector<std::string>{}, values, {}, sources));
    EXPECT_TRUE(sources.empty());
}

TEST_F(ClientRequests, ServerWideRequests)
{
    EXPECT_TRUE(client->WriteGlobalSettings());
    client->SetServerDateTime();
    EXPECT_FALSE(server->GetServer().IsQuitRequested());
    client->QuitServer();
    EXPECT_TRUE(server->GetServer().IsQuitRequested());
}

TEST_F(ClientRequests, ACheckpointWaitEndsWithTheConnection)
{
    // Connected again on a clock of the test's, which ends Disconnect's wait for the held thread.
    client->Disconnect();
    auto clock = std::make_shared<DrivenClock>();
    client->SetClock(clock);
    ASSERT_EQ(Connect(UsesTcp()), Client::kConnected);
    // The client thread is held in a callback: the notice can only be handled after the close.
    constexpr int64_t kStuckId = 990030;
    BlockingListener stuck;
    ASSERT_TRUE(HoldClientThread(*client, *server, stuck, kStuckId));

    auto waiting = std::async(std::launch::async, [this] { return client->Checkpoint(20000); });
    // Lets the request go out first; the outcome does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto closing = std::async(std::launch::async, [this] { client->Disconnect(); });
    ASSERT_TRUE(clock->AwaitWaiting());
    clock->Advance(Client::kThreadEndBoundMs);
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    stuck.Release();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

} // namespace
} // namespace Corvane::Testing
