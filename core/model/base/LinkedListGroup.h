#pragma once

#include <array>
#include <cstdint>

#include "IntrusiveList.h"

namespace Corvane {

// N intrusive lists indexed by a state. An element carries one link per group kind it can
// be in; the group reaches that link through a function, so that moving an element between
// lists, even from a list of another instance of the same kind, takes constant time.
// Each list keeps arrival order, oldest first.
template <typename T, int N, typename E>
class LinkedListGroup
{
public:
    using LinkOf = IntrusiveListLink<T>& (*)(T&);

    explicit LinkedListGroup(LinkOf link) : linkOf(link) {}
    virtual ~LinkedListGroup() = default;
    LinkedListGroup(const LinkedListGroup&) = delete;
    LinkedListGroup& operator=(const LinkedListGroup&) = delete;

    void MoveTo(T& element, E index) { lists[size_t(index)].Append(linkOf(element)); }
    void Remove(T& element) { linkOf(element).Unlink(); }
    bool IsIn(T& element, E index) const { return lists[size_t(index)].Contains(linkOf(element)); }

    IntrusiveList<T>& Get(E index) { return lists[size_t(index)]; }
    const IntrusiveList<T>& Get(E index) const { return lists[size_t(index)]; }
    T* Oldest(E index) const { return lists[size_t(index)].Front(); }
    int32_t Count(E index) const { return lists[size_t(index)].GetCount(); }
    static constexpr int kNumLists = N;

private:
    LinkOf linkOf;
    std::array<IntrusiveList<T>, size_t(N)> lists;
};

} // namespace Corvane
