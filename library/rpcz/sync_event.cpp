#include "rpcz/sync_event.h"

namespace rpcz {

sync_event::sync_event() : ready_(false) {}

void sync_event::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return ready_; });
}

void sync_event::signal()
{
    // Notified under the lock: the waiter cannot return, and destroy the event, before
    // the notification is done.
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = true;
    condition_.notify_all();
}

void sync_event::signal_owned()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
    }
    condition_.notify_all();
}

} // namespace rpcz
