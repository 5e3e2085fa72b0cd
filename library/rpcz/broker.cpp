#include "rpcz/broker.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <google/protobuf/stubs/logging.h>

#include "rpcz/clock.h"
#include "rpcz/closure.h"
#include "rpcz/reactor.h"
#include "rpcz/sync_event.h"

// The threads of a connection manager, its broker and its workers, and the records of the
// requests in flight that they share with the threads that call the manager.
namespace rpcz {
namespace internal {

broker_shared_state::broker_shared_state(int threads) : workers(static_cast<size_t>(std::max(threads, 0)))
{
    kick_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    GOOGLE_CHECK_GE(kick_fd, 0);
    for (size_t i = 0; i < workers.size(); ++i) {
        workers[i].name = "w" + std::to_string(i);
        workers[i].wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        GOOGLE_CHECK_GE(workers[i].wake_fd, 0);
    }
}

broker_shared_state::~broker_shared_state()
{
    for (worker_record& worker : workers)
        ::close(worker.wake_fd);
    ::close(kick_fd);
}

input_watch& broker_shared_state::get_input_watch()
{
    std::lock_guard<std::mutex> lock(input_mutex);
    if (!input)
        input = std::make_unique<input_watch>();
    return *input;
}

void wake_descriptor(int fd)
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

void drain_wakes(int fd)
{
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
}

void kick_worker(broker_shared_state& shared)
{
    wake_descriptor(shared.kick_fd);
}

namespace {

void wake_worker(const worker_record& worker)
{
    wake_descriptor(worker.wake_fd);
}

// The idle list, under idle_mutex.
void set_idle(broker_shared_state& shared, int index)
{
    worker_record& worker = shared.workers[static_cast<size_t>(index)];
    if (!worker.idle) {
        worker.idle = true;
        shared.idle_workers.push_back(index);
    }
}

void set_busy(broker_shared_state& shared, int index)
{
    worker_record& worker = shared.workers[static_cast<size_t>(index)];
    if (worker.idle) {
        worker.idle = false;
        auto& idle = shared.idle_workers;
        idle.erase(std::remove(idle.begin(), idle.end(), index), idle.end());
    }
}

constexpr std::uint64_t kEventIdModulus = 9223372036854775643ULL; // 2^63 - 165

// The absolute time at which a deadline fires, without wrapping around.
std::uint64_t deadline_time(std::uint64_t start_ms, std::int64_t deadline_ms)
{
    if (deadline_ms < 0) {
        const std::uint64_t back = static_cast<std::uint64_t>(-(deadline_ms + 1)) + 1;
        return back > start_ms ? 0 : start_ms - back;
    }
    const std::uint64_t forward = static_cast<std::uint64_t>(deadline_ms);
    return start_ms > ~std::uint64_t{0} - forward ? ~std::uint64_t{0} : start_ms + forward;
}

bool try_send(zmq::socket_t& socket, std::uint64_t event_id, message_vector& frames)
{
    // The sockets are immediate: without a finished connection nothing is queued in ZeroMQ
    // and the first frame is refused.
    if (!send_empty_message(socket, ZMQ_SNDMORE | ZMQ_DONTWAIT))
        return false;
    zmq::message_t id(8);
    write_event_id(event_id, id.data());
    send_message(socket, id, ZMQ_DONTWAIT | (frames.empty() ? 0 : ZMQ_SNDMORE));
    send_message_vector(socket, frames, ZMQ_DONTWAIT);
    return true;
}

bool has_unread(zmq::socket_t& socket)
{
    return (socket.get(zmq::sockopt::events) & ZMQ_POLLIN) != 0;
}

// A thread's own wake descriptor, for the connections it reads while it waits.
class thread_wake_descriptor
{
public:
    ~thread_wake_descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get()
    {
        if (fd_ < 0)
            fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return fd_;
    }

private:
    int fd_ = -1;
};

thread_local thread_wake_descriptor thread_wake;

} // namespace

event_id_generator::event_id_generator()
{
    state_ = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state_)) << 32)
             + static_cast<std::uint64_t>(getpid());
}

std::uint64_t event_id_generator::get_next()
{
    state_ = (state_ * 2) % kEventIdModulus;
    return state_;
}

int thread_wake_fd()
{
    return thread_wake.get();
}

