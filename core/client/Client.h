#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Event.h>

#include "ClientCalls.h"
#include "ObjectDirectory.h"
#include "Thread.h"

struct zmq_pollitem_t;

namespace zmq {
class socket_t;
}

namespace rpcz {
class application;
class rpc_channel;
} // namespace rpcz

namespace TavuProtocolMessage {
class ClientService_Stub;
class ContentInstallationService_Stub;
class EventService_Stub;
class FileSystemService_Stub;
class GetModulatedValuesAndSourcesRequest;
class ObjectService_Stub;
class ParameterDescriptorService_Stub;
class ServerPublishMessage;
class SoundLibraryService_Stub;
class UndoService_Stub;
} // namespace TavuProtocolMessage

namespace Corvane {

class ParameterDescriptorRemapping;
class RemapList;
class RemoteContentInstaller;
class RemoteEventManager;
class RemoteObject;
class RemoteParameterDescriptor;
class RemoteFileSystem;
class RemotePerformanceMixerFeedback;
class RemoteSoundLibrary;
class ServerMessageListener;

// The connection to one object server: identification and registration, the notification
// thread "Client" that keeps the proxies current and notices a lost server, and the
// directory of the proxies of the server's objects. Connect, Disconnect and the requests
// run on the caller's thread; notifications are handled on the client thread.
class Client : public ObjectDirectory, public Thread
{
public:
    enum ConnectResult
    {
        kConnected = 0,
        kHostNotResolved = 1,
        kSubscribeFailed = 2,
        kRegistrationFailed = 3,
        kIdentificationFailed = 4,
        kWrongApi = 5,
        kWrongProduct = 6,
    };

    // The initial deadlines; the application sets its own before connecting.
    static constexpr int32_t kDefaultShortDeadlineMs = 5000;
    static constexpr int32_t kDefaultLongDeadlineMs = 300000;
    static constexpr int32_t kRemoveDeadlineMs = 500;
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kMaxEmptyPolls = 3;
    static constexpr double kMaxSecondsWithoutPing = 20.0;
    // How long Disconnect retries the wake frame and then waits for the client thread.
    static constexpr int kWakeSendBoundMs = 1000;
    static constexpr int kThreadEndBoundMs = 5000;
    // Checkpoint notices that arrived before their caller knew the id; a caller that asks
    // later finds its notice here.
    static constexpr size_t kMaxUnclaimedCheckpoints = 64;
    // Connect waits up to this many checkpoints of this long for its subscription.
    static constexpr int kSubscriptionProbes = 20;
    static constexpr uint32_t kSubscriptionProbeMs = 250;
    // How long a paused client thread rests between two looks at the pause.
    static constexpr int kPausedPassMs = 100;

    // The time that the liveness rules, the client thread's passes and the bounded wait of
    // Disconnect count in: the system's. A test that drives the time gives its own.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual double NowMs();
        // zmq_poll of the items, waiting up to timeoutMs for a frame.
        virtual int Poll(zmq_pollitem_t* items, int count, int timeoutMs);
        // Whether the event came within timeoutMs.
        virtual bool Wait(Poco::Event& event, int timeoutMs);
        virtual void Sleep(int milliseconds);
    };

    // Told on the thread that opens or closes the connection (the client thread when the
    // server is lost). The list may change at any time; a change during a call of the
    // listeners takes effect with the next call.
    class ConnectionListener
    {
    public:
        virtual ~ConnectionListener() = default;
        virtual void ConnectionOpened(Client*) {}
        virtual void ConnectionClosing(Client*) {}
        // After the directory has been emptied.
        virtual void ConnectionClosed(Client*) {}
        virtual void SynthRunningChanged(Client*) {}
    };

    // The stubs of one connection, each on its own channel. Calls hold them through a
    // shared pointer, so a new connection never frees a stub that another thread is still
    // calling through (an installation can wait an hour).
    struct Stubs
    {
        Stubs();
        ~Stubs();
        Stubs(const Stubs&) = delete;
        Stubs& operator=(const Stubs&) = delete;

        std::unique_ptr<TavuProtocolMessage::ClientService_Stub> client;
        std::unique_ptr<TavuProtocolMessage::ObjectService_Stub> object;
        std::unique_ptr<TavuProtocolMessage::ParameterDescriptorService_Stub> descriptor;
        std::unique_ptr<TavuProtocolMessage::UndoService_Stub> undo;
        std::unique_ptr<TavuProtocolMessage::EventService_Stub> event;
        std::unique_ptr<TavuProtocolMessage::SoundLibraryService_Stub> soundLibrary;
        std::unique_ptr<TavuProtocolMessage::FileSystemService_Stub> fileSystem;
        std::unique_ptr<TavuProtocolMessage::ContentInstallationService_Stub> contentInstallation;
        // A product client's own stub, made by CreateProductStubs.
        std::shared_ptr<void> product;
    };
    using StubsPointer = std::shared_ptr<const Stubs>;

