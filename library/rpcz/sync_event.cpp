#include "rpcz/sync_event.h"

#include "rpcz/clock.h"

namespace rpcz {

sync_event::sync_event() : ready_(false) {}

void sync_event::wait()
{
    const auto spin_end = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    while (!ready_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spin_end) {
    }
    // Taken even when the event was seen signalled: the signaller may still hold the lock,
    // and the event must outlive that.
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return ready_.load(std::memory_order_relaxed); });
}

void sync_event::signal()
{
    // Notified under the lock: the waiter cannot return, and destroy the event, before
    // the notification is done.
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = true;
    condition_.notify_all();
}

} // namespace rpcz
