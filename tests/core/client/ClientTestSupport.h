#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Client.h"
#include "EngineFixture.h"
#include "ObjectTreeFixture.h"
#include "Server.h"
#include "ServerObject.h"
#include "UndoManager.h"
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
    // While held, installations wait for Release, as a long one does on an instrument.
    void Hold();
    bool WaitForHeld(size_t count);
    void Release();

    std::atomic<int> result{TavuProtocolMessage::RESULT_OK};

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    std::vector<rpcz::reply_handle<TavuProtocolMessage::InstallFeatureResponse>> held;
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

    std::shared_ptr<TestContentInstallationService> installation = std::make_shared<TestContentInstallationService>();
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

// Holds whichever thread enters it until released.
class ThreadGate
{
public:
    // A gate that goes out of scope first lets its holder out and waits until it has left,
    // so that no thread still waits on its condition when it is destroyed.
    ~ThreadGate()
    {
        std::unique_lock<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
        changed.wait(lock, [this] { return holders == 0; });
    }
    void Hold()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        ++holders;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        --holders;
        changed.notify_all();
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int holders = 0;
};

// Holds the client thread inside a notification until released.
class BlockingListener : public ServerMessageListener, public ThreadGate
{
public:
    void HandleServerMessage(const TavuProtocolMessage::ServerPublishMessage&) override { Hold(); }
};

// Parks the client thread in stuck, listening under objectId (an id no object has); true
// once it is inside.
bool HoldClientThread(Client& client, RunningServer& server, BlockingListener& stuck, int64_t objectId);

// The client's time, driven by the test: it stands still until Advance, so that a rule of
// seconds is checked in the client's own terms without waiting for them. A wait notices a
// move within a few milliseconds; one that nobody ends gives up after a minute, so that a
// faulty test ends rather than hangs.
class DrivenClock : public Client::Clock
{
public:
    double NowMs() override;
    int Poll(zmq_pollitem_t* items, int count, int timeoutMs) override;
    bool Wait(Poco::Event& event, int timeoutMs) override;
    void Sleep(int milliseconds) override;

    void Advance(double milliseconds);
    // Until some thread waits on the clock; false after a bounded wait.
    bool AwaitWaiting();
    // The waits whose time ran out so far, and a bounded wait for their number to reach count.
    int TimedOut();
    bool AwaitTimedOut(int count);
    // One whole wait of the given length passes once a thread waits: true when it ran out.
    bool Elapse(double milliseconds);

private:
    // One wait from now until its end on this clock; false while its time has not run out.
    class Waiting;

    std::mutex mutex;
    std::condition_variable changed;
    double nowMs = 0.0;
    int waiting = 0;
    int timedOut = 0;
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

// A subtree with a history of its own, as a performance has.
class UndoableTree : public ServerObject
{
public:
    UndoableTree() : ServerObject("Tree"), history(1000, 0) {}
    UndoManagerBase* GetUndoManager() const override { return &history; }
    bool IsActiveInEngine() const override { return true; }

    mutable UndoManager history;
};

// A connected client and, on the server, "|Tree" with the storable patch "P" (its
// parameter "Level", 0 to 100) and the dynamic group "Group".
class ProxyFixture : public ClientFixture
{
protected:
    void SetUp() override;
    void TearDown() override;
    virtual bool UsesTcp() const { return false; }

    ObjectReference Proxy(const std::string& path) { return client->GetObjectByPath(path); }
    // A change of the server's tree, made as a request handler makes it.
    void OnServer(const std::function<void()>& change) { server->Edit(change); }
    // A reading of the server's tree, under the same lock.
    template <typename Read>
    auto OnServerRead(Read read)
    {
        decltype(read()) result{};
        server->Edit([&] { result = read(); });
        return result;
    }
    int ServerLevel()
    {
        return OnServerRead([this] { return patch.Level(); });
    }

    UndoableTree tree;
    TestTree::Patch patch{"P"};
    TestTree::PatchGroup group{"Group"};
};

// Counts the callbacks of one object.
class RecordingObjectListener : public Object::Listener
{
public:
    void ObjectDeleted(Object*) override { ++deleted; }
    void ObjectEnablementChanged(Object*) override { ++enablement; }
    void ObjectRenamed(Object*) override { ++renamed; }
    void ObjectValueAboutToChange(Object*) override { ++valueAboutToChange; }
    void ObjectValueChanged(Object*, int) override { ++valueChanged; }
    void ObjectValueDescriptorReassigned(Object*) override { ++descriptorReassigned; }
    void ObjectInfoChanged(Object*) override { ++infoChanged; }
    void ChildChanged(Object*, int, Object*) override { ++childChanged; }
    void ChildrenAdded(Object*, int, int count) override { added += count; }
    void ChildrenRemoved(Object*, int, int count) override { removed += count; }
    void ChildrenRearranged(Object*, const std::vector<int>&) override { ++rearranged; }

    std::atomic<int> deleted{0}, enablement{0}, renamed{0}, valueAboutToChange{0}, valueChanged{0},
        descriptorReassigned{0}, infoChanged{0}, childChanged{0}, added{0}, removed{0}, rearranged{0};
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
