/*
 * Exercises a memory pool and the TLSF allocator beneath it through fixed scenarios, a long
 * pseudo-random run and an eviction scenario. The pool keeps a count of free bytes beside the
 * allocator's own block structure, so the tests compare that count and also run an integrity check
 * after changing the pool. A request above the count throws std::bad_alloc, while one the
 * allocator cannot place gives null, and the loops that fill the pool accept both. In the last
 * test, objects that own pool memory go on a purge list, from which MakeRoom takes that memory
 * back.
 */
#include "DynamicObjectPoolManager.h"
#include "EngineContext.h"
#include "PoolObject.h"
#include "PrecacheMemoryPool.h"
#include "TlsfAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace Corvane
{
namespace
{
// Memory for pools that the test owns, 16-byte aligned like the C allocator's.
struct Memory
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 1000 becomes 1008. Having the base on 16 bytes lets a test produce misaligned memory just by
    // adding an offset of 4.
    explicit Memory(size_t size) : bytes(static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16))) {}
    ~Memory() { std::free(bytes); }
    uint8_t* bytes;
};

// What one live block costs the pool's count: its real size, which may exceed the request, plus
// the allocator's overhead per block. It has to be read before the block is freed.
int64_t Charge(void* pointer)
{
    return static_cast<int64_t>(tlsf_block_size(pointer) + tlsf_alloc_overhead());
}

bool IsAligned(const void* pointer, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(pointer) % alignment == 0;
}
} // namespace

// The usable figure is the block's size less 16 bytes: 1048576 - 16 = 1048560. The reserve is a
// 64th of that, 16383.75 cut down to 16383.
TEST(PrecacheMemoryPool, FiguresOfANewPool)
{
    PrecacheMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.Initialize(1048576));
    EXPECT_EQ(pool.GetUsableBytes(), 1048560);
    EXPECT_EQ(pool.GetFreeBytes(), 1048560);
    EXPECT_EQ(pool.GetReserveThreshold(), 16383);
    EXPECT_EQ(tlsf_size(), 6536u);

    // Ten bytes are raised to the smallest block, 24, and 8 bytes of overhead make the charge 32.
    // Freeing must give back that same 32, not the 10 that were asked for.
    void* small = pool.Allocate(10, 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(tlsf_block_size(small), 24u);
    EXPECT_EQ(pool.GetFreeBytes(), 1048560 - 32);
    pool.Free(small);
    EXPECT_EQ(pool.GetFreeBytes(), 1048560);

    pool.Free(nullptr);
    EXPECT_EQ(pool.GetFreeBytes(), 1048560);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    EXPECT_EQ(pool.CheckIntegrity(), 0);
}

// Two kinds of refusal are told apart here: a size above the free count throws, whereas a size
// within the count that cannot be placed, a zero size or an invalid alignment returns null.
// Neither kind may move the count.
TEST(PrecacheMemoryPool, RequestsBeyondTheFreeBytesThrowAndChangeNothing)
{
    PrecacheMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.Initialize(1 << 20));
    const int32_t free = pool.GetFreeBytes();
    EXPECT_THROW(pool.Allocate(static_cast<size_t>(free) + 1, 1), std::bad_alloc);
    // With the largest size_t, adding an alignment or a header would wrap round to a small number,
    // so the size has to be refused before such a sum can matter.
    EXPECT_THROW(pool.Allocate(SIZE_MAX, 16), std::bad_alloc);
    EXPECT_THROW(pool.Allocate(size_t(1) << 40, 1), std::bad_alloc);
    EXPECT_EQ(pool.GetFreeBytes(), free);
    EXPECT_EQ(pool.CheckIntegrity(), 0);

    // Exactly the free bytes cannot be served once the header is counted: null, no damage.
    EXPECT_EQ(pool.Allocate(static_cast<size_t>(free), 1), nullptr);
    EXPECT_EQ(pool.Allocate(0, 1), nullptr);
    EXPECT_EQ(pool.Allocate(64, 3), nullptr); // not a power of two
    EXPECT_EQ(pool.GetFreeBytes(), free);
    EXPECT_EQ(pool.CheckIntegrity(), 0);
}

