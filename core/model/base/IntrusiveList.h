#pragma once

#include <cstdint>

namespace Corvane {

template <typename T>
class IntrusiveList;

// One membership of an element in an intrusive doubly linked list: the element points back
// from the link, and the link names the list it is in (null when in none), so that leaving
// a list takes constant time and never searches.
template <typename T>
struct IntrusiveListLink
{
    IntrusiveListLink* next = nullptr;
    IntrusiveListLink* previous = nullptr;
    T* element = nullptr;
    IntrusiveList<T>* owner = nullptr;

    bool IsLinked() const { return owner != nullptr; }
    // Leaves the list the link is in; nothing when it is in none.
    void Unlink();
};

// The head of an intrusive list: first, last and a count. Appending goes to the tail, so
// the list keeps arrival order, oldest first. It never allocates.
template <typename T>
class IntrusiveList
{
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    // Moves the link here, out of any list it was in.
    void Append(IntrusiveListLink<T>& link)
    {
        link.Unlink();
        link.owner = this;
        link.next = nullptr;
        link.previous = last;
        if (last != nullptr)
            last->next = &link;
        else
            first = &link;
        last = &link;
        ++count;
    }

    // Moves the link to the head, out of any list it was in.
    void Prepend(IntrusiveListLink<T>& link)
    {
        link.Unlink();
        link.owner = this;
        link.previous = nullptr;
        link.next = first;
        if (first != nullptr)
            first->previous = &link;
        else
            last = &link;
        first = &link;
        ++count;
    }

    void Remove(IntrusiveListLink<T>& link)
    {
        if (link.owner != this)
            return;
        if (link.previous != nullptr)
            link.previous->next = link.next;
        else
            first = link.next;
        if (link.next != nullptr)
            link.next->previous = link.previous;
        else
            last = link.previous;
        link.next = link.previous = nullptr;
        link.owner = nullptr;
        --count;
    }

    IntrusiveListLink<T>* GetFirst() const { return first; }
    IntrusiveListLink<T>* GetLast() const { return last; }
    T* Front() const { return first != nullptr ? first->element : nullptr; }
    T* Back() const { return last != nullptr ? last->element : nullptr; }
    bool Contains(const IntrusiveListLink<T>& link) const { return link.owner == this; }
    int32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }

private:
    IntrusiveListLink<T>* first = nullptr;
    IntrusiveListLink<T>* last = nullptr;
    int32_t count = 0;
};

template <typename T>
void IntrusiveListLink<T>::Unlink()
{
    if (owner != nullptr)
        owner->Remove(*this);
}

} // namespace Corvane
