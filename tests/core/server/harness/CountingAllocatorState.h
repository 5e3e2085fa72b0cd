#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace Corvane::Testing {

// What the counting allocator's window and its hooks share.
struct CountingAllocatorState
{
    static inline std::atomic<bool> open{false};
    static inline std::atomic<uint64_t> allocations{0};
    static inline std::atomic<bool> hooksInstalled{false};
    // An audio owner thread other than the window's own; none by default.
    static inline std::atomic<std::thread::id> ownerThread{std::thread::id()};
    static bool& IsAudioOwner()
    {
        static thread_local bool owner = false;
        return owner;
    }
};

} // namespace Corvane::Testing
