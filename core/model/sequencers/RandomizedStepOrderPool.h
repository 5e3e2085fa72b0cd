#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane {

// Rows of shuffled step orders, handed to the lane states whose sequence control plays its
// steps in random order. The three synthesis threads take and give back rows at once, so
// the free rows form a lock-free stack (a Treiber stack whose head carries a tag against
// reuse of a popped row); nothing is allocated after construction.
class RandomizedStepOrderPool
{
public:
    static constexpr int32_t kMaxSteps = 64;
    static constexpr int32_t kRowsPerVoicePair = 8;

    struct Row
    {
        int32_t number = 0;
        int32_t firstStep = 0;
        int32_t lastStep = 0;
        int32_t length = 0;
        std::array<int32_t, kMaxSteps> order{};
    };

    // (maximum voices / 2) x 8 rows, every one free.
    explicit RandomizedStepOrderPool(int32_t maxVoices);
    RandomizedStepOrderPool(const RandomizedStepOrderPool&) = delete;
    RandomizedStepOrderPool& operator=(const RandomizedStepOrderPool&) = delete;

    static int32_t RowCountFor(int32_t maxVoices) noexcept { return (maxVoices / 2) * kRowsPerVoicePair; }

    // A free row shuffled for first..last; -1 when every row is taken.
    int32_t AcquireRow(uint32_t& randomState, int32_t first, int32_t last) noexcept;
    // Nothing happens for a row outside the table.
    void ShuffleRow(uint32_t& randomState, int32_t row, int32_t first, int32_t last) noexcept;
    void ReleaseRow(int32_t row) noexcept;
    // The row's entry for step; step itself for a row or step outside the table.
    int32_t MapStep(int32_t row, int32_t step) const noexcept;

    int32_t GetNumRows() const noexcept { return numRows; }
    const Row& GetRow(int32_t row) const noexcept { return rows[size_t(row)]; }
    int32_t CountFreeRows() const noexcept;

private:
    static constexpr int32_t kNone = -1;

    static uint64_t Pack(uint32_t tag, int32_t row) noexcept { return (uint64_t(tag) << 32) | uint32_t(row + 1); }
    static int32_t RowOf(uint64_t head) noexcept { return int32_t(uint32_t(head)) - 1; }
    static uint32_t TagOf(uint64_t head) noexcept { return uint32_t(head >> 32); }

    int32_t numRows;
    std::unique_ptr<Row[]> rows;
    std::unique_ptr<std::atomic<int32_t>[]> next;
    std::atomic<uint64_t> head{Pack(0, kNone)};
};

} // namespace Corvane
