#include "rpcz/input_watch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rpcz {

namespace {

// Unfinished entries of connections whose acceptance never comes (a message read after
// its connection ended) are forgotten after this many looks.
constexpr int kUnacceptedLooks = 2;
// What a connection takes in beside its messages (the greeting and the handshake's
// properties, a few hundred bytes): one that holds no more has nothing unfinished to give up.
constexpr std::uint64_t kHandshakeBytes = 1024;
// A look that finds fewer new bytes of a connection does not count as one with bytes.
constexpr std::uint64_t kActiveLookBytes = 1024;
// Looks in a row that find ZeroMQ's I/O threads rested before the watch asks less often.
constexpr int kRestedLooks = 10;

// epoll's tags: a connection's descriptor, or one of these.
constexpr std::uint64_t kWakeTag = std::uint64_t(1) << 62;
constexpr std::uint64_t kEventsTag = std::uint64_t(1) << 63;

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

bool tcp_state(int descriptor, tcp_info& info)
{
    socklen_t length = sizeof info;
    return ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
           && length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
}

// What ZeroMQ has read of the connection so far, and what still waits in its buffer:
// false when the system does not say.
bool taken_in(int descriptor, std::uint64_t& bytes, std::uint64_t& waiting)
{
    // The buffer first: bytes that arrive between the two calls count as taken in, which
    // errs towards the bound.
    int queued = 0;
    tcp_info info{};
    if (::ioctl(descriptor, SIOCINQ, &queued) != 0 || queued < 0 || !tcp_state(descriptor, info))
        return false;
    const std::uint64_t received = info.tcpi_bytes_received;
    bytes = received > std::uint64_t(queued) ? received - std::uint64_t(queued) : 0;
    waiting = std::uint64_t(queued);
    return true;
}

// How long the connection has had no bytes, by the kernel's clock; a connection the system
// says nothing of has been quiet for ever.
std::uint32_t quiet_ms(int descriptor)
{
    tcp_info info{};
    return tcp_state(descriptor, info) ? info.tcpi_last_data_recv : std::numeric_limits<std::uint32_t>::max();
}

// A count made at the time `at` (bytes that came, a host's resets), weighed down by half
// every half_life_ms up to the time `now`.
double faded_by(double count, std::chrono::steady_clock::time_point at, std::chrono::steady_clock::time_point now,
                int half_life_ms = input_watch::kArrivalHalfLifeMs)
{
    const double ms = std::chrono::duration<double, std::milli>(now - at).count();
    return ms <= 0 ? count : count * std::exp2(-ms / half_life_ms);
}

// The looks with bytes lately, weighed down to the look `now`.
double active_by(double active, std::uint64_t at, std::uint64_t now)
{
    return now <= at ? active : active * std::exp2(-double(now - at) / input_watch::kActivityHalfLifeLooks);
}

void add_to(int epoll_fd, int fd, std::uint64_t tag, std::uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) != 0 && errno == EEXIST)
        ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, fd, &event);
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

input_watch::input_watch()
{
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ < 0 || wake_fd_ < 0)
        throw zmq::error_t();
    add_to(epoll_fd_, wake_fd_, kWakeTag, EPOLLIN);
}

input_watch::~input_watch()
{
    stop_ = true;
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (thread_.joinable())
        thread_.join();
    for (const int fd : io_times_)
        ::close(fd);
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

std::uint64_t input_watch::wire_bytes(std::uint64_t frame_size)
{
    // A flags byte, then the size in one byte or in eight.
    return frame_size + (frame_size <= 255 ? 2 : 9);
}

size_t input_watch::watch(zmq::context_t& context, zmq::socket_t& socket, const input_bounds& bounds,
                          std::function<void()> take_in)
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
    const int events_fd = events->get(zmq::sockopt::fd);
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t index = sockets_.size();
    watched_socket& watched = sockets_.emplace_back();
    watched.events = std::move(events);
    watched.events_fd = events_fd;
    watched.bounds = bounds;
    watched.take_in = std::move(take_in);
    // ZeroMQ's descriptors tell of changes only: the watch's thread reads what is there first.
    sockets_changed_ = true;
    add_to(epoll_fd_, events_fd, kEventsTag | index, EPOLLIN | EPOLLET);
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "rpcz watch");
    }
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return index;
}