// A block that fails to initialize still counts as present, with zero usable bytes. Allocations
// then throw instead of falling back to the heap, which serves only a pool that has no block.
TEST(PrecacheMemoryPool, MemoryThePoolCannotUseLeavesItWithoutAnAllocator)
{
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t size;
        const char* message;
    };
    // In the last case 16 bytes remain after the 6536 of the control structure, while the
    // allocator asks for at least 0x28, or 40: 16 of pool overhead and a smallest block of 24.
    const Case cases[] = {
        {"not 8-byte aligned", 4, 65536, "tlsf_create: Memory must be aligned to 8 bytes.\n"},
        {"smaller than the control structure", 0, 1000, "cannot hold the control structure"},
        {"no room for a block after the control structure", 0, 6536 + 16,
         "Memory size must be between 0x28 and 0x1000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Memory memory(70000);
        PrecacheMemoryPool pool(nullptr);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(pool.InitializeWith(memory.bytes + c.offset, c.size));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos);
        EXPECT_TRUE(pool.HasBlock());
        EXPECT_EQ(pool.GetUsableBytes(), 0);
        EXPECT_THROW(pool.Allocate(16, 1), std::bad_alloc);
        EXPECT_EQ(pool.Allocate(0, 1), nullptr);
    }

    // 0x80000000 is one more than the largest int32_t, the type in which the tests read the byte
    // figures. This size is refused before a block exists, so HasBlock stays false, unlike in the
    // cases above.
    PrecacheMemoryPool tooLarge(nullptr);
    EXPECT_FALSE(tooLarge.Initialize(0x80000000u));
    EXPECT_FALSE(tooLarge.HasBlock());
}

// Free has to tell by the pointer where memory came from, since the pool may gain its block
// between the allocation and the free. Heap memory is not charged, so the count stays put in both
// directions.
TEST(PrecacheMemoryPool, WithoutABlockAllocationsComeFromTheHeap)
{
    PrecacheMemoryPool pool(nullptr);
    void* pointer = pool.Allocate(1000, 64);
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(IsAligned(pointer, 64));
    std::memset(pointer, 0x5A, 1000);
    EXPECT_EQ(pool.GetFreeBytes(), 0);
    EXPECT_EQ(pool.GetUsableBytes(), 0);

    // Heap memory handed out before the pool got its block still goes back to the heap.
    ASSERT_TRUE(pool.Initialize(1 << 20));
    const int32_t free = pool.GetFreeBytes();
    pool.Free(pointer);
    EXPECT_EQ(pool.GetFreeBytes(), free);
    EXPECT_EQ(pool.CheckIntegrity(), 0);
}

// Random allocations and frees against a count of the charged bytes, with every block's
// contents checked so that overlapping blocks would show.
TEST(PrecacheMemoryPool, RandomSequencesKeepTheCountAndTheStructure)
{
    constexpr uint32_t kPoolBytes = 4 << 20;
    PrecacheMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.Initialize(kPoolBytes));
    const int32_t usable = pool.GetUsableBytes();

    struct Live
    {
        size_t size;
        uint8_t pattern;
    };
    std::map<uint8_t*, Live> live;
    int64_t charged = 0;
    // The fixed seed makes the sequence repeatable, so the step number in a failure message leads
    // back to the same state.
    std::mt19937 random(20240611);
    const size_t alignments[] = {1, 4, 8, 16, 64, 256, 4096};
    int refused = 0;

    const auto check = [](uint8_t* pointer, const Live& block) {
        for (size_t i = 0; i < block.size; ++i)
            if (pointer[i] != static_cast<uint8_t>(block.pattern + i))
                return false;
        return true;
    };

    for (int step = 0; step < 20000; ++step)
    {
        // The 55 to 45 lean towards allocating makes the pool fill up over time, which the
        // refusals counted below depend on. An empty map forces an allocation, as there is nothing
        // to free and the modulo by its size would divide by zero.
        const bool allocate = live.empty() || random() % 100 < 55;
        if (allocate)
        {
            const uint32_t roll = random() % 100;
            // Sixty in a hundred sizes are at most 256, thirty-five at most 32768 and five at most
            // 400000. The mix of small and large blocks fragments the pool.
            const size_t size = roll < 60   ? 1 + random() % 256
                                : roll < 95 ? 1 + random() % 32768
                                            : 1 + random() % 400000;
            const size_t alignment = alignments[random() % (sizeof alignments / sizeof alignments[0])];
            uint8_t* pointer = nullptr;
            try
            {
                pointer = static_cast<uint8_t*>(pool.Allocate(size, alignment));
            }
            catch (const std::bad_alloc&)
            {
                ++refused;
                continue;
            }
            if (pointer == nullptr)
            {
                ++refused;
                continue;
            }
            // Alignments below 8 still yield 8, the allocator's own granularity.
            ASSERT_TRUE(IsAligned(pointer, alignment < 8 ? 8 : alignment))
                << "size " << size << " alignment " << alignment;
            ASSERT_GE(tlsf_block_size(pointer), size);
            const Live block{size, static_cast<uint8_t>(random())};
            for (size_t i = 0; i < size; ++i)
                pointer[i] = static_cast<uint8_t>(block.pattern + i);
            charged += Charge(pointer);
            live[pointer] = block;
        }
        else
        {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_TRUE(check(it->first, it->second)) << "block at step " << step << " was overwritten";
            charged -= Charge(it->first);
            pool.Free(it->first);
            live.erase(it);
        }
        ASSERT_EQ(pool.GetFreeBytes(), usable - charged) << "step " << step;
        if (step % 500 == 0)
        {
            ASSERT_EQ(pool.CheckIntegrity(), 0) << "step " << step;
        }
    }
    // Without a refusal the run would not have covered a full or fragmented pool, and its other
    // checks would prove less.
    EXPECT_GT(refused, 0) << "the sequence should have run the pool full at times";
    for (auto& [pointer, block] : live)
    {
        ASSERT_TRUE(check(pointer, block));
        pool.Free(pointer);
    }
    EXPECT_EQ(pool.GetFreeBytes(), usable);
    EXPECT_EQ(pool.CheckIntegrity(), 0);

    // Everything coalesced again: a request of nearly the whole pool is served.
    void* whole = pool.Allocate(kPoolBytes / 32 * 30, 1);
    // The request is 4194304 / 32 * 30 = 3932160 bytes. TLSF searches by size class, here in steps
    // of 65536, and 60 of those steps make exactly this size, so rounding up to a class does not
    // push it past the single free block.
    EXPECT_NE(whole, nullptr);
    pool.Free(whole);
}

