// The bounds on what a peer may send the object server in one frame, and on what its
// connections may hold of messages that never end: a peer past them loses its connection,
// and every other client is served on. The peers here speak ZMTP over a plain TCP socket,
// so that they can send what no ZeroMQ socket would.
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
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
#include "rpcz/proto/rpcz.pb.h"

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
    // From a source address of this machine: to the server, a host of that address.
    RawZmtpPeer(int port, const std::string& socketType, const char* source = "127.0.0.1")
        : socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        const timeval bound{kFailureWaitSeconds, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
            || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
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

    // Sends `count` frames of `size` bytes that each announce another, as a message that
    // never ends; false once the server has closed the connection.
    bool SendUnfinished(uint64_t count, uint64_t size)
    {
        const std::string frame = Header(size, true) + std::string(size, 'x');
        for (uint64_t i = 0; i < count; ++i)
            if (!Send(frame))
                return false;
        return true;
    }

    // Ends the message under way with an empty frame (the server drops it as malformed),
    // then asks the server who it is: true when the answer comes.
    bool FinishAndIdentify()
    {
        rpcz::rpc_request_header header;
        header.set_service("ClientService");
        header.set_method("IdentifyServer");
        const std::string request[] = {std::string(), std::string(8, '\x01'), header.SerializeAsString(),
                                       std::string()};
        std::string frames = Header(0, false);
        for (size_t i = 0; i < std::size(request); ++i)
            frames += Header(request[i].size(), i + 1 < std::size(request)) + request[i];
        if (!Send(frames))
            return false;
        // The answer: an empty frame, the event id, the header and the payload.
        int received = 0;
        for (bool more = true; more; ++received) {
            std::string flags;
            std::string size;
            std::string body;
            if (!Receive(1, flags))
                return false;
            const bool isLong = (flags[0] & 0x02) != 0;
            if (!Receive(isLong ? 8 : 1, size))
                return false;
            uint64_t length = 0;
            for (char byte : size)
                length = (length << 8) | uint8_t(byte);
            if (!Receive(length, body))
                return false;
            more = (flags[0] & 0x01) != 0;
        }
        return received == 4;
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
    static std::string Header(uint64_t size, bool more)
    {
        std::string header(1, char((more ? 0x01 : 0x00) | (size > 255 ? 0x02 : 0x00)));
        for (int i = size > 255 ? 7 : 0; i >= 0; --i)
            header += char((size >> (8 * i)) & 0xFF);
        return header;
    }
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

// A message that never ends, past what a connection may hold of it, on the rpc port and on
// the notification port, closes that peer's connection; every other client is served on.
TEST_F(ServerMessageSizeTest, AMessageThatNeverEndsClosesItsConnectionPastTheBound)
{
    ASSERT_TRUE(Identified());
    const struct
    {
        const char* socketType;
        int port;
        uint64_t frame;
        int64_t bound;
    } ports[] = {
        {"DEALER", server->GetPort(), uint64_t(1) << 20, Server::kMaxHeldRequestBytes},
        {"SUB", server->GetPort() + 1, uint64_t(Server::kMaxSubscriptionBytes), Server::kMaxSubscriberBytes},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.socketType);
        RawZmtpPeer peer(port.port, port.socketType);
        ASSERT_TRUE(peer.IsReady());
        peer.SendUnfinished(2 * uint64_t(port.bound) / port.frame, port.frame);
        EXPECT_TRUE(peer.WaitUntilClosed());
        EXPECT_TRUE(Identified());
    }
}

// Connections that each hold less than their bound of requests that have not ended, but a
// host's or all of them more than theirs: the fullest connection of the host that holds the
// most loses its connection, and the others are answered once they end their messages.
TEST_F(ServerMessageSizeTest, TheFullestConnectionOfTheFullestHostGivesWay)
{
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    // Frames of 1 MiB: the first host holds 10 and 6, two others 10 each.
    constexpr uint64_t kFuller = 10;
    constexpr uint64_t kLess = 6;
    constexpr uint64_t kOther = 10;
    static_assert((kFuller + kLess) * kMiB < uint64_t(Server::kMaxHeldRequestBytesPerHost));
    static_assert((kFuller + kLess + 2 * kOther) * kMiB > uint64_t(Server::kMaxHeldRequestBytesInAll));
    static_assert((kLess + 2 * kOther) * kMiB <= uint64_t(Server::kMaxHeldRequestBytesInAll));
    // Later the first host's third connection holds this much beside its 6.
    constexpr uint64_t kThird = 12;
    static_assert((kLess + kThird) * kMiB > uint64_t(Server::kMaxHeldRequestBytesPerHost));
    static_assert((kLess + kThird) * kMiB <= uint64_t(Server::kMaxHeldRequestBytesInAll));

    ASSERT_TRUE(Identified());
    const int port = server->GetPort();
    RawZmtpPeer fuller(port, "DEALER", "127.0.0.1");
    RawZmtpPeer less(port, "DEALER", "127.0.0.1");
    RawZmtpPeer second(port, "DEALER", "127.0.0.2");
    RawZmtpPeer third(port, "DEALER", "127.0.0.3");
    for (const RawZmtpPeer* peer : {&fuller, &less, &second, &third})
        ASSERT_TRUE(peer->IsReady());
    ASSERT_TRUE(fuller.SendUnfinished(kFuller, kMiB));
    ASSERT_TRUE(less.SendUnfinished(kLess, kMiB));
    ASSERT_TRUE(second.SendUnfinished(kOther, kMiB));
    third.SendUnfinished(kOther, kMiB);
    EXPECT_TRUE(fuller.WaitUntilClosed()) << "all together held more than they may";
    EXPECT_TRUE(second.FinishAndIdentify());
    EXPECT_TRUE(third.FinishAndIdentify());

    RawZmtpPeer fullerAgain(port, "DEALER", "127.0.0.1");
    ASSERT_TRUE(fullerAgain.IsReady());
    fullerAgain.SendUnfinished(kThird, kMiB);
    EXPECT_TRUE(fullerAgain.WaitUntilClosed()) << "its host held more than it may";
    EXPECT_TRUE(less.FinishAndIdentify());
    EXPECT_TRUE(Identified());
}

} // namespace
} // namespace Corvane::Testing::server_message_size_test
