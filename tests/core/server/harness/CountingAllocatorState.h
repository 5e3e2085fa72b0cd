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
    static inline std::atomic<uint64_t> locks{0};
    static inline std::atomic<bool> hooksInstalled{false};
    // An audio owner thread other than the window's own; none by default.
    static inline std::atomic<std::thread::id> ownerThread{std::thread::id()};
    // The mutexes and condition variables seen waiting inside the audio threads' block
    // barriers, so that their later calls skip the stack walk. Learnt afresh in every window:
    // the addresses of a destroyed engine's barriers may be reused.
    static constexpr int kBarrierObjects = 64;
    static inline std::atomic<const void*> barrierObjects[kBarrierObjects]{};

    static bool& IsAudioOwner()
    {
        static thread_local bool owner = false;
        return owner;
    }
    static void ResetCounts()
    {
        allocations.store(0);
        locks.store(0);
        for (auto& object : barrierObjects)
            object.store(nullptr);
    }
};

} // namespace Corvane::Testing
