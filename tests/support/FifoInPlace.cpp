#include "FifoInPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <utility>

namespace Corvane::Testing {

namespace {
// Between two openings of the other end, once the bound has passed.
constexpr auto kFreeingPause = std::chrono::milliseconds(20);
} // namespace

FifoInPlace::FifoInPlace(std::string fifoPath) : path(std::move(fifoPath))
{
    std::remove(path.c_str());
    made = ::mkfifo(path.c_str(), 0666) == 0;
    if (!made)
        return;
    thread = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex);
        if (stopped.wait_for(lock, std::chrono::seconds(kBoundSeconds), [this] { return stopping; }))
            return;
        boundPassed = true;
        // Opening for reading and writing never waits; a reader waiting in open goes on and
        // reads the end of the FIFO once it is closed again.
        while (!stopped.wait_for(lock, kFreeingPause, [this] { return stopping; })) {
            const int end = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0)
                ::close(end);
        }
    });
}

FifoInPlace::~FifoInPlace()
{
    Stop();
}

bool FifoInPlace::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stopped.notify_all();
    if (thread.joinable())
        thread.join();
    return boundPassed;
}

} // namespace Corvane::Testing
