#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace Corvane::Testing {

// Swaps two entries of the file system (a folder and a link, say) back and forth in one
// atomic step each time, on a thread of its own and as fast as the system lets it, until
// stopped: what someone who may write there does between a check of a path and its use.
class EntrySwapper
{
public:
    EntrySwapper(std::string first, std::string second);
    ~EntrySwapper();
    EntrySwapper(const EntrySwapper&) = delete;
    EntrySwapper& operator=(const EntrySwapper&) = delete;

    // Stops and answers how many swaps were made.
    int Stop();

private:
    const std::string first;
    const std::string second;
    std::atomic<bool> stopping{false};
    std::atomic<int> swaps{0};
    std::thread thread;
};

} // namespace Corvane::Testing
