#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Corvane {

// A set of integers held as sorted boundaries b0 < e0 < b1 < e1 < ..., each pair the
// half-open range [b, e); ranges never touch and none is empty.
template <typename T>
class SparseSet
{
public:
    SparseSet() = default;

    // The set of one row id; the largest value is never a member, so it gives none.
    static SparseSet Of(T value)
    {
        SparseSet set;
        if (value != std::numeric_limits<T>::max())
            set.Insert(value, T(value + 1));
        return set;
    }

    bool Contains(T value) const
    {
        const auto above = std::upper_bound(boundaries.begin(), boundaries.end(), value);
        return above != boundaries.end() && (above - boundaries.begin()) % 2 == 1;
    }

    // Adds [begin, end); nothing when end <= begin.
    void Insert(T begin, T end)
    {
        if (!(begin < end))
            return;
        std::vector<T> merged;
        merged.reserve(boundaries.size() + 2);
        bool placed = false;
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2) {
            const T b = boundaries[i];
            const T e = boundaries[i + 1];
            if (e < begin) {
                merged.push_back(b);
                merged.push_back(e);
            } else if (end < b) {
                if (!placed) {
                    merged.push_back(begin);
                    merged.push_back(end);
                    placed = true;
                }
                merged.push_back(b);
                merged.push_back(e);
            } else {
                // Overlapping or touching: one range.
                begin = std::min(begin, b);
                end = std::max(end, e);
            }
        }
        if (!placed) {
            merged.push_back(begin);
            merged.push_back(end);
        }
        boundaries.swap(merged);
    }

    bool IsEmpty() const { return boundaries.empty(); }
    const std::vector<T>& GetBoundaries() const { return boundaries; }
    void Clear() { boundaries.clear(); }

private:
    std::vector<T> boundaries;
};

using RowIdSet = SparseSet<int64_t>;

} // namespace Corvane
