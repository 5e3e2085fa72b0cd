#include "rpcz/connection_manager.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include <poll.h>

#include <google/protobuf/stubs/logging.h>

#include "rpcz/broker.h"
#include "rpcz/clock.h"

namespace rpcz {
namespace internal {

struct frontend_socket_slot
{
    // Taken only to close the socket: by its thread when it ends, or by the manager when
    // it is destroyed first. Never on the request path.
    std::mutex mutex;
    std::unique_ptr<zmq::socket_t> socket;
};

namespace {

void close_slot(frontend_socket_slot& slot)
{
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.socket.reset();
}

bool slot_is_closed(frontend_socket_slot& slot)
{
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.socket == nullptr;
}

// The sockets that one thread holds to the frontends of managers; closed when the thread ends.
class thread_socket_list
{
public:
    ~thread_socket_list()
    {
        for (item& entry : items_)
            close_slot(*entry.slot);
    }

    zmq::socket_t* find(std::uint64_t serial) const
    {
        for (const item& entry : items_)
            if (entry.serial == serial)
                return entry.slot->socket.get();
        return nullptr;
    }

    void add(std::uint64_t serial, std::shared_ptr<frontend_socket_slot> slot)
    {
        // Slots of managers that are gone were closed by them; forget those here.
        items_.erase(
            std::remove_if(items_.begin(), items_.end(), [](const item& entry) { return slot_is_closed(*entry.slot); }),
            items_.end());
        items_.push_back(item{serial, std::move(slot)});
    }

private:
    struct item
    {
        std::uint64_t serial;
        std::shared_ptr<frontend_socket_slot> slot;
    };
    std::vector<item> items_;
};

thread_local thread_socket_list thread_sockets;

std::atomic<std::uint64_t> next_manager_serial{1};

} // namespace
} // namespace internal

using namespace internal;

connection_manager::connection_manager(zmq::context_t& context, int threads, std::function<void()> thread_init)
    : context_(context),
      serial_(next_manager_serial++),
      link_(std::make_shared<manager_link>(this)),
      shared_(std::make_unique<broker_shared_state>(threads))
{
    shared_->manager = this;
    GOOGLE_CHECK_GE(threads, 1);
    char endpoint[96];
    std::snprintf(endpoint, sizeof(endpoint), "inproc://%" PRIxPTR ".%" PRIu64 ".cm.frontend",
                  reinterpret_cast<std::uintptr_t>(this), serial_);
    frontend_endpoint_ = endpoint;

    std::unique_ptr<zmq::socket_t> frontend(new zmq::socket_t(context_, ZMQ_ROUTER));
    frontend->set(zmq::sockopt::linger, 0);
    // A ROUTER drops what it cannot queue: commands to a busy worker must never be lost.
    frontend->set(zmq::sockopt::sndhwm, 0);
    frontend->set(zmq::sockopt::rcvhwm, 0);
    frontend->bind(frontend_endpoint_);

    for (int i = 0; i < threads; ++i)
        worker_threads_.emplace_back(worker_thread, this, &context_, frontend_endpoint_, thread_init, shared_.get(), i);
    sync_event ready;
    zmq::socket_t* handed_over = frontend.release();
    broker_thread_ = std::thread(
        [this, threads, &ready, handed_over] { run_broker(context_, threads, &ready, handed_over, shared_.get()); });
    ready.wait();
}

connection_manager::~connection_manager()
{
    link_->manager = nullptr;
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kQuit, 0);
    broker_thread_.join();
    for (std::thread& worker : worker_threads_)
        worker.join();
    close_thread_sockets();
}

void connection_manager::close_thread_sockets()
{
    std::lock_guard<std::mutex> lock(thread_sockets_mutex_);
    for (auto& slot : thread_sockets_)
        close_slot(*slot);
    thread_sockets_.clear();
}

zmq::socket_t& connection_manager::get_frontend_socket()
{
    if (zmq::socket_t* socket = thread_sockets.find(serial_))
        return *socket;
    auto slot = std::make_shared<frontend_socket_slot>();
    slot->socket.reset(new zmq::socket_t(context_, ZMQ_DEALER));
    slot->socket->set(zmq::sockopt::linger, 0);
    slot->socket->connect(frontend_endpoint_);
    {
        std::lock_guard<std::mutex> lock(thread_sockets_mutex_);
        thread_sockets_.erase(
            std::remove_if(thread_sockets_.begin(), thread_sockets_.end(),
                           [](const std::shared_ptr<frontend_socket_slot>& other) { return slot_is_closed(*other); }),
            thread_sockets_.end());
        thread_sockets_.push_back(slot);
    }
    zmq::socket_t& socket = *slot->socket;
    thread_sockets.add(serial_, std::move(slot));
    return socket;
}

std::shared_ptr<server_socket_slot> connection_manager::server_socket(std::uint64_t index) const
{
    std::lock_guard<std::mutex> lock(shared_->server_mutex);
    return index < shared_->server_slots.size() ? shared_->server_slots[index] : nullptr;
}