// Registers and sends a request on a connection that is open, and settles who reads its
// reply; under the client mutex. The broker is told when it starts reading, when the
// request waits for the connection, when its deadline comes before the broker's next look,
// or when the send took the notification of a reply that came meanwhile and the broker
// reads; a reading caller is woken for that.
submission submit_request(client_state& state, std::uint64_t index, message_vector& frames, std::int64_t deadline_ms,
                          std::uint64_t start_ms, connection_manager::response_handler handler, bool direct,
                          bool waits_here)
{
    submission result;
    result.event_id = state.event_ids.get_next();
    pending_request pending{std::move(handler), index, direct};
    if (deadline_ms != -1) {
        pending.has_deadline = true;
        pending.timeout_at = deadline_time(start_ms, deadline_ms);
        state.deadlines.emplace(pending.timeout_at, result.event_id);
        result.tell_broker = pending.timeout_at < state.deadline_check_at;
    }
    state.pending[result.event_id] = std::move(pending);
    client_socket& connection = state.connections[index];
    ++connection.in_flight;
    bool unsent = false;
    if (!connection.unsent.empty() || !try_send(*connection.socket, result.event_id, frames)) {
        connection.unsent.push_back(unsent_request{result.event_id, std::move(frames)});
        unsent = true;
    }
    if ((!waits_here || unsent) && !connection.broker_reads) {
        connection.broker_reads = true;
        result.tell_broker = true;
        // A caller polling the socket hands over to the broker: the broker may take the
        // descriptor's notification of that caller's reply before the caller's poll sees it.
        if (connection.caller_reads)
            wake_descriptor(connection.reader_wake_fd);
    }
    // The look below may take the notification that the connection is up, which the broker
    // waits for to send what waits.
    if (unsent)
        result.tell_broker = true;
    if (waits_here && !connection.broker_reads && !connection.caller_reads) {
        // This caller reads next and asks the socket first.
        connection.caller_reads = true;
        connection.reader_wake_fd = thread_wake_fd();
        result.reading = true;
        return result;
    }
    if (!result.tell_broker && has_unread(*connection.socket)) {
        if (connection.broker_reads)
            result.tell_broker = true;
        else
            wake_descriptor(connection.reader_wake_fd);
    }
    // With nobody reading, the one that reads next asks the socket first.
    return result;
}

// Takes a request out of flight; under the client mutex.
void forget_pending(client_state& state, std::map<std::uint64_t, pending_request>::iterator it)
{
    const std::uint64_t index = it->second.connection_index;
    if (index < state.connections.size() && state.connections[index].in_flight > 0)
        --state.connections[index].in_flight;
    state.pending.erase(it);
}

void forget_deadline(client_state& state, const pending_request& request, std::uint64_t event_id)
{
    if (request.has_deadline)
        state.deadlines.erase(std::make_pair(request.timeout_at, event_id));
}

namespace {

// Closes a connection's socket, or leaves that to the caller that polls it; under the
// client mutex.
void retire_socket(client_socket& connection)
{
    if (connection.caller_reads) {
        connection.retired = std::move(connection.socket);
        wake_descriptor(connection.reader_wake_fd);
    }
    connection.socket.reset();
    connection.unsent.clear();
    connection.in_flight = 0;
}

// The broker: lives on its own thread for the whole run and alone reads the network sockets.
class connection_manager_thread
{
public:
    connection_manager_thread(zmq::context_t& context, int threads, sync_event* ready_event,
                              zmq::socket_t* frontend_socket, broker_shared_state* shared)
        : context_(context),
          threads_(threads),
          ready_event_(ready_event),
          frontend_socket_(frontend_socket),
          shared_(shared)
    {
    }

    ~connection_manager_thread()
    {
        // Repliers may still hold a slot: they find it closed and drop their reply. The
        // workers, which poll these sockets, are gone.
        std::vector<std::shared_ptr<server_socket_slot>> slots;
        {
            std::lock_guard<std::mutex> lock(shared_->server_mutex);
            slots = shared_->server_slots;
        }
        for (auto& slot : slots) {
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->socket.reset();
            slot->queue = request_queue();
        }
        // Callers that come now find their connection closed; outstanding handlers are
        // abandoned. A caller that polls a connection closes it and lets go of it first.
        client_state& state = shared_->client;
        std::unique_lock<std::mutex> lock(state.mutex);
        for (client_socket& connection : state.connections)
            retire_socket(connection);
        state.reader_left.wait(lock, [&state] {
            return std::none_of(state.connections.begin(), state.connections.end(),
                                [](const client_socket& connection) { return connection.caller_reads; });
        });
        state.pending.clear();
        state.deadlines.clear();
    }

