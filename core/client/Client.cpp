/*
 * Keeps one connection to an object server alive: calls go out through rpcz stubs, notifications
 * come back on a ZeroMQ subscriber socket read by the client's own thread. Connecting opens the
 * sockets, builds the stubs, checks the server's identity and registers, and only then creates the
 * proxies and starts the thread. That thread handles at most one notification per pass, updates
 * the shared state, wakes checkpoint waiters and dispatches the rest. The close can begin in
 * Disconnect or on the client thread when the server is lost, and a claim flag lets just one of
 * them carry it out. Stubs, proxies, identity, listeners and checkpoints have separate mutexes,
 * and listeners are called with none of the locks taken here held.
 */
#include "Client.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>
#include <zmq.hpp>

#include "ClientCalls.h"
#include "RemoteContentInstaller.h"
#include "RemoteEventManager.h"
#include "RemoteFileSystem.h"
#include "RemoteObject.h"
#include "RemotePerformanceMixerFeedback.h"
#include "RemoteSoundLibrary.h"
#include "ZmqContext.h"
#include "rpcz/application.h"

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/ContentInstallationMessages.rpcz.h"
#include "API/Message/EventMessages.rpcz.h"
#include "API/Message/FileSystemMessages.rpcz.h"
#include "API/Message/ObjectMessages.rpcz.h"
#include "API/Message/ObjectServerApi.h"
#include "API/Message/ParameterDescriptorMessages.rpcz.h"
#include "API/Message/ServerMessages.pb.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "API/Message/UndoMessages.rpcz.h"

namespace Corvane {

using ClientCalls::Call;
using ClientCalls::CallOk;
using TavuProtocolMessage::ServerPublishMessage;

namespace {

// The run of the client thread that this thread carries out.
thread_local uint64_t runOfThisThread = 0;

// The object's address makes the name, so two clients living in one process never bind the same
// inproc endpoint. It also stays the same for every connection of one client, which is why each
// close has to unbind it.
std::string WakeEndpointOf(const void* client)
{
    char text[64];
    std::snprintf(text, sizeof(text), "inproc://%p:0", client);
    return text;
}

} // namespace

// Defined here because destroying the stub members needs their complete types, which come from the
// rpcz headers included above.
Client::Stubs::Stubs() = default;
Client::Stubs::~Stubs() = default;

// Starts with an empty stub set, so GetStubs has something to hand out before the first Connect.
Client::Client() : Thread("Client"), wakeEndpoint(WakeEndpointOf(this)), stubs(std::make_shared<Stubs>())
{
    eventManager = std::make_unique<RemoteEventManager>(this);
    fileSystem = std::make_unique<RemoteFileSystem>(this);
    rpcz::application::options options;
    options.connection_manager_threads = 3;
    // An inproc endpoint is visible only within one ZeroMQ context, so the rpc side has to share
    // the context that the sub and wake sockets use.
    options.zeromq_context = &API::ZmqContext::GetInstance();
    options.zeromq_io_threads = 1;
    application = std::make_unique<rpcz::application>(options);
}

// The order matters: the thread and pending calls are given a bounded time to end first, then the
// proxies go, then the stubs, whose channels were created by the application, and the application
// last of the rpc side. An exception from Disconnect is caught because it must not leave a
// destructor.
Client::~Client()
{
    try {
        Disconnect();
    } catch (const std::exception& error) {
        std::cerr << "Client: closing the connection failed: " << error.what() << std::endl;
    }
    // The thread has ended; one stuck in a callback is left behind rather than waited for.
    Stop(kThreadEndBoundMs);
    // Completions hold proxies and their call objects; the runtime drops what it has not completed.
    if (!pendingCalls.WaitForNone(kThreadEndBoundMs))
        std::cerr << "Client: asynchronous calls still under way are dropped" << std::endl;
    ProcessDeferredDeletions();
    {
        std::lock_guard<std::mutex> lock(proxyMutex);
        soundLibrary.reset();
        mixerFeedback.reset();
        contentInstaller.reset();
    }
    {
        std::lock_guard<std::mutex> lock(stubsMutex);
        stubs.reset();
    }
    application->terminate();
    application.reset();
    // Does nothing after a normal close, but releases the sockets when Disconnect threw before it
    // reached CloseConnection.
    CloseSockets();
    eventManager.reset();
}

std::string Client::GetExpectedApiName()
{
    return std::string(API::kObjectServerApiName);
}

int32_t Client::GetExpectedApiVersion()
{
    return API::kObjectServerApiVersion;
}

// The client thread takes its time, polling and pauses from Clock, so a replacement given to
// SetClock governs them. The checkpoint deadlines and the wake frame's send bound read
// steady_clock directly and do not follow it.
double Client::Clock::NowMs()
{
    return Thread::GetMillisecondCounterHiRes();
}

int Client::Clock::Poll(zmq_pollitem_t* items, int count, int timeoutMs)
{
    return zmq_poll(items, count, timeoutMs);
}

bool Client::Clock::Wait(Poco::Event& event, int timeoutMs)
{
    return event.tryWait(timeoutMs);
}

void Client::Clock::Sleep(int milliseconds)
{
    Thread::Sleep(milliseconds);
}

// The client thread reads this pointer without a lock, so set it before Connect starts that
// thread.
void Client::SetClock(std::shared_ptr<Clock> newClock)
{
    clock = std::move(newClock);
}

// A tcp connect only begins here and completes in the background, so returning without an error
// does not show that a server is listening. An endpoint that ZeroMQ rejects throws, and
// OpenConnection turns that into kSubscribeFailed.
void Client::ConnectSubscriber(zmq::socket_t& socket, const std::string& endpoint)
{
    socket.connect(endpoint);
}

// Uses rpcEndpoint, which therefore has to be set before the stubs are built. The stub that
// receives the channel owns it, as the true in its constructor says.
rpcz::rpc_channel* Client::CreateChannel()
{
    return application->create_rpc_channel(rpcEndpoint);
}

// RunCheckpoint depends on this: the client thread must not block waiting for a notification that
// only it can read.
bool Client::IsClientThread() const
{
    return Thread::GetCurrentThread() == static_cast<const Thread*>(this);
}

// Filled from the server's answer to Add and kept after a failed Connect, so the caller can ask
// why. It is empty when the attempt failed before that answer came.
std::string Client::GetRejectionReason() const
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return rejectionReason;
}

