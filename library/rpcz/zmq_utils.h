#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <zmq.hpp>

namespace rpcz {

typedef std::vector<zmq::message_t> message_vector;

// Reads the remaining frames of one multipart message. next() may be called only while
// has_more() holds: every reader checks it first and treats an early end as malformed.
// Whatever is left unread is received and discarded on destruction, so the socket's next
// read starts at a message boundary.
class message_iterator
{
public:
    explicit message_iterator(zmq::socket_t& socket);
    // Over frames received already, from the one at first on (the frames are consumed).
    message_iterator(message_vector& frames, size_t first);
    message_iterator(const message_iterator&) = delete;
    message_iterator& operator=(const message_iterator&) = delete;
    ~message_iterator();

    bool has_more() const { return has_more_; }
    // The frame stays valid until the following next().
    zmq::message_t& next();
    // Sends every remaining frame on the given socket, the more-flag on all but the last.
    void forward_remaining(zmq::socket_t& socket);

private:
    zmq::socket_t* socket_;
    message_vector* frames_ = nullptr;
    size_t position_ = 0;
    zmq::message_t message_;
    bool has_more_;
};

namespace internal {

// Frame senders. A send or receive interrupted by a signal is repeated; any other ZeroMQ
// failure throws zmq::error_t. Each returns false only for a non-blocking send that the
// socket could not take (EAGAIN).
bool send_message(zmq::socket_t& socket, zmq::message_t& message, int flags);
bool send_empty_message(zmq::socket_t& socket, int flags);
bool send_char(zmq::socket_t& socket, char value, int flags);
bool send_uint64(zmq::socket_t& socket, std::uint64_t value, int flags);
bool send_string(zmq::socket_t& socket, const std::string& text, int flags);
// Sends every frame of the vector (consumed), the more-flag on all but the last unless
// more_after_last asks for it there as well.
bool send_message_vector(zmq::socket_t& socket, message_vector& frames, int flags, bool more_after_last = false);

void receive_message(zmq::socket_t& socket, zmq::message_t& message);
// Receives one whole message into frames if one is there, without waiting; false if none.
bool try_receive_frames(zmq::socket_t& socket, message_vector& frames);

std::uint64_t read_uint64(const zmq::message_t& message);
std::string message_to_string(const zmq::message_t& message);

// The event id on the wire: 8 bytes, little-endian.
void write_event_id(std::uint64_t event_id, void* bytes);
std::uint64_t read_event_id(const void* bytes);

// A callable moved into a frame: the frame owns it and destroys it when released. The
// frame's bytes are the object itself, so it means something only inside this process and
// only over in-process transport, which hands frames over without copying them.
template <typename T>
bool send_object(zmq::socket_t& socket, T&& object, int flags)
{
    typedef typename std::decay<T>::type value_type;
    auto* owned = new value_type(std::forward<T>(object));
    zmq::message_t message(
        owned, sizeof(value_type), [](void* data, void*) { delete static_cast<value_type*>(data); }, nullptr);
    return send_message(socket, message, flags);
}

// The object inside a frame made by send_object; it lives as long as the frame.
template <typename T>
T* object_in(zmq::message_t& message)
{
    return message.size() == sizeof(T) ? static_cast<T*>(message.data()) : nullptr;
}

// Moves the object out of a frame made by send_object, which must hold one.
template <typename T>
T taken_from(zmq::message_t& message)
{
    T* object = object_in<T>(message);
    if (object == nullptr)
        throw zmq::error_t(EPROTO);
    return std::move(*object);
}

} // namespace internal
} // namespace rpcz