    void run()
    {
        wait_for_workers_ready();
        ready_event_->signal();
        ready_event_ = nullptr;
        reactor_.add_socket(frontend_socket_,
                            new method_closure_1<connection_manager_thread, zmq::socket_t*>(
                                this, &connection_manager_thread::handle_frontend_socket, false, frontend_socket_));
        reactor_.loop();
    }

    void handle_frontend_socket(zmq::socket_t* socket);
    void handle_dealer_socket(std::uint64_t connection_index);
    // Starts polling a connection that the broker reads, and reads what is there.
    void read_connection(std::uint64_t connection_index);
    void stop_polling(std::uint64_t connection_index);
    void handle_deadline_timer(int);

private:
    void wait_for_workers_ready();
    bool begin_worker_command(char command);
    void send_request(message_iterator& iter);
    // Ends the requests whose deadline passed and arms the timer for the next one.
    void check_deadlines();
    void flush_unsent(client_socket& connection);
    void connect_socket(const std::string& sender, const std::string& endpoint);
    void bind_socket(const std::string& sender, const std::string& endpoint,
                     connection_manager::server_function function, std::int64_t max_message_bytes,
                     const input_bounds& held, const queue_bounds& queued, connection_manager::server_function refuse);
    void close_connection(std::uint64_t connection_index);
    void send_deadline_exceeded(connection_manager::response_handler handler);
    void drop_unsent(std::uint64_t connection_index, std::uint64_t event_id);
    void dispatch_reply(connection_manager::response_handler handler, bool direct, message_vector& reply);
    void remove_worker(const std::string& worker);

