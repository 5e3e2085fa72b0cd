#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Corvane {

// A recursive mutex that hands itself to its waiters in the order they came. A thread that
// gives a plain mutex up and takes it again at once nearly always wins it back before a
// woken waiter runs: a long job that frees the lock between its batches would still keep
// every short request out until it ends.
class FairRecursiveMutex
{
public:
    FairRecursiveMutex() = default;
    FairRecursiveMutex(const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(mutex);
        if (owner == std::this_thread::get_id()) {
            ++depth;
            return;
        }
        const uint64_t ticket = nextTicket++;
        turn.wait(guard, [&] { return serving == ticket; });
        owner = std::this_thread::get_id();
        depth = 1;
    }

    bool try_lock()
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (owner == std::this_thread::get_id()) {
            ++depth;
            return true;
        }
        if (serving != nextTicket)
            return false;
        ++nextTicket;
        owner = std::this_thread::get_id();
        depth = 1;
        return true;
    }

    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (--depth > 0)
                return;
            owner = std::thread::id();
            ++serving;
        }
        turn.notify_all();
    }

    // The threads waiting for their turn now.
    uint64_t GetNumWaiting() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return nextTicket - serving - (owner == std::thread::id() ? 0 : 1);
    }

private:
    mutable std::mutex mutex;
    std::condition_variable turn;
    uint64_t nextTicket = 0;
    uint64_t serving = 0;
    std::thread::id owner;
    int depth = 0;
};

} // namespace Corvane
