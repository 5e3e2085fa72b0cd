/*
 * Serves allocations from caller memory without walking lists. A request is rounded, mapped to a
 * first and a second level index, and the two bitmaps yield a non-empty list whose head is sure to
 * fit; the surplus is split off and filed again. Freeing joins a block with its free physical
 * neighbours before filing it, so two free blocks do not stay side by side. All state lies in the
 * Control structure and in the pools, and size words, back pointers, links and bitmaps must change
 * together.
 */
#include "TlsfAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Corvane
{
namespace
{
constexpr int kAlignSizeLog2 = 3;
constexpr size_t kAlignSize = size_t(1) << kAlignSizeLog2;

// Second-level lists per first-level class, as a power of two.
constexpr int kSlIndexCountLog2 = 5;
constexpr int kSlIndexCount = 1 << kSlIndexCountLog2;
// Blocks stay below 2^kFlIndexMax bytes.
constexpr int kFlIndexMax = 32;
// Sizes below 2^kFlIndexShift all fall into first-level class 0.
constexpr int kFlIndexShift = kSlIndexCountLog2 + kAlignSizeLog2;
// Class 0 covers sizes below 256; classes 1 to 24 cover one power of two each, from 2^8 to 2^31.
constexpr int kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr size_t kSmallBlockSize = size_t(1) << kFlIndexShift;

// Bit 0 of a size word: this block is free; bit 1: the previous physical block is free.
constexpr size_t kBlockFreeBit = 1;
constexpr size_t kBlockPrevFreeBit = 2;
// Block sizes are multiples of 8, so the low bits of the size word are free to carry these flags.
constexpr size_t kBlockFlagBits = kBlockFreeBit | kBlockPrevFreeBit;

// The previous-block pointer lies in the last word of the previous block and is valid
// only while that block is free; the free-list links exist only in free blocks.
struct BlockHeader
{
    BlockHeader* prevPhysBlock;
    size_t size;
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

// Only the size word is overhead of a block in use.
constexpr size_t kBlockHeaderOverhead = sizeof(size_t);
// From a header to the user's memory: past the previous-block pointer and the size.
constexpr size_t kBlockStartOffset = offsetof(BlockHeader, size) + sizeof(size_t);
// A free block must hold its links; its previous-block pointer lies in the next block.
constexpr size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr size_t kBlockSizeMax = size_t(1) << kFlIndexMax;
// The first block's size word and the zero-size block that ends the pool.
constexpr size_t kPoolOverhead = 2 * kBlockHeaderOverhead;

struct Control
{
    // Every empty list points here, so list code needs no null tests.
    BlockHeader blockNull;
    // Bit i is set exactly while slBitmap[i] is not zero, and bit j of slBitmap[i] exactly while
    // blocks[i][j] holds a block. The search goes by these bits alone.
    uint32_t flBitmap;
    uint32_t slBitmap[kFlIndexCount];
    BlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};

static_assert(sizeof(size_t) == 8, "the block layout assumes 64-bit words");
static_assert(sizeof(BlockHeader) == 32, "block header of four 64-bit words");
static_assert(kBlockStartOffset == 16, "user memory starts 16 bytes after the header");
static_assert(kBlockSizeMin == 24, "smallest block");
static_assert(kFlIndexCount == 25, "first-level classes");
// 32 bytes of blockNull, 104 of bitmaps and 25 * 32 * 8 = 6400 of list heads. The sum is a
// multiple of 8, so a pool right behind the structure is aligned.
static_assert(sizeof(Control) == 6536, "control structure size");

// Index of the lowest set bit. The test is needed because __builtin_ctz is undefined for 0.
int Ffs(uint32_t word)
{
    return word == 0 ? -1 : __builtin_ctz(word);
}

int Fls(size_t size)
{
    return size == 0 ? -1 : 63 - __builtin_clzll(static_cast<unsigned long long>(size));
}

// The mask needs align to be a power of two: 100 with 8 gives 107 & ~7 = 104.
size_t AlignUp(size_t x, size_t align)
{
    return (x + (align - 1)) & ~(align - 1);
}

size_t AlignDown(size_t x, size_t align)
{
    return x - (x & (align - 1));
}

char* AlignPtr(char* pointer, size_t align)
{
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(pointer) + (align - 1)) & ~(uintptr_t(align) - 1);
    return reinterpret_cast<char*>(aligned);
}

bool IsAligned(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) % kAlignSize == 0;
}

size_t BlockSize(const BlockHeader* block)
{
    return block->size & ~kBlockFlagBits;
}

// Keeps both flag bits, so on a header laid over old memory they stay arbitrary until the caller
// sets them.
void SetBlockSize(BlockHeader* block, size_t size)
{
    block->size = size | (block->size & kBlockFlagBits);
}

bool IsLast(const BlockHeader* block)
{
    return BlockSize(block) == 0;
}

bool IsFree(const BlockHeader* block)
{
    return (block->size & kBlockFreeBit) != 0;
}

void SetFree(BlockHeader* block)
{
    block->size |= kBlockFreeBit;
}

void SetUsed(BlockHeader* block)
{
    block->size &= ~kBlockFreeBit;
}

bool IsPrevFree(const BlockHeader* block)
{
    return (block->size & kBlockPrevFreeBit) != 0;
}

void SetPrevFree(BlockHeader* block)
{
    block->size |= kBlockPrevFreeBit;
}

void SetPrevUsed(BlockHeader* block)
{
    block->size &= ~kBlockPrevFreeBit;
}

BlockHeader* BlockFromPtr(const void* pointer)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(pointer)) - kBlockStartOffset);
}

