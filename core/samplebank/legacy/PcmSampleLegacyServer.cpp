/*
 * Runs the TCP side of the legacy upload and keeps one upload server per object server. A Poco
 * listener hands an accepted socket to a connection object, which wraps it in a SocketChannel and
 * passes it to the shared SessionState, where the protocol itself lives. Stopping closes the
 * listener first, then interrupts the running session and waits for it. The registry, guarded by
 * its mutex, maps object servers to their upload servers; replaced or stopped ones are destroyed
 * outside the lock.
 */
#include "PcmSampleLegacyServer.h"

#include "PcmSampleLegacyServerSession.h"
#include "ProductBase.h"
#include "Server.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Timespan.h>

#include <map>
#include <mutex>

namespace Corvane
{
namespace
{
using SessionState = PcmSampleLegacyServer::SessionState;

// Holds a reference to the connection's socket, so it must not outlive run().
class SocketChannel : public SessionState::Channel
{
public:
    explicit SocketChannel(Poco::Net::StreamSocket& connection) : socket(connection) {}

    void SetTimeouts(int milliseconds) override
    {
        const Poco::Timespan timeout(Poco::Timespan::TimeDiff(milliseconds) * Poco::Timespan::MILLISECONDS);
        socket.setReceiveTimeout(timeout);
        socket.setSendTimeout(timeout);
    }

    // A time-out becomes a return value; other network exceptions pass through to the session,
    // which catches them.
    int Receive(void* buffer, int size) override
    {
        try
        {
            return socket.receiveBytes(buffer, size);
        }
        catch (const Poco::TimeoutException&)
        {
            return kTimedOut;
        }
    }

    int Send(const void* bytes, int size) override { return socket.sendBytes(bytes, size); }

    // Called from the thread that stops the server; shutting the socket down wakes a session
    // blocked in Receive.
    void Interrupt() override
    {
        try
        {
            socket.shutdown();
        }
        catch (const Poco::Exception&)
        {
            // Already closed by the peer.
        }
    }

private:
    Poco::Net::StreamSocket& socket;
};

std::mutex registryMutex;
std::map<Server*, std::unique_ptr<PcmSampleLegacyServer>>& Registry()
{
    // Allocated once and never freed, so static destruction at exit does not run the destructors
    // of servers still registered.
    static auto* registry = new std::map<Server*, std::unique_ptr<PcmSampleLegacyServer>>;
    return *registry;
}
} // namespace

// Each accepted connection runs one session on a thread of Poco's pool. Connections hold
// the session state, not the server, so that one still starting after a stop finds the
// state refusing instead of gone.
class PcmSampleLegacyServerConnection : public Poco::Net::TCPServerConnection
{
public:
    PcmSampleLegacyServerConnection(const Poco::Net::StreamSocket& socket, std::shared_ptr<SessionState> state)
        : TCPServerConnection(socket), session(std::move(state))
    {
    }

    void run() override
    {
        SocketChannel channel(socket());
        session->HandleConnection(channel);
    }

private:
    std::shared_ptr<SessionState> session;
};

class PcmSampleLegacyServerConnectionFactory : public Poco::Net::TCPServerConnectionFactory
{
public:
    explicit PcmSampleLegacyServerConnectionFactory(std::shared_ptr<SessionState> state) : session(std::move(state)) {}

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        return new PcmSampleLegacyServerConnection(socket, session);
    }

private:
    std::shared_ptr<SessionState> session;
};

PcmSampleLegacyServer::PcmSampleLegacyServer(Server& objectServer)
    : PcmSampleLegacyServer(objectServer.GetContext(), objectServer.GetCurrentPerformanceSelector())
{
}

PcmSampleLegacyServer::PcmSampleLegacyServer(EngineContext* context, PerformanceSelect* selector)
    : session(std::make_shared<SessionState>(context, selector))
{
}

PcmSampleLegacyServer::~PcmSampleLegacyServer()
{
    Stop();
    session->Shutdown();
}

bool PcmSampleLegacyServer::Start(int port, const std::string& address)
{
    Stop();
    try
    {
        // Port 0 lets the system choose a free port, which GetPort then reports.
        Poco::Net::ServerSocket socket;
        socket.bind(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port)), true);
        socket.listen();
        server = std::make_unique<Poco::Net::TCPServer>(new PcmSampleLegacyServerConnectionFactory(session), socket);
        server->start();
        return true;
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

void PcmSampleLegacyServer::Stop()
{
    if (!server)
        return;
    // Listening ends first, so that no newly accepted connection follows the session that is then
    // interrupted and waited for.
    server->stop();
    session->EndRunningSession();
    server.reset();
}

int PcmSampleLegacyServer::GetPort() const
{
    return server ? server->port() : 0;
}

void PcmSampleLegacyServer::StartForServer(Server& objectServer)
{
    ProductBase* product = ProductBase::GetProduct();
    std::string address = kLoopbackAddress;
    int port = kDefaultPort;
    if (product == nullptr || !product->OpensLegacySampleUpload(address, port))
        return;
    auto legacy = std::make_unique<PcmSampleLegacyServer>(objectServer);
    // As for the object server itself, a port that cannot be had leaves the upload closed.
    legacy->Start(port, address);
    // Declared outside the lock's scope: destroying the replaced server waits for its session,
    // which must not happen while the registry is locked.
    std::unique_ptr<PcmSampleLegacyServer> replaced;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        replaced = std::move(Registry()[&objectServer]);
        Registry()[&objectServer] = std::move(legacy);
    }
}

void PcmSampleLegacyServer::StopForServer(Server& objectServer)
{
    // Destroyed after the lock is released, for the same reason as in StartForServer.
    std::unique_ptr<PcmSampleLegacyServer> stopped;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        const auto found = Registry().find(&objectServer);
        if (found == Registry().end())
            return;
        stopped = std::move(found->second);
        Registry().erase(found);
    }
}

// The pointer stays valid until the upload server is stopped or started anew for the same object
// server.
PcmSampleLegacyServer* PcmSampleLegacyServer::FindForServer(Server& objectServer)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    const auto found = Registry().find(&objectServer);
    return found != Registry().end() ? found->second.get() : nullptr;
}
} // namespace Corvane
