#pragma once

#include <memory>
#include <string>

namespace Poco::Net {
class TCPServer;
}

namespace Corvane {
class EngineContext;
class PerformanceSelect;
class Server;

// Accepts the samples of a whole bank from older tools over the legacy line protocol (one
// session at a time) and saves them as a compiled bank. The protocol has no
// authentication and can delete and write banks, so the server listens on the loopback
// interface unless a product opens it to the network, and the object server starts it
// only for a product that asks for it.
class PcmSampleLegacyServer
{
public:
    static constexpr int kDefaultPort = 9876;
    static constexpr const char* kLoopbackAddress = "127.0.0.1";

    // The state of the one session and of the bank it builds; defined in
    // PcmSampleLegacyServerSession.h.
    class SessionState;

    // The object server's engine context and performance selector.
    explicit PcmSampleLegacyServer(Server& server);
    PcmSampleLegacyServer(EngineContext* context, PerformanceSelect* selector);
    // Stops, then lets go of the session state: an image allocated and never saved is
    // deleted with its collection data.
    virtual ~PcmSampleLegacyServer();

    PcmSampleLegacyServer(const PcmSampleLegacyServer&) = delete;
    PcmSampleLegacyServer& operator=(const PcmSampleLegacyServer&) = delete;

    // Listens on the address ("0.0.0.0" for every interface) and port, replacing an
    // earlier listener. False on any network error.
    bool Start(int port, const std::string& address = kLoopbackAddress);
    // Stops listening, ends a running session and waits for it. Nothing without a listener.
    void Stop();
    bool IsListening() const { return server != nullptr; }
    // The port listened on, 0 when not listening.
    int GetPort() const;

    SessionState& GetSessionState() { return *session; }

    // The object server's hooks: start one for the server when the product asks for it
    // (ProductBase::OpensLegacySampleUpload), and stop and delete it again.
    static void StartForServer(Server& server);
    static void StopForServer(Server& server);
    // The one started for the server, or null.
    static PcmSampleLegacyServer* FindForServer(Server& server);

private:
    // Shared with the connections, which may outlive a stopped listener by a moment.
    std::shared_ptr<SessionState> session;
    std::unique_ptr<Poco::Net::TCPServer> server;
};
} // namespace Corvane