// This and the three product getters return copies of what the server last said in IdentifyServer.
// Closing the connection does not clear them.
std::string Client::GetUniqueSystemId() const
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return uniqueSystemId;
}

std::string Client::GetProductName()
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return productName;
}

std::string Client::GetProductNameCode()
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return productNameCode;
}

std::string Client::GetProductVersion()
{
    std::lock_guard<std::mutex> lock(identityMutex);
    return productVersion;
}

// The caller's copy keeps the whole set alive during its call even if a reconnect replaces it.
// Once the destructor has dropped the set, an empty one is returned instead of null, so the result
// can be dereferenced but its service pointers are null.
Client::StubsPointer Client::GetStubs() const
{
    std::lock_guard<std::mutex> lock(stubsMutex);
    return stubs != nullptr ? stubs : std::make_shared<Stubs>();
}

// Null while there is no connection. A caller that holds the result keeps the proxy alive past the
// close, and the same goes for the next two getters.
std::shared_ptr<RemotePerformanceMixerFeedback> Client::GetMixerFeedback() const
{
    std::lock_guard<std::mutex> lock(proxyMutex);
    return mixerFeedback;
}

std::shared_ptr<RemoteContentInstaller> Client::GetContentInstaller() const
{
    std::lock_guard<std::mutex> lock(proxyMutex);
    return contentInstaller;
}

std::shared_ptr<RemoteSoundLibrary> Client::GetRemoteSoundLibrary() const
{
    std::lock_guard<std::mutex> lock(proxyMutex);
    return soundLibrary;
}

FileSystemBase* Client::GetFileSystem()
{
    return fileSystem.get();
}

// The raw pointer does not keep the proxy alive, and a close releases the client's own reference.
// Code that needs the library across a close should hold the result of GetRemoteSoundLibrary.
SoundLibraryBase* Client::GetSoundLibrary()
{
    std::lock_guard<std::mutex> lock(proxyMutex);
    return soundLibrary.get();
}

// Listeners are borrowed, not owned, and adding one twice still gives it one call per event.
void Client::AddConnectionListener(ConnectionListener* listener)
{
    std::lock_guard<std::mutex> lock(connectionListenerMutex);
    if (std::find(connectionListeners.begin(), connectionListeners.end(), listener) == connectionListeners.end())
        connectionListeners.push_back(listener);
}

void Client::RemoveConnectionListener(ConnectionListener* listener)
{
    std::lock_guard<std::mutex> lock(connectionListenerMutex);
    const auto found = std::find(connectionListeners.begin(), connectionListeners.end(), listener);
    if (found != connectionListeners.end())
        connectionListeners.erase(found);
}

// Works on a copy taken under the lock, so a callback may add or remove listeners without
// deadlocking on the mutex or upsetting the iteration. Such changes count from the next round on.
template <typename Callback>
void Client::ForEachConnectionListener(Callback callback)
{
    std::vector<ConnectionListener*> listeners;
    {
        std::lock_guard<std::mutex> lock(connectionListenerMutex);
        listeners = connectionListeners;
    }
    for (ConnectionListener* listener : listeners)
        callback(listener);
}

// ---- Connecting