connection connection_manager::connect(const std::string& endpoint)
{
    try {
        zmq::socket_t& socket = get_frontend_socket();
        send_empty_message(socket, ZMQ_SNDMORE);
        send_char(socket, kConnect, ZMQ_SNDMORE);
        send_string(socket, endpoint, 0);
        message_iterator iter(socket);
        GOOGLE_CHECK_EQ(0, iter.next().size());
        return connection(link_, read_uint64(iter.next()));
    } catch (const zmq::error_t&) {
        return connection(link_, connection::kFailedIndex);
    }
}

void connection_manager::bind(const std::string& endpoint, server_function function, std::int64_t max_message_bytes,
                              const input_bounds& held, const queue_bounds& queued, server_function refuse)
{
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kBind, ZMQ_SNDMORE);
    send_string(socket, endpoint, ZMQ_SNDMORE);
    send_uint64(socket, static_cast<std::uint64_t>(max_message_bytes), ZMQ_SNDMORE);
    send_object(socket, held, ZMQ_SNDMORE);
    send_object(socket, queued, ZMQ_SNDMORE);
    send_object(socket, std::move(function), ZMQ_SNDMORE);
    send_object(socket, std::move(refuse), 0);
    message_iterator iter(socket);
    GOOGLE_CHECK_EQ(0, iter.next().size());
    const zmq::message_t& answer = iter.next();
    if (answer.size() != 0)
        throw zmq::error_t(static_cast<int>(read_uint64(answer)));
}

void connection_manager::watch_input(zmq::socket_t& socket, const input_bounds& bounds)
{
    shared_->get_input_watch().watch(context_, socket, bounds);
}

void connection_manager::add_closure(closure* callback)
{
    zmq::socket_t& socket = get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kAddClosure, ZMQ_SNDMORE);
    send_uint64(socket, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(callback)), 0);
}

void connection_manager::run()
{
    termination_event_.wait();
}

void connection_manager::terminate()
{
    termination_event_.signal();
}

connection::connection() : index_(kFailedIndex) {}

connection::connection(std::shared_ptr<manager_link> link, std::uint64_t index) : link_(std::move(link)), index_(index)
{
}

bool connection::failed() const
{
    return index_ == kFailedIndex;
}

void connection::send_request(message_vector& frames, std::int64_t deadline_ms,
                              connection_manager::response_handler handler, bool direct)
{
    submit(frames, deadline_ms, std::move(handler), direct, false);
}

void connection::send_request_and_wait(message_vector& frames, std::int64_t deadline_ms,
                                       connection_manager::response_handler handler, sync_event& done)
{
    submit(frames, deadline_ms, std::move(handler), true, true);
    done.wait();
}

void connection::submit(message_vector& frames, std::int64_t deadline_ms, connection_manager::response_handler handler,
                        bool direct, bool waits_here)
{
    connection_manager* manager = link_ ? link_->manager.load() : nullptr;
    if (manager == nullptr)
        return;
    // The start is stamped here, so that time spent queueing counts against the deadline.
    const std::uint64_t start_ms = now_ms();
    bool sent = false;
    submission result;
    {
        client_state& state = manager->shared_->client;
        std::lock_guard<std::mutex> lock(state.mutex);
        if (index_ < state.connections.size() && state.connections[index_].socket != nullptr) {
            result =
                submit_request(state, index_, frames, deadline_ms, start_ms, std::move(handler), direct, waits_here);
            sent = true;
        }
    }
    if (sent) {
        if (result.tell_broker) {
            zmq::socket_t& socket = manager->get_frontend_socket();
            send_empty_message(socket, ZMQ_SNDMORE);
            send_char(socket, kPollClient, ZMQ_SNDMORE);
            send_uint64(socket, index_, 0);
        }
        if (result.reading)
            read_replies(*manager, index_, result.event_id);
        return;
    }
    zmq::socket_t& socket = manager->get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kSendRequest, ZMQ_SNDMORE);
    send_uint64(socket, index_, ZMQ_SNDMORE);
    send_object(socket, request_record{deadline_ms, start_ms, std::move(handler), direct},
                frames.empty() ? 0 : ZMQ_SNDMORE);
    send_message_vector(socket, frames, 0);
}

