#pragma once

#include <memory>
#include <utility>

#include "ContextWriteLock.h"

namespace Corvane::Testing {

// Deletes an object of a running engine under its context's write lock, as the engine deletes
// objects: an edit that the object posted (a meter that starts, a track's change) and that the
// edit thread has not run yet never meets it half destroyed. The lock is the writer's own
// again when the caller holds it already.
struct DeleteUnderWriteLock
{
    template <class T>
    void operator()(T* object) const
    {
        ContextWriteLock lock(object->GetContext());
        delete object;
    }
};

template <class T>
using EngineOwned = std::unique_ptr<T, DeleteUnderWriteLock>;

template <class T, class... Arguments>
EngineOwned<T> MakeEngineOwned(Arguments&&... arguments)
{
    return EngineOwned<T>(new T(std::forward<Arguments>(arguments)...));
}

} // namespace Corvane::Testing
