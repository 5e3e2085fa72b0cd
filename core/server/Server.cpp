/*
 * Runs the engine's network side: an rpc port with its services, a notification socket on the next
 * port, the DNS-SD announcement and the table of registered clients. Start binds the sockets,
 * registers the services and starts the thread that pings subscribers, renews a lost announcement
 * and sweeps clients; Stop takes this down so that last answers still go out. Clients, kept pool
 * uses, the publish socket, the announcement and the state listeners are guarded by separate
 * mutexes. Object lookups by id or path mark what they find as client-visible, and the modulation
 * query reads the sounding performance.
 */
#include "Server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include <zmq.hpp>

#include "API/Message/ObjectMessages.pb.h"
#include "API/Message/ServerMessages.pb.h"
#include "ClientServiceImpl.h"
#include "ContextWriteLock.h"
#include "EngineContext.h"
#include "EventServiceImpl.h"
#include "FileSystem.h"
#include "FileSystemServiceImpl.h"
#include "LongRequestQueue.h"
#include "LostOperation.h"
#include "NotificationPublishers.h"
#include "ObjectServiceImpl.h"
#include "ParameterDescriptorServiceImpl.h"
#include "PcmSampleLegacyServer.h"
#include "Performance.h"
#include "PerformanceSelect.h"
#include "PoolObject.h"
#include "ModulationContext.h"
#include "ModulationSource.h"
#include "Program.h"
#include "ProgramPatchBase.h"
#include "QmtManager.h"
#include "Service.h"
#include "SoundLibrary.h"
#include "SoundLibraryServiceImpl.h"
#include "SoundingInstrumentTrackData.h"
#include "SoundingVoiceVector.h"
#include "TimbreVoiceAllocator.h"
#include "UndoServiceImpl.h"
#include "Voice.h"
#include "ZmqContext.h"
#include "rpcz/application.h"
#include "rpcz/input_watch.h"
#include "rpcz/server.h"

