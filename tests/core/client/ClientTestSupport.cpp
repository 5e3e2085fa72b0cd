/*
 * Gives client tests a server side they can steer: services that record and delay their answers, a
 * tree of objects to proxy, a peer that stays silent, and a clock that moves on command. State
 * shared between the test thread and the client's or server's threads sits behind a mutex, and the
 * waits for another thread's progress are bounded, so a broken test fails instead of hanging.
 * Teardown takes the client down before the server.
 */
#include "ClientTestSupport.h"

#include <zmq.hpp>

#include "NotificationPublishers.h"

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ObjectServerApi.h"
#include "ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/server.h"

namespace Corvane::Testing {

using namespace TavuProtocolMessage;

void TestContentInstallationService::InstallFeature(const InstallFeatureRequest& request,
                                                    rpcz::reply_handle<InstallFeatureResponse> reply)
{
    {
        // Checking the flag and parking the reply under one lock means Release either finds the
        // reply in held or has already cleared holding, so none is left unanswered. The scope
        // closes before the direct answer, which is sent without the lock.
        std::lock_guard<std::mutex> lock(mutex);
        installed.push_back(request.feature_uuid());
        if (holding) {
            held.push_back(std::move(reply));
            changed.notify_all();
            return;
        }
    }
    InstallFeatureResponse response;
    response.set_result(QueryResult(result.load()));
    reply.send(response);
}

void TestContentInstallationService::UninstallFeature(const UninstallFeatureRequest& request,
                                                      rpcz::reply_handle<UninstallFeatureResponse> reply)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        uninstalled.push_back(request.feature_uuid());
    }
    UninstallFeatureResponse response;
    response.set_result(QueryResult(result.load()));
    reply.send(response);
}

std::vector<std::string> TestContentInstallationService::TakeInstalled()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The move leaves the member empty, so the next call returns only what was requested since
    // this one.
    return std::move(installed);
}

void TestContentInstallationService::Hold()
{
    std::lock_guard<std::mutex> lock(mutex);
    holding = true;
}

bool TestContentInstallationService::WaitForHeld(size_t count)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return held.size() >= count; });
}

void TestContentInstallationService::Release()
{
    std::vector<rpcz::reply_handle<InstallFeatureResponse>> answering;
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        // The handles are swapped out so that the replies go out without the lock. The result is
        // read after this, so a value set while the requests were held is the one they get.
        answering.swap(held);
    }
    InstallFeatureResponse response;
    response.set_result(QueryResult(result.load()));
    for (auto& reply : answering)
        reply.send(response);
}

std::vector<std::string> TestContentInstallationService::TakeUninstalled()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(uninstalled);
}

bool ClientTestProduct::AcceptClient(const std::string& name, const std::string&, std::string& reason)
{
    if (name != kRefusedName)
        return true;
    reason = kRefusal;
    return false;
}

std::vector<std::shared_ptr<rpcz::service>> ClientTestProduct::CreateProductServices(Server*)
{
    return {installation};
}

void RecordingMessageListener::HandleServerMessage(const ServerPublishMessage& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(message);
}

std::vector<ServerPublishMessage> RecordingMessageListener::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, which the test can walk through while further notifications are appended.
    return messages;
}

size_t RecordingMessageListener::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
}

int ClientFixture::Connect(bool tcp, const std::string& name, const std::string& expectedProduct)
{
    return client->Connect(name, "1.0", tcp ? "127.0.0.1" : "inproc", server->GetPort(), expectedProduct);
}

void ClientFixture::Settle()
{
    ASSERT_TRUE(client->Checkpoint(20000));
}

void ClientFixture::TearDown()
{
    client.reset();
    server.reset();
}