    Client();
    ~Client() override;

    // A ConnectResult. host "inproc" reaches a server of this process at port P; any other
    // host is resolved first. Call only while disconnected. Socket errors other than the
    // subscriber's connect throw zmq::error_t.
    int Connect(const std::string& clientName, const std::string& clientVersion, const std::string& host, int32_t port,
                const std::string& expectedProductName);
    // Not on the client thread. Waits for the client thread a bounded time.
    void Disconnect();

    void AddConnectionListener(ConnectionListener* listener);
    void RemoveConnectionListener(ConnectionListener* listener);

    int32_t GetShortDeadlineMs() const { return shortDeadlineMs.load(); }
    void SetShortDeadlineMs(int32_t milliseconds) { shortDeadlineMs.store(milliseconds); }
    int32_t GetLongDeadlineMs() const { return longDeadlineMs.load(); }
    void SetLongDeadlineMs(int32_t milliseconds) { longDeadlineMs.store(milliseconds); }
    int32_t GetClientId() const { return clientId.load(); }
    bool IsDisconnected() const { return disconnected.load(); }
    bool IsSynthRunning() const { return synthRunning.load(); }
    bool IsPaused() const { return paused.load(); }
    void SetPaused(bool pause) { paused.store(pause); }
    bool GetLivenessCheck() const { return livenessCheck.load(); }
    void SetLivenessCheck(bool check) { livenessCheck.store(check); }
    // Call only while disconnected.
    void SetClock(std::shared_ptr<Clock> clock);
    std::string GetRejectionReason() const;
    std::string GetUniqueSystemId() const;
    const std::string& GetClientName() const { return clientName; }

    // Never null; its stubs are null before the first connection.
    StubsPointer GetStubs() const;
    // Counts the connections opened: what belonged to an earlier one names other objects.
    uint64_t GetConnectionNumber() const { return connectionNumber.load(); }
    // One stub that keeps all of them alive: an asynchronous call holds it until it ends,
    // since a new connection replaces the stubs and the old ones would end its call.
    template <typename Stub>
    std::shared_ptr<Stub> GetStub(std::unique_ptr<Stub> Stubs::*member) const
    {
        StubsPointer all = GetStubs();
        Stub* stub = ((*all).*member).get();
        return std::shared_ptr<Stub>(std::move(all), stub);
    }
    // The asynchronous calls of this client's proxies, waited for before the rpc runtime goes.
    ClientCalls::PendingCalls& GetPendingCalls() { return pendingCalls; }
    RemoteEventManager* GetEventManager() const { return eventManager.get(); }
    // Null while disconnected.
    std::shared_ptr<RemotePerformanceMixerFeedback> GetMixerFeedback() const;
    std::shared_ptr<RemoteContentInstaller> GetContentInstaller() const;
    std::shared_ptr<RemoteSoundLibrary> GetRemoteSoundLibrary() const;

    // Requests that belong to no proxy.
    void QuitServer();
    void SetServerDateTime();
    bool WriteGlobalSettings();
    int64_t GetID(const std::string& path);
    ObjectReference GetProgramFromPool(int64_t poolId);
    ObjectReference GetPerformanceFromPool(int64_t poolId);
    bool GetModulatedValuesAndSources(const TavuProtocolMessage::GetModulatedValuesAndSourcesRequest& request,
                                      std::vector<float>& objectValues, std::vector<float>& sourceValues);
    bool GetModulatedValuesAndSources(const std::vector<ObjectReference>& objects, std::vector<float>& objectValues);
    // specifiers: (object, modulation source number)
    bool GetModulatedValuesAndSources(const std::vector<std::string>& paths, std::vector<float>& objectValues,
                                      const std::vector<std::pair<ObjectReference, int32_t>>& specifiers,
                                      std::vector<float>& sourceValues);
    bool GetModulatedValuesAndSources(const std::vector<ObjectReference>& objects, std::vector<float>& objectValues,
                                      const std::vector<std::pair<ObjectReference, int32_t>>& specifiers,
                                      std::vector<float>& sourceValues);

    // True once every notification the server published before the call has been handled.
    bool Checkpoint(uint32_t timeoutMs);

