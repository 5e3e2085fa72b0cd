#pragma once

#include <vector>

namespace Corvane {

// Hears the insertions, removals and rearrangements of a performance's tracks or buses.
// Called with the list's recursive mutex held, on the thread that changes the list.
class PerformanceSignalListListener
{
public:
    virtual ~PerformanceSignalListListener() = default;
    virtual void ChildrenAdded(int /*index*/, int /*count*/) {}
    virtual void ChildrenAboutToBeRemoved(int /*index*/, int /*count*/) {}
    virtual void ChildrenRemoved(int /*index*/, int /*count*/) {}
    virtual void ChildrenRearranged(const std::vector<int>& /*permutation*/) {}
};

} // namespace Corvane