int Client::Connect(const std::string& name, const std::string& version, const std::string& host, int32_t port,
                    const std::string& expectedProductName)
{
    std::string rpc;
    std::string publish;
    if (host == "inproc") {
        rpc = "inproc://" + std::to_string(port);
        publish = "inproc://" + std::to_string(port + 1);
    } else {
        // An empty host is a caller's error and throws, while a name that cannot be resolved gives
        // a return code. The check also has to come before lookup.back(), which needs a non-empty
        // string.
        if (host.empty())
            throw std::out_of_range("Client::Connect: empty host");
        std::string address;
        try {
            // DNS-SD reports host names with a final dot.
            std::string lookup = host;
            // For example, "device.local." is looked up as "device.local".
            if (lookup.back() == '.')
                lookup.pop_back();
            const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(lookup);
            address = lookup;
            // The first address reported wins; the name itself stays in use when the lookup gives
            // none.
            if (!entry.addresses().empty() && !entry.addresses().front().toString().empty())
                address = entry.addresses().front().toString();
            if (address == "::1")
                address = "localhost";
        } catch (...) {
            return kHostNotResolved;
        }
        rpc = "tcp://" + address + ":" + std::to_string(port);
        publish = "tcp://" + address + ":" + std::to_string(port + 1);
    }
    return OpenConnection(name, version, rpc, publish, expectedProductName);
}

int Client::OpenConnection(const std::string& name, const std::string& version, const std::string& rpc,
                           const std::string& publish, const std::string& expectedProductName)
{
    // From here on a failure is reported by return code, with the sockets closed again and the
    // thread not started. The thread starts only after the server has accepted the client.
    clientName = name;
    clientVersion = version;
    {
        // Otherwise a refusal from an earlier attempt would still be reported after this one.
        std::lock_guard<std::mutex> lock(identityMutex);
        rejectionReason.clear();
    }
    rpcEndpoint = rpc;
    publishEndpoint = publish;

    zmq::context_t& context = API::ZmqContext::GetInstance();
    subSocket = std::make_unique<zmq::socket_t>(context, zmq::socket_type::sub);
    wakeSocket = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pair);
    // Notifications queue without limit while the thread is busy or paused.
    subSocket->set(zmq::sockopt::rcvhwm, 0);
    // Both liveness measures start afresh. With the old ping time, the first frame of a new
    // connection could look like a long silence and close it at once.
    emptyPolls = 0;
    lastPingMs = clock->NowMs();
    wakeSocket->bind(wakeEndpoint);
    subSocket->set(zmq::sockopt::linger, 0);
    wakeSocket->set(zmq::sockopt::linger, 0);
    // Has to be set before the connect, since ZeroMQ applies it only to connections made
    // afterwards. It allows IPv6 addresses in addition to IPv4 ones.
    subSocket->set(zmq::sockopt::ipv6, 1);

    try {
        ConnectSubscriber(*subSocket, publishEndpoint);
    } catch (const zmq::error_t&) {
        try {
            // The next Connect binds this same name, so it has to be free again.
            wakeSocket->unbind(wakeEndpoint);
        } catch (const zmq::error_t&) {
        }
        CloseSockets();
        return kSubscribeFailed;
    }
    // A subscriber socket delivers nothing until it has a subscription.
    subSocket->set(zmq::sockopt::subscribe, "");

    // Built aside and published as a whole, so a thread calling GetStubs sees either the old set
    // or the complete new one. It has to be published before IdentifyServer, which fetches its
    // stub through GetStubs.
    auto fresh = std::make_shared<Stubs>();
    fresh->client = std::make_unique<TavuProtocolMessage::ClientService_Stub>(CreateChannel(), true);
    fresh->object = std::make_unique<TavuProtocolMessage::ObjectService_Stub>(CreateChannel(), true);
    fresh->descriptor = std::make_unique<TavuProtocolMessage::ParameterDescriptorService_Stub>(CreateChannel(), true);
    fresh->undo = std::make_unique<TavuProtocolMessage::UndoService_Stub>(CreateChannel(), true);
    fresh->event = std::make_unique<TavuProtocolMessage::EventService_Stub>(CreateChannel(), true);
    fresh->soundLibrary = std::make_unique<TavuProtocolMessage::SoundLibraryService_Stub>(CreateChannel(), true);
    fresh->fileSystem = std::make_unique<TavuProtocolMessage::FileSystemService_Stub>(CreateChannel(), true);
    fresh->contentInstallation =
        std::make_unique<TavuProtocolMessage::ContentInstallationService_Stub>(CreateChannel(), true);
    CreateProductStubs(*fresh);
    {
        // Calls still running through the old stubs keep them until they return.
        std::lock_guard<std::mutex> lock(stubsMutex);
        stubs = fresh;
    }
    ++connectionNumber;

    clientId = 0;
    // The identity is settled first, so a server with another API or product is never asked to
    // register this client.
    int result = IdentifyServer(expectedProductName);
    if (result == kConnected) {
        TavuProtocolMessage::ClientAddRequest request;
        request.set_client_name(clientName);
        request.set_client_version(clientVersion);
        TavuProtocolMessage::ClientAddResponse response;
        if (!CallOk(fresh->client.get(), &TavuProtocolMessage::ClientService_Stub::Add, request, response,
                    GetShortDeadlineMs())) {
            result = kRegistrationFailed;
        } else {
            clientId = response.client_id();
            {
                std::lock_guard<std::mutex> lock(identityMutex);
                rejectionReason = response.rejection_reason();
            }
            synthRunning = !response.synth_is_unavailable();
            // The call can succeed and still carry a refusal: a client_id of 0 gives
            // kRegistrationFailed, with the server's reason already stored.
            result = clientId < 1 ? kRegistrationFailed : kConnected;
        }
    }
    if (result != kConnected) {
        try {
            subSocket->disconnect(publishEndpoint);
            wakeSocket->unbind(wakeEndpoint);
        } catch (const zmq::error_t&) {
        }
        CloseSockets();
        return result;
    }

    // These re-arm the close for the new connection and have to be set before the thread starts,
    // because that thread may lose the server and close at once. A closeClaimed left over from the
    // last connection would turn every later close into a no-op.
    subscriberOpen = true;
    disconnected = false;
    closeClaimed = false;
    runFinished.reset();
    // Made before the thread starts: notifications that come meanwhile wait in the
    // subscriber's queue, and no close can race with their making.
    auto library = std::make_shared<RemoteSoundLibrary>(this);
    auto feedback = std::make_shared<RemotePerformanceMixerFeedback>(this);
    auto installer = std::make_shared<RemoteContentInstaller>(this);
    {
        std::lock_guard<std::mutex> lock(proxyMutex);
        soundLibrary = std::move(library);
        mixerFeedback = std::move(feedback);
        contentInstaller = std::move(installer);
    }
    Start(5, 0, 0);
    // The subscription reaches the server's publisher some time after the connect, and the
    // publisher drops what it sends before: a checkpoint that comes back shows it is there.
    for (int attempt = 0; attempt < kSubscriptionProbes; ++attempt) {
        bool answered = false;
        // Only a checkpoint that was answered but did not come back is worth another try, as its
        // notification may have been sent before the subscription arrived. A failed call ends the
        // probing. Connect succeeds even if no probe came back.
        if (RunCheckpoint(kSubscriptionProbeMs, answered) || !answered)
            break;
    }
    // Comes last, so a listener already finds the stubs, the proxies and the running thread. It is
    // called on the thread that called Connect.
    ForEachConnectionListener([this](ConnectionListener* listener) { listener->ConnectionOpened(this); });
    return kConnected;
}