    // ObjectDirectory
    ObjectReference GetObject(int64_t id) override { return GetObjectById(id); }
    // One GetID request on every call.
    ObjectReference GetObject(const std::string& path) override;
    void GetMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects) override;
    void GetDeepDigest(const std::string& path, std::vector<ObjectReference>& objects) override;
    FileSystemBase* GetFileSystem() override;
    // Lives as long as the client; its requests fail while disconnected.
    RemoteFileSystem* GetRemoteFileSystem() const { return fileSystem.get(); }
    SoundLibraryBase* GetSoundLibrary() override;
    std::string GetProductName() override;
    std::string GetProductNameCode() override;
    std::string GetProductVersion() override;

    // The proxy directory: found or made proxies with a reference for the caller; null
    // while disconnected or when the server has no such object.
    ObjectReference GetObjectById(int64_t id);
    ObjectReference GetObjectByPath(const std::string& path);
    // False when the request fails; true with nothing (or nulls) when the server has no answer.
    bool RequestMultipleDigests(const std::vector<std::string>& paths, std::vector<ObjectReference>& objects);
    bool RequestDeepDigest(const std::string& path, std::vector<ObjectReference>& objects);
    bool CollectModulationTargets(int64_t objectId, std::vector<ObjectReference>& targets);
    // Without a reference; an unusable proxy found here leaves the directory.
    RemoteObject* FindRemoteObject(int64_t id);
    RemoteObject* FindRemoteObject(const std::string& path);
    void RegisterRemoteObject(const std::string& path, RemoteObject* proxy);
    void ReleaseRemoteObject(RemoteObject* proxy);
    // The last reference of a proxy went: it leaves the routing of its notifications and
    // the directory, which remembers its entries until the proxy is deleted, so that a
    // proxy referenced again before then gets them back.
    void WithdrawRemoteObject(int64_t listeningId, RemoteObject* proxy);
    // Deleted on the client thread after the current pass, unless referenced again.
    void QueueDeferredDeletion(RemoteObject* proxy);
    void ProcessDeferredDeletions();

    // Both do nothing while disconnected. A listener may add or remove listeners from its
    // own callback.
    void AddServerMessageListener(int64_t objectId, ServerMessageListener* listener);
    void RemoveServerMessageListener(int64_t objectId, ServerMessageListener* listener);
    // The same, and then waits until a call of the listener that runs on the client thread
    // has returned: for listeners that are deleted right after, on any thread. A shared
    // listener (GetCallOwner) never waits here: no call runs while its destructor does.
    void UnregisterServerMessageListener(int64_t objectId, ServerMessageListener* listener);
    bool HasServerMessageListeners(int64_t objectId) const;
    void DispatchPublishedMessage(const TavuProtocolMessage::ServerPublishMessage& message);

    // Descriptor proxies, one per id while any holder keeps it.
    std::shared_ptr<RemoteParameterDescriptor> GetRemoteParameterDescriptor(int64_t descriptorId);
    // Fetches in one request the descriptors that have no cache entry at all.
    void PrefetchParameterDescriptors(const std::vector<int64_t>& descriptorIds,
                                      std::vector<std::shared_ptr<RemoteParameterDescriptor>>& descriptors);
    // Called by a descriptor proxy that goes; a newer live proxy of the id keeps its entry.
    void ForgetRemoteParameterDescriptor(int64_t descriptorId);

    void AddRemapList(const std::shared_ptr<RemapList>& list);
    void RemoveRemapList(const std::shared_ptr<RemapList>& list);
    std::shared_ptr<ParameterDescriptorRemapping> FindRemapping(const std::string& descriptorName) const;

    // Whether the connection is open: a proxy registers for notifications only then.
    bool IsOpen() const { return !disconnected.load() && subscriberOpen.load(); }
    bool IsClientThread() const;

protected:
    virtual std::string GetExpectedApiName();
    virtual int32_t GetExpectedApiVersion();
    virtual void CreateProductStubs(Stubs& /*stubs*/) {}
    // The one seam of the subscriber's connect: throws zmq::error_t when it fails.
    virtual void ConnectSubscriber(zmq::socket_t& socket, const std::string& endpoint);
    // A new channel to the server's request endpoint, owned by the caller.
    rpcz::rpc_channel* CreateChannel();

    void run() override;