void ProxyFixture::SetUp()
{
    // The children join the tree before the tree joins the server, so the subtree appears there
    // complete.
    tree.AddChild(&patch);
    tree.AddChild(&group);
    OnServer([&] {
        server->GetServer().AddChild(&tree);
        // As the history of the current performance is.
        tree.history.AddChangeListener(server->GetServer().GetUndoPublisher());
    });
    ASSERT_EQ(Connect(UsesTcp()), Client::kConnected);
}

void ProxyFixture::TearDown()
{
    // Proxies go with the client, before the objects they stand for.
    client.reset();
    OnServer([&] {
        tree.history.RemoveChangeListener(server->GetServer().GetUndoPublisher());
        tree.history.ClearUndoHistory();
        group.DeleteAllChildObjects();
        Server& root = server->GetServer();
        root.RemoveChildren(root.IndexOfChild(&tree), 1, false);
    });
    // The client is already gone, so its second reset does nothing; the server goes last, after
    // the fixture's own tree has been taken out of it.
    ClientFixture::TearDown();
}

namespace {

// Identification and registration as the framework's server answers them; nothing else.
class SilentClientService : public ClientService
{
public:
    void IdentifyServer(const ClientIdentifyServerRequest&,
                        rpcz::reply_handle<ClientIdentifyServerResponse> reply) override
    {
        ClientIdentifyServerResponse response;
        response.set_api_name(std::string(API::kObjectServerApiName));
        response.set_api_version(API::kObjectServerApiVersion);
        response.set_product_name("Silent");
        reply.send(response);
    }
    void Add(const ClientAddRequest&, rpcz::reply_handle<ClientAddResponse> reply) override
    {
        ClientAddResponse response;
        response.set_client_id(1);
        reply.send(response);
    }
    void Remove(const ClientRemoveRequest&, rpcz::reply_handle<ClientRemoveResponse> reply) override
    {
        reply.send(ClientRemoveResponse());
    }
};

} // namespace

// The port pair carries requests on the first port and notifications on the one after it: with
// 7000, requests go to 7000 and publishing to 7001.
SilentPeer::SilentPeer() : port(FindFreePortPair())
{
    rpcz::application::options options;
    // ZeroMQ connects inproc endpoints only within one context, so the rpc server and the
    // publisher both use this shared one.
    options.zeromq_context = &API::ZmqContext::GetInstance();
    application = std::make_unique<rpcz::application>(options);
    rpcServer = std::make_unique<rpcz::server>(*application);
    clientService = std::make_unique<SilentClientService>();
    // The server gets a plain pointer; the service stays owned by this object and outlives the
    // server, which the destructor resets first.
    rpcServer->add_service(clientService.get());
    rpcServer->bind_endpoint("inproc://" + std::to_string(port));
    publisher = std::make_unique<zmq::socket_t>(API::ZmqContext::GetInstance(), zmq::socket_type::pub);
    // Without linger, closing the socket drops unsent messages instead of letting them hold up the
    // end of the context.
    publisher->set(zmq::sockopt::linger, 0);
    publisher->bind("inproc://" + std::to_string(port + 1));
}

// The rpc server was built on a reference to the application, so it has to go before it.
SilentPeer::~SilentPeer()
{
    publisher.reset();
    application->terminate();
    rpcServer.reset();
    application.reset();
}

void SilentPeer::Publish(const ServerPublishMessage& message)
{
    PublishBytes(message.SerializeAsString());
}

// Takes raw bytes, so a test can also send what does not parse as a message.
void SilentPeer::PublishBytes(const std::string& bytes)
{
    publisher->send(zmq::buffer(bytes), zmq::send_flags::none);
}