int Client::IdentifyServer(const std::string& expectedProductName)
{
    TavuProtocolMessage::ClientIdentifyServerRequest request;
    TavuProtocolMessage::ClientIdentifyServerResponse response;
    if (!CallOk(GetStubs()->client.get(), &TavuProtocolMessage::ClientService_Stub::IdentifyServer, request, response,
                GetShortDeadlineMs()))
        return kIdentificationFailed;
    if (response.api_name() != GetExpectedApiName() || response.api_version() != GetExpectedApiVersion())
        return kWrongApi;
    {
        // Stored before the product is compared, so after kWrongProduct the getters tell which
        // product did answer.
        std::lock_guard<std::mutex> lock(identityMutex);
        productName = response.product_name();
        productNameCode = response.product_name_code();
        productVersion = response.product_version();
        uniqueSystemId = response.unique_system_id();
    }
    // An empty expected name accepts any product.
    if (!expectedProductName.empty() && expectedProductName != response.product_name())
        return kWrongProduct;
    return kConnected;
}

// May be called repeatedly. The flag falls first, so Disconnect does nothing once the sockets are
// going.
void Client::CloseSockets()
{
    subscriberOpen = false;
    subSocket.reset();
    wakeSocket.reset();
}

// ---- Disconnecting

void Client::Disconnect()
{
    // Makes a second Disconnect harmless, including the destructor's after the server quit and the
    // client thread closed the connection itself.
    if (disconnected || !subscriberOpen)
        return;

    // The stop flag ends the loop within one poll even when the wake frame cannot be sent.
    SignalStop();
    // A ZeroMQ socket belongs to one thread at a time, and the client thread is polling
    // wakeSocket, so waking it takes a separate peer socket.
    zmq::socket_t wake(API::ZmqContext::GetInstance(), zmq::socket_type::pair);
    wake.set(zmq::sockopt::linger, 0);
    wake.connect(wakeEndpoint);
    const auto sendBound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWakeSendBoundMs);
    for (;;) {
        if (zmq_send(wake.handle(), "w", 1, ZMQ_DONTWAIT) >= 0)
            break;
        const int error = zmq_errno();
        if (error == EINTR)
            continue;
        // EAGAIN means the pair cannot take the frame yet, so it is tried again every millisecond
        // until the bound. An interrupted send is repeated at once, and any other error is thrown.
        if (error != EAGAIN)
            throw zmq::error_t();
        if (std::chrono::steady_clock::now() > sendBound) {
            std::cerr << "Client: the wake frame could not be sent; stopping by the stop flag" << std::endl;
            break;
        }
        Sleep(1);
    }
    if (IsRunning()) {
        if (clock->Wait(runFinished, kThreadEndBoundMs))
            Stop(kThreadEndBoundMs); // out of its loop: only the moment until the thread has gone
        else
            std::cerr << "Client: the client thread did not end within " << kThreadEndBoundMs
                      << " ms; closing without it" << std::endl;
    }
    // Passes false because the server is still expected to be there and should be told. If the
    // client thread closed the connection meanwhile, the claim flag makes this a no-op.
    CloseConnection(false);
}