void input_watch::unwatch(size_t socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The watch's thread may be reading its events socket: it closes it itself.
    sockets_[socket].unwatched = true;
    sockets_[socket].take_in = nullptr;
    sockets_changed_ = true;
    for (auto entry = connections_.begin(); entry != connections_.end();)
        if (entry->second.socket == socket && !entry->second.ends.empty())
            forget(entry++);
        else
            ++entry;
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void input_watch::received(size_t socket, const message_vector& frames, size_t first)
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
    const auto [entry, made] = connections_.try_emplace(descriptor);
    connection& known = entry->second;
    if (made) {
        known.socket = socket;
        unaccepted_.insert(descriptor);
    }
    known.delivered += bytes;
    if (!known.ends.empty()) {
        set_held(known, known.taken > known.delivered ? known.taken - known.delivered : 0);
        lately_.insert(descriptor);
    }
}

void input_watch::set_held(connection& known, std::uint64_t held)
{
    watched_socket& watched = sockets_[known.socket];
    std::uint64_t& host = watched.hosts[known.host];
    host = host - known.held + held;
    watched.in_all = watched.in_all - known.held + held;
    if (held > kHandshakeBytes && known.held <= kHandshakeBytes)
        known.unfinished_since_look = look_count_;
    known.held = held;
}

void input_watch::forget(std::map<int, connection>::iterator entry)
{
    if (!entry->second.ends.empty()) {
        set_held(entry->second, 0);
        watched_socket& watched = sockets_[entry->second.socket];
        const auto host = watched.hosts.find(entry->second.host);
        if (host != watched.hosts.end() && host->second == 0)
            watched.hosts.erase(host);
    }
    lately_.erase(entry->first);
    unaccepted_.erase(entry->first);
    connections_.erase(entry);
}

void input_watch::run()
{
    auto next_look = clock::now();
    int quiet_looks = 0;
    epoll_event events[64];
    while (!stop_.load()) {
        int timeout_ms = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = clock::now();
            const auto until = [&now](clock::time_point then) {
                return then <= now ? 0 : int(std::chrono::ceil<std::chrono::milliseconds>(then - now).count());
            };
            // With no connection nothing can come but a connection, which the monitor tells.
            if (!connections_.empty())
                timeout_ms = until(next_look);
            if (judge_at_ != clock::time_point::max())
                timeout_ms = timeout_ms < 0 ? until(judge_at_) : std::min(timeout_ms, until(judge_at_));
        }
        const int count = ::epoll_wait(epoll_fd_, events, int(std::size(events)), timeout_ms);
        if (count < 0 && errno != EINTR)
            return;
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bool read_all = false;
            for (int i = 0; i < count; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == kWakeTag) {
                    std::uint64_t wakes = 0;
                    while (::read(wake_fd_, &wakes, sizeof wakes) < 0 && errno == EINTR) {
                    }
                    read_all = true;
                } else if ((tag & kEventsTag) != 0) {
                    const size_t socket = size_t(tag & ~kEventsTag);
                    if (socket < sockets_.size() && sockets_[socket].events)
                        read_events(socket);
                }
            }
            if (read_all || sockets_changed_) {
                sockets_changed_ = false;
                find_io_threads_ = true;
                for (size_t socket = 0; socket < sockets_.size(); ++socket) {
                    watched_socket& watched = sockets_[socket];
                    if (watched.unwatched && watched.events) {
                        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched.events_fd, nullptr);
                        watched.events.reset();
                    }
                    if (watched.events)
                        read_events(socket);
                }
            }
            const auto now = clock::now();
            due = now >= next_look || now >= judge_at_;
        }
        if (due && !stop_.load()) {
            if (find_io_threads_)
                find_io_threads();
            const bool ran = io_threads_ran();
            if (look(ran))
                ::malloc_trim(0);
            // Each wake costs: once the I/O threads have rested a while, it asks less often.
            quiet_looks = ran ? 0 : quiet_looks + 1;
            next_look =
                clock::now()
                + std::chrono::milliseconds(quiet_looks >= kRestedLooks ? kQuietLookIntervalMs : kLookIntervalMs);
        }
    }
}

