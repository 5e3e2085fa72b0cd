/*
 * Opens and closes the counting window by setting shared atomics that the allocation and lock
 * hooks read, and reads the totals back. The counts outlive the window, until the next one resets
 * them.
 */
#include "CountingAllocator.h"

#include "CountingAllocatorState.h"

namespace Corvane::Testing {

CountingAllocator::AudioThreadWindow::AudioThreadWindow()
{
    CountingAllocatorState::ResetCounts();
    CountingAllocatorState::IsAudioOwner() = true;
    // Opened last, so the hooks never add to counts that are still to be cleared.
    CountingAllocatorState::open.store(true);
}

CountingAllocator::AudioThreadWindow::AudioThreadWindow(std::thread::id ownerThread)
{
    CountingAllocatorState::ResetCounts();
    CountingAllocatorState::ownerThread.store(ownerThread);
    CountingAllocatorState::open.store(true);
}

CountingAllocator::AudioThreadWindow::~AudioThreadWindow()
{
    // Closed before the owner marks are cleared; both kinds of mark are reset, whichever
    // constructor ran.
    CountingAllocatorState::open.store(false);
    CountingAllocatorState::IsAudioOwner() = false;
    CountingAllocatorState::ownerThread.store(std::thread::id());
}

uint64_t CountingAllocator::GetAudioThreadAllocations()
{
    return CountingAllocatorState::allocations.load();
}

uint64_t CountingAllocator::GetAudioThreadLocks()
{
    return CountingAllocatorState::locks.load();
}

AudioThreadCounts CountingAllocator::GetAudioThreadCounts()
{
    return AudioThreadCounts{GetAudioThreadAllocations(), GetAudioThreadLocks()};
}

bool CountingAllocator::AreHooksInstalled()
{
    return CountingAllocatorState::hooksInstalled.load();
}

} // namespace Corvane::Testing
