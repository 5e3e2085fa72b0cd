#pragma once

#include <cstdint>
#include <string>

namespace rpcz_test {

// A ZMTP 3.0 peer with the NULL mechanism on a TCP socket of its own, so that a test can
// send what no ZeroMQ socket would: frames that announce more than they bring, messages
// that never end. Every wait is bounded; a broken server makes the calls fail, not hang.
class RawZmtpPeer
{
public:
    // From a source address of this machine: to the server, a host of that address.
    RawZmtpPeer(int port, const std::string& socketType, const std::string& source = "127.0.0.1");
    ~RawZmtpPeer();
    RawZmtpPeer(const RawZmtpPeer&) = delete;
    RawZmtpPeer& operator=(const RawZmtpPeer&) = delete;

    // The handshake is done: the server's READY has come.
    bool IsReady() const { return ready; }

    // Declares one frame of `size` bytes and sends the first `part` of them; false once the
    // server has closed the connection.
    bool SendPartOfFrame(std::uint64_t size, std::uint64_t part);
    // Sends `count` frames of `size` bytes that each announce another, as a message that
    // never ends; false once the server has closed the connection.
    bool SendUnfinished(std::uint64_t count, std::uint64_t size);
    // Sends a whole request of the rpc protocol (ZmtpRequest).
    bool SendRequest(std::uint64_t eventId, const std::string& service, const std::string& method,
                     const std::string& payload);
    // Sends bytes as they are: a part of a message, or the rest of one.
    bool SendBytes(const std::string& bytes);
    // Reads one reply: false unless it has the four frames of one (empty, event id, header,
    // payload).
    bool ReceiveReply(std::uint64_t& eventId, std::string& header, std::string& payload);

    // Returns once the server's system has acknowledged every byte sent, or the bound passed.
    bool WaitUntilDelivered();
    // True once the server has closed the connection; waits for it within the bound.
    bool WaitUntilClosed();
    // Whether the server has closed the connection, without waiting.
    bool IsClosed();

private:
    bool Receive(std::uint64_t count, std::string& bytes);

    int socket;
    bool ready = false;
};

// A frame's header on the wire: its flags and its size.
std::string ZmtpFrameHeader(std::uint64_t size, bool more);
// A request of the rpc protocol on the wire: empty, event id, header and payload frames.
std::string ZmtpRequest(std::uint64_t eventId, const std::string& service, const std::string& method,
                        const std::string& payload);
// A protobuf field that no request message declares, to give a request the size wanted.
std::string PaddingField(std::uint64_t bytes);

} // namespace rpcz_test
