#include "rpcz/input_watch.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <vector>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace rpcz {

namespace {

// Unfinished entries of connections whose acceptance never comes (a message read after
// its connection ended) are forgotten after this many checks.
constexpr int kUnacceptedChecks = 2;

std::atomic<std::uint64_t> next_monitor{0};

// The remote address without its port; an IPv4 host that a dual-stack socket names in the
// mapped form keeps its IPv4 name.
std::string host_of(int descriptor)
{
    sockaddr_storage remote{};
    socklen_t length = sizeof remote;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
        return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (remote.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(remote).sin_addr, text, sizeof text);
    } else if (remote.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(remote).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&address))
            ::inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
    }
    return text;
}

// What ZeroMQ has read of the connection so far: false when the system does not say.
bool taken_in(int descriptor, std::uint64_t& bytes)
{
    // The buffer first: bytes that arrive between the two calls count as taken in, which
    // errs towards the bound.
    int queued = 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::ioctl(descriptor, SIOCINQ, &queued) != 0 || queued < 0
        || ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    const std::uint64_t received = info.tcpi_bytes_received;
    bytes = received > std::uint64_t(queued) ? received - std::uint64_t(queued) : 0;
    return true;
}

} // namespace

std::string socket_ends(int descriptor)
{
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t local_length = sizeof local;
    socklen_t remote_length = sizeof remote;
    if (descriptor < 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_length) != 0
        || ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(&local), local_length)
           + std::string(reinterpret_cast<const char*>(&remote), remote_length);
}

input_watch::input_watch() = default;

input_watch::~input_watch()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::uint64_t input_watch::wire_bytes(std::uint64_t frame_size)
{
    // A flags byte, then the size in one byte or in eight.
    return frame_size + (frame_size <= 255 ? 2 : 9);
}

size_t input_watch::watch(zmq::context_t& context, zmq::socket_t& socket, const input_bounds& bounds,
                          bool counts_messages)
{
    const std::string endpoint = "inproc://rpcz-input-watch-" + std::to_string(next_monitor++);
    if (zmq_socket_monitor(socket.handle(), endpoint.c_str(), ZMQ_EVENT_ACCEPTED | ZMQ_EVENT_DISCONNECTED) != 0)
        throw zmq::error_t();
    auto events = std::make_unique<zmq::socket_t>(context, ZMQ_PAIR);
    events->set(zmq::sockopt::linger, 0);
    // The monitor drops what its pipe cannot take: a connection whose acceptance is lost
    // would go unwatched.
    events->set(zmq::sockopt::rcvhwm, 0);
    events->connect(endpoint);
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(watched_socket{std::move(events), false, bounds, counts_messages});
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "rpcz watch");
    }
    return sockets_.size() - 1;
}

void input_watch::unwatch(size_t socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The watch's thread may be polling its events socket: it closes it itself.
    sockets_[socket].unwatched = true;
    for (auto entry = connections_.begin(); entry != connections_.end();)
        entry = entry->second.socket == socket && !entry->second.ends.empty() ? connections_.erase(entry)
                                                                              : std::next(entry);
}

void input_watch::received(const message_vector& frames, size_t first)
{
    if (frames.size() <= first)
        return;
    const int descriptor = zmq_msg_get(frames[first].handle(), ZMQ_SRCFD);
    if (descriptor < 0)
        return;
    std::uint64_t bytes = 0;
    for (size_t i = first; i < frames.size(); ++i)
        bytes += wire_bytes(frames[i].size());
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[descriptor].delivered += bytes;
}

void input_watch::run()
{
    using clock = std::chrono::steady_clock;
    // The poll's own clock may end a wait a little early: a check that came a little early
    // is taken, so that a second poll is not needed for the rest.
    constexpr auto kSoonest = std::chrono::milliseconds(kCheckIntervalMs / 2);
    auto last_check = clock::now();
    std::vector<zmq_pollitem_t> items;
    std::vector<size_t> polled;
    while (!stop_.load()) {
        items.clear();
        polled.clear();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < sockets_.size(); ++i) {
                watched_socket& watched = sockets_[i];
                if (watched.unwatched)
                    watched.events.reset();
                if (watched.events) {
                    items.push_back(zmq_pollitem_t{watched.events->handle(), 0, ZMQ_POLLIN, 0});
                    polled.push_back(i);
                }
            }
        }
        if (zmq_poll(items.data(), static_cast<int>(items.size()), kCheckIntervalMs) < 0 && zmq_errno() == ETERM)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < items.size(); ++i)
            if ((items[i].revents & ZMQ_POLLIN) != 0 && !sockets_[polled[i]].unwatched)
                read_events(polled[i]);
        if (clock::now() - last_check >= kSoonest) {
            check();
            last_check = clock::now();
        }
    }
}