void connection::read_replies(connection_manager& manager, std::uint64_t index, std::uint64_t event_id)
{
    // Reads the connection's replies and completes their calls here, until this caller's
    // own has ended; then the broker reads for the calls still in flight, if any.
    client_state& state = manager.shared_->client;
    const int wake_fd = thread_wake_fd();
    struct completion
    {
        connection_manager::response_handler handler;
        connection_manager::status status;
        message_vector reply;
    };
    std::vector<completion> completions;
    for (;;) {
        bool done = false;
        bool tell_broker = false;
        bool drained = false; // the descriptor announces what comes next
        int fd = -1;
        int timeout_ms = -1;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            client_socket& connection = state.connections[index];
            if (connection.socket == nullptr) {
                // Closed meanwhile: the closer ended the calls and left the socket to this caller.
                connection.retired.reset();
                connection.caller_reads = false;
                state.reader_left.notify_all();
                return;
            }
            fd = connection.fd;
            auto mine = state.pending.find(event_id);
            if (connection.broker_reads || mine == state.pending.end()) {
                done = true; // the broker took over, or completes this call
            } else {
                message_vector reply;
                while (completions.size() < 64) {
                    if (!try_receive_frames(*connection.socket, reply)) {
                        drained = true;
                        break;
                    }
                    // Replies come from the network: anything malformed is dropped without a trace.
                    if (reply.size() >= 2 && reply[0].size() == 0 && reply[1].size() == 8) {
                        const std::uint64_t id = read_event_id(reply[1].data());
                        auto it = state.pending.find(id);
                        if (it != state.pending.end()) {
                            done = done || id == event_id;
                            forget_deadline(state, it->second, id);
                            completions.push_back(
                                completion{std::move(it->second.handler), connection_manager::DONE, std::move(reply)});
                            forget_pending(state, it);
                        }
                    }
                    reply.clear();
                    // With nothing else in flight, the next reader asks the socket first.
                    if (done && connection.in_flight == 0)
                        break;
                }
                mine = state.pending.find(event_id);
                if (!done && mine != state.pending.end() && mine->second.has_deadline) {
                    const std::uint64_t now = now_ms();
                    if (now >= mine->second.timeout_at) {
                        state.deadlines.erase(std::make_pair(mine->second.timeout_at, event_id));
                        completions.push_back(completion{std::move(mine->second.handler),
                                                         connection_manager::DEADLINE_EXCEEDED, message_vector()});
                        forget_pending(state, mine);
                        done = true;
                    } else {
                        const std::uint64_t wait = mine->second.timeout_at - now;
                        timeout_ms = wait > 1000000 ? 1000000 : static_cast<int>(wait);
                    }
                }
            }
            if (done) {
                connection.caller_reads = false;
                if (connection.in_flight > 0 && !connection.broker_reads) {
                    connection.broker_reads = true;
                    tell_broker = true;
                }
            }
        }
        // Every call in flight here waits as this one does: its handler is short.
        for (completion& item : completions) {
            message_iterator iter(item.reply, item.reply.empty() ? 0 : 2);
            item.handler(item.status, iter);
        }
        completions.clear();
        if (tell_broker) {
            zmq::socket_t& socket = manager.get_frontend_socket();
            send_empty_message(socket, ZMQ_SNDMORE);
            send_char(socket, kPollClient, ZMQ_SNDMORE);
            send_uint64(socket, index, 0);
        }
        if (done)
            return;
        if (!drained)
            continue;
        pollfd descriptors[2] = {pollfd{fd, POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
        while (::poll(descriptors, 2, timeout_ms) < 0 && errno == EINTR) {
        }
        if ((descriptors[1].revents & POLLIN) != 0)
            drain_wakes(wake_fd);
    }
}

void connection::close()
{
    connection_manager* manager = link_ ? link_->manager.load() : nullptr;
    if (manager == nullptr || failed())
        return;
    zmq::socket_t& socket = manager->get_frontend_socket();
    send_empty_message(socket, ZMQ_SNDMORE);
    send_char(socket, kDisconnect, ZMQ_SNDMORE);
    send_uint64(socket, index_, 0);
    index_ = kFailedIndex;
}

client_connection::client_connection(connection_manager* manager, std::uint64_t socket_index, std::string sender,
                                     std::string event_id, int peer_descriptor, std::string peer_address)
    : link_(manager->link_),
      socket_(manager->server_socket(socket_index)),
      socket_index_(socket_index),
      sender_(std::move(sender)),
      event_id_(std::move(event_id)),
      peer_descriptor_(peer_descriptor),
      peer_address_(std::move(peer_address))
{
}

void client_connection::reply(message_vector& frames) const
{
    if (socket_ == nullptr || link_->manager.load() == nullptr)
        return;
    bool unread = false;
    {
        std::lock_guard<std::mutex> lock(socket_->mutex);
        zmq::socket_t* socket = socket_->socket.get();
        if (socket == nullptr)
            return;
        send_string(*socket, sender_, ZMQ_SNDMORE);
        send_empty_message(*socket, ZMQ_SNDMORE);
        send_string(*socket, event_id_, frames.empty() ? 0 : ZMQ_SNDMORE);
        send_message_vector(*socket, frames, 0);
        // A send takes the socket's pending notifications, among them one of a request that
        // came meanwhile: the workers would sleep through that request unless told.
        unread = (socket->get(zmq::sockopt::events) & ZMQ_POLLIN) != 0;
        if (socket_->queue.empty())
            socket_->armed = !unread;
    }
    if (!unread)
        return;
    // The workers sleep on the descriptor whose notification the send took: one of them
    // is woken instead.
    connection_manager* manager = link_->manager.load();
    if (manager == nullptr)
        return;
    kick_worker(*manager->shared_);
}

} // namespace rpcz
