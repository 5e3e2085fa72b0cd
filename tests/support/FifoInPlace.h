#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Corvane::Testing {

// A FIFO made where a reader expects a file, for the readers that must refuse it at once.
// A reader that waits on it instead (in open, for a writer that never comes) would hang
// its test: once a generous bound has passed, a thread of its own opens the FIFO's other
// end again and again, so that the reader meets the end of an empty file and the test
// goes on to fail on Stop. A reader of another process is freed the same way.
class FifoInPlace
{
public:
    // Far above what refusing a file takes, also sanitized on a loaded machine; only a
    // reader that waits on the FIFO ever reaches it.
    static constexpr int kBoundSeconds = 30;

    // Replaces whatever lies at path (a file, nothing) with the FIFO.
    explicit FifoInPlace(std::string path);
    ~FifoInPlace();
    FifoInPlace(const FifoInPlace&) = delete;
    FifoInPlace& operator=(const FifoInPlace&) = delete;

    bool IsMade() const { return made; }
    // Ends the freeing; true when the bound had passed, that is a reader was left waiting.
    bool Stop();

private:
    const std::string path;
    bool made = false;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    bool boundPassed = false;
    std::thread thread;
};

} // namespace Corvane::Testing
