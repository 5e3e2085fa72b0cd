/*
 * Keeps free rows linked by index through next, with the top row and a change tag packed into
 * head. AcquireRow pops a row and shuffles it, MapStep then translates steps through it, and
 * ReleaseRow pushes it back. Row contents are plain data, so only the row's holder may shuffle or
 * read them.
 */
#include "RandomizedStepOrderPool.h"

#include "StepRandom.h"

namespace Corvane {

// numRows is declared first because both arrays are sized from it. A negative voice count gives no
// rows; 10 voices give 40.
RandomizedStepOrderPool::RandomizedStepOrderPool(int32_t maxVoices)
    : numRows(RowCountFor(maxVoices > 0 ? maxVoices : 0)),
      rows(new Row[size_t(numRows)]),
      next(new std::atomic<int32_t>[size_t(numRows)])
{
    for (int32_t i = 0; i < numRows; ++i) {
        rows[size_t(i)].number = i;
        next[size_t(i)].store(kNone, std::memory_order_relaxed);
    }
    // Pushed in row order, so the last row is on top.
    for (int32_t i = 0; i < numRows; ++i)
        ReleaseRow(i);
}

int32_t RandomizedStepOrderPool::AcquireRow(uint32_t& randomState, int32_t first, int32_t last) noexcept
{
    uint64_t top = head.load(std::memory_order_acquire);
    for (;;) {
        const int32_t row = RowOf(top);
        if (row == kNone)
            return -1;
        const int32_t below = next[size_t(row)].load(std::memory_order_relaxed);
        // The tag makes a stale exchange fail. Say this thread read tag 5, row 7 and below 6, then
        // others pop 7 and 6 and push 7: the head is row 7 again but with tag 8. Without the tag,
        // row 6 would become the top while still in use.
        if (head.compare_exchange_weak(top, Pack(TagOf(top) + 1, below), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
            // Only after the exchange succeeds does the row belong to this caller.
            ShuffleRow(randomState, row, first, last);
            return row;
        }
    }
}

void RandomizedStepOrderPool::ReleaseRow(int32_t row) noexcept
{
    if (row < 0 || row >= numRows)
        return;
    uint64_t top = head.load(std::memory_order_relaxed);
    for (;;) {
        // Rewritten on each retry, since a failed exchange reloads top. The release exchange
        // publishes this link to the next thread that acquires the head.
        next[size_t(row)].store(RowOf(top), std::memory_order_relaxed);
        if (head.compare_exchange_weak(top, Pack(TagOf(top) + 1, row), std::memory_order_release,
                                       std::memory_order_relaxed))
            return;
    }
}

void RandomizedStepOrderPool::ShuffleRow(uint32_t& randomState, int32_t row, int32_t first, int32_t last) noexcept
{
    // Accepts the -1 of an exhausted pool; MapStep then returns steps in their plain order.
    if (row < 0 || row >= numRows)
        return;
    Row& entry = rows[size_t(row)];
    int32_t count = last - first + 1;
    if (count < 0)
        count = 0;
    // Step lists hold at most kMaxSteps steps.
    if (count > kMaxSteps)
        count = kMaxSteps;
    entry.length = count;
    entry.firstStep = first;
    entry.lastStep = last;
    for (int32_t i = 0; i < count; ++i)
        entry.order[size_t(i)] = first + i;
    for (int32_t i = 0; i < count; ++i) {
        // With r = 0.5 and 8 steps, 12 x 0.49 = 5.88 gives j = 5. Entries are only swapped, so
        // each step stays in the row exactly once.
        const float r = StepRandom::Next(randomState);
        // (r + 1) < 2 and 2 x 0.49 < 1, so j stays below count.
        const int32_t j = int32_t(double((r + 1.0f) * float(count)) * 0.49);
        const int32_t kept = entry.order[size_t(i)];
        entry.order[size_t(i)] = entry.order[size_t(j)];
        entry.order[size_t(j)] = kept;
    }
}

int32_t RandomizedStepOrderPool::MapStep(int32_t row, int32_t step) const noexcept
{
    if (row < 0 || row >= numRows)
        return step;
    const Row& entry = rows[size_t(row)];
    // For a row over steps 4 to 11, step 6 reads order[2], while step 12 has offset 8 and comes
    // back unchanged.
    const int32_t offset = step - entry.firstStep;
    if (offset < 0 || offset >= entry.length)
        return step;
    return entry.order[size_t(offset)];
}

int32_t RandomizedStepOrderPool::CountFreeRows() const noexcept
{
    int32_t count = 0;
    // The bound ends the walk even if other threads relink rows meanwhile; the count is exact only
    // while the pool is idle.
    for (int32_t row = RowOf(head.load(std::memory_order_acquire)); row != kNone && count <= numRows;
         row = next[size_t(row)].load(std::memory_order_relaxed))
        ++count;
    return count;
}

} // namespace Corvane
