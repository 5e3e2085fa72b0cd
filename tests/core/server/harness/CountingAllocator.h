#pragma once

#include <cstdint>
#include <ostream>
#include <thread>

namespace Corvane::Testing {

// What real-time code did in a window that it must not do: allocations, and calls that
// lock or wait (blocking mutex, reader-writer and spin locks, condition and semaphore waits,
// joins, sleeps and yields; try-locks never wait and do not count).
struct AudioThreadCounts
{
    uint64_t allocations = 0;
    uint64_t locks = 0;

    AudioThreadCounts& operator+=(const AudioThreadCounts& other)
    {
        allocations += other.allocations;
        locks += other.locks;
        return *this;
    }
    bool operator==(const AudioThreadCounts& other) const
    {
        return allocations == other.allocations && locks == other.locks;
    }
    bool operator!=(const AudioThreadCounts& other) const { return !(*this == other); }
    bool IsRealTimeSafe() const { return allocations == 0 && locks == 0; }
};

inline std::ostream& operator<<(std::ostream& stream, const AudioThreadCounts& counts)
{
    return stream << counts.allocations << " allocations, " << counts.locks << " locks or waits";
}

// Counts the allocations, locks and waits of real-time code. A test program that links
// CountingAllocatorHooks.cpp replaces the global operator new and delete and the blocking
// lock and wait functions of the threads library; while a window is open they count every
// call made on the thread that opened it (the audio owner thread, which renders the blocks)
// and on the engine's synthesis and mixer threads. What waits by the engine's design is left
// out: the barriers at which those threads meet the owner thread every block, the
// process-wide fixed-cost mutex and the release of an engine call's completion semaphore
// (CountingAllocatorHooks.cpp says how). On a driver's thread (the second window
// constructor) locks count only inside the block entry. Each lock site is printed once per
// program, with its call stack, to standard error.
class CountingAllocator
{
public:
    // Opens the window on the calling thread; the counts start at 0.
    class AudioThreadWindow
    {
    public:
        AudioThreadWindow();
        // Counts on the given thread in place of the calling one: the audio owner thread of
        // a running driver, which renders the blocks while the test drives it from outside.
        explicit AudioThreadWindow(std::thread::id ownerThread);
        ~AudioThreadWindow();
        AudioThreadWindow(const AudioThreadWindow&) = delete;
        AudioThreadWindow& operator=(const AudioThreadWindow&) = delete;
    };

    // Allocations counted in the last window (so far, while one is open).
    static uint64_t GetAudioThreadAllocations();
    // Blocking lock and wait calls counted in the last window (so far, while one is open).
    static uint64_t GetAudioThreadLocks();
    // Both counts of the last window.
    static AudioThreadCounts GetAudioThreadCounts();
    // Whether the hooks are linked into this program at all.
    static bool AreHooksInstalled();
};

} // namespace Corvane::Testing