void Client::CloseConnection(bool serverGone)
{
    // The client thread and Disconnect may both get here for one connection.
    if (closeClaimed.exchange(true))
        return;

    // Listeners hear of the close while the proxies, stubs and sockets still exist.
    ForEachConnectionListener([this](ConnectionListener* listener) { listener->ConnectionClosing(this); });
    // The proxies are moved out under the lock and released after it, so a destructor that comes
    // back into the client does not meet a held proxyMutex.
    std::shared_ptr<RemoteSoundLibrary> library;
    std::shared_ptr<RemotePerformanceMixerFeedback> feedback;
    std::shared_ptr<RemoteContentInstaller> installer;
    {
        std::lock_guard<std::mutex> lock(proxyMutex);
        library = std::move(soundLibrary);
        feedback = std::move(mixerFeedback);
        installer = std::move(contentInstaller);
    }
    library.reset();
    feedback.reset();
    installer.reset();
    ProcessDeferredDeletions();

    // With the server gone, Remove would only wait for its deadline. Otherwise it is sent with a
    // deadline of its own and its result is ignored, since the close goes on either way.
    if (!serverGone) {
        try {
            subSocket->set(zmq::sockopt::unsubscribe, "");
        } catch (const zmq::error_t&) {
        }
        TavuProtocolMessage::ClientRemoveRequest request;
        request.set_client_id(clientId);
        TavuProtocolMessage::ClientRemoveResponse response;
        Call(GetStubs()->client.get(), &TavuProtocolMessage::ClientService_Stub::Remove, request, response,
             kRemoveDeadlineMs);
    }

    // Only now, because the Remove request above still needed the id.
    clientId = -1;
    // The close must finish: it may run on the client thread, which must not die here.
    try {
        // Disconnecting and unbinding have separate try blocks, so a failure in one does not skip
        // the other.
        if (subSocket != nullptr)
            subSocket->disconnect(publishEndpoint);
    } catch (const zmq::error_t& error) {
        std::cerr << "Client: disconnecting from " << publishEndpoint << " failed: " << error.what() << std::endl;
    }
    try {
        if (wakeSocket != nullptr)
            wakeSocket->unbind(wakeEndpoint);
    } catch (const zmq::error_t& error) {
        std::cerr << "Client: unbinding " << wakeEndpoint << " failed: " << error.what() << std::endl;
    }
    CloseSockets();
    publishEndpoint.clear();

    {
        std::lock_guard<std::mutex> lock(listenerLock);
        serverMessageListeners.clear();
        pendingCompaction.clear();
    }
    {
        // The lock order is directory, descriptors, checkpoints; code that needs more than one of
        // them has to keep it. Setting disconnected while all three are held means that a holder
        // of any of them never sees emptied tables on a connection that still counts as open.
        std::lock_guard<std::recursive_mutex> directory(directoryLock);
        ClearDirectoryLocked();
        std::lock_guard<std::mutex> descriptors(descriptorLock);
        descriptorCache.clear();
        std::lock_guard<std::mutex> checkpoints(checkpointLock);
        // Lets threads blocked in RunCheckpoint return false now instead of sitting out their
        // timeout.
        for (const auto& waiter : checkpointWaiters)
            waiter->cancelled = true;
        checkpointWaiters.clear();
        unclaimedCheckpoints.clear();
        checkpointSignal.notify_all();
        disconnected = true;
    }
    // Told without the directory locks: a listener may release proxies here.
    ForEachConnectionListener([this](ConnectionListener* listener) { listener->ConnectionClosed(this); });
    // Proxies released while the connection closed.
    ProcessDeferredDeletions();
}

// ---- The client thread

void Client::run()
{
    runFinished.reset();
    // A run stuck in a callback can outlive its connection. If run 1 hangs and a new Connect
    // starts run 2, the shared counter is 2 while run 1 still holds 1, so run 1 ends instead of
    // reading the new sockets.
    runOfThisThread = ++runGeneration;
    while (!ShouldStop() && runGeneration == runOfThisThread) {
        // Nothing is polled while paused, so no empty polls are counted and notifications wait in
        // the subscriber's queue.
        if (paused) {
            clock->Sleep(kPausedPassMs);
            continue;
        }
        if (ProcessPublishedMessages(0, false) == kStop)
            break;
    }
    runFinished.set();
}