// Counts itself among the clock's waiters for its life.
class DrivenClock::Waiting
{
public:
    Waiting(DrivenClock& clock, int timeoutMs) : clock(clock), realBound(std::chrono::steady_clock::now() + kGiveUp)
    {
        std::lock_guard<std::mutex> lock(clock.mutex);
        // The end is fixed in the same locked step that registers the waiter, so a later Advance
        // counts in full towards it. At 1000 ms, a timeout of 250 ends the wait at 1250.
        endMs = clock.nowMs + timeoutMs;
        ++clock.waiting;
        clock.changed.notify_all();
    }
    ~Waiting()
    {
        std::lock_guard<std::mutex> lock(clock.mutex);
        --clock.waiting;
        // Only a wait whose last check found its time over is counted; one ended by an event or a
        // ready socket is not.
        if (ranOut)
            ++clock.timedOut;
        clock.changed.notify_all();
    }
    bool RanOut()
    {
        std::lock_guard<std::mutex> lock(clock.mutex);
        ranOut = clock.nowMs >= endMs || std::chrono::steady_clock::now() > realBound;
        return ranOut;
    }
    // Sleeps until the clock moves or the wait is to give up.
    void AwaitMove()
    {
        std::unique_lock<std::mutex> lock(clock.mutex);
        // A wakeup without cause does no harm, as the caller checks the time again. A move just
        // before this sleep is noticed after one slice at the latest.
        clock.changed.wait_for(lock, kSlice);
    }

    static constexpr std::chrono::milliseconds kSlice{2};

private:
    static constexpr std::chrono::seconds kGiveUp{60};
    DrivenClock& clock;
    const std::chrono::steady_clock::time_point realBound;
    double endMs = 0.0;
    bool ranOut = false;
};

double DrivenClock::NowMs()
{
    std::lock_guard<std::mutex> lock(mutex);
    return nowMs;
}

int DrivenClock::Poll(zmq_pollitem_t* items, int count, int timeoutMs)
{
    Waiting wait(*this, timeoutMs);
    for (;;) {
        // The clock's condition cannot wake zmq_poll, so it runs in slices of 2 ms of real time.
        // The sockets are polled before the time is checked: a ready item wins even with a timeout
        // of 0, and an error is returned at once.
        const int result = zmq_poll(items, count, int(Waiting::kSlice.count()));
        if (result != 0 || wait.RanOut())
            return result;
    }
}

bool DrivenClock::Wait(Poco::Event& event, int timeoutMs)
{
    Waiting wait(*this, timeoutMs);
    for (;;) {
        // The event is tried first, so one that is already set wins over a timeout that has run
        // out.
        if (event.tryWait(long(Waiting::kSlice.count())))
            return true;
        if (wait.RanOut())
            return false;
    }
}

void DrivenClock::Sleep(int milliseconds)
{
    Waiting wait(*this, milliseconds);
    while (!wait.RanOut())
        wait.AwaitMove();
}

void DrivenClock::Advance(double milliseconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    nowMs += milliseconds;
    changed.notify_all();
}

bool DrivenClock::AwaitWaiting()
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return waiting > 0; });
}

int DrivenClock::TimedOut()
{
    std::lock_guard<std::mutex> lock(mutex);
    return timedOut;
}

bool DrivenClock::AwaitTimedOut(int count)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return timedOut >= count; });
}

bool DrivenClock::Elapse(double milliseconds)
{
    // The count is taken before the clock moves, or a quick timeout would already be included and
    // the wait below would look for one too many. With 3 timeouts so far and a thread waiting 500
    // ms, Advance(500) ends that wait and the fourth timeout gives true; Advance(400) would leave
    // it waiting and give false after the bound.
    const int before = TimedOut();
    if (!AwaitWaiting())
        return false;
    Advance(milliseconds);
    return AwaitTimedOut(before + 1);
}

bool HoldClientThread(Client& client, RunningServer& server, BlockingListener& stuck, int64_t objectId)
{
    // The listener is in place before the message is published, or the notification could pass it
    // by.
    client.AddServerMessageListener(objectId, &stuck);
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(objectId);
    // Asking for the mutable submessage marks it as present in the message, though it carries no
    // data.
    message.mutable_object_recall_started();
    server.GetServer().Publish(message);
    return stuck.WaitEntered();
}

} // namespace Corvane::Testing
