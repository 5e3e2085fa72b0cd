// The global allocation functions of a test program that counts the allocations of
// real-time code (CountingAllocator.h). Only the test programs that list this file get
// them.
#include <cstdlib>
#include <new>

#include "AudioThread.h"
#include "CountingAllocatorState.h"

namespace {

using Corvane::Testing::CountingAllocatorState;

struct Installed
{
    Installed() { CountingAllocatorState::hooksInstalled.store(true); }
} installed;

void Count()
{
    if (CountingAllocatorState::open.load(std::memory_order_relaxed)
        && (CountingAllocatorState::IsAudioOwner() || Corvane::AudioThread::GetCurrentAudioThread() != nullptr
            || std::this_thread::get_id() == CountingAllocatorState::ownerThread.load(std::memory_order_relaxed)))
        CountingAllocatorState::allocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(std::size_t size)
{
    Count();
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    Count();
    const std::size_t bytes = size != 0 ? size : 1;
    const std::size_t align = std::max(std::size_t(alignment), sizeof(void*));
    void* memory = std::aligned_alloc(align, (bytes + align - 1) / align * align);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