// Each request costs 208 bytes, 200 and the overhead. With 262144 bytes less the control
// structure, a little over 1200 of them fit.
TEST(PrecacheMemoryPool, ExhaustionAndRecovery)
{
    PrecacheMemoryPool pool(nullptr);
    ASSERT_TRUE(pool.Initialize(256 * 1024));
    std::vector<void*> blocks;
    for (;;)
    {
        void* block = nullptr;
        try
        {
            block = pool.Allocate(200, 8);
        }
        catch (const std::bad_alloc&)
        {
        }
        // A throw leaves the pointer null as well, so both ways of running out end the loop here.
        if (block == nullptr)
            break;
        blocks.push_back(block);
    }
    const size_t count = blocks.size();
    EXPECT_GT(count, 1000u);
    // The control structure's bytes count as free but are never handed out.
    EXPECT_LT(pool.GetFreeBytes(), 6536 + 208 + 32);
    EXPECT_EQ(pool.CheckIntegrity(), 0);

    // Freeing every other block leaves holes of exactly one request each.
    for (size_t i = 0; i < count; i += 2)
        pool.Free(blocks[i]);
    // The neighbours of a hole are still in use, so holes do not merge. Classes for such small
    // sizes are 8 bytes apart, and 200 lands exactly on one, so a hole of 200 is found again.
    for (size_t i = 0; i < count; i += 2)
    {
        blocks[i] = pool.Allocate(200, 8);
        ASSERT_NE(blocks[i], nullptr) << i;
    }
    for (void* block : blocks)
        pool.Free(block);
    EXPECT_EQ(pool.GetFreeBytes(), pool.GetUsableBytes());
    EXPECT_EQ(pool.CheckIntegrity(), 0);
}

// Drives the allocator without the pool around it, following one block as it grows, moves, shrinks
// and is released by a resize to zero.
TEST(TlsfAllocator, ResizeInPlaceMovedAndRefused)
{
    Memory memory(1 << 16);
    tlsf_t tlsf = tlsf_create_with_pool(memory.bytes, 1 << 16);
    ASSERT_NE(tlsf, nullptr);
    auto* first = static_cast<uint8_t*>(tlsf_malloc(tlsf, 100));
    std::memset(first, 7, 100);
    // The rest of the pool follows: growing stays in place.
    auto* grown = static_cast<uint8_t*>(tlsf_realloc(tlsf, first, 1000));
    EXPECT_EQ(grown, first);
    EXPECT_EQ(grown[99], 7);

    // This block takes the space right behind the grown one, so the next growth cannot extend in
    // place and has to copy.
    void* blocker = tlsf_malloc(tlsf, 64);
    auto* moved = static_cast<uint8_t*>(tlsf_realloc(tlsf, grown, 5000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, grown);
    EXPECT_EQ(moved[0], 7);
    EXPECT_EQ(moved[99], 7);

    // A size that cannot be served leaves the block as it was.
    EXPECT_EQ(tlsf_realloc(tlsf, moved, SIZE_MAX - 4), nullptr);
    EXPECT_EQ(moved[99], 7);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);

    auto* shrunk = static_cast<uint8_t*>(tlsf_realloc(tlsf, moved, 200));
    EXPECT_EQ(shrunk, moved);
    EXPECT_EQ(tlsf_realloc(tlsf, shrunk, 0), nullptr);
    tlsf_free(tlsf, blocker);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);

    // One free block over the whole pool again.
    int blocks = 0;
    // A used block adds 100 and a free one adds 1, so a total of 1 can only mean a single free
    // block and nothing in use.
    tlsf_walk_pool(
        tlsf_get_pool(tlsf), [](void*, size_t, int used, void* count) { *static_cast<int*>(count) += used ? 100 : 1; },
        &blocks);
    EXPECT_EQ(blocks, 1);
    testing::internal::CaptureStdout();
    tlsf_walk_pool(tlsf_get_pool(tlsf), nullptr, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" free size: "), std::string::npos);
}

