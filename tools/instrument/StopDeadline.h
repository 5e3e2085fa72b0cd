#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Tessary::Instrument {

// Bounds a stop: when the stop has not finished within the bound, expired runs on a thread
// of its own. A request handler that waits for ever (for a lock, say) keeps the server's
// threads from ending, and without a bound the process would stay after it said it was
// stopping. The stop is over when the deadline goes out of scope.
class StopDeadline
{
public:
    StopDeadline(std::chrono::milliseconds bound, std::function<void()> expired);
    ~StopDeadline();
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

private:
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread watch;
};

} // namespace Tessary::Instrument
