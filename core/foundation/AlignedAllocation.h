#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace Corvane {

// Base of classes whose objects are allocated on an alignment boundary (64 bytes unless
// said otherwise): the engine's real-time structures keep their per-lane data and their
// records on cache lines of their own.
template <typename Derived, std::size_t Alignment = 64>
class AlignedAllocation
{
public:
    static constexpr std::size_t kAlignment = Alignment;

    static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t(Alignment)); }
    static void* operator new[](std::size_t size) { return ::operator new[](size, std::align_val_t(Alignment)); }
    static void operator delete(void* pointer) noexcept { ::operator delete(pointer, std::align_val_t(Alignment)); }
    static void operator delete[](void* pointer) noexcept { ::operator delete[](pointer, std::align_val_t(Alignment)); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

struct AlignedMemoryDeleter
{
    std::size_t alignment = 16;
    void operator()(unsigned char* pointer) const { ::operator delete(pointer, std::align_val_t(alignment)); }
};

// A block of raw memory on an alignment boundary, allocated once and owned. Its size is
// rounded up to a multiple of the alignment; a block of size 0 still has an address.
class AlignedMemoryBlock
{
public:
    AlignedMemoryBlock() = default;
    AlignedMemoryBlock(std::size_t bytes, std::size_t alignment)
        : size(RoundUp(bytes, alignment)),
          memory(static_cast<unsigned char*>(::operator new(size, std::align_val_t(alignment))),
                 AlignedMemoryDeleter{alignment})
    {
    }

    static std::size_t RoundUp(std::size_t bytes, std::size_t alignment)
    {
        return (bytes + alignment - 1) / alignment * alignment;
    }

    void* Get() const { return memory.get(); }
    std::size_t GetSize() const { return size; }
    bool IsAllocated() const { return memory != nullptr; }

private:
    std::size_t size = 0;
    std::unique_ptr<unsigned char, AlignedMemoryDeleter> memory;
};

} // namespace Corvane