void* BlockToPtr(const BlockHeader* block)
{
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + kBlockStartOffset;
}

BlockHeader* OffsetToBlock(const void* pointer, ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(pointer)) + offset);
}

BlockHeader* BlockPrev(const BlockHeader* block)
{
    return block->prevPhysBlock;
}

// The next header starts in the last word of this block's memory.
BlockHeader* BlockNext(const BlockHeader* block)
{
    // A block of 104 bytes with its header at H has its memory at H + 16 and the next header at H
    // + 112.
    return OffsetToBlock(BlockToPtr(block), static_cast<ptrdiff_t>(BlockSize(block) - kBlockHeaderOverhead));
}

// Writes into the last word of this block's memory, so it may run only when that word holds no
// user data.
BlockHeader* LinkNext(BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    next->prevPhysBlock = block;
    return next;
}

// A free block is recorded twice: in its own free bit and in the previous-free bit of its
// successor, which also needs the back pointer for later merging.
void MarkAsFree(BlockHeader* block)
{
    BlockHeader* next = LinkNext(block);
    SetPrevFree(next);
    SetFree(block);
}

// The back pointer in the next header goes stale, which is harmless: it is not read while the
// previous-free bit is clear, and the word is user memory again.
void MarkAsUsed(BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    SetPrevUsed(next);
    SetUsed(block);
}

// 0 when the request cannot be served at all.
size_t AdjustRequestSize(size_t size, size_t align)
{
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    // 100 becomes 104, and 1 becomes 24 through the minimum below. A size just under 2^32 can
    // round up to 2^32, so the limit is tested again.
    const size_t aligned = AlignUp(size, align);
    if (aligned >= kBlockSizeMax)
        return 0;
    return std::max(aligned, kBlockSizeMin);
}

// Gives the list a block is filed under, rounding down. Below 256 the second level counts steps of
// 8: 104 gives fl 0, sl 13. From 256 on, the highest bit picks the first level and the next five
// bits the second: 1000 has log2 9, so fl is 2, and 1000 >> 4 = 62 with its top bit cleared by the
// XOR gives sl 30, the list for 992 to 1007.
void MappingInsert(size_t size, int& fl, int& sl)
{
    if (size < kSmallBlockSize)
    {
        fl = 0;
        sl = static_cast<int>(size) / static_cast<int>(kSmallBlockSize / kSlIndexCount);
    }
    else
    {
        const int log2 = Fls(size);
        sl = static_cast<int>(size >> (log2 - kSlIndexCountLog2)) ^ (1 << kSlIndexCountLog2);
        fl = log2 - (kFlIndexShift - 1);
    }
}

