#include "CountingAllocator.h"

#include "CountingAllocatorState.h"

namespace Corvane::Testing {

CountingAllocator::AudioThreadWindow::AudioThreadWindow()
{
    CountingAllocatorState::allocations.store(0);
    CountingAllocatorState::IsAudioOwner() = true;
    CountingAllocatorState::open.store(true);
}

CountingAllocator::AudioThreadWindow::AudioThreadWindow(std::thread::id ownerThread)
{
    CountingAllocatorState::allocations.store(0);
    CountingAllocatorState::ownerThread.store(ownerThread);
    CountingAllocatorState::open.store(true);
}

CountingAllocator::AudioThreadWindow::~AudioThreadWindow()
{
    CountingAllocatorState::open.store(false);
    CountingAllocatorState::IsAudioOwner() = false;
    CountingAllocatorState::ownerThread.store(std::thread::id());
}

uint64_t CountingAllocator::GetAudioThreadAllocations()
{
    return CountingAllocatorState::allocations.load();
}

bool CountingAllocator::AreHooksInstalled()
{
    return CountingAllocatorState::hooksInstalled.load();
}

} // namespace Corvane::Testing