    zmq::context_t& context_;
    const int threads_;
    sync_event* ready_event_;
    zmq::socket_t* frontend_socket_;
    // The one armed deadline timer, null when none is.
    closure* deadline_timer_ = nullptr;
    std::uint64_t deadline_timer_at_ = 0;
    broker_shared_state* shared_;
    std::vector<std::string> workers_;
    size_t round_robin_ = 0;
    // Last member: its destruction closes every socket while the state above still exists.
    reactor reactor_;
};

void connection_manager_thread::wait_for_workers_ready()
{
    for (int i = 0; i < threads_; ++i) {
        message_iterator iter(*frontend_socket_);
        const std::string identity = message_to_string(iter.next());
        GOOGLE_CHECK_EQ(0, iter.next().size());
        const char command = *static_cast<const char*>(iter.next().data());
        GOOGLE_CHECK_EQ(kReady, command) << "Got unexpected command " << command;
        workers_.push_back(identity);
    }
}

bool connection_manager_thread::begin_worker_command(char command)
{
    std::string worker;
    {
        std::lock_guard<std::mutex> lock(shared_->idle_mutex);
        if (!shared_->idle_workers.empty()) {
            const int chosen = shared_->idle_workers.back();
            set_busy(*shared_, chosen);
            worker = shared_->workers[static_cast<size_t>(chosen)].name;
        }
    }
    if (worker.empty()) {
        if (workers_.empty())
            return false; // shutting down
        worker = workers_[round_robin_];
        round_robin_ = (round_robin_ + 1) % workers_.size();
    }
    send_string(*frontend_socket_, worker, ZMQ_SNDMORE);
    send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
    send_char(*frontend_socket_, command, ZMQ_SNDMORE);
    return true;
}

void connection_manager_thread::handle_frontend_socket(zmq::socket_t* socket)
{
    message_iterator iter(*socket);
    const std::string sender = message_to_string(iter.next());
    GOOGLE_CHECK_EQ(0, iter.next().size());
    const char command = *static_cast<const char*>(iter.next().data());
    switch (command) {
    case kSendRequest:
        send_request(iter);
        break;
    case kConnect: {
        const std::string endpoint = message_to_string(iter.next());
        connect_socket(sender, endpoint);
        break;
    }
    case kBind: {
        const std::string endpoint = message_to_string(iter.next());
        const auto max_message_bytes = static_cast<std::int64_t>(read_uint64(iter.next()));
        // Each frame lives only until the next is read.
        const input_bounds held = taken_from<input_bounds>(iter.next());
        const queue_bounds queued = taken_from<queue_bounds>(iter.next());
        connection_manager::server_function function = taken_from<connection_manager::server_function>(iter.next());
        connection_manager::server_function refuse = taken_from<connection_manager::server_function>(iter.next());
        bind_socket(sender, endpoint, std::move(function), max_message_bytes, held, queued, std::move(refuse));
        break;
    }
    case kPollClient: {
        const std::uint64_t index = read_uint64(iter.next());
        read_connection(index);
        check_deadlines();
        break;
    }
    case kDisconnect:
        close_connection(read_uint64(iter.next()));
        break;
    case kQuit:
        for (const std::string& worker : workers_) {
            send_string(*frontend_socket_, worker, ZMQ_SNDMORE);
            send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
            send_char(*frontend_socket_, kWorkerQuit, 0);
        }
        break;
    case kAddClosure: {
        const std::uint64_t address = read_uint64(iter.next());
        if (begin_worker_command(kRunClosure))
            send_uint64(*frontend_socket_, address, 0);
        break;
    }
    case kReady:
        GOOGLE_CHECK(false);
        break;
    case kWorkerGone:
        remove_worker(sender);
        break;
    default:
        break;
    }
}

void connection_manager_thread::remove_worker(const std::string& worker)
{
    workers_.erase(std::remove(workers_.begin(), workers_.end(), worker), workers_.end());
    round_robin_ = 0;
    if (workers_.empty())
        reactor_.set_should_quit();
}

void connection_manager_thread::send_request(message_iterator& iter)
{
    // The path of a caller whose connection had no open socket, or of one that lost the
    // race with a close: no reply can ever come.
    const std::uint64_t index = read_uint64(iter.next());
    auto* record = object_in<request_record>(iter.next());
    GOOGLE_CHECK(record != nullptr);
    connection_manager::response_handler handler = std::move(record->handler);
    bool look = false;
    {
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (index < state.connections.size() && state.connections[index].socket != nullptr) {
            message_vector frames;
            while (iter.has_more())
                frames.emplace_back(std::move(iter.next()));
            look = submit_request(state, index, frames, record->deadline_ms, record->start_ms, std::move(handler),
                                  record->direct, false)
                       .tell_broker;
            handler = nullptr;
        }
    }
    if (handler) {
        send_deadline_exceeded(std::move(handler));
        return;
    }
    if (look) {
        read_connection(index);
        check_deadlines();
    }
}

void connection_manager_thread::flush_unsent(client_socket& connection)
{
    client_state& state = shared_->client;
    while (!connection.unsent.empty()) {
        unsent_request& request = connection.unsent.front();
        if (state.pending.count(request.event_id) == 0) {
            connection.unsent.pop_front();
            continue;
        }
        if (!try_send(*connection.socket, request.event_id, request.frames))
            break;
        connection.unsent.pop_front();
    }
}

void connection_manager_thread::drop_unsent(std::uint64_t connection_index, std::uint64_t event_id)
{
    client_state& state = shared_->client;
    if (connection_index >= state.connections.size() || state.connections[connection_index].socket == nullptr)
        return;
    auto& unsent = state.connections[connection_index].unsent;
    unsent.erase(std::remove_if(unsent.begin(), unsent.end(),
                                [event_id](const unsent_request& request) { return request.event_id == event_id; }),
                 unsent.end());
}

void connection_manager_thread::send_deadline_exceeded(connection_manager::response_handler handler)
{
    if (!begin_worker_command(kHandleResponse))
        return;
    send_object(*frontend_socket_, std::move(handler), ZMQ_SNDMORE);
    send_uint64(*frontend_socket_, connection_manager::DEADLINE_EXCEEDED, 0);
}

void connection_manager_thread::handle_deadline_timer(int)
{
    deadline_timer_ = nullptr; // it deletes itself once this returns
    check_deadlines();
}

void connection_manager_thread::check_deadlines()
{
    std::vector<connection_manager::response_handler> expired;
    {
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        const std::uint64_t now = now_ms();
        while (!state.deadlines.empty() && state.deadlines.begin()->first <= now) {
            const std::uint64_t event_id = state.deadlines.begin()->second;
            state.deadlines.erase(state.deadlines.begin());
            auto it = state.pending.find(event_id);
            if (it == state.pending.end())
                continue;
            expired.push_back(std::move(it->second.handler));
            const std::uint64_t connection_index = it->second.connection_index;
            forget_pending(state, it);
            drop_unsent(connection_index, event_id);
        }
        // One timer at a time: answered requests leave the set, so a timer that finds
        // nothing due costs one look and arms the next.
        if (!state.deadlines.empty()) {
            const std::uint64_t next = state.deadlines.begin()->first;
            if (deadline_timer_ == nullptr || next < deadline_timer_at_) {
                if (deadline_timer_ != nullptr)
                    reactor_.cancel_closure_at(deadline_timer_at_, deadline_timer_);
                deadline_timer_ = new method_closure_1<connection_manager_thread, int>(
                    this, &connection_manager_thread::handle_deadline_timer, true, 0);
                deadline_timer_at_ = next;
                reactor_.run_closure_at(next, deadline_timer_);
            }
        }
        state.deadline_check_at = deadline_timer_ != nullptr ? deadline_timer_at_ : ~std::uint64_t{0};
    }
    for (auto& handler : expired)
        send_deadline_exceeded(std::move(handler));
}

void connection_manager_thread::dispatch_reply(connection_manager::response_handler handler, bool direct,
                                               message_vector& reply)
{
    message_iterator iter(reply, 2); // after the empty frame and the event id
    if (direct) {
        handler(connection_manager::DONE, iter);
        return;
    }
    if (!begin_worker_command(kHandleResponse))
        return;
    send_object(*frontend_socket_, std::move(handler), ZMQ_SNDMORE);
    send_uint64(*frontend_socket_, connection_manager::DONE, iter.has_more() ? ZMQ_SNDMORE : 0);
    iter.forward_remaining(*frontend_socket_);
}

// Reading a socket that other threads use: the descriptor tells only that something
// changed, and asking the socket's events costs a system call each time. So the first look
// asks the events (which also takes in what the descriptor announced), and each reply or
// request read is followed by reading the next one ahead without waiting; what comes after
// a look that found nothing is announced on the descriptor again.

void connection_manager_thread::handle_dealer_socket(std::uint64_t connection_index)
{
    constexpr int kRepliesPerRound = 64; // then the other sockets get their turn
    client_state& state = shared_->client;
    message_vector ahead;
    int fd = -1;
    for (int i = 0; i < kRepliesPerRound || !ahead.empty(); ++i) {
        message_vector reply;
        connection_manager::response_handler handler;
        bool direct = false;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (connection_index >= state.connections.size())
                return;
            client_socket& connection = state.connections[connection_index];
            // A connection that a waiting caller reads is left to it.
            if (connection.socket == nullptr || !connection.broker_reads)
                return;
            fd = connection.fd;
            if (ahead.empty()) {
                int events = connection.socket->get(zmq::sockopt::events);
                if ((events & ZMQ_POLLOUT) != 0 && !connection.unsent.empty()) {
                    flush_unsent(connection);
                    events = connection.socket->get(zmq::sockopt::events);
                }
                if ((events & ZMQ_POLLIN) == 0) {
                    stop = connection.in_flight == 0 && connection.unsent.empty();
                    if (stop)
                        connection.broker_reads = false;
                } else {
                    do {
                        reply.emplace_back();
                        receive_message(*connection.socket, reply.back());
                    } while (reply.back().more());
                }
            } else {
                reply.swap(ahead);
            }
            // Read before the reply is handed on, so that the caller it wakes finds the
            // mutex free for its next request.
            if (!reply.empty() && i + 1 < kRepliesPerRound)
                try_receive_frames(*connection.socket, ahead);
            // Replies come from the network: anything malformed is dropped without a trace.
            if (reply.size() >= 2 && reply[0].size() == 0 && reply[1].size() == 8) {
                const std::uint64_t event_id = read_event_id(reply[1].data());
                auto it = state.pending.find(event_id);
                // Unknown, answered, or its deadline already passed: dropped.
                if (it != state.pending.end()) {
                    forget_deadline(state, it->second, event_id);
                    handler = std::move(it->second.handler);
                    direct = it->second.direct;
                    forget_pending(state, it);
                }
            }
        }
        if (reply.empty()) {
            // Nothing in flight any more: the next caller that waits reads for itself.
            if (stop)
                stop_polling(connection_index);
            return;
        }
        if (handler)
            dispatch_reply(std::move(handler), direct, reply);
        if (ahead.empty() && i + 1 < kRepliesPerRound) {
            // Nothing more came; requests that wait for the connection are looked after here.
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                client_socket& connection = state.connections[connection_index];
                if (connection.socket == nullptr)
                    return;
                if (!connection.unsent.empty())
                    continue;
                stop = connection.in_flight == 0;
                if (stop)
                    connection.broker_reads = false;
            }
            if (stop)
                stop_polling(connection_index);
            return;
        }
    }
    reactor_.run_again(fd);
}

