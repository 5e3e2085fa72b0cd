#pragma once

#include <condition_variable>
#include <mutex>

namespace rpcz {

// A one-shot event: once signalled it stays signalled and every wait returns at once.
// signal() is the signaller's last access, so a waiter may destroy the event as soon as
// its own wait() has returned.
class sync_event
{
public:
    sync_event();
    sync_event(const sync_event&) = delete;
    sync_event& operator=(const sync_event&) = delete;

    void wait();
    void signal();
    // For a signaller that holds a share of the event's ownership: notifies after letting
    // go of the lock, so that the woken waiter need not wait for it before it returns.
    void signal_owned();

private:
    bool ready_;
    std::mutex mutex_;
    std::condition_variable condition_;
};

} // namespace rpcz