// Rounds the request up to the next class boundary, so that every block of the class
// found fits it.
void MappingSearch(size_t size, int& fl, int& sl)
{
    // List 30 of class 2 may hold a block of 992 bytes, too small for 1000. Adding 15 gives 1015,
    // which maps to list 31, where blocks start at 1008. A size on a boundary, such as 992,
    // becomes 1007 and stays in its own list.
    if (size >= (size_t(1) << kSlIndexCountLog2))
        size += (size_t(1) << (Fls(size) - kSlIndexCountLog2)) - 1;
    MappingInsert(size, fl, sl);
}

BlockHeader* SearchSuitableBlock(Control* control, int& fl, int& sl)
{
    uint32_t slMap = control->slBitmap[fl] & (~0u << sl);
    if (slMap == 0)
    {
        // Any block of a higher first level fits.
        const uint32_t flMap = fl + 1 < 32 ? control->flBitmap & (~0u << (fl + 1)) : 0;
        if (flMap == 0)
            return nullptr;
        fl = Ffs(flMap);
        slMap = control->slBitmap[fl];
    }
    sl = Ffs(slMap);
    return control->blocks[fl][sl];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    // At either end of a list the neighbour is blockNull, whose links may be overwritten because
    // no code follows them.
    next->prevFree = prev;
    prev->nextFree = next;
    if (control->blocks[fl][sl] == block)
    {
        // Only removing the head can empty a list. Its bit must then go, or a later search would
        // stop at the empty list and fail although larger blocks are free.
        control->blocks[fl][sl] = next;
        if (next == &control->blockNull)
        {
            control->slBitmap[fl] &= ~(1u << sl);
            if (control->slBitmap[fl] == 0)
                control->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* current = control->blocks[fl][sl];
    block->nextFree = current;
    block->prevFree = &control->blockNull;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= 1u << fl;
    control->slBitmap[fl] |= 1u << sl;
}

// The list is computed from the size word, so a block must be removed before its size changes.
void BlockRemove(Control* control, BlockHeader* block)
{
    int fl = 0;
    int sl = 0;
    MappingInsert(BlockSize(block), fl, sl);
    RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(Control* control, BlockHeader* block)
{
    int fl = 0;
    int sl = 0;
    MappingInsert(BlockSize(block), fl, sl);
    InsertFreeBlock(control, block, fl, sl);
}

// The remainder needs 8 bytes for its size word and at least 24 of memory, together
// sizeof(BlockHeader). A block of 256 cut to 104 leaves 256 - 104 - 8 = 144; a surplus under 32
// stays with the block.
bool BlockCanSplit(const BlockHeader* block, size_t size)
{
    return BlockSize(block) >= sizeof(BlockHeader) + size;
}

// The remainder's previous-free bit is whatever lay in that word before, so each caller sets or
// clears it afterwards and files the free part itself.
BlockHeader* BlockSplit(BlockHeader* block, size_t size)
{
    BlockHeader* remaining = OffsetToBlock(BlockToPtr(block), static_cast<ptrdiff_t>(size - kBlockHeaderOverhead));
    const size_t remainingSize = BlockSize(block) - (size + kBlockHeaderOverhead);
    SetBlockSize(remaining, remainingSize);
    SetBlockSize(block, size);
    MarkAsFree(remaining);
    return remaining;
}

BlockHeader* BlockAbsorb(BlockHeader* prev, BlockHeader* block)
{
    // The absorbed size word becomes usable memory, hence the extra 8. Both terms are multiples of
    // 8, so the flags of prev survive the addition.
    prev->size += BlockSize(block) + kBlockHeaderOverhead;
    LinkNext(prev);
    return prev;
}

BlockHeader* MergePrev(Control* control, BlockHeader* block)
{
    // Unless this bit is set, the back pointer's word may hold user data, so the test must come
    // first.
    if (IsPrevFree(block))
    {
        BlockHeader* prev = BlockPrev(block);
        BlockRemove(control, prev);
        block = BlockAbsorb(prev, block);
    }
    return block;
}

BlockHeader* MergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    // The block that ends a pool is marked used, so a merge never runs past it.
    if (IsFree(next))
    {
        BlockRemove(control, next);
        block = BlockAbsorb(block, next);
    }
    return block;
}

// Gives the tail of a free block that is larger than needed back to the lists.
void BlockTrimFree(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        // The front block still counts as free here, so the remainder gets a back pointer and a
        // previous-free bit; MarkAsUsed clears the bit afterwards.
        LinkNext(block);
        SetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

void BlockTrimUsed(Control* control, BlockHeader* block, size_t size)
{
    if (BlockCanSplit(block, size))
    {
        BlockHeader* remaining = BlockSplit(block, size);
        SetPrevUsed(remaining);
        // A block in use may have a free successor, so the remainder is joined with it before
        // filing; otherwise two free neighbours would remain.
        remaining = MergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

// Frees the first size bytes of a free block as a block of their own.
BlockHeader* BlockTrimFreeLeading(Control* control, BlockHeader* block, size_t size)
{
    BlockHeader* remaining = block;
    if (BlockCanSplit(block, size))
    {
        // The new size word comes out of the gap: a gap of 80 leaves a free block of 72, and the
        // remainder's memory starts exactly 80 bytes further on.
        remaining = BlockSplit(block, size - kBlockHeaderOverhead);
        SetPrevFree(remaining);
        LinkNext(block);
        BlockInsert(control, block);
    }
    return remaining;
}

BlockHeader* BlockLocateFree(Control* control, size_t size)
{
    if (size == 0)
        return nullptr;
    int fl = 0;
    int sl = 0;
    MappingSearch(size, fl, sl);
    // The rounding can take a request near the largest size past the last class.
    if (fl >= kFlIndexCount)
        return nullptr;
    BlockHeader* block = SearchSuitableBlock(control, fl, sl);
    if (block == nullptr || block == &control->blockNull)
        return nullptr;
    RemoveFreeBlock(control, block, fl, sl);
    return block;
}

void* BlockPrepareUsed(Control* control, BlockHeader* block, size_t size)
{
    if (block == nullptr)
        return nullptr;
    BlockTrimFree(control, block, size);
    MarkAsUsed(block);
    return BlockToPtr(block);
}

void ConstructControl(Control* control)
{
    control->blockNull.nextFree = &control->blockNull;
    control->blockNull.prevFree = &control->blockNull;
    control->flBitmap = 0;
    for (int i = 0; i < kFlIndexCount; ++i)
    {
        control->slBitmap[i] = 0;
        for (int j = 0; j < kSlIndexCount; ++j)
            control->blocks[i][j] = &control->blockNull;
    }
}

void PrintBlock(void* pointer, size_t size, int used, void* /*user*/)
{
    std::printf("\t%p %s size: %x (%p)\n", pointer, used ? "used" : "free", static_cast<unsigned>(size),
                static_cast<void*>(BlockFromPtr(pointer)));
}
} // namespace

tlsf_t tlsf_create(void* memory)
{
    if (memory == nullptr || !IsAligned(memory))
    {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", static_cast<unsigned>(kAlignSize));
        return nullptr;
    }
    ConstructControl(static_cast<Control*>(memory));
    return memory;
}

tlsf_t tlsf_create_with_pool(void* memory, size_t bytes)
{
    if (bytes < tlsf_size())
    {
        std::printf("tlsf_create_with_pool: Memory of %zu bytes cannot hold the control structure.\n", bytes);
        return nullptr;
    }
    tlsf_t tlsf = tlsf_create(memory);
    if (tlsf == nullptr)
        return nullptr;
    if (tlsf_add_pool(tlsf, static_cast<char*>(memory) + tlsf_size(), bytes - tlsf_size()) == nullptr)
        return nullptr;
    return tlsf;
}

void tlsf_destroy(tlsf_t /*tlsf*/)
{
    // The memory is the caller's; nothing was acquired.
}

pool_t tlsf_get_pool(tlsf_t tlsf)
{
    return static_cast<char*>(tlsf) + tlsf_size();
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* memory, size_t bytes)
{
    if (!IsAligned(memory))
    {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", static_cast<unsigned>(kAlignSize));
        return nullptr;
    }
    // A block of exactly 2^32 bytes would map past the last first-level class.
    const size_t poolBytes = bytes > kPoolOverhead ? AlignDown(bytes - kPoolOverhead, kAlignSize) : 0;
    // 1024 bytes give one block of 1008, with the end block's size word in the last 8.
    if (poolBytes < kBlockSizeMin || poolBytes >= kBlockSizeMax)
    {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    static_cast<unsigned>(kPoolOverhead + kBlockSizeMin),
                    static_cast<unsigned>((kPoolOverhead + kBlockSizeMax) / 256));
        return nullptr;
    }

    // The first block's previous-block pointer would lie before the pool; it is never
    // used, since that block has no previous block.
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = OffsetToBlock(memory, -static_cast<ptrdiff_t>(kBlockHeaderOverhead));
    // Clears what the memory held, because SetBlockSize would keep its low bits as flags.
    block->size = 0;
    SetBlockSize(block, poolBytes);
    SetFree(block);
    SetPrevUsed(block);
    BlockInsert(control, block);

    // Only the size word of the end block is its own. Size 0 stops the walks, the used mark
    // prevents merging, and the previous-free bit matches the one large free block before it.
    BlockHeader* sentinel = LinkNext(block);
    sentinel->size = 0;
    SetUsed(sentinel);
    SetPrevFree(sentinel);
    return memory;
}

void* tlsf_malloc(tlsf_t tlsf, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    return BlockPrepareUsed(control, BlockLocateFree(control, adjust), adjust);
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size)
{
    if (align == 0 || (align & (align - 1)) != 0 || align >= kBlockSizeMax)
        return nullptr;
    Control* control = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    if (adjust == 0)
        return nullptr;
    if (align <= kAlignSize)
        return BlockPrepareUsed(control, BlockLocateFree(control, adjust), adjust);

    // Room for the request, the alignment and a leading gap big enough to be freed as
    // a block of its own.
    const size_t gapMinimum = sizeof(BlockHeader);
    // 100 bytes aligned to 64 need 104 + 64 + 32 = 200, rounded up to 256. Both variable terms are
    // below 2^32, so the sum cannot overflow.
    const size_t sizeWithGap = AdjustRequestSize(adjust + align + gapMinimum, align);
    if (sizeWithGap == 0)
        return nullptr;
    BlockHeader* block = BlockLocateFree(control, sizeWithGap);
    if (block == nullptr)
        return nullptr;

    char* pointer = static_cast<char*>(BlockToPtr(block));
    char* aligned = AlignPtr(pointer, align);
    size_t gap = static_cast<size_t>(aligned - pointer);
    // A gap under 32 bytes cannot become a block, so the address moves on by at least one
    // alignment. With memory 48 bytes past a 64-byte boundary the gap is 16; moving 64 further
    // makes it 80, and the remaining 256 - 80 = 176 bytes still hold the 104.
    if (gap != 0 && gap < gapMinimum)
    {
        const size_t offset = std::max(gapMinimum - gap, align);
        aligned = AlignPtr(aligned + offset, align);
        gap = static_cast<size_t>(aligned - pointer);
    }
    if (gap != 0)
        block = BlockTrimFreeLeading(control, block, gap);
    return BlockPrepareUsed(control, block, adjust);
}

void tlsf_free(tlsf_t tlsf, void* pointer)
{
    if (pointer == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = BlockFromPtr(pointer);
    // Marked first, so that the successor carries the flag and back pointer; filed last, because
    // the list depends on the size after merging.
    MarkAsFree(block);
    block = MergePrev(control, block);
    block = MergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_realloc(tlsf_t tlsf, void* pointer, size_t size)
{
    if (pointer != nullptr && size == 0)
    {
        tlsf_free(tlsf, pointer);
        return nullptr;
    }
    if (pointer == nullptr)
        return tlsf_malloc(tlsf, size);

    Control* control = static_cast<Control*>(tlsf);
    const size_t adjust = AdjustRequestSize(size, kAlignSize);
    // Trimming to a size of 0 would cut the block down to nothing.
    if (adjust == 0)
        return nullptr;
    BlockHeader* block = BlockFromPtr(pointer);
    BlockHeader* next = BlockNext(block);
    const size_t currentSize = BlockSize(block);
    // Joining also gains the next block's size word: 104 beside a free block of 24 gives 136. The
    // sum counts only when that block is free.
    const size_t combined = currentSize + BlockSize(next) + kBlockHeaderOverhead;

    if (adjust > currentSize && (!IsFree(next) || adjust > combined))
    {
        void* moved = tlsf_malloc(tlsf, size);
        if (moved != nullptr)
        {
            // The copy must come before the free, which writes list links into the old memory.
            std::memcpy(moved, pointer, std::min(currentSize, size));
            tlsf_free(tlsf, pointer);
        }
        return moved;
    }
    if (adjust > currentSize)
    {
        // MergeNext takes the free block off its list; MarkAsUsed then clears the previous-free
        // bit beyond it, which still described the absorbed block.
        MergeNext(control, block);
        MarkAsUsed(block);
    }
    BlockTrimUsed(control, block, adjust);
    return pointer;
}

size_t tlsf_block_size(void* pointer)
{
    return pointer != nullptr ? BlockSize(BlockFromPtr(pointer)) : 0;
}

size_t tlsf_size()
{
    return sizeof(Control);
}

size_t tlsf_align_size()
{
    return kAlignSize;
}

size_t tlsf_block_size_min()
{
    return kBlockSizeMin;
}

size_t tlsf_block_size_max()
{
    return kBlockSizeMax;
}

size_t tlsf_pool_overhead()
{
    return kPoolOverhead;
}

size_t tlsf_alloc_overhead()
{
    return kBlockHeaderOverhead;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user)
{
    tlsf_walker call = walker != nullptr ? walker : PrintBlock;
    BlockHeader* block = OffsetToBlock(pool, -static_cast<ptrdiff_t>(kBlockHeaderOverhead));
    while (block != nullptr && !IsLast(block))
    {
        // The next header is found from the size word after the walker returns, so the walker must
        // not free or resize blocks.
        call(BlockToPtr(block), BlockSize(block), IsFree(block) ? 0 : 1, user);
        block = BlockNext(block);
    }
}

int tlsf_check(tlsf_t tlsf)
{
    const Control* control = static_cast<const Control*>(tlsf);
    int faults = 0;
    const auto require = [&faults](bool condition) {
        if (!condition)
            ++faults;
    };
    for (int i = 0; i < kFlIndexCount; ++i)
    {
        for (int j = 0; j < kSlIndexCount; ++j)
        {
            const bool flSet = (control->flBitmap & (1u << i)) != 0;
            const uint32_t slList = control->slBitmap[i];
            const bool slSet = (slList & (1u << j)) != 0;
            const BlockHeader* block = control->blocks[i][j];
            require(flSet || !slSet);
            require(flSet == (slList != 0));
            if (!slSet)
            {
                require(block == &control->blockNull);
                continue;
            }
            require(block != &control->blockNull);
            while (block != &control->blockNull)
            {
                require(IsFree(block));
                require(!IsPrevFree(block));
                require(!IsFree(BlockNext(block)));
                require(IsPrevFree(BlockNext(block)));
                require(BlockSize(block) >= kBlockSizeMin);
                int fl = 0;
                int sl = 0;
                MappingInsert(BlockSize(block), fl, sl);
                // A block in the wrong list would break removal, since BlockRemove computes the
                // list from the size.
                require(fl == i && sl == j);
                if (faults > 0)
                    return faults; // a broken list may not end
                block = block->nextFree;
            }
        }
    }
    return faults;
}

int tlsf_check_pool(pool_t pool)
{
    int faults = 0;
    bool previousFree = false;
    const BlockHeader* previous = nullptr;
    const BlockHeader* block = OffsetToBlock(pool, -static_cast<ptrdiff_t>(kBlockHeaderOverhead));
    while (!IsLast(block))
    {
        // Each previous-free bit must repeat the free bit of the block before. The first block has
        // none before it and must say used, as tlsf_add_pool sets it.
        if (IsPrevFree(block) != previousFree)
            ++faults;
        if (BlockSize(block) < kBlockSizeMin || BlockSize(block) % kAlignSize != 0)
            return faults + 1; // the chain cannot be followed further
        if (previousFree && IsFree(block))
            ++faults; // two free neighbours should have been merged
        if (IsPrevFree(block) && BlockPrev(block) != previous)
            ++faults;
        previousFree = IsFree(block);
        previous = block;
        block = BlockNext(block);
    }
    // The loop stops at the end block, which still carries the flag and back pointer for the last
    // real block.
    if (IsPrevFree(block) != previousFree || (previousFree && BlockPrev(block) != previous))
        ++faults;
    return faults;
}
} // namespace Corvane