void connection_manager_thread::read_connection(std::uint64_t connection_index)
{
    int fd = -1;
    {
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (connection_index >= state.connections.size())
            return;
        client_socket& connection = state.connections[connection_index];
        if (connection.socket == nullptr || !connection.broker_reads || connection.broker_polls)
            fd = -1;
        else {
            connection.broker_polls = true;
            fd = connection.fd;
        }
    }
    if (fd >= 0)
        reactor_.add_descriptor(fd,
                                new method_closure_1<connection_manager_thread, std::uint64_t>(
                                    this, &connection_manager_thread::handle_dealer_socket, false, connection_index));
    handle_dealer_socket(connection_index);
}

void connection_manager_thread::stop_polling(std::uint64_t connection_index)
{
    int fd = -1;
    {
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        client_socket& connection = state.connections[connection_index];
        if (!connection.broker_polls || connection.broker_reads)
            return;
        connection.broker_polls = false;
        fd = connection.fd;
    }
    reactor_.remove_descriptor(fd);
}

void connection_manager_thread::connect_socket(const std::string& sender, const std::string& endpoint)
{
    std::uint64_t index = connection::kFailedIndex;
    try {
        std::unique_ptr<zmq::socket_t> socket(new zmq::socket_t(context_, ZMQ_DEALER));
        socket->set(zmq::sockopt::linger, 0);
        socket->set(zmq::sockopt::ipv6, 1);
        // Requests are handed to ZeroMQ only once the connection is up, so a request for an
        // absent server stays with the broker and ends with its deadline instead of
        // reaching the server late.
        socket->set(zmq::sockopt::immediate, 1);
        socket->connect(endpoint);
        const int fd = socket->get(zmq::sockopt::fd);
        // Polled only while the broker reads it.
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        index = state.connections.size();
        state.connections.emplace_back();
        state.connections.back().socket = std::move(socket);
        state.connections.back().fd = fd;
    } catch (const zmq::error_t&) {
        // A malformed endpoint or no socket left: the connection has failed, the broker goes on.
        index = connection::kFailedIndex;
    }
    send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
    send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
    send_uint64(*frontend_socket_, index, 0);
}

