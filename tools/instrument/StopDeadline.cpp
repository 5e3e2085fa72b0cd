/*
 * Starts a thread that waits for the bound or for the destructor, which sets the flag, wakes it
 * and joins it.
 */
#include "StopDeadline.h"

#include <utility>

namespace Tessary::Instrument {

StopDeadline::StopDeadline(std::chrono::milliseconds bound, std::function<void()> expired)
{
    watch = std::thread([this, bound, expired = std::move(expired)] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate catches a stop that ended before this wait began.
        if (stopped.wait_for(lock, bound, [this] { return done; }))
            return;
        lock.unlock();
        expired();
    });
}

StopDeadline::~StopDeadline()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    stopped.notify_all();
    watch.join();
}

} // namespace Tessary::Instrument
