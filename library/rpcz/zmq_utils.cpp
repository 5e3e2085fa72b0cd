#include "rpcz/zmq_utils.h"

#include <cerrno>

#include <google/protobuf/stubs/logging.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RPCZ_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RPCZ_THREAD_SANITIZER 1
#endif

#if defined(RPCZ_THREAD_SANITIZER)
// ZeroMQ hands frames between threads through its own lock-free queues, which the thread
// sanitizer cannot see: tell it that a receive follows the sends before it, or every object
// that travels in a frame is reported as a race.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
namespace {
char handoff;
}
#define RPCZ_HANDOFF_SEND() __tsan_release(&handoff)
#define RPCZ_HANDOFF_RECEIVED() __tsan_acquire(&handoff)
#else
#define RPCZ_HANDOFF_SEND()
#define RPCZ_HANDOFF_RECEIVED()
#endif

namespace rpcz {

message_iterator::message_iterator(zmq::socket_t& socket) : socket_(&socket), has_more_(true) {}

message_iterator::message_iterator(message_vector& frames, size_t first)
    : socket_(nullptr), frames_(&frames), position_(first), has_more_(first < frames.size())
{
}

message_iterator::~message_iterator()
{
    try {
        while (has_more_)
            next();
    } catch (const zmq::error_t&) {
        // The context is going away; nothing is left to keep in step with.
    }
}

zmq::message_t& message_iterator::next()
{
    GOOGLE_CHECK(has_more_);
    if (frames_ != nullptr) {
        message_ = std::move((*frames_)[position_++]);
        has_more_ = position_ < frames_->size();
        return message_;
    }
    internal::receive_message(*socket_, message_);
    has_more_ = message_.more();
    return message_;
}

void message_iterator::forward_remaining(zmq::socket_t& socket)
{
    while (has_more_) {
        next();
        internal::send_message(socket, message_, has_more_ ? ZMQ_SNDMORE : 0);
    }
}

namespace internal {

bool send_message(zmq::socket_t& socket, zmq::message_t& message, int flags)
{
    RPCZ_HANDOFF_SEND();
    for (;;) {
        if (zmq_msg_send(message.handle(), socket.handle(), flags) >= 0)
            return true;
        const int error = zmq_errno();
        if (error == EINTR)
            continue;
        if (error == EAGAIN && (flags & ZMQ_DONTWAIT) != 0)
            return false;
        throw zmq::error_t(error);
    }
}

bool send_empty_message(zmq::socket_t& socket, int flags)
{
    zmq::message_t message;
    return send_message(socket, message, flags);
}

bool send_char(zmq::socket_t& socket, char value, int flags)
{
    zmq::message_t message(1);
    *static_cast<char*>(message.data()) = value;
    return send_message(socket, message, flags);
}

bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags)
{
    zmq::message_t message(sizeof(value));
    std::memcpy(message.data(), &value, sizeof(value));
    return send_message(socket, message, flags);
}

bool send_string(zmq::socket_t& socket, const std::string& text, int flags)
{
    zmq::message_t message(text.data(), text.size());
    return send_message(socket, message, flags);
}

bool send_message_vector(zmq::socket_t& socket, message_vector& frames, int flags, bool more_after_last)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool last = i + 1 == frames.size();
        if (!send_message(socket, frames[i], flags | ((last && !more_after_last) ? 0 : ZMQ_SNDMORE)))
            return false;
    }
    return true;
}

void receive_message(zmq::socket_t& socket, zmq::message_t& message)
{
    for (;;) {
        if (zmq_msg_recv(message.handle(), socket.handle(), 0) >= 0) {
            RPCZ_HANDOFF_RECEIVED();
            return;
        }
        const int error = zmq_errno();
        if (error != EINTR)
            throw zmq::error_t(error);
    }
}

bool try_receive_frames(zmq::socket_t& socket, message_vector& frames)
{
    zmq::message_t first;
    for (;;) {
        if (zmq_msg_recv(first.handle(), socket.handle(), ZMQ_DONTWAIT) >= 0)
            break;
        const int error = zmq_errno();
        if (error == EAGAIN)
            return false;
        if (error != EINTR)
            throw zmq::error_t(error);
    }
    RPCZ_HANDOFF_RECEIVED();
    frames.push_back(std::move(first));
    // The parts of a message arrive together: the rest is there.
    while (frames.back().more()) {
        frames.emplace_back();
        receive_message(socket, frames.back());
    }
    return true;
}

std::uint64_t read_uint64(const zmq::message_t& message)
{
    std::uint64_t value = 0;
    std::memcpy(&value, message.data(), message.size() < sizeof(value) ? message.size() : sizeof(value));
    return value;
}

std::string message_to_string(const zmq::message_t& message)
{
    return std::string(static_cast<const char*>(message.data()), message.size());
}

void write_event_id(std::uint64_t event_id, void* bytes)
{
    auto* out = static_cast<unsigned char*>(bytes);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(event_id >> (8 * i));
}

std::uint64_t read_event_id(const void* bytes)
{
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::uint64_t event_id = 0;
    for (int i = 0; i < 8; ++i)
        event_id |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return event_id;
}

} // namespace internal
} // namespace rpcz