void connection_manager_thread::bind_socket(const std::string& sender, const std::string& endpoint,
                                            connection_manager::server_function function,
                                            std::int64_t max_message_bytes, const input_bounds& held,
                                            const queue_bounds& queued, connection_manager::server_function refuse)
{
    int error = 0;
    input_watch* watch = nullptr;
    size_t watched = 0;
    try {
        std::unique_ptr<zmq::socket_t> socket(new zmq::socket_t(context_, ZMQ_ROUTER));
        socket->set(zmq::sockopt::linger, 0);
        socket->set(zmq::sockopt::ipv6, 1);
        socket->set(zmq::sockopt::maxmsgsize, max_message_bytes);
        auto slot = std::make_shared<server_socket_slot>();
        slot->queue = request_queue(queued);
        // Watched before it binds, so that no connection goes unseen. Before each verdict the
        // watch has the whole requests taken off the socket, whether a worker is idle or not.
        if (held.any() && endpoint.compare(0, 6, "tcp://") == 0) {
            input_watch& input = shared_->get_input_watch();
            broker_shared_state* shared = shared_;
            std::weak_ptr<server_socket_slot> weak = slot;
            watched = input.watch(context_, *socket, held, [shared, weak] {
                const std::shared_ptr<server_socket_slot> taken = weak.lock();
                if (taken == nullptr)
                    return;
                std::vector<message_vector> refused;
                bool waiting = false;
                {
                    std::lock_guard<std::mutex> lock(taken->mutex);
                    if (taken->socket == nullptr)
                        return;
                    take_in(*taken, refused);
                    waiting = !taken->queue.empty();
                    if (waiting)
                        taken->armed = false;
                }
                answer_refused(shared->manager, *taken, refused);
                // The take took the descriptor's notification of what it queued.
                if (waiting)
                    kick_worker(*shared);
            });
            watch = &input;
        }
        socket->bind(endpoint);
        {
            // The watch's thread may look at the slot from now on.
            std::lock_guard<std::mutex> lock(slot->mutex);
            slot->watch = watch;
            slot->watched = watched;
            slot->fd = socket->get(zmq::sockopt::fd);
            slot->function = std::move(function);
            slot->refuse = std::move(refuse);
            slot->socket = std::move(socket);
        }
        {
            std::lock_guard<std::mutex> lock(shared_->server_mutex);
            slot->index = shared_->server_slots.size();
            shared_->server_slots.push_back(std::move(slot));
            ++shared_->server_generation;
        }
        // Each worker takes the new socket into its epoll set.
        for (const worker_record& worker : shared_->workers)
            wake_worker(worker);
    } catch (const zmq::error_t& failure) {
        error = failure.num();
        if (watch != nullptr)
            watch->unwatch(watched);
    }
    send_string(*frontend_socket_, sender, ZMQ_SNDMORE);
    send_empty_message(*frontend_socket_, ZMQ_SNDMORE);
    if (error == 0)
        send_empty_message(*frontend_socket_, 0);
    else
        send_uint64(*frontend_socket_, static_cast<std::uint64_t>(error), 0);
}