namespace
{
// A pooled object that holds pool memory until it is purged.
class MemoryHolder : public PoolObject
{
public:
    // A refused allocation leaves the holder empty instead of failing the construction; callers
    // ask HoldsMemory to find out.
    MemoryHolder(EngineContext* engineContext, size_t bytes) : context(engineContext)
    {
        try
        {
            memory = context->GetPrecacheMemoryPool()->Allocate(bytes, 1);
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    // Purge takes the object off the purge list before its storage goes, so the manager keeps no
    // pointer to a destroyed holder.
    ~MemoryHolder() override { Purge(); }
    const char* GetPoolName() const override { return "MemoryHolder"; }
    EngineContext* GetContext() const override { return context; }
    // May run again on an empty holder, as it does when the destructor follows an earlier purge:
    // freeing null changes nothing, and clearing the pointer prevents a second free.
    void Purge() override
    {
        context->GetDynamicObjectPoolManager()->RemoveFromPurgeList(this);
        context->GetPrecacheMemoryPool()->Free(memory);
        memory = nullptr;
    }
    int32_t Load(const std::atomic<bool>&) override { return kLoadStateLoaded; }
    bool HoldsMemory() const { return memory != nullptr; }

private:
    EngineContext* context;
    void* memory = nullptr;
};
} // namespace

TEST(PrecacheMemoryPool, MakeRoomPurgesOldestFirstUntilTheReserveIsFree)
{
    EngineContext context(1);
    PrecacheMemoryPool& pool = *context.GetPrecacheMemoryPool();
    DynamicObjectPoolManager& manager = *context.GetDynamicObjectPoolManager();
    const int32_t threshold = pool.GetReserveThreshold();
    ASSERT_EQ(threshold, (1048576 - 16) / 64);

    // Declared after the context so that the holders are destroyed first, since their destructors
    // still reach the pool and the manager through it.
    std::vector<std::unique_ptr<MemoryHolder>> holders;
    while (pool.GetFreeBytes() > 45000)
        holders.push_back(std::make_unique<MemoryHolder>(&context, 20000));
    // From 1048560 free bytes, 51 holders of 20008 charged bytes leave 28152, and ten of 2008 then
    // leave 8072. That is below the reserve of 16383, so MakeRoom has work to do.
    while (pool.GetFreeBytes() > 10000)
    {
        auto holder = std::make_unique<MemoryHolder>(&context, 2000);
        if (!holder->HoldsMemory())
            break;
        holders.push_back(std::move(holder));
    }
    for (auto& holder : holders)
        manager.AddToPurgeList(holder.get());
    ASSERT_LT(pool.GetFreeBytes(), threshold);

    pool.MakeRoom();
    EXPECT_GE(pool.GetFreeBytes(), threshold);
    // Oldest first, and no more than needed: 20000-byte holders, a threshold of 16383.
    EXPECT_FALSE(holders[0]->HoldsMemory());
    // One purge gives 8072 + 20008 = 28080 free bytes, already above the reserve, so the second
    // holder must survive.
    EXPECT_TRUE(holders[1]->HoldsMemory());
    EXPECT_TRUE(holders.back()->HoldsMemory());
    EXPECT_TRUE(manager.IsInPurgeList(holders.back().get()));

    // With nothing left to purge it stops short of the reserve.
    manager.PurgeAll();
    std::vector<std::unique_ptr<MemoryHolder>> unlisted;
    // The piece is halved whenever it no longer fits, which fills the pool below the reserve
    // without an endless loop of refusals. These holders are kept off the purge list, so MakeRoom
    // has no candidate and must return all the same.
    for (size_t piece = 1 << 19; piece >= 64 && pool.GetFreeBytes() >= threshold;)
    {
        auto holder = std::make_unique<MemoryHolder>(&context, piece);
        if (holder->HoldsMemory())
            unlisted.push_back(std::move(holder));
        else
            piece /= 2;
    }
    ASSERT_LT(pool.GetFreeBytes(), threshold);
    pool.MakeRoom();
    EXPECT_LT(pool.GetFreeBytes(), threshold);
}
} // namespace Corvane
