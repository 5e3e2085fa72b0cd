#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <Poco/Event.h>

#include "ObjectDirectory.h"
#include "ServerObject.h"
#include "Thread.h"

namespace zmq {
class socket_t;
}

namespace rpcz {
class application;
class server;
class service;
} // namespace rpcz

namespace Bonjour {
class Service;
}

namespace TavuProtocolMessage {
class ServerPublishMessage;
class GetModulatedValuesAndSourcesRequest;
class GetModulatedValuesAndSourcesResponse;
} // namespace TavuProtocolMessage

namespace Corvane {

class EngineContext;
class LongRequestQueue;
class PerformanceSelect;
class PoolObject;
class ServerObjectNotificationPublisher;
class ServerParameterDescriptorNotificationPublisher;
class SoundLibraryServiceImpl;
class UndoNotificationPublisher;

// Makes one engine context reachable over the network: the rpc services on port P, the
// notifications on P + 1, a ping every second and a DNS-SD announcement. It is also the
// root of the context's object tree.
class Server : public ServerObject, public ObjectDirectory, public Thread
{
public:
    // Notifications of an object id that no object has: the server as a whole.
    static constexpr int64_t kServerObjectId = 1;
    static constexpr int kHeartbeatIntervalMs = 1000;
    // Listens on every interface, as an instrument must.
    static constexpr const char* kAllInterfaces = "*";
    // The largest frame a client may send; a peer that sends a larger one loses its
    // connection before the server takes the frame in. Twice the most that one ReadFile
    // answers, and far above a WriteFile chunk (131072 bytes) or an object's stored form
    // (a performance's takes a few KiB) with their headers.
    static constexpr int64_t kMaxRequestBytes = 16 * 1024 * 1024;
    // The notification socket hears only subscriptions, each to every notification, and
    // the handshake's properties (a socket type, at most a 255-byte identity).
    static constexpr int64_t kMaxSubscriptionBytes = 4096;
    // What the connections may hold of messages that have not come whole, which ZeroMQ
    // would keep without bound (rpcz::input_watch). A client's connection holds at most one
    // request of the largest size with its headers: past it, it is reset. Past one such
    // request a host, and two in all, connections that have stalled give way; while their
    // bytes keep arriving, a host's connections may hold eight (as many clients each
    // sending a request of the largest size at once) and all of them sixteen, past which
    // any gives way. A subscriber sends its handshake and a subscription or two in all,
    // ever. Hosts are source addresses, as for the caps below.
    static constexpr int64_t kMaxHeldRequestBytes = kMaxRequestBytes + 1024 * 1024;
    static constexpr int64_t kMaxHeldRequestBytesPerHost = kMaxHeldRequestBytes;
    static constexpr int64_t kMaxHeldRequestBytesInAll = 2 * kMaxHeldRequestBytes;
    static constexpr int64_t kMaxArrivingRequestBytesPerHost = 8 * kMaxHeldRequestBytes;
    static constexpr int64_t kMaxArrivingRequestBytesInAll = 16 * kMaxHeldRequestBytes;
    // What the heap may grow by beyond the unfinished bytes while messages are unfinished,
    // which frames of a few bytes cost many times over: far above what the queued requests
    // (below) and the workers' requests take beside them, as the growth counts those too.
    static constexpr int64_t kMaxUnfinishedMemoryBeyondBytes = 512 * 1024 * 1024;
    // Whole requests that wait for an rpc worker, in memory: eight of the largest size a
    // connection and a host, sixteen in all; past them RESULT_MEMORY_ERROR at once.
    static constexpr int64_t kMaxQueuedRequestBytes = 8 * kMaxHeldRequestBytes;
    static constexpr int64_t kMaxQueuedRequestBytesPerHost = kMaxQueuedRequestBytes;
    static constexpr int64_t kMaxQueuedRequestBytesInAll = 2 * kMaxQueuedRequestBytes;
    static constexpr int64_t kMaxSubscriberBytes = 4 * kMaxSubscriptionBytes;
    static constexpr int64_t kMaxSubscriberBytesPerHost = 16 * kMaxSubscriberBytes;
    static constexpr int64_t kMaxSubscriberBytesInAll = 64 * kMaxSubscriberBytes;

    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void SoundDataPreloaded() {}
        virtual void SynthRunning() {}
        virtual void QuitRequested() {}
    };

    Server(EngineContext* context, const std::string& serviceType);
    ~Server() override;

    // Binds rpc to "tcp://<address>:P" and "inproc://P", notifications to the same with
    // P + 1. False when a bind fails; ZeroMQ errors of socket creation are thrown.
    bool Start(int port, const std::string& instanceName, bool announce,
               const std::string& bindAddress = kAllInterfaces);
    void Stop();
    void Rename(const std::string& instanceName);
    // The announcement waits for the DNS-SD service, which was away when it was last
    // registered (no mDNS daemon ran); the pings register it again until one does.
    bool IsAnnouncementWaiting() const;

