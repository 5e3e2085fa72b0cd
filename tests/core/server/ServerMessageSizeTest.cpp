// The bound on what a peer may send the object server in one frame: a peer that declares a
// larger frame loses its connection before the server takes any of it in, and every other
// client is served on. The peers here speak ZMTP over a plain TCP socket, so that they can
// send what no ZeroMQ socket would.
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "API/Message/ClientMessages.rpcz.h"
#include "API/Message/SoundLibraryMessages.rpcz.h"
#include "EngineFixture.h"
#include "Server.h"
#include "ServerTestSupport.h"

namespace Corvane::Testing::server_message_size_test {
namespace {

using namespace TavuProtocolMessage;
constexpr int32_t kDeadlineMs = 20000;
// Bounds a wait that only a failing server runs out.
constexpr int kFailureWaitSeconds = 10;

// A ZMTP 3.0 peer with the NULL mechanism on a TCP socket of its own.
class RawZmtpPeer
{
public:
    RawZmtpPeer(int port, const std::string& socketType) : socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        const timeval bound{kFailureWaitSeconds, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        std::string greeting(64, '\0');
        greeting[0] = '\xFF';
        greeting[9] = '\x7F';
        greeting[10] = 3;
        greeting.replace(12, 4, "NULL");
        std::string theirs;
        if (!Send(greeting) || !Receive(64, theirs) || !Send(Ready(socketType)))
            return;
        // Their READY: a command frame with a one-byte size.
        std::string head;
        std::string body;
        ready = Receive(2, head) && (head[0] & 0x04) != 0 && Receive(uint8_t(head[1]), body);
    }
    ~RawZmtpPeer() { ::close(socket); }
    RawZmtpPeer(const RawZmtpPeer&) = delete;
    RawZmtpPeer& operator=(const RawZmtpPeer&) = delete;

    bool IsReady() const { return ready; }

    // Declares one frame of `size` bytes and sends the first `part` of them; false once the
    // server has closed the connection.
    bool SendPartOfFrame(uint64_t size, uint64_t part)
    {
        std::string header(9, '\0');
        header[0] = 0x02; // a long frame, the last of its message
        for (int i = 0; i < 8; ++i)
            header[size_t(1 + i)] = char((size >> (56 - 8 * i)) & 0xFF);
        if (!Send(header))
            return false;
        const std::string piece(64 * 1024, '\0');
        for (uint64_t sent = 0; sent < part; sent += piece.size())
            if (!Send(piece))
                return false;
        return true;
    }

    // True once the server has closed the connection.
    bool WaitUntilClosed()
    {
        char byte = 0;
        for (;;) {
            const ssize_t read = ::recv(socket, &byte, 1, 0);
            if (read == 0 || (read < 0 && errno == ECONNRESET))
                return true;
            if (read < 0)
                return false;
        }
    }

private:
    static std::string Ready(const std::string& socketType)
    {
        std::string body = "\x05READY";
        body += char(11);
        body += "Socket-Type";
        body += std::string(3, '\0') + char(socketType.size());
        body += socketType;
        return std::string(1, '\x04') + char(body.size()) + body;
    }
    bool Send(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t written = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += size_t(written);
        }
        return true;
    }
    bool Receive(size_t count, std::string& bytes)
    {
        bytes.assign(count, '\0');
        for (size_t received = 0; received < count;) {
            const ssize_t read = ::recv(socket, &bytes[received], count - received, 0);
            if (read <= 0)
                return false;
            received += size_t(read);
        }
        return true;
    }

    int socket;
    bool ready = false;
};

int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0;
    int64_t resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class ServerMessageSizeTest : public ::testing::Test
{
protected:
    bool Identified()
    {
        ClientIdentifyServerResponse identity;
        client.IdentifyServer(ClientIdentifyServerRequest(), &identity, kDeadlineMs);
        return identity.result() == RESULT_OK && !identity.api_name().empty();
    }

    RuntimeTestProduct product;
    std::unique_ptr<RunningServer> server = std::make_unique<RunningServer>();
    std::unique_ptr<rpcz::rpc_channel> channel = server->CreateChannel(true);
    ClientService_Stub client{channel.get()};
};

// One frame past the bound, on the rpc port and on the notification port, closes that
// peer's connection; a request as large as the bound allows is answered, and so is every
// other client.
TEST_F(ServerMessageSizeTest, AFrameBeyondTheBoundClosesOnlyItsConnection)
{
    ASSERT_TRUE(Identified());
    const std::pair<int, std::pair<const char*, int64_t>> ports[] = {
        {server->GetPort(), {"DEALER", Server::kMaxRequestBytes}},
        {server->GetPort() + 1, {"SUB", Server::kMaxSubscriptionBytes}},
    };
    for (const auto& [port, kind] : ports) {
        SCOPED_TRACE(kind.first);
        RawZmtpPeer peer(port, kind.first);
        ASSERT_TRUE(peer.IsReady());
        peer.SendPartOfFrame(uint64_t(kind.second) + 1, 1024);
        EXPECT_TRUE(peer.WaitUntilClosed());
        EXPECT_TRUE(Identified());
    }

    // The largest request the bound lets through: an object file the library cannot read.
    SoundLibraryService_Stub library(channel.get());
    ImportFromBufferRequest import;
    import.add_buffer(std::string(size_t(Server::kMaxRequestBytes) - 1024, 'x'));
    ImportFromBufferResponse imported;
    library.ImportFromBuffer(import, &imported, kDeadlineMs);
    EXPECT_EQ(imported.result(), RESULT_FILE_IO_ERROR);
    EXPECT_TRUE(Identified());
}

// Peers that declare frames of 256 MiB and send a part of them, without end, make the
// server hold nothing of it: each loses its connection at once.
TEST_F(ServerMessageSizeTest, PeersWithOversizedUnfinishedFramesLeaveTheMemoryAsItWas)
{
    constexpr int kPeers = 4;
    constexpr uint64_t kDeclared = uint64_t(256) << 20;
    constexpr uint64_t kSent = uint64_t(64) << 20;
    // Far below the kPeers x kSent that the server would hold otherwise.
    constexpr int64_t kAllowedGrowth = int64_t(32) << 20;
    ASSERT_TRUE(Identified());
    const int64_t before = ResidentBytes();
    std::vector<std::unique_ptr<RawZmtpPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawZmtpPeer>(server->GetPort(), "DEALER"));
        ASSERT_TRUE(peers.back()->IsReady());
        peers.back()->SendPartOfFrame(kDeclared, kSent);
    }
    for (const std::unique_ptr<RawZmtpPeer>& peer : peers)
        EXPECT_TRUE(peer->WaitUntilClosed());
    EXPECT_LT(ResidentBytes() - before, kAllowedGrowth);
    EXPECT_TRUE(Identified());
}

} // namespace
} // namespace Corvane::Testing::server_message_size_test