void connection_manager_thread::close_connection(std::uint64_t connection_index)
{
    // Nothing can answer these any more.
    std::vector<connection_manager::response_handler> orphans;
    {
        client_state& state = shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (connection_index >= state.connections.size() || state.connections[connection_index].socket == nullptr)
            return;
        client_socket& connection = state.connections[connection_index];
        if (connection.broker_polls)
            reactor_.remove_descriptor(connection.fd);
        connection.broker_polls = false;
        connection.broker_reads = false;
        retire_socket(connection);
        for (auto it = state.pending.begin(); it != state.pending.end();) {
            if (it->second.connection_index == connection_index) {
                forget_deadline(state, it->second, it->first);
                orphans.push_back(std::move(it->second.handler));
                it = state.pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& handler : orphans)
        send_deadline_exceeded(std::move(handler));
}

// Runs one command from the broker; false for the one to quit.
bool run_worker_command(zmq::socket_t& socket)
{
    message_iterator iter(socket);
    GOOGLE_CHECK_EQ(0, iter.next().size());
    const char command = *static_cast<const char*>(iter.next().data());
    switch (command) {
    case kRunClosure:
        reinterpret_cast<closure*>(static_cast<std::uintptr_t>(read_uint64(iter.next())))->run();
        break;
    case kHandleResponse: {
        auto* handler_in_frame = object_in<connection_manager::response_handler>(iter.next());
        GOOGLE_CHECK(handler_in_frame != nullptr);
        connection_manager::response_handler handler = std::move(*handler_in_frame);
        const auto status = static_cast<connection_manager::status>(read_uint64(iter.next()) & 0xffffffffu);
        handler(status, iter);
        break;
    }
    case kWorkerQuit:
        return false;
    default:
        break;
    }
    return true;
}

void serve_request(connection_manager* manager, server_socket_slot& slot, message_vector& request,
                   const connection_manager::server_function& function)
{
    message_iterator iter(request, 0);
    // The frames are the network's, after the routing id: a wrong shape is dropped unanswered.
    if (!iter.has_more())
        return;
    std::string sender = message_to_string(iter.next());
    if (!iter.has_more())
        return;
    // The frames that came over the wire carry what ZeroMQ knows of their connection; the
    // routing id that the socket puts before them does not always.
    zmq_msg_t* delimiter = const_cast<zmq::message_t&>(iter.next()).handle();
    if (zmq_msg_size(delimiter) != 0 || !iter.has_more())
        return;
    const int peer_descriptor = zmq_msg_get(delimiter, ZMQ_SRCFD);
    const char* peer_address = zmq_msg_gets(delimiter, "Peer-Address");
    std::string event_id = message_to_string(iter.next());
    const client_connection connection(manager, slot.index, std::move(sender), std::move(event_id),
                                       peer_descriptor >= 0 ? peer_descriptor : -1,
                                       peer_address != nullptr ? peer_address : "");
    function(connection, iter);
}

} // namespace

void take_in(server_socket_slot& slot, std::vector<message_vector>& refused)
{
    // The queue of a socket that is not watched holds the next request and the one after,
    // as ZeroMQ's own queue bounds the rest.
    message_vector request;
    while ((slot.watch != nullptr || slot.queue.size() < 2) && try_receive_frames(*slot.socket, request)) {
        if (slot.watch != nullptr)
            slot.watch->received(slot.watched, request, 1);
        slot.queue.push(request, refused);
    }
}

void answer_refused(connection_manager* manager, server_socket_slot& slot, std::vector<message_vector>& refused)
{
    for (message_vector& request : refused)
        if (slot.refuse)
            serve_request(manager, slot, request, slot.refuse);
    refused.clear();
}

void worker_thread(connection_manager* manager, zmq::context_t* context, std::string frontend_endpoint,
                   std::function<void()> thread_init, broker_shared_state* shared, int index)
{
    if (thread_init)
        thread_init();
    worker_record& self = shared->workers[static_cast<size_t>(index)];
    zmq::socket_t socket(*context, ZMQ_DEALER);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::routing_id, self.name);
    socket.connect(frontend_endpoint);
    const int command_fd = socket.get(zmq::sockopt::fd);
    const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    GOOGLE_CHECK_GE(epoll_fd, 0);
    enum : std::uint32_t
    {
        kCommandTag,
        kWakeTag,
        kKickTag,
        kFirstSlotTag
    };
    auto watch = [epoll_fd](int fd, std::uint32_t tag, std::uint32_t flags) {
        epoll_event event{};
        event.events = EPOLLIN | flags;
        event.data.u32 = tag;
        GOOGLE_CHECK_EQ(0, epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event));
    };
    watch(command_fd, kCommandTag, 0);
    watch(self.wake_fd, kWakeTag, 0);
    watch(shared->kick_fd, kKickTag, EPOLLEXCLUSIVE);
    {
        std::lock_guard<std::mutex> lock(shared->idle_mutex);
        set_idle(*shared, index);
    }
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kReady, 0);
    std::vector<std::shared_ptr<server_socket_slot>> slots;
    std::uint64_t generation = 0;
    // The descriptors announce only what changed since a socket was last used: each socket
    // is asked before sleeping on it, unless what it announces is known to be all. For the
    // command socket, which only this thread uses, that holds from an answer that nothing
    // is there until the next command is read.
    bool commands_announced = false;
    int served_since_wait = 0;
    for (;;) {
        if (generation != shared->server_generation.load()) {
            std::lock_guard<std::mutex> lock(shared->server_mutex);
            generation = shared->server_generation.load();
            for (size_t i = slots.size(); i < shared->server_slots.size(); ++i) {
                slots.push_back(shared->server_slots[i]);
                watch(slots.back()->fd, kFirstSlotTag + static_cast<std::uint32_t>(i), EPOLLEXCLUSIVE);
            }
        }
        // A worker that serves request after request without sleeping still looks for
        // commands now and then; one that sleeps next is told by the descriptor.
        constexpr int kRequestsBetweenLooks = 16;
        bool look = !commands_announced;
        if (!look && served_since_wait >= kRequestsBetweenLooks) {
            served_since_wait = 0;
            pollfd command{command_fd, POLLIN, 0};
            look = ::poll(&command, 1, 0) != 0;
        }
        if (look) {
            if (has_unread(socket)) {
                {
                    std::lock_guard<std::mutex> lock(shared->idle_mutex);
                    set_busy(*shared, index);
                }
                commands_announced = false;
                if (!run_worker_command(socket))
                    break;
                std::lock_guard<std::mutex> lock(shared->idle_mutex);
                set_idle(*shared, index);
                continue;
            }
            commands_announced = true;
        }
        message_vector request;
        server_socket_slot* from = nullptr;
        bool more = false;
        std::vector<message_vector> refused;
        for (auto& slot : slots) {
            if (slot->armed.load())
                continue;
            {
                std::lock_guard<std::mutex> lock(slot->mutex);
                if (slot->socket == nullptr)
                    continue;
                // What has come is taken now, so that the next worker knows whether to look.
                take_in(*slot, refused);
                if (slot->queue.pop(request)) {
                    more = !slot->queue.empty();
                    from = slot.get();
                }
                slot->armed = !more;
            }
            answer_refused(manager, *slot, refused);
            if (from != nullptr)
                break;
        }
        if (from != nullptr) {
            {
                std::lock_guard<std::mutex> lock(shared->idle_mutex);
                set_busy(*shared, index);
            }
            if (more)
                kick_worker(*shared);
            ++served_since_wait;
            serve_request(manager, *from, request, from->function);
            std::lock_guard<std::mutex> lock(shared->idle_mutex);
            set_idle(*shared, index);
            continue;
        }
        epoll_event events[8];
        int count = 0;
        while ((count = epoll_wait(epoll_fd, events, 8, -1)) < 0 && errno == EINTR) {
        }
        served_since_wait = 0;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t tag = events[i].data.u32;
            if (tag == kCommandTag)
                commands_announced = false;
            else if (tag == kWakeTag)
                drain_wakes(self.wake_fd);
            else if (tag == kKickTag)
                drain_wakes(shared->kick_fd);
            else if (tag - kFirstSlotTag < slots.size())
                slots[tag - kFirstSlotTag]->armed = false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(shared->idle_mutex);
        set_busy(*shared, index);
    }
    ::close(epoll_fd);
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kWorkerGone, 0);
}

void run_broker(zmq::context_t& context, int threads, sync_event* ready_event, zmq::socket_t* frontend_socket,
                broker_shared_state* shared)
{
    connection_manager_thread broker(context, threads, ready_event, frontend_socket, shared);
    broker.run();
}

} // namespace internal
} // namespace rpcz