void input_watch::read_events(size_t socket)
{
    zmq::socket_t& events = *sockets_[socket].events;
    for (;;) {
        // Two frames: the event and its value, then the endpoint.
        zmq::message_t event;
        if (!events.recv(event, zmq::recv_flags::dontwait))
            return;
        for (bool more = event.more(); more;) {
            zmq::message_t rest;
            more = events.recv(rest, zmq::recv_flags::dontwait) && rest.more();
        }
        if (event.size() < 6)
            continue;
        std::uint16_t id = 0;
        std::int32_t descriptor = 0;
        std::memcpy(&id, event.data(), sizeof id);
        std::memcpy(&descriptor, static_cast<const char*>(event.data()) + sizeof id, sizeof descriptor);
        if (id == ZMQ_EVENT_ACCEPTED) {
            const std::string ends = socket_ends(descriptor);
            if (ends.empty()) {
                connections_.erase(descriptor);
                continue;
            }
            connection& accepted = connections_[descriptor];
            // An earlier connection of that descriptor whose end went unheard.
            if (!accepted.ends.empty() && accepted.ends != ends)
                accepted = connection();
            accepted.socket = socket;
            accepted.ends = ends;
            accepted.host = host_of(descriptor);
        } else if (id == ZMQ_EVENT_DISCONNECTED) {
            const auto found = connections_.find(descriptor);
            if (found != connections_.end() && found->second.socket == socket)
                connections_.erase(found);
        }
    }
}

void input_watch::check()
{
    for (auto entry = connections_.begin(); entry != connections_.end();)
        entry = entry->second.ends.empty() && ++entry->second.unaccepted_checks > kUnacceptedChecks
                    ? connections_.erase(entry)
                    : std::next(entry);
    for (size_t socket = 0; socket < sockets_.size(); ++socket)
        if (!sockets_[socket].unwatched)
            check_socket(socket);
}

void input_watch::check_socket(size_t socket)
{
    const watched_socket& watched = sockets_[socket];
    const input_bounds& bounds = watched.bounds;
    struct holding
    {
        int descriptor;
        std::uint64_t held;
        std::string host;
    };
    std::vector<holding> holdings;
    for (auto entry = connections_.begin(); entry != connections_.end();) {
        connection& known = entry->second;
        std::uint64_t taken = 0;
        if (known.socket != socket || known.ends.empty()) {
            ++entry;
            continue;
        }
        if (!taken_in(entry->first, taken)) {
            entry = connections_.erase(entry);
            continue;
        }
        const std::uint64_t held =
            !watched.counts_messages ? taken : (taken > known.delivered ? taken - known.delivered : 0);
        if (bounds.per_connection >= 0 && held > std::uint64_t(bounds.per_connection)) {
            reset(entry->first, known, held);
            entry = connections_.erase(entry);
            continue;
        }
        holdings.push_back(holding{entry->first, held, known.host});
        ++entry;
    }

    std::map<std::string, std::uint64_t> per_host;
    std::uint64_t in_all = 0;
    for (const holding& holds : holdings) {
        per_host[holds.host] += holds.held;
        in_all += holds.held;
    }
    const auto reset_fullest_of = [&](const std::string& host) {
        auto fullest = holdings.end();
        for (auto holds = holdings.begin(); holds != holdings.end(); ++holds)
            if (holds->host == host && (fullest == holdings.end() || holds->held > fullest->held))
                fullest = holds;
        const auto found = connections_.find(fullest->descriptor);
        reset(found->first, found->second, fullest->held);
        connections_.erase(found);
        per_host[host] -= fullest->held;
        in_all -= fullest->held;
        holdings.erase(fullest);
    };
    if (bounds.per_host >= 0)
        for (auto& [host, held] : per_host)
            while (held > std::uint64_t(bounds.per_host))
                reset_fullest_of(host);
    if (bounds.in_all >= 0)
        while (in_all > std::uint64_t(bounds.in_all)) {
            const auto most = std::max_element(per_host.begin(), per_host.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            reset_fullest_of(most->first);
        }
}

void input_watch::reset(int descriptor, const connection& known, std::uint64_t held)
{
    // Between the checks ZeroMQ may have closed the connection and the descriptor may name
    // another one since.
    if (socket_ends(descriptor) != known.ends)
        return;
    // ZeroMQ reads the end and closes the connection itself, dropping what it held of it.
    // Without a linger its close resets the connection: a peer whose sends wait for room
    // that a closing socket never gives would otherwise wait for the system's time-out.
    const linger abort{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(descriptor, SHUT_RDWR);
    ++resets_;
    std::cerr << "rpcz: reset a connection from " << known.host << " that held " << held
              << " bytes of unfinished messages\n";
}

} // namespace rpcz