    void SetSynthRunning();
    void SetSoundDataPreloaded();
    void RequestQuit();
    bool IsSynthRunning() const { return synthRunning.load(); }
    bool IsSoundDataPreloaded() const { return soundDataPreloaded.load(); }
    bool IsQuitRequested() const { return quitRequested.load(); }
    bool IsListening() const { return listening.load(); }
    bool IsStopped() const { return stopped.load(); }
    int GetPort() const { return port.load(); }

    void AddStateListener(StateListener* listener);
    void RemoveStateListener(StateListener* listener);

    // The connection a client registers by: the rpc connection (rpcz::reply_handle::peer),
    // its TCP socket as this process numbers it and the remote host's address
    // (reply_handle::peer_descriptor, peer_address). An in-process one has no socket and
    // no address.
    struct ClientConnection
    {
        std::string peer;
        int descriptor = -1;
        std::string host;
    };
    // The connection a request came by (an rpcz::reply_handle).
    template <typename Reply>
    static ClientConnection ConnectionOf(const Reply& reply)
    {
        return {reply.peer(), reply.peer_descriptor(), HostOf(reply.peer_address())};
    }
    // A socket that takes IPv6 too names an IPv4 host in the mapped form: one host, one name.
    static std::string HostOf(const std::string& address);
    // A connection as a request saw it, so that later requests and sweeps can tell whether
    // they meet the same one: a peer's routing id and socket number may come back on
    // another connection once this one has closed.
    struct SeenConnection
    {
        ClientConnection connection;
        // Both ends of its TCP socket when it was seen; empty over inproc.
        std::string ends;
    };
    static SeenConnection See(const ClientConnection& connection);
    // False once its TCP connection has closed; an in-process one stays open.
    static bool IsOpen(const SeenConnection& seen);
    // Whether a request that came by this connection came by the one seen.
    static bool IsSameConnection(const SeenConnection& seen, const ClientConnection& connection);
    // The most registrations that one connection, and one remote host, hold at once. A host
    // that holds its most still admits a newcomer: the oldest registration of the host's
    // connection that holds the most gives way to it, whatever shape the host's connections
    // take (one registration each included). A host is a source address: the addresses of
    // one machine (127.0.0.1 and 127.0.0.2, say) count as hosts of their own.
    static constexpr int kMaxClientsPerConnection = 4;
    static constexpr int kMaxClientsPerHost = 64;
    // How long a registration over TCP may go without a subscription to the notifications
    // from its host, before or after it, until it expires.
    static constexpr int64_t kSubscriptionGraceMs = 10000;

    // The id of the admitted client, one that no registered client has; 0 when the admission
    // refuses, every id is in use or the connection or its host holds as many as it may
    // (reason says why). A registration without a connection (a call in the process) is
    // held until it is removed; one over TCP also goes with its connection, and expires
    // without a subscription from its host (SweepClients).
    uint16_t AddClient(const std::string& clientName, const std::string& clientVersion, std::string& reason);
    uint16_t AddClient(const std::string& clientName, const std::string& clientVersion,
                       const ClientConnection& connection, std::string& reason);
    // False, and no change, for an id that names no registered client. The uses the
    // client kept are given back.
    bool RemoveClient(uint16_t clientId);
    // The same for a client's own request: false, and no change, when the registration came
    // by another connection than the caller's.
    bool RemoveClient(uint16_t clientId, const ClientConnection& caller);
    int GetNumClients() const;
    // Removes the registrations whose TCP connection has gone, and those that saw no
    // subscription from their host within the grace until nowMs (GetClockMs); the uses
    // kept for closed connections, their database views and their queued long requests go
    // too. The ping thread sweeps every second.
    void SweepClients(int64_t nowMs);
    static int64_t GetClockMs();

    // A pooled object that a client was handed by id stays in its pool while the client
    // may edit it: one use per client connection and object, given back when the client
    // is removed, its TCP connection closes (SweepClients) or the server stops. The
    // caller holds the context write lock and a use of the object, which stays its own.
    // Where the protocol gives the use back before it answers (and a full pool could then
    // purge what a client edits), one use is kept, and one only, per connection and object:
    // a connection that asks again keeps its one, so a peer asking in a loop pins nothing.
    void KeepForClient(const ClientConnection& connection, PoolObject* object);
    int GetNumUsesKeptFor(const std::string& peer) const;

    // One frame per message on the notification socket; nothing while not listening.
    // Send errors are logged, never thrown: notifications come from any thread.
    void Publish(const TavuProtocolMessage::ServerPublishMessage& message);

    // Plain pointers, valid while the caller holds the context lock; a found object is
    // marked client-visible.
    ServerObject* FindObjectById(int64_t id);
    ServerObject* FindObjectByPath(const std::string& path) override;

    // Runs on the engine side (through the engine call queue).
    void GetModulatedValuesAndSources(const TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      TavuProtocolMessage::GetModulatedValuesAndSourcesResponse& response);