// Makes one pass: a poll, at most one frame, then the deferred deletions. After kStop the caller
// has to leave its loop, as the sockets may be gone. run() calls it without waiting, and
// RunCheckpoint calls it on the client thread to look for one checkpoint.
Client::PassOutcome Client::ProcessPublishedMessages(uint32_t awaitedCheckpoint, bool waiting)
{
    if (subSocket == nullptr || wakeSocket == nullptr)
        return kStop;
    zmq_pollitem_t items[2] = {
        {subSocket->handle(), 0, ZMQ_POLLIN, 0},
        {wakeSocket->handle(), 0, ZMQ_POLLIN, 0},
    };
    if (clock->Poll(items, 2, kPollIntervalMs) < 0 && zmq_errno() != EINTR) {
        CloseConnection(true);
        return kStop;
    }
    // Looked at before the notifications, so a full queue cannot delay a disconnect. The frame's
    // content does not matter.
    if ((items[1].revents & ZMQ_POLLIN) != 0)
        return kStop;

    if ((items[0].revents & ZMQ_POLLIN) != 0) {
        zmq::message_t frame;
        bool received = true;
        if (zmq_msg_recv(frame.handle(), subSocket->handle(), ZMQ_DONTWAIT) < 0) {
            const int error = zmq_errno();
            // These two mean only that there is nothing to read just now; any other error counts
            // as a lost server.
            if (error != EAGAIN && error != EINTR) {
                CloseConnection(true);
                return kStop;
            }
            received = false;
        }
        emptyPolls = 0;
        // Catches a server whose frames still arrive but whose pings have stopped; the factor
        // turns milliseconds into seconds. The check runs before the frame is handled, so a ping
        // that comes after the limit does not save the connection.
        if ((clock->NowMs() - lastPingMs) * 0.001 > kMaxSecondsWithoutPing) {
            CloseConnection(true);
            return kStop;
        }
        if (received) {
            ServerPublishMessage message;
            if (!message.ParseFromArray(frame.data(), int(frame.size()))) {
                std::cerr << "Client: dropped a notification that does not parse (" << frame.size() << " bytes)"
                          << std::endl;
            } else {
                PassOutcome outcome = kGoOn;
                try {
                    // An exception from a handler or listener is logged and the outcome stays
                    // kGoOn, so one bad notification does not end the client thread.
                    outcome = HandlePublishedMessage(message, awaitedCheckpoint, waiting);
                } catch (const std::exception& error) {
                    std::cerr << "Client: handling a notification for object " << message.object_id()
                              << " failed: " << error.what() << std::endl;
                }
                if (outcome != kGoOn)
                    return outcome;
            }
        }
        ProcessDeferredDeletions();
        return kGoOn;
    }

    ++emptyPolls;
    // Total silence closes the connection after about kMaxEmptyPolls times kPollIntervalMs. A
    // readable subscriber starts the count again, and without livenessCheck the count has no
    // effect.
    if (emptyPolls >= kMaxEmptyPolls && livenessCheck) {
        CloseConnection(true);
        return kStop;
    }
    ProcessDeferredDeletions();
    return kGoOn;
}

Client::PassOutcome Client::HandlePublishedMessage(const ServerPublishMessage& message, uint32_t awaitedCheckpoint,
                                                   bool waiting)
{
    // Cases that break go on to DispatchPublishedMessage after the client's own handling, while
    // those that return are finished here.
    switch (message.server_message_type_case()) {
    case ServerPublishMessage::kServerQuitting:
        CloseConnection(true);
        return kStop;
    case ServerPublishMessage::kServerPing:
        lastPingMs = clock->NowMs();
        return kGoOn;
    case ServerPublishMessage::kObjectRenamed:
        HandleObjectRenamed(message.object_id(), message.object_renamed().name());
        break;
    case ServerPublishMessage::kObjectChildChanged:
        HandleChildChanged(message.object_child_changed().old_child_object_id());
        break;
    case ServerPublishMessage::kCheckpoint: {
        const uint32_t id = message.checkpoint().checkpoint_id();
        ReleaseCheckpointWaiters(id);
        // Waiters in other threads are released either way. The separate flag is needed because
        // run() passes 0 as the awaited id, which must not count as a match.
        return waiting && id == awaitedCheckpoint ? kCheckpointReached : kGoOn;
    }
    case ServerPublishMessage::kSynthRunningChanged:
        synthRunning = message.synth_running_changed().running();
        ForEachConnectionListener([this](ConnectionListener* listener) { listener->SynthRunningChanged(this); });
        return kGoOn;
    // Protobuf reports a message kind that this schema does not know as not set, so a newer
    // server's notifications end up here and are skipped.
    case ServerPublishMessage::SERVER_MESSAGE_TYPE_NOT_SET:
        std::cerr << "Client: ignored a notification of an unknown kind for object " << message.object_id()
                  << std::endl;
        return kGoOn;
    default:
        break;
    }
    DispatchPublishedMessage(message);
    return kGoOn;
}

// ---- Checkpoints