private:
    // The proxy of an id or a path: the registered one, else a new one when it is usable.
    template <typename Key>
    ObjectReference FindOrMakeProxy(const Key& key);
    enum PassOutcome
    {
        kStop,
        kGoOn,
        kCheckpointReached,
    };

    struct CheckpointWaiter
    {
        uint32_t id = 0;
        bool signalled = false;
        bool cancelled = false;
    };

    // What the directory registered of a proxy, so that releasing undoes exactly that.
    struct Registration
    {
        // An invalidated proxy no longer carries the id it was registered under.
        std::set<int64_t> ids;
        std::set<std::string> paths;
        std::set<int64_t> ancestors;
    };

    int OpenConnection(const std::string& name, const std::string& version, const std::string& rpc,
                       const std::string& publish, const std::string& expectedProductName);
    int IdentifyServer(const std::string& expectedProductName);
    void CloseConnection(bool serverGone);
    void CloseSockets();

    PassOutcome ProcessPublishedMessages(uint32_t awaitedCheckpoint, bool waiting);
    PassOutcome HandlePublishedMessage(const TavuProtocolMessage::ServerPublishMessage& message,
                                       uint32_t awaitedCheckpoint, bool waiting);
    void ReleaseCheckpointWaiters(uint32_t checkpointId);
    bool ClaimUnclaimedCheckpoint(uint32_t checkpointId);
    // A checkpoint; answered tells whether the server took the request at all.
    bool RunCheckpoint(uint32_t timeoutMs, bool& answered);
    void HandleObjectRenamed(int64_t objectId, const std::string& newName);
    void HandleChildChanged(int64_t oldChildId);
    void CompactListenerList(int64_t objectId);
    void RemoveListenerLocked(int64_t objectId, ServerMessageListener* listener);

    // Directory indices, under directoryLock.
    void InsertPathLocked(const std::string& path, RemoteObject* proxy);
    void ErasePathLocked(const std::string& path);
    void ClearDirectoryLocked();
    // Puts a withdrawn proxy back where it was, unless another proxy has its id by now.
    void ReinstateLocked(RemoteObject* proxy, const Registration& registration);

    template <typename Callback>
    void ForEachConnectionListener(Callback callback);

    std::string clientName = "Unnamed Client";
    std::string clientVersion;
    std::atomic<int32_t> shortDeadlineMs{kDefaultShortDeadlineMs};
    std::atomic<int32_t> longDeadlineMs{kDefaultLongDeadlineMs};
    std::atomic<int32_t> clientId{-1};
    std::atomic<bool> disconnected{true};
    std::atomic<bool> subscriberOpen{false};
    // Taken by the one CloseConnection that runs for a connection.
    std::atomic<bool> closeClaimed{true};
    std::atomic<bool> livenessCheck{true};
    std::atomic<bool> paused{false};
    std::atomic<bool> synthRunning{false};
    // A client thread left behind by a bounded Disconnect ends when a newer one runs.
    std::atomic<uint64_t> runGeneration{0};
    std::atomic<uint64_t> connectionNumber{0};
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    int32_t emptyPolls = 0;
    double lastPingMs = 0.0;

    // The identification and the registration answer.
    mutable std::mutex identityMutex;
    std::string productName;
    std::string productNameCode;
    std::string productVersion;
    std::string uniqueSystemId;
    std::string rejectionReason;

    // The application adds itself after a successful Connect, when the server may already
    // be lost on the client thread.
    mutable std::mutex connectionListenerMutex;
    std::vector<ConnectionListener*> connectionListeners;

    mutable std::mutex listenerLock;
    std::condition_variable listenerCallEnded;
    std::map<int64_t, std::vector<ServerMessageListener*>> serverMessageListeners;
    std::set<int64_t> pendingCompaction;
    int32_t dispatchDepth = 0;
    // Listeners being called right now, one entry per call.
    std::vector<ServerMessageListener*> listenersInCall;

    mutable std::recursive_mutex directoryLock;
    std::map<int64_t, RemoteObject*> proxiesById;
    std::map<std::string, RemoteObject*> proxiesByPath;
    std::multimap<int64_t, RemoteObject*> proxiesByAncestor;
    std::map<RemoteObject*, Registration> registrations;
    // Of the proxies withdrawn at their last release and not yet deleted.
    std::map<RemoteObject*, Registration> withdrawn;

    std::unique_ptr<RemoteEventManager> eventManager;
    std::unique_ptr<RemoteFileSystem> fileSystem;
    mutable std::mutex proxyMutex;
    std::shared_ptr<RemoteSoundLibrary> soundLibrary;
    std::shared_ptr<RemotePerformanceMixerFeedback> mixerFeedback;
    std::shared_ptr<RemoteContentInstaller> contentInstaller;

    std::vector<std::shared_ptr<RemapList>> remapLists;

    std::unique_ptr<zmq::socket_t> subSocket;
    std::unique_ptr<zmq::socket_t> wakeSocket;
    const std::string wakeEndpoint;
    std::string publishEndpoint;
    std::string rpcEndpoint;
    std::unique_ptr<rpcz::application> application;
    ClientCalls::PendingCalls pendingCalls;

    mutable std::mutex stubsMutex;
    StubsPointer stubs;

    std::mutex deletionLock;
    std::set<RemoteObject*> deletionQueue;

    std::mutex checkpointLock;
    std::condition_variable checkpointSignal;
    std::vector<std::shared_ptr<CheckpointWaiter>> checkpointWaiters;
    std::deque<uint32_t> unclaimedCheckpoints;

    std::mutex descriptorLock;
    std::map<int64_t, std::weak_ptr<RemoteParameterDescriptor>> descriptorCache;

    Poco::Event runFinished{Poco::Event::EVENT_AUTORESET};
};

} // namespace Corvane
