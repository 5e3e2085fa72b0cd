#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <zmq.hpp>

namespace rpcz_fuzz {

// Arbitrary bytes as the frames of one multipart message: each frame is a length byte and
// that many bytes (or whatever is left).
inline std::vector<std::string> SplitFrames(const uint8_t* data, size_t size, size_t maxFrames = 16)
{
    std::vector<std::string> frames;
    size_t at = 0;
    while (at < size && frames.size() < maxFrames) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        frames.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    return frames;
}

inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// libFuzzer's time-out alarm interrupts blocking socket calls: such a call is made again.
template <typename Operation>
auto Uninterrupted(Operation&& operation)
{
    for (;;) {
        try {
            return operation();
        } catch (const zmq::error_t& error) {
            if (error.num() != EINTR)
                throw;
        }
    }
}

inline void Send(zmq::socket_t& socket, const std::vector<std::string>& frames)
{
    for (size_t i = 0; i < frames.size(); ++i)
        Uninterrupted([&] {
            return socket.send(zmq::buffer(frames[i]),
                               i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
        });
}

// One whole message; a reply that never comes is a fault (libFuzzer's time-out would
// report it as well, this names it).
inline std::vector<std::string> Receive(zmq::socket_t& socket)
{
    zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Require(Uninterrupted([&] {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                return zmq::poll(&item, 1, std::max(left, std::chrono::milliseconds(0)));
            })
            == 1);
    std::vector<std::string> frames;
    bool more = true;
    while (more) {
        zmq::message_t frame;
        Require(Uninterrupted([&] { return socket.recv(frame); }).has_value());
        frames.push_back(frame.to_string());
        more = frame.more();
    }
    return frames;
}

} // namespace rpcz_fuzz
