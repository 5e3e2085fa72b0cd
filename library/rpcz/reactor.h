#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <zmq.h>

namespace zmq {
class socket_t;
}

namespace rpcz {

class closure;

// The broker's event loop: polls its sockets, runs the closure of each socket that became
// readable (each closure reads one message) and runs one-shot timer closures at absolute
// times on the clock of now_ms(). Used only on the thread that runs loop().
class reactor
{
public:
    reactor();
    reactor(const reactor&) = delete;
    reactor& operator=(const reactor&) = delete;
    // Closes every socket and deletes every closure, including timers that never ran.
    ~reactor();

    // Takes ownership of both.
    void add_socket(zmq::socket_t* socket, closure* readable);
    // A plain descriptor, such as the notification descriptor of a socket that other
    // threads use too; the closure runs whenever it is readable. Takes ownership of the
    // closure, not of the descriptor.
    void add_descriptor(int fd, closure* readable);
    // Runs the descriptor's closure in the next round whether it is readable or not: for a
    // closure that left work behind, which the descriptor does not announce again.
    void run_again(int fd);
    // Forgets a descriptor and deletes its closure; safe from inside any closure.
    void remove_descriptor(int fd);

    // A socket that holds requests which it could not send yet: while enabled, its writable
    // closure runs whenever the socket can take a message. Takes ownership of the closure.
    void set_writable_closure(zmq::socket_t* socket, closure* writable);
    void enable_writable(zmq::socket_t* socket, bool enabled);

    // Closes and forgets one socket with its closures; safe from inside any closure.
    void close_socket(zmq::socket_t* socket);

    // Takes ownership until the closure runs; the closure must be one-shot.
    void run_closure_at(std::uint64_t timestamp_ms, closure* callback);
    // Deletes a closure that has not run yet, so that it never runs; one that ran or was
    // cancelled before is not looked for (the pointer may be reused since).
    void cancel_closure_at(std::uint64_t timestamp_ms, closure* callback);

    // 0 after set_should_quit(), -1 when the ZeroMQ context was terminated.
    int loop();
    void set_should_quit();

private:
    struct entry
    {
        zmq::socket_t* socket;
        closure* readable;
        closure* writable;
        bool writable_enabled;
        int fd = -1; // a descriptor entry when socket is null
        bool again = false;
    };

    entry* find(zmq::socket_t* socket);
    static bool live(const entry& item) { return item.socket != nullptr || item.fd >= 0; }
    void rebuild_poll_items();
    // Runs the due timers and answers the poll time-out.
    long process_closure_run_map();

    bool should_quit_;
    bool is_dirty_;
    std::vector<entry> sockets_;
    std::vector<zmq_pollitem_t> pollitems_;
    std::map<std::uint64_t, std::vector<closure*>> closure_run_map_;
};

} // namespace rpcz
