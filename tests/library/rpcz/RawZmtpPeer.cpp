/*
 * Speaks ZMTP byte by byte over a blocking TCP socket, to put both well-formed and deliberately
 * incomplete messages in front of a server. The constructor connects and shakes hands; on any
 * failure it returns early without throwing, so a caller looks at IsReady() before going on. All
 * sending ends in SendBytes, and the handshake and ReceiveReply read through Receive; both loop
 * until every byte has moved and give up on the first error or timeout. After such a failure the
 * stream may stand in the middle of a frame.
 */
#include "RawZmtpPeer.h"

#include <cerrno>
#include <iterator>
#include <string>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "RpczTestSupport.h"
#include "rpcz/proto/rpcz.pb.h"

namespace rpcz_test {

namespace {

// The body is the command name, the property name and the property's value, each after its length;
// the value's length takes four bytes, high byte first. For "DEALER" that is 6 + 12 + 4 + 6 = 28
// bytes, so the frame starts with 04 1C. The frame size is a single byte, so the body must stay
// within 255.
std::string Ready(const std::string& socketType)
{
    std::string body = "\x05READY";
    body += char(11);
    body += "Socket-Type";
    body += std::string(3, '\0') + char(socketType.size());
    body += socketType;
    return std::string(1, '\x04') + char(body.size()) + body;
}

} // namespace

// Sizes up to 255 take one byte, larger ones eight with the high byte first, and flag 0x02 tells
// which. Size 255 without more gives 00 FF; size 300 with more gives 03, six zero bytes, 01 2C.
std::string ZmtpFrameHeader(std::uint64_t size, bool more)
{
    std::string header(1, char((more ? 0x01 : 0x00) | (size > 255 ? 0x02 : 0x00)));
    for (int i = size > 255 ? 7 : 0; i >= 0; --i)
        header += char((size >> (8 * i)) & 0xFF);
    return header;
}

std::string ZmtpRequest(std::uint64_t eventId, const std::string& service, const std::string& method,
                        const std::string& payload)
{
    rpcz::rpc_request_header header;
    header.set_service(service);
    header.set_method(method);
    const std::string frames[] = {std::string(), EventIdFrame(eventId), header.SerializeAsString(), payload};
    std::string bytes;
    for (size_t i = 0; i < std::size(frames); ++i)
        bytes += ZmtpFrameHeader(frames[i].size(), i + 1 < std::size(frames)) + frames[i];
    return bytes;
}

std::string PaddingField(std::uint64_t bytes)
{
    // Field 2047 of wire type 2 (two bytes of tag), then the length as a varint.
    std::string field = "\xFA\x7F";
    // Seven bits go out at a time, lowest first, with 0x80 on each byte that has a successor: 300
    // becomes AC 02. The field is thus longer than `bytes`, here 2 + 2 + 300 = 304. A length of
    // zero still writes one byte.
    for (std::uint64_t length = bytes;; length >>= 7) {
        field += char((length & 0x7F) | (length > 0x7F ? 0x80 : 0));
        if (length <= 0x7F)
            break;
    }
    return field + std::string(bytes, 'p');
}

RawZmtpPeer::RawZmtpPeer(int port, const std::string& socketType, const std::string& source)
    : socket(::socket(AF_INET, SOCK_STREAM, 0))
{
    // The port stays zero, so the system picks a free one on the source address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Set before connecting, so that connecting is bounded too. The division drops part seconds,
    // and a zero timeout means waiting without end, so the constant must be at least 1000.
    const timeval bound{kGenerousWaitMs / 1000, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0
        || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return;
    // The fixed 64-byte greeting: a signature from FF to 7F in the first ten bytes, version 3.0,
    // then the mechanism name padded with zeros. The remaining zeros are part of the format.
    std::string greeting(64, '\0');
    greeting[0] = '\xFF';
    greeting[9] = '\x7F';
    greeting[10] = 3;
    greeting.replace(12, 4, "NULL");
    std::string theirs;
    if (!SendBytes(greeting) || !Receive(64, theirs) || !SendBytes(Ready(socketType)))
        return;
    // Their READY: a command frame with a one-byte size.
    std::string head;
    std::string body;
    // The size byte goes through uint8_t because a plain char may be negative from 128 on. The
    // body is read but not examined; reading it leaves the stream at the first message frame.
    ready = Receive(2, head) && (head[0] & 0x04) != 0 && Receive(std::uint8_t(head[1]), body);
}

RawZmtpPeer::~RawZmtpPeer()
{
    ::close(socket);
}

bool RawZmtpPeer::SendPartOfFrame(std::uint64_t size, std::uint64_t part)
{
    std::string header(9, '\0');
    header[0] = 0x02; // a long frame, the last of its message
    for (int i = 0; i < 8; ++i)
        header[size_t(1 + i)] = char((size >> (56 - 8 * i)) & 0xFF);
    if (!SendBytes(header))
        return false;
    const std::string piece(64 * 1024, '\0');
    // Pieces of 64 KiB keep memory small however large the part. The last is cut to fit: 100000
    // bytes go as 65536 and 34464.
    for (std::uint64_t sent = 0; sent < part; sent += piece.size())
        if (!SendBytes(sent + piece.size() <= part ? piece : piece.substr(0, size_t(part - sent))))
            return false;
    return true;
}

bool RawZmtpPeer::SendUnfinished(std::uint64_t count, std::uint64_t size)
{
    // Built once and sent again for each count, so this side holds a single frame however much it
    // sends.
    const std::string frame = ZmtpFrameHeader(size, true) + std::string(size, 'x');
    for (std::uint64_t i = 0; i < count; ++i)
        if (!SendBytes(frame))
            return false;
    return true;
}

bool RawZmtpPeer::SendRequest(std::uint64_t eventId, const std::string& service, const std::string& method,
                              const std::string& payload)
{
    return SendBytes(ZmtpRequest(eventId, service, method, payload));
}

bool RawZmtpPeer::ReceiveReply(std::uint64_t& eventId, std::string& header, std::string& payload)
{
    std::string frames[4];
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
        std::uint64_t length = 0;
        for (char byte : size)
            length = (length << 8) | std::uint8_t(byte);
        if (!Receive(length, body))
            return false;
        // Frames past the fourth are read and discarded, so that the stream stands at the next
        // message, while the count still makes the reply fail below. The caller's arguments are
        // written only on success.
        if (received < 4)
            frames[received] = std::move(body);
        more = (flags[0] & 0x01) != 0;
    }
    if (received != 4 || !frames[0].empty() || frames[1].size() != 8)
        return false;
    eventId = 0;
    // The event id has its low byte first, so the loop starts from the last byte: 01 02 and six
    // zeros give 513.
    for (int i = 7; i >= 0; --i)
        eventId = (eventId << 8) | std::uint8_t(frames[1][size_t(i)]);
    header = std::move(frames[2]);
    payload = std::move(frames[3]);
    return true;
}

bool RawZmtpPeer::WaitUntilDelivered()
{
    return Eventually([this] {
        int unacknowledged = 0;
        // SIOCOUTQ gives the bytes that the other side has not acknowledged yet. A failing ioctl
        // also ends the wait, with true.
        return ::ioctl(socket, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
    });
}

bool RawZmtpPeer::WaitUntilClosed()
{
    char byte = 0;
    for (;;) {
        // Data that still arrives is read and thrown away, since the end of the stream comes only
        // after it. Replies not yet read are lost. A timeout is a negative read with another errno
        // and gives false.
        const ssize_t read = ::recv(socket, &byte, 1, 0);
        if (read == 0 || (read < 0 && errno == ECONNRESET))
            return true;
        if (read < 0)
            return false;
    }
}

bool RawZmtpPeer::IsClosed()
{
    char byte = 0;
    // Peeking leaves a waiting byte in place for ReceiveReply.
    const ssize_t read = ::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool RawZmtpPeer::SendBytes(const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // end the whole test process. A send may take only part of the bytes, hence the loop.
        const ssize_t written = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += size_t(written);
    }
    return true;
}

bool RawZmtpPeer::Receive(std::uint64_t count, std::string& bytes)
{
    // The whole count is allocated before the first byte comes. A count of zero returns true
    // without touching the socket, as for an empty frame.
    bytes.assign(size_t(count), '\0');
    for (size_t received = 0; received < count;) {
        const ssize_t read = ::recv(socket, &bytes[received], size_t(count) - received, 0);
        if (read <= 0)
            return false;
        received += size_t(read);
    }
    return true;
}

} // namespace rpcz_test
