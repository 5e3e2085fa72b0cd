#pragma once

#include <cstddef>

namespace Corvane
{
// Two-level segregated fit allocator over memory given by the caller: constant-time
// allocation and freeing with immediate coalescing. Free blocks sit in size classes
// found through a first-level bitmap (powers of two) and, per first level, a
// second-level bitmap of 32 linear steps.
//
// This instance: 8-byte alignment, 25 first-level classes (blocks below 2^32 bytes;
// everything below 256 bytes shares class 0 in steps of 8), 8 bytes of header per
// allocation, blocks of at least 24 bytes, 16 bytes of overhead per pool, and a control
// structure of 6536 bytes at the start of the memory given to tlsf_create.
//
// None of these functions locks: the caller serialises every call on one instance.
using tlsf_t = void*;
using pool_t = void*;

// Walker of tlsf_walk_pool: the user pointer, the block size and whether it is in use.
using tlsf_walker = void (*)(void* pointer, size_t size, int used, void* user);

// Builds the control structure at memory (8-byte aligned, tlsf_size() bytes); null,
// with a message on standard output, for memory that is not aligned.
tlsf_t tlsf_create(void* memory);
// The control structure at memory, then one pool over the bytes after it; null when
// either step fails (also for fewer bytes than the control structure needs).
tlsf_t tlsf_create_with_pool(void* memory, size_t bytes);
void tlsf_destroy(tlsf_t tlsf);
// The pool that tlsf_create_with_pool placed behind the control structure.
pool_t tlsf_get_pool(tlsf_t tlsf);

// Adds memory as one free block. Null, with a message, for memory that is not aligned
// or whose usable size is outside [24, 2^32) bytes.
pool_t tlsf_add_pool(tlsf_t tlsf, void* memory, size_t bytes);

// Null for size 0, for sizes of 2^32 and more and when no free block fits.
void* tlsf_malloc(tlsf_t tlsf, size_t size);
// align must be a power of two; alignments up to 8 are those of tlsf_malloc.
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t size);
// Grows in place when the next block is free and large enough, else moves the data.
// Size 0 frees and gives null; a size that cannot be served gives null and leaves the
// block as it was.
void* tlsf_realloc(tlsf_t tlsf, void* pointer, size_t size);
void tlsf_free(tlsf_t tlsf, void* pointer);

// The usable size of an allocated block (at least the size asked for); 0 for null.
size_t tlsf_block_size(void* pointer);

size_t tlsf_size();
size_t tlsf_align_size();
size_t tlsf_block_size_min();
size_t tlsf_block_size_max();
size_t tlsf_pool_overhead();
size_t tlsf_alloc_overhead();

// Calls walker (or, when null, prints one line per block on standard output) for every
// block of the pool in address order.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void* user);
// Consistency of the bitmaps with the free lists, and of the pool's physical chain;
// each answers the number of faults found (0 for a sound structure).
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);
} // namespace Corvane