void Client::ReleaseCheckpointWaiters(uint32_t checkpointId)
{
    std::lock_guard<std::mutex> lock(checkpointLock);
    bool claimed = false;
    for (const auto& waiter : checkpointWaiters)
        if (waiter->id == checkpointId) {
            waiter->signalled = true;
            claimed = true;
        }
    if (claimed) {
        checkpointSignal.notify_all();
        return;
    }
    // Its caller may not have the answer with this id yet.
    unclaimedCheckpoints.push_back(checkpointId);
    // Ids that nobody claims would pile up, so the oldest is dropped.
    if (unclaimedCheckpoints.size() > kMaxUnclaimedCheckpoints)
        unclaimedCheckpoints.pop_front();
}

// The caller must hold checkpointLock. A claim removes the id, so it satisfies one caller only.
bool Client::ClaimUnclaimedCheckpoint(uint32_t checkpointId)
{
    const auto found = std::find(unclaimedCheckpoints.begin(), unclaimedCheckpoints.end(), checkpointId);
    if (found == unclaimedCheckpoints.end())
        return false;
    unclaimedCheckpoints.erase(found);
    return true;
}

// True means the checkpoint came back through the subscriber, so the notifications queued ahead of
// it have been taken off first. False covers a failed call, a timeout and a close.
bool Client::Checkpoint(uint32_t timeoutMs)
{
    bool answered = false;
    return RunCheckpoint(timeoutMs, answered);
}

bool Client::RunCheckpoint(uint32_t timeoutMs, bool& answered)
{
    TavuProtocolMessage::CheckpointRequest request;
    TavuProtocolMessage::CheckpointResponse response;
    if (!CallOk(GetStubs()->client.get(), &TavuProtocolMessage::ClientService_Stub::Checkpoint, request, response,
                GetShortDeadlineMs()))
        return false;
    // Set only on success and never cleared, so the caller has to start it at false.
    answered = true;
    const uint32_t id = response.checkpoint_id();

    auto waiter = std::make_shared<CheckpointWaiter>();
    waiter->id = id;
    {
        // Claiming and registering share one hold of the lock. If the server answers with id 7,
        // the client thread has either stored 7 already, and it is claimed here, or will find this
        // waiter when 7 arrives. Between two separate holds it could be missed.
        std::lock_guard<std::mutex> lock(checkpointLock);
        if (ClaimUnclaimedCheckpoint(id))
            return true;
        checkpointWaiters.push_back(waiter);
    }
    // Needs checkpointLock held, and accepts that a close may already have emptied the list.
    auto removeWaiter = [this, &waiter]() {
        const auto found = std::find(checkpointWaiters.begin(), checkpointWaiters.end(), waiter);
        if (found != checkpointWaiters.end())
            checkpointWaiters.erase(found);
    };

    if (!IsClientThread()) {
        std::unique_lock<std::mutex> lock(checkpointLock);
        // The predicate is tested before waiting too, so a signal that came before this point is
        // not lost.
        checkpointSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&waiter]() { return waiter->signalled || waiter->cancelled; });
        removeWaiter();
        return waiter->signalled;
    }

    // On the client thread (a listener waits): run the passes here.
    bool reached = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A pass may itself close the connection, and a newer run may take over; either ends the wait
    // with false.
    while (std::chrono::steady_clock::now() < deadline && IsOpen() && runGeneration == runOfThisThread) {
        {
            std::lock_guard<std::mutex> lock(checkpointLock);
            // Covers nested waits. If this call awaits 7 and a listener run by one of its passes
            // awaits 8, the inner passes may consume 7; they do not report it as reached, but they
            // mark this waiter.
            if (waiter->signalled) {
                reached = true;
                break;
            }
        }
        if (ProcessPublishedMessages(id, true) == kCheckpointReached) {
            reached = true;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(checkpointLock);
    removeWaiter();
    return reached;
}

// ---- Requests

void Client::QuitServer()
{
    // Only asks. This side closes when the kServerQuitting notification arrives or the server
    // falls silent.
    TavuProtocolMessage::ServerQuitRequest request;
    TavuProtocolMessage::ServerQuitResponse response;
    Call(GetStubs()->client.get(), &TavuProtocolMessage::ClientService_Stub::Quit, request, response,
         GetShortDeadlineMs());
}

void Client::SetServerDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The server is given UTC, not local time.
    gmtime_r(&now, &utc);
    TavuProtocolMessage::SetDateTimeRequest request;
    // tm_year counts from 1900, so 124 is sent as 2024.
    request.set_year(uint32_t(utc.tm_year + 1900));
    request.set_month(uint32_t(utc.tm_mon));
    request.set_day(uint32_t(utc.tm_mday));
    request.set_hour(uint32_t(utc.tm_hour));
    request.set_minute(uint32_t(utc.tm_min));
    request.set_second(uint32_t(utc.tm_sec));
    TavuProtocolMessage::SetDateTimeResponse response;
    Call(GetStubs()->client.get(), &TavuProtocolMessage::ClientService_Stub::SetDateTime, request, response,
         GetShortDeadlineMs());
}