    // The service of the current start; null before the first. Its services change only
    // while the server is stopped.
    SoundLibraryServiceImpl* GetSoundLibraryService() const;
    // Where the services queue their long requests, off the rpc workers: part of the rpc
    // side, a new one each start, stopped before the rpc side goes.
    LongRequestQueue& GetLongRequests() const { return *longRequests; }
    ServerObjectNotificationPublisher* GetObjectPublisher() const { return objectPublisher.get(); }
    ServerParameterDescriptorNotificationPublisher* GetDescriptorPublisher() const { return descriptorPublisher.get(); }
    UndoNotificationPublisher* GetUndoPublisher() const { return undoPublisher.get(); }
    PerformanceSelect* GetCurrentPerformanceSelector() const { return currentPerformanceSelector; }

    // ServerObject
    EngineContext* GetContext() const override { return context; }

    // ObjectDirectory
    ObjectReference GetObject(int64_t id) override;
    ObjectReference GetObject(const std::string& path) override;
    void GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects) override;
    void GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects) override;
    FileSystemBase* GetFileSystem() override;
    SoundLibraryBase* GetSoundLibrary() override;

    // What ClientService.IdentifyServer reports; empty and 0 in the base.
    virtual std::string GetApiName() { return std::string(); }
    virtual int32_t GetApiVersion() { return 0; }
    virtual bool AcceptClient(const std::string& clientName, const std::string& clientVersion, std::string& reason);
    // Registers the product's own services; the base has none.
    virtual void AddProductServices() {}

protected:
    // Appends a service and registers it with the rpc server (while starting).
    void AddService(std::shared_ptr<rpcz::service> service);
    void run() override;

private:
    class AnnouncementWatch;

    void Announce(const std::string& instanceName);
    // An announcement that the DNS-SD service lost (it stopped or restarted) is registered
    // again, on the ping thread at every ping, until the service takes it.
    void RenewLostAnnouncement();
    // With the announcement mutex held; reportMissingService as for Bonjour::Service::Publish.
    void PublishAnnouncementLocked(const std::string& instanceName, bool reportMissingService);
    template <typename Callback>
    void DispatchToStateListeners(Callback callback);
    void ClosePublishSocket();

    EngineContext* context;
    std::atomic<int> port{0};
    std::atomic<bool> quitRequested{false};
    std::atomic<bool> listening{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> soundDataPreloaded{false};
    std::atomic<bool> synthRunning{false};

    // Gives back the uses kept for one connection, or for all with an empty peer.
    void ReleaseKeptUses(const std::string* peer);
    // Reads the subscriptions that reached the notification socket and notes when each
    // host last subscribed.
    void ReadSubscriptions(int64_t nowMs);

    struct ClientRegistration : SeenConnection
    {
        int64_t addedMs = 0;
        bool subscribed = false;
    };
    using ClientTable = std::map<uint16_t, ClientRegistration>;
    // Any registration of that id, or only one that came by the caller's connection.
    bool RemoveRegistration(uint16_t clientId, const ClientConnection* caller);
    // With clientMutex held: forgets the registration and answers its connection's peer.
    std::string EraseClientLocked(ClientTable::iterator found);
    // With clientMutex held, for a newcomer of a host that holds its most: the registration
    // that gives way to it, or clients.end() when the host holds none.
    ClientTable::iterator FindRegistrationGivingWay(const std::string& host);
    mutable std::mutex clientMutex;
    ClientTable clients;
    uint16_t nextClientId = 1;
    std::map<std::string, int> clientsPerConnection;
    std::map<std::string, int> clientsPerHost;
    std::map<std::string, int64_t> lastSubscriptionMs;
    // The uses kept for one connection, and that connection as the first of them saw it.
    struct KeptUses
    {
        SeenConnection connection;
        std::vector<PoolObject*> objects;
    };
    // Taken after the context lock; never held while a use is given back.
    mutable std::mutex keptUseMutex;
    std::map<std::string, KeptUses> keptUses;

    std::unique_ptr<ServerObjectNotificationPublisher> objectPublisher;
    std::unique_ptr<ServerParameterDescriptorNotificationPublisher> descriptorPublisher;
    std::unique_ptr<UndoNotificationPublisher> undoPublisher;
    std::vector<std::shared_ptr<rpcz::service>> services;
    std::string serviceType;
    std::string bindAddress;
    // Guards the announcement; the DNS-SD callbacks only mark it lost. The watch outlives
    // the announcement whose delegate it is.
    std::mutex announcementMutex;
    std::unique_ptr<AnnouncementWatch> announcementWatch;
    std::unique_ptr<Bonjour::Service> announcement;
    std::mutex publishMutex;
    std::unique_ptr<zmq::socket_t> publishSocket;
    std::unique_ptr<rpcz::application> rpcApplication;
    std::unique_ptr<rpcz::server> rpcServer;
    std::unique_ptr<LongRequestQueue> longRequests;
    Poco::Event wakeEvent{Poco::Event::EVENT_AUTORESET};
    // A child of the server object, which owns it.
    PerformanceSelect* currentPerformanceSelector = nullptr;

    std::mutex stateListenerMutex;
    std::vector<StateListener*> stateListeners;
    int stateDispatchDepth = 0;
    bool stateCompactionPending = false;
};

} // namespace Corvane
