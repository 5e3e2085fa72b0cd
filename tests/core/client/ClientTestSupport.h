#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client.h"
#include "EngineFixture.h"
#include "ServerMessageListener.h"
#include "ServerTestSupport.h"

#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"

namespace zmq {
class socket_t;
}

namespace rpcz {
class application;
class server;
} // namespace rpcz

namespace Corvane::Testing {

// The product's content-installation service: records what it is asked and answers
// with the result the test sets.
class TestContentInstallationService : public TavuProtocolMessage::ContentInstallationService
{
public:
    void InstallFeature(const TavuProtocolMessage::InstallFeatureRequest& request,
                        rpcz::reply_handle<TavuProtocolMessage::InstallFeatureResponse> reply) override;
    void UninstallFeature(const TavuProtocolMessage::UninstallFeatureRequest& request,
                          rpcz::reply_handle<TavuProtocolMessage::UninstallFeatureResponse> reply) override;

    std::vector<std::string> TakeInstalled();
    std::vector<std::string> TakeUninstalled();

    std::atomic<int> result{TavuProtocolMessage::RESULT_OK};

private:
    std::mutex mutex;
    std::vector<std::string> installed;
    std::vector<std::string> uninstalled;
};

// A product with an identity of its own that refuses clients named "intruder" and
// offers a content-installation service.
class ClientTestProduct : public RuntimeTestProduct
{
public:
    static constexpr const char* kName = "Client Test";
    static constexpr const char* kNameCode = "ct01";
    static constexpr const char* kVersion = "2.0.0";
    static constexpr const char* kRefusedName = "intruder";
    static constexpr const char* kRefusal = "not welcome";

    std::string GetProductName() override { return kName; }
    std::string GetProductNameCode() override { return kNameCode; }
    std::string GetProductVersion() override { return kVersion; }
    bool AcceptClient(const std::string& name, const std::string& version, std::string& reason) override;
    std::vector<std::shared_ptr<rpcz::service>> CreateProductServices(Server* server) override;

    std::shared_ptr<TestContentInstallationService> installation =
        std::make_shared<TestContentInstallationService>();
};

// Counts what a connection tells its listeners and on which thread.
class RecordingConnectionListener : public Client::ConnectionListener
{
public:
    void ConnectionOpened(Client*) override { ++opened; }
    void ConnectionClosing(Client*) override { ++closing; }
    void ConnectionClosed(Client* client) override
    {
        closedOnClientThread = client->IsClientThread();
        ++closed;
    }
    void SynthRunningChanged(Client*) override { ++synthChanges; }

    std::atomic<int> opened{0};
    std::atomic<int> closing{0};
    std::atomic<int> closed{0};
    std::atomic<int> synthChanges{0};
    std::atomic<bool> closedOnClientThread{false};
};

// Keeps every notification it receives; the test reads them after a bounded wait.
class RecordingMessageListener : public ServerMessageListener
{
public:
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage& message) override;
    std::vector<TavuProtocolMessage::ServerPublishMessage> Messages() const;
    size_t Count() const;

private:
    mutable std::mutex mutex;
    std::vector<TavuProtocolMessage::ServerPublishMessage> messages;
};

// A running server of the test product and a client that connects to it.
class ClientFixture : public ::testing::Test
{
protected:
    int Connect(bool tcp = false, const std::string& name = "tester", const std::string& expectedProduct = "");
    // Waits, bounded, until every notification published so far has been handled.
    void Settle();
    void TearDown() override;

    ClientTestProduct product;
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<Client> client = std::make_unique<Client>();
};

// A dead peer for the liveness rules: it answers identification and registration as the
// framework's server does, and publishes only what the test sends.
class SilentPeer
{
public:
    SilentPeer();
    ~SilentPeer();

    int GetPort() const { return port; }
    void Publish(const TavuProtocolMessage::ServerPublishMessage& message);
    void PublishBytes(const std::string& bytes);

private:
    int port;
    std::unique_ptr<rpcz::application> application;
    std::unique_ptr<rpcz::server> rpcServer;
    std::unique_ptr<rpcz::service> clientService;
    std::unique_ptr<zmq::socket_t> publisher;
};

} // namespace Corvane::Testing