void input_watch::find_io_threads()
{
    find_io_threads_ = false;
    for (const int fd : io_times_)
        ::close(fd);
    io_times_.clear();
    io_ran_.clear();
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* task = ::readdir(tasks)) {
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        char name[32] = {};
        const int comm = ::open((folder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (comm < 0)
            continue;
        const ssize_t length = ::read(comm, name, sizeof name - 1);
        ::close(comm);
        // ZeroMQ names its I/O threads so.
        if (length <= 0 || std::strncmp(name, "ZMQbg/IO/", 9) != 0)
            continue;
        const int times = ::open((folder + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
        if (times >= 0) {
            io_times_.push_back(times);
            io_ran_.push_back(0);
        }
    }
    ::closedir(tasks);
}

bool input_watch::io_threads_ran()
{
    // Without the threads' times, every look measures.
    bool ran = io_times_.empty();
    for (size_t i = 0; i < io_times_.size(); ++i) {
        char text[96] = {};
        // The thread's run time in nanoseconds comes first.
        if (::pread(io_times_[i], text, sizeof text - 1, 0) <= 0) {
            find_io_threads_ = true;
            return true;
        }
        const std::uint64_t run_ns = std::strtoull(text, nullptr, 10);
        ran = ran || run_ns != io_ran_[i];
        io_ran_[i] = run_ns;
    }
    return ran;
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
            accept(socket, descriptor);
        } else if (id == ZMQ_EVENT_DISCONNECTED) {
            const auto found = connections_.find(descriptor);
            if (found != connections_.end() && found->second.socket == socket)
                forget(found);
        }
    }
}

void input_watch::accept(size_t socket, int descriptor)
{
    const std::string ends = socket_ends(descriptor);
    const auto found = connections_.find(descriptor);
    if (ends.empty()) {
        if (found != connections_.end())
            forget(found);
        return;
    }
    // An earlier connection of that descriptor whose end went unheard.
    if (found != connections_.end() && (found->second.socket != socket || !found->second.ends.empty()))
        forget(found);
    connection& accepted = connections_[descriptor];
    accepted.socket = socket;
    accepted.ends = ends;
    accepted.host = host_of(descriptor);
    unaccepted_.erase(descriptor);
    lately_.insert(descriptor);
}

bool input_watch::measure(std::map<int, connection>::iterator entry)
{
    connection& known = entry->second;
    std::uint64_t taken = 0;
    std::uint64_t waiting = 0;
    if (!taken_in(entry->first, taken, waiting)) {
        forget(entry);
        return false;
    }
    if (taken > known.taken) {
        if (taken - known.taken >= kActiveLookBytes) {
            known.active = active_by(known.active, known.active_at_look, look_count_) + 1;
            known.active_at_look = look_count_;
        }
        const auto now = clock::now();
        known.arrived = faded_by(known.arrived, known.arrived_at, now) + double(taken - known.taken);
        known.arrived_at = now;
        known.taken = taken;
        known.grew_at_look = look_count_;
    }
    // Looked at in each look while its bytes come, or wait in the kernel for ZeroMQ.
    if (waiting > 0 || look_count_ - known.grew_at_look < std::uint64_t(kLatelyLooks))
        lately_.insert(entry->first);
    else
        lately_.erase(entry->first);
    const bool counts_messages = sockets_[known.socket].take_in != nullptr;
    set_held(known, !counts_messages ? taken : (taken > known.delivered ? taken - known.delivered : 0));
    return true;
}

bool input_watch::look(bool measured)
{
    std::vector<std::function<void()>> take_ins;
    std::vector<std::set<int>> looked;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        looked.resize(sockets_.size());
        if (measured) {
            ++look_count_;
            for (auto fd = unaccepted_.begin(); fd != unaccepted_.end();) {
                const auto entry = connections_.find(*fd);
                if (entry == connections_.end() || !entry->second.ends.empty()) {
                    fd = unaccepted_.erase(fd);
                } else if (++entry->second.unaccepted_looks > kUnacceptedLooks) {
                    fd = unaccepted_.erase(fd);
                    connections_.erase(entry);
                } else {
                    ++fd;
                }
            }
            // Those whose bytes came lately, then a share of the others, from where the last
            // look's share ended.
            const std::vector<int> lately(lately_.begin(), lately_.end());
            size_t share = (connections_.size() - std::min(connections_.size(), lately.size()) + kSweepLooks - 1)
                           / size_t(kSweepLooks);
            for (const int fd : lately) {
                const auto entry = connections_.find(fd);
                if (entry != connections_.end() && !entry->second.ends.empty()) {
                    const size_t socket = entry->second.socket;
                    if (measure(entry))
                        looked[socket].insert(fd);
                }
            }
            auto next = connections_.lower_bound(sweep_from_);
            for (size_t visited = 0; share > 0 && visited < connections_.size(); ++visited) {
                if (next == connections_.end())
                    next = connections_.begin();
                const auto entry = next++;
                sweep_from_ = next == connections_.end() ? 0 : next->first;
                if (entry->second.ends.empty() || looked[entry->second.socket].count(entry->first) != 0)
                    continue;
                --share;
                const size_t socket = entry->second.socket;
                const int fd = entry->first;
                if (measure(entry))
                    looked[socket].insert(fd);
            }
            for (const watched_socket& watched : sockets_)
                if (watched.take_in)
                    take_ins.push_back(watched.take_in);
        }
    }
    // Whole messages leave ZeroMQ now, so that what stays in it is what has not come whole.
    // Taken in before they are counted out, they err towards the peer; one that ZeroMQ
    // completes only after this is taken at the next look, its I/O thread having run.
    for (const auto& take_in : take_ins)
        take_in();
    std::lock_guard<std::mutex> lock(mutex_);
    judge_at_ = clock::time_point::max();
    for (size_t socket = 0; socket < looked.size(); ++socket)
        if (!sockets_[socket].unwatched)
            judge(socket, looked[socket]);
    if (!measured)
        return false;
    guard_memory();
    const bool trim = trim_due_ && look_count_ >= memory_settled_at_look_;
    trim_due_ = trim_due_ && !trim;
    return trim;
}

