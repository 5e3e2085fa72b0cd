#pragma once

#include <cstdint>
#include <thread>

namespace Corvane::Testing {

// Counts the allocations that real-time code makes. A test program that links
// CountingAllocatorHooks.cpp replaces the global operator new and delete; while a window is
// open they count every allocation made on the thread that opened it (the audio owner
// thread, which renders the blocks) and on the engine's synthesis and mixer threads.
class CountingAllocator
{
public:
    // Opens the window on the calling thread; the count starts at 0.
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
    // Whether the hooks are linked into this program at all.
    static bool AreHooksInstalled();
};

} // namespace Corvane::Testing