bool Client::WriteGlobalSettings()
{
    if (!IsOpen())
        return false;
    TavuProtocolMessage::WriteGlobalSettingsRequest request;
    TavuProtocolMessage::WriteGlobalSettingsResponse response;
    return CallOk(GetStubs()->fileSystem.get(), &TavuProtocolMessage::FileSystemService_Stub::WriteGlobalSettings,
                  request, response, GetShortDeadlineMs());
}

// Returns 0 when the call fails, the same value that IdOf uses for no object.
int64_t Client::GetID(const std::string& path)
{
    TavuProtocolMessage::GetIDRequest request;
    request.set_object_path(path);
    TavuProtocolMessage::GetIDResponse response;
    if (!CallOk(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetID, request, response,
                GetShortDeadlineMs()))
        return 0;
    return response.object_id();
}

// Takes two steps: the server turns the pool id into an object id, then GetObjectById supplies the
// reference. A failed call gives null.
ObjectReference Client::GetProgramFromPool(int64_t poolId)
{
    TavuProtocolMessage::GetProgramFromPoolRequest request;
    request.set_pool_id(poolId);
    TavuProtocolMessage::GetProgramFromPoolResponse response;
    if (!CallOk(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetProgramFromPool, request,
                response, GetShortDeadlineMs()))
        return nullptr;
    return GetObjectById(response.object_id());
}

ObjectReference Client::GetPerformanceFromPool(int64_t poolId)
{
    TavuProtocolMessage::GetPerformanceFromPoolRequest request;
    request.set_pool_id(poolId);
    TavuProtocolMessage::GetPerformanceFromPoolResponse response;
    if (!CallOk(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetPerformanceFromPool, request,
                response, GetShortDeadlineMs()))
        return nullptr;
    return GetObjectById(response.object_id());
}

// The other three overloads build a request and end here. Both outputs are cleared first, so they
// are empty on every failure.
bool Client::GetModulatedValuesAndSources(const TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                          std::vector<float>& objectValues, std::vector<float>& sourceValues)
{
    objectValues.clear();
    sourceValues.clear();
    TavuProtocolMessage::GetModulatedValuesAndSourcesResponse response;
    if (!CallOk(GetStubs()->object.get(), &TavuProtocolMessage::ObjectService_Stub::GetModulatedValuesAndSources,
                request, response, GetShortDeadlineMs()))
        return false;
    // Values are matched to requests by position alone, so the counts must agree: two values for
    // three paths could not be assigned, and the answer is rejected whole.
    if (response.object_value_size() != request.object_path_size()
        || response.mod_source_value_size() != request.mod_source_specifier_size())
        return false;
    objectValues.assign(response.object_value().begin(), response.object_value().end());
    sourceValues.assign(response.mod_source_value().begin(), response.mod_source_value().end());
    return true;
}

namespace {

// A null reference becomes id 0 instead of being left out, so the entries after it keep their
// positions.
int64_t IdOf(const ObjectReference& object)
{
    return object != nullptr ? object->GetID() : 0;
}

void AddSpecifiers(TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                   const std::vector<std::pair<ObjectReference, int32_t>>& specifiers)
{
    for (const auto& specifier : specifiers) {
        auto* entry = request.add_mod_source_specifier();
        entry->mutable_reference_path()->set_id(IdOf(specifier.first));
        entry->set_mod_source(specifier.second);
    }
}

} // namespace

bool Client::GetModulatedValuesAndSources(const std::vector<ObjectReference>& objects, std::vector<float>& objectValues)
{
    TavuProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    for (const ObjectReference& object : objects)
        request.add_object_path()->set_id(IdOf(object));
    // No specifiers are sent, so an accepted answer carries no source values and this stays empty.
    std::vector<float> discarded;
    return GetModulatedValuesAndSources(request, objectValues, discarded);
}

// Names the objects by path, where the overload below uses ids, so they need no proxies. The
// specifiers still refer to their objects by id.
bool Client::GetModulatedValuesAndSources(const std::vector<std::string>& paths, std::vector<float>& objectValues,
                                          const std::vector<std::pair<ObjectReference, int32_t>>& specifiers,
                                          std::vector<float>& sourceValues)
{
    TavuProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    for (const std::string& path : paths)
        request.add_object_path()->set_path(path);
    AddSpecifiers(request, specifiers);
    return GetModulatedValuesAndSources(request, objectValues, sourceValues);
}

bool Client::GetModulatedValuesAndSources(const std::vector<ObjectReference>& objects, std::vector<float>& objectValues,
                                          const std::vector<std::pair<ObjectReference, int32_t>>& specifiers,
                                          std::vector<float>& sourceValues)
{
    TavuProtocolMessage::GetModulatedValuesAndSourcesRequest request;
    for (const ObjectReference& object : objects)
        request.add_object_path()->set_id(IdOf(object));
    AddSpecifiers(request, specifiers);
    return GetModulatedValuesAndSources(request, objectValues, sourceValues);
}

} // namespace Corvane