void input_watch::judge(size_t socket, const std::set<int>& looked)
{
    const input_bounds& bounds = sockets_[socket].bounds;
    if (bounds.per_connection >= 0)
        for (const int fd : looked) {
            const auto entry = connections_.find(fd);
            if (entry != connections_.end() && entry->second.held > std::uint64_t(bounds.per_connection))
                reset(entry);
        }
    if (bounds.per_host >= 0) {
        std::vector<std::string> over;
        for (const auto& [host, held] : sockets_[socket].hosts)
            if (held > std::uint64_t(bounds.per_host))
                over.push_back(host);
        for (const std::string& host : over)
            give_way(socket, &host);
    }
    if (bounds.in_all >= 0 && sockets_[socket].in_all > std::uint64_t(bounds.in_all))
        give_way(socket, nullptr);
}

std::vector<input_watch::candidate> input_watch::in_giving_way_order(size_t socket, const std::string* host)
{
    const auto now = clock::now();
    std::vector<candidate> candidates;
    // One that sent its handshake only has nothing unfinished to give up.
    for (const auto& [fd, known] : connections_)
        if ((socket == size_t(-1) || known.socket == socket) && !known.ends.empty() && known.held > kHandshakeBytes
            && (host == nullptr || known.host == *host)) {
            const std::uint32_t quiet = rpcz::quiet_ms(fd);
            const auto resets = reset_hosts_.find(known.host);
            candidates.push_back(
                candidate{fd, quiet, quiet >= std::uint32_t(kStalledMs),
                          resets == reset_hosts_.end()
                              ? 0.0
                              : faded_by(resets->second.first, resets->second.second, now, kResetHalfLifeMs),
                          active_by(known.active, known.active_at_look, look_count_),
                          faded_by(known.arrived, known.arrived_at, now)});
        }
    // Those stalled, the longest first; then of those whose hosts had the most connections
    // reset lately, those whose bytes arrive the slowest: in the fewest looks lately, then
    // the fewest bytes lately. A trickle never counts as a look with bytes, and a burst counts
    // in the few looks it takes, so neither outranks a slow link's steady bytes for long;
    // what a host opens again as fast as it is reset goes before the requests of other hosts.
    std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
        if (a.stalled != b.stalled)
            return a.stalled;
        if (a.stalled)
            return a.quiet_ms > b.quiet_ms;
        if (a.host_resets != b.host_resets)
            return a.host_resets > b.host_resets;
        if (a.active != b.active)
            return a.active < b.active;
        return a.arrived != b.arrived ? a.arrived < b.arrived : a.quiet_ms > b.quiet_ms;
    });
    return candidates;
}