namespace Corvane {

namespace {

constexpr int kRpcThreads = 3;
constexpr int kPingThreadPriority = 5;
constexpr const char* kAnnouncementDomain = "local";
// Subscriptions read at a time: a flood of them waits for the next second.
constexpr int kMaxSubscriptionsPerRead = 1000;

std::string Endpoint(const std::string& transport, const std::string& address, int port)
{
    // An in-process endpoint is named by the port alone, so the address has no effect there.
    return transport == "inproc" ? "inproc://" + std::to_string(port) : "tcp://" + address + ":" + std::to_string(port);
}

// A port that a stopped server has just let go of is freed by ZeroMQ's I/O thread a
// moment later; a port that stays taken fails after the bound.
template <typename Bind>
void BindRetrying(Bind bind)
{
    // The deadline is checked only after a failed try, so bind runs at least once; with 10 ms
    // between tries, a port that stays taken is tried up to about a hundred times. Errors other
    // than EADDRINUSE are thrown at once.
    constexpr auto kBound = std::chrono::milliseconds(1000);
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
        try {
            bind();
            return;
        } catch (const zmq::error_t& error) {
            if (error.num() != EADDRINUSE || std::chrono::steady_clock::now() > deadline)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The start of an rpc worker's or the long requests' thread: its edits go through a ring of its own.
std::function<void()> RegisterEditRing(EngineContext* context)
{
    return [context] { context->GetAudioThreadManager().RegisterThreadEditFifo(); };
}

std::unique_ptr<LongRequestQueue> MakeLongRequestQueue(EngineContext* context)
{
    return std::make_unique<LongRequestQueue>(RegisterEditRing(context));
}

// Depth-first, each object before its children.
void AppendSubtree(Object* object, std::vector<ObjectReference>& objects)
{
    objects.emplace_back(object);
    // A position without a child is skipped, so the walk adds no null references.
    for (int i = 0; i < object->GetNumChildren(); ++i)
        if (Object* child = object->GetChild(i))
            AppendSubtree(child, objects);
}

} // namespace

// Hears the DNS-SD service's answers to the announcement, on its result thread.
class Server::AnnouncementWatch : public Bonjour::Service::Delegate
{
public:
    void OnServicePublishError(Bonjour::Service*, DNSServiceErrorType errorCode) override { lost.OnError(errorCode); }

    Bonjour::LostOperation lost;
};

Server::Server(EngineContext* engineContext, const std::string& type)
    : ServerObject(""),
      Thread("Server"),
      context(engineContext),
      serviceType(type),
      announcementWatch(std::make_unique<AnnouncementWatch>()),
      longRequests(MakeLongRequestQueue(engineContext))
{
    currentPerformanceSelector = new PerformanceSelect(context, "Current Performance");
}

Server::~Server()
{
    // Stop reads the current performance through the selector, so it has to run before the
    // selector is deleted. It returns at once when the server is not listening, which is why the
    // members it would have taken down are reset again below.
    Stop();
    // Also those of services called without the rpc side.
    longRequests->Stop();
    // The selector is our child; deleting it takes it out of the tree.
    delete currentPerformanceSelector;
    currentPerformanceSelector = nullptr;
    // The rpc server was given plain pointers to the services, so it goes before the list that
    // owns them.
    rpcServer.reset();
    rpcApplication.reset();
    ClosePublishSocket();
    {
        std::lock_guard<std::mutex> lock(announcementMutex);
        announcement.reset();
    }
    services.clear();
    objectPublisher.reset();
    descriptorPublisher.reset();
    undoPublisher.reset();
    Thread::Stop(kDefaultStopTimeoutMs);
}

bool Server::Start(int portNumber, const std::string& instanceName, bool announce, const std::string& address)
{
    // A listening server refuses a second start and stays as it is.
    if (listening.load())
        return false;
    bindAddress = address;

    // An earlier start's rpc side goes first, so that its ports are free again.
    rpcServer.reset();
    rpcApplication.reset();

    rpcz::application::options options;
    options.connection_manager_threads = kRpcThreads;
    options.zeromq_context = &API::ZmqContext::GetInstance();
    options.zeromq_io_threads = API::ZmqContext::kIoThreads;
    options.thread_init = RegisterEditRing(context);
    rpcApplication = std::make_unique<rpcz::application>(options);
    rpcServer = std::make_unique<rpcz::server>(*rpcApplication);
    // An earlier stop left its queue refusing.
    longRequests = MakeLongRequestQueue(context);

    // A publisher that also reads its subscriptions (every one: verbose), so that a client's
    // registration can count on its host's; subscribers see a publisher as before.
    auto socket = std::make_unique<zmq::socket_t>(API::ZmqContext::GetInstance(), ZMQ_XPUB);
    // The options come before the binds, as ZeroMQ applies many of them only to endpoints opened
    // later. A send high-water mark of 0 means no limit on the messages queued for a subscriber.
    socket->set(zmq::sockopt::xpub_verbose, 1);
    socket->set(zmq::sockopt::linger, 0);
    socket->set(zmq::sockopt::sndhwm, 0);
    socket->set(zmq::sockopt::ipv6, 1);
    socket->set(zmq::sockopt::maxmsgsize, kMaxSubscriptionBytes);
    rpcApplication->watch_input(*socket, {kMaxSubscriberBytes, kMaxSubscriberBytesPerHost, kMaxSubscriberBytesInAll});
    try {
        // Notifications take the port after the rpc port: given 9000, rpc answers on 9000 and
        // notifications leave on 9001. Publish gets to see the socket only after both the TCP and
        // the in-process bind have succeeded.
        BindRetrying([&] { socket->bind(Endpoint("tcp", bindAddress, portNumber + 1)); });
        BindRetrying([&] { socket->bind(Endpoint("inproc", bindAddress, portNumber + 1)); });
    } catch (const zmq::error_t& error) {
        std::cerr << "Server: cannot bind the notification port " << portNumber + 1 << ": " << error.what() << "\n";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(publishMutex);
        publishSocket = std::move(socket);
    }

    // The services are registered before the rpc port is bound, so that the first request to
    // arrive finds its method. Product services come last, so one added through AddService takes
    // the place of a built-in one of its name.
    services.clear();
    AddService(std::make_shared<ClientServiceImpl>(this));
    AddService(std::make_shared<SoundLibraryServiceImpl>(this));
    AddService(std::make_shared<EventServiceImpl>(this));
    AddService(std::make_shared<FileSystemServiceImpl>(this));
    AddService(std::make_shared<ObjectServiceImpl>(this));
    AddService(std::make_shared<ParameterDescriptorServiceImpl>(this));
    AddService(std::make_shared<UndoServiceImpl>(this));
    AddProductServices();

    // A request past what the rpc port's queue may hold is answered at once: RESULT_MEMORY_ERROR
    // in its method's response, which has a result as every response does.
    rpcServer->set_refusal([](google::protobuf::Message& response) {
        // Found by reflection, as the refusal is written once for all response types; a response
        // without an enum field of this name is left as it is.
        const google::protobuf::FieldDescriptor* result = response.GetDescriptor()->FindFieldByName("result");
        if (result != nullptr && result->enum_type() != nullptr)
            response.GetReflection()->SetEnumValue(&response, result, TavuProtocolMessage::RESULT_MEMORY_ERROR);
    });
    try {
        BindRetrying([&] {
            rpcServer->bind_endpoint(
                Endpoint("tcp", bindAddress, portNumber), kMaxRequestBytes,
                {kMaxHeldRequestBytes, kMaxHeldRequestBytesPerHost, kMaxHeldRequestBytesInAll,
                 kMaxArrivingRequestBytesPerHost, kMaxArrivingRequestBytesInAll, kMaxUnfinishedMemoryBeyondBytes},
                {kMaxQueuedRequestBytes, kMaxQueuedRequestBytesPerHost, kMaxQueuedRequestBytesInAll});
        });
        BindRetrying([&] { rpcServer->bind_endpoint(Endpoint("inproc", bindAddress, portNumber), kMaxRequestBytes); });
    } catch (const zmq::error_t& error) {
        std::cerr << "Server: cannot bind the rpc port " << portNumber << ": " << error.what() << "\n";
        // The notification socket has already been handed over, so it is closed here to let its
        // port go for another try.
        ClosePublishSocket();
        return false;
    }

    // A restart publishes again.
    stopped.store(false);
    // Set before the thread starts, because Publish drops everything while listening is false and
    // run sends its first ping at once.
    listening.store(true);
    Thread::Start(kPingThreadPriority, 0, -1);

    // The publishers outlive a stop. A later start attaches the same ones again and puts them back
    // into the places that Stop cleared.
    if (!objectPublisher) {
        objectPublisher = std::make_unique<ServerObjectNotificationPublisher>(this);
        descriptorPublisher = std::make_unique<ServerParameterDescriptorNotificationPublisher>(this);
        undoPublisher = std::make_unique<UndoNotificationPublisher>(this);
    } else {
        objectPublisher->Attach();
        descriptorPublisher->Attach();
        undoPublisher->Attach();
        context->SetObjectNotificationPublisher(objectPublisher.get());
        context->SetDescriptorNotificationPublisher(descriptorPublisher.get());
        // Stop took it from the current performance's history.
        if (Performance* performance = currentPerformanceSelector->GetPerformance())
            if (UndoManagerBase* undoManager = performance->GetUndoManager())
                undoManager->AddChangeListener(undoPublisher.get());
    }
    context->SetObjectDirectory(this);

    // The legacy sample upload is opened only when the product asks for it.
    PcmSampleLegacyServer::StartForServer(*this);
    // Announce does nothing while the port is 0, so the port is stored first.
    port.store(portNumber);
    if (announce)
        Announce(instanceName);
    return true;
}

SoundLibraryServiceImpl* Server::GetSoundLibraryService() const
{
    // The first match counts. Null when no such service is registered, as before the first start,
    // so callers have to check.
    for (const std::shared_ptr<rpcz::service>& service : services)
        if (auto* library = dynamic_cast<SoundLibraryServiceImpl*>(service.get()))
            return library;
    return nullptr;
}

void Server::AddService(std::shared_ptr<rpcz::service> service)
{
    // Without an rpc server the service is dropped, not kept for a later start. Otherwise the rpc
    // server gets a plain pointer and the services list keeps the object alive, so an entry must
    // not leave the list while rpcServer still uses it.
    if (!service || !rpcServer)
        return;
    rpcServer->add_service(service.get());
    // A service takes the place of the one of its name: the older one goes, so that it
    // no longer publishes what it would have served.
    const std::string& name = service->GetDescriptor()->name();
    services.erase(std::remove_if(services.begin(), services.end(),
                                  [&](const std::shared_ptr<rpcz::service>& older) {
                                      return older->GetDescriptor()->name() == name;
                                  }),
                   services.end());
    services.push_back(std::move(service));
}

void Server::Stop()
{
    // The flag stays true until near the end of the shutdown, since Publish drops messages without
    // it: the quitting notice and whatever the last long requests publish depend on it.
    if (!listening.load())
        return;
    {
        std::lock_guard<std::mutex> lock(announcementMutex);
        announcement.reset();
    }

    TavuProtocolMessage::ServerPublishMessage quitting;
    quitting.set_object_id(kServerObjectId);
    // Calling the mutable accessor marks the field as present, which is all that this message has
    // to say; the ping in run is made the same way.
    quitting.mutable_server_quitting();
    Publish(quitting);

    // Long work runs off the rpc workers: it ends first, while its answers still go out.
    longRequests->Stop();
    // No handler runs after this: the rpc side goes with its threads.
    rpcApplication->terminate();
    rpcServer.reset();
    rpcApplication.reset();
    PcmSampleLegacyServer::StopForServer(*this);
    // Before the pools go: no client edits anything any more.
    ReleaseKeptUses(nullptr);

    // Publishers stay alive until the server goes, for callbacks that fetched them just
    // before; detaching waits for the ones in flight.
    if (context->GetObjectDirectory() == this)
        context->SetObjectDirectory(nullptr);
    // Each place in the context is cleared only while it still holds this server's publisher, so
    // one that has been set by someone else since then stays.
    if (context->GetObjectNotificationPublisher() == objectPublisher.get())
        context->SetObjectNotificationPublisher(nullptr);
    if (context->GetDescriptorNotificationPublisher() == descriptorPublisher.get())
        context->SetDescriptorNotificationPublisher(nullptr);
    objectPublisher->Detach();
    descriptorPublisher->Detach();
    // The undo publisher is taken out of the performance's history before it is detached, so that
    // the history does not go on calling it. Start adds it again.
    if (Performance* performance = currentPerformanceSelector->GetPerformance())
        if (UndoManagerBase* undoManager = performance->GetUndoManager())
            undoManager->RemoveChangeListener(undoPublisher.get());
    undoPublisher->Detach();

    // The stop flag goes up before the event, so that run, woken from its wait, sees it and leaves
    // the loop instead of sitting out the heartbeat interval.
    SignalStop();
    wakeEvent.set();
    Thread::Stop(kDefaultStopTimeoutMs);

    listening.store(false);
    port.store(0);
    ClosePublishSocket();
}

void Server::ClosePublishSocket()
{
    // Publish and ReadSubscriptions take the same mutex, as a ZeroMQ socket must not be used by
    // two threads at once. Whoever gets the mutex after this finds no socket and returns.
    std::lock_guard<std::mutex> lock(publishMutex);
    if (publishSocket)
        publishSocket->close();
    publishSocket.reset();
    stopped.store(true);
}

void Server::Announce(const std::string& instanceName)
{
    // Without a service type the server runs unannounced, and a stopped server has no port to
    // announce; both are passed over silently.
    if (port.load() == 0 || serviceType.empty())
        return;
    std::lock_guard<std::mutex> lock(announcementMutex);
    PublishAnnouncementLocked(instanceName, true);
}

void Server::PublishAnnouncementLocked(const std::string& instanceName, bool reportMissingService)
{
    // The caller holds announcementMutex. The name may refer into the current registration, as
    // RenewLostAnnouncement passes that one's own name, so the new service is built before the
    // assignment below destroys the old one.
    auto service = std::make_unique<Bonjour::Service>(kAnnouncementDomain, serviceType, instanceName,
                                                      static_cast<uint16_t>(port.load()));
    service->SetDelegate(announcementWatch.get());
    // The previous registration ends before this one begins.
    announcement = std::move(service);
    // Starting comes before Publish because the answer arrives on another thread and may reach the
    // watch before Publish has returned here.
    announcementWatch->lost.Starting();
    // No DNS-SD service at all answers at once, and no reply ever comes.
    announcementWatch->lost.Started(announcement->Publish(0, reportMissingService));
}

void Server::RenewLostAnnouncement()
{
    // Asked on every heartbeat. Once Stop has dropped the registration there is nothing to renew.
    // A renewal passes false for reporting, so that a DNS-SD service that stays away is not
    // reported anew at each interval.
    if (!announcementWatch->lost.IsLost())
        return;
    std::lock_guard<std::mutex> lock(announcementMutex);
    if (announcement && port.load() != 0)
        PublishAnnouncementLocked(announcement->GetName(), false);
}

bool Server::IsAnnouncementWaiting() const
{
    return announcementWatch->lost.IsLost();
}

void Server::Rename(const std::string& instanceName)
{
    // The lock ends before Announce, which takes the same mutex. A server that was not announced
    // stays so, and an unchanged name keeps its registration.
    bool renamed = false;
    {
        std::lock_guard<std::mutex> lock(announcementMutex);
        renamed = announcement && announcement->GetName() != instanceName;
    }
    if (renamed)
        Announce(instanceName);
}

void Server::run()
{
    TavuProtocolMessage::ServerPublishMessage ping;
    ping.set_object_id(kServerObjectId);
    ping.mutable_server_ping();
    // The first round runs right after the start and the next ones once per interval; the event
    // set by Stop cuts the wait short.
    while (!ShouldStop()) {
        Publish(ping);
        RenewLostAnnouncement();
        SweepClients(GetClockMs());
        wakeEvent.tryWait(kHeartbeatIntervalMs);
    }
}

void Server::Publish(const TavuProtocolMessage::ServerPublishMessage& message)
{
    if (!listening.load())
        return;
    try {
        // ByteSizeLong also stores the sizes that SerializeWithCachedSizesToArray relies on, so
        // the message must not change between the two calls. Serializing before taking the mutex
        // keeps other senders from waiting for it.
        zmq::message_t frame(message.ByteSizeLong());
        message.SerializeWithCachedSizesToArray(static_cast<uint8_t*>(frame.data()));
        std::lock_guard<std::mutex> lock(publishMutex);
        // Asked again under the mutex, since the socket may have been closed after the first test.
        if (!publishSocket || stopped.load())
            return;
        for (;;) {
            try {
                // An empty result is EAGAIN: the frame is dropped.
                publishSocket->send(frame, zmq::send_flags::none);
                break;
            } catch (const zmq::error_t& error) {
                // EINTR means that a signal broke the call off before the frame was taken, so the
                // same frame is sent again; other errors end up in the message below.
                if (error.num() != EINTR)
                    throw;
            }
        }
    } catch (const std::exception& error) {
        // Whatever thread changed an object must not fail for a lost notification.
        std::cerr << "Server: cannot publish a notification: " << error.what() << "\n";
    }
}

template <typename Callback>
void Server::DispatchToStateListeners(Callback callback)
{
    // The mutex is let go during each callback, so a listener may add or remove listeners or start
    // another dispatch without a deadlock. The index loop copes with a vector that grows
    // meanwhile, and the count taken beforehand leaves out listeners added during the round. With
    // A, B and C registered, B removing C turns C's entry into null, and the loop skips it.
    std::unique_lock<std::mutex> lock(stateListenerMutex);
    ++stateDispatchDepth;
    const size_t count = stateListeners.size();
    for (size_t i = 0; i < count; ++i) {
        StateListener* listener = stateListeners[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        callback(listener);
        lock.lock();
    }
    // Only the last dispatch to end takes blanked entries out; while a nested or parallel one
    // still runs, erasing would shift the indices it walks by.
    if (--stateDispatchDepth == 0 && stateCompactionPending) {
        stateListeners.erase(std::remove(stateListeners.begin(), stateListeners.end(), nullptr), stateListeners.end());
        stateCompactionPending = false;
    }
}

void Server::AddStateListener(StateListener* listener)
{
    std::lock_guard<std::mutex> lock(stateListenerMutex);
    stateListeners.push_back(listener);
}

void Server::RemoveStateListener(StateListener* listener)
{
    std::lock_guard<std::mutex> lock(stateListenerMutex);
    for (StateListener*& entry : stateListeners) {
        if (entry != listener)
            continue;
        // During a dispatch the entry is only blanked, as erasing would move later listeners under
        // a running index and make it skip one. Without a dispatch this loop changes nothing and
        // the erase below does the work.
        if (stateDispatchDepth > 0) {
            entry = nullptr;
            stateCompactionPending = true;
        }
    }
    if (stateDispatchDepth == 0)
        stateListeners.erase(std::remove(stateListeners.begin(), stateListeners.end(), listener), stateListeners.end());
}

void Server::SetSynthRunning()
{
    // The flag is set before the callbacks, so a listener that reads it sees the new state.
    // Listeners in the process hear first, then the clients through the notification socket.
    synthRunning.store(true);
    DispatchToStateListeners([](StateListener* listener) { listener->SynthRunning(); });
    TavuProtocolMessage::ServerPublishMessage message;
    message.set_object_id(kServerObjectId);
    message.mutable_synth_running_changed()->set_running(true);
    Publish(message);
}

void Server::SetSoundDataPreloaded()
{
    soundDataPreloaded.store(true);
    DispatchToStateListeners([](StateListener* listener) { listener->SoundDataPreloaded(); });
}

void Server::RequestQuit()
{
    quitRequested.store(true);
    DispatchToStateListeners([](StateListener* listener) { listener->QuitRequested(); });
}

bool Server::AcceptClient(const std::string&, const std::string&, std::string&)
{
    return true;
}

std::string Server::HostOf(const std::string& address)
{
    // Cuts the IPv6 prefix off an IPv4 address in mapped notation, so that a host has one spelling
    // as a key. The dot tells that notation apart: text with the prefix but without a dot comes
    // back unchanged.
    static const std::string kMapped = "::ffff:";
    return address.compare(0, kMapped.size(), kMapped) == 0 && address.find('.') != std::string::npos
               ? address.substr(kMapped.size())
               : address;
}

Server::SeenConnection Server::See(const ClientConnection& connection)
{
    // A descriptor number alone does not identify a connection, as the system gives a closed one's
    // number to a new socket. The socket's ends are therefore noted with it for IsOpen to compare.
    // A negative descriptor means no TCP socket, and its ends stay empty.
    return {connection, connection.descriptor >= 0 ? rpcz::socket_ends(connection.descriptor) : std::string()};
}

bool Server::IsOpen(const SeenConnection& seen)
{
    // A connection without a descriptor counts as open for good. Otherwise the ends read now must
    // equal those noted. Ends that were already empty in See count as closed, so that two empty
    // texts do not pass as a match.
    return seen.connection.descriptor < 0
           || (!seen.ends.empty() && rpcz::socket_ends(seen.connection.descriptor) == seen.ends);
}

bool Server::IsSameConnection(const SeenConnection& seen, const ClientConnection& connection)
{
    return seen.connection.peer == connection.peer && seen.connection.descriptor == connection.descriptor
           && IsOpen(seen);
}

uint16_t Server::AddClient(const std::string& clientName, const std::string& clientVersion, std::string& reason)
{
    return AddClient(clientName, clientVersion, ClientConnection(), reason);
}

uint16_t Server::AddClient(const std::string& clientName, const std::string& clientVersion,
                           const ClientConnection& connection, std::string& reason)
{
    if (!AcceptClient(clientName, clientVersion, reason))
        return 0;
    ClientRegistration registration;
    registration.addedMs = GetClockMs();
    // Only a TCP connection is checked for its subscription and its end: the process's
    // own connections go when it does.
    const bool overTcp = connection.descriptor >= 0;
    // Waiting subscriptions are read first, so that one sent just before the registration counts
    // at once. This has to stay ahead of the clientMutex lock, because ReadSubscriptions takes
    // that mutex too and it is not recursive.
    if (overTcp)
        ReadSubscriptions(registration.addedMs);
    static_cast<SeenConnection&>(registration) = See(connection);
    const std::string& peer = registration.connection.peer;
    const std::string& host = registration.connection.host;
    std::lock_guard<std::mutex> lock(clientMutex);
    // 0 means refused, so the wrap skips it; after the wrap, ids still in use are passed over.
    const auto following = [](uint16_t id) { return id == UINT16_MAX ? uint16_t(1) : uint16_t(id + 1); };
    // Ids run from 1 to 65535. Refusing a full table here also guarantees that the search for an
    // unused id further down ends.
    if (clients.size() >= UINT16_MAX) {
        reason = "too many clients";
        return 0;
    }
    const int held = peer.empty() ? 0 : clientsPerConnection[peer];
    if (!peer.empty() && held >= kMaxClientsPerConnection) {
        reason = "too many clients on one connection";
        return 0;
    }
    // A host at its limit still gets the newcomer in, at the cost of one older registration; it is
    // refused only when FindRegistrationGivingWay has none to offer. The limit per connection
    // above knows no such exchange.
    if (!host.empty() && clientsPerHost[host] >= kMaxClientsPerHost) {
        const auto givingWay = FindRegistrationGivingWay(host);
        if (givingWay == clients.end()) {
            reason = "too many clients from one host";
            return 0;
        }
        // The uses kept for its connection stay with the connection.
        EraseClientLocked(givingWay);
        std::cerr << "Server: a client of " << host << " gave way to a new one of that host\n";
    }
    const auto subscription = lastSubscriptionMs.find(host);
    // The subscription may come before the registration by up to the grace time: if that were 5000
    // ms, a registration at 20000 would accept a subscription from 15000 on. Without one the
    // client is still registered, and SweepClients decides later. A connection without a TCP
    // socket counts as subscribed from the start.
    registration.subscribed = !overTcp
                              || (subscription != lastSubscriptionMs.end()
                                  && subscription->second >= registration.addedMs - kSubscriptionGraceMs);
    // With nextClientId at 65535 and that id unused, the client gets 65535 and the next search
    // begins at 1. Going round all ids before using one again keeps a freed id from soon naming
    // another client.
    uint16_t id = nextClientId;
    while (clients.count(id) != 0)
        id = following(id);
    nextClientId = following(id);
    if (!peer.empty())
        ++clientsPerConnection[peer];
    if (!host.empty())
        ++clientsPerHost[host];
    clients.emplace(id, std::move(registration));
    std::printf("Server::numConnectedClients = %d\n", int(clients.size()));
    std::fflush(stdout);
    return id;
}

std::string Server::EraseClientLocked(ClientTable::iterator found)
{
    // The caller holds clientMutex. This reference points into the entry that erase destroys, so
    // the peer is copied first; it is returned for callers that go on to release the uses kept for
    // it. Counters that reach zero leave their maps, which would otherwise collect keys of past
    // connections.
    const ClientConnection& connection = found->second.connection;
    std::string peer = connection.peer;
    const auto forget = [](std::map<std::string, int>& counts, const std::string& key) {
        auto count = counts.find(key);
        if (count != counts.end() && --count->second <= 0)
            counts.erase(count);
    };
    if (!peer.empty())
        forget(clientsPerConnection, peer);
    if (!connection.host.empty())
        forget(clientsPerHost, connection.host);
    clients.erase(found);
    return peer;
}

Server::ClientTable::iterator Server::FindRegistrationGivingWay(const std::string& host)
{
    // Picks the oldest registration of the host's connection that holds the most; between equally
    // loaded connections the oldest of them all. If one connection has 3, added at 10, 20 and 30,
    // and another has 2, added at 5 and 8, the one from 10 goes. A registered peer counts at least
    // 1, so the first candidate beats mostHeld and givingWay is not read while it is still end().
    auto givingWay = clients.end();
    int mostHeld = 0;
    for (auto entry = clients.begin(); entry != clients.end(); ++entry) {
        const ClientConnection& connection = entry->second.connection;
        if (connection.host != host || connection.peer.empty())
            continue;
        const int count = clientsPerConnection[connection.peer];
        if (count > mostHeld || (count == mostHeld && entry->second.addedMs < givingWay->second.addedMs)) {
            mostHeld = count;
            givingWay = entry;
        }
    }
    return givingWay;
}

bool Server::RemoveClient(uint16_t clientId)
{
    return RemoveRegistration(clientId, nullptr);
}

bool Server::RemoveClient(uint16_t clientId, const ClientConnection& caller)
{
    return RemoveRegistration(clientId, &caller);
}

bool Server::RemoveRegistration(uint16_t clientId, const ClientConnection* caller)
{
    std::string peer;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        auto found = clients.find(clientId);
        // With a caller given, only the connection that registered the id may remove it, and it
        // must still be open; a foreign id fails just like an unknown one. Without a caller, as
        // from the sweep, ownership is not checked.
        if (found == clients.end() || (caller != nullptr && !IsSameConnection(found->second, *caller)))
            return false;
        peer = EraseClientLocked(found);
        std::printf("Server::numConnectedClients = %d\n", int(clients.size()));
        std::fflush(stdout);
    }
    // Done after clientMutex is let go, as ReleaseKeptUses waits for keptUseMutex and for the
    // context's write lock.
    if (!peer.empty())
        ReleaseKeptUses(&peer);
    return true;
}

void Server::SweepClients(int64_t nowMs)
{
    ReadSubscriptions(nowMs);
    // Ids are collected first and removed at the end, because RemoveClient takes clientMutex
    // itself and erases from the very map walked here.
    std::vector<uint16_t> closed;
    std::vector<uint16_t> unsubscribed;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        for (auto& [id, registration] : clients) {
            if (registration.connection.descriptor < 0)
                continue;
            if (!IsOpen(registration)) {
                closed.push_back(id);
                continue;
            }
            // Once set, the mark stays: a subscription that ends later does not cost the client
            // its registration.
            if (registration.subscribed)
                continue;
            // If the grace were 5000 ms, then at 100000 a registration that still waits dates from
            // 95000 or later and accepts subscriptions from 90000 on. That is why the clean-up
            // below may erase times older than twice the grace, and no younger ones.
            const auto subscription = lastSubscriptionMs.find(registration.connection.host);
            if (subscription != lastSubscriptionMs.end()
                && subscription->second >= registration.addedMs - kSubscriptionGraceMs)
                registration.subscribed = true;
            else if (nowMs - registration.addedMs > kSubscriptionGraceMs)
                unsubscribed.push_back(id);
        }
        // No registration that still waits can be helped by an older subscription.
        for (auto entry = lastSubscriptionMs.begin(); entry != lastSubscriptionMs.end();)
            entry =
                entry->second < nowMs - 2 * kSubscriptionGraceMs ? lastSubscriptionMs.erase(entry) : std::next(entry);
    }
    // The uses kept for closed connections go too, registered or not.
    std::vector<std::string> closedPeers;
    {
        // The closed peers are only noted here, since ReleaseKeptUses takes keptUseMutex itself
        // and erases from this map.
        std::lock_guard<std::mutex> lock(keptUseMutex);
        for (const auto& [peer, kept] : keptUses)
            if (!IsOpen(kept.connection))
                closedPeers.push_back(peer);
    }
    for (const std::string& peer : closedPeers)
        ReleaseKeptUses(&peer);
    if (SoundLibraryServiceImpl* library = GetSoundLibraryService())
        library->DropViewsOfClosedConnections();
    if (const size_t dropped = longRequests->DropGone())
        std::cerr << "Server: dropped " << dropped << " long request(s) of connections that closed\n";
    const auto remove = [this](const std::vector<uint16_t>& ids) {
        // Counts what was really removed: a client that has unregistered since the lists were made
        // returns false and does not show up in the message.
        return std::count_if(ids.begin(), ids.end(), [this](uint16_t id) { return RemoveClient(id); });
    };
    const auto withClosedConnections = remove(closed);
    const auto withoutSubscription = remove(unsubscribed);
    if (withClosedConnections + withoutSubscription > 0)
        std::cerr << "Server: removed " << withClosedConnections << " client(s) whose connection closed and "
                  << withoutSubscription << " whose host never subscribed to the notifications\n";
}

void Server::ReadSubscriptions(int64_t nowMs)
{
    // Hosts are gathered under publishMutex and entered under clientMutex afterwards, so the two
    // are not held together here. A set is enough, as all subscriptions of one read get the same
    // time.
    std::set<std::string> hosts;
    {
        std::lock_guard<std::mutex> lock(publishMutex);
        if (!publishSocket || stopped.load())
            return;
        try {
            for (int i = 0; i < kMaxSubscriptionsPerRead; ++i) {
                zmq::message_t message;
                // Without dontwait an empty socket would block here while publishMutex is held,
                // and Publish with it. An empty result means that nothing more is waiting.
                if (!publishSocket->recv(message, zmq::recv_flags::dontwait))
                    break;
                // A subscription starts with 1, its end with 0.
                if (message.size() == 0 || static_cast<const uint8_t*>(message.data())[0] != 1)
                    continue;
                // ZeroMQ returns null when the message carries no such property; the host is then
                // the empty text.
                const char* address = zmq_msg_gets(message.handle(), "Peer-Address");
                hosts.insert(HostOf(address != nullptr ? address : ""));
            }
        } catch (const zmq::error_t& error) {
            std::cerr << "Server: cannot read the subscriptions: " << error.what() << "\n";
        }
    }
    if (hosts.empty())
        return;
    std::lock_guard<std::mutex> lock(clientMutex);
    for (const std::string& host : hosts)
        lastSubscriptionMs[host] = nowMs;
}

int64_t Server::GetClockMs()
{
    // The steady clock does not follow changes of the system time, so differences between two
    // readings hold as waiting times.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Server::KeepForClient(const ClientConnection& connection, PoolObject* object)
{
    if (object == nullptr)
        return;
    const SeenConnection seen = See(connection);
    std::lock_guard<std::mutex> lock(keptUseMutex);
    // The connection is noted only along with the first object, so the ends that IsOpen compares
    // later are those seen when the entry began.
    KeptUses& kept = keptUses[connection.peer];
    if (kept.objects.empty())
        kept.connection = seen;
    // One use per object and connection, however often it is asked for: keeping the same object
    // twice calls AddUse once, which matches the single Release in ReleaseKeptUses.
    if (std::find(kept.objects.begin(), kept.objects.end(), object) != kept.objects.end())
        return;
    object->AddUse();
    kept.objects.push_back(object);
}

int Server::GetNumUsesKeptFor(const std::string& peer) const
{
    std::lock_guard<std::mutex> lock(keptUseMutex);
    auto found = keptUses.find(peer);
    return found != keptUses.end() ? int(found->second.objects.size()) : 0;
}

void Server::ReleaseKeptUses(const std::string* peer)
{
    // A null peer means all connections. The objects are taken out of the map under keptUseMutex
    // and released after it is let go, so that it is not held while waiting for the context's
    // write lock. As the entries are gone by then, a second call cannot release the same uses
    // again.
    std::vector<PoolObject*> released;
    {
        std::lock_guard<std::mutex> lock(keptUseMutex);
        for (auto entry = keptUses.begin(); entry != keptUses.end();) {
            if (peer != nullptr && entry->first != *peer) {
                ++entry;
                continue;
            }
            released.insert(released.end(), entry->second.objects.begin(), entry->second.objects.end());
            entry = keptUses.erase(entry);
        }
    }
    if (released.empty())
        return;
    ContextWriteLock writeLock(context);
    for (PoolObject* object : released)
        object->Release(false);
}

int Server::GetNumClients() const
{
    std::lock_guard<std::mutex> lock(clientMutex);
    return int(clients.size());
}

ServerObject* Server::FindObjectById(int64_t id)
{
    CurrentObjectMap* registry = CurrentObjectMap::GetInstance();
    if (registry == nullptr)
        return nullptr;
    // Held over both the lookup and the mark, so that nothing that takes this mutex comes between
    // the two.
    std::lock_guard<std::recursive_mutex> lock(registry->GetMutex());
    ServerObject* object = registry->FindObject(id);
    if (object != nullptr)
        object->MarkClientVisible();
    return object;
}

ServerObject* Server::FindObjectByPath(const std::string& path)
{
    // Names are looked up as C texts, which a NUL would end early: such a path names
    // nothing, as a name that no child has.
    if (path.find('\0') != std::string::npos)
        return nullptr;
    // Every object of the tree below the server is a server object.
    auto* object = static_cast<ServerObject*>(Object::FindObjectByPath(path));
    if (object != nullptr)
        object->MarkClientVisible();
    return object;
}

ObjectReference Server::GetObject(int64_t id)
{
    return ObjectReference(FindObjectById(id));
}

ObjectReference Server::GetObject(const std::string& path)
{
    return ObjectReference(FindObjectByPath(path));
}

void Server::GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects)
{
    // One lock covers the whole list. A path that names nothing still adds a reference, made from
    // null, so the entries added stay in step with the paths.
    auto lock = ObjectMapLock();
    for (const std::string& path : paths)
        objects.emplace_back(FindObjectByPath(path));
}

void Server::GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects)
{
    // Unlike in GetMultipleDigests, an unknown path adds nothing.
    auto lock = ObjectMapLock();
    if (Object* object = FindObjectByPath(path))
        AppendSubtree(object, objects);
}

FileSystemBase* Server::GetFileSystem()
{
    return FileSystem::GetInstance();
}

SoundLibraryBase* Server::GetSoundLibrary()
{
    return SoundLibrary::GetInstance();
}

namespace {
constexpr int32_t kLastSingleOutputSourceId = 315;

// Where an object's live values are computed: a sounding voice's vector and lane, else the
// channel state its patch's track or its performance evaluates its modulations with.
struct EvaluationBlock
{
    const ModulationSourceData* data = nullptr;
    int lane = 0;
};

EvaluationBlock EvaluationBlockOf(const ServerObject& object, const Performance& performance)
{
    // The performance's own channel values at lane 0 are the fallback for objects outside a patch,
    // for programs without sounding instrument data and for inactive patches.
    EvaluationBlock block{&performance.GetChannelValueSet(false), 0};
    auto* patch = dynamic_cast<ProgramPatchBase*>(object.GetOwningPatch());
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    auto* data =
        dynamic_cast<SoundingInstrumentTrackData*>(program != nullptr ? program->GetSoundingTrackData() : nullptr);
    // data can only be reached through patch, so once it is known not to be null, patch is not
    // null either and may be used here and below.
    if (data == nullptr || patch->GetActivationState() == ProgramPatchBase::kInactive)
        return block;
    // The first sounding voice is taken as found: a cluster here names no current voice of
    // its own to take instead, so there is none to follow.
    const Voice* voice = data->GetVoiceAllocator().FindSoundingVoice(*patch, false);
    // The voice must be in a state ordered after kVoiceNoteOffPending and have a vector; otherwise
    // the track's channel values serve, at lane 0.
    if (voice != nullptr && voice->GetState() > kVoiceNoteOffPending && voice->GetVector() != nullptr)
        return {voice->GetVector(), voice->GetLane()};
    return {&data->GetChannelValues(), 0};
}

ServerObject* Resolve(Server& server, const TavuProtocolMessage::ObjectPath& path)
{
    // A path message with neither form set gives null, as an unknown id or path does, and the
    // caller answers 0 for each of them.
    switch (path.object_path_type_case()) {
        case TavuProtocolMessage::ObjectPath::kId:
            return server.FindObjectById(path.id());
        case TavuProtocolMessage::ObjectPath::kPath:
            return server.FindObjectByPath(path.path());
        default:
            return nullptr;
    }
}

float ModulatedValueOf(const ServerObject& object, const Performance& performance)
{
    const ParameterDescriptor* descriptor = object.GetParameterDescriptor();
    if (descriptor == nullptr)
        return 0.0f;
    const ServerObject* parent = object.GetServerParent();
    // Without an intensity descriptor, or without a parent to do the computing, the answer is the
    // stored value as a control position, and no evaluation block is needed.
    if (!object.HasModulationIntensityDescriptor() || parent == nullptr)
        return descriptor->ValueToControlPosition(object.GetValue());
    const EvaluationBlock block = EvaluationBlockOf(object, performance);
    return parent->ComputeModulatedValue(object, block.data, block.lane);
}

float SourceValueOf(const ServerObject& reference, int32_t sourceId, const Performance& performance)
{
    const ModulationContext* modulation = reference.GetModulationContext();
    const ModulationSource* source = modulation != nullptr ? modulation->FindModulationSource(sourceId) : nullptr;
    if (source == nullptr)
        return 0.0f;
    const EvaluationBlock block = EvaluationBlockOf(reference, performance);
    // Sources above the fixed ones are modulators with four outputs, numbered in turn.
    const int output = sourceId <= kLastSingleOutputSourceId ? 0 : (sourceId + 1) & 3;
    // For example, id 316 takes output 317 & 3 = 1, id 318 takes 3, and id 319 takes 320 & 3 = 0,
    // where the next group of four begins. Id 315 gets 0 from the first branch.
    FourFloats values{};
    source->GetValue(values, block.data, output);
    // GetValue fills the lanes together; the block's lane picks the value of the voice that was
    // found, or lane 0 for channel values.
    return values[size_t(block.lane)];
}
} // namespace

void Server::GetModulatedValuesAndSources(const TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                          TavuProtocolMessage::GetModulatedValuesAndSourcesResponse& response)
{
    // Values exist only while a performance sounds in the current slot.
    QmtManager* qmt = context->GetQmtManager();
    const Performance* performance = qmt != nullptr ? qmt->PerformanceOfSlot(qmt->GetCurrentSlot()) : nullptr;
    if (performance == nullptr || !performance->IsActiveInEngine())
        return;
    // Values are added in request order, and a 0 stands in for an object that is not found, so
    // each answer keeps the position of its path. Without an active performance the return above
    // leaves both lists empty instead of filling them with zeros.
    for (const TavuProtocolMessage::ObjectPath& path : request.object_path()) {
        const ServerObject* object = Resolve(*this, path);
        response.add_object_value(object != nullptr ? ModulatedValueOf(*object, *performance) : 0.0f);
    }
    for (const auto& specifier : request.mod_source_specifier()) {
        const ServerObject* reference = Resolve(*this, specifier.reference_path());
        response.add_mod_source_value(
            reference != nullptr ? SourceValueOf(*reference, specifier.mod_source(), *performance) : 0.0f);
    }
}

} // namespace Corvane
