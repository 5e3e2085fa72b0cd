#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Corvane {

// A set of integers held as sorted boundaries b0 < e0 < b1 < e1 < ..., each pair the
// half-open range [b, e). Row-id sets travel on the wire in exactly this form, so the
// boundaries are the set; ranges never touch and none is empty.
template <typename T>
class SparseSet
{
public:
    SparseSet() = default;

    // The set of one row id; the largest value is never a member, so it gives none.
    static SparseSet Of(T value)
    {
        SparseSet set;
        set.Insert(value);
        return set;
    }

    bool IsEmpty() const { return boundaries.empty(); }
    size_t GetNumRanges() const { return boundaries.size() / 2; }
    T GetRangeBegin(size_t range) const { return boundaries[2 * range]; }
    T GetRangeEnd(size_t range) const { return boundaries[2 * range + 1]; }
    const std::vector<T>& GetBoundaries() const { return boundaries; }
    void Clear() { boundaries.clear(); }

    // The number of values: the sum of the range lengths.
    uint64_t Count() const
    {
        uint64_t total = 0;
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2)
            total += static_cast<uint64_t>(boundaries[i + 1]) - static_cast<uint64_t>(boundaries[i]);
        return total;
    }

    bool Contains(T value) const
    {
        const auto above = std::upper_bound(boundaries.begin(), boundaries.end(), value);
        return above != boundaries.end() && ((above - boundaries.begin()) & 1) != 0;
    }

    // Adds [begin, end); touching and overlapping ranges merge.
    void Insert(T begin, T end)
    {
        if (end <= begin)
            return;
        // Fast path for values that arrive in ascending order, as extracted row ids do.
        if (boundaries.empty() || begin > boundaries.back()) {
            boundaries.push_back(begin);
            boundaries.push_back(end);
            return;
        }
        if (begin == boundaries.back()) {
            boundaries.back() = end;
            return;
        }
        // First range whose end reaches begin, and first range that starts after end.
        size_t first = 0;
        const size_t ranges = GetNumRanges();
        {
            auto it = std::lower_bound(boundaries.begin(), boundaries.end(), begin);
            size_t index = static_cast<size_t>(it - boundaries.begin());
            first = index / 2;
        }
        size_t last = first;
        while (last < ranges && boundaries[2 * last] <= end)
            ++last;
        if (first == last) {
            const T pair[2] = {begin, end};
            boundaries.insert(boundaries.begin() + static_cast<std::ptrdiff_t>(2 * first), pair, pair + 2);
            return;
        }
        const T mergedBegin = std::min(begin, boundaries[2 * first]);
        const T mergedEnd = std::max(end, boundaries[2 * (last - 1) + 1]);
        // Keeps the first merged range's begin and the last one's end.
        boundaries.erase(boundaries.begin() + static_cast<std::ptrdiff_t>(2 * first + 1),
                         boundaries.begin() + static_cast<std::ptrdiff_t>(2 * last - 1));
        boundaries[2 * first] = mergedBegin;
        boundaries[2 * first + 1] = mergedEnd;
    }

    // Adds the single value; the largest value of T is never a member.
    void Insert(T value)
    {
        if (value != std::numeric_limits<T>::max())
            Insert(value, static_cast<T>(value + 1));
    }

    // Removes [begin, end).
    void EraseRange(T begin, T end)
    {
        if (end <= begin || boundaries.empty() || begin >= boundaries.back() || boundaries.front() >= end)
            return;
        std::vector<T> kept;
        kept.reserve(boundaries.size() + 2);
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2) {
            const T b = boundaries[i];
            const T e = boundaries[i + 1];
            if (e <= begin || b >= end) {
                kept.push_back(b);
                kept.push_back(e);
                continue;
            }
            if (b < begin) {
                kept.push_back(b);
                kept.push_back(begin);
            }
            if (e > end) {
                kept.push_back(end);
                kept.push_back(e);
            }
        }
        boundaries.swap(kept);
    }

    // Walking down from the top, drops both of any two equal neighbouring boundaries.
    void Normalise()
    {
        size_t i = boundaries.size();
        while (i >= 2) {
            if (boundaries[i - 2] == boundaries[i - 1]) {
                boundaries.erase(boundaries.begin() + static_cast<std::ptrdiff_t>(i - 2),
                                 boundaries.begin() + static_cast<std::ptrdiff_t>(i));
                i = std::min(i - 1, boundaries.size());
            } else {
                --i;
            }
        }
    }

    // From a repeated field of pairs b, e; an odd last element is ignored, an empty or
    // reversed pair adds nothing.
    template <typename Field>
    void AssignRanges(const Field& field)
    {
        // A peer may send the pairs in any order; inserted in descending order each would
        // move every boundary after it. Sorted first, each insert appends or merges at the end.
        std::vector<std::pair<T, T>> pairs;
        pairs.reserve(static_cast<size_t>(field.size() / 2));
        for (int i = 0; i + 1 < field.size(); i += 2) {
            const T b = static_cast<T>(field.Get(i));
            const T e = static_cast<T>(field.Get(i + 1));
            if (b < e)
                pairs.emplace_back(b, e);
        }
        std::sort(pairs.begin(), pairs.end());
        boundaries.clear();
        for (const auto& [b, e] : pairs)
            Insert(b, e);
    }

    template <typename Field>
    void WriteRanges(Field& field) const
    {
        field.Clear();
        for (const T boundary : boundaries)
            field.Add(boundary);
    }

    // Calls f with every value in ascending order.
    template <typename F>
    void ForEachValue(F&& f) const
    {
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2)
            for (T v = boundaries[i]; v < boundaries[i + 1]; ++v)
                f(v);
    }

    bool operator==(const SparseSet& other) const { return boundaries == other.boundaries; }
    bool operator!=(const SparseSet& other) const { return !(*this == other); }

private:
    std::vector<T> boundaries;
};

using RowIdSet = SparseSet<int64_t>;

} // namespace Corvane