void input_watch::give_way(size_t socket, const std::string* host)
{
    watched_socket& watched = sockets_[socket];
    const input_bounds& bounds = watched.bounds;
    const std::uint64_t bound = std::uint64_t(host != nullptr ? bounds.per_host : bounds.in_all);
    const std::int64_t arriving = host != nullptr ? bounds.per_host_arriving : bounds.in_all_arriving;
    const std::uint64_t hard = std::max(bound, arriving >= 0 ? std::uint64_t(arriving) : bound);
    const auto holds = [&] { return host != nullptr ? watched.hosts[*host] : watched.in_all; };
    for (const candidate& next : in_giving_way_order(socket, host)) {
        if (holds() <= bound)
            return;
        if (!next.stalled && holds() <= hard) {
            // Its bytes still arrive: it gives way only once it has stalled, if still needed.
            judge_at_ =
                std::min(judge_at_, clock::now() + std::chrono::milliseconds(kStalledMs - std::int64_t(next.quiet_ms)));
            return;
        }
        const auto entry = connections_.find(next.fd);
        if (entry != connections_.end())
            reset(entry);
    }
}

void input_watch::guard_memory()
{
    std::int64_t bound = -1;
    std::uint64_t unfinished = 0;
    for (const watched_socket& watched : sockets_)
        if (!watched.unwatched) {
            if (watched.bounds.memory_in_all >= 0)
                bound = bound < 0 ? watched.bounds.memory_in_all : std::min(bound, watched.bounds.memory_in_all);
            unfinished += watched.in_all;
        }
    if (bound < 0)
        return;
    const struct mallinfo2 heap_info = ::mallinfo2();
    const std::uint64_t heap = heap_info.uordblks + heap_info.hblkhd;
    const std::uint64_t before = heap > unfinished ? heap - unfinished : 0;
    // Read at each look in which ZeroMQ's I/O threads ran while little was unfinished, the
    // last one before a flood too; without one, as if what is unfinished cost no more than
    // its bytes, which errs towards the peers.
    if (unfinished <= kMemoryLookBytes || !heap_before_known_ || before < heap_before_) {
        heap_before_ = before;
        heap_before_known_ = true;
    }
    const std::uint64_t beyond = heap > unfinished + heap_before_ ? heap - unfinished - heap_before_ : 0;
    if (unfinished <= kMemoryLookBytes || beyond <= std::uint64_t(bound) || look_count_ < memory_settled_at_look_)
        return;
    double laid_off = 0;
    for (const candidate& next : in_giving_way_order(size_t(-1), nullptr)) {
        if (laid_off >= double(beyond - std::uint64_t(bound)))
            break;
        const auto entry = connections_.find(next.fd);
        // One whose message began since the last verdict but one did not make the excess
        // that was there then: a request that comes whole within a few looks passes.
        if (entry == connections_.end() || look_count_ - entry->second.unfinished_since_look < kMemorySettleLooks)
            continue;
        laid_off += double(beyond) * double(entry->second.held) / double(unfinished);
        reset(entry);
        trim_due_ = true;
    }
    memory_settled_at_look_ = look_count_ + kMemorySettleLooks;
}

void input_watch::reset(std::map<int, connection>::iterator entry)
{
    const int descriptor = entry->first;
    const connection known = entry->second;
    forget(entry);
    // Between the looks ZeroMQ may have closed the connection and the descriptor may name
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
    auto& host_resets = reset_hosts_[known.host];
    const auto now = clock::now();
    host_resets = {faded_by(host_resets.first, host_resets.second, now, kResetHalfLifeMs) + 1, now};
    // Those of hosts whose resets have faded are forgotten.
    if (reset_hosts_.size() > kResetHostsKept)
        for (auto entry = reset_hosts_.begin(); entry != reset_hosts_.end();)
            entry = faded_by(entry->second.first, entry->second.second, now, kResetHalfLifeMs) < 0.01
                        ? reset_hosts_.erase(entry)
                        : std::next(entry);
    std::cerr << "rpcz: reset a connection from " << known.host << " that held " << known.held
              << " bytes of unfinished messages\n";
}

} // namespace rpcz
