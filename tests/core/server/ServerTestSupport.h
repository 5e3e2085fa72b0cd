#pragma once

#include <memory>
#include <string>

#include "rpcz/application.h"
#include "rpcz/rpc_channel.h"

namespace Corvane {
class EngineContext;
class Server;
} // namespace Corvane

namespace Corvane::Testing {

// A port P such that P and P + 1 are free on 127.0.0.1 now. Test programs run in
// parallel, each test in its own process, so every server takes a fresh pair.
int FindFreePortPair();

// A running engine context whose object server listens on 127.0.0.1 and inproc, with its
// file-system root in a temporary folder that goes with it, and a client-side rpc
// application to reach it. The null audio driver runs the engine's blocks.
class RunningServer
{
public:
    // Port 0 picks a free pair.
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

private:
    int port;
    std::string root;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<rpcz::application> client;
};

} // namespace Corvane::Testing
