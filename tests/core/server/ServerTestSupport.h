#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPorts.h"
#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

namespace Corvane {
class EngineContext;
class NullAudioDriver;
class Server;
} // namespace Corvane

namespace zmq {
class socket_t;
}

namespace TavuProtocolMessage {
class ServerPublishMessage;
}

namespace Corvane::Testing {

// A running engine context whose object server listens on 127.0.0.1 and inproc, with its
// file-system root in a temporary folder that goes with it, and a client-side rpc
// application to reach it. The null audio driver runs the engine's blocks.
class RunningServer
{
public:
    // Port 0 picks a free pair. Returns once the synth runs.
    explicit RunningServer(int port = 0);
    ~RunningServer();
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    EngineContext& GetContext() { return *context; }
    Server& GetServer();
    int GetPort() const { return port; }
    // The file-system root, without a trailing separator.
    const std::string& GetRoot() const { return root; }

    std::string RpcEndpoint(bool tcp) const;
    std::string PublishEndpoint(bool tcp) const;
    // A channel of the client application to the server; the caller owns it.
    std::unique_ptr<rpcz::rpc_channel> CreateChannel(bool tcp = false);
    rpcz::application& GetClientApplication() { return *client; }

    // Blocks until the engine has processed a block and the synth runs (bounded wait);
    // false when it did not happen.
    bool WaitForSynthRunning(int timeoutMs = 5000);

    // Runs a change of the object tree as the rpc handlers do, under the context's write lock.
    void Edit(const std::function<void()>& edit);

private:
    int port;
    std::string root;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<NullAudioDriver> driver;
    std::unique_ptr<rpcz::application> client;
};

// A stub of one service on a connection of its own to a running server.
template <typename Stub>
struct StubConnection
{
    StubConnection(RunningServer& server, bool tcp) : channel(server.CreateChannel(tcp)), stub(channel.get()) {}
    std::unique_ptr<rpcz::rpc_channel> channel;
    Stub stub;
};

// A subscriber to a running server's notifications.
class NotificationSubscriber
{
public:
    NotificationSubscriber(RunningServer& server, bool tcp = false);
    ~NotificationSubscriber();

    // Returns once the subscription is live: a checkpoint requested after it arrives.
    // Notifications published before this may or may not have been received.
    void Sync();
    // The next notification, or false when none arrives within the bound.
    bool Receive(TavuProtocolMessage::ServerPublishMessage& message, int timeoutMs = 5000);
    // Receives until one notification matches (true, message filled) or the bound passes;
    // pings are skipped unless the predicate wants them.
    bool ReceiveMatching(const std::function<bool(const TavuProtocolMessage::ServerPublishMessage&)>& matches,
                         TavuProtocolMessage::ServerPublishMessage& message, int timeoutMs = 5000);
    // Requests a checkpoint and collects every notification before its notice, those of
    // the server as a whole (pings, checkpoints) left out.
    std::vector<TavuProtocolMessage::ServerPublishMessage> DrainUntilCheckpoint();

private:
    uint32_t RequestCheckpoint();

    std::unique_ptr<zmq::socket_t> socket;
    std::unique_ptr<rpcz::rpc_channel> channel;
};

// Gives the process's sound library a row that names a stored performance under that row
// id, as a client's pool request needs.
void StorePerformanceRow(int64_t rowId);

} // namespace Corvane::Testing
