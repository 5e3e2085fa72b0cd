/*
 * Runs closures on one thread when ZeroMQ sockets or plain descriptors become ready and when
 * timers come due. Adding or closing an entry, or switching its writable interest, only marks the
 * set dirty; the next round of loop() rebuilds the poll items from it, runs due timers, polls for
 * as long as the next timer allows, then runs the closures of what is ready. Entry i and poll item
 * i describe the same thing between rebuilds, which is why entries are only appended or blanked in
 * between. Sockets and closures handed over belong to the reactor.
 */
#include "rpcz/reactor.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <google/protobuf/stubs/logging.h>
#include <zmq.hpp>

#include "rpcz/clock.h"
#include "rpcz/closure.h"

namespace rpcz {

reactor::reactor() : should_quit_(false), is_dirty_(false) {}

reactor::~reactor()
{
    for (entry& item : sockets_) {
        delete item.socket;
        delete item.readable;
        delete item.writable;
    }
    // Timers that never came due are deleted without being run.
    for (auto& due : closure_run_map_)
        for (closure* callback : due.second)
            delete callback;
}

void reactor::add_socket(zmq::socket_t* socket, closure* readable)
{
    sockets_.push_back(entry{socket, readable, nullptr, false});
    is_dirty_ = true;
}

// The descriptor stays the caller's: the reactor deletes the closure but never closes fd.
void reactor::add_descriptor(int fd, closure* readable)
{
    entry item{nullptr, readable, nullptr, false};
    item.fd = fd;
    sockets_.push_back(item);
    is_dirty_ = true;
}

void reactor::run_again(int fd)
{
    for (entry& item : sockets_)
        if (item.socket == nullptr && item.fd == fd)
            item.again = true;
}

void reactor::remove_descriptor(int fd)
{
    for (entry& item : sockets_) {
        if (item.socket == nullptr && item.fd == fd) {
            delete item.readable;
            item = entry{nullptr, nullptr, nullptr, false};
            is_dirty_ = true;
        }
    }
}

reactor::entry* reactor::find(zmq::socket_t* socket)
{
    // Holes and descriptor entries have a null socket too, so a search for null would match one of
    // them.
    if (socket == nullptr)
        return nullptr;
    for (entry& item : sockets_)
        if (item.socket == socket)
            return &item;
    return nullptr;
}

void reactor::set_writable_closure(zmq::socket_t* socket, closure* writable)
{
    entry* item = find(socket);
    // Ownership passes even when the socket is unknown, so the closure is deleted here and the
    // caller must not use it again.
    if (item == nullptr) {
        delete writable;
        return;
    }
    delete item->writable;
    item->writable = writable;
}

// Polling is level-triggered: while this is on and the socket can take a message, zmq_poll returns
// at once, so leave it on only while there is something to send.
void reactor::enable_writable(zmq::socket_t* socket, bool enabled)
{
    entry* item = find(socket);
    if (item != nullptr && item->writable_enabled != enabled) {
        item->writable_enabled = enabled;
        is_dirty_ = true;
    }
}

void reactor::close_socket(zmq::socket_t* socket)
{
    // The entry stays as a hole until the next rebuild, so that a loop round that is
    // walking the poll items never reaches a deleted closure.
    entry* item = find(socket);
    if (item == nullptr)
        return;
    delete item->socket;
    delete item->readable;
    delete item->writable;
    *item = entry{nullptr, nullptr, nullptr, false};
    is_dirty_ = true;
}

void reactor::run_closure_at(std::uint64_t timestamp_ms, closure* callback)
{
    closure_run_map_[timestamp_ms].push_back(callback);
}

// Needs the same timestamp that run_closure_at was given. Once the callback has come due its
// bucket is gone, and this does nothing.
void reactor::cancel_closure_at(std::uint64_t timestamp_ms, closure* callback)
{
    auto bucket = closure_run_map_.find(timestamp_ms);
    if (bucket == closure_run_map_.end())
        return;
    auto& callbacks = bucket->second;
    auto found = std::find(callbacks.begin(), callbacks.end(), callback);
    if (found == callbacks.end())
        return;
    callbacks.erase(found);
    delete callback;
    // An empty bucket left behind would still set the next poll's timeout and wake the loop for
    // nothing.
    if (callbacks.empty())
        closure_run_map_.erase(bucket);
}

void reactor::set_should_quit()
{
    should_quit_ = true;
}

void reactor::rebuild_poll_items()
{
    std::vector<entry> live;
    live.reserve(sockets_.size());
    for (const entry& item : sockets_)
        if (reactor::live(item))
            live.push_back(item);
    sockets_.swap(live);

    pollitems_.clear();
    for (const entry& item : sockets_) {
        zmq_pollitem_t pollitem{};
        pollitem.socket = item.socket != nullptr ? item.socket->handle() : nullptr;
        pollitem.fd = item.socket != nullptr ? 0 : item.fd;
        pollitem.events = ZMQ_POLLIN | (item.writable_enabled ? ZMQ_POLLOUT : 0);
        pollitem.revents = 0;
        pollitems_.push_back(pollitem);
    }
}

long reactor::process_closure_run_map()
{
    const std::uint64_t now = now_ms();
    // The due entries leave the map before any of them runs: a closure may add timers.
    std::vector<closure*> due;
    // Timers due exactly now are included: with now 1000 and timers at 990, 1000 and 1001, the
    // first two run and the result is a wait of 1 ms.
    auto end = closure_run_map_.upper_bound(now);
    for (auto it = closure_run_map_.begin(); it != end; ++it)
        due.insert(due.end(), it->second.begin(), it->second.end());
    closure_run_map_.erase(closure_run_map_.begin(), end);
    // The reactor drops its pointer here without deleting it, unlike socket closures, which it
    // keeps for further runs.
    for (closure* callback : due)
        callback->run();

    // -1 lets zmq_poll wait without limit.
    if (closure_run_map_.empty())
        return -1;
    const std::uint64_t next = closure_run_map_.begin()->first;
    // A closure just run may have added a timer that is already due; 0 keeps the poll from
    // blocking, and the next round runs it.
    if (next <= now)
        return 0;
    const std::uint64_t wait = next - now;
    // A longer wait is cut to INT_MAX ms; the poll then ends early and the next round works out
    // the rest.
    return wait > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<long>(wait);
}

int reactor::loop()
{
    while (!should_quit_) {
        if (is_dirty_) {
            rebuild_poll_items();
            is_dirty_ = false;
        }
        long poll_timeout = process_closure_run_map();
        // Cleared beforehand so that after a failed poll that does not end the loop, no entry
        // looks ready.
        for (zmq_pollitem_t& pollitem : pollitems_)
            pollitem.revents = 0;
        for (const entry& item : sockets_)
            if (item.again)
                poll_timeout = 0;
        const int rc = zmq_poll(pollitems_.data(), static_cast<int>(pollitems_.size()), poll_timeout);
        if (rc == -1) {
            const int zmq_err = zmq_errno();
            GOOGLE_CHECK_NE(zmq_err, 14);
            if (zmq_err == ETERM)
                return -1;
        }
        // Indexes, not iterators: a closure may add sockets (appended beyond the poll
        // items of this round) or close them (left as holes until the next rebuild).
        const size_t count = pollitems_.size();
        for (size_t i = 0; i < count; ++i) {
            const short revents = pollitems_[i].revents;
            const bool again = sockets_[i].again;
            if (revents == 0 && !again)
                continue;
            pollitems_[i].revents = 0;
            // Cleared before the closure runs, so that a run_again made from inside it holds for
            // the next round.
            sockets_[i].again = false;
            if (((revents & ZMQ_POLLIN) != 0 || again) && sockets_[i].readable != nullptr)
                sockets_[i].readable->run();
            // Read afresh from the entry, since the readable closure may have closed the socket or
            // switched writing off although revents still has ZMQ_POLLOUT.
            if ((revents & ZMQ_POLLOUT) != 0 && sockets_[i].writable_enabled && sockets_[i].writable != nullptr)
                sockets_[i].writable->run();
        }
    }
    return 0;
}

} // namespace rpcz
