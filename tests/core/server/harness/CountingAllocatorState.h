#pragma once

#include <atomic>
#include <cstdint>

namespace Corvane::Testing {

// What the counting allocator's window and its hooks share.
struct CountingAllocatorState
{
    static inline std::atomic<bool> open{false};
    static inline std::atomic<uint64_t> allocations{0};
    static inline std::atomic<bool> hooksInstalled{false};
    static bool& IsAudioOwner()
    {
        static thread_local bool owner = false;
        return owner;
    }
};

} // namespace Corvane::Testing
